// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The frame around the window where the toolkit knows it: X11, Wayland, the offscreen tests.

#include "ui/windowframe.h"

#include <QGuiApplication>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

// The window manager's or the compositor's frame, as the toolkit hears of it.
QMargins platformFrame(const QWindow& window)
{
    return window.frameMargins();
}

bool titleBarIsQts()
{
    const QString platform = QGuiApplication::platformName();
    return platform.startsWith(u"wayland"_s) || platform == u"wasm"_s;
}

} // namespace nimbrel
