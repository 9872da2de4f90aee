// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/scratchfolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <QTest>

using namespace nimbrel;

// The lock file that the portable file services keep beside the record: what only they have.
class LockFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lockFileBesideTheRecord_data();
    void lockFileBesideTheRecord();
    void lockNamingThisVeryProcess();
    void lockOfAnotherComputer();

private:
    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void LockFileTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void LockFileTest::cleanup()
{
    m_dir.reset();
}

void LockFileTest::lockFileBesideTheRecord_data()
{
    QTest::addColumn<std::optional<QByteArray>>("lock"); // none: a folder of that name
    QTest::addColumn<int>("ageInHours");
    QTest::addColumn<std::optional<QString>>("why"); // none: taken over as stale
    // No host name stands for this machine: Qt on Windows names it by the computer's
    // NetBIOS name, which is not QSysInfo's host name.
    QTest::newRow("of a copy that ended a day ago")
        << std::optional(QByteArray("999999\nNimbrel\n\n")) << 24 << std::optional<QString>();
    const std::optional notNimbrels(QStringLiteral(
        "its lock file \"NB_DATA.lock\" was not made by Nimbrel; if no other program uses it, "
        "remove it, then try again"));
    QTest::newRow("empty") << std::optional(QByteArray()) << 0 << notNimbrels;
    QTest::newRow("another program's")
        << std::optional(QByteArray("\x01\xff garbage\n")) << 0 << notNimbrels;
    QTest::newRow("a folder") << std::optional<QByteArray>() << 0
                              << std::optional(QStringLiteral(
                                     "its lock file \"NB_DATA.lock\" is a folder, not a lock "
                                     "file; remove it, then try again"));
}

// The lock of a copy that is no longer running is Nimbrel's own, and taken over; a file of
// that name that Nimbrel did not write is not Nimbrel's to remove, and is reported.
void LockFileTest::lockFileBesideTheRecord()
{
    QFETCH(std::optional<QByteArray>, lock);
    QFETCH(int, ageInHours);
    QFETCH(std::optional<QString>, why);
    writeFile(m_file, "1,2,3\r\n");
    const QString lockFile = m_file + QStringLiteral(".lock");
    if (lock)
        writeFile(lockFile, *lock);
    else
        QVERIFY(QDir().mkdir(lockFile));
    if (ageInHours > 0) {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * ageInHours),
            QFileDevice::FileModificationTime));
    }
    const auto failure = failureOf([&] {
        const auto taken = RecordUpdate::begin();
        QVERIFY(taken);
        QVERIFY(QFile::exists(lockFile));
    });
    if (!why) {
        QVERIFY2(!failure, failure ? failure->what() : "");
        QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
        return;
    }
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QCOMPARE(QString::fromStdString(failure->detail()),
        QStringLiteral("\"NB_DATA\" in \"") + QDir::toNativeSeparators(m_dir->path())
            + QStringLiteral("\": ") + *why);
    if (lock)
        QCOMPARE(readFile(lockFile), lock);
    QCOMPARE(readFile(m_file), QByteArray("1,2,3\r\n"));
}

// Process numbers come again (Wine hands them out from a small pool): the lock of a copy that
// ended names this very copy, which holds no lock, and is taken over.
void LockFileTest::lockNamingThisVeryProcess()
{
    writeFile(m_file, "1,2,3\r\n");
    const QString lockFile = m_file + QStringLiteral(".lock");
    const QByteArray program
        = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toUtf8();
    writeFile(
        lockFile, QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program + "\n\n");
    std::string heldUp;
    const auto update = RecordUpdate::begin(std::string(recordFileName), &heldUp);
    QVERIFY2(update, heldUp.c_str());
}

// A record on a stick or a share whose other computer stopped during an update: whether
// Nimbrel still runs there only that computer knows, so the lock is never taken over, and the
// box says whose it is and that it may be deleted.
void LockFileTest::lockOfAnotherComputer()
{
    writeFile(m_file, "1,2,3\r\n");
    const QString lockFile = m_file + QStringLiteral(".lock");
    const QByteArray lock("4242\nNimbrel\nJUMPERS-LAPTOP\n");
    writeFile(lockFile, lock);
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(
            QDateTime(QDate(2026, 12, 24), QTime(18, 30)), QFileDevice::FileModificationTime));
    }
    std::string heldUp;
    QVERIFY(!RecordUpdate::begin(std::string(recordFileName), &heldUp));
    QCOMPARE(QString::fromStdString(heldUp),
        QStringLiteral("Your cumulative record is being updated by Nimbrel on the computer "
                       "\"JUMPERS-LAPTOP\" (its lock file \"NB_DATA.lock\" was written 2026-12-24 "
                       "18:30).\r\n\r\nIf Nimbrel no longer runs there, for instance because that "
                       "computer stopped during an update, delete \"NB_DATA.lock\" beside the "
                       "record, then try again."));
    QCOMPARE(readFile(lockFile), std::optional(lock));
    QCOMPARE(readFile(m_file), QByteArray("1,2,3\r\n"));
}

QTEST_GUILESS_MAIN(LockFileTest)
#include "tst_update_qt.moc"
