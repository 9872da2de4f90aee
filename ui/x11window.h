// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window says to an X11 window manager and hears from the X server beyond what the
// toolkit passes on, over the toolkit's own connection. Where the program does not run on
// X11 (Windows, the browser, a Wayland session) nothing is said and nothing heard.

#include <QMargins>
#include <QtGui/qwindowdefs.h>

#include <optional>

class QByteArray;
class QWidget;

namespace nimbrel::x11 {

// Has the toolkit draw the windows without the X server's shared memory when the program
// may open only a few files (a soft limit of open files below 64, say `ulimit -n 11`): each
// shared image is a file, and once none can be made the toolkit waits for the X server
// forever, so that a box reporting "Too many open files" is never drawn. A small window
// costs little to send whole. Call it before the application object exists; a
// QT_XCB_NO_MITSHM the user set stands.
void drawWithoutSharedMemoryIfFilesAreFew();

// Writes the window's Motif hints anew: moving, minimising and closing, a border and a title
// bar with its menu and a minimise button, nothing that resizes or maximises. The toolkit's
// own hints name resizing whatever the size limits say, and some window managers (icewm)
// offer it then. Call it before the window is first shown (it makes the native window on
// X11): a window manager reads the hints as it takes the window on.
void writeFixedSizeMotifHints(QWidget& topLevel);

// What an event of the window (as QWidget::nativeEvent hands it over) tells of it.
enum class WindowNews
{
    Nothing,
    // The window manager changed _NET_FRAME_EXTENTS. The toolkit reads the frame anew
    // only once it has handled the event, so the frame is to be read after it.
    FrameChanged,
    // Another program destroyed the window (xdotool windowclose, a window manager's kill).
    Destroyed,
};
WindowNews newsOf(WId window, const QByteArray& eventType, const void* message);

// The frame that the window manager tells in the window's _NET_FRAME_EXTENTS, in device
// pixels, once it has told one (newsOf saw it change); asked of the X server again only
// after each change. Qt gives the same frame only in its own, rounded, pixels.
std::optional<QMargins> frameExtents(WId window);

// Whether the window manager has maximised the window, as it says in _NET_WM_STATE; asked
// of the X server again only after each change that newsOf saw. The window manager sizes
// and frames the window as it maximises it, and the toolkit may learn of the state only
// after it has handled those events.
bool maximisedByWindowManager(WId window);

} // namespace nimbrel::x11
