// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/failure.h"
#include "runtime/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QTemporaryFile>

// The file services on Qt's portable classes: what Windows runs. They do less than the POSIX
// ones where Qt cannot tell or hold: Qt keeps no owner, group or extended attributes apart
// from the file's permissions (so there are none to check or keep), cannot tell who owns a
// symbolic link (so links are followed as they are), and holds no folder open (so each step
// goes by the folder's path, and the lock is a lock file beside the record).
namespace nimbrel::files {

namespace {

[[noreturn]] void fail(const std::string& why)
{
    throw Failure(FailureKind::FileIo, why);
}

QString toQt(const std::string& path)
{
    return QString::fromStdString(path);
}

std::string native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

std::string because(const QFileDevice& file)
{
    return " (" + file.errorString().toStdString() + ")";
}

// "NB_DATA.x3Fq9Z": a new record that QSaveFile or the check before the questions makes.
bool isNewFileName(const QString& entry, const QString& name)
{
    if (entry.size() != name.size() + 7 || !entry.startsWith(name) || entry[name.size()] != u'.')
        return false;
    for (qsizetype at = name.size() + 1; at < entry.size(); ++at) {
        const char16_t c = entry[at].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

// No new record is longer than this.
constexpr qint64 newFileMostBytes = 64;

} // namespace

struct Place::Open
{
    QString path; // the file, through any links
    QString folder;
    QString name;
    std::unique_ptr<QLockFile> lock;

    std::string lockName() const
    {
        return "its lock file \"" + (name + QStringLiteral(".lock")).toStdString() + '"';
    }
    void refuseUnlessLockFile() const
    {
        const QFileInfo info(path + QStringLiteral(".lock"));
        if (info.isDir())
            fail(lockName() + " is a folder, not a lock file; remove it, then try again");
        if (info.exists() && !info.isFile())
            fail(lockName() + " is not a lock file; remove it, then try again");
    }
};

Location locate(const std::string& path)
{
    const QFileInfo info(toQt(path));
    // A current folder that has gone has no path any more (only Unix lets it go).
    const QString current = QDir::currentPath();
    const bool deleted = info.isRelative() && (current.isEmpty() || !QFileInfo::exists(current));
    if (deleted && current.isEmpty())
        return {{}, info.fileName().toStdString(), true};
    return {native(info.absolutePath()), info.fileName().toStdString(), deleted};
}

Place::Place(const std::string& path)
    : m_open(std::make_unique<Open>())
{
    const QFileInfo info(toQt(path));
    const QString canonical = info.canonicalFilePath();
    const QFileInfo target(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    m_open->path = target.absoluteFilePath();
    m_open->folder = target.absolutePath();
    m_open->name = target.fileName();
}

Place::~Place() = default;
Place::Place(Place&&) noexcept = default;
Place& Place::operator=(Place&&) noexcept = default;

bool Place::lock()
{
    Open& at = *m_open;
    if (!QFileInfo::exists(at.path))
        return true; // nothing to guard: the read that follows reports it
    at.refuseUnlessLockFile();
    auto lock = std::make_unique<QLockFile>(at.path + QStringLiteral(".lock"));
    // An update can take as long as the jumper types: only a copy that is no longer running
    // leaves a stale lock, which Qt takes over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        switch (lock->error()) {
        case QLockFile::NoError:
        case QLockFile::LockFailedError:
            break;
        case QLockFile::PermissionError:
            fail(at.lockName() + " cannot be made; the folder must be writable for you");
        case QLockFile::UnknownError:
            at.refuseUnlessLockFile();
            fail(at.lockName()
                + " cannot be made; make sure the folder can take it, then try again");
        }
        // One that names no copy at all was not written by Nimbrel: it is not ours to remove.
        qint64 pid = 0;
        QString host;
        QString application;
        if (!lock->getLockInfo(&pid, &host, &application))
            fail(at.lockName()
                + " was not made by Nimbrel; if no other program uses it, remove it, then try "
                  "again");
        return false;
    }
    at.lock = std::move(lock);

    // A copy killed while it wrote may have left its new file: one of that name, a plain file
    // no longer than a record.
    const QDir folder(at.folder);
    for (const QFileInfo& left : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isNewFileName(left.fileName(), at.name) && !left.isSymLink()
            && left.size() <= newFileMostBytes)
            QFile::remove(left.filePath());
    }
    return true;
}

std::optional<Snapshot> Place::readFront(std::size_t limit) const
{
    const QFileInfo info(m_open->path);
    if (!info.exists())
        return std::nullopt;
    if (info.isDir())
        fail("it is a folder, not a file");
    if (!info.isFile())
        fail("it is not a plain file; the record can only be kept in a plain file");
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        fail("it cannot be read" + because(file));
    const QByteArray bytes = file.read(qint64(limit));
    if (file.error() != QFileDevice::NoError)
        fail("it cannot be read" + because(file));
    Snapshot snapshot;
    snapshot.bytes = bytes.toStdString();
    snapshot.full = snapshot.bytes.size() == limit;
    snapshot.size = info.size();
    snapshot.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
    return snapshot;
}

// Qt tells whether this user may write the file, and a test file shows whether the folder
// takes a new one with room for the record. QSaveFile keeps the permissions by itself.
void Place::checkReplaceable(const Snapshot&, std::size_t size) const
{
    const Open& at = *m_open;
    if (!QFileInfo(at.path).isWritable())
        fail("it is read-only");
    QTemporaryFile test(at.folder + u'/' + at.name + QStringLiteral(".XXXXXX"));
    if (!test.open())
        fail("no new record could be made in its folder \"" + native(at.folder) + "\""
            + because(test)
            + std::string(
                QFileInfo(at.folder).isWritable() ? "" : "; the folder must be writable for you"));
    const QByteArray bytes(qsizetype(size), '0');
    if (test.write(bytes) != bytes.size() || !test.flush())
        fail("it could not be written" + because(test));
}

void Place::replace(
    std::string_view bytes, const Snapshot&, const std::function<void()>& beforeReplacing) const
{
    // QSaveFile writes a new file beside the old one and gives it the old one's permissions.
    QSaveFile file(m_open->path);
    file.setDirectWriteFallback(false);
    try {
        if (!file.open(QIODevice::WriteOnly))
            fail("no new record could be made beside it" + because(file));
        // A short write or a failed flush must not reach commit(), which would then put an
        // incomplete file in place of the record.
        if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush())
            fail("it could not be written" + because(file));
        beforeReplacing();
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        fail("the new record could not take its place" + because(file));
}

} // namespace nimbrel::files
