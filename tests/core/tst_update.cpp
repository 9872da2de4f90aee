// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/scratchfolder.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTest>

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

    void missingFileIsNotCreated();
    void rewriteReplacesTheWholeFile();
    void badFileIsLeftByteForByte();
    void folderWhereTheFileShouldBe();
    void onlyTheFrontIsRead_data();
    void onlyTheFrontIsRead();
    void fileChangedBetweenReadAndWrite_data();
    void fileChangedBetweenReadAndWrite();
    void secondUpdateIsBusy();
    void staleLockIsTakenOver_data();
    void staleLockIsTakenOver();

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

void UpdateTest::missingFileIsNotCreated()
{
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileNotFound);
    QVERIFY2(
        QString::fromStdString(failure->detail()).contains(QDir::toNativeSeparators(m_dir->path())),
        failure->what());
    QVERIFY(m_dir->entries().isEmpty());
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

// The record is one short line: a huge file behind it is never read, and a file with no
// line end near its front is no record.
void UpdateTest::onlyTheFrontIsRead_data()
{
    QTest::addColumn<QByteArray>("front");
    QTest::addColumn<qint64>("size"); // grown to this, sparse, behind the front
    QTest::addColumn<std::optional<QString>>("why"); // none: the record is 1, 2, 3
    QTest::newRow("a valid line before 6 GB")
        << QByteArray("1,2,3\r\n") << (qint64(6) << 30) << std::optional<QString>();
    QTest::newRow("no line end in the first 4096 bytes") << QByteArray(
        5000, '1') << qint64(0) << std::optional(QStringLiteral("no line end in its first 4096"));
    QTest::newRow("a number cut at 4096 bytes is not read short")
        << (QByteArray("1\r\n2\r\n") + QByteArray(4086, ' ') + "34567\r\n") << qint64(0)
        << std::optional(QStringLiteral("ends before the third number"));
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

void UpdateTest::staleLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<int>("ageInHours");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage\n") << 0;
    QTest::newRow("of a copy that ended a day ago")
        << (QByteArray("999999\nNimbrel\n") + QSysInfo::machineHostName().toUtf8() + '\n') << 24;
}

// No running copy holds it, so it names no update under way.
void UpdateTest::staleLockIsTakenOver()
{
    QFETCH(QByteArray, lock);
    QFETCH(int, ageInHours);
    writeFile(m_file, "1,2,3\r\n");
    const QString lockFile = m_file + QStringLiteral(".lock");
    writeFile(lockFile, lock);
    if (ageInHours > 0) {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * ageInHours),
            QFileDevice::FileModificationTime));
    }
    {
        const auto taken = RecordUpdate::begin();
        QVERIFY(taken);
        QVERIFY(QFile::exists(lockFile));
    }
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

QTEST_GUILESS_MAIN(UpdateTest)
#include "tst_update.moc"
