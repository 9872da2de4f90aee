// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// What a user is told to do about the record where the way to do it differs between the
// platforms. Each platform has a file of its own (advice_posix.cpp, advice_windows.cpp,
// advice_web.cpp), which the build chooses.
namespace nimbrel::advice {

// Ends the report of a missing record: how to start one in the folder the report names.
extern const std::string_view startARecord;

// A command that starts a record in the current folder, as a user of this platform types it.
extern const std::string_view startARecordCommand;

// Ends the report of a record that is read-only: how to make it writable.
extern const std::string_view makeWritable;

} // namespace nimbrel::advice
