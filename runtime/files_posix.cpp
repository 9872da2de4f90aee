// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/failure.h"
#include "runtime/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// The file services on POSIX calls, with Linux's extended attributes and inode flags. Every
// step after the folder is opened goes through its descriptor (the *at calls), so names stay
// short however long the folder's path is.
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
    int release() noexcept { return std::exchange(m_fd, -1); }
    void reset() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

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

std::string readLink(int folder, const char* name)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t size = ::readlinkat(folder, name, target.data(), target.size());
        if (size < 0)
            return {};
        if (std::size_t(size) < target.size()) {
            target.resize(std::size_t(size));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The current folder. One that has been deleted has no path any more; Linux still tells the
// one it had.
std::string currentFolder(bool& deleted)
{
    deleted = false;
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno == ERANGE) {
            folder.resize(folder.size() * 2);
            continue;
        }
        if (errno != ENOENT)
            return ".";
        deleted = true;
        std::string was = readLink(AT_FDCWD, "/proc/self/cwd");
        constexpr std::string_view mark = " (deleted)";
        if (was.ends_with(mark))
            was.resize(was.size() - mark.size());
        return was.starts_with('/') ? was : std::string();
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

void refuseUnlessPlain(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        fail("it is a folder, not a file");
    if (!S_ISREG(info.st_mode))
        fail(std::string("it is ") + kindOfFile(info.st_mode)
            + ", not a plain file; the record can only be kept in a plain file");
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> readAttribute(int fd, const char* name)
{
    for (;;) {
        ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0 && errno == ENODATA)
            return std::nullopt; // removed meanwhile
        if (size < 0)
            fail("its extended attribute \"" + std::string(name) + "\" cannot be read"
                + systemError(errno));
        std::string value(std::size_t(size), '\0');
        size = ::fgetxattr(fd, name, value.data(), value.size());
        if (size >= 0) {
            value.resize(std::size_t(size));
            return value;
        }
        if (errno != ERANGE)
            fail("its extended attribute \"" + std::string(name) + "\" cannot be read"
                + systemError(errno));
    }
}

// Every extended attribute this user can see; none where the file system keeps none.
Attributes readAttributes(int fd)
{
    std::string names;
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == ENOSYS))
            return {};
        if (size < 0)
            fail("its extended attributes cannot be read" + systemError(errno));
        names.resize(std::size_t(size));
        size = ::flistxattr(fd, names.data(), names.size());
        if (size >= 0) {
            names.resize(std::size_t(size));
            break;
        }
        if (errno != ERANGE)
            fail("its extended attributes cannot be read" + systemError(errno));
    }
    Attributes all;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        if (auto value = readAttribute(fd, name))
            all.emplace_back(name, std::move(*value));
    }
    return all;
}

std::string attributeName(const std::string& name)
{
    if (name == "system.posix_acl_access")
        return "its access control list (" + name + ")";
    return "its extended attribute \"" + name + "\"";
}

// The inode flags that chattr sets; none where the file system has none.
int inodeFlags(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return 0;
    return flags;
}

[[noreturn]] void ownerCannotBeKept(const Snapshot& file)
{
    fail("it belongs to user " + std::to_string(file.owner) + " and group "
        + std::to_string(file.group) + ", which a rewrite by user " + std::to_string(::geteuid())
        + " could not keep; it was left alone (update it as its owner)");
}

// A new file is this user's. Only root can give it to another owner, and only the owner to a
// group they are in; a file system that gives every file the same owner needs neither.
void keepOwner(int fd, const Snapshot& old)
{
    struct stat made
    {
    };
    if (::fstat(fd, &made) != 0)
        fail("a new record beside it cannot be checked" + systemError(errno));
    if (made.st_uid == old.owner && made.st_gid == old.group)
        return;
    if (::fchown(fd, made.st_uid == old.owner ? uid_t(-1) : old.owner,
            made.st_gid == old.group ? gid_t(-1) : old.group)
            != 0
        || ::fstat(fd, &made) != 0 || made.st_uid != old.owner || made.st_gid != old.group)
        ownerCannotBeKept(old);
}

