// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/posix/descriptor.h"

#include <string>

namespace nimbrel::files::linuxfs {

// The folder that a path's last part lies in, and that part's name there.
struct Reached
{
    posix::Descriptor folder; // opened for finding files in (O_PATH)
    std::string folderPath; // for the reports
    std::string name;
    bool missing = false; // a folder on the way is not there
};

// Follows the path one name at a time, as the kernel would, so that every symbolic link on the
// way is seen: each is opened itself, and its owner and its target are read from that one
// object, so that nobody can swap the link between the two. A link is followed only when it
// belongs to root, to this user or to the owner of the file the path ends at; every link on
// the way is weighed. Raises FileIo.
Reached chase(const std::string& path);

} // namespace nimbrel::files::linuxfs
