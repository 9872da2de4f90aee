// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "cumtime.h"
#include "failure.h"
#include "failures.h"
#include "record.h"
#include "scratchfolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace nimbrel;

Q_DECLARE_METATYPE(nimbrel::Record)

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// What a second copy of the program, or a user without write access, does in a child
// process: the test binary started again with NIMBREL_TEST_CHILD set.
int runAsChild(const char* mode)
{
    if (std::strcmp(mode, "write") == 0) {
        if (geteuid() == 0)
            return 4; // privileges were not dropped: the test would prove nothing
        try {
            RecordFile file {std::string(recordFileName)};
            file.read();
            file.write(Record {1, 2, 3});
        } catch (const Failure& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            return 3;
        }
        return 0;
    }
    if (std::strcmp(mode, "hold-lock") == 0) {
        const RecordLock lock {std::string(recordFileName)};
        std::printf(lock.acquired() ? "locked\n" : "busy\n");
        std::fflush(stdout);
        std::getchar(); // hold it until the parent closes our input or kills us
        return 0;
    }
    return 2;
}

} // namespace

class RecordTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void format_data();
    void format();
    void parseAccepts_data();
    void parseAccepts();
    void parseRefuses_data();
    void parseRefuses();

    void carry_data();
    void carry();
    void carryOverflows();
    void addJumpSeconds_data();
    void addJumpSeconds();
    void totalMessage_data();
    void totalMessage();
    void badges_data();
    void badges();

    void missingFileIsNotCreated();
    void rewriteReplacesTheWholeFile();
    void badFileIsLeftByteForByte();
    void folderWhereTheFileShouldBe();
    void fileSizeLimitKeepsTheOldRecord();
    void fullFilesystemKeepsTheOldRecord();
    void unprivilegedWriteKeepsTheOldRecord_data();
    void unprivilegedWriteKeepsTheOldRecord();
    void fileChangedBetweenReadAndWrite_data();
    void fileChangedBetweenReadAndWrite();
    void secondCopyIsKeptOut();

private:
    std::optional<ScratchFolder> m_dir;
    QString m_file;
};

void RecordTest::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("NB_DATA"));
}

void RecordTest::cleanup()
{
    m_dir.reset();
}

void RecordTest::format_data()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("12,5,7") << Record {12, 5, 7} << QByteArray::fromHex("31322C352C370D0A");
    QTest::newRow("zero") << Record {0, 0, 0} << QByteArray::fromHex("302C302C300D0A");
    QTest::newRow("negative") << Record {-1, 0, 0} << QByteArray::fromHex("2D312C302C300D0A");
    QTest::newRow("largest") << Record {32767, 59, 59}
                             << QByteArray::fromHex("33323736372C35392C35390D0A");
}

void RecordTest::format()
{
    QFETCH(Record, record);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QByteArray::fromStdString(formatRecord(record)), bytes);
    QCOMPARE(parseRecord(bytes.toStdString()), record);
}

void RecordTest::parseAccepts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Record>("record");
    QTest::newRow("no line end") << QByteArray("12,5,7") << Record {12, 5, 7};
    QTest::newRow("three lines") << QByteArray("12\r\n5\r\n7\r\n") << Record {12, 5, 7};
    QTest::newRow("bare line feeds") << QByteArray("12\n5\n7\n") << Record {12, 5, 7};
    QTest::newRow("a fourth number") << QByteArray("12,5,7,9\r\n") << Record {12, 5, 7};
    QTest::newRow("more lines") << QByteArray("12,5,7\r\n1,2,3\r\ngarbage") << Record {12, 5, 7};
    QTest::newRow("not carried") << QByteArray("0,0,75\r\n") << Record {0, 0, 75};
    QTest::newRow("blank lines in front") << QByteArray("\r\n\r\n  1,2,3") << Record {1, 2, 3};
    QTest::newRow("blanks and tabs around numbers")
        << QByteArray(" 1 ,\t2\t, 3 \r\n") << Record {1, 2, 3};
    QTest::newRow("plus sign") << QByteArray("+1,+2,+3") << Record {1, 2, 3};
    QTest::newRow("negative fields") << QByteArray("1,-5,-10\r\n") << Record {1, -5, -10};
    QTest::newRow("range ends") << QByteArray("-32768,32767,0") << Record {-32768, 32767, 0};
    QTest::newRow("leading zeros") << QByteArray("007,08,09") << Record {7, 8, 9};
}

void RecordTest::parseAccepts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Record, record);
    QCOMPARE(parseRecord(bytes.toStdString()), record);
}

