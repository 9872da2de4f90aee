// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// QCOMPARE treats doubles as equal within a tolerance; the program's figures must match to
// the bit. Seventeen significant digits tell any two doubles apart, and print readably.
inline QByteArray exact(double value)
{
    return QByteArray::number(value, 'g', 17);
}
