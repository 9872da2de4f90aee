// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/linux/xattr.h"

#include "runtime/posix/descriptor.h"

#include <optional>
#include <sys/xattr.h>

namespace nimbrel::files::linuxfs {

namespace {

// Reads the names of an open file's extended attributes, then the value of each. Both steps ask
// for the size first and fetch afterwards, and start over on ERANGE, since the list or a value may
// grow between the two calls. An attribute that is gone by the time its value is read is left out.
std::optional<std::string> readAttribute(int fd, const char* name)
{
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0 && errno == ENODATA)
            return std::nullopt; // removed meanwhile
        if (size < 0)
            reasons::attributeCannotBeRead(name, posix::errorOf(errno));
        std::string value(std::size_t(size), '\0');
        size = ::fgetxattr(fd, name, value.data(), value.size());
        if (size >= 0) {
            // It may also have shrunk since its size was asked.
            value.resize(std::size_t(size));
            return value;
        }
        if (errno != ERANGE)
            reasons::attributeCannotBeRead(name, posix::errorOf(errno));
    }
}

} // namespace

Attributes readAttributes(int fd)
{
    std::string names;
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == ENOSYS))
            return {};
        if (size < 0)
            reasons::attributesCannotBeRead(posix::errorOf(errno));
        names.resize(std::size_t(size));
        size = ::flistxattr(fd, names.data(), names.size());
        if (size >= 0) {
            names.resize(std::size_t(size));
            break;
        }
        if (errno != ERANGE)
            reasons::attributesCannotBeRead(posix::errorOf(errno));
    }
    Attributes all;
    // The names lie end to end, each closed by a null: in "user.a\0user.b\0" at goes from 0 to 7
    // and then to 14, the size, which ends the loop.
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        if (auto value = readAttribute(fd, name))
            all.emplace_back(name, std::move(*value));
    }
    return all;
}

} // namespace nimbrel::files::linuxfs
