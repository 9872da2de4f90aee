// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QTest>

#include <optional>

// Table columns for values that may be absent, and how a failed QCOMPARE prints them.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace QTest {

template<> inline char* toString(const std::optional<int>& value)
{
    return value ? toString(*value) : qstrdup("none");
}

template<> inline char* toString(const std::optional<QByteArray>& value)
{
    return value ? toString(*value) : qstrdup("none");
}

template<> inline char* toString(const std::optional<QString>& value)
{
    return value ? toString(*value) : qstrdup("none");
}

} // namespace QTest