void RecordTest::parseRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty file") << QByteArray("") << "ends before the first number";
    QTest::newRow("two numbers") << QByteArray("12,5\r\n") << "ends before the third number";
    QTest::newRow("hours too large") << QByteArray("40000,0,0") << "first number is outside";
    QTest::newRow("minutes too large") << QByteArray("1,40000,0") << "second number is outside";
    QTest::newRow("seconds too small") << QByteArray("1,2,-32769") << "third number is outside";
    QTest::newRow("far too large")
        << QByteArray("1,2,99999999999999999999999") << "third number is outside";
    QTest::newRow("fraction") << QByteArray("2.5,0,0") << "first number is not a whole number";
    QTest::newRow("text") << QByteArray("abc") << "first number is not a whole number";
    QTest::newRow("empty field") << QByteArray("1,,3") << "second number is not a whole number";
    QTest::newRow("blank inside a number")
        << QByteArray("1 2,3,4") << "first number is not a whole number";
    QTest::newRow("sign alone") << QByteArray("-,1,2") << "first number is not a whole number";
    QTest::newRow("semicolons") << QByteArray("1;2;3") << "first number is not a whole number";
}

void RecordTest::parseRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const auto failure = failureOf([&] { parseRecord(bytes.toStdString()); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadFileData);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(why), failure->what());
}

// ---- carrying, answers, total and badges

namespace {
JumpState recordState(int h, int m, int s)
{
    JumpState state;
    setRecord(state, Record {std::int16_t(h), std::int16_t(m), std::int16_t(s)});
    return state;
}
} // namespace

void RecordTest::carry_data()
{
    QTest::addColumn<Record>("before");
    QTest::addColumn<Record>("after");
    QTest::newRow("nothing to carry") << Record {11, 59, 59} << Record {11, 59, 59};
    QTest::newRow("seconds into a minute") << Record {0, 0, 75} << Record {0, 1, 15};
    QTest::newRow("into the hour") << Record {11, 59, 75} << Record {12, 0, 15};
    QTest::newRow("many minutes at once") << Record {0, 0, 32767} << Record {9, 6, 7};
    QTest::newRow("negatives are not carried") << Record {1, -5, -10} << Record {1, -5, -10};
    QTest::newRow("top hour, no carry needed") << Record {32767, 59, 59} << Record {32767, 59, 59};
}

void RecordTest::carry()
{
    QFETCH(Record, before);
    QFETCH(Record, after);
    JumpState state = recordState(before.hours, before.minutes, before.seconds);
    carryRecord(state);
    QCOMPARE(recordOf(state), after);
}

void RecordTest::carryOverflows()
{
    JumpState hour = recordState(32767, 59, 60);
    QCOMPARE(failureOf([&] { carryRecord(hour); })->kind(), FailureKind::Overflow);
    JumpState minute = recordState(0, 32767, 60);
    QCOMPARE(failureOf([&] { carryRecord(minute); })->kind(), FailureKind::Overflow);
}

void RecordTest::addJumpSeconds_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<double>("answer");
    QTest::addColumn<int>("after"); // -1: overflow
    QTest::newRow("plain") << 30 << 45.0 << 75;
    QTest::newRow("negative adds its magnitude") << 0 << -45.0 << 45;
    QTest::newRow("half to even, down") << 0 << 2.5 << 2;
    QTest::newRow("half to even, up") << 1 << 2.5 << 4;
    QTest::newRow("less than a half adds nothing") << 10 << 0.4 << 10;
    QTest::newRow("up to the top") << 0 << 32767.4 << 32767;
    QTest::newRow("past the top") << 8 << 32760.0 << -1;
    QTest::newRow("half past the top") << 0 << 32767.5 << -1;
}

void RecordTest::addJumpSeconds()
{
    QFETCH(int, before);
    QFETCH(double, answer);
    QFETCH(int, after);
    JumpState state = recordState(0, 0, before);
    if (after < 0) {
        QCOMPARE(failureOf([&] { nimbrel::addJumpSeconds(state, answer); })->kind(),
            FailureKind::Overflow);
        QCOMPARE(int(state.SECS), before);
    } else {
        nimbrel::addJumpSeconds(state, answer);
        QCOMPARE(int(state.SECS), after);
    }
}

void RecordTest::totalMessage_data()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<QString>("line");
    QTest::newRow("worked example") << Record {12, 0, 15} << "12 Hours, 0 Minutes, and 15 Seconds!";
    QTest::newRow("negatives") << Record {1, -5, -10} << "1 Hours, -5 Minutes, and -10 Seconds!";
    QTest::newRow("largest") << Record {32767, 59, 59}
                             << "32767 Hours, 59 Minutes, and 59 Seconds!";
}

