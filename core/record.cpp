// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/record.h"

#include "runtime/convert.h"
#include "runtime/failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include "runtime/endsignals.h"

#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDateTime>
#include <QLockFile>
#include <QSaveFile>
#endif

namespace nimbrel {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

[[noreturn]] void badData(const std::string& why)
{
    throw Failure(FailureKind::BadFileData, why);
}

const char* ordinal(int field)
{
    static const char* const names[] = {"first", "second", "third"};
    return names[field];
}

// Reads one whole number from pos, consuming the comma or line end behind it.
std::int16_t takeNumber(std::string_view bytes, std::size_t& pos, int field)
{
    while (pos < bytes.size() && (isSpace(bytes[pos]) || isLineEnd(bytes[pos])))
        ++pos;
    if (pos == bytes.size())
        badData(std::string("the file ends before the ") + ordinal(field) + " number");

    std::size_t start = pos;
    if (bytes[pos] == '+') // tolerated, though never written
        start = ++pos;
    else if (bytes[pos] == '-')
        ++pos;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9')
        ++pos;

    long value = 0;
    const auto [end, ec] = std::from_chars(bytes.data() + start, bytes.data() + pos, value);
    if (ec == std::errc::result_out_of_range
        || (ec == std::errc() && end == bytes.data() + pos
            && (value < std::numeric_limits<std::int16_t>::min()
                || value > std::numeric_limits<std::int16_t>::max())))
        badData(std::string("the ") + ordinal(field) + " number is outside -32768 to 32767");
    if (ec != std::errc() || end != bytes.data() + pos)
        badData(std::string("the ") + ordinal(field) + " number is not a whole number");

    while (pos < bytes.size() && isSpace(bytes[pos]))
        ++pos;
    if (pos < bytes.size()) {
        if (bytes[pos] != ',' && !isLineEnd(bytes[pos]))
            badData(std::string("the ") + ordinal(field) + " number is not a whole number");
        ++pos;
    }
    return static_cast<std::int16_t>(value);
}

// "NB_DATA" in "/home/jumper": the file and the folder it was looked for in.
std::string whereIs(const QString& fileName)
{
    const QFileInfo info(fileName);
    std::string where = "\"";
    where += info.fileName().toStdString();
    where += "\" in \"";
    where += QDir::toNativeSeparators(info.absolutePath()).toStdString();
    where += '"';
    return where;
}

[[noreturn]] void fileIo(const QString& fileName, const std::string& why)
{
    throw Failure(FailureKind::FileIo, whereIs(fileName) + ": " + why);
}

// The file a name stands for, through any symbolic links; the name itself when there is none.
QString resolvedPath(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The record is one short line: this much of the file is all that is ever read.
constexpr std::size_t readLimit = 4096;

} // namespace

// What the read saw of the file: its first bytes, and enough about it to tell whether
// another program has touched it since.
struct RecordFile::Snapshot
{
    std::string bytes;
    bool full = false; // readLimit bytes, and maybe more behind them
#ifdef Q_OS_UNIX
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;

    bool sameAs(const Snapshot& other) const
    {
        return bytes == other.bytes && device == other.device && inode == other.inode
            && size == other.size && modified.tv_sec == other.modified.tv_sec
            && modified.tv_nsec == other.modified.tv_nsec;
    }
#else
    qint64 size = 0;
    QDateTime modified;

