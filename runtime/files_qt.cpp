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

// The file services on Qt's portable classes: what Windows runs. Qt keeps no owner or group
// apart from the file's permissions, so there is none to check.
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

std::string because(const QFileDevice& file)
{
    return " (" + file.errorString().toStdString() + ")";
}

void refuseUnlessLockFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        fail("it is a folder, not a lock file; remove it, then try again");
    if (info.exists() && !info.isFile())
        fail("it is not a lock file; remove it, then try again");
}

} // namespace

std::string resolve(const std::string& path)
{
    const QFileInfo info(toQt(path));
    const QString canonical = info.canonicalFilePath();
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical).toStdString();
}

Location locate(const std::string& path)
{
    const QFileInfo info(toQt(path));
    return {
        QDir::toNativeSeparators(info.absolutePath()).toStdString(), info.fileName().toStdString()};
}

std::optional<Snapshot> readFront(const std::string& path, std::size_t limit)
{
    const QFileInfo info(toQt(path));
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

void checkOwnerCanBeKept(const Snapshot&) { }

void replace(const std::string& path, std::string_view bytes, const Snapshot&,
    const std::function<void()>& beforeReplacing)
{
    // QSaveFile writes a new file beside the old one and gives it the old one's permissions.
    QSaveFile file(toQt(path));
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

struct Lock::Held
{
    explicit Held(const QString& path)
        : file(path)
    { }
    QLockFile file;
};

Lock::Lock(const std::string& path)
{
    const QString name = toQt(path);
    refuseUnlessLockFile(name);
    auto held = std::make_unique<Held>(name);
    // An update can take as long as the jumper types: only a copy that is no longer running
    // leaves a stale lock.
    held->file.setStaleLockTime(0);
    if (held->file.tryLock(0)) {
        m_held = std::move(held);
        return;
    }
    switch (held->file.error()) {
    case QLockFile::NoError:
    case QLockFile::LockFailedError:
        break;
    case QLockFile::PermissionError:
        fail("it cannot be made; the folder must be writable for you");
    case QLockFile::UnknownError:
        refuseUnlessLockFile(name);
        fail("it cannot be made; make sure the folder can take it, then try again");
    }
    // Qt takes over the lock of a copy that has ended; one that names no copy at all (empty,
    // or garbage) was written by none and is stale too.
    qint64 pid = 0;
    QString host;
    QString application;
    if (!held->file.getLockInfo(&pid, &host, &application) && held->file.removeStaleLockFile()
        && held->file.tryLock(0))
        m_held = std::move(held);
}

Lock::~Lock() = default;
Lock::Lock(Lock&&) noexcept = default;
Lock& Lock::operator=(Lock&&) noexcept = default;

} // namespace nimbrel::files
