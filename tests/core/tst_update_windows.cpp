// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recordupdate.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/scratchfolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <thread>
#include <windows.h>

using namespace nimbrel;

// What Windows does to a record that no other system does: another program holding the file
// open without sharing it (OneDrive, a backup tool, a virus scanner), and the read-only
// attribute that Explorer's Properties set.
class WindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void heldOpenByAnotherProgram_data();
    void heldOpenByAnotherProgram();
    void readOnlySaysHowToClearIt();

private:
    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void WindowsTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void WindowsTest::cleanup()
{
    m_dir.reset();
}

void WindowsTest::heldOpenByAnotherProgram_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("written");
    QTest::newRow("for a moment") << 1500 << true;
    QTest::newRow("for longer than Nimbrel waits") << 9000 << false;
}

// Such holds are short: the final write tries again for a few seconds before it says that it
// could not replace the record, which then stays as it was.
void WindowsTest::heldOpenByAnotherProgram()
{
    QFETCH(int, holdMs);
    QFETCH(bool, written);
    writeFile(m_file, "11,59,30\r\n");
    auto update = RecordUpdate::begin();
    QVERIFY(update);

    const std::wstring path = QDir::toNativeSeparators(m_file).toStdWString();
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, 0 /* no sharing */, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    std::thread letGo([held, holdMs] {
        Sleep(DWORD(holdMs));
        CloseHandle(held);
    });
    QElapsedTimer waited;
    waited.start();
    const auto failure = failureOf([&] { update->commit(Record {12, 0, 15}); });
    const qint64 took = waited.elapsed();
    letGo.join();
    update.reset();

    if (written) {
        QVERIFY2(!failure, failure ? failure->what() : "");
        QVERIFY2(took >= holdMs - 500, qPrintable(QString::number(took)));
        QCOMPARE(readFile(m_file), QByteArray("12,0,15\r\n"));
    } else {
        QVERIFY(failure);
        QCOMPARE(failure->kind(), FailureKind::FileIo);
        QVERIFY2(failure->detail().find("another program (a backup, a synchronisation or a virus "
                                        "scanner) kept it open")
                    != std::string::npos
                && failure->detail().ends_with("; the total that could not be written: 12,0,15"),
            failure->what());
        QCOMPARE(readFile(m_file), QByteArray("11,59,30\r\n"));
    }
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

void WindowsTest::readOnlySaysHowToClearIt()
{
    writeFile(m_file, "11,59,30\r\n");
    QVERIFY(QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    const auto failure = failureOf([] { RecordUpdate::begin(); });
    QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(failure);
    QCOMPARE(QString::fromStdString(failure->detail()),
        QStringLiteral("\"NB_DATA\" in \"") + QDir::toNativeSeparators(m_dir->path())
            + QStringLiteral("\": it is read-only; clear Read-only in its Properties (right-click "
                             "it in Explorer), then try again"));
    QCOMPARE(readFile(m_file), QByteArray("11,59,30\r\n"));
}

QTEST_GUILESS_MAIN(WindowsTest)
#include "tst_update_windows.moc"
