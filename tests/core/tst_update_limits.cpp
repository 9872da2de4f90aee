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

// The limits a process runs under, met for real: a file-size limit during the final write or
// before the questions, and no file descriptors left.
class LimitsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fileSizeLimitKeepsTheOldRecord();
    void writeUnderAFileSizeLimit();
    void refusedBeforeTheFirstQuestion_data();
    void refusedBeforeTheFirstQuestion();
    void descriptorsRunningOut();

private:
    void makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record);

    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void LimitsTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void LimitsTest::cleanup()
{
    m_dir.reset();
}

// A folder of user 1234's in the scratch folder, holding that user's record: what a writer
// that drops root's privileges to that user updates.
void LimitsTest::makeUsersRecord(const QByteArray& bytes, QString& folder, QString& record)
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
void LimitsTest::fileSizeLimitKeepsTheOldRecord()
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

// A file-size limit below the record's few bytes: the program is not killed by SIGXFSZ, and
// says that the record could not be written.
void LimitsTest::writeUnderAFileSizeLimit()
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

void LimitsTest::refusedBeforeTheFirstQuestion_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("the owner's record, mode 0400")
        << QByteArray("0400")
        << QByteArray("it is read-only (Permission denied); make it writable for you (chmod u+w), "
                      "then try again");
    QTest::newRow("an immutable record")
        << QByteArray("+i") << QByteArray("it is immutable (chattr +i)");
    QTest::newRow("an append-only record")
        << QByteArray("+a") << QByteArray("it is append-only (chattr +a)");
    QTest::newRow("an immutable folder")
        << QByteArray("folder +i") << QByteArray("is immutable (chattr +i)");
    QTest::newRow("an append-only folder")
        << QByteArray("folder +a") << QByteArray("is append-only (chattr +a)");
    QTest::newRow("a file-size limit below a record's length")
        << QByteArray("update-limited:5") << QByteArray("File too large");
    // This record fits, but a longer total would not: the check writes the longest record.
    QTest::newRow("a file-size limit between this record and the longest")
        << QByteArray("update-limited:12") << QByteArray("File too large");
}

// What would make the final write fail is found before the first question, so that no jump
// typed is lost; the record and its folder stay as they were.
void LimitsTest::refusedBeforeTheFirstQuestion()
{
    if (geteuid() != 0)
        NIMBREL_SKIP_MISSING("the owner's own record and chattr need root to set up");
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
    } else if (fault.startsWith("update-limited")) {
        mode = fault.constData();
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

// With no file descriptors to spare (ulimit -n), each step that cannot open a file says so and
// what to do, never blaming the permissions of the file or its folder, and the record stays as
// it was; with a few more the update goes through. Every count of spare descriptors is tried,
// from none up.
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

} // namespace

void LimitsTest::descriptorsRunningOut()
{
    // UndefinedBehaviorSanitizer opens a pipe for each check of a type: with none left it
    // reports objects it could not look at.
    if (sanitized)
        QSKIP("the sanitizers need descriptors of their own");
    const QByteArray old("11,59,30\r\n");
    writeFile(m_file, old);
    int spare = 0;
    for (;; ++spare) {
        QVERIFY2(spare < 16, "the update never went through");
        Child child;
        QVERIFY(
            child.start(("descriptors:" + QByteArray::number(spare)).constData(), m_dir->path()));
        QVERIFY(child.finish());
        if (child.process.exitCode() == 0)
            break;
        QCOMPARE(child.process.exitCode(), 3);
        const QByteArray report = child.process.readAllStandardError();
        QVERIFY2(report.contains("(Too many open files): Nimbrel may open no more files now")
                && !report.contains("must be writable") && !report.contains("must be readable")
                && !report.contains("Permission denied"),
            report.constData());
        QCOMPARE(readFile(m_file), old);
        QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
    }
    QVERIFY(spare > 0);
    QCOMPARE(readFile(m_file), QByteArray("1,2,3\r\n"));
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

NIMBREL_UPDATE_TEST_MAIN(LimitsTest)
#include "tst_update_limits.moc"
