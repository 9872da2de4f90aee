// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/checked.h"
#include "runtime/convert.h"
#include "runtime/failure.h"
#include "tests/support/exact.h"
#include "tests/support/failures.h"
#include "tests/support/optionals.h"
#include "tests/support/skips.h"

#include <QScopeGuard>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

using namespace nimbrel;

// Feeds tables of numbers and texts to the conversions between text, doubles and 16-bit whole
// numbers, and to the arithmetic that reports overflow and division by zero as failures. Qt Test
// runs a slot once for each row added by the slot of the same name ending in _data. Results are
// compared with the expected column; where a failure is due, failsWith checks its kind. Doubles
// mostly pass through exact first, because QCOMPARE alone accepts two doubles that are merely
// close. The locale test changes state of the whole process and puts it back.
Q_DECLARE_METATYPE(nimbrel::FailureKind)

namespace {

// A failure of another kind makes this false, so a test cannot pass on the wrong error.
template<class F> bool failsWith(F&& f, FailureKind kind)
{
    return kindOf(failureOf(std::forward<F>(f))) == kind;
}

} // namespace

class ConversionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textToNumber_data();
    void textToNumber();
    void textToNumberTooLarge();
    void toWhole_data();
    void toWhole();
    void textToWhole_data();
    void textToWhole();
    void textToWholeShowsNoNumber_data();
    void textToWholeShowsNoNumber();
    void numberToText_data();
    void numberToText();
    void numberToTextReadsBack_data();
    void numberToTextReadsBack();
    void wholeToText_data();
    void wholeToText();
    void commaLocaleChangesNothing();
    void checkedDoubles();
    void checkedWholeNumbers_data();
    void checkedWholeNumbers();
};

// The number is the longest prefix that reads as one: leading blanks are skipped, whatever follows
// is ignored, and a text that starts with no number gives 0 rather than a failure.
void ConversionsTest::textToNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("whole") << QByteArray("120") << 120.0;
    QTest::newRow("fraction") << QByteArray("0.68") << 0.68;
    QTest::newRow("leading blanks") << QByteArray("   13500") << 13500.0;
    QTest::newRow("leading tab") << QByteArray("\t2500") << 2500.0;
    QTest::newRow("negative") << QByteArray("-45") << -45.0;
    QTest::newRow("plus sign") << QByteArray("+45") << 45.0;
    QTest::newRow("no leading digit") << QByteArray(".5") << 0.5;
    QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
    QTest::newRow("exponent") << QByteArray("1.5e3") << 1500.0;
    QTest::newRow("negative exponent") << QByteArray("25E-1") << 2.5;
    // An exponent counts only when digits follow it; otherwise the number ends before the "e",
    // here at 7.
    QTest::newRow("exponent without digits") << QByteArray("7e") << 7.0;
    QTest::newRow("exponent sign only") << QByteArray("7e+") << 7.0;
    QTest::newRow("trailing text") << QByteArray("45 seconds") << 45.0;
    QTest::newRow("second point") << QByteArray("1.2.3") << 1.2;
    QTest::newRow("comma is no decimal mark") << QByteArray("2,5") << 2.0;
    QTest::newRow("empty") << QByteArray("") << 0.0;
    QTest::newRow("blank") << QByteArray(" ") << 0.0;
    QTest::newRow("letters") << QByteArray("abc") << 0.0;
    QTest::newRow("sign alone") << QByteArray("-") << 0.0;
    QTest::newRow("point alone") << QByteArray(".") << 0.0;
    // The C library's strtod would accept this word and the next row's, and would read "0x1A" as
    // 26.
    QTest::newRow("infinity is no number") << QByteArray("inf") << 0.0;
    QTest::newRow("nan is no number") << QByteArray("nan") << 0.0;
    QTest::newRow("hexadecimal reads its zero") << QByteArray("0x1A") << 0.0;
    // Too small is no failure, while too large is one (textToNumberTooLarge).
    QTest::newRow("underflow is zero") << QByteArray("1e-999") << 0.0;
    QTest::newRow("blank inside a number ends it") << QByteArray("1 2") << 1.0;
    QTest::newRow("largest double")
        << QByteArray("1.7976931348623157e308") << std::numeric_limits<double>::max();
}