void RecordTest::totalMessage()
{
    QFETCH(Record, record);
    QFETCH(QString, line);
    JumpState state = recordState(record.hours, record.minutes, record.seconds);
    QCOMPARE(QString::fromStdString(nimbrel::totalMessage(state)),
        QStringLiteral("You have now fallen for a total of\r\n") + line);
}

void RecordTest::badges_data()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<QString>("badge"); // "" for none
    QTest::newRow("12:00:00") << Record {12, 0, 0} << "Time for that Gold Nimbrel Badge!";
    QTest::newRow("12:05:59") << Record {12, 5, 59} << "Time for that Gold Nimbrel Badge!";
    QTest::newRow("12:06:00") << Record {12, 6, 0} << "";
    QTest::newRow("11:59:59") << Record {11, 59, 59} << "";
    QTest::newRow("24:00:00") << Record {24, 0, 0} << "Time for that Diamond Nimbrel Badge!";
    QTest::newRow("36:01:00") << Record {36, 1, 0} << "Time for that 2X Diamond Nimbrel Badge!";
    QTest::newRow("120:05:00") << Record {120, 5, 0} << "Time for that 9X Diamond Nimbrel Badge!";
    QTest::newRow("132:03:00") << Record {132, 3, 0} << "Time for that Ruby Nimbrel Badge!";
    QTest::newRow("144:00:00") << Record {144, 0, 0} << "";
    QTest::newRow("0:00:00") << Record {0, 0, 0} << "";
    QTest::newRow("13:00:00") << Record {13, 0, 0} << "";
    QTest::newRow("negative minutes") << Record {12, -1, 0} << "";
    QTest::newRow("negative hours") << Record {-12, 0, 0} << "";
}

void RecordTest::badges()
{
    QFETCH(Record, record);
    QFETCH(QString, badge);
    JumpState state = recordState(record.hours, record.minutes, record.seconds);
    const auto found = badgeFor(state);
    QCOMPARE(found ? QString::fromUtf8(found->data(), qsizetype(found->size())) : QString(), badge);
}

// ---- the file on disk

void RecordTest::missingFileIsNotCreated()
{
    RecordFile file {std::string(recordFileName)};
    const auto failure = failureOf([&] { file.read(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileNotFound);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(m_dir->path()), failure->what());
    QVERIFY(entries(m_dir->path()).isEmpty());
}

void RecordTest::rewriteReplacesTheWholeFile()
{
    put(m_file, "12,5,7\r\n1,2,3\r\nmore");
    RecordFile file {std::string(recordFileName)};
    QCOMPARE(file.read(), (Record {12, 5, 7}));
    file.write(Record {12, 0, 15});
    QCOMPARE(contents(m_file), QByteArray::fromHex("31322C302C31350D0A"));
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("NB_DATA")});
}

void RecordTest::badFileIsLeftByteForByte()
{
    const QByteArray bad("40000,0,0\r\n");
    put(m_file, bad);
    RecordFile file {std::string(recordFileName)};
    const auto failure = failureOf([&] { file.read(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadFileData);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(QStringLiteral("\"NB_DATA\" in")),
        failure->what());
    QCOMPARE(contents(m_file), bad);
}

void RecordTest::folderWhereTheFileShouldBe()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("NB_DATA")));
    RecordFile file {std::string(recordFileName)};
    const auto readFailure = failureOf([&] { file.read(); });
    QVERIFY(readFailure);
    QCOMPARE(readFailure->kind(), FailureKind::FileIo);
    QVERIFY2(QString::fromStdString(readFailure->detail()).contains(QStringLiteral("folder")),
        readFailure->what());

    const auto writeFailure = failureOf([&] { file.write(Record {1, 2, 3}); });
    QVERIFY(writeFailure);
    QVERIFY(QFileInfo(m_file).isDir());
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("NB_DATA")});
}

// A write cut short must not leave a short record behind: RLIMIT_FSIZE makes every file
// this process writes stop after four bytes.
void RecordTest::fileSizeLimitKeepsTheOldRecord()
{
    const QByteArray old("11,59,30\r\n");
    put(m_file, old);
    RecordFile file {std::string(recordFileName)};
    file.read();

    rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const auto failure = failureOf([&] { file.write(Record {12, 0, 15}); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QCOMPARE(contents(m_file), old);
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("NB_DATA")});
}

