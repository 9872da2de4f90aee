// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the X server, on the connection the toolkit opened.

#include "ui/x11window.h"

#include <QByteArray>
#include <QtGlobal>
#include <QGuiApplication>
#include <QWidget>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <sys/resource.h>
#include <xcb/xcb.h>

namespace nimbrel::x11 {

namespace {

xcb_connection_t* connection()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

constexpr xcb_atom_t noAtom = XCB_ATOM_NONE;

// Learnt with the Motif hints, before the window is mapped, so that reading an event of the
// window never waits for the server.
xcb_atom_t frameExtentsAtom = noAtom;

// _NET_WM_STATE and the two states of a maximised window.
std::array<xcb_atom_t, 3> stateAtoms {};

// Whether the window manager has the window maximised, as last read, and whether its
// _NET_WM_STATE has changed since.
struct Maximised
{
    xcb_window_t window = XCB_WINDOW_NONE;
    bool changed = false;
    bool maximised = false;
};
Maximised maximisedState;

// The window's frame extents as last read, and whether they have changed since.
struct Extents
{
    xcb_window_t window = XCB_WINDOW_NONE;
    bool changed = false;
    std::optional<QMargins> frame;
};
Extents extents;

// The Motif hints' flags and bits (Motif's MwmUtil.h).
enum : std::uint32_t
{
    functionsGiven = 1 << 0,
    decorationsGiven = 1 << 1,
};
enum : std::uint32_t
{
    functionMove = 1 << 2,
    functionMinimise = 1 << 3,
    functionClose = 1 << 5,
};
enum : std::uint32_t
{
    decorationBorder = 1 << 1,
    decorationTitleBar = 1 << 3,
    decorationWindowMenu = 1 << 4,
    decorationMinimiseButton = 1 << 5,
};

} // namespace

void writeFixedSizeMotifHints(QWidget& topLevel)
{
    xcb_connection_t* x = connection();
    if (!x)
        return;
    // Every name in one round trip.
    constexpr std::array<std::string_view, 5> names {"_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
        "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies {};
    for (std::size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(x, 0, std::uint16_t(names[i].size()), names[i].data());
    std::array<xcb_atom_t, names.size()> atoms {};
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(x, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : noAtom;
        std::free(reply);
    }
    frameExtentsAtom = atoms[1];
    stateAtoms = {atoms[2], atoms[3], atoms[4]};
    if (atoms[0] == noAtom)
        return;

    const std::uint32_t hints[5]
        = {functionsGiven | decorationsGiven, functionMove | functionMinimise | functionClose,
            decorationBorder | decorationTitleBar | decorationWindowMenu | decorationMinimiseButton,
            0, 0};
    // On the toolkit's connection the server takes this before the toolkit's request to map
    // the window, which comes later on the same connection.
    xcb_change_property(
        x, XCB_PROP_MODE_REPLACE, xcb_window_t(topLevel.winId()), atoms[0], atoms[0], 32, 5, hints);
}

WindowNews newsOf(WId window, const QByteArray& eventType, const void* message)
{
    if (eventType != "xcb_generic_event_t")
        return WindowNews::Nothing;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const auto self = xcb_window_t(window);
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->window == self && change->atom == stateAtoms[0] && stateAtoms[0] != noAtom) {
            maximisedState.window = self;
            maximisedState.changed = true;
        }
        if (change->window != self || change->atom != frameExtentsAtom
            || frameExtentsAtom == noAtom)
            return WindowNews::Nothing;
        extents.window = self;
        extents.changed = true;
        return WindowNews::FrameChanged;
    }
    case XCB_DESTROY_NOTIFY:
        return static_cast<const xcb_destroy_notify_event_t*>(message)->window == self
            ? WindowNews::Destroyed
            : WindowNews::Nothing;
    default:
        return WindowNews::Nothing;
    }
}

std::optional<QMargins> frameExtents(WId window)
{
    xcb_connection_t* x = connection();
    if (!x || extents.window != xcb_window_t(window))
        return std::nullopt;
    if (!std::exchange(extents.changed, false))
        return extents.frame;
    extents.frame.reset();
    const xcb_get_property_cookie_t cookie
        = xcb_get_property(x, 0, xcb_window_t(window), frameExtentsAtom, XCB_ATOM_CARDINAL, 0, 4);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(x, cookie, nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            // Left, right, top, bottom.
            const auto* sides = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            extents.frame = QMargins(int(sides[0]), int(sides[2]), int(sides[1]), int(sides[3]));
        }
        std::free(reply);
    }
    return extents.frame;
}

bool maximisedByWindowManager(WId window)
{
    xcb_connection_t* x = connection();
    if (!x || maximisedState.window != xcb_window_t(window))
        return false;
    if (!std::exchange(maximisedState.changed, false))
        return maximisedState.maximised;
    bool& maximised = maximisedState.maximised;
    maximised = false;
    const xcb_get_property_cookie_t cookie
        = xcb_get_property(x, 0, xcb_window_t(window), stateAtoms[0], XCB_ATOM_ATOM, 0, 32);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(x, cookie, nullptr)) {
        const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count && reply->format == 32; ++i)
            maximised = maximised || states[i] == stateAtoms[1] || states[i] == stateAtoms[2];
        std::free(reply);
    }
    return maximised;
}

void drawWithoutSharedMemoryIfFilesAreFew()
{
    // Enough for the window, its boxes, the accessibility bus and a record update at once.
    constexpr rlim_t enoughFiles = 64;
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < enoughFiles
        && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace nimbrel::x11
