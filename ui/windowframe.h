// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frame around the window and its title bar, as the platform has them.

#include <QMargins>
#include <QSize>
#include <QtGlobal>

#include <optional>

class QByteArray;
class QWindow;

namespace nimbrel {

// The frame around a shown top-level window as the user sees it, in device pixels.
QMargins platformFrame(const QWindow& window);

// How the platform turns twips into pixels: a length is rounded to whole pixels of
// twipsPerPixel twips each, and each such pixel is devicePixels device pixels. On Windows
// they are the screen's own pixels at its dpi (1440 / dpi twips each), as every Windows
// program counts them; elsewhere they are Qt's device-independent pixels of 15 twips, which
// the screen's scale (QT_SCALE_FACTOR, Xft.dpi) then enlarges.
struct PixelGrid
{
    double twipsPerPixel;
    double devicePixels;
    // Whether the platform holds the window to the very outer size (holdOuterSize).
    bool held;
};
PixelGrid platformPixels(const QWindow& window);

// Where the outer size is counted in the screen's own pixels (Windows), holds the window to
// that outer size in device pixels, which the toolkit's own pixels cannot always make at a
// scale that is not whole; elsewhere nothing. Called once the toolkit has been given the
// nearest size. heldOuterSize tells the size held; answerSizeLimits answers the window
// system's question for the window's size limits (the toolkit would answer in its pixels).
void holdOuterSize(QWindow& window, const QSize& outer);
std::optional<QSize> heldOuterSize();
bool answerSizeLimits(const QByteArray& eventType, void* message, qintptr* result);

// Whether the title bar is the toolkit's own (Qt draws it on Wayland without the
// compositor's decorations, and in the browser). Qt's title bar offers a maximise button
// whatever the window's flags say; elsewhere the window manager or Windows draws the title
// bar and offers what the window asks for.
bool titleBarIsQts();

} // namespace nimbrel