    bool sameAs(const Snapshot& other) const
    {
        return bytes == other.bytes && size == other.size && modified == other.modified;
    }
#endif
};

namespace {

using Snapshot = RecordFile::Snapshot;

#ifdef Q_OS_UNIX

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

// The file, or nothing when there is no such file. Opened without blocking, so that a FIFO
// or a device in the record's place is refused instead of hanging the window.
std::optional<Snapshot> takeSnapshot(const QString& name, const char* unreadable)
{
    const auto refuseUnlessPlain = [&name](const struct stat& info) {
        if (S_ISDIR(info.st_mode))
            fileIo(name, "it is a folder, not a file");
        if (!S_ISREG(info.st_mode))
            fileIo(name,
                std::string("it is ") + kindOfFile(info.st_mode)
                    + ", not a plain file; the record can only be kept in a plain file");
    };
    const QByteArray path = QFile::encodeName(resolvedPath(name));
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) == 0)
        refuseUnlessPlain(info); // a socket cannot even be opened
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fileIo(name, unreadable + systemError(errno));
    }
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0)
        fileIo(name, unreadable + systemError(errno));
    refuseUnlessPlain(info);

    Snapshot snapshot;
    snapshot.device = info.st_dev;
    snapshot.inode = info.st_ino;
    snapshot.size = info.st_size;
    snapshot.modified = info.st_mtim;
    snapshot.owner = info.st_uid;
    snapshot.group = info.st_gid;
    snapshot.mode = info.st_mode & 07777;
    snapshot.bytes.resize(readLimit);
    std::size_t got = 0;
    while (got < readLimit) {
        const ssize_t n = ::read(fd, snapshot.bytes.data() + got, readLimit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fileIo(name, unreadable + systemError(errno));
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    snapshot.bytes.resize(got);
    snapshot.full = got == readLimit;
    return snapshot;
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

// A rewrite replaces the file with a new one of this user's; only its owner (in its group)
// or root can hand it back to the owner and group it has now.
void checkOwnerCanBeKept(const QString& name, const Snapshot& snapshot)
{
    const uid_t me = ::geteuid();
    if (me == 0 || (snapshot.owner == me && inGroup(snapshot.group)))
        return;
    fileIo(name,
        "it belongs to user " + std::to_string(snapshot.owner) + " and group "
            + std::to_string(snapshot.group) + ", which a rewrite by user " + std::to_string(me)
            + " could not keep; it was left alone (update it as its owner)");
}

#else

std::optional<Snapshot> takeSnapshot(const QString& name, const char* unreadable)
{
    const QFileInfo info(name);
    if (!info.exists())
        return std::nullopt;
    if (info.isDir())
        fileIo(name, "it is a folder, not a file");
    if (!info.isFile())
        fileIo(name, "it is not a plain file; the record can only be kept in a plain file");
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        fileIo(name, std::string(unreadable) + " (" + file.errorString().toStdString() + ")");
    const QByteArray bytes = file.read(qint64(readLimit));
    if (file.error() != QFileDevice::NoError)
        fileIo(name, std::string(unreadable) + " (" + file.errorString().toStdString() + ")");
    Snapshot snapshot;
    snapshot.bytes = bytes.toStdString();
    snapshot.full = snapshot.bytes.size() == readLimit;
    snapshot.size = info.size();
    snapshot.modified = info.lastModified();
    return snapshot;
}

#endif

// Refuses to write over a record that another program changed or removed since it was read.
void checkUnchanged(const QString& name, const Snapshot* read, const std::optional<Snapshot>& now)
{
    if (!read)
        return;
    if (!now)
        fileIo(name,
            "another program removed it while the jumps were entered; it was not written again");
    if (!now->sameAs(*read))
        fileIo(name,
            "another program changed it while the jumps were entered; it was left as that "
            "program wrote it");
}

} // namespace

std::string formatRecord(const Record& record)
{
    return wholeToText(record.hours) + ',' + wholeToText(record.minutes) + ','
        + wholeToText(record.seconds) + "\r\n";
}

Record parseRecord(std::string_view bytes)
{
    std::size_t pos = 0;
    Record record;
    record.hours = takeNumber(bytes, pos, 0);
    record.minutes = takeNumber(bytes, pos, 1);
    record.seconds = takeNumber(bytes, pos, 2);
    return record;
}

RecordFile::RecordFile(std::string fileName)
    : m_fileName(std::move(fileName))
{ }

Record RecordFile::read()
{
    const QString name = QString::fromStdString(m_fileName);
    auto snapshot = takeSnapshot(name, "it cannot be read");
    if (!snapshot)
        throw Failure(FailureKind::FileNotFound, whereIs(name));
    std::string_view bytes = snapshot->bytes;
    if (snapshot->full) {
        // Only whole lines count: a number cut off at the limit must not be read short.
        const auto lineEnd = bytes.find_last_of("\r\n");
        if (lineEnd == std::string_view::npos)
            throw Failure(FailureKind::BadFileData,
                whereIs(name) + ": there is no line end in its first " + std::to_string(readLimit)
                    + " bytes");
        bytes = bytes.substr(0, lineEnd + 1);
    }
    try {
        const Record record = parseRecord(bytes);
#ifdef Q_OS_UNIX
        checkOwnerCanBeKept(name, *snapshot);
#endif
        m_read = std::make_shared<const Snapshot>(std::move(*snapshot));
        return record;
    } catch (const Failure& failure) {
        if (failure.kind() != FailureKind::BadFileData)
            throw;
        throw Failure(failure.kind(), whereIs(name) + ": " + failure.detail());
    }
}

#ifdef Q_OS_UNIX

namespace {

// The new record, beside the old one until it takes its place; removed unless it does.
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

void RecordFile::write(const Record& record)
{
    const QString name = QString::fromStdString(m_fileName);
    const std::string bytes = formatRecord(record);
    const QString target = resolvedPath(name);
    const QByteArray targetPath = QFile::encodeName(target);
    const auto current = takeSnapshot(name, "it cannot be read back");
    checkUnchanged(name, m_read.get(), current);
    if (current && ::faccessat(AT_FDCWD, targetPath.constData(), W_OK, AT_EACCESS) != 0)
        fileIo(name, "it is read-only" + systemError(errno));

    // No signal handler runs before this returns (they wait for the event loop), so the new
    // file is either in place or removed.
    NewFile file;
    file.path = targetPath.toStdString() + ".XXXXXX";
    file.fd = ::mkostemp(file.path.data(), O_CLOEXEC);
    if (file.fd < 0) {
        const int error = errno;
        file.path.clear();
        const std::string folder
            = QDir::toNativeSeparators(QFileInfo(target).absolutePath()).toStdString();
        if (isRefusedByFolder(error))
            fileIo(name,
                "the folder \"" + folder
                    + "\" does not let Nimbrel put a new record in place of the old one"
                    + systemError(error) + std::string(folderMustBeWritable));
        fileIo(name, "no new record could be made beside it" + systemError(error));
    }
    if (!writeAll(file.fd, bytes))
        fileIo(name, "it could not be written" + systemError(errno));
    mode_t mode = 0;
    if (current) {
        struct stat made
        {
        };
        if (::fstat(file.fd, &made) != 0
            || ((made.st_uid != current->owner || made.st_gid != current->group)
                && ::fchown(file.fd, current->owner, current->group) != 0))
            fileIo(name, "its owner and group could not be kept" + systemError(errno));
        mode = current->mode;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(file.fd, mode) != 0)
        fileIo(name, "its permissions could not be kept" + systemError(errno));
    if (::fsync(file.fd) != 0 || ::close(std::exchange(file.fd, -1)) != 0)
        fileIo(name, "it could not be written" + systemError(errno));

    checkUnchanged(name, m_read.get(), takeSnapshot(name, "it cannot be read back"));
    if (::rename(file.path.c_str(), targetPath.constData()) != 0)
        fileIo(name, "the new record could not take its place" + systemError(errno));
    file.path.clear();
    const QByteArray folderPath = QFile::encodeName(QFileInfo(target).absolutePath());
    if (const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder); // the rename itself, on its way to the disk
        ::close(folder);
    }
    auto written = takeSnapshot(name, "it cannot be read back");
    m_read = written ? std::make_shared<const Snapshot>(std::move(*written)) : nullptr;
}

struct RecordLock::Lock
{
    Lock(std::string path, int fd)
        : path(std::move(path))
        , fd(fd)
        , removed(this->path)
    { }
    ~Lock()
    {
        ::unlink(path.c_str()); // while still held, so nobody takes over a lock being removed
        ::close(fd);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    std::string path;
    int fd;
    RemovedOnSignal removed;
};

namespace {

// A running copy holds its lock file with flock() for as long as it lives, so a lock file
// that can be flocked is stale, whatever it holds (nothing, garbage, another machine's
// name). Returns false while a running copy holds it.
bool removeIfStale(const QString& lockName, const char* path)
{
    struct stat info
    {
    };
    if (::lstat(path, &info) != 0)
        return true; // gone meanwhile: try again
    if (!S_ISREG(info.st_mode))
        fileIo(lockName,
            std::string("it is ") + kindOfFile(info.st_mode)
                + ", not a lock file; remove it, then try again");
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        fileIo(lockName, "it cannot be read" + systemError(errno) + "; remove it, then try again");
    }
    const auto closeIt = qScopeGuard([fd] { ::close(fd); });
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        fileIo(
            lockName, "it cannot be checked" + systemError(errno) + "; remove it, then try again");
    }
    if (isAt(fd, path) && ::unlink(path) != 0)
        fileIo(lockName,
            "it is left from an update that has ended and cannot be removed" + systemError(errno)
                + "; remove it, then try again");
    return true;
}

} // namespace

