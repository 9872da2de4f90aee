// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The frame around the window as Windows draws it.

#include "ui/windowframe.h"

#include <QGuiApplication>
#include <QWindow>

#include <dwmapi.h>
#include <windows.h>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

// Asked of Windows itself. The toolkit takes every frame for one that Windows 10 draws, with
// an invisible sizing border, and leaves that border out; where the border shows (Wine draws
// it) the window comes out 8 pixels wider and 4 taller than asked. The compositor's bounds
// are the frame a user sees; without them (Wine has none) the window's rectangle is.
QMargins platformFrame(const QWindow& window)
{
    // The tests' offscreen platform has no native window.
    if (QGuiApplication::platformName() != u"windows"_s)
        return window.frameMargins();
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    RECT outer {};
    if (FAILED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &outer, sizeof outer))
        || IsRectEmpty(&outer)) {
        if (!GetWindowRect(hwnd, &outer))
            return window.frameMargins();
    }
    RECT client {};
    POINT origin {0, 0};
    if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &origin))
        return window.frameMargins();
    const qreal ratio = window.devicePixelRatio();
    const auto pixels = [ratio](long physical) { return qRound(physical / ratio); };
    return QMargins(pixels(origin.x - outer.left), pixels(origin.y - outer.top),
        pixels(outer.right - origin.x - client.right),
        pixels(outer.bottom - origin.y - client.bottom));
}

bool titleBarIsQts()
{
    return false;
}

} // namespace nimbrel
