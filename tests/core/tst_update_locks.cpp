// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/failure.h"
#include "tests/core/updatechild.h"
#include "tests/support/failures.h"
#include "tests/support/posixfixtures.h"
#include "tests/support/scratchfolder.h"
#include "tests/support/skips.h"

#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nimbrel;
using namespace posixtest;

// One update of a record at a time, among copies of the program, other users and other
// programs; and an update ended by a signal, which leaves no lock behind.
class LocksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void secondCopyIsKeptOut_data();
    void secondCopyIsKeptOut();
    void filesNamedLikeALockAreLeftAlone_data();
    void filesNamedLikeALockAreLeftAlone();
    void readersCannotHoldTheRecordUp_data();
    void readersCannotHoldTheRecordUp();
    void anotherProgramHoldingTheLockIsNamed();
    void lockFilePlantedInAStickyFolder();
    void anotherProgramsLockIsNeverTouched_data();
    void anotherProgramsLockIsNeverTouched();
    void signalDuringAnUpdate_data();
    void signalDuringAnUpdate();

private:
    void makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record);

    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void LocksTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void LocksTest::cleanup()
{
    m_dir.reset();
}

// A folder of user 1234's in the scratch folder, holding that user's record: what a writer
// that drops root's privileges to that user updates.
void LocksTest::makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record)
{
    folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chown(path(folder).constData(), 1234, 1234) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    record = folder + QStringLiteral("/NB_DATA");
    writeFile(record, bytes);
    QVERIFY(::chown(path(record).constData(), 1234, 1234) == 0);
}

void LocksTest::secondCopyIsKeptOut_data()
{
    QTest::addColumn<bool>("linked"); // each copy in its own folder, linked to one record
    QTest::newRow("one folder") << false;
    QTest::newRow("two folders linked to one record") << true;
}

void LocksTest::secondCopyIsKeptOut()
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
    std::string heldUp;
    QVERIFY(!RecordUpdate::begin(std::string(recordFileName), &heldUp));
    QCOMPARE(QString::fromStdString(heldUp), QString::fromUtf8(recordBusyMessage));

    // The other copy dies without cleaning up: its lock file is held by nobody, and taken
    // over; once that update is done, nothing is left of either.
    other.process.kill();
    QVERIFY(other.finish());
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 4});
    }
    QCOMPARE(readFile(m_file), QByteArray("1,2,4\r\n"));
    QCOMPARE(m_dir->entries().filter(QStringLiteral("NB_DATA")),
        QStringList {QStringLiteral("NB_DATA")});
}

void LocksTest::filesNamedLikeALockAreLeftAlone_data()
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
void LocksTest::filesNamedLikeALockAreLeftAlone()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("a folder shared by two users needs root");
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

namespace {

// Another program that holds flock() on file (as flock(1) would), in one process that a kill
// ends, lock and all; it says "holding" once it does.
QStringList holdingFlock(const QString& file, const QString& kind)
{
    return {QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
        QStringLiteral("import fcntl, os, sys, time\n"
                       "made = os.O_CREAT if sys.argv[2] == 'LOCK_EX' else 0\n"
                       "fd = os.open(sys.argv[1], os.O_RDONLY | made, 0o600)\n"
                       "fcntl.flock(fd, getattr(fcntl, sys.argv[2]))\n"
                       "print('holding', flush=True)\n"
                       "time.sleep(60)\n"),
        file, kind};
}

} // namespace

void LocksTest::readersCannotHoldTheRecordUp_data()
{
    QTest::addColumn<QString>("held"); // what the reader locks: the folder, the record, the lock
    QTest::newRow("the record's folder") << "folder";
    QTest::newRow("the record") << "record";
    QTest::newRow("the lock file a killed update left") << "lock";
}

// Anyone may read the jumper's home (Debian's useradd makes it 0755), and so lock the folder
// or the record with flock -s; a backup job may lock the home folder. None of that holds the
// jumper's update up: only someone who could write the record may, and nobody else can even
// open its lock file.
void LocksTest::readersCannotHoldTheRecordUp()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("another user needs root");
    QFETCH(QString, held);
    QString folder;
    QString record;
    makeUsersRecord("1,2,3\r\n", folder, record);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(::chmod(path(folder).constData(), 0755) == 0);
    const QString lock = record + QStringLiteral(".nimbrel-lock");
    if (held == QStringLiteral("lock")) {
        Child killed;
        QVERIFY(killed.start("hold-lock", folder, jumper));
        QVERIFY(killed.process.waitForReadyRead(20000));
        QCOMPARE(killed.process.readLine().trimmed(), QByteArray("locked"));
        killed.process.kill();
        QVERIFY(killed.finish());
        QVERIFY(QFile::exists(lock));
    }
    const QString target = held == QStringLiteral("folder") ? folder
        : held == QStringLiteral("record")                  ? record
                                                            : lock;
    QProcess reader;
    reader.start(QStringLiteral("setpriv"),
        nobody + QStringList {QStringLiteral("--")}
            + holdingFlock(target, QStringLiteral("LOCK_SH")));
    QVERIFY(reader.waitForStarted(20000));
    auto stop = qScopeGuard([&] {
        reader.kill();
        reader.waitForFinished(20000);
    });
    if (held == QStringLiteral("lock")) {
        QVERIFY(reader.waitForFinished(20000)); // it cannot open the lock file at all
        QVERIFY(reader.exitCode() != 0);
    } else {
        QVERIFY(reader.waitForReadyRead(20000));
        QCOMPARE(reader.readLine().trimmed(), QByteArray("holding"));
    }

    Child child;
    QVERIFY(child.start("write", folder, jumper));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as the record's owner (setpriv)");
    QVERIFY2(child.process.exitCode() == 0,
        (child.process.readAllStandardOutput() + child.process.readAllStandardError()).constData());
    QCOMPARE(readFile(record), QByteArray("1,2,3\r\n"));
    QCOMPARE(entriesOf(folder), QStringList {QStringLiteral("NB_DATA")});
}

