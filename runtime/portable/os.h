// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/files_system.h"

class QFile;
class QString;

// The calls the portable file services need and Qt does not offer, each platform's own
// (os_posix.cpp, os_windows.cpp).
namespace nimbrel::files::portable {

// Puts a file in the place of another, if there is one, in one step where the system can.
system::Renamed renameFile(const QString& from, const QString& to);

// Puts what was written to an open file on the disk.
bool syncToDisk(QFile& file);

// Another program holds the file open without sharing it, for now.
bool isHeldOpen(const QString& path);

} // namespace nimbrel::files::portable