void RecordTest::fullFilesystemKeepsTheOldRecord()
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
    put(record, old);
    RecordFile file {std::string(recordFileName)};
    file.read();
    {
        // Fill every last block.
        QFile filler(mountPoint + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
        while (filler.write("x", 1) == 1) { }
    }
    const auto failure = failureOf([&] { file.write(Record {12, 0, 15}); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QCOMPARE(contents(record), old);
    QCOMPARE(
        entries(mountPoint), (QStringList {QStringLiteral("NB_DATA"), QStringLiteral("filler")}));
}

void RecordTest::unprivilegedWriteKeepsTheOldRecord_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::newRow("read-only folder") << 0555 << 0644;
    QTest::newRow("read-only file") << 0777 << 0444;
}

// Root may write anywhere, so the child that tries drops to an unprivileged user first.
void RecordTest::unprivilegedWriteKeepsTheOldRecord()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    const QString folder = m_dir->filePath(QStringLiteral("jumps"));
    QVERIFY(QDir().mkdir(folder));
    const QString record = folder + QStringLiteral("/NB_DATA");
    const QByteArray old("11,59,30\r\n");
    put(record, old);
    QVERIFY(::chmod(QFile::encodeName(record).constData(), mode_t(fileMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    auto restore = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });

    QProcess child;
    child.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NIMBREL_TEST_CHILD"), QStringLiteral("write"));
    child.setProcessEnvironment(env);
    // The build folder may be closed to other users: the writer runs from a copy beside the
    // record, which they can reach.
    const QString self = m_dir->filePath(QStringLiteral("writer"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), self));
    QVERIFY(::chmod(QFile::encodeName(self).constData(), 0755) == 0);
    if (geteuid() == 0) {
        child.start(QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                QStringLiteral("--clear-groups"), QStringLiteral("--"), self});
    } else {
        child.start(self);
    }
    QVERIFY(child.waitForFinished(20000));
    if (child.error() == QProcess::FailedToStart || child.exitCode() == 4
        || child.exitCode() >= 126)
        QSKIP("could not run the writer without privileges (setpriv)");
    QCOMPARE(child.exitCode(), 3); // the write failed, and said why
    QVERIFY2(child.readAllStandardError().contains("\"NB_DATA\" in"), "the failure names the file");
    QCOMPARE(contents(record), old);
    QCOMPARE(entries(folder), QStringList {QStringLiteral("NB_DATA")});
}

void RecordTest::fileChangedBetweenReadAndWrite_data()
{
    QTest::addColumn<QByteArray>("meanwhile"); // "" removes the file
    QTest::newRow("rewritten by another program") << QByteArray("20,0,0\r\n");
    QTest::newRow("removed") << QByteArray();
}

void RecordTest::fileChangedBetweenReadAndWrite()
{
    QFETCH(QByteArray, meanwhile);
    put(m_file, "11,59,30\r\n");
    RecordFile file {std::string(recordFileName)};
    file.read();
    if (meanwhile.isEmpty())
        QVERIFY(QFile::remove(m_file));
    else
        put(m_file, meanwhile);

    const auto failure = failureOf([&] { file.write(Record {12, 0, 15}); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(QStringLiteral("another program")),
        failure->what());
    if (meanwhile.isEmpty())
        QVERIFY(entries(m_dir->path()).isEmpty());
    else
        QCOMPARE(contents(m_file), meanwhile);
}

void RecordTest::secondCopyIsKeptOut()
{
    put(m_file, "1,2,3\r\n");
    QProcess other;
    other.setWorkingDirectory(m_dir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NIMBREL_TEST_CHILD"), QStringLiteral("hold-lock"));
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath());
    QVERIFY(other.waitForReadyRead(20000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("locked"));

    {
        const RecordLock mine {std::string(recordFileName)};
        QVERIFY(!mine.acquired());
    }

    // The other copy dies without cleaning up: its lock is stale and taken over.
    other.kill();
    QVERIFY(other.waitForFinished(20000));
    {
        const RecordLock mine {std::string(recordFileName)};
        QVERIFY(mine.acquired());
    }
    QCOMPARE(entries(m_dir->path()), QStringList {QStringLiteral("NB_DATA")});
    QCOMPARE(contents(m_file), QByteArray("1,2,3\r\n"));
}

int main(int argc, char* argv[])
{
    if (const char* mode = std::getenv("NIMBREL_TEST_CHILD"))
        return runAsChild(mode);
    QCoreApplication app(argc, argv);
    RecordTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_record.moc"
