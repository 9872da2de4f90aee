// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/leftovers.h"
#include "tests/support/scratchfolder.h"
#include "tests/support/skips.h"

#include <QProcess>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTest>

#include <cstdio>

using namespace nimbrel;

Q_DECLARE_METATYPE(nimbrel::Record)

// The record file through one update, on whichever file services the build chose: what
// every platform must do alike.
class UpdateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void missingFileIsNotCreated_data();
    void missingFileIsNotCreated();
    void recordOfAWindowsEditorIsWrittenBackPlain();
    void rewriteReplacesTheWholeFile();
    void badFileIsLeftByteForByte();
    void folderWhereTheFileShouldBe();
    void onlyTheFrontIsRead_data();
    void onlyTheFrontIsRead();
    void fileChangedBetweenReadAndWrite_data();
    void fileChangedBetweenReadAndWrite();
    void secondUpdateIsBusy();
    void folderThatTakesNoNewRecord();
    void fileSystemThatCannotReplace();
    void onlyNimbrelsLeftoversAreRemoved_data();
    void onlyNimbrelsLeftoversAreRemoved();

private:
    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void UpdateTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void UpdateTest::cleanup()
{
    m_dir.reset();
}

void UpdateTest::missingFileIsNotCreated_data()
{
    QTest::addColumn<QString>("beside"); // a file in the folder; none if empty
    QTest::addColumn<bool>("hinted");
    QTest::newRow("an empty folder") << QString() << false;
    // Notepad saves "NB_DATA" as "NB_DATA.txt", which Explorer shows as "NB_DATA".
    QTest::newRow("beside NB_DATA.txt") << QStringLiteral("NB_DATA.txt") << true;
    QTest::newRow("beside another file") << QStringLiteral("NB_DATA.doc") << false;
}

void UpdateTest::missingFileIsNotCreated()
{
    QFETCH(QString, beside);
    QFETCH(bool, hinted);
    if (!beside.isEmpty())
        m_dir->write(beside, "7,0,0\r\n");
    const QStringList before = m_dir->entries();
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileNotFound);
    const QString detail = QString::fromStdString(failure->detail());
    QVERIFY2(detail.startsWith(QStringLiteral("\"NB_DATA\" in \"")
                 + QDir::toNativeSeparators(m_dir->path())
                 + QStringLiteral("\".\r\n\r\nTo start a record there")),
        failure->what());
    QCOMPARE(
        detail.contains(QStringLiteral("The folder has a file \"NB_DATA.txt\": if it holds your "
                                       "record, rename it to \"NB_DATA\"")),
        hinted);
    QCOMPARE(m_dir->entries(), before);
}

void UpdateTest::recordOfAWindowsEditorIsWrittenBackPlain()
{
    writeFile(m_file, QByteArray::fromHex("FFFE37002C0030002C0030000D000A00"));
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        QCOMPARE(update->record(), (Record {7, 0, 0}));
        update->commit(Record {7, 0, 45});
    }
    QCOMPARE(readFile(m_file), QByteArray("7,0,45\r\n"));
}

void UpdateTest::rewriteReplacesTheWholeFile()
{
    writeFile(m_file, "12,5,7\r\n1,2,3\r\nmore");
    auto update = RecordUpdate::begin();
    QVERIFY(update);
    QCOMPARE(update->record(), (Record {12, 5, 7}));
    update->commit(Record {12, 0, 15});
    update.reset();
    QCOMPARE(readFile(m_file), QByteArray::fromHex("31322C302C31350D0A"));
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

void UpdateTest::badFileIsLeftByteForByte()
{
    const QByteArray bad("40000,0,0\r\n");
    writeFile(m_file, bad);
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadFileData);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(QStringLiteral("\"NB_DATA\" in")),
        failure->what());
    QCOMPARE(readFile(m_file), bad);
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

// A folder in the record's place is refused when read, and never written over when it comes
// while the jumps are entered.
void UpdateTest::folderWhereTheFileShouldBe()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("NB_DATA")));
    const auto readFailure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(readFailure);
    QCOMPARE(readFailure->kind(), FailureKind::FileIo);
    QVERIFY2(QString::fromStdString(readFailure->detail()).contains(QStringLiteral("folder")),
        readFailure->what());

    QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("NB_DATA")));
    writeFile(m_file, "1,2,3\r\n");
    auto update = RecordUpdate::begin();
    QVERIFY(update);
    QVERIFY(QFile::remove(m_file));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("NB_DATA")));
    const auto writeFailure = failureOf([&] { update->commit(Record {1, 2, 3}); });
    update.reset();
    QVERIFY(writeFailure);
    QVERIFY(QFileInfo(m_file).isDir());
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

