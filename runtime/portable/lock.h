// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/files.h"

#include <QString>

#include <memory>
#include <variant>

// The lock of the portable file services (lock_qt.cpp; a platform with locks of its own
// brings its own file).
namespace nimbrel::files::portable {

// Held for as long as it lives.
class Lock
{
public:
    virtual ~Lock() = default;

    // The lock of the record at path, or who holds it. Raises FileIo.
    static std::variant<std::unique_ptr<Lock>, Holder> take(const QString& path);
};

} // namespace nimbrel::files::portable
