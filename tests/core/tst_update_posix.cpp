// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/endsignals.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/scratchfolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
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
        // An update as the menu command runs it; "asked" says that the questions began.
        if (std::strcmp(mode, "write") == 0 || std::strcmp(mode, "update") == 0
            || std::strcmp(mode, "update-limited") == 0) {
            if (std::strcmp(mode, "write") == 0 && geteuid() == 0)
                return 4; // privileges were not dropped: the test would prove nothing
            if (std::strcmp(mode, "update-limited") == 0) {
                rlimit limit {};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 5; // below the longest record, above nothing
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            auto update = RecordUpdate::begin();
            if (!update)
                return 5;
            say("asked");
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
const QStringList jumper {QStringLiteral("--reuid=1234"), QStringLiteral("--regid=1234"),
    QStringLiteral("--clear-groups")};

QString program(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
            QStringLiteral("/bin")});
}

// Runs a tool to its end; true when it succeeded.
bool succeeds(const char* name, const QStringList& arguments)
{
    const QString path = program(name);
    if (path.isEmpty())
        return false;
    QProcess tool;
    tool.start(path, arguments);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

QByteArray outputOf(const char* name, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program(name), arguments);
    tool.waitForFinished(60000);
    return tool.readAllStandardOutput().trimmed();
}

std::optional<QByteArray> attributeOf(const QString& file, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t size = ::getxattr(path(file).constData(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(size);
    return value;
}

struct stat statOf(const QString& file)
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
};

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
    void filesNamedLikeALockAreLeftAlone_data();
    void filesNamedLikeALockAreLeftAlone();
    void squatOnTheLockEndsWithTheSquatter();
    void writeUnderAFileSizeLimit();
    void signalDuringAnUpdate_data();
    void signalDuringAnUpdate();
    void aclAndAttributesAreKept_data();
    void aclAndAttributesAreKept();
    void attributeThatCannotBeKeptIsRefusedFirst();
    void linksAreFollowedOnlyWhenTrusted_data();
    void linksAreFollowedOnlyWhenTrusted();
    void anotherProgramsLockIsNeverTouched_data();
    void anotherProgramsLockIsNeverTouched();
    void refusedBeforeTheFirstQuestion_data();
    void refusedBeforeTheFirstQuestion();
    void smallFilesystem_data();
    void smallFilesystem();
    void longFolderPath_data();
    void longFolderPath();
    void fatThroughFuse();
    void stickMountedForEveryone();
    void leftoversAreRemovedOnlyWhenTheirs_data();
    void leftoversAreRemovedOnlyWhenTheirs();
    void folderSwappedWhileAsking();
    void folderDeletedBeforeStart();

private:
    void makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record);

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

// A folder of user 1234's in the scratch folder, holding that user's record: what a writer
// that drops root's privileges to that user updates.
void RecordFaultTest::makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record)
{
    folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chown(path(folder).constData(), 1234, 1234) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    record = folder + QStringLiteral("/NB_DATA");
    writeFile(record, bytes);
    QVERIFY(::chown(path(record).constData(), 1234, 1234) == 0);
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
    // The jumps typed are not lost: the report gives the total to note down.
    QVERIFY2(failure->detail().ends_with("; the total that could not be written: 12,0,15"),
        failure->what());
    QCOMPARE(readFile(record), old);
    QCOMPARE(
        entriesOf(mountPoint), (QStringList {QStringLiteral("NB_DATA"), QStringLiteral("filler")}));
}

void RecordFaultTest::unprivilegedWriteKeepsTheOldRecord_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode"); // 0: there is no record
    QTest::addColumn<QByteArray>("file"); // the one the report names
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("read-only folder, writable file")
        << 0555 << 0666 << QByteArray("File I/O error: \"NB_DATA\" in")
        << QByteArray("the folder must be writable for you");
    QTest::newRow("read-only file") << 0777 << 0444 << QByteArray("File I/O error: \"NB_DATA\" in")
                                    << QByteArray("it is read-only");
    // The lock makes no file, so the report is of the missing record.
    QTest::newRow("no record in a read-only folder")
        << 0555 << 0 << QByteArray("File not found: \"NB_DATA\" in") << QByteArray("/jumps\"");
}

