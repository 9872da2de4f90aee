// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/linux/lockfile.h"

#include "runtime/posix/atend.h"

#include <fcntl.h>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/sysmacros.h>

namespace nimbrel::files::linuxfs {

namespace {

using posix::Descriptor;
using posix::errorOf;

constexpr std::string_view lockSuffix = ".nimbrel-lock";

// Writing for the owner and for each class of users that may write the record: enough to open
// it for locking, nothing for anybody else.
mode_t lockMode(const struct stat& record)
{
    return S_IWUSR | (record.st_mode & (S_IWGRP | S_IWOTH));
}

std::string firstLineOf(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string userOf(uid_t uid)
{
    passwd entry {};
    passwd* found = nullptr;
    std::string buffer(4096, '\0');
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// Who holds a flock() on the file, as /proc/locks tells: its process (unknown when it runs in
// another process namespace), that process's program and user; nobody when there is no such
// lock. A copy of this very program is another Nimbrel.
std::optional<Holder> holderOf(const struct stat& lock)
{
    std::ifstream locks("/proc/locks");
    std::ostringstream id;
    id << std::hex;
    id.width(2);
    id.fill('0');
    id << major(lock.st_dev) << ':';
    id.width(2);
    id << minor(lock.st_dev) << ':' << std::dec << lock.st_ino;
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string mode;
        std::string access;
        long long pid = 0;
        std::string file;
        if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK"
            || file != id.str())
            continue; // a waiting lock reads "->" where its kind stands
        Holder holder;
        if (pid <= 0)
            return holder;
        holder.process = pid;
        const std::string proc = "/proc/" + std::to_string(pid);
        holder.program = firstLineOf(proc + "/comm");
        struct stat process
        {
        };
        if (::stat(proc.c_str(), &process) == 0)
            holder.user = userOf(process.st_uid);
        const bool nimbrel
            = !holder.program.empty() && holder.program == firstLineOf("/proc/self/comm");
        holder.kind = nimbrel ? Holder::Kind::Nimbrel : Holder::Kind::OtherProgram;
        return holder;
    }
    return std::nullopt;
}

} // namespace

std::variant<LockFile, Holder> LockFile::take(
    int folder, const std::string& name, const struct stat& record)
{
    const std::string lockName = name + std::string(lockSuffix);
    // A lock file removed and made anew by another copy between this one's opening and its
    // locking is tried again; so is one that a killed update left, closed to this user.
    for (int attempt = 0;; ++attempt) {
        constexpr int open = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        Descriptor fd(
            ::openat(folder, lockName.c_str(), open | O_CREAT | O_EXCL, lockMode(record)));
        const bool made = fd.isOpen();
        if (!made && errno != EEXIST)
            reasons::lockCannotBeMade(lockName, errorOf(errno));
        if (!made)
            fd = Descriptor(::openat(folder, lockName.c_str(), open));
        if (!fd.isOpen()) {
            const int error = errno;
            const auto entry = posix::statEntry(folder, lockName);
            if (!entry && attempt < 100)
                continue; // gone meanwhile
            if (entry && !S_ISREG(entry->st_mode))
                reasons::notALockFile(lockName, posix::kindOf(entry->st_mode));
            if (entry && (error == EACCES || error == EPERM)) {
                if (auto holder = holderOf(*entry))
                    return *holder;
                if (attempt < 100
                    && (::unlinkat(folder, lockName.c_str(), 0) == 0 || errno == ENOENT))
                    continue;
                // Only in a folder where everyone may make files but not remove others'.
                if (entry->st_uid != ::geteuid())
                    reasons::lockOfAnotherUser(lockName, entry->st_uid);
            }
            reasons::lockCannotBeMade(lockName, errorOf(error));
        }
        struct stat opened
        {
        };
        if (::fstat(fd.get(), &opened) != 0)
            reasons::lockCannotBeMade(lockName, errorOf(errno));
        if (!S_ISREG(opened.st_mode))
            reasons::notALockFile(lockName, posix::kindOf(opened.st_mode));
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                reasons::lockCannotBeMade(lockName, errorOf(errno));
            if (auto holder = holderOf(opened))
                return *holder;
            if (attempt < 100)
                continue; // let go meanwhile
            reasons::lockCannotBeMade(lockName, errorOf(EWOULDBLOCK));
        }
        const auto now = posix::statEntry(folder, lockName);
        if (!now || now->st_dev != opened.st_dev || now->st_ino != opened.st_ino) {
            if (attempt < 100)
                continue;
            reasons::lockCannotBeMade(lockName, errorOf(EAGAIN));
        }
        if (made) {
            // The umask takes bits off a new file's mode; the group is the record's, so that
            // its members who may write the record may lock it.
            [[maybe_unused]] const int grouped = ::fchown(fd.get(), uid_t(-1), record.st_gid);
            ::fchmod(fd.get(), lockMode(record));
        }
        return LockFile(folder, lockName, std::move(fd));
    }
}

LockFile::LockFile(int folder, std::string name, Descriptor fd)
    : m_folder(folder)
    , m_name(std::move(name))
    , m_fd(std::move(fd))
    , m_ticket(atEnd::removeOnEnd(folder, m_name.c_str()))
{ }

LockFile::LockFile(LockFile&& other) noexcept
    : m_folder(other.m_folder)
    , m_name(std::move(other.m_name))
    , m_fd(std::move(other.m_fd))
    , m_ticket(std::exchange(other.m_ticket, -1))
{ }

// Removed while still held: another copy that opened it meanwhile finds the name gone or given
// to a new file once it holds it, and tries again.
LockFile::~LockFile()
{
    if (!m_fd.isOpen())
        return;
    atEnd::keep(m_ticket);
    ::unlinkat(m_folder, m_name.c_str(), 0);
}

} // namespace nimbrel::files::linuxfs