// The mode goes last: an access control list set before it would change its group bits.
void keepMode(int fd, const Snapshot& old)
{
    const int changed = ::fchmod(fd, mode_t(old.mode));
    const int error = errno;
    struct stat made
    {
    };
    // A file system that keeps no modes (FAT) gives every file the same: nothing is lost.
    if (::fstat(fd, &made) != 0 || (made.st_mode & 07777) != old.mode)
        fail("its permissions could not be kept" + (changed != 0 ? systemError(error) : ""));
}

// The new file gets the old one's attributes, and loses those the folder gave it that the old
// one lacks (an access control list inherited from the folder's default one).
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
            fail(attributeName(name) + " could not be given to a new file" + systemError(errno)
                + ", so a rewrite would lose it");
    }
    for (const auto& attribute : made) {
        if (find(old.attributes, attribute.first) == old.attributes.end()
            && ::fremovexattr(fd, attribute.first.c_str()) != 0 && errno != ENODATA)
            fail("a new file here gets " + attributeName(attribute.first)
                + ", which the record does not have, and it could not be taken off"
                + systemError(errno));
    }
}

// Six letters or digits, as mkstemp() would choose.
std::string randomSuffix()
{
    static constexpr std::string_view alphabet
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 engine {std::random_device {}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix(6, '\0');
    for (char& c : suffix)
        c = alphabet[pick(engine)];
    return suffix;
}

// "NB_DATA.x3Fq9Z": a new record, or a test of one, beside the file it is for.
bool isNewFileName(std::string_view entry, std::string_view name)
{
    return entry.size() == name.size() + 7 && entry.starts_with(name) && entry[name.size()] == '.'
        && std::all_of(entry.end() - 6, entry.end(),
            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// No new record is longer than this.
constexpr off_t newFileMostBytes = 64;

// A new file beside the one it is for; removed unless it takes that one's place.
struct NewFile
{
    int folder = -1;
    std::string name;
    int fd = -1;

    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.empty())
            ::unlinkat(folder, name.c_str(), 0);
    }
};

// The new file, complete, with everything of old that it keeps. Its room is taken as it is
// written (delayed allocation reserves it then), so a test file need not reach the disk.
void makeNewFile(NewFile& file, int folder, const std::string& folderPath, const std::string& name,
    std::string_view bytes, const Snapshot& old)
{
    file.folder = folder;
    for (int attempt = 0; file.fd < 0; ++attempt) {
        const std::string candidate = name + '.' + randomSuffix();
        file.fd = ::openat(
            folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file.fd >= 0) {
            file.name = candidate;
            break;
        }
        const int error = errno;
        if (error == EEXIST && attempt < 100)
            continue;
        if (isRefusedByFolder(error))
            fail("the folder \"" + folderPath
                + "\" does not let Nimbrel put a new record in place of the old one"
                + systemError(error) + std::string(folderMustBeWritable));
        fail("no new record could be made beside it" + systemError(error));
    }
    if (!writeAll(file.fd, bytes))
        fail("it could not be written" + systemError(errno));
    keepOwner(file.fd, old);
    keepAttributes(file.fd, old);
    keepMode(file.fd, old);
}

} // namespace

struct Place::Open
{
    Descriptor folder; // for reading, or only for finding files in when it cannot be read
    int folderError = 0; // why it could not be opened for reading
    std::string folderPath; // for the reports
    std::string name;
    bool missing = false; // a folder on the way is not there
};

Location locate(const std::string& path)
{
    Location at;
    std::string made = path;
    if (!path.starts_with('/')) {
        const std::string folder = currentFolder(at.folderDeleted);
        if (folder.empty())
            return {{}, path.substr(path.rfind('/') + 1), true};
        made = folder + (folder.ends_with('/') ? "" : "/") + path;
    }
    const std::size_t slash = made.rfind('/');
    at.folder = slash == 0 ? "/" : made.substr(0, slash);
    at.name = made.substr(slash + 1);
    return at;
}

