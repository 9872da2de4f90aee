// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/platform.h"

#include <QApplication>

namespace nimbrel {

void preparePlatform() { }

int runEventLoop(const Runtime&)
{
    return QApplication::exec();
}

} // namespace nimbrel