// However many blanks and line ends stand before or between the numbers, the record is read;
// only a record that does not end within the first MiB is refused, and a number cut off there
// is never read short. A huge file behind the record is never read.
void UpdateTest::onlyTheFrontIsRead_data()
{
    constexpr qsizetype bound = qsizetype(1) << 20;
    QTest::addColumn<QByteArray>("front");
    QTest::addColumn<qint64>("size"); // grown to this, sparse, behind the front
    QTest::addColumn<std::optional<QString>>("why"); // none: the record is 1, 2, 3
    const std::optional<QString> isRecord;
    const std::optional<QString> beyondBound(
        QStringLiteral("no whole record in its first 1048576"));
    QTest::newRow("a valid line before 6 GB")
        << QByteArray("1,2,3\r\n") << (qint64(6) << 30) << isRecord;
    QTest::newRow("4091 blanks before the numbers")
        << (QByteArray(4091, ' ') + "1,2,3") << qint64(0) << isRecord;
    QTest::newRow("5000 line ends before the numbers")
        << (QByteArray(5000, '\n') + "1,2,3") << qint64(0) << isRecord;
    QTest::newRow("thousands of line ends between the numbers")
        << ("1" + QByteArray(3000, '\n') + "2\r\n" + QByteArray(3000, ' ') + "3") << qint64(0)
        << isRecord;
    QTest::newRow("a record that ends right at the bound")
        << (QByteArray(bound - 7, ' ') + "1,2,3\r\n") << qint64(0) << isRecord;
    QTest::newRow("blanks past the bound")
        << (QByteArray(bound, ' ') + "1,2,3\r\n") << qint64(0) << beyondBound;
    QTest::newRow("a number cut at the bound is not read short")
        << (QByteArray(bound - 7, ' ') + "1,2,34567\r\n") << qint64(0) << beyondBound;
}

void UpdateTest::onlyTheFrontIsRead()
{
    QFETCH(QByteArray, front);
    QFETCH(qint64, size);
    QFETCH(std::optional<QString>, why);
    writeFile(m_file, front);
    if (size > 0)
        QVERIFY(QFile::resize(m_file, size));
    const auto failure = failureOf([&] {
        const auto update = RecordUpdate::begin();
        QVERIFY(update);
        QCOMPARE(update->record(), (Record {1, 2, 3}));
    });
    if (!why) {
        QVERIFY2(!failure, failure ? failure->what() : "");
        return;
    }
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadFileData);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(*why), failure->what());
}

void UpdateTest::fileChangedBetweenReadAndWrite_data()
{
    QTest::addColumn<std::optional<QByteArray>>("meanwhile"); // none: the file is removed
    QTest::newRow("rewritten by another program") << std::optional(QByteArray("20,0,0\r\n"));
    QTest::newRow("removed") << std::optional<QByteArray>();
}

void UpdateTest::fileChangedBetweenReadAndWrite()
{
    QFETCH(std::optional<QByteArray>, meanwhile);
    writeFile(m_file, "11,59,30\r\n");
    auto update = RecordUpdate::begin();
    QVERIFY(update);
    if (meanwhile)
        writeFile(m_file, *meanwhile);
    else
        QVERIFY(QFile::remove(m_file));

    const auto failure = failureOf([&] { update->commit(Record {12, 0, 15}); });
    update.reset();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(QStringLiteral("another program")),
        failure->what());
    QVERIFY2(failure->detail().ends_with("; the total that could not be written: 12,0,15"),
        failure->what());
    if (meanwhile)
        QCOMPARE(readFile(m_file), meanwhile);
    else
        QVERIFY(m_dir->entries().isEmpty());
}

// A second update of the same record waits for the first to end, and then goes ahead.
void UpdateTest::secondUpdateIsBusy()
{
    writeFile(m_file, "1,2,3\r\n");
    {
        const auto first = RecordUpdate::begin();
        QVERIFY(first);
        QVERIFY(!RecordUpdate::begin());
    }
    QVERIFY(RecordUpdate::begin());
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

namespace {

// Whether the test may mount file systems of its own: only Linux lets it, and only as root.
bool mayMount()
{
    if (QSysInfo::kernelType() != QStringLiteral("linux"))
        return false;
    QProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("-u")});
    return id.waitForFinished(20000) && id.readAllStandardOutput().trimmed() == "0";
}

} // namespace

// A folder that takes the lock but no new record (its file system has one inode left): the
// update is refused before the first question and never writes into the record itself.
void UpdateTest::folderThatTakesNoNewRecord()
{
    if (QSysInfo::kernelType() != QStringLiteral("linux"))
        QSKIP("only Linux lets the test mount a file system of its own");
    if (!mayMount())
        NIMBREL_SKIP_MISSING("mounting a tmpfs needs root");
    const QString point = m_dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(point));
    // The folder itself, the record and the lock.
    if (QProcess::execute(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                QStringLiteral("size=64k,nr_inodes=3"), QStringLiteral("tmpfs"), point})
        != 0)
        QSKIP("this machine does not let the test mount a tmpfs");
    auto unmount = qScopeGuard([&] {
        QDir::setCurrent(m_dir->path());
        QProcess::execute(QStringLiteral("umount"), {point});
    });
    QVERIFY(QDir::setCurrent(point));
    const QByteArray old("11,59,30\r\n");
    writeFile(point + QStringLiteral("/NB_DATA"), old);
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QVERIFY2(
        failure->detail().find("No space left on device") != std::string::npos, failure->what());
    QCOMPARE(readFile(point + QStringLiteral("/NB_DATA")), std::optional(old));
    QCOMPARE(entriesOf(point), QStringList {QStringLiteral("NB_DATA")});
}

