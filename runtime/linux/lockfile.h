// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/files.h"
#include "runtime/posix/descriptor.h"

#include <string>
#include <sys/stat.h>
#include <variant>

namespace nimbrel::files::linuxfs {

// The lock of a file: "<name>.nimbrel-lock" beside it, held with flock() while an update
// runs and removed when it ends. Its mode lets only those who may write the file open it (it
// grants writing, never reading), so that nobody else can hold the record up; a lock file
// that a killed update left behind is held by nobody, and is taken over.
class LockFile
{
public:
    // The lock of the file name in folder, whose status is record, or who holds it. Raises
    // FileIo.
    static std::variant<LockFile, Holder> take(
        int folder, const std::string& name, const struct stat& record);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&&) = delete;
    ~LockFile();

private:
    LockFile(int folder, std::string name, posix::Descriptor fd);

    int m_folder;
    std::string m_name;
    posix::Descriptor m_fd;
    int m_ticket = -1; // its removal should a signal end the program
};

} // namespace nimbrel::files::linuxfs
