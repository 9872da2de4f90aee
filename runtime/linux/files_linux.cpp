// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/files_system.h"
#include "runtime/linux/chase.h"
#include "runtime/linux/inodeflags.h"
#include "runtime/linux/keep.h"
#include "runtime/linux/lockfile.h"
#include "runtime/linux/xattr.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>

// The file services' primitives on Linux: every step after the folder is reached goes through
// its descriptor (the *at calls), so names stay short however long the folder's path is, and
// a folder renamed or swapped meanwhile changes nothing.
namespace nimbrel::files::system {

namespace {

using posix::Descriptor;
using posix::errorOf;

std::int64_t nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Opened without blocking and without following a link, so that a FIFO or a device put in the
// file's place is refused instead of hanging the window.
Descriptor openForReading(int folder, const std::string& name)
{
    return Descriptor(
        ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder opened for what a descriptor for finding files in cannot do: listing, syncing.
Descriptor openFolder(int folder)
{
    return Descriptor(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// An immutable folder takes no lock file and no new record, and an append-only one would
// keep the lock file.
void refuseFlaggedFolder(int folder, const std::string& path)
{
    if (const auto flags = linuxfs::inodeFlags(openFolder(folder).get()); flags.any())
        reasons::flagged(true, flags.immutable, path);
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
        std::string was(4096, '\0');
        const ssize_t size = ::readlink("/proc/self/cwd", was.data(), was.size());
        was.resize(size > 0 ? std::size_t(size) : 0);
        constexpr std::string_view mark = " (deleted)";
        if (was.ends_with(mark))
            was.resize(was.size() - mark.size());
        return was.starts_with('/') ? was : std::string();
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

} // namespace

struct Folder::Open
{
    linuxfs::Reached at;
    std::optional<linuxfs::LockFile> lock; // after the folder's descriptor: let go first
};

Folder::Folder(std::unique_ptr<Open> open)
    : m_open(std::move(open))
{ }

Folder::~Folder() = default;

std::unique_ptr<Folder> Folder::reach(const std::string& path)
{
    auto open = std::make_unique<Open>();
    open->at = linuxfs::chase(path);
    return std::unique_ptr<Folder>(new Folder(std::move(open)));
}

const std::string& Folder::name() const
{
    return m_open->at.name;
}

const std::string& Folder::path() const
{
    return m_open->at.folderPath;
}

bool Folder::missing() const
{
    return m_open->at.missing;
}

std::optional<Entry> Folder::entry(const std::string& name) const
{
    const auto info = posix::statEntry(m_open->at.folder.get(), name);
    if (!info)
        return std::nullopt;
    const auto record = name == m_open->at.name
        ? info
        : posix::statEntry(m_open->at.folder.get(), m_open->at.name);
    const bool ours = info->st_uid == ::geteuid() || (record && info->st_uid == record->st_uid);
    return Entry {posix::kindOf(info->st_mode), info->st_size, std::uint32_t(info->st_nlink), ours};
}

bool Folder::heldByAnotherProgram(const std::string&) const
{
    return false;
}

std::optional<Holder> Folder::lock()
{
    const auto record = posix::statEntry(m_open->at.folder.get(), m_open->at.name);
    if (!record)
        return std::nullopt;
    refuseFlaggedFolder(m_open->at.folder.get(), path());
    auto taken = linuxfs::LockFile::take(m_open->at.folder.get(), m_open->at.name, *record);
    if (auto* holder = std::get_if<Holder>(&taken))
        return *holder;
    m_open->lock.emplace(std::move(std::get<linuxfs::LockFile>(taken)));
    return std::nullopt;
}

std::optional<Snapshot> Folder::read(std::size_t limit) const
{
    const int folder = m_open->at.folder.get();
    const std::string& name = m_open->at.name;
    if (const auto info = posix::statEntry(folder, name); info && !S_ISREG(info->st_mode))
        reasons::notAPlainFile(posix::kindOf(info->st_mode)); // a socket cannot even be opened
    const Descriptor file = openForReading(folder, name);
    if (!file.isOpen()) {
        if (errno == ENOENT)
            return std::nullopt;
        if (errno == ELOOP)
            reasons::notAPlainFile(Entry::Kind::Link);
        reasons::cannotRead(errorOf(errno));
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        reasons::cannotRead(errorOf(errno));
    if (!S_ISREG(info.st_mode))
        reasons::notAPlainFile(posix::kindOf(info.st_mode));

    Snapshot snapshot;
    snapshot.device = info.st_dev;
    snapshot.inode = info.st_ino;
    snapshot.size = info.st_size;
    snapshot.modifiedNs = nanoseconds(info.st_mtim);
    snapshot.owner = info.st_uid;
    snapshot.group = info.st_gid;
    snapshot.mode = info.st_mode & 07777;
    snapshot.attributes = linuxfs::readAttributes(file.get());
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
            reasons::cannotRead(errorOf(errno));
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    snapshot.bytes.resize(got);
    snapshot.truncated = got == limit;
    return snapshot;
}

void Folder::checkWritable() const
{
    const int folder = m_open->at.folder.get();
    refuseFlaggedFolder(folder, path());
    if (const auto flags = linuxfs::inodeFlags(openForReading(folder, name()).get()); flags.any())
        reasons::flagged(false, flags.immutable, path());
    if (::faccessat(folder, name().c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        reasons::readOnly(errorOf(errno));
}

// Its room is taken as it is written (delayed allocation reserves it then), so a full disk
// shows here, before the file is synced.
void Folder::create(const std::string& name, std::string_view bytes, const Snapshot& keepOf) const
{
    const int folder = m_open->at.folder.get();
    Descriptor file(
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen())
        reasons::newFileCannotBeMade(path(), errorOf(errno));
    try {
        if (!posix::writeAll(file.get(), bytes))
            reasons::cannotBeWritten(errorOf(errno));
        linuxfs::keepWhatTheFileHad(file.get(), keepOf);
        if (::fsync(file.get()) != 0 || !file.close())
            reasons::cannotBeWritten(errorOf(errno));
    } catch (...) {
        ::unlinkat(folder, name.c_str(), 0);
        throw;
    }
}

Renamed Folder::rename(const std::string& from, const std::string& to) const
{
    const int folder = m_open->at.folder.get();
    if (::renameat(folder, from.c_str(), folder, to.c_str()) == 0)
        return {Renamed::Outcome::Done, {}};
    const int error = errno;
    // fusefat 0.3 will not put a file in another's place.
    return {
        error == EEXIST || error == ENOTEMPTY ? Renamed::Outcome::Exists : Renamed::Outcome::Failed,
        errorOf(error)};
}

void Folder::remove(const std::string& name) const noexcept
{
    ::unlinkat(m_open->at.folder.get(), name.c_str(), 0);
}

std::optional<std::string> Folder::peek(const std::string& name, std::size_t most) const
{
    const Descriptor file = openForReading(m_open->at.folder.get(), name);
    struct stat info
    {
    };
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::string bytes(most, '\0');
    const ssize_t got = ::read(file.get(), bytes.data(), bytes.size());
    if (got < 0)
        return std::nullopt;
    bytes.resize(std::size_t(got));
    return bytes;
}

std::vector<std::string> Folder::names() const
{
    std::vector<std::string> all;
    Descriptor listed = openFolder(m_open->at.folder.get());
    DIR* const folder = listed.isOpen() ? ::fdopendir(listed.get()) : nullptr;
    if (!folder)
        return all;
    static_cast<void>(listed.release());
    while (const dirent* entry = ::readdir(folder))
        all.emplace_back(entry->d_name);
    ::closedir(folder);
    return all;
}

void Folder::sync() const noexcept
{
    if (const Descriptor folder = openFolder(m_open->at.folder.get()); folder.isOpen())
        ::fsync(folder.get());
}

std::string randomDigits(std::size_t count)
{
    static constexpr std::string_view digits = "0123456789abcdef";
    std::string bytes(count, '\0');
    for (std::size_t got = 0; got < count;) {
        const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
        if (n > 0)
            got += std::size_t(n);
        else if (errno != EINTR)
            reasons::newFileCannotBeMade("", errorOf(errno));
    }
    for (char& c : bytes)
        c = digits[static_cast<unsigned char>(c) % digits.size()];
    return bytes;
}

} // namespace nimbrel::files::system

namespace nimbrel::files {

Location locate(const std::string& path)
{
    Location at;
    std::string made = path;
    if (!path.starts_with('/')) {
        const std::string folder = system::currentFolder(at.folderDeleted);
        if (folder.empty())
            return {{}, path.substr(path.rfind('/') + 1), true};
        made = folder + (folder.ends_with('/') ? "" : "/") + path;
    }
    const std::size_t slash = made.rfind('/');
    at.folder = slash == 0 ? "/" : made.substr(0, slash);
    at.name = made.substr(slash + 1);
    return at;
}

} // namespace nimbrel::files
