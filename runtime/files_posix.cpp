// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/endsignals.h"
#include "runtime/failure.h"
#include "runtime/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nimbrel::files {

namespace {

[[noreturn]] void fail(const std::string& why)
{
    throw Failure(FailureKind::FileIo, why);
}

std::string systemError(int error)
{
    return std::string(" (") + std::strerror(error) + ")";
}

// A file could not be made in a folder because the folder does not let this user write.
bool isRefusedByFolder(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

constexpr std::string_view folderMustBeWritable = "; the folder must be writable for you";

const char* kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "something other than a file";
}

// An open file, closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const noexcept { return m_fd; }

private:
    int m_fd;
};

bool writeAll(int fd, std::string_view bytes)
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

// Whether path still names the file open as fd.
bool isAt(int fd, const char* path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && ::stat(path, &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

std::int64_t nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Whether what stat says of a file still matches what was read of it.
bool matches(const struct stat& info, const Snapshot& read)
{
    return info.st_dev == read.device && info.st_ino == read.inode && info.st_size == read.size
        && nanoseconds(info.st_mtim) == read.modifiedNs;
}

std::string absolute(const std::string& path)
{
    if (path.starts_with('/'))
        return path;
    std::vector<char> folder(256);
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE)
            return path; // the current folder has gone: the path stays relative to it
        folder.resize(folder.size() * 2);
    }
    std::string made(folder.data());
    if (!made.ends_with('/'))
        made += '/';
    return made + path;
}

void refuseUnlessPlain(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        fail("it is a folder, not a file");
    if (!S_ISREG(info.st_mode))
        fail(std::string("it is ") + kindOfFile(info.st_mode)
            + ", not a plain file; the record can only be kept in a plain file");
}

bool inGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(count > 0 ? count : 0));
    if (count <= 0 || ::getgroups(count, groups.data()) != count)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The new file, beside the old one until it takes its place; removed unless it does.
struct NewFile
{
    std::string path;
    int fd = -1;

    ~NewFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

std::string resolve(const std::string& path)
{
    char* const resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return absolute(path);
    std::string made(resolved);
    std::free(resolved);
    return made;
}

Location locate(const std::string& path)
{
    const std::string made = absolute(path);
    const std::size_t slash = made.rfind('/');
    if (slash == std::string::npos)
        return {".", made};
    return {slash == 0 ? "/" : made.substr(0, slash), made.substr(slash + 1)};
}

std::optional<Snapshot> readFront(const std::string& path, std::size_t limit)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) == 0)
        refuseUnlessPlain(info); // a socket cannot even be opened
    // Without blocking, so that a FIFO or a device put in the file's place meanwhile is refused
    // instead of hanging the window.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("it cannot be read" + systemError(errno));
    }
    if (::fstat(file.get(), &info) != 0)
        fail("it cannot be read" + systemError(errno));
    refuseUnlessPlain(info);

    Snapshot snapshot;
    snapshot.device = info.st_dev;
    snapshot.inode = info.st_ino;
    snapshot.size = info.st_size;
    snapshot.modifiedNs = nanoseconds(info.st_mtim);
    snapshot.owner = info.st_uid;
    snapshot.group = info.st_gid;
    snapshot.mode = info.st_mode & 07777;
    snapshot.bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(file.get(), snapshot.bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("it cannot be read" + systemError(errno));
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    snapshot.bytes.resize(got);
    snapshot.full = got == limit;
    return snapshot;
}

// A replacement is a new file of this user's; only the old one's owner (in its group) or
// root can hand it back to the owner and group it has now.
void checkOwnerCanBeKept(const Snapshot& file)
{
    const uid_t me = ::geteuid();
    if (me == 0 || (file.owner == me && inGroup(file.group)))
        return;
    fail("it belongs to user " + std::to_string(file.owner) + " and group "
        + std::to_string(file.group) + ", which a rewrite by user " + std::to_string(me)
        + " could not keep; it was left alone (update it as its owner)");
}

