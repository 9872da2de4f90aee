// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The files that a program ended by a signal must not leave behind (the lock file while the
// jumps are entered), removed before the signal takes its course: from the event loop, or from
// the signal handler itself should the event loop never get to it (a window system that
// hangs). As git's lock files are, they are kept in a fixed table that a signal handler may
// read; only the program's one thread writes it.
namespace nimbrel::atEnd {

// Registers the file name in the open folder for removal; a ticket for keep(), or -1 when the
// name is too long or the table is full.
int removeOnEnd(int folder, const char* name) noexcept;

// The file is no longer to be removed.
void keep(int ticket) noexcept;

// Removes every file still registered. Async-signal-safe.
void removeAll() noexcept;

} // namespace nimbrel::atEnd