// The path is followed one name at a time, as the kernel would, so that every link on the
// way is seen and weighed.
Place::Place(const std::string& path)
    : m_open(std::make_unique<Open>())
{
    Open& at = *m_open;
    const std::size_t slash = path.rfind('/');
    const std::string start
        = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::vector<std::string> ahead {path.substr(slash == std::string::npos ? 0 : slash + 1)};
    at.folder = Descriptor(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    at.folderPath = locate(path).folder;
    if (at.folder.get() < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            fail("its folder cannot be opened" + systemError(errno));
        at.missing = true;
        return;
    }

    const auto enter = [&](std::string_view target) {
        std::vector<std::string> parts;
        for (std::size_t from = 0; from <= target.size();) {
            const std::size_t to = std::min(target.find('/', from), target.size());
            parts.emplace_back(target.substr(from, to - from));
            from = to + 1;
        }
        ahead.insert(ahead.end(), parts.rbegin(), parts.rend());
    };
    std::vector<uid_t> linkOwners;
    while (!ahead.empty()) {
        std::string part = std::move(ahead.back());
        ahead.pop_back();
        const bool last = ahead.empty();
        if (part.empty() || part == ".") {
            if (last)
                at.name.assign(1, '.'); // the folder itself
            continue;
        }
        struct stat info
        {
        };
        if (::fstatat(at.folder.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                fail("it cannot be reached" + systemError(errno));
            at.missing = !last;
            at.name = part;
            break;
        }
        if (S_ISLNK(info.st_mode)) {
            if (linkOwners.size() == 40)
                fail("it is reached through too many symbolic links; it was left alone");
            linkOwners.push_back(info.st_uid);
            const std::string target = readLink(at.folder.get(), part.c_str());
            if (target.starts_with('/')) {
                at.folder = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                at.folderPath = "/";
            }
            enter(target.starts_with('/') ? std::string_view(target).substr(1) : target);
            continue;
        }
        if (last && part != "..") {
            at.name = part;
            break;
        }
        Descriptor next(
            ::openat(at.folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            fail("it cannot be reached" + systemError(errno));
        at.folder = std::move(next);
        if (part == "..")
            at.folderPath
                = at.folderPath.substr(0, std::max<std::size_t>(at.folderPath.rfind('/'), 1));
        else
            at.folderPath += (at.folderPath.ends_with('/') ? "" : "/") + part;
        if (last)
            at.name.assign(1, '.'); // the folder itself
    }

    struct stat target
    {
    };
    const bool exists = !at.missing
        && ::fstatat(at.folder.get(), at.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    for (const uid_t owner : linkOwners) {
        if (owner == 0 || owner == ::geteuid() || (exists && owner == target.st_uid))
            continue;
        fail("it leads through a symbolic link of user " + std::to_string(owner)
            + (exists ? " to a file of user " + std::to_string(target.st_uid) : std::string())
            + "; Nimbrel follows a link only when it belongs to you, to root or to the file's "
              "owner, so the file was left alone");
    }
    if (at.missing)
        return;
    // The lock is taken on the folder, which needs it open for reading.
    Descriptor readable(::openat(at.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.get() >= 0)
        at.folder = std::move(readable);
    else
        at.folderError = errno;
}

Place::~Place() = default;
Place::Place(Place&&) noexcept = default;
Place& Place::operator=(Place&&) noexcept = default;

// The lock is flock() on the file's folder. It needs no file of its own, so none is ever made
// or removed (nor another program's "<file>.lock" mistaken for one), none is left when a copy
// is killed, and nobody can plant one that blocks the record for good: a lock is held only
// as long as the process holding it runs.
bool Place::lock()
{
    const Open& at = *m_open;
    struct stat info
    {
    };
    if (at.missing || ::fstatat(at.folder.get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // nothing to guard: the read that follows reports it
    if (at.folderError != 0)
        fail("its folder \"" + at.folderPath + "\" cannot be read, so Nimbrel cannot lock it"
            + systemError(at.folderError) + "; the folder must be readable for you");
    if (::flock(at.folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        fail("its folder \"" + at.folderPath + "\" cannot be locked" + systemError(errno));
    }

    // A copy killed while it wrote may have left its new file. Only files that look like
    // one are removed: a name of that pattern, a plain file no longer than a record, with
    // no other name, of this user's or the record owner's.
    Descriptor listed(::openat(at.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* const folder = listed.get() >= 0 ? ::fdopendir(listed.get()) : nullptr;
    if (!folder)
        return true;
    static_cast<void>(listed.release());
    while (const dirent* entry = ::readdir(folder)) {
        struct stat left
        {
        };
        if (isNewFileName(entry->d_name, at.name)
            && ::fstatat(at.folder.get(), entry->d_name, &left, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(left.st_mode) && left.st_nlink == 1 && left.st_size <= newFileMostBytes
            && (left.st_uid == ::geteuid() || left.st_uid == info.st_uid))
            ::unlinkat(at.folder.get(), entry->d_name, 0);
    }
    ::closedir(folder);
    return true;
}

std::optional<Snapshot> Place::readFront(std::size_t limit) const
{
    const Open& at = *m_open;
    if (at.missing)
        return std::nullopt;
    struct stat info
    {
    };
    if (::fstatat(at.folder.get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        refuseUnlessPlain(info); // a socket cannot even be opened
    // Without blocking, so that a FIFO or a device put in the file's place meanwhile is refused
    // instead of hanging the window.
    const Descriptor file(::openat(at.folder.get(), at.name.c_str(),
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            fail("it is a symbolic link, not a plain file; the record can only be kept in a plain "
                 "file");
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
    snapshot.attributes = readAttributes(file.get());
    // Room for what the file holds now; it may still grow while it is read.
    snapshot.bytes.resize(std::min(limit, std::size_t(std::max<off_t>(info.st_size, 0)) + 1));
    std::size_t got = 0;
    while (got < limit) {
        if (got == snapshot.bytes.size())
            snapshot.bytes.resize(std::min(limit, snapshot.bytes.size() * 2));
        const ssize_t n
            = ::read(file.get(), snapshot.bytes.data() + got, snapshot.bytes.size() - got);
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

void Place::checkReplaceable(const Snapshot& file, std::size_t size) const
{
    const Open& at = *m_open;
    if (const int flags = inodeFlags(at.folder.get()); flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))
        fail("its folder \"" + at.folderPath + "\" is "
            + (flags & FS_IMMUTABLE_FL ? "immutable (chattr +i)" : "append-only (chattr +a)")
            + ", so no new record can take the old one's place");
    const Descriptor opened(::openat(at.folder.get(), at.name.c_str(),
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (const int flags = opened.get() >= 0 ? inodeFlags(opened.get()) : 0;
        flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))
        fail(std::string("it is ")
            + (flags & FS_IMMUTABLE_FL ? "immutable (chattr +i)" : "append-only (chattr +a)")
            + ", so no new record can take its place");
    if (::faccessat(at.folder.get(), at.name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        fail("it is read-only" + systemError(errno));

    // No signal handler runs before this returns (they wait for the event loop), so the test
    // file is removed.
    NewFile test;
    makeNewFile(test, at.folder.get(), at.folderPath, at.name, std::string(size, '0'), file);
}

void Place::replace(
    std::string_view bytes, const Snapshot& old, const std::function<void()>& beforeReplacing) const
{
    const Open& at = *m_open;
    // A file that is gone or looks touched is the caller's to report, before anything is made.
    struct stat now
    {
    };
    if (at.missing || ::fstatat(at.folder.get(), at.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0
        || !matches(now, old))
        beforeReplacing();
    if (::faccessat(at.folder.get(), at.name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        fail("it is read-only" + systemError(errno));

    // No signal handler runs before this returns (they wait for the event loop), so the new
    // file is either in place or removed.
    NewFile file;
    makeNewFile(file, at.folder.get(), at.folderPath, at.name, bytes, old);
    if (::fsync(file.fd) != 0 || ::close(std::exchange(file.fd, -1)) != 0)
        fail("it could not be written" + systemError(errno));

    beforeReplacing();
    if (::renameat(at.folder.get(), file.name.c_str(), at.folder.get(), at.name.c_str()) != 0)
        fail("the new record could not take its place" + systemError(errno));
    file.name.clear();
    ::fsync(at.folder.get()); // the rename itself, on its way to the disk
}

} // namespace nimbrel::files
