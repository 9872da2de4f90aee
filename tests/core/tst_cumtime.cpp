// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cumtime.h"
#include "core/record.h"
#include "runtime/failure.h"
#include "tests/support/failures.h"
#include "tests/support/optionals.h"

#include <QTest>

using namespace nimbrel;

// Checks the arithmetic on a record of hours, minutes and seconds, from adding a jump and carrying
// over to wording the total and choosing a badge. Each function ending in _data fills a table, and
// Qt Test runs the slot of the same name once for every row. The slot loads the row into a fresh
// JumpState through recordState, so no row depends on another. Expected failures are caught by
// failureOf and compared by kind.
Q_DECLARE_METATYPE(nimbrel::Record)

// Carrying the record, adding a jump's seconds, the total and the badges.
class CumTimeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void carry_data();
    void carry();
    void carryOverflows();
    void addJumpSeconds_data();
    void addJumpSeconds();
    void totalMessage_data();
    void totalMessage();
    void badges_data();
    void badges();
};

namespace {
// The casts narrow to 16 bits, so callers must stay within -32768 to 32767. Fields not set here
// keep the defaults of JumpState.
JumpState recordState(int h, int m, int s)
{
    JumpState state;
    state.HRS = std::int16_t(h);
    state.MINS = std::int16_t(m);
    state.SECS = std::int16_t(s);
    return state;
}
} // namespace

void CumTimeTest::carry_data()
{
    QTest::addColumn<Record>("before");
    QTest::addColumn<Record>("after");
    QTest::newRow("nothing to carry") << Record {11, 59, 59} << Record {11, 59, 59};
    QTest::newRow("seconds into a minute") << Record {0, 0, 75} << Record {0, 1, 15};
    QTest::newRow("into the hour") << Record {11, 59, 75} << Record {12, 0, 15};
    // 32767 seconds are 546 minutes and 7 seconds, and 546 minutes are 9 hours and 6 minutes: the
    // carry has to divide, not just move one unit up.
    QTest::newRow("many minutes at once") << Record {0, 0, 32767} << Record {9, 6, 7};
    QTest::newRow("negatives are not carried") << Record {1, -5, -10} << Record {1, -5, -10};
    QTest::newRow("top hour, no carry needed") << Record {32767, 59, 59} << Record {32767, 59, 59};
}

void CumTimeTest::carry()
{
    QFETCH(Record, before);
    QFETCH(Record, after);
    JumpState state = recordState(before.hours, before.minutes, before.seconds);
    carryRecord(state);
    QCOMPARE((Record {state.HRS, state.MINS, state.SECS}), after);
}

// In the first case 60 seconds make minute 60, which makes hour 32768, one past 16 bits. In the
// second the minutes reach 32768 before they are carried. As hours they would fit (546 hours, 8
// minutes), but the sum in between must fail all the same.
void CumTimeTest::carryOverflows()
{
    JumpState hour = recordState(32767, 59, 60);
    QCOMPARE(kindOf(failureOf([&] { carryRecord(hour); })), FailureKind::Overflow);
    JumpState minute = recordState(0, 32767, 60);
    QCOMPARE(kindOf(failureOf([&] { carryRecord(minute); })), FailureKind::Overflow);
}

void CumTimeTest::addJumpSeconds_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<double>("answer");
    QTest::addColumn<std::optional<int>>("after"); // none: overflow
    const std::optional<int> overflow;
    QTest::newRow("plain") << 30 << 45.0 << std::optional(75);
    QTest::newRow("negative adds its magnitude") << 0 << -45.0 << std::optional(45);
    QTest::newRow("half to even, down") << 0 << 2.5 << std::optional(2);
    // The sum is rounded, not the answer: 1 + 2.5 = 3.5 goes to 4, while rounding 2.5 first would
    // give 3.
    QTest::newRow("half to even, up") << 1 << 2.5 << std::optional(4);
    QTest::newRow("less than a half adds nothing") << 10 << 0.4 << std::optional(10);
    QTest::newRow("up to the top") << 0 << 32767.4 << std::optional(32767);
    QTest::newRow("past the top") << 8 << 32760.0 << overflow;
    // 32767.5 is a tie whose even neighbour is 32768, so it overflows, while 32767.4 above still
    // rounds down into range.
    QTest::newRow("half past the top") << 0 << 32767.5 << overflow;
}

