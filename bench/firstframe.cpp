// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Loaded with LD_PRELOAD into the program under measurement. When the first frame of its
// window has been painted, flushed and taken by the display, it writes the CLOCK_MONOTONIC
// time in nanoseconds to the file named by NIMBREL_FIRST_FRAME_FILE and ends the process
// at once, so that the peak memory of the run is that of start-up.

#include "bench/displaysync.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void report()
{
    nimbrel::bench::syncWithDisplay();
    const long long shown = monotonicNanoseconds();
    int status = 3;
    if (const char* path = std::getenv("NIMBREL_FIRST_FRAME_FILE")) {
        if (std::FILE* out = std::fopen(path, "w")) {
            status = std::fprintf(out, "%lld\n", shown) > 0 && std::fclose(out) == 0 ? 0 : 3;
        }
    }
    _exit(status); // no shutdown: it would only add to the measured run
}

class FirstFrame : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The first paint of any widget belongs to the window's first frame; the queued
        // call runs once that frame has been painted in full and flushed.
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            QMetaObject::invokeMethod(this, &report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_seen = false;
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(new FirstFrame(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
