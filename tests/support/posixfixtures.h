// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// What the record's tests on a POSIX system stage for real: the test binary run again as a
// child (a second copy of the program, or another user through setpriv), the system's tools,
// inode flags and mounted file systems.
namespace posixtest {

inline QByteArray path(const QString& name)
{
    return QFile::encodeName(name);
}

// A child in folder: the test binary started again with NIMBREL_TEST_CHILD set to mode, as the
// user setpriv makes it (privilege arguments) when run as root.
struct Child
{
    QProcess process;
    QString writer;

    bool start(const char* mode, const QString& folder, const QStringList& privileges = {})
    {
        process.setWorkingDirectory(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NIMBREL_TEST_CHILD"), QString::fromLatin1(mode));
        process.setProcessEnvironment(env);
        if (privileges.isEmpty()) {
            process.start(QCoreApplication::applicationFilePath());
        } else {
            // The build folder may be closed to other users: the child runs from a copy in
            // the record's folder's parent, which they can reach.
            writer = QFileInfo(folder).absolutePath() + QStringLiteral("/writer");
            if (!QFile::exists(writer))
                QFile::copy(QCoreApplication::applicationFilePath(), writer);
            ::chmod(path(writer).constData(), 0755);
            process.start(
                QStringLiteral("setpriv"), privileges + QStringList {QStringLiteral("--"), writer});
        }
        return process.waitForStarted(20000);
    }
    bool finish() { return process.waitForFinished(60000); }
    bool cannotDropPrivileges() const
    {
        return process.error() == QProcess::FailedToStart || process.exitCode() == 4
            || process.exitCode() >= 126;
    }
    // Signals the child, which must still run: a process number of 0 would be the test's
    // whole process group.
    bool signal(int number)
    {
        const qint64 pid = process.processId();
        return pid > 0 && process.state() == QProcess::Running && ::kill(pid_t(pid), number) == 0;
    }
};

inline const QStringList nobody {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
    QStringLiteral("--clear-groups")};
inline const QStringList jumper {QStringLiteral("--reuid=1234"), QStringLiteral("--regid=1234"),
    QStringLiteral("--clear-groups")};

inline QString program(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
            QStringLiteral("/bin")});
}

// Runs a tool to its end; true when it succeeded.
inline bool succeeds(const char* name, const QStringList& arguments)
{
    const QString path = program(name);
    if (path.isEmpty())
        return false;
    QProcess tool;
    tool.start(path, arguments);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

inline QByteArray outputOf(const char* name, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program(name), arguments);
    tool.waitForFinished(60000);
    return tool.readAllStandardOutput().trimmed();
}

inline std::optional<QByteArray> attributeOf(const QString& file, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::getxattr(path(file).constData(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(size);
    return value;
}

inline struct stat statOf(const QString& file)
{
    struct stat info
    {
    };
    ::lstat(path(file).constData(), &info);
    return info;
}

// An inode flag (chattr +i, +a) for as long as this lives, so that the scratch folder can go.
struct InodeFlag
{
    QString file;
    QString flag;
    bool set = false;

    InodeFlag(QString onFile, QString withFlag)
        : file(std::move(onFile))
        , flag(std::move(withFlag))
        , set(succeeds("chattr", {u'+' + flag, file}))
    { }
    ~InodeFlag()
    {
        if (set)
            succeeds("chattr", {u'-' + flag, file});
    }
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;
};

// A file system mounted for as long as this lives.
struct Mount
{
    QString point;
    QString loop; // the loop device it lies on, if any
    bool mounted = false;

    ~Mount()
    {
        if (mounted && !succeeds("umount", {point}))
            succeeds("fusermount", {QStringLiteral("-u"), point});
        if (!loop.isEmpty())
            succeeds("losetup", {QStringLiteral("-d"), loop});
    }

    // A tmpfs of its own on the new folder `at`, mounted with `options` (size=16k...).
    bool mountTmpfs(const QString& at, const QString& options)
    {
        point = at;
        mounted = QDir().mkdir(point)
            && succeeds("mount",
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                    QStringLiteral("tmpfs"), point});
        return mounted;
    }
};

} // namespace posixtest
