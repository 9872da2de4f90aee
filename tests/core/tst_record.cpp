// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cumtime.h"
#include "core/record.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/scratchfolder.h"

#include <QTest>

using namespace nimbrel;

Q_DECLARE_METATYPE(nimbrel::Record)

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
    void onlyTheFrontIsRead_data();
    void onlyTheFrontIsRead();
    void fileChangedBetweenReadAndWrite_data();
    void fileChangedBetweenReadAndWrite();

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
    QCOMPARE(kindOf(failureOf([&] { carryRecord(hour); })), FailureKind::Overflow);
    JumpState minute = recordState(0, 32767, 60);
    QCOMPARE(kindOf(failureOf([&] { carryRecord(minute); })), FailureKind::Overflow);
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
        QCOMPARE(kindOf(failureOf([&] { nimbrel::addJumpSeconds(state, answer); })),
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
    QVERIFY(m_dir->entries().isEmpty());
}

void RecordTest::rewriteReplacesTheWholeFile()
{
    writeFile(m_file, "12,5,7\r\n1,2,3\r\nmore");
    RecordFile file {std::string(recordFileName)};
    QCOMPARE(file.read(), (Record {12, 5, 7}));
    file.write(Record {12, 0, 15});
    QCOMPARE(readFile(m_file), QByteArray::fromHex("31322C302C31350D0A"));
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

void RecordTest::badFileIsLeftByteForByte()
{
    const QByteArray bad("40000,0,0\r\n");
    writeFile(m_file, bad);
    RecordFile file {std::string(recordFileName)};
    const auto failure = failureOf([&] { file.read(); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadFileData);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(QStringLiteral("\"NB_DATA\" in")),
        failure->what());
    QCOMPARE(readFile(m_file), bad);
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
    QCOMPARE(m_dir->entries(), QStringList {QStringLiteral("NB_DATA")});
}

// The record is one short line: a huge file behind it is never read, and a file with no
// line end near its front is no record.
void RecordTest::onlyTheFrontIsRead_data()
{
    QTest::addColumn<QByteArray>("front");
    QTest::addColumn<qint64>("size"); // grown to this, sparse, behind the front
    QTest::addColumn<QString>("why"); // "" when the record is 1, 2, 3
    QTest::newRow("a valid line before 6 GB")
        << QByteArray("1,2,3\r\n") << (qint64(6) << 30) << QString();
    QTest::newRow("no line end in the first 4096 bytes")
        << QByteArray(5000, '1') << qint64(0) << QStringLiteral("no line end in its first 4096");
    QTest::newRow("a number cut at 4096 bytes is not read short")
        << (QByteArray("1\r\n2\r\n") + QByteArray(4086, ' ') + "34567\r\n") << qint64(0)
        << QStringLiteral("ends before the third number");
}

void RecordTest::onlyTheFrontIsRead()
{
    QFETCH(QByteArray, front);
    QFETCH(qint64, size);
    QFETCH(QString, why);
    writeFile(m_file, front);
    if (size > 0)
        QVERIFY(QFile::resize(m_file, size));
    RecordFile file {std::string(recordFileName)};
    const auto failure = failureOf([&] { QCOMPARE(file.read(), (Record {1, 2, 3})); });
    if (why.isEmpty()) {
        QVERIFY2(!failure, failure ? failure->what() : "");
        return;
    }
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadFileData);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(why), failure->what());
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
    writeFile(m_file, "11,59,30\r\n");
    RecordFile file {std::string(recordFileName)};
    file.read();
    if (meanwhile.isEmpty())
        QVERIFY(QFile::remove(m_file));
    else
        writeFile(m_file, meanwhile);

    const auto failure = failureOf([&] { file.write(Record {12, 0, 15}); });
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::FileIo);
    QVERIFY2(QString::fromStdString(failure->detail()).contains(QStringLiteral("another program")),
        failure->what());
    if (meanwhile.isEmpty())
        QVERIFY(m_dir->entries().isEmpty());
    else
        QCOMPARE(readFile(m_file), meanwhile);
}

QTEST_GUILESS_MAIN(RecordTest)
#include "tst_record.moc"