// The record is the writer's own, but the folder or the file says no: nothing is written
// into the file directly, and the report says what is needed, before the first question.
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
    if (fileMode != 0) {
        writeFile(record, old);
        QVERIFY(::chown(path(record).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(path(record).constData(), mode_t(fileMode)) == 0);
    }
    QVERIFY(::chmod(path(folder).constData(), mode_t(folderMode)) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    auto restore = qScopeGuard([&] { ::chmod(path(folder).constData(), 0755); });

    Child child;
    QVERIFY(child.start("write", folder, nobody));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer without privileges (setpriv)");
    QCOMPARE(child.process.exitCode(), 3); // the update failed, and said why
    QCOMPARE(child.process.readAllStandardOutput(), QByteArray()); // before any question
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.startsWith(file) && report.contains(why), report.constData());
    QCOMPARE(readFile(record), fileMode != 0 ? std::optional(old) : std::nullopt);
    QCOMPARE(
        entriesOf(folder), fileMode != 0 ? QStringList {QStringLiteral("NB_DATA")} : QStringList());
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

void RecordFaultTest::filesNamedLikeALockAreLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a lock of another machine") << "lock";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("another user's file that the owner cannot read") << "unreadable";
}

// The lock is on the record's folder, so a "NB_DATA.lock" means nothing: whatever another
// user leaves under that name in a shared (sticky) folder, the record's owner updates the
// record, and the file is neither read nor removed.
void RecordFaultTest::filesNamedLikeALockAreLeftAlone()
{
    if (geteuid() != 0)
        QSKIP("a folder shared by two users needs root");
    QFETCH(QString, kind);
    const QString folder = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(path(folder).constData(), 01777) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    const QString record = folder + QStringLiteral("/NB_DATA");
    writeFile(record, "4,5,6\r\n");
    QVERIFY(::chown(path(record).constData(), 1234, 1234) == 0);
    const QString lock = record + QStringLiteral(".lock");
    if (kind == QStringLiteral("folder"))
        QVERIFY(QDir().mkdir(lock));
    else if (kind == QStringLiteral("fifo"))
        QVERIFY(::mkfifo(path(lock).constData(), 0600) == 0);
    else
        writeFile(lock, "4242\nNimbrel\nelsewhere\n");
    QVERIFY(::lchown(path(lock).constData(), 65534, 65534) == 0);
    if (kind == QStringLiteral("unreadable"))
        QVERIFY(::chmod(path(lock).constData(), 0) == 0);
    const struct stat before = statOf(lock);

    Child child;
    QVERIFY(child.start("write", folder, jumper));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as another user (setpriv)");
    QVERIFY2(child.process.exitCode() == 0, child.process.readAllStandardError().constData());
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    const struct stat after = statOf(lock);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
        (QStringList {QStringLiteral("NB_DATA"), QStringLiteral("NB_DATA.lock")}));
}