RecordLock::RecordLock(const std::string& fileName)
{
    const QString lockName
        = resolvedPath(QString::fromStdString(fileName)) + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(lockName);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd
            = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            if (error == EEXIST) {
                if (!removeIfStale(lockName, path.constData()))
                    return; // held by a running copy
                continue;
            }
            fileIo(lockName,
                "it cannot be made" + systemError(error)
                    + std::string(isRefusedByFolder(error)
                            ? folderMustBeWritable
                            : "; make sure the folder can take it, then try again"));
        }
        // Another copy may have found this file before it was flocked, and removed it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isAt(fd, path.constData())) {
            ::close(fd);
            continue;
        }
        m_lock = std::make_unique<Lock>(path.toStdString(), fd);
        const std::string owner = std::to_string(::getpid()) + "\nNimbrel\n"
            + QSysInfo::machineHostName().toStdString() + '\n';
        if (!writeAll(fd, owner)) {
            const int error = errno;
            m_lock.reset();
            fileIo(lockName,
                "it could not be written" + systemError(error)
                    + "; make room for it (or lift the file-size limit), then try again");
        }
        return;
    }
}

#else

void RecordFile::write(const Record& record)
{
    const QString name = QString::fromStdString(m_fileName);
    const std::string bytes = formatRecord(record);
    QSaveFile file(resolvedPath(name));
    file.setDirectWriteFallback(false);
    auto fail = [&](const std::string& why) {
        file.cancelWriting();
        fileIo(name, why);
    };
    checkUnchanged(name, m_read.get(), takeSnapshot(name, "it cannot be read back"));
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString().toStdString());
    // A short write or a failed flush must not reach commit(), which would then put an
    // incomplete file in place of the record.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
        fail(file.errorString().toStdString());
    try {
        checkUnchanged(name, m_read.get(), takeSnapshot(name, "it cannot be read back"));
    } catch (const Failure&) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        fileIo(name, file.errorString().toStdString());
    auto written = takeSnapshot(name, "it cannot be read back");
    m_read = written ? std::make_shared<const Snapshot>(std::move(*written)) : nullptr;
}

struct RecordLock::Lock
{
    explicit Lock(const QString& fileName)
        : file(fileName)
    { }
    QLockFile file;
};

RecordLock::RecordLock(const std::string& fileName)
    : m_lock(std::make_unique<Lock>(
        resolvedPath(QString::fromStdString(fileName)) + QStringLiteral(".lock")))
{
    // An update can take as long as the jumper types: only a dead owner makes a lock stale.
    m_lock->file.setStaleLockTime(0);
    if (!m_lock->file.tryLock(0) && m_lock->file.error() == QLockFile::LockFailedError)
        m_lock.reset();
}

#endif

RecordLock::~RecordLock() = default;

} // namespace nimbrel