void CumTimeTest::addJumpSeconds()
{
    QFETCH(int, before);
    QFETCH(double, answer);
    QFETCH(std::optional<int>, after);
    JumpState state = recordState(0, 0, before);
    if (!after) {
        // The nimbrel:: prefix is needed because the slot of the same name hides the function
        // inside this class.
        QCOMPARE(kindOf(failureOf([&] { nimbrel::addJumpSeconds(state, answer); })),
            FailureKind::Overflow);
        // A failed addition must leave the old seconds in place, not a wrapped or partly updated
        // value.
        QCOMPARE(int(state.SECS), before);
    } else {
        nimbrel::addJumpSeconds(state, answer);
        QCOMPARE(int(state.SECS), *after);
    }
}

void CumTimeTest::totalMessage_data()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<QString>("line");
    QTest::newRow("worked example") << Record {12, 0, 15} << "12 Hours, 0 Minutes, and 15 Seconds!";
    QTest::newRow("negatives") << Record {1, -5, -10} << "1 Hours, -5 Minutes, and -10 Seconds!";
    QTest::newRow("largest") << Record {32767, 59, 59}
                             << "32767 Hours, 59 Minutes, and 59 Seconds!";
}

void CumTimeTest::totalMessage()
{
    QFETCH(Record, record);
    QFETCH(QString, line);
    JumpState state = recordState(record.hours, record.minutes, record.seconds);
    QCOMPARE(QString::fromStdString(nimbrel::totalMessage(state)),
        QStringLiteral("You have now fallen for a total of\r\n") + line);
}

void CumTimeTest::badges_data()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<std::optional<QString>>("badge");
    const std::optional<QString> none;
    const auto badge = [](const char* text) { return std::optional(QString::fromLatin1(text)); };
    // The three rows from here mark the window: minutes 0 to 5 earn the badge whatever the
    // seconds, and minute 6 is too late.
    QTest::newRow("12:00:00") << Record {12, 0, 0} << badge("Time for that Gold Nimbrel Badge!");
    QTest::newRow("12:05:59") << Record {12, 5, 59} << badge("Time for that Gold Nimbrel Badge!");
    QTest::newRow("12:06:00") << Record {12, 6, 0} << none;
    QTest::newRow("11:59:59") << Record {11, 59, 59} << none;
    QTest::newRow("24:00:00") << Record {24, 0, 0} << badge("Time for that Diamond Nimbrel Badge!");
    QTest::newRow("36:01:00") << Record {36, 1, 0}
                              << badge("Time for that 2X Diamond Nimbrel Badge!");
    // The multiplier is the hours divided by 12, less one: 36 hours give 2X and 120 hours give 9X.
    // At 132 hours the Ruby text takes over from the multiples.
    QTest::newRow("120:05:00") << Record {120, 5, 0}
                               << badge("Time for that 9X Diamond Nimbrel Badge!");
    QTest::newRow("132:03:00") << Record {132, 3, 0} << badge("Time for that Ruby Nimbrel Badge!");
    // 144 and 0 are multiples of 12 too, yet earn nothing, so divisibility alone must not choose a
    // badge.
    QTest::newRow("144:00:00") << Record {144, 0, 0} << none;
    QTest::newRow("0:00:00") << Record {0, 0, 0} << none;
    QTest::newRow("13:00:00") << Record {13, 0, 0} << none;
    QTest::newRow("negative minutes") << Record {12, -1, 0} << none;
    QTest::newRow("negative hours") << Record {-12, 0, 0} << none;
}

void CumTimeTest::badges()
{
    QFETCH(Record, record);
    QFETCH(std::optional<QString>, badge);
    JumpState state = recordState(record.hours, record.minutes, record.seconds);
    const auto found = badgeFor(state);
    QCOMPARE(found ? std::optional(QString::fromUtf8(*found)) : std::nullopt, badge);
}

// The main made here needs no display. The moc file is included below because the Q_OBJECT class
// is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(CumTimeTest)
#include "tst_cumtime.moc"