// What another user can still do in a folder they can read: hold the folder's lock, as an
// update would. That blocks the record only while their process runs; then it is free.
void RecordFaultTest::squatOnTheLockEndsWithTheSquatter()
{
    if (geteuid() != 0 || program("flock").isEmpty())
        QSKIP("needs root and flock(1)");
    QVERIFY(::chmod(path(m_dir->path()).constData(), 01777) == 0);
    writeFile(m_file, "1,2,3\r\n");
    QVERIFY(::chown(path(m_file).constData(), 1234, 1234) == 0);
    QProcess squatter;
    squatter.start(QStringLiteral("setpriv"),
        nobody
            + QStringList {QStringLiteral("--"), program("flock"), QStringLiteral("-o"),
                m_dir->path(), QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(squatter.waitForStarted(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!RecordUpdate::begin(), 20000);
    squatter.kill();
    QVERIFY(squatter.waitForFinished(20000));
    QVERIFY(RecordUpdate::begin());
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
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

void RecordFaultTest::aclAndAttributesAreKept_data()
{
    QTest::addColumn<bool>("byOwner"); // else by root
    QTest::addColumn<bool>("folderDefault"); // the folder has a default ACL, the record none
    QTest::newRow("root updates a record with an ACL") << false << false;
    QTest::newRow("its owner updates it") << true << false;
    QTest::newRow("the folder's default ACL is not given to the record") << true << true;
}

// A named user's grant stays, and the group does not gain write: the mode bits of a file with
// an ACL hold its mask. A user's extended attribute stays too.
void RecordFaultTest::aclAndAttributesAreKept()
{
    if (geteuid() != 0 || program("setfacl").isEmpty())
        QSKIP("needs root and setfacl (Debian package acl)");
    QFETCH(bool, byOwner);
    QFETCH(bool, folderDefault);
    QString folder;
    QString record;
    makeUsersRecord("11,59,30\r\n", folder, record);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(::chmod(path(record).constData(), 0640) == 0);
    if (folderDefault) {
        if (!succeeds("setfacl",
                {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("u:65534:rwx"),
                    folder}))
            QSKIP("this file system takes no ACL");
    } else if (!succeeds("setfacl", {QStringLiteral("-m"), QStringLiteral("u:65534:rw"), record})) {
        QSKIP("this file system takes no ACL");
    }
    QVERIFY(::setxattr(path(record).constData(), "user.logbook", "page 12", 7, 0) == 0);
    const auto acl = attributeOf(record, "system.posix_acl_access");
    QCOMPARE(acl.has_value(), !folderDefault);
    const mode_t mode = statOf(record).st_mode;
    const QByteArray shown = outputOf("getfacl", {QStringLiteral("-cp"), record});

    if (byOwner) {
        Child child;
        QVERIFY(child.start("write", folder, jumper));
        QVERIFY(child.finish());
        if (child.cannotDropPrivileges())
            QSKIP("could not run the writer as the record's owner (setpriv)");
        QVERIFY2(child.process.exitCode() == 0, child.process.readAllStandardError().constData());
    } else {
        QVERIFY(QDir::setCurrent(folder));
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 3});
    }
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    QCOMPARE(attributeOf(record, "system.posix_acl_access"), acl);
    QCOMPARE(outputOf("getfacl", {QStringLiteral("-cp"), record}), shown);
    QCOMPARE(attributeOf(record, "user.logbook"), std::optional(QByteArray("page 12")));
    QCOMPARE(statOf(record).st_mode, mode);
    QCOMPARE(statOf(record).st_uid, uid_t(1234));
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

// Only root may set an attribute of the security namespace: the owner's rewrite would drop
// it, so the owner is told before the first question, and the record stays as it is.
void RecordFaultTest::attributeThatCannotBeKeptIsRefusedFirst()
{
    if (geteuid() != 0)
        QSKIP("setting a security attribute needs root");
    QString folder;
    QString record;
    makeUsersRecord("11,59,30\r\n", folder, record);
    if (QTest::currentTestFailed())
        return;
    if (::setxattr(path(record).constData(), "security.nimbrel", "kept", 4, 0) != 0)
        QSKIP("this file system takes no security attribute");

    Child child;
    QVERIFY(child.start("write", folder, jumper));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as the record's owner (setpriv)");
    QCOMPARE(child.process.exitCode(), 3);
    QCOMPARE(child.process.readAllStandardOutput(), QByteArray()); // before any question
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.contains("\"NB_DATA\" in") && report.contains("\"security.nimbrel\"")
            && report.contains("a rewrite would lose it"),
        report.constData());
    QCOMPARE(readFile(record), QByteArray("11,59,30\r\n"));
    QCOMPARE(attributeOf(record, "security.nimbrel"), std::optional(QByteArray("kept")));
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

void RecordFaultTest::linksAreFollowedOnlyWhenTrusted_data()
{
    QTest::addColumn<int>("linkOwner");
    QTest::addColumn<int>("fileOwner");
    QTest::addColumn<bool>("throughFolderLink"); // of user 1234, on the way
    QTest::addColumn<bool>("followed");
    QTest::newRow("another user's link to a file of root's") << 1234 << 0 << false << false;
    QTest::newRow("a link of the file's owner") << 1234 << 1234 << false << true;
    QTest::newRow("root's own link to a file of another user's") << 0 << 1234 << false << true;
    QTest::newRow("another user's folder link on the way to root's file")
        << 0 << 0 << true << false;
}

// Root started in a folder that another user controls (say through sudo): that user's link
// must not lead root to rewrite a file the user could not write.
void RecordFaultTest::linksAreFollowedOnlyWhenTrusted()
{
    if (geteuid() != 0)
        QSKIP("links of two users need root");
    QFETCH(int, linkOwner);
    QFETCH(int, fileOwner);
    QFETCH(bool, throughFolderLink);
    QFETCH(bool, followed);
    const QString theirs = m_dir->filePath(QStringLiteral("theirs"));
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(theirs) && QDir().mkdir(elsewhere));
    QVERIFY(::chown(path(theirs).constData(), 1234, 1234) == 0);
    const QString file = elsewhere + QStringLiteral("/logbook");
    writeFile(file, "1,2,3\r\n");
    QVERIFY(::chown(path(file).constData(), uid_t(fileOwner), gid_t(fileOwner)) == 0);
    const QByteArray link = path(theirs + QStringLiteral("/NB_DATA"));
    if (throughFolderLink) {
        const QByteArray way = path(theirs + QStringLiteral("/way"));
        QVERIFY(::symlink("../elsewhere", way.constData()) == 0);
        QVERIFY(::lchown(way.constData(), 1234, 1234) == 0);
        QVERIFY(::symlink("way/logbook", link.constData()) == 0);
    } else {
        QVERIFY(::symlink("../elsewhere/logbook", link.constData()) == 0);
    }
    QVERIFY(::lchown(link.constData(), uid_t(linkOwner), gid_t(linkOwner)) == 0);

    QVERIFY(QDir::setCurrent(theirs));
    const auto failure = failureOf([] {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 4});
    });
    if (followed) {
        QVERIFY2(!failure, failure ? failure->what() : "");
        QCOMPARE(readFile(file), QByteArray("1,2,4\r\n"));
        QCOMPARE(statOf(file).st_uid, uid_t(fileOwner));
    } else {
        QVERIFY(failure);
        QCOMPARE(failure->kind(), FailureKind::FileIo);
        QVERIFY2(failure->detail().starts_with("\"NB_DATA\" in")
                && failure->detail().find("symbolic link of user 1234") != std::string::npos,
            failure->what());
        QCOMPARE(readFile(file), QByteArray("1,2,3\r\n"));
    }
    QCOMPARE(entriesOf(elsewhere), QStringList {QStringLiteral("logbook")});
}

