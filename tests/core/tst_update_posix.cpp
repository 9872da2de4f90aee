// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/endsignals.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/scratchfolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nimbrel;

// Faults that only a POSIX system can stage for real: privileges, file-size limits, FIFOs,
// devices, sockets, signals and a second running copy of the program.
namespace {

QByteArray path(const QString& name)
{
    return QFile::encodeName(name);
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// What a second copy of the program, or another user, does in a child process: the test
// binary started again with NIMBREL_TEST_CHILD set, in the folder of the record.
int runAsChild(const char* mode, int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    endOnTerminationSignals();
    try {
        if (std::strcmp(mode, "write") == 0) {
            if (geteuid() == 0)
                return 4; // privileges were not dropped: the test would prove nothing
            auto update = RecordUpdate::begin();
            if (!update)
                return 5;
            update->commit(Record {1, 2, 3});
            return 0;
        }
        if (std::strcmp(mode, "hold-lock") == 0) {
            const auto update = RecordUpdate::begin();
            say(update ? "locked" : "busy");
            std::getchar(); // hold it until the parent closes our input or kills us
            return 0;
        }
        if (std::strcmp(mode, "limited") == 0) {
            auto update = RecordUpdate::begin();
            rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 5;
            setrlimit(RLIMIT_FSIZE, &limit);
            if (!update)
                return 5;
            update->commit(Record {12, 0, 15});
            return 0;
        }
        // An update that is asking its questions, or writing the record over and over with
        // the lock held.
        const bool asking = std::strcmp(mode, "asking") == 0;
        auto update = RecordUpdate::begin();
        if (!update)
            return 5;
        Record record = update->record();
        say("ready");
        if (asking)
            return QCoreApplication::exec();
        for (;;) {
            record.seconds = std::int16_t((record.seconds + 1) % 60);
            update->commit(record);
            QCoreApplication::processEvents();
            update.reset();
            update = RecordUpdate::begin();
            if (!update)
                return 5;
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 3;
    }
}

// A child in folder, as the user setpriv makes it (privilege arguments) when run as root.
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
    bool finish() { return process.waitForFinished(20000); }
    bool cannotDropPrivileges() const
    {
        return process.error() == QProcess::FailedToStart || process.exitCode() == 4
            || process.exitCode() >= 126;
    }
};

const QStringList nobody {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
    QStringLiteral("--clear-groups")};

} // namespace

class RecordFaultTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fileSizeLimitKeepsTheOldRecord();
    void fullFilesystemKeepsTheOldRecord();
    void unprivilegedWriteKeepsTheOldRecord_data();
    void unprivilegedWriteKeepsTheOldRecord();
    void ownerGroupAndModeAreKept();
    void groupMemberCannotTakeTheRecord();
    void notAPlainFile_data();
    void notAPlainFile();
    void secondCopyIsKeptOut_data();
    void secondCopyIsKeptOut();
    void lockOfAnotherMachineIsTakenOver();
    void unusableLockIsReported_data();
    void unusableLockIsReported();
    void writeUnderAFileSizeLimit();
    void signalDuringAnUpdate_data();
    void signalDuringAnUpdate();

private:
    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void RecordFaultTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void RecordFaultTest::cleanup()
{
    m_dir.reset();
}

// A write cut short must not leave a short record behind: RLIMIT_FSIZE makes every file
// this process writes stop after four bytes.
void RecordFaultTest::fileSizeLimitKeepsTheOldRecord()
{
    const QByteArray old("11,59,30\r\n");
    writeFile(m_file, old);
    auto update = RecordUpdate::begin();
    QVERIFY(update);

    rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const auto failure = failureOf([&] { update->commit(Record {12, 0, 15}); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    update.reset();

    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(QStringLiteral("File too large")),
        failure->what());
    QCOMPARE(readFile(m_file), old);
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

void RecordFaultTest::fullFilesystemKeepsTheOldRecord()
{
    if (geteuid() != 0)
        QSKIP("mounting a small filesystem needs root");
    const QString mountPoint = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(mountPoint));
    if (QProcess::execute(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                QStringLiteral("size=16k"), QStringLiteral("tmpfs"), mountPoint})
        != 0)
        QSKIP("this machine does not let the test mount a tmpfs");
    auto unmount = qScopeGuard([&] {
        QDir::setCurrent(m_dir->path());
        QProcess::execute(QStringLiteral("umount"), {mountPoint});
    });

    QVERIFY(QDir::setCurrent(mountPoint));
    const QString record = mountPoint + QStringLiteral("/NB_DATA");
    const QByteArray old("11,59,30\r\n");
    writeFile(record, old);
    auto update = RecordUpdate::begin();
    QVERIFY(update);
    {
        // Fill every last block.
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
    }
    const auto failure = failureOf([&] { update->commit(Record {12, 0, 15}); });
    update.reset();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QCOMPARE(readFile(record), old);
    QCOMPARE(
        entriesOf(mountPoint), (QStringList {QStringLiteral("NB_DATA"), QStringLiteral("filler")}));
}

void RecordFaultTest::unprivilegedWriteKeepsTheOldRecord_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QByteArray>("file"); // the one the report names
    QTest::addColumn<QByteArray>("why");
    // The lock, made first beside the record, is what the folder refuses.
    QTest::newRow("read-only folder, writable file")
        << 0555 << 0666 << QByteArray("\"NB_DATA.lock\" in")
        << QByteArray("the folder must be writable for you");
    QTest::newRow("read-only file")
        << 0777 << 0444 << QByteArray("\"NB_DATA\" in") << QByteArray("it is read-only");
}

