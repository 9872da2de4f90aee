// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/jump.h"
#include "core/plausibility.h"
#include "runtime/failure.h"
#include "tests/support/exact.h"
#include "tests/support/failures.h"

#include <QTest>

using namespace nimbrel;

// Checks the fall time, the time to impact, the text shown for them and the verdicts on altitudes
// and velocity. Rows of typed inputs go through inputs() into a JumpState, the function under test
// works on that state, and the slot compares both what it returns and what it leaves in the
// fields. Computed figures are compared through exact(), so even a change in the order of
// floating-point operations can fail a test. Boundary rows come in pairs, one on the limit and one
// just past it.
Q_DECLARE_METATYPE(nimbrel::FailureKind)
Q_DECLARE_METATYPE(nimbrel::MsgStyle)
Q_DECLARE_METATYPE(nimbrel::NextStep)

namespace {

// Only the three typed values are set. Several tests rely on the result fields starting at 0.0 to
// see that a function has not written them.
JumpState inputs(double TV, double AX, double AD)
{
    JumpState state;
    state.TV = TV;
    state.AX = AX;
    state.AD = AD;
    return state;
}

} // namespace

// The figures are compared exactly: every step is rounded on its own, in a fixed order.
class JumpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workedExampleStepByStep();
    void fallTime_data();
    void fallTime();
    void timeToImpact_data();
    void timeToImpact();
    void zeroVelocityDividesByZero_data();
    void zeroVelocityDividesByZero();
    void formulasTouchOnlyTheirOwnFields();
    void resultText_data();
    void resultText();
    void resultTextOverflows_data();
    void resultTextOverflows();

    void verdicts_data();
    void verdicts();
    void belowGroundCount_data();
    void belowGroundCount();
    void belowGroundCountOverflows();
};

// Pins the parts as well as the sum, so a wrong figure can be traced to its step: 62.0396 in TAT
// plus 5.4995 in TTV give 67.5391 in TFT, shown as 68.
void JumpTest::workedExampleStepByStep()
{
    JumpState state = inputs(120, 13500, 2500);
    computeFallTime(state);
    QCOMPARE(exact(state.TAT), exact(62.03957333333334));
    QCOMPARE(exact(state.TTV), exact(5.499541704857928));
    QCOMPARE(exact(state.TFT), exact(67.53911503819127));
    QCOMPARE(QString::fromStdString(nimbrel::resultText(state.TFT)), QStringLiteral("68 seconds"));
}

void JumpTest::fallTime_data()
{
    QTest::addColumn<double>("TV");
    QTest::addColumn<double>("AX");
    QTest::addColumn<double>("AD");
    QTest::addColumn<double>("TFT");
    QTest::addColumn<QString>("shown");

    QTest::newRow("defaults") << 120.0 << 13500.0 << 2500.0 << 67.53911503819127 << "68 seconds";
    QTest::newRow("180 mph") << 180.0 << 13500.0 << 2500.0 << 49.364228112842454 << "49 seconds";
    QTest::newRow("500 mph") << 500.0 << 13500.0 << 2500.0 << 36.650757103574705 << "37 seconds";
    // Equal altitudes are no special case: with no height between exit and deployment about 5.2
    // seconds still come out.
    QTest::newRow("exit at deployment")
        << 120.0 << 2500.0 << 2500.0 << 5.2057817048579285 << "5 seconds";
    // The result is not clamped at zero. TFT keeps -0.46, and only the text rounds it to 0,
    // without a sign.
    QTest::newRow("deployment above exit")
        << 120.0 << 2500.0 << 3500.0 << -0.4608849618087385 << "0 seconds";
    // A negative velocity is computed, not refused, and gives the default row's figure with its
    // sign turned.
    QTest::newRow("negative velocity")
        << -120.0 << 13500.0 << 2500.0 << -67.53911503819127 << "-68 seconds";
    QTest::newRow("five million feet")
        << 120.0 << 5000000.0 << 2500.0 << 28324.37244837153 << "28324 seconds";
}

