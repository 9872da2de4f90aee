// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the record outlives the program in storage of its own rather than in its file: in a
// page, the browser's storage (IndexedDB), shared by every tab of the page, while the program
// works on a copy in its own file system, which goes with the page (storage.cpp). Elsewhere
// the file is the record, and these do nothing (storage_none.cpp).
//
// The portable file services load the record when they reach its folder, and again once the
// page's lock (portable/lock_web.cpp) is held, since another tab may have written it
// meanwhile; they persist it when a new record has taken the file's place, so that the
// storage changes only once a whole update has succeeded. Each gives the reason it failed,
// in the browser's words; nothing when it did not.

#include <optional>
#include <string>

namespace nimbrel::storage {

// The record the storage holds, as the file at path; no file when it holds none.
std::optional<std::string> load(const std::string& path);

// The file at path, whole, as the record the storage holds.
std::optional<std::string> persist(const std::string& path);

} // namespace nimbrel::storage