// The record is the writer's own, but the folder or the file says no: nothing is written
// into the file directly, and the report says what is needed.
void RecordFaultTest::unprivilegedWriteKeepsTheOldRecord()
{
    if (geteuid() != 0)
        QSKIP("handing the record to another user needs root");
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, why);
    const QString folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    const QString record = folder + QStringLiteral("/NB_DATA");
    const QByteArray old("11,59,30\r\n");
    writeFile(record, old);
    QVERIFY(::chown(path(record).constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(path(record).constData(), mode_t(fileMode)) == 0);
    QVERIFY(::chmod(path(folder).constData(), mode_t(folderMode)) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    auto restore = qScopeGuard([&] { ::chmod(path(folder).constData(), 0755); });

    Child child;
    QVERIFY(child.start("write", folder, nobody));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer without privileges (setpriv)");
    QCOMPARE(child.process.exitCode(), 3); // the write failed, and said why
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.contains(file) && report.contains(why), report.constData());
    QCOMPARE(readFile(record), old);
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

// Root (say through sudo in the jumper's home) updates a record that is the jumper's.
void RecordFaultTest::ownerGroupAndModeAreKept()
{
    if (geteuid() != 0)
        QSKIP("a record of another user needs root");
    writeFile(m_file, "1,2,3\r\n");
    QVERIFY(::chown(path(m_file).constData(), 1234, 4321) == 0);
    QVERIFY(::chmod(path(m_file).constData(), 0640) == 0);
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 3, 0});
    }
    QCOMPARE(readFile(m_file), QByteArray("1,3,0\r\n"));
    struct stat info
    {
    };
    QVERIFY(::stat(path(m_file).constData(), &info) == 0);
    QCOMPARE(int(info.st_uid), 1234);
    QCOMPARE(int(info.st_gid), 4321);
    QCOMPARE(int(info.st_mode & 07777), 0640);
}

