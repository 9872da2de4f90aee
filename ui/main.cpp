// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/program.h"
#include "runtime/endsignals.h"
#include "runtime/qt/qtruntime.h"
#include "runtime/runtime.h"
#include "ui/frm1.h"
#include "ui/platform.h"
#include "ui/startup.h"
#include "ui/x11window.h"

#include <QApplication>

#include <optional>

// Answers the command line or else builds the application object, the runtime and the window in
// that order, then runs the event loop for the exit status. Locals die in reverse, so the window
// goes before the runtime it was given, and the application object last.
int main(int argc, char* argv[])
{
    if (const std::optional<int> status = nimbrel::answerCommandLine(argc, argv))
        return *status;

    nimbrel::x11::drawWithoutSharedMemoryIfFilesAreFew();
    // Empty at first, so that the object can be built inside the guard's block yet outlive it.
    std::optional<QApplication> app;
    {
        const nimbrel::DisplayGuard guard;
        app.emplace(argc, argv);
    }
    nimbrel::endOnTerminationSignals();
    QApplication::setApplicationName(QString::fromUtf8(nimbrel::applicationTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(nimbrel::programVersion));
    QApplication::setDesktopFileName(QString::fromUtf8(nimbrel::desktopId));
    nimbrel::preparePlatform();

    nimbrel::QtRuntime runtime;
    nimbrel::frm1 window(runtime);
    runtime.setParentWindow(&window);
    // An end that came before the loop must be caught here: Qt forgets a quit asked for before
    // exec().
    if (runtime.hasEnded())
        return runtime.exitCode();
    // As designed, never full screen, which is how a page in a browser shows a window.
    window.showNormal();
    return nimbrel::runEventLoop(runtime);
}
