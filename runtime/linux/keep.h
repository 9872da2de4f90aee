// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/files.h"

namespace nimbrel::files::linuxfs {

// Gives a new open file the owner, group, extended attributes (access control lists among
// them) and mode of old, in that order: the mode goes last, since an access control list set
// before it would change its group bits. Where the file system gives every file the same owner
// or mode anyway (FAT), there is nothing to lose. Raises FileIo for what cannot be kept.
void keepWhatTheFileHad(int fd, const Snapshot& old);

} // namespace nimbrel::files::linuxfs
