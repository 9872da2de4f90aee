// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The frame around the window as Windows draws it.

#include "ui/twips.h"
#include "ui/windowframe.h"

#include <QGuiApplication>
#include <QWindow>

#include <dwmapi.h>
#include <optional>
#include <windows.h>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

namespace {

// The window's bounds as a user sees them: the compositor's, or (Wine has none) the window's
// rectangle.
bool visibleBounds(HWND hwnd, RECT& bounds)
{
    if (SUCCEEDED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds))
        && !IsRectEmpty(&bounds))
        return true;
    return GetWindowRect(hwnd, &bounds);
}

// The outer size held, and the window rectangle's size that gives it (the rectangle takes
// in Windows 10's invisible sizing borders besides).
struct Held
{
    HWND window = nullptr;
    QSize outer;
    SIZE rectangle {};
};
std::optional<Held> held;

} // namespace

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
    if (!visibleBounds(hwnd, outer))
        return scaled(window.frameMargins());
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
    return {twipsPerPixel / scale, 1.0, QGuiApplication::platformName() == u"windows"_s};
}

bool titleBarIsQts()
{
    return false;
}

// Qt sizes a window in its own pixels, and at 125 or 150 % not every count of the screen's
// pixels is a whole number of them: the window rectangle is set to the very size, and the
// size limits Windows asks for (which Qt would give in its own pixels) hold it there.
void holdOuterSize(QWindow& window, const QSize& outer)
{
    if (QGuiApplication::platformName() != u"windows"_s)
        return;
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    RECT rectangle {};
    RECT visible {};
    if (!GetWindowRect(hwnd, &rectangle) || !visibleBounds(hwnd, visible))
        return;
    const SIZE wanted {
        outer.width() + (rectangle.right - rectangle.left) - (visible.right - visible.left),
        outer.height() + (rectangle.bottom - rectangle.top) - (visible.bottom - visible.top)};
    held = Held {hwnd, outer, wanted};
    if (wanted.cx != rectangle.right - rectangle.left
        || wanted.cy != rectangle.bottom - rectangle.top)
        SetWindowPos(hwnd, nullptr, 0, 0, wanted.cx, wanted.cy,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

std::optional<QSize> heldOuterSize()
{
    return held ? std::optional(held->outer) : std::nullopt;
}

bool answerSizeLimits(const QByteArray& eventType, void* message, qintptr* result)
{
    if (!held || eventType != "windows_generic_MSG")
        return false;
    const auto* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_GETMINMAXINFO || msg->hwnd != held->window)
        return false;
    auto* limits = reinterpret_cast<MINMAXINFO*>(msg->lParam);
    limits->ptMinTrackSize = {held->rectangle.cx, held->rectangle.cy};
    limits->ptMaxTrackSize = limits->ptMinTrackSize;
    *result = 0;
    return true;
}

} // namespace nimbrel