// fusefat 0.3 (Debian 13) and other FUSE file systems will not put a file in another's place:
// the old record is moved aside first, and removed once the new one is in place.
void UpdateTest::fileSystemThatCannotReplace()
{
    if (QSysInfo::kernelType() != QStringLiteral("linux"))
        QSKIP("only Linux lets the test mount a file system of its own");
    const QString fixture = QFINDTESTDATA("../support/noreplacefs.py");
    QProcess probe;
    probe.start(
        QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import fuse")});
    if (!mayMount() || fixture.isEmpty() || !QFile::exists(QStringLiteral("/dev/fuse"))
        || !probe.waitForFinished(20000) || probe.exitCode() != 0)
        NIMBREL_SKIP_MISSING("needs root, /dev/fuse and python3-fuse");
    const QString backing = m_dir->filePath(QStringLiteral("backing"));
    const QString point = m_dir->filePath(QStringLiteral("strict"));
    QVERIFY(QDir().mkdir(backing) && QDir().mkdir(point));
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
        {fixture, point, QStringLiteral("-f"), QStringLiteral("-o"),
            QStringLiteral("backing=") + backing});
    QVERIFY(server.waitForStarted(20000));
    // Unmounted first: the server ends with its mount.
    auto stop = qScopeGuard([&] {
        QDir::setCurrent(m_dir->path());
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), point});
        if (!server.waitForFinished(20000))
            server.kill();
    });
    QTRY_VERIFY_WITH_TIMEOUT(QStorageInfo(point).fileSystemType().startsWith("fuse"), 20000);

    QVERIFY(QDir::setCurrent(point));
    const QString record = point + QStringLiteral("/NB_DATA");
    writeFile(record, "11,59,30\r\n");
    writeFile(point + QStringLiteral("/other"), "x");
    QVERIFY(std::rename(QFile::encodeName(point + QStringLiteral("/other")).constData(),
                QFile::encodeName(record).constData())
        != 0); // as fusefat 0.3
    const auto failure = failureOf([] {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {12, 0, 15});
    });
    QVERIFY2(!failure, failure ? failure->what() : "");
    QCOMPARE(readFile(record), QByteArray("12,0,15\r\n"));
    QCOMPARE(entriesOf(point), (QStringList {QStringLiteral("NB_DATA"), QStringLiteral("other")}));
}

void UpdateTest::onlyNimbrelsLeftoversAreRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("holds");
    QTest::addColumn<bool>("removed");
    const QByteArray record("1,2,4\r\n");
    QTest::newRow("the new record of a killed update") << nimbrelsNewName(record) << record << true;
    QTest::newRow("an empty one, killed before it was written")
        << nimbrelsNewName(record) << QByteArray() << true;
    QTest::newRow("Nimbrel's name, other contents")
        << nimbrelsNewName(record) << QByteArray("1,2,5\r\n") << false;
    QTest::newRow("longer than any record")
        << nimbrelsNewName(QByteArray(100, '1')) << QByteArray(100, '1') << false;
    QTest::newRow("the old record, kept aside by an update that stopped half-way")
        << QStringLiteral("NB_DATA.nimbrel-old.0123456789abcdef") << record << false;
    QTest::newRow("the user's backup") << QStringLiteral("NB_DATA.backup") << record << false;
    QTest::newRow("the user's copy of last month")
        << QStringLiteral("NB_DATA.202412") << record << false;
    QTest::newRow("another program's mktemp NB_DATA.XXXXXX")
        << QStringLiteral("NB_DATA.x3Fq9Z") << record << false;
    QTest::newRow("beside another file")
        << nimbrelsNewName(record).replace(0, 7, QStringLiteral("NB_DATX")) << record << false;
}

// Only a file that Nimbrel itself made may ever be removed: by its name, which no person or
// other program would choose, and what it holds. And only once the update has decided to
// write: an update that is cancelled leaves everything as it was.
void UpdateTest::onlyNimbrelsLeftoversAreRemoved()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, holds);
    QFETCH(bool, removed);
    writeFile(m_file, "1,2,3\r\n");
    const QString left = m_dir->filePath(name);
    writeFile(left, holds);
    QVERIFY(RecordUpdate::begin());
    QVERIFY(QFile::exists(left));
    {
        auto update = RecordUpdate::begin();
        QVERIFY(update);
        update->commit(Record {1, 2, 4});
    }
    QCOMPARE(readFile(m_file), QByteArray("1,2,4\r\n"));
    QCOMPARE(QFile::exists(left), !removed);
    if (!removed)
        QCOMPARE(readFile(left), holds);
}

QTEST_GUILESS_MAIN(UpdateTest)
#include "tst_update.moc"
