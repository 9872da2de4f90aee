// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The frame around the window as Windows draws it.

#include "ui/twips.h"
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
    const qreal ratio = window.devicePixelRatio();
    const auto scaled = [ratio](const QMargins& frame) {
        return QMargins(qRound(frame.left() * ratio), qRound(frame.top() * ratio),
            qRound(frame.right() * ratio), qRound(frame.bottom() * ratio));
    };
    // The tests' offscreen platform has no native window.
    if (QGuiApplication::platformName() != u"windows"_s)
        return scaled(window.frameMargins());
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    RECT outer {};
    if (FAILED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &outer, sizeof outer))
        || IsRectEmpty(&outer)) {
        if (!GetWindowRect(hwnd, &outer))
            return scaled(window.frameMargins());
    }
    RECT client {};
    POINT origin {0, 0};
    if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &origin))
        return scaled(window.frameMargins());
    return QMargins(int(origin.x - outer.left), int(origin.y - outer.top),
        int(outer.right - origin.x - client.right), int(outer.bottom - origin.y - client.bottom));
}

PixelGrid platformPixels(const QWindow& window)
{
    const double scale = window.devicePixelRatio();
    return {twipsPerPixel / scale, 1.0};
}

bool titleBarIsQts()
{
    return false;
}

} // namespace nimbrel
