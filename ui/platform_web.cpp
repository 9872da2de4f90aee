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

// The program ends inside an event, which Qt's loop in a page does not leave: once the event
// is over, the loop is woken and the end is seen, and the page's program exits with the
// program's status. The page then tells the user that Nimbrel has ended.
int runEventLoop(const Runtime& runtime)
{
    QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, qApp, [&runtime] {
            if (runtime.hasEnded())
                emscripten_force_exit(runtime.exitCode());
        });
    return QApplication::exec();
}

} // namespace nimbrel
