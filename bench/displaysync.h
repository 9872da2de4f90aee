// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGuiApplication>

#include <cstdlib>
#include <xcb/xcb.h>

namespace nimbrel::bench {

// Waits until the X server has carried out every request sent so far, so that a flushed
// frame counts as shown only once the server holds its pixels. Nothing to wait for on a
// platform without a server, such as offscreen (which offers an X11 interface all the
// same, with no connection behind it).
inline void syncWithDisplay()
{
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace nimbrel::bench
