// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The name Nimbrel gives a new record beside NB_DATA, "NB_DATA.nimbrel-new.", sixteen random
// hexadecimal digits and eight of the FNV-1a hash of what it holds: what a killed update leaves.
inline QString nimbrelsNewName(
    const QByteArray& holds, const QString& random = QStringLiteral("0123456789abcdef"))
{
    std::uint32_t hash = 2166136261u;
    for (const char c : holds) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return QStringLiteral("NB_DATA.nimbrel-new.") + random
        + QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}