void ConversionsTest::textToNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    // The namespace must be written out: inside the class, the plain name finds the test slot
    // instead of the function under test.
    const double value = nimbrel::textToNumber(std::string_view(text.constData(), text.size()));
    QCOMPARE(exact(value), exact(expected));
}

void ConversionsTest::textToNumberTooLarge()
{
    // 1.8e308 lies just above the largest double, about 1.7977e308. The last text has an exponent
    // too large for a 32-bit int, which must not wrap round to a small one.
    for (const char* text : {"1e999", "-1e999", "1.8e308", "99999999999e99999999999999999"})
        QVERIFY2(failsWith([&] { nimbrel::textToNumber(text); }, FailureKind::Overflow), text);
    // Overflow is judged by the value, not by the exponent: zero stays zero at any power of ten,
    // and 0.001e310 is 1e307, which a double holds.
    QCOMPARE(nimbrel::textToNumber("0.000e999"), 0.0);
    QCOMPARE(exact(nimbrel::textToNumber("0.001e310")), exact(1e307));
}

// Rounds to the nearest whole number, and a tie goes to the even neighbour: 10.5 lies between 10
// and 11 and gives 10, 11.5 gives 12.
void ConversionsTest::toWhole_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("tie to even, down") << 10.5 << 10;
    QTest::newRow("tie to even, up") << 11.5 << 12;
    QTest::newRow("tie 76.5") << 76.5 << 76;
    QTest::newRow("negative tie") << -2.5 << -2;
    QTest::newRow("nearest below a half") << 67.49 << 67;
    QTest::newRow("fall time of the defaults") << 67.53911503819127 << 68;
    QTest::newRow("small negative") << -0.4608849618087385 << 0;
    // The range applies to the rounded result: 32767.4 is above the top, yet rounds down to it.
    QTest::newRow("top") << 32767.4 << 32767;
    QTest::newRow("bottom") << -32768.0 << -32768;
    // The neighbours are -32769 and -32768; the even one is also the one still in range.
    QTest::newRow("bottom tie goes to even") << -32768.5 << -32768;
}

void ConversionsTest::toWhole()
{
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(int(nimbrel::toWhole(value)), expected);
}

// The text must be a number as a whole, with blanks allowed on both sides. The rounding is that of
// toWhole, ties included.
void ConversionsTest::textToWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("15 digits just above a half") << QByteArray(" 5.66666666666667") << 6;
    QTest::newRow("tie to even") << QByteArray(" 76.5") << 76;
    QTest::newRow("tie to even again") << QByteArray(" 110.5") << 110;
    QTest::newRow("negative") << QByteArray("-5.66666666666667") << -6;
    QTest::newRow("blanks around") << QByteArray("  42  ") << 42;
    QTest::newRow("exponent") << QByteArray("1.2E+3") << 1200;
}

void ConversionsTest::textToWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    QCOMPARE(int(nimbrel::textToWhole(std::string_view(text.constData(), text.size()))), expected);
}

// Two kinds of failure are kept apart: TypeMismatch when the text as a whole is no number,
// Overflow when it is one whose rounded value leaves the 16-bit range. "12abc" fails here,
// although textToNumber takes the number in front of trailing text.
void ConversionsTest::textToWholeShowsNoNumber_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<FailureKind>("kind");

    QTest::newRow("empty") << QByteArray("") << FailureKind::TypeMismatch;
    QTest::newRow("letters") << QByteArray("abc") << FailureKind::TypeMismatch;
    QTest::newRow("trailing text") << QByteArray("12abc") << FailureKind::TypeMismatch;
    // The tie between 32767 and 32768 goes to the even 32768, one past the top. At the other end,
    // -32768.6 rounds to -32769.
    QTest::newRow("out of range") << QByteArray(" 32767.5") << FailureKind::Overflow;
    QTest::newRow("far out of range") << QByteArray("-32768.6") << FailureKind::Overflow;
}