void JumpTest::fallTime()
{
    QFETCH(double, TV);
    QFETCH(double, AX);
    QFETCH(double, AD);
    QFETCH(double, TFT);
    QFETCH(QString, shown);
    JumpState state = inputs(TV, AX, AD);
    // The returned value and the stored field must agree to the last bit, so both are checked.
    const double returned = computeFallTime(state);
    QCOMPARE(exact(state.TFT), exact(TFT));
    QCOMPARE(exact(returned), exact(TFT)); // the time the window shows
    QCOMPARE(QString::fromStdString(nimbrel::resultText(state.TFT)), shown);
}

void JumpTest::timeToImpact_data()
{
    QTest::addColumn<double>("TV");
    QTest::addColumn<double>("AD");
    QTest::addColumn<double>("TGI");
    QTest::addColumn<QString>("shown");

    QTest::newRow("defaults") << 120.0 << 2500.0 << 14.166666666666668 << "14 seconds";
    // The figures here equal AD / TV x 0.68: 2625 / 170 x 0.68 = 10.5, which goes to 10, and 2300
    // / 136 x 0.68 = 11.5, which goes to 12. Rounding half up would fail the first.
    QTest::newRow("tie goes down to even") << 170.0 << 2625.0 << 10.5 << "10 seconds";
    QTest::newRow("tie goes up to even") << 136.0 << 2300.0 << 11.5 << "12 seconds";
    QTest::newRow("76.5") << 120.0 << 13500.0 << 76.5 << "76 seconds";
    QTest::newRow("on the ground") << 120.0 << 0.0 << 0.0 << "0 seconds";
    QTest::newRow("below ground") << 120.0 << -500.0 << -2.8333333333333335 << "-3 seconds";
}

void JumpTest::timeToImpact()
{
    QFETCH(double, TV);
    QFETCH(double, AD);
    QFETCH(double, TGI);
    QFETCH(QString, shown);
    // The exit altitude plays no part in this formula. An unlikely 99999 makes a result that used
    // it by mistake stand out.
    JumpState state = inputs(TV, 99999.0, AD);
    const double returned = computeTimeToImpact(state);
    QCOMPARE(exact(state.TGI), exact(TGI));
    QCOMPARE(exact(returned), exact(TGI));
    QCOMPARE(QString::fromStdString(nimbrel::resultText(state.TGI)), shown);
}

void JumpTest::zeroVelocityDividesByZero_data()
{
    QTest::addColumn<double>("TV");
    QTest::newRow("zero") << 0.0;
    // Negative zero compares equal to zero and must fail the same way, rather than yield an
    // infinity of the other sign.
    QTest::newRow("negative zero") << -0.0;
}

void JumpTest::zeroVelocityDividesByZero()
{
    QFETCH(double, TV);
    JumpState state = inputs(TV, 13500, 2500);
    QCOMPARE(kindOf(failureOf([&] { computeFallTime(state); })), FailureKind::DivisionByZero);
    QCOMPARE(kindOf(failureOf([&] { computeTimeToImpact(state); })), FailureKind::DivisionByZero);
    // Neither failed call may store a result: both fields still hold their starting 0.0.
    QCOMPARE(exact(state.TFT), exact(0.0));
    QCOMPARE(exact(state.TGI), exact(0.0));

    JumpState huge = inputs(1e200, 13500, 2500); // TV squared leaves the doubles
    // 1e200 squared would be 1e400, above the largest double of about 1.8e308, and must be
    // reported as a failure instead of going on as infinity.
    QCOMPARE(kindOf(failureOf([&] { computeFallTime(huge); })), FailureKind::Overflow);
}

// The order matters. The fall-time fields can only be seen untouched before computeFallTime runs,
// and TGI must then survive that call.
void JumpTest::formulasTouchOnlyTheirOwnFields()
{
    JumpState state = inputs(120, 13500, 2500);
    computeTimeToImpact(state);
    QCOMPARE(exact(state.TFT), exact(0.0));
    QCOMPARE(exact(state.TAT), exact(0.0));
    computeFallTime(state);
    QCOMPARE(exact(state.TGI), exact(14.166666666666668));
}

