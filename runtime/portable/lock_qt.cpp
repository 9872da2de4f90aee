// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/files_reasons.h"
#include "runtime/portable/lock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QOperatingSystemVersion>
#include <QSysInfo>

// "NB_DATA.lock" beside the record, as QLockFile keeps it: the process, the program and the
// computer that hold it. Qt takes over the lock of a copy that is no longer running.
namespace nimbrel::files::portable {

namespace {

class HeldLockFile : public Lock
{
public:
    explicit HeldLockFile(std::unique_ptr<QLockFile> lock)
        : m_lock(std::move(lock))
    { }

private:
    std::unique_ptr<QLockFile> m_lock;
};

// The computer's name as QLockFile writes it.
QString thisComputer()
{
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows)
        return qEnvironmentVariable("COMPUTERNAME");
    return QSysInfo::machineHostName();
}

// The program's name as QLockFile writes it: its file's, without the ".exe".
QString thisProgram()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

system::Entry::Kind kindOf(const QFileInfo& info)
{
    if (info.isDir())
        return system::Entry::Kind::Folder;
    if (info.isSymLink())
        return system::Entry::Kind::Link;
    return system::Entry::Kind::Other;
}

} // namespace

std::variant<std::unique_ptr<Lock>, Holder> Lock::take(const QString& path)
{
    const QString fileName = path + QStringLiteral(".lock");
    const QFileInfo file(fileName);
    const std::string lockName = file.fileName().toStdString();
    const auto refuseUnlessLockFile = [&] {
        if (const QFileInfo now(fileName); now.exists() && !now.isFile())
            reasons::notALockFile(lockName, kindOf(now));
    };
    refuseUnlessLockFile();
    auto lock = std::make_unique<QLockFile>(fileName);
    // An update can take as long as the jumper types: only a copy that is no longer running
    // leaves a stale lock.
    lock->setStaleLockTime(0);
    for (int attempt = 0; !lock->tryLock(0); ++attempt) {
        switch (lock->error()) {
        case QLockFile::NoError:
        case QLockFile::LockFailedError:
            break;
        case QLockFile::PermissionError:
            reasons::lockCannotBeMade(
                lockName, {system::SystemError::Cause::Refused, "Permission denied"});
        case QLockFile::UnknownError:
            refuseUnlessLockFile();
            reasons::lockCannotBeMade(
                lockName, {system::SystemError::Cause::Other, "the folder took no new file"});
        }
        // One that names no copy at all was not written by Nimbrel: it is not ours to remove.
        qint64 pid = 0;
        QString computer;
        QString program;
        if (!lock->getLockInfo(&pid, &computer, &program))
            reasons::lockNotNimbrels(lockName);
        Holder holder;
        holder.process = pid;
        holder.program = program.toStdString();
        if (!computer.isEmpty() && computer != thisComputer()) {
            // Never taken for stale: whether Nimbrel still runs there, only that computer knows.
            holder.kind = Holder::Kind::OtherComputer;
            holder.computer = computer.toStdString();
            holder.written = QFileInfo(fileName)
                                 .lastModified()
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                 .toStdString();
            holder.lockFile = lockName;
            return holder;
        }
        // Process numbers come again (Wine hands them out from a small pool): a lock that names
        // this very process, which holds none, was left by a copy that has ended.
        if (pid == QCoreApplication::applicationPid() && attempt == 0
            && lock->removeStaleLockFile())
            continue;
        holder.kind = program == thisProgram() ? Holder::Kind::Nimbrel : Holder::Kind::OtherProgram;
        return holder;
    }
    return std::unique_ptr<Lock>(new HeldLockFile(std::move(lock)));
}

} // namespace nimbrel::files::portable