void RecordFaultTest::anotherProgramsLockIsNeverTouched_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("a target that is no record") << QByteArray("root:x:0:0:root:/root:/bin/sh\n");
    QTest::newRow("a record") << QByteArray("1,2,3\r\n");
}

// NB_DATA links to a file beside which another program keeps "<file>.lock" (as /etc/passwd
// has /etc/passwd.lock): that file is neither read nor removed, whatever the update meets.
void RecordFaultTest::anotherProgramsLockIsNeverTouched()
{
    QFETCH(QByteArray, target);
    const QString etc = m_dir->filePath(QStringLiteral("etc"));
    QVERIFY(QDir().mkdir(etc));
    writeFile(etc + QStringLiteral("/passwd"), target);
    const QString lock = etc + QStringLiteral("/passwd.lock");
    writeFile(lock, "held by another program\n");
    const ino_t inode = statOf(lock).st_ino;
    QVERIFY(::symlink("etc/passwd", path(m_file).constData()) == 0);

    const auto failure = failureOf([] {
        auto update = RecordUpdate::begin();
        if (update)
            update->commit(Record {1, 2, 4});
    });
    QCOMPARE(kindOf(failure),
        target.startsWith("root") ? std::optional(FailureKind::BadFileData) : std::nullopt);
    QCOMPARE(readFile(lock), QByteArray("held by another program\n"));
    QCOMPARE(statOf(lock).st_ino, inode);
    QCOMPARE(
        entriesOf(etc), (QStringList {QStringLiteral("passwd"), QStringLiteral("passwd.lock")}));
}

