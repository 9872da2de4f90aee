// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "endsignals.h"
#include "frm1.h"
#include "qtruntime.h"

#include <QApplication>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    nimbrel::endOnTerminationSignals();
    QApplication::setApplicationName(u"Nimbrel"_s);
    QApplication::setApplicationVersion(u"3.00"_s);
    QApplication::setDesktopFileName(u"org.nimbrel.Nimbrel"_s);

    nimbrel::QtRuntime runtime;
    nimbrel::frm1 window(runtime);
    runtime.setParentWindow(&window);
    if (runtime.hasEnded())
        return 1;
    window.show();
    return QApplication::exec();
}
