// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "runtime/files_reasons.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Small helpers of the POSIX file services: an owning descriptor, the system's account of a
// failed call, and what a folder holds under a name.
namespace nimbrel::files::posix {

// An open file, closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    { }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return m_fd; }
    bool isOpen() const noexcept { return m_fd >= 0; }
    int release() noexcept { return std::exchange(m_fd, -1); }
    // Closes it, telling whether the system took everything written to it.
    bool close() noexcept { return ::close(std::exchange(m_fd, -1)) == 0; }
    void reset() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

inline reasons::SystemError errorOf(int error)
{
    using Cause = reasons::SystemError::Cause;
    Cause cause = Cause::Other;
    if (error == EACCES || error == EPERM || error == EROFS)
        cause = Cause::Refused;
    else if (error == EMFILE || error == ENFILE)
        cause = Cause::NoDescriptors;
    return {cause, std::strerror(error)};
}

// What the folder holds under name, a link not followed; nothing where it holds nothing of
// that name. Raises cannotReach for any other failure.
inline std::optional<struct stat> statEntry(int folder, const std::string& name)
{
    struct stat info
    {
    };
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return info;
    if (errno == ENOENT)
        return std::nullopt;
    reasons::cannotReach(errorOf(errno));
}

inline system::Entry::Kind kindOf(mode_t mode)
{
    using Kind = system::Entry::Kind;
    if (S_ISREG(mode))
        return Kind::File;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISLNK(mode))
        return Kind::Link;
    if (S_ISFIFO(mode))
        return Kind::Fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    return Kind::Other;
}

// Writes all of bytes, however the system splits the write.
inline bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

} // namespace nimbrel::files::posix