// A program that is not Nimbrel holds the lock (the jumper's own flock(1), say): the box says
// which, with its process and user, instead of blaming a Nimbrel window; once it lets go, the
// update goes ahead.
void LocksTest::anotherProgramHoldingTheLockIsNamed()
{
    writeFile(m_file, "1,2,3\r\n");
    QProcess holder;
    const QStringList command
        = holdingFlock(m_file + QStringLiteral(".nimbrel-lock"), QStringLiteral("LOCK_EX"));
    holder.start(command.first(), command.mid(1));
    QVERIFY(holder.waitForStarted(20000));
    auto stop = qScopeGuard([&] {
        holder.kill();
        holder.waitForFinished(20000);
    });
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("holding"));
    std::string heldUp;
    QVERIFY(!RecordUpdate::begin(std::string(recordFileName), &heldUp));
    const QString expected
        = QStringLiteral("Your cumulative record is locked by another program, "
                         "\"python3\" (process %1, user %2).\r\n\r\n"
                         "Try again once it has let the record go.")
              .arg(holder.processId())
              .arg(QString::fromLocal8Bit(outputOf("id", {QStringLiteral("-un")})));
    QCOMPARE(QString::fromStdString(heldUp), expected);

    holder.kill();
    QVERIFY(holder.waitForFinished(20000));
    QVERIFY(RecordUpdate::begin());
}

// In a folder where everyone may make files but remove only their own (/tmp), another user can
// make the lock file first: the jumper is told whose it is, and the record stays as it was.
void LocksTest::lockFilePlantedInAStickyFolder()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("a folder shared by two users needs root");
    const QString folder = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chmod(path(folder).constData(), 01777) == 0);
    QVERIFY(::chmod(path(m_dir->path()).constData(), 0755) == 0);
    const QString record = folder + QStringLiteral("/NB_DATA");
    writeFile(record, "4,5,6\r\n");
    QVERIFY(::chown(path(record).constData(), 1234, 1234) == 0);
    const QString lock = record + QStringLiteral(".nimbrel-lock");
    writeFile(lock, "");
    QVERIFY(::chown(path(lock).constData(), 65534, 65534) == 0);
    QVERIFY(::chmod(path(lock).constData(), 0644) == 0);

    Child child;
    QVERIFY(child.start("write", folder, jumper));
    QVERIFY(child.finish());
    if (child.cannotDropPrivileges())
        QSKIP("could not run the writer as another user (setpriv)");
    QCOMPARE(child.process.exitCode(), 3);
    const QByteArray report = child.process.readAllStandardError();
    QVERIFY2(report.contains("its lock file \"NB_DATA.nimbrel-lock\" is a file of user 65534 that "
                             "you may neither use nor remove"),
        report.constData());
    QCOMPARE(readFile(record), QByteArray("4,5,6\r\n"));
    QVERIFY(QFile::exists(lock));
}

void LocksTest::anotherProgramsLockIsNeverTouched_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("a target that is no record") << QByteArray("root:x:0:0:root:/root:/bin/sh\n");
    QTest::newRow("a record") << QByteArray("1,2,3\r\n");
}

// NB_DATA links to a file beside which another program keeps "<file>.lock" (as /etc/passwd
// has /etc/passwd.lock): that file is neither read nor removed, whatever the update meets.
void LocksTest::anotherProgramsLockIsNeverTouched()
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

void LocksTest::signalDuringAnUpdate_data()
{
    QTest::addColumn<QByteArray>("phase");
    QTest::addColumn<int>("signal");
    for (const char* phase : {"asking", "writing", "hanging"}) {
        QTest::addRow("SIGTERM while %s", phase) << QByteArray(phase) << SIGTERM;
        QTest::addRow("SIGINT while %s", phase) << QByteArray(phase) << SIGINT;
        QTest::addRow("SIGHUP while %s", phase) << QByteArray(phase) << SIGHUP;
    }
}

// The update ends at once, and leaves a whole record, no lock and no temporary file. While
// writing, the record is rewritten as fast as the disk allows, so the signal comes in the
// middle of a write; while hanging, the event loop never runs again (as when the window system
// hangs), and the program still ends within seconds.
void LocksTest::signalDuringAnUpdate()
{
    QFETCH(QByteArray, phase);
    QFETCH(int, signal);
    const QByteArray old("11,59,30\r\n");
    writeFile(m_file, old);
    Child child;
    QVERIFY(child.start(phase == "writing" ? "rewrite" : phase.constData(), m_dir->path()));
    QVERIFY(child.process.waitForReadyRead(20000));
    QCOMPARE(child.process.readLine().trimmed(), QByteArray("ready"));
    if (phase == "writing")
        QTest::qWait(50);
    QVERIFY(child.signal(signal));
    QVERIFY(child.finish());
    QCOMPARE(child.process.exitStatus(), QProcess::CrashExit); // ended by that signal
    QVERIFY2(child.process.readAllStandardError().isEmpty(), "no failure on the way out");

    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
    const QByteArray now = readFile(m_file).value_or(QByteArray());
    if (phase != "writing")
        QCOMPARE(now, old);
    else
        QVERIFY2(
            now.startsWith("11,59,") && now.endsWith("\r\n") && now.size() <= 10, now.constData());
}

NIMBREL_UPDATE_TEST_MAIN(LocksTest)
#include "tst_update_locks.moc"