// A member of the record's group could write a new file, but not give it back to the
// record's owner: the record is refused before any question, and stays the owner's.
void RecordFaultTest::groupMemberCannotTakeTheRecord()
{
    if (geteuid() != 0)
        QSKIP("a shared record needs root to set up");
    const QString folder = m_dir->filePath(QStringLiteral("club"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(path(folder).constData(), 0777) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    const QString record = folder + QStringLiteral("/NB_DATA");
    writeFile(record, "1,2,3\r\n");
    QVERIFY(::chown(path(record).constData(), 65534, 4321) == 0);
    QVERIFY(::chmod(path(record).constData(), 0660) == 0);

    Child child;
    QVERIFY(child.start("write", folder,
        {QStringLiteral("--reuid=1234"), QStringLiteral("--regid=1234"),
            QStringLiteral("--groups=4321")}));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as a group member (setpriv)");
    QCOMPARE(child.process.exitCode(), 3);
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.contains("belongs to user 65534 and group 4321"), report.constData());
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    struct stat info
    {
    };
    QVERIFY(::stat(path(record).constData(), &info) == 0);
    QCOMPARE(int(info.st_uid), 65534);
    QCOMPARE(int(info.st_gid), 4321);
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

void RecordFaultTest::notAPlainFile_data()
{
    QTest::addColumn<QString>("kind"); // fifo, socket, or the target of a symbolic link
    QTest::addColumn<QString>("shown");
    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO";
    QTest::newRow("symbolic link to /dev/zero") << "/dev/zero"
                                                << "a device";
    QTest::newRow("symbolic link to a FIFO") << "link-to-fifo"
                                             << "a FIFO";
    QTest::newRow("socket") << "socket"
                            << "a socket";
}

// Refused at once, never blocking in open() nor reading without end; and one that comes in
// the record's place while the jumps are entered is not replaced.
void RecordFaultTest::notAPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    const QByteArray record = path(m_file);
    int socketFd = -1;
    auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
    });
    const auto putInPlace = [&] {
        if (kind == QStringLiteral("fifo")) {
            QVERIFY(::mkfifo(record.constData(), 0644) == 0);
        } else if (kind == QStringLiteral("link-to-fifo")) {
            const QByteArray pipe = path(m_dir->filePath(QStringLiteral("pipe")));
            QVERIFY(
                QFile::exists(QString::fromUtf8(pipe)) || ::mkfifo(pipe.constData(), 0644) == 0);
            QVERIFY(::symlink("pipe", record.constData()) == 0);
        } else if (kind == QStringLiteral("socket")) {
            if (socketFd >= 0)
                ::close(socketFd);
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // A relative name: the scratch folder's path may be too long for sun_path.
            std::strcpy(address.sun_path, "NB_DATA");
            QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        } else {
            QVERIFY(::symlink(path(kind).constData(), record.constData()) == 0);
        }
    };
    putInPlace();
    const QStringList before = m_dir->entries();

    const auto readFailure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(readFailure);
    QCOMPARE(readFailure->kind(), FailureKind::FileIo);
    const QString detail = QString::fromStdString(readFailure->detail());
    QVERIFY2(detail.contains(QStringLiteral("\"NB_DATA\" in")) && detail.contains(shown)
            && detail.contains(QStringLiteral("not a plain file")),
        readFailure->what());
    QCOMPARE(m_dir->entries(), before);

    QVERIFY(::unlink(record.constData()) == 0);
    writeFile(m_file, "1,2,3\r\n");
    auto update = RecordUpdate::begin();
    QVERIFY(update);
    QVERIFY(::unlink(record.constData()) == 0);
    putInPlace();
    QCOMPARE(kindOf(failureOf([&] { update->commit(Record {1, 2, 3}); })), FailureKind::FileIo);
    update.reset();
    QCOMPARE(m_dir->entries(), before);
}

void RecordFaultTest::secondCopyIsKeptOut_data()
{
    QTest::addColumn<bool>("linked"); // each copy in its own folder, linked to one record
    QTest::newRow("one folder") << false;
    QTest::newRow("two folders linked to one record") << true;
}

void RecordFaultTest::secondCopyIsKeptOut()
{
    QFETCH(bool, linked);
    writeFile(m_file, "1,2,3\r\n");
    QString theirs = m_dir->path();
    QString mine = m_dir->path();
    if (linked) {
        theirs = m_dir->filePath(QStringLiteral("a"));
        mine = m_dir->filePath(QStringLiteral("b"));
        for (const QString& folder : {theirs, mine}) {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::symlink("../NB_DATA", path(folder + QStringLiteral("/NB_DATA"))) == 0);
        }
    }
    Child other;
    QVERIFY(other.start("hold-lock", theirs));
    QVERIFY(other.process.waitForReadyRead(20000));
    QCOMPARE(other.process.readLine().trimmed(), QByteArray("locked"));

    QVERIFY(QDir::setCurrent(mine));
    QVERIFY(!RecordUpdate::begin());

    // The other copy dies without cleaning up: its lock is stale and taken over.
    other.process.kill();
    QVERIFY(other.finish());
    QVERIFY(RecordUpdate::begin());
    QVERIFY(!QFile::exists(m_file + QStringLiteral(".lock")));
    QCOMPARE(readFile(m_file), QByteArray("1,2,3\r\n"));
}