void RecordFaultTest::refusedBeforeTheFirstQuestion_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("the owner's record, mode 0400")
        << QByteArray("0400") << QByteArray("it is read-only");
    QTest::newRow("an immutable record")
        << QByteArray("+i") << QByteArray("it is immutable (chattr +i)");
    QTest::newRow("an append-only record")
        << QByteArray("+a") << QByteArray("it is append-only (chattr +a)");
    QTest::newRow("an immutable folder")
        << QByteArray("folder +i") << QByteArray("is immutable (chattr +i)");
    QTest::newRow("an append-only folder")
        << QByteArray("folder +a") << QByteArray("is append-only (chattr +a)");
    QTest::newRow("a file-size limit below a record's length")
        << QByteArray("limit") << QByteArray("File too large");
}

// What would make the final write fail is found before the first question, so that no jump
// typed is lost; the record and its folder stay as they were.
void RecordFaultTest::refusedBeforeTheFirstQuestion()
{
    if (geteuid() != 0)
        QSKIP("the owner's own record and chattr need root to set up");
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, why);
    const QByteArray old("11,59,30\r\n");
    QString folder;
    QString record;
    makeUsersRecord(old, folder, record);
    if (QTest::currentTestFailed())
        return;

    std::optional<InodeFlag> flag;
    const char* mode = "update";
    QStringList user;
    if (fault == "0400") {
        QVERIFY(::chmod(path(record).constData(), 0400) == 0);
        mode = "write";
        user = jumper;
    } else if (fault == "limit") {
        mode = "update-limited";
    } else {
        const QString flagName = QString::fromLatin1(fault.right(1));
        flag.emplace(fault.startsWith("folder") ? folder : record, flagName);
        if (!flag->set)
            QSKIP("chattr cannot set that flag here");
    }
    Child child;
    QVERIFY(child.start(mode, folder, user));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as the record's owner (setpriv)");
    QCOMPARE(child.process.exitCode(), 3);
    QCOMPARE(child.process.readAllStandardOutput(), QByteArray()); // no question was asked
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.startsWith("File I/O error: \"NB_DATA\" in") && report.contains(why),
        report.constData());
    QCOMPARE(readFile(record), old);
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

void RecordFaultTest::smallFilesystem_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<bool>("updates"); // else it is refused before the first question
    // The root folder and the record take two inodes.
    QTest::newRow("one inode left, for the new record")
        << QStringLiteral("size=64k,nr_inodes=3") << false << true;
    QTest::newRow("no inode left") << QStringLiteral("size=64k,nr_inodes=2") << false << false;
    QTest::newRow("no block left") << QStringLiteral("size=16k") << true << false;
}

// The lock takes neither an inode nor a block; what the new record needs is tried first.
void RecordFaultTest::smallFilesystem()
{
    if (geteuid() != 0)
        QSKIP("mounting a small filesystem needs root");
    QFETCH(QString, options);
    QFETCH(bool, fill);
    QFETCH(bool, updates);
    Mount small;
    small.point = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(small.point));
    small.mounted = succeeds("mount",
        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
            QStringLiteral("tmpfs"), small.point});
    if (!small.mounted)
        QSKIP("this machine does not let the test mount a tmpfs");
    auto leave = qScopeGuard([&] { QDir::setCurrent(m_dir->path()); });

    QVERIFY(QDir::setCurrent(small.point));
    const QString record = small.point + QStringLiteral("/NB_DATA");
    const QByteArray old("11,59,30\r\n");
    writeFile(record, old);
    QStringList entries {QStringLiteral("NB_DATA")};
    if (fill) {
        QFile filler(small.point + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
        entries << QStringLiteral("filler");
    }
    std::optional<RecordUpdate> update;
    const auto refusal = failureOf([&] { update = RecordUpdate::begin(); });
    if (updates) {
        QVERIFY2(!refusal && update, refusal ? refusal->what() : "busy");
        const auto failure = failureOf([&] { update->commit(Record {12, 0, 15}); });
        QVERIFY2(!failure, failure ? failure->what() : "");
        QCOMPARE(readFile(record), QByteArray("12,0,15\r\n"));
    } else {
        QVERIFY(refusal);
        QCOMPARE(refusal->kind(), FailureKind::FileIo);
        QVERIFY2(refusal->detail().find("No space left on device") != std::string::npos,
            refusal->what());
        QCOMPARE(readFile(record), old);
    }
    update.reset();
    QCOMPARE(entriesOf(small.point), entries);
}

