// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// What a program ended by a signal must not leave behind (a lock file while the jumps are
// entered): each undo that is still registered runs before the signal takes its course
// (endsignals.h), as git's lock files are removed. Only the program's one thread uses it.
namespace nimbrel::atEnd {

using Undo = std::function<void()>;

// Registers undo until drop() is called with the ticket it returns.
int add(Undo undo);
void drop(int ticket) noexcept;

// Runs every undo still registered, the latest first.
void runAll() noexcept;

} // namespace nimbrel::atEnd
