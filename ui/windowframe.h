// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frame around the window and its title bar, as the platform has them.

#include <QMargins>

class QWindow;

namespace nimbrel {

// The frame around a shown top-level window as the user sees it, in the toolkit's pixels.
QMargins platformFrame(const QWindow& window);

// Whether the title bar is the toolkit's own (Qt draws it on Wayland without the
// compositor's decorations, and in the browser). Qt's title bar offers a maximise button
// whatever the window's flags say; elsewhere the window manager or Windows draws the title
// bar and offers what the window asks for.
bool titleBarIsQts();

} // namespace nimbrel
