// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/record.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"

#include <QTest>

using namespace nimbrel;

// Checks how a record is turned into the bytes of its file and read back from them. One table
// pairs records with exact bytes and is run in both directions, one lists the looser spellings
// that parsing accepts, and one lists the input it refuses with the words the failure must
// contain. Parsing works on bytes in memory, so no file is touched.
Q_DECLARE_METATYPE(nimbrel::Record)

class RecordTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void format_data();
    void format();
    void parseAccepts_data();
    void parseAccepts();
    void parseRefuses_data();
    void parseRefuses();
};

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

// Besides the exact bytes, the round trip is checked: whatever formatRecord writes, parseRecord
// must read back as the same record.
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
    // A line end separates numbers just as a comma does, so a record may be spread over three
    // lines.
    QTest::newRow("three lines") << QByteArray("12\r\n5\r\n7\r\n") << Record {12, 5, 7};
    QTest::newRow("bare line feeds") << QByteArray("12\n5\n7\n") << Record {12, 5, 7};
    QTest::newRow("a fourth number") << QByteArray("12,5,7,9\r\n") << Record {12, 5, 7};
    // Parsing stops after the third number, so what follows on later lines need not even be
    // numeric.
    QTest::newRow("more lines") << QByteArray("12,5,7\r\n1,2,3\r\ngarbage") << Record {12, 5, 7};
    // 75 seconds stay 75: parsing checks the range of each number but does not carry into minutes.
    QTest::newRow("not carried") << QByteArray("0,0,75\r\n") << Record {0, 0, 75};
    QTest::newRow("blank lines in front") << QByteArray("\r\n\r\n  1,2,3") << Record {1, 2, 3};
    QTest::newRow("blanks and tabs around numbers")
        << QByteArray(" 1 ,\t2\t, 3 \r\n") << Record {1, 2, 3};
    QTest::newRow("plus sign") << QByteArray("+1,+2,+3") << Record {1, 2, 3};
    QTest::newRow("negative fields") << QByteArray("1,-5,-10\r\n") << Record {1, -5, -10};
    QTest::newRow("range ends") << QByteArray("-32768,32767,0") << Record {-32768, 32767, 0};
    // Leading zeros do not mean octal, in which 08 and 09 would be invalid.
    QTest::newRow("leading zeros") << QByteArray("007,08,09") << Record {7, 8, 9};
    // As Windows editors save it: Notepad's "UTF-8 with BOM" and "Unicode", and Windows
    // PowerShell 5.1's "echo 7,0,0 > NB_DATA" (UTF-16, little-endian).
    QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                                "7,0,0\r\n")
                                                  << Record {7, 0, 0};
    QTest::newRow("UTF-16 little-endian with a byte-order mark")
        << QByteArray::fromHex("FFFE37002C0030002C0030000D000A00") << Record {7, 0, 0};
    QTest::newRow("UTF-16 big-endian with a byte-order mark")
        << QByteArray::fromHex("FEFF00370030002C0030002C00310035") << Record {70, 0, 15};
    // Half a UTF-16 unit at the end is dropped and does not spoil the record before it.
    QTest::newRow("UTF-16 with an odd last byte")
        << QByteArray::fromHex("FFFE37002C0030002C0030000D") << Record {7, 0, 0};
}

void RecordTest::parseAccepts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Record, record);
    // toStdString goes by the array's length, so the zero bytes in the UTF-16 rows do not cut the
    // input short.
    QCOMPARE(parseRecord(bytes.toStdString()), record);
}

void RecordTest::parseRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty file") << QByteArray("") << "ends before the first number";
    // Input that runs out is told apart from a field that is present but wrong, and the message
    // names the first number missing.
    QTest::newRow("two numbers") << QByteArray("12,5\r\n") << "ends before the third number";
    QTest::newRow("hours too large") << QByteArray("40000,0,0") << "first number is outside";
    QTest::newRow("minutes too large") << QByteArray("1,40000,0") << "second number is outside";
    QTest::newRow("seconds too small") << QByteArray("1,2,-32769") << "third number is outside";
    // More digits than a 64-bit integer can hold must still be reported as out of range, not wrap
    // round to some value that fits.
    QTest::newRow("far too large")
        << QByteArray("1,2,99999999999999999999999") << "third number is outside";
    QTest::newRow("fraction") << QByteArray("2.5,0,0") << "first number is not a whole number";
    QTest::newRow("text") << QByteArray("abc") << "first number is not a whole number";
    // An empty field is refused rather than read as 0.
    QTest::newRow("empty field") << QByteArray("1,,3") << "second number is not a whole number";
    // A blank, unlike a line end, does not separate numbers: it may stand around one, but a digit
    // after it is an error.
    QTest::newRow("blank inside a number")
        << QByteArray("1 2,3,4") << "first number is not a whole number";
    QTest::newRow("sign alone") << QByteArray("-,1,2") << "first number is not a whole number";
    QTest::newRow("semicolons") << QByteArray("1;2;3") << "first number is not a whole number";
    // A character of UTF-16 that is no ASCII is no digit, nor are the bytes of one.
    QTest::newRow("UTF-16 with a character beyond ASCII") << QByteArray::fromHex(
        "FFFE37002C00300020012C0030000D000A00") << "second number is not a whole number";
    QTest::newRow("UTF-16 without a byte-order mark") << QByteArray::fromHex(
        "37002C0030002C0030000D000A00") << "first number is not a whole number";
    // Once the mark is taken off nothing is left, so the failure is the same as for an empty file.
    QTest::newRow("a byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << "ends before the first number";
}

void RecordTest::parseRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const auto failure = failureOf([&] { parseRecord(bytes.toStdString()); });
    // Stops here if nothing failed, because the next lines dereference the failure.
    QVERIFY(failure);
    QCOMPARE(failure->kind(), FailureKind::BadFileData);
    // Only a fragment of the detail is required, so the wording around it may change. The full
    // text is printed when the fragment is missing.
    QVERIFY2(QString::fromStdString(failure->detail()).contains(why), failure->what());
}

QTEST_GUILESS_MAIN(RecordTest)
#include "tst_record.moc"
