// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scriptedruntime.h"

#include <QTest>

using namespace nimbrel;

// How an event handler ends: by returning, by ending the program, or by a failure that
// nothing caught.
class EventsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handlerRunsToItsEnd();
    void endStopsTheHandlerAndEveryLaterEvent();
    void uncaughtFailureIsReportedThenEnds();
    void eventsDoNotNest();
    void skippingTrapGoesOnWithTheNextStep();
};

void EventsTest::handlerRunsToItsEnd()
{
    ScriptedRuntime rt;
    bool ran = false;
    QVERIFY(rt.runHandler([&] { ran = true; }));
    QVERIFY(ran);
    QVERIFY(!rt.hasEnded());
    // No exit code means that the program goes on; 0 would already mean a normal end.
    QVERIFY(!rt.exitCode());
}

void EventsTest::endStopsTheHandlerAndEveryLaterEvent()
{
    ScriptedRuntime rt;
    bool after = false;
    // endProgram does not return to the handler, yet control comes back here after runHandler, so
    // the test can look at the state left behind.
    rt.runHandler([&] {
        rt.endProgram();
        after = true; // must not run
    });
    QVERIFY(!after);
    QCOMPARE(rt.exitCode(), std::optional<int>(0));

    bool later = false;
    // Once the program has ended, runHandler returns false without calling the handler.
    QVERIFY(!rt.runHandler([&] { later = true; }));
    QVERIFY(!later);
    QVERIFY(rt.boxes().empty());
}

void EventsTest::uncaughtFailureIsReportedThenEnds()
{
    ScriptedRuntime rt;
    // The failure does not leave runHandler: it becomes one critical box and exit code 1, where
    // endProgram gives 0 and no box.
    rt.runHandler(
        [] { throw Failure(FailureKind::FileNotFound, "\"NB_DATA\" in \"/home/jumper\""); });
    QCOMPARE(rt.boxes().size(), std::size_t(1));
    const auto& report = rt.boxes().front();
    QCOMPARE(report.style, std::optional(MsgStyle::Critical));
    QCOMPARE(report.title, std::string("Nimbrel"));
    // The text joins a fixed start, the words for the kind and the failure's own detail.
    QCOMPARE(report.text,
        std::string("Run-time error: File not found: \"NB_DATA\" in \"/home/jumper\""));
    QCOMPARE(rt.exitCode(), std::optional<int>(1));
    QVERIFY(rt.problems().empty());
}

// Behind a modal box only the box answers; an event that slips through is dropped.
void EventsTest::eventsDoNotNest()
{
    ScriptedRuntime rt;
    bool inner = false;
    rt.runHandler([&] { QVERIFY(!rt.runHandler([&] { inner = true; })); });
    QVERIFY(!inner);
    // The refusal lasts only while the outer handler runs; afterwards events are taken again.
    QVERIFY(rt.runHandler([] {}));
}

void EventsTest::skippingTrapGoesOnWithTheNextStep()
{
    int steps = 0;
    skipOnFailure([&] {
        throw Failure(FailureKind::InvalidOperation);
        ++steps;
    });
    skipOnFailure([&] { ++steps; });
    // The throw skips the first increment and the trap swallows the failure, so just the second
    // step counts. A result of 0 would mean that the second step never ran.
    QCOMPARE(steps, 1);
}

QTEST_GUILESS_MAIN(EventsTest)
#include "tst_events.moc"
