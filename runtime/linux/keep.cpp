// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/linux/keep.h"

#include "runtime/linux/xattr.h"
#include "runtime/posix/descriptor.h"

#include <algorithm>
#include <sys/xattr.h>

namespace nimbrel::files::linuxfs {

namespace {

using posix::errorOf;

struct stat statOf(int fd)
{
    struct stat made
    {
    };
    if (::fstat(fd, &made) != 0)
        reasons::newFileCannotBeChecked(errorOf(errno));
    return made;
}

// A new file is this user's. Only root can give it to another owner, and only the owner to a
// group they are in; owner and group are each checked, as either can be lost alone.
void keepOwner(int fd, const Snapshot& old)
{
    struct stat made = statOf(fd);
    if (made.st_uid == old.owner && made.st_gid == old.group)
        return;
    const bool changed = ::fchown(fd, made.st_uid == old.owner ? uid_t(-1) : old.owner,
                             made.st_gid == old.group ? gid_t(-1) : old.group)
        == 0;
    made = statOf(fd);
    if (!changed || made.st_uid != old.owner || made.st_gid != old.group)
        reasons::ownerCannotBeKept(old.owner, old.group, ::geteuid());
}

// The new file gets the old one's attributes, each with the old one's value, and loses those
// the folder gave it that the old one lacks (an access control list inherited from the
// folder's default one).
void keepAttributes(int fd, const Snapshot& old)
{
    const Attributes made = readAttributes(fd);
    const auto find = [](const Attributes& all, const std::string& name) {
        return std::find_if(
            all.begin(), all.end(), [&](const auto& attribute) { return attribute.first == name; });
    };
    for (const auto& [name, value] : old.attributes) {
        const auto there = find(made, name);
        if (there != made.end() && there->second == value)
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            reasons::attributeCannotBeGiven(name, errorOf(errno));
    }
    for (const auto& attribute : made) {
        if (find(old.attributes, attribute.first) == old.attributes.end()
            && ::fremovexattr(fd, attribute.first.c_str()) != 0 && errno != ENODATA)
            reasons::attributeCannotBeTakenOff(attribute.first, errorOf(errno));
    }
}

void keepMode(int fd, const Snapshot& old)
{
    const bool changed = ::fchmod(fd, mode_t(old.mode)) == 0;
    const int error = errno;
    struct stat made
    {
    };
    // A file system that keeps no modes gives every file the same: nothing is lost.
    if (::fstat(fd, &made) != 0 || (made.st_mode & 07777) != old.mode)
        reasons::modeCannotBeKept(
            changed ? std::nullopt : std::optional<reasons::SystemError>(errorOf(error)));
}

} // namespace

void keepWhatTheFileHad(int fd, const Snapshot& old)
{
    keepOwner(fd, old);
    keepAttributes(fd, old);
    keepMode(fd, old);
}

} // namespace nimbrel::files::linuxfs