void replace(const std::string& path, std::string_view bytes, const Snapshot& old,
    const std::function<void()>& beforeReplacing)
{
    // A file that is gone or looks touched is the caller's to report, before anything is made.
    struct stat now
    {
    };
    if (::stat(path.c_str(), &now) != 0 || !matches(now, old))
        beforeReplacing();
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        fail("it is read-only" + systemError(errno));

    // No signal handler runs before this returns (they wait for the event loop), so the new
    // file is either in place or removed.
    NewFile file;
    file.path = path + ".XXXXXX";
    file.fd = ::mkostemp(file.path.data(), O_CLOEXEC);
    if (file.fd < 0) {
        const int error = errno;
        file.path.clear();
        if (isRefusedByFolder(error))
            fail("the folder \"" + locate(path).folder
                + "\" does not let Nimbrel put a new record in place of the old one"
                + systemError(error) + std::string(folderMustBeWritable));
        fail("no new record could be made beside it" + systemError(error));
    }
    if (!writeAll(file.fd, bytes))
        fail("it could not be written" + systemError(errno));
    struct stat made
    {
    };
    if (::fstat(file.fd, &made) != 0
        || ((made.st_uid != old.owner || made.st_gid != old.group)
            && ::fchown(file.fd, old.owner, old.group) != 0))
        fail("its owner and group could not be kept" + systemError(errno));
    if (::fchmod(file.fd, old.mode) != 0)
        fail("its permissions could not be kept" + systemError(errno));
    if (::fsync(file.fd) != 0 || ::close(std::exchange(file.fd, -1)) != 0)
        fail("it could not be written" + systemError(errno));

    beforeReplacing();
    if (::rename(file.path.c_str(), path.c_str()) != 0)
        fail("the new record could not take its place" + systemError(errno));
    file.path.clear();
    Descriptor folder(::open(locate(path).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get()); // the rename itself, on its way to the disk
}

struct Lock::Held
{
    Held(std::string path, int fd)
        : path(std::move(path))
        , fd(fd)
        , removed(this->path)
    { }
    ~Held()
    {
        ::unlink(path.c_str()); // while still held, so nobody takes over a lock being removed
        ::close(fd);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    std::string path;
    int fd;
    RemovedOnSignal removed;
};

namespace {

// A running copy holds its lock file with flock() for as long as it lives, so a lock file
// that can be flocked is stale, whatever it holds. Returns false while a running copy holds
// it.
bool removeIfStale(const char* path)
{
    struct stat info
    {
    };
    if (::lstat(path, &info) != 0)
        return true; // gone meanwhile: try again
    if (!S_ISREG(info.st_mode))
        fail(std::string("it is ") + kindOfFile(info.st_mode)
            + ", not a lock file; remove it, then try again");
    const Descriptor file(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return true;
        fail("it cannot be read" + systemError(errno) + "; remove it, then try again");
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        fail("it cannot be checked" + systemError(errno) + "; remove it, then try again");
    }
    if (isAt(file.get(), path) && ::unlink(path) != 0)
        fail("it is left from an update that has ended and cannot be removed" + systemError(errno)
            + "; remove it, then try again");
    return true;
}

} // namespace

Lock::Lock(const std::string& path)
{
    // A round is lost only to another copy that made, checked or removed the lock file in the
    // meantime, which settles within a few rounds.
    for (int round = 0; round < 1000; ++round) {
        const int fd
            = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            if (error == EEXIST) {
                if (!removeIfStale(path.c_str()))
                    return; // held by a running copy
                continue;
            }
            fail("it cannot be made" + systemError(error)
                + std::string(isRefusedByFolder(error)
                        ? folderMustBeWritable
                        : "; make sure the folder can take it, then try again"));
        }
        // Another copy may have found this file before it was flocked, and removed it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isAt(fd, path.c_str())) {
            ::close(fd);
            continue;
        }
        m_held = std::make_unique<Held>(path, fd);
        return;
    }
    fail("other copies of Nimbrel kept taking and letting it go; try again");
}

Lock::~Lock() = default;
Lock::Lock(Lock&&) noexcept = default;
Lock& Lock::operator=(Lock&&) noexcept = default;

} // namespace nimbrel::files