void ConversionsTest::textToWholeShowsNoNumber()
{
    QFETCH(QByteArray, text);
    QFETCH(FailureKind, kind);
    QVERIFY(failsWith(
        [&] { nimbrel::textToWhole(std::string_view(text.constData(), text.size())); }, kind));
}

// A number that is not negative gets a blank where the minus sign would stand. At most 15
// significant digits are written, without trailing zeros.
void ConversionsTest::numberToText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("15 significant digits") << 5.666666666666668 << QByteArray(" 5.66666666666667");
    // Going through text can change a later rounding: this double is nearest to 111, but its text
    // " 110.5" is a tie, which textToWhole takes to 110.
    QTest::newRow("a hair above a half") << 110.50000000000001 << QByteArray(" 110.5");
    QTest::newRow("half") << 76.5 << QByteArray(" 76.5");
    QTest::newRow("negative") << -5.666666666666668 << QByteArray("-5.66666666666667");
    QTest::newRow("whole") << 12.0 << QByteArray(" 12");
    QTest::newRow("zero") << 0.0 << QByteArray(" 0");
    // printf would keep the sign and write "-0".
    QTest::newRow("negative zero is not negative") << -0.0 << QByteArray(" 0");
    QTest::newRow("fraction below one") << 0.17 << QByteArray(" 0.17");
    QTest::newRow("15 digits whole") << 123456789012345.0 << QByteArray(" 123456789012345");
    // 1e15 needs 16 digits before the point, one more than the row above, so it takes the exponent
    // form.
    QTest::newRow("large goes to exponent") << 1e15 << QByteArray(" 1E+15");
    QTest::newRow("large rounds to 15 digits")
        << 1234567890123456789.0 << QByteArray(" 1.23456789012346E+18");
    QTest::newRow("small") << 0.0001 << QByteArray(" 0.0001");
    // The exponent has at least two digits, hence "E-05"; 0.0001 is the smallest power of ten
    // still written plainly.
    QTest::newRow("smaller goes to exponent") << 0.00001 << QByteArray(" 1E-05");
    // Rounding to 15 digits goes up here, to a value above the largest double, so this text would
    // not read back.
    QTest::newRow("largest double")
        << std::numeric_limits<double>::max() << QByteArray(" 1.79769313486232E+308");
}

void ConversionsTest::numberToText()
{
    QFETCH(double, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(nimbrel::numberToText(value)), expected);
}

void ConversionsTest::numberToTextReadsBack_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << 32767.0;
    QTest::newRow("fraction") << 0.125;
    QTest::newRow("negative") << -2500.75;
    QTest::newRow("exponent form") << 3e20;
    QTest::newRow("tiny") << 2.5e-300;
}

// A number written with 15 digits reads back to itself when it has no more than 15.
void ConversionsTest::numberToTextReadsBack()
{
    QFETCH(double, value);
    // The text starts with a blank or a minus sign and may hold an exponent such as "E+20";
    // textToNumber has to accept each of these forms.
    QCOMPARE(exact(nimbrel::textToNumber(nimbrel::numberToText(value))), exact(value));
}

// Unlike numberToText, this puts no blank in front of zero or a positive number.
void ConversionsTest::wholeToText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zero") << 0 << QByteArray("0");
    QTest::newRow("positive, no blank") << 120 << QByteArray("120");
    QTest::newRow("negative") << -68 << QByteArray("-68");
    QTest::newRow("no grouping") << 32767 << QByteArray("32767");
    QTest::newRow("bottom") << -32768 << QByteArray("-32768");
}

void ConversionsTest::wholeToText()
{
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(nimbrel::wholeToText(std::int16_t(value))), expected);
}