void JumpTest::resultText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("negative rounding to zero has no sign") << -0.4 << "0 seconds";
    QTest::newRow("top of the range") << 32767.49 << "32767 seconds";
    // -32768.5 is a tie that goes to the even -32768 and still fits, whereas 32767.5 goes to 32768
    // and does not. The two ends of the range are therefore not mirror images.
    QTest::newRow("bottom of the range") << -32768.5 << "-32768 seconds";
}

void JumpTest::resultText()
{
    QFETCH(double, seconds);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(nimbrel::resultText(seconds)), shown);
}

void JumpTest::resultTextOverflows_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("six million feet") << 33991.03911503819;
    QTest::newRow("half past the top") << 32767.5;
    // Just past the tie, -32768.51 rounds to -32769, one below the 16-bit range.
    QTest::newRow("below the bottom") << -32768.51;
}

void JumpTest::resultTextOverflows()
{
    QFETCH(double, seconds);
    QCOMPARE(kindOf(failureOf([&] { nimbrel::resultText(seconds); })), FailureKind::Overflow);
}

// ---- plausibility

namespace {
const char* const none = "";
}

void JumpTest::verdicts_data()
{
    QTest::addColumn<double>("TV");
    QTest::addColumn<double>("AX");
    QTest::addColumn<double>("AD");
    QTest::addColumn<QString>("exit"); // first line of the message, "" for none
    QTest::addColumn<QString>("deploy");
    QTest::addColumn<QString>("velocity");

    QTest::newRow("defaults pass") << 120.0 << 13500.0 << 2500.0 << none << none << none;
    QTest::newRow("underground exit")
        << 120.0 << -100.0 << 2500.0 << "Uhh...like, you tryin' to exit from" << none << none;
    // The deployment altitude is higher than the exit here, but the ground verdict comes before
    // the one about falling up.
    QTest::newRow("on the ground")
        << 120.0 << 0.0 << 2500.0 << "You can't jump dumbass...you're on the GROUND!" << none
        << none;
    QTest::newRow("high altitude, lower bound")
        << 120.0 << 16000.0 << 2500.0 << "Gotta love those High Altitude jumps!" << none << none;
    QTest::newRow("high altitude, upper bound")
        << 120.0 << 100000.0 << 2500.0 << "Gotta love those High Altitude jumps!" << none << none;
    // An exit from 16000 to 100000 feet gets this verdict before the two altitudes are compared,
    // so 20000 below 25000 does not count as falling up.
    QTest::newRow("high altitude ignores a higher deployment")
        << 120.0 << 20000.0 << 25000.0 << "Gotta love those High Altitude jumps!" << none << none;
    QTest::newRow("space") << 120.0 << 100000.5 << 2500.0 << "You're in Outer Freakin' Space!"
                           << none << none;
    QTest::newRow("just below high altitude") << 120.0 << 15999.5 << 2500.0 << none << none << none;
    QTest::newRow("falling up") << 120.0 << 15999.0 << 16000.0 << "Ya can't fall UP dummy!" << none
                                << none;
    QTest::newRow("CRW") << 120.0 << 15999.0 << 15999.0 << "You're doing a CRW jump!" << none
                         << none;
    QTest::newRow("low pull at the bound")
        << 120.0 << 13500.0 << 2000.0 << none << "Low Pull - Ground Rush!" << none;
    // Low pull covers deployments above 0 up to and including 2000. Zero and negative altitudes
    // have verdicts of their own in the next rows.
    QTest::newRow("just above low pull") << 120.0 << 13500.0 << 2000.5 << none << none << none;
    QTest::newRow("splat") << 120.0 << 13500.0 << 0.0 << none << "SPLAT!  --- you just went in..."
                           << none;
    QTest::newRow("below ground") << 120.0 << 13500.0 << -1000.0 << none
                                  << "Too late to pull now SkyGod..." << none;
    QTest::newRow("superman") << -120.0 << 13500.0 << 2500.0 << none << none
                              << "Who do you think you are -";
    QTest::newRow("top speed") << 500.0 << 13500.0 << 2500.0 << none << none << none;
    QTest::newRow("past top speed")
        << 500.5 << 13500.0 << 2500.0 << none << none << "Get Real! - Noone falls THAT fast!";
}

