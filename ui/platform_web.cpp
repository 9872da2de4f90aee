// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/runtime.h"
#include "ui/platform.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontDatabase>
#include <QString>

#include <emscripten.h>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

void preparePlatform()
{
    // The Liberation faces, metric twins of the classic dialog face, in the two styles the
    // window's controls use.
    for (const QString& face :
        {u":/faces/LiberationSans-Bold.ttf"_s, u":/faces/LiberationSans-BoldItalic.ttf"_s})
        QFontDatabase::addApplicationFont(face);
}

// The program ends inside an event, which Qt's loop in a page does not leave: Qt 6.4 sees
// the end when its loop wakes after the event, Qt 6.8 has no loop to wake there but tells of
// the end at once, as it quits. Once the event is over, the page's program exits with the
// program's status, and the page tells the user that Nimbrel has ended.
int runEventLoop(const Runtime& runtime)
{
    const auto exitOnceOver = [&runtime] {
        if (runtime.hasEnded())
            QMetaObject::invokeMethod(
                qApp, [&runtime] { emscripten_force_exit(runtime.exitCode()); },
                Qt::QueuedConnection);
    };
    QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, qApp, exitOnceOver);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, exitOnceOver);
    return QApplication::exec();
}

} // namespace nimbrel