// A program that adopts a comma-decimal locale must still read and write "." everywhere.
void ConversionsTest::commaLocaleChangesNothing()
{
#ifdef Q_OS_WASM
    QSKIP("the browser's C library (musl) writes \".\" in every locale: none has a comma");
#endif
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A copy is needed, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // The locale belongs to the whole process. The guard restores it however the slot is left,
    // also when a failed check or a skip returns early, so that later tests do not run with the
    // comma.
    const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, saved.c_str()); });
    // The POSIX name, then the Windows C runtime's; Windows always has the German locale.
    const bool adopted = std::setlocale(LC_ALL, "de_DE.UTF-8")
        || std::setlocale(LC_ALL, "German_Germany.1252") || std::setlocale(LC_ALL, "de-DE");
#ifdef Q_OS_WIN
    // A missing locale is a failure on Windows, but only a skip on other systems, where it may not
    // be installed.
    QVERIFY2(adopted, "no German locale under any of its Windows names");
#else
    if (!adopted)
        NIMBREL_SKIP_MISSING(
            "the de_DE.UTF-8 locale is not installed (scripts/deps test generates it)");
#endif
    // Proves that the comma is really in force; without it the checks below would pass without
    // testing anything.
    QCOMPARE(*std::localeconv()->decimal_point, ',');
    // A conversion that followed the locale would stop at the point and read 2, and would write
    // "5,66666666666667".
    const double read = nimbrel::textToNumber("2.5");
    const std::string written = nimbrel::numberToText(5.666666666666668);
    const int whole = nimbrel::textToWhole(" 76.5");

    QCOMPARE(exact(read), exact(2.5));
    QCOMPARE(QByteArray::fromStdString(written), QByteArray(" 5.66666666666667"));
    QCOMPARE(whole, 76);
}

void ConversionsTest::checkedDoubles()
{
    QCOMPARE(exact(checked::divide(0.68, 120.0)), exact(0.005666666666666667));
    QVERIFY(failsWith([] { checked::divide(0.68, 0.0); }, FailureKind::DivisionByZero));
    // Negative zero counts as zero too: the kind must be DivisionByZero, not the Overflow that an
    // infinite quotient would suggest.
    QVERIFY(failsWith([] { checked::divide(0.68, -0.0); }, FailureKind::DivisionByZero));
    const double big = std::numeric_limits<double>::max();
    QVERIFY(failsWith([&] { checked::multiply(big, 2.0); }, FailureKind::Overflow));
    QVERIFY(failsWith([&] { checked::add(big, big); }, FailureKind::Overflow));
    QVERIFY(failsWith([&] { checked::subtract(-big, big); }, FailureKind::Overflow));
    // Dividing by a small number that is not zero can overflow as well: the quotient is about
    // 1.8e318.
    QVERIFY(failsWith([&] { checked::divide(big, 1e-10); }, FailureKind::Overflow));
    QCOMPARE(checked::multiply(1e-300, 1e-300), 0.0); // underflow is no failure
}

void ConversionsTest::checkedWholeNumbers_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("add");
    QTest::addColumn<std::optional<int>>("expected"); // none: overflow

    const std::optional<int> overflow;
    QTest::newRow("add") << 59 << 1 << true << std::optional(60);
    QTest::newRow("add to the top") << 32766 << 1 << true << std::optional(32767);
    QTest::newRow("add past the top") << 32767 << 1 << true << overflow;
    QTest::newRow("subtract") << 75 << 60 << false << std::optional(15);
    QTest::newRow("subtract past the bottom") << -32768 << 1 << false << overflow;
}

void ConversionsTest::checkedWholeNumbers()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(bool, add);
    QFETCH(std::optional<int>, expected);
    // The operands must be 16 bits wide to reach the limit: 32767 + 1 is 32768, which an int would
    // hold without overflow.
    const auto x = std::int16_t(a);
    const auto y = std::int16_t(b);
    // Wrapped in a lambda so that one expression serves both branches: called for its value, or
    // handed to failsWith to catch its failure.
    auto run = [&] { return add ? checked::add(x, y) : checked::subtract(x, y); };
    if (expected)
        QCOMPARE(int(run()), *expected);
    else
        QVERIFY(failsWith(run, FailureKind::Overflow));
}

QTEST_GUILESS_MAIN(ConversionsTest)
#include "tst_conversions.moc"
