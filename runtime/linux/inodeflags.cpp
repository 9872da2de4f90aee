// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/linux/inodeflags.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace nimbrel::files::linuxfs {

// Asks the file system for the inode flags by ioctl; a descriptor that is not open or a failed
// call counts as no flags.
InodeFlags inodeFlags(int fd)
{
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return {};
    return {(flags & FS_IMMUTABLE_FL) != 0, (flags & FS_APPEND_FL) != 0};
}

} // namespace nimbrel::files::linuxfs
