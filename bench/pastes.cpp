// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a large paste into a field costs while nothing happens: the real window, its first
// field given the focus and a text of each length pasted, then the event loop left idle. It
// prints, as JSON lines, the processor time the idle window took (per cent of one core), its
// resident memory, the time of the paste and of one repaint of the field. Each length runs
// in a process of its own, so that one window's leftovers do not weigh on the next.
//   nimbrel_pastes [SECONDS [LENGTH...]]    defaults: 3 s; 0, 64 Ki, 256 Ki, 1 Mi, 4 Mi

#include "bench/resident.h"
#include "runtime/qt/qtruntime.h"
#include "ui/frm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
void idle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::vector<long> lengths;
    for (int i = 2; i < argc; ++i)
        lengths.push_back(std::atol(argv[i]));
    if (lengths.empty())
        lengths = {0, 64L << 10, 256L << 10, 1L << 20, 4L << 20};
    if (lengths.size() > 1) {
        for (const long length : lengths) {
            QProcess one;
            one.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            one.start(QCoreApplication::applicationFilePath(),
                {QString::number(seconds), QString::number(length)});
            if (!one.waitForFinished(-1) || one.exitCode() != 0)
                return 1;
            std::fputs(one.readAllStandardOutput().constData(), stdout);
        }
        return 0;
    }

    for (const long length : lengths) {
        nimbrel::QtRuntime runtime;
        nimbrel::frm1 window(runtime);
        runtime.setParentWindow(&window);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        auto* field = window.findChild<QLineEdit*>(u"txtTV"_s);
        field->setFocus();
        idle(300);

        const QString text(qsizetype(length), u'7');
        QElapsedTimer clock;
        clock.start();
        field->selectAll();
        field->insert(text); // what a paste does
        QApplication::processEvents();
        const double pasteMs = double(clock.nsecsElapsed()) / 1e6;
        idle(500); // let the paste settle

        clock.restart();
        field->repaint();
        const double repaintMs = double(clock.nsecsElapsed()) / 1e6;

        const double before = processorSeconds();
        clock.restart();
        idle(int(seconds * 1000));
        const double busy = processorSeconds() - before;
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        std::printf("{\"chars\": %ld, \"focused\": %s, \"idle_cpu_percent\": %.1f, "
                    "\"resident_mib\": %.1f, \"paste_ms\": %.1f, \"repaint_ms\": %.2f}\n",
            length, field->hasFocus() ? "true" : "false", 100.0 * busy / wall,
            double(nimbrel::bench::residentBytes()) / (1 << 20), pasteMs, repaintMs);
        std::fflush(stdout);
    }
    return 0;
}