void JumpTest::verdicts()
{
    QFETCH(double, TV);
    QFETCH(double, AX);
    QFETCH(double, AD);
    QFETCH(QString, exit);
    QFETCH(QString, deploy);
    QFETCH(QString, velocity);

    JumpState state = inputs(TV, AX, AD);
    // Messages can run over several lines, so only the text before the first CR LF is compared. A
    // missing verdict yields an empty string.
    auto firstLine = [](const std::optional<Verdict>& verdict) {
        return verdict
            ? QString::fromStdString(verdict->message).section(QStringLiteral("\r\n"), 0, 0)
            : QString();
    };
    QCOMPARE(firstLine(judgeExitAltitude(state)), exit);
    QCOMPARE(firstLine(judgeDeployAltitude(state)), deploy);
    QCOMPARE(firstLine(judgeVelocity(state)), velocity);
}

void JumpTest::belowGroundCount_data()
{
    QTest::addColumn<double>("AD");
    QTest::addColumn<double>("TV");
    QTest::addColumn<double>("AGO");
    QTest::addColumn<QString>("count");

    QTest::newRow("just above a half") << -1000.0 << 120.0 << 5.666666666666668 << "6";
    QTest::newRow("half goes to even") << -13500.0 << 120.0 << 76.5 << "76";
    // Plain rounding to the nearest would make 111 of 110.50000000000001. The expected 110 means
    // that an excess this small, left by the arithmetic, still counts as a tie and goes to the
    // even number.
    QTest::newRow("a hair above a half goes down")
        << -19500.0 << 120.0 << 110.50000000000001 << "110";
    QTest::newRow("negative velocity") << -1000.0 << -120.0 << -5.666666666666668 << "-6";
    QTest::newRow("under a second") << -30.0 << 120.0 << 0.17 << "0";
    // 5782499 / 120 x 0.68 = 32767.494, the last whole foot whose count fits in 16 bits.
    QTest::newRow("largest count") << -5782499.0 << 120.0 << 32767.494333333334 << "32767";
}

// Besides the message, judgeDeployAltitude leaves its working in the state: ADM is the depth as a
// positive number and AGO the unrounded seconds since impact.
void JumpTest::belowGroundCount()
{
    QFETCH(double, AD);
    QFETCH(double, TV);
    QFETCH(double, AGO);
    QFETCH(QString, count);

    JumpState state = inputs(TV, 13500, AD);
    const auto verdict = judgeDeployAltitude(state);
    // Ends the test when there is no verdict, since the lines below dereference it.
    QVERIFY(verdict);
    QCOMPARE(exact(state.ADM), exact(-AD));
    QCOMPARE(exact(state.AGO), exact(AGO));
    QCOMPARE(verdict->next, NextStep::EndProgram);
    QCOMPARE(verdict->style, MsgStyle::Exclamation);
    QCOMPARE(QString::fromStdString(verdict->message),
        QStringLiteral("Too late to pull now SkyGod...\r\n...you went in ") + count
            + QStringLiteral(" seconds ago!\r\nHaHaHa..."));
}

// One foot deeper than the largest count: 32767.5 goes to 32768 and overflows. Unlike the results
// after a division by zero, AGO is already stored when the failure comes.
void JumpTest::belowGroundCountOverflows()
{
    JumpState state = inputs(120, 13500, -5782500);
    QCOMPARE(kindOf(failureOf([&] { judgeDeployAltitude(state); })), FailureKind::Overflow);
    QCOMPARE(exact(state.AGO), exact(32767.500000000004));
}

// Qt Test runs the slots in the order in which the class declares them.
QTEST_GUILESS_MAIN(JumpTest)
#include "tst_jump.moc"
