// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/windowframe.h"

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

namespace nimbrel {

// The window's outer size and place. The outer size, set and read in twips, takes in the
// frame that a window manager or a Wayland compositor puts around the window, and that frame
// becomes known only once the window is shown, or changes later: each new frame is taken in
// and the window centred again on the screen's usable area, frame included, unless
// something else has moved it since. The window owns one and passes on the events it names.
class WindowGeometry : public QObject
{
    Q_OBJECT

public:
    // runResize runs the window's Resize event and tells whether it ran (no event runs
    // behind a modal box, nor once the program has ended).
    WindowGeometry(QWidget& window, std::function<bool()> runResize);

    // The outer size (frame and menu bar included) in twips.
    float outerHeightTwips() const;
    float outerWidthTwips() const;
    // Fails (a Failure) while the window is minimised or maximised. The client never becomes
    // smaller than what shows every control, whatever the frame takes.
    void setOuterTwips(Qt::Orientation side, float twips);

    // What the window passes on of its events.
    void beforeFirstShown();
    void centreOnce(); // as it is shown
    void moved();
    void stateChanged();
    // Takes in a frame that is new or changed: once the window has been shown, whenever it
    // is activated (behind an open box the Resize event cannot run, so a frame that came
    // meanwhile is taken in once the box is answered), and as it leaves the minimised state.
    void followFrame();
    // An X11 window manager changed the frame; the toolkit reads it only after the event.
    void followFrameAfterThisEvent();

private:
    Q_INVOKABLE void checkFrame();
    float outerTwips(Qt::Orientation side) const;
    double outerDevice(Qt::Orientation side) const;
    qreal scale() const;
    PixelGrid grid() const;
    Q_INVOKABLE void restoreFromMaximised();
    QSize intendedSize() const;
    QSize smallestWholeClient() const;
    std::optional<QMargins> frameNow() const;
    void centre();
    void moveTo(const QPoint& client);

    QWidget& m_window;
    std::function<bool()> m_runResize;
    bool m_centred = false;
    bool m_frameCheckQueued = false;
    // The frame the outer size takes in, in device pixels: the last one seen that could be
    // trusted.
    QMargins m_frameInSize;
    // Where the window was last sent and the places it has been sent from, until anything
    // else moves it once it is there.
    struct Placement
    {
        QList<QPoint> passed;
        QPoint to;
        bool arrived = false;
        int corrections = 0; // moves by the window manager undone on the way
    };
    std::optional<Placement> m_placement;
};

} // namespace nimbrel
