// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// How fast the window answers: from a click on cmdJump to lblAns painted with the fall
// time, and from a key press in txtTV to the field painted with the new text. Input goes
// in through the window system's path, as a real click or key would. Prints one JSON
// object with the median, 90th percentile and maximum of each, in microseconds.
//
//   nimbrel_response [samples]     (default 200)

#include "bench/displaysync.h"
#include "runtime/runtime.h"
#include "ui/frm1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// The default inputs raise no box; one that comes up anyway would make the figures
// meaningless, so it is counted and fails the run.
class CountingRuntime : public nimbrel::Runtime
{
public:
    nimbrel::MsgAnswer messageBox(
        std::string_view message, nimbrel::MsgStyle, std::optional<std::string_view>) override
    {
        unexpected(message);
        return nimbrel::MsgAnswer::Ok;
    }
    std::string inputBox(std::string_view prompt, std::string_view) override
    {
        unexpected(prompt);
        return {};
    }
    int boxes = 0;

protected:
    void showFailureReport(const nimbrel::Failure& failure) override
    {
        unexpected(failure.detail());
    }
    // An end is no box; hasEnded() tells of it.
    void quit(int) override { }

private:
    void unexpected(std::string_view text)
    {
        ++boxes;
        std::fprintf(stderr, "unexpected box: %.*s\n", int(text.size()), text.data());
    }
};

// Notes when its widget has been painted.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs the event loop until the watched widget has been painted and the frame holding it
// flushed to the display; false if that takes longer than a second.
bool waitForPaint(PaintWatch& watch)
{
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (!watch.painted) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    nimbrel::bench::syncWithDisplay();
    return true;
}

struct Summary
{
    double median = 0;
    double p90 = 0;
    double max = 0;
};

Summary summarise(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[std::size_t(q * double(micros.size() - 1))]; };
    const std::size_t n = micros.size();
    const double median = n % 2 ? micros[n / 2] : (micros[n / 2 - 1] + micros[n / 2]) / 2;
    return {median, at(0.9), micros.back()};
}

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "nimbrel_response: %s\n", why);
    std::exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    CountingRuntime runtime;
    nimbrel::frm1 window(runtime);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        fail("the window did not become active");
    QWindow* handle = window.windowHandle();

    auto* cmdJump = window.findChild<QPushButton*>(u"cmdJump"_s);
    auto* lblAns = window.findChild<QLabel*>(u"lblAns"_s);
    auto* txtTV = window.findChild<QLineEdit*>(u"txtTV"_s);
    if (!cmdJump || !lblAns || !txtTV)
        fail("the window lacks cmdJump, lblAns or txtTV");
    PaintWatch labelPaint(lblAns);
    PaintWatch fieldPaint(txtTV);
    const QPoint onButton = cmdJump->mapTo(&window, cmdJump->rect().center());
    const QString expected = u"68 seconds"_s;

    std::vector<double> clicks;
    std::vector<double> keys;
    // The first rounds warm caches and are not counted.
    const int warmUp = 10;
    for (int round = 0; round < warmUp + samples; ++round) {
        // An unchanged text is not painted again, so the label is emptied first.
        lblAns->clear();
        labelPaint.painted = false;
        if (!waitForPaint(labelPaint))
            fail("lblAns was not painted after clearing it");
        labelPaint.painted = false;
        const auto clicked = Clock::now();
        QTest::mouseClick(handle, Qt::LeftButton, {}, onButton);
        if (!waitForPaint(labelPaint) || lblAns->text() != expected)
            fail("the click did not show the fall time in lblAns");
        const double click = microsSince(clicked);

        txtTV->setFocus();
        txtTV->setText(u"12"_s);
        fieldPaint.painted = false;
        if (!waitForPaint(fieldPaint))
            fail("txtTV was not painted after setting its text");
        fieldPaint.painted = false;
        const auto pressed = Clock::now();
        QTest::keyClick(handle, Qt::Key_0);
        if (!waitForPaint(fieldPaint) || txtTV->text() != u"120"_s)
            fail("the key press did not show in txtTV");
        const double key = microsSince(pressed);

        if (round >= warmUp) {
            clicks.push_back(click);
            keys.push_back(key);
        }
    }
    if (runtime.boxes > 0)
        fail("a box came up during the run");
    if (runtime.hasEnded())
        fail("the program ended during the run");

    const Summary c = summarise(clicks);
    const Summary k = summarise(keys);
    std::printf("{\"qt\": \"%s\", \"platform\": \"%s\", \"samples\": %d,\n"
                " \"click_to_label_us\": {\"median\": %.1f, \"p90\": %.1f, \"max\": %.1f},\n"
                " \"key_to_text_us\": {\"median\": %.1f, \"p90\": %.1f, \"max\": %.1f}}\n",
        qVersion(), qPrintable(QGuiApplication::platformName()), samples, c.median, c.p90, c.max,
        k.median, k.p90, k.max);
    return 0;
}