// flock() tells a held lock from a stale one whichever machine wrote it: on a folder that
// machines share, a lock that no copy holds is stale too.
void RecordFaultTest::lockOfAnotherMachineIsTakenOver()
{
    writeFile(m_file, "1,2,3\r\n");
    const QString lockFile = m_file + QStringLiteral(".lock");
    writeFile(lockFile, "4242\nNimbrel\nelsewhere\n");
    {
        const auto taken = RecordUpdate::begin();
        QVERIFY(taken);
        QVERIFY(QFile::exists(lockFile));
    }
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

void RecordFaultTest::unusableLockIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a folder of that name") << "folder"
                                           << "it is a folder, not a lock file";
    QTest::newRow("a FIFO of that name") << "fifo"
                                         << "it is a FIFO (named pipe), not a lock file";
}

void RecordFaultTest::unusableLockIsReported()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    writeFile(m_file, "1,2,3\r\n");
    const QString lockFile = m_file + QStringLiteral(".lock");
    if (kind == QStringLiteral("folder"))
        QVERIFY(QDir().mkdir(lockFile));
    else
        QVERIFY(::mkfifo(path(lockFile).constData(), 0644) == 0);
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    const QString detail = QString::fromStdString(failure->detail());
    QVERIFY2(detail.startsWith(QStringLiteral("\"NB_DATA.lock\" in")) && detail.contains(why)
            && detail.contains(QStringLiteral("remove it, then try again")),
        failure->what());
    QCOMPARE(readFile(m_file), QByteArray("1,2,3\r\n"));
}

// A file-size limit below the record's few bytes: the program is not killed by SIGXFSZ, and
// says that the record could not be written.
void RecordFaultTest::writeUnderAFileSizeLimit()
{
    writeFile(m_file, "1,2,3\r\n");
    Child child;
    QVERIFY(child.start("limited", m_dir->path()));
    QVERIFY(child.finish());
    QCOMPARE(child.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.process.exitCode(), 3);
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.contains("\"NB_DATA\" in") && report.contains("could not be written")
            && report.contains("File too large"),
        report.constData());
    QCOMPARE(readFile(m_file), QByteArray("1,2,3\r\n"));
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

void RecordFaultTest::signalDuringAnUpdate_data()
{
    QTest::addColumn<QByteArray>("phase");
    QTest::addColumn<int>("signal");
    for (const char* phase : {"asking", "writing"}) {
        QTest::addRow("SIGTERM while %s", phase) << QByteArray(phase) << SIGTERM;
        QTest::addRow("SIGINT while %s", phase) << QByteArray(phase) << SIGINT;
        QTest::addRow("SIGHUP while %s", phase) << QByteArray(phase) << SIGHUP;
    }
}

// The update ends at once, and leaves a whole record, no lock and no temporary file. While
// writing, the record is rewritten as fast as the disk allows, so the signal comes in the
// middle of a write.
void RecordFaultTest::signalDuringAnUpdate()
{
    QFETCH(QByteArray, phase);
    QFETCH(int, signal);
    const QByteArray old("11,59,30\r\n");
    writeFile(m_file, old);
    Child child;
    QVERIFY(child.start(phase == "asking" ? "asking" : "rewrite", m_dir->path()));
    QVERIFY(child.process.waitForReadyRead(20000));
    QCOMPARE(child.process.readLine().trimmed(), QByteArray("ready"));
    if (phase == "writing")
        QTest::qWait(50);
    QVERIFY(::kill(pid_t(child.process.processId()), signal) == 0);
    QVERIFY(child.finish());
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit); // ended by that signal
    QVERIFY2(child.process.readAllStandardError().isEmpty(), "no failure on the way out");

    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
    const QByteArray now = readFile(m_file).value_or(QByteArray());
    if (phase == "asking")
        QCOMPARE(now, old);
    else
        QVERIFY2(
            now.startsWith("11,59,") && now.endsWith("\r\n") && now.size() <= 10, now.constData());
}

int main(int argc, char* argv[])
{
    if (const char* mode = std::getenv("NIMBREL_TEST_CHILD"))
        return runAsChild(mode, argc, argv);
    QCoreApplication app(argc, argv);
    RecordFaultTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_update_posix.moc"
