// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The frame around the window where the toolkit knows it: X11, Wayland, the offscreen tests.

#include "ui/twips.h"
#include "ui/windowframe.h"
#include "ui/x11window.h"

#include <QGuiApplication>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

// An X11 window manager's frame as it tells it, in device pixels; else the frame as the
// toolkit knows it (Qt's own title bar on Wayland, a window manager that tells no extents),
// which Qt gives in its own pixels and may have rounded already.
QMargins platformFrame(const QWindow& window)
{
    if (const std::optional<QMargins> extents = x11::frameExtents(window.winId()))
        return *extents;
    const QMargins frame = window.frameMargins();
    const qreal scale = window.devicePixelRatio();
    return QMargins(qRound(frame.left() * scale), qRound(frame.top() * scale),
        qRound(frame.right() * scale), qRound(frame.bottom() * scale));
}

PixelGrid platformPixels(const QWindow& window)
{
    return {double(twipsPerPixel), window.devicePixelRatio(), false};
}

bool titleBarIsQts()
{
    const QString platform = QGuiApplication::platformName();
    return platform.startsWith(u"wayland"_s) || platform == u"wasm"_s;
}

// Qt's pixels are the ones the outer size is counted in: there is nothing to hold.
void holdOuterSize(QWindow&, const QSize&) { }

std::optional<QSize> heldOuterSize()
{
    return std::nullopt;
}

bool answerSizeLimits(const QByteArray&, void*, qintptr*)
{
    return false;
}

} // namespace nimbrel
