// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nimbrel::files::linuxfs {

using Attributes = std::vector<std::pair<std::string, std::string>>; // name, value

// Every extended attribute of an open file that this user can see, access control lists
// among them; none where the file system keeps none. Raises FileIo.
Attributes readAttributes(int fd);

} // namespace nimbrel::files::linuxfs