void RecordFaultTest::longFolderPath_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("4081 characters") << 4081;
    QTest::newRow("4082 characters") << 4082;
    QTest::newRow("4090 characters") << 4090;
}

// "<folder>/NB_DATA.XXXXXX" would pass PATH_MAX; names relative to the opened folder do not.
void RecordFaultTest::longFolderPath()
{
    QFETCH(int, length);
    QString folder = m_dir->path();
    while (folder.size() < length) {
        const qsizetype part = std::min<qsizetype>(200, length - folder.size() - 1);
        QVERIFY(part > 0);
        folder += u'/' + QString(part, u'd');
        QVERIFY(::mkdir(path(folder).constData(), 0755) == 0);
    }
    QCOMPARE(folder.size(), length);
    QVERIFY(QDir::setCurrent(folder));
    // Its path may be too long for the scratch folder's removal to reach it.
    auto remove = qScopeGuard([] { ::unlink("NB_DATA"); });
    writeFile(QStringLiteral("NB_DATA"), "11,59,30\r\n");
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {12, 0, 15});
    }
    QCOMPARE(readFile(QStringLiteral("NB_DATA")), QByteArray("12,0,15\r\n"));
    QCOMPARE(entriesOf(QStringLiteral(".")), QStringList {QStringLiteral("NB_DATA")});
}

// FAT keeps no modes: every file has the same, so there is none to lose.
void RecordFaultTest::fatThroughFuse()
{
    if (geteuid() != 0 || program("fusefat").isEmpty() || program("mkfs.vfat").isEmpty())
        QSKIP("needs root, fusefat and mkfs.vfat (Debian packages fusefat, dosfstools)");
    const QString image = m_dir->filePath(QStringLiteral("fat.img"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    }
    QVERIFY(succeeds("mkfs.vfat", {image}));
    Mount fat;
    fat.point = m_dir->filePath(QStringLiteral("fat"));
    QVERIFY(QDir().mkdir(fat.point));
    fat.mounted
        = succeeds("fusefat", {QStringLiteral("-o"), QStringLiteral("rw+"), image, fat.point});
    if (!fat.mounted)
        QSKIP("FUSE cannot mount here");
    auto leave = qScopeGuard([&] { QDir::setCurrent(m_dir->path()); });
    QVERIFY(QDir::setCurrent(fat.point));
    const QString record = fat.point + QStringLiteral("/NB_DATA");
    writeFile(record, "11,59,30\r\n");
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {12, 0, 15});
    }
    QCOMPARE(readFile(record), QByteArray("12,0,15\r\n"));
    QCOMPARE(entriesOf(fat.point), QStringList {QStringLiteral("NB_DATA")});
}

// exFAT mounted with umask=000 gives every file to root, mode 0777: a user's update has no
// owner to keep, and goes ahead.
void RecordFaultTest::stickMountedForEveryone()
{
    if (geteuid() != 0 || program("mount.exfat-fuse").isEmpty() || program("mkfs.exfat").isEmpty()
        || program("losetup").isEmpty())
        QSKIP("needs root, losetup, mount.exfat-fuse and mkfs.exfat (exfat-fuse, exfatprogs)");
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    const QString image = m_dir->filePath(QStringLiteral("stick.img"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(8 << 20));
    }
    QVERIFY(succeeds("mkfs.exfat", {image}));
    Mount stick;
    stick.loop = QString::fromLocal8Bit(
        outputOf("losetup", {QStringLiteral("-f"), QStringLiteral("--show"), image}));
    if (stick.loop.isEmpty())
        QSKIP("no loop device here");
    stick.point = m_dir->filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkdir(stick.point));
    stick.mounted = succeeds("mount.exfat-fuse",
        {QStringLiteral("-o"), QStringLiteral("umask=000,allow_other"), stick.loop, stick.point});
    if (!stick.mounted)
        QSKIP("FUSE cannot mount here");
    const QString record = stick.point + QStringLiteral("/NB_DATA");
    writeFile(record, "11,59,30\r\n");
    QCOMPARE(statOf(record).st_uid, uid_t(0));

    Child child;
    QVERIFY(child.start("write", stick.point, nobody));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer without privileges (setpriv)");
    QVERIFY2(child.process.exitCode() == 0, child.process.readAllStandardError().constData());
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    QCOMPARE(entriesOf(stick.point), QStringList {QStringLiteral("NB_DATA")});
}

