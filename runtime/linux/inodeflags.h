// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nimbrel::files::linuxfs {

// The inode flags that chattr sets and that stop a file from being replaced.
struct InodeFlags
{
    bool immutable = false; // chattr +i
    bool appendOnly = false; // chattr +a

    bool any() const { return immutable || appendOnly; }
};

// Those of an open file or folder; none where the file system has none.
InodeFlags inodeFlags(int fd);

} // namespace nimbrel::files::linuxfs