void RecordFaultTest::leftoversAreRemovedOnlyWhenTheirs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("owner");
    QTest::addColumn<bool>("removed");
    QTest::newRow("root's, as the updater") << "file" << 0 << true;
    QTest::newRow("given to the record's owner already") << "file" << 1234 << true;
    QTest::newRow("a third user's") << "file" << 65534 << false;
    QTest::newRow("a file with another name too") << "hard link" << 0 << false;
    QTest::newRow("a symbolic link") << "symbolic link" << 0 << false;
}

// Only what an update of this record can have left: a file that another user made, or one
// that has another name too, stays.
void RecordFaultTest::leftoversAreRemovedOnlyWhenTheirs()
{
    if (geteuid() != 0)
        QSKIP("files of three users need root");
    QFETCH(QString, kind);
    QFETCH(int, owner);
    QFETCH(bool, removed);
    writeFile(m_file, "1,2,3\r\n");
    QVERIFY(::chown(path(m_file).constData(), 1234, 1234) == 0);
    const QString left = m_dir->filePath(QStringLiteral("NB_DATA.x3Fq9Z"));
    const QString other = m_dir->filePath(QStringLiteral("other"));
    writeFile(other, "1,2,4\r\n");
    if (kind == QStringLiteral("hard link"))
        QVERIFY(::link(path(other).constData(), path(left).constData()) == 0);
    else if (kind == QStringLiteral("symbolic link"))
        QVERIFY(::symlink("other", path(left).constData()) == 0);
    else
        writeFile(left, "1,2,4\r\n");
    QVERIFY(::lchown(path(left).constData(), uid_t(owner), gid_t(owner)) == 0);
    QVERIFY(RecordUpdate::begin());
    QCOMPARE(QFileInfo::exists(left) || QFileInfo(left).isSymLink(), !removed);
    QCOMPARE(readFile(other), QByteArray("1,2,4\r\n"));
}

// Another user renames the folder away and puts one of their own in its place while the
// jumps are entered: the update ends in the folder it began in, and the other is not touched.
void RecordFaultTest::folderSwappedWhileAsking()
{
    const QString folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QDir::setCurrent(folder));
    writeFile(QStringLiteral("NB_DATA"), "11,59,30\r\n");
    auto update = RecordUpdate::begin();
    QVERIFY(update);

    const QString moved = m_dir->filePath(QStringLiteral("moved"));
    QVERIFY(QDir().rename(folder, moved));
    QVERIFY(QDir().mkdir(folder));
    writeFile(folder + QStringLiteral("/NB_DATA"), "20,0,0\r\n");
    update->commit(Record {12, 0, 15});
    update.reset();
    QVERIFY(QDir::setCurrent(m_dir->path()));

    QCOMPARE(readFile(moved + QStringLiteral("/NB_DATA")), QByteArray("12,0,15\r\n"));
    QCOMPARE(entriesOf(moved), QStringList {QStringLiteral("NB_DATA")});
    QCOMPARE(readFile(folder + QStringLiteral("/NB_DATA")), QByteArray("20,0,0\r\n"));
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

// The folder has no path any more; the report names the one it had.
void RecordFaultTest::folderDeletedBeforeStart()
{
    const QString folder = m_dir->filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QDir::setCurrent(folder));
    QVERIFY(::rmdir(path(folder).constData()) == 0);
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileNotFound);
    QCOMPARE(QString::fromStdString(failure->detail()),
        QStringLiteral("\"NB_DATA\" in \"") + folder
            + QStringLiteral("\", a folder that has been deleted"));
    QCOMPARE(m_dir->entries(), QStringList());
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
