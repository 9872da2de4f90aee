// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's outer size in twips, the frame it takes in, and its place on the screen.

#include "ui/windowgeometry.h"

#include "runtime/failure.h"
#include "ui/twips.h"
#include "ui/windowframe.h"
#include "ui/x11window.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace nimbrel {

namespace {

// The most a title bar and a border of a window manager take, in device-independent pixels.
// A "frame" past them is none the user sees: weston's frame window for an X11 client holds
// its drop shadow, and the window tree of a window that is still being framed gives
// anything at all.
constexpr int largestTitleBar = 96;
constexpr int largestBorder = 32;

bool isPlausibleFrame(const QMargins& frame, qreal scale)
{
    const auto within = [scale](int side, int most) { return side >= 0 && side <= most * scale; };
    return within(frame.top(), largestTitleBar) && within(frame.left(), largestBorder)
        && within(frame.right(), largestBorder) && within(frame.bottom(), largestBorder);
}

int across(const QMargins& frame, Qt::Orientation side)
{
    return side == Qt::Vertical ? frame.top() + frame.bottom() : frame.left() + frame.right();
}

int along(const QSize& size, Qt::Orientation side)
{
    return side == Qt::Vertical ? size.height() : size.width();
}

} // namespace

// The window keeps one size: its title bar offers no maximise button, nor its frame resizing.
WindowGeometry::WindowGeometry(QWidget& window, std::function<bool()> runResize)
    : m_window(window)
    , m_runResize(std::move(runResize))
{
    m_window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

float WindowGeometry::outerHeightTwips() const
{
    return outerTwips(Qt::Vertical);
}

float WindowGeometry::outerWidthTwips() const
{
    return outerTwips(Qt::Horizontal);
}

qreal WindowGeometry::scale() const
{
    return m_window.devicePixelRatioF();
}

PixelGrid WindowGeometry::grid() const
{
    if (const QWindow* window = m_window.windowHandle())
        return platformPixels(*window);
    return {double(twipsPerPixel), scale(), false};
}

// The outer size in device pixels: the size the platform holds it to, else the client as the
// toolkit has it and the frame.
double WindowGeometry::outerDevice(Qt::Orientation side) const
{
    if (const std::optional<QSize> held = heldOuterSize())
        return along(*held, side);
    return along(intendedSize(), side) * scale() + across(m_frameInSize, side);
}

// The outer size as it stands, in the platform's whole pixels.
float WindowGeometry::outerTwips(Qt::Orientation side) const
{
    const PixelGrid pixels = grid();
    return float(std::round(outerDevice(side) / pixels.devicePixels) * pixels.twipsPerPixel);
}

// The client size as the toolkit took it. A size just set reaches the window's geometry only
// when the window system confirms it, so while it is on its way the fixed size tells.
QSize WindowGeometry::intendedSize() const
{
    const QWidget& w = m_window;
    return QSize(w.minimumWidth() == w.maximumWidth() ? w.minimumWidth() : w.width(),
        w.minimumHeight() == w.maximumHeight() ? w.minimumHeight() : w.height());
}

// The smallest client that shows every control whole, the menu bar above them.
QSize WindowGeometry::smallestWholeClient() const
{
    const auto& main = static_cast<const QMainWindow&>(m_window);
    QRect controls;
    for (const QWidget* control :
        main.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        controls |= control->geometry();
    return {controls.right() + 1, main.menuBar()->sizeHint().height() + controls.bottom() + 1};
}

void WindowGeometry::setOuterTwips(Qt::Orientation side, float twips)
{
    if ((m_window.windowState()
            & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        || x11::maximisedByWindowManager(m_window.internalWinId()))
        throw Failure(FailureKind::InvalidOperation, "the window is minimised or maximised");
    // In whole pixels of the platform, then the device pixels the frame leaves to the client,
    // in the toolkit's pixels: the nearest, and of two as near the smaller, or where the
    // platform holds the window to the very size, the one the toolkit makes of that size.
    const PixelGrid pixels = grid();
    const double outer = std::round(twips / pixels.twipsPerPixel) * pixels.devicePixels;
    const double client = (outer - across(m_frameInSize, side)) / scale();
    const int least = along(smallestWholeClient(), side);
    const int fixed = std::max(pixels.held ? qRound(client) : int(std::ceil(client - 0.5)), least);
    if (side == Qt::Vertical)
        m_window.setFixedHeight(fixed);
    else
        m_window.setFixedWidth(fixed);
    if (QWindow* window = m_window.windowHandle()) {
        QSize held(qRound(outerDevice(Qt::Horizontal)), qRound(outerDevice(Qt::Vertical)));
        (side == Qt::Vertical ? held.rheight() : held.rwidth())
            = qRound(std::max(outer, least * scale() + across(m_frameInSize, side)));
        holdOuterSize(*window, held);
    }
    // Fixing a size that was fixed already changes nothing: a window that the window system
    // (or no window manager at all) let grow is sized back explicitly. The toolkit would send
    // the place it last heard of with the size, and while the window is on its way to where
    // it was centred that may be the place it left.
    const QPoint place
        = m_placement && !m_placement->arrived ? m_placement->to : m_window.geometry().topLeft();
    if (m_window.size() != intendedSize() || m_window.geometry().topLeft() != place)
        m_window.setGeometry(QRect(place, intendedSize()));
}

void WindowGeometry::beforeFirstShown()
{
    x11::writeFixedSizeMotifHints(m_window);
}

// The frame is not known yet.
void WindowGeometry::centreOnce()
{
    if (std::exchange(m_centred, true))
        return;
    centre();
}

// A window on its way to where it was centred reports the places of its own earlier
// requests too, in whatever order the window system answers. Until it arrives, a window
// manager may also put it elsewhere, as it places new windows its own way, and while it
// frames the window (before it tells the frame) the window may pass through places of the
// frame's making: it goes on to its place, a few times at most, so that it never fights a
// window manager for good. Once it has arrived in its frame, a move elsewhere is the user's,
// which the window keeps. A place that comes with a new frame or at another size is one on
// the way; a maximised window is the window manager's to place.
void WindowGeometry::moved()
{
    const QPoint place = m_window.geometry().topLeft();
    if (m_placement && frameNow() == m_frameInSize
        && !(m_window.windowState() & Qt::WindowMaximized)) {
        constexpr int mostCorrections = 3;
        if (place == m_placement->to) {
            m_placement->arrived = true;
        } else if (m_placement->passed.contains(place)) {
            // The report of an earlier request, late: the toolkit now takes the window to be
            // there, and its next request would send it back. Once arrived, it goes on to its
            // place again.
            if (m_placement->arrived && m_placement->corrections < mostCorrections) {
                ++m_placement->corrections;
                m_window.setGeometry(QRect(m_placement->to, intendedSize()));
            }
        } else {
            const bool settled = m_placement->arrived && m_frameInSize != QMargins();
            if (!settled && m_placement->corrections < mostCorrections) {
                ++m_placement->corrections;
                m_window.setGeometry(QRect(m_placement->to, intendedSize()));
            } else {
                m_placement.reset();
            }
        }
    }
    followFrame();
}

// A window of one size is never maximised by its own title bar: where that is Qt's, whose
// maximise button the window's flags cannot take away, a maximised window is restored at
// once. Where a window manager maximises it anyway (fluxbox, at a pager's request), it is the
// window manager's to place until it restores it. A frame told while the window was
// minimised is taken in as it is restored.
void WindowGeometry::stateChanged()
{
    if ((m_window.windowState() & Qt::WindowMaximized) && titleBarIsQts())
        QMetaObject::invokeMethod(this, "restoreFromMaximised", Qt::QueuedConnection);
    followFrame();
}

void WindowGeometry::restoreFromMaximised()
{
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMaximized);
}

void WindowGeometry::followFrameAfterThisEvent()
{
    if (std::exchange(m_frameCheckQueued, true))
        return;
    QMetaObject::invokeMethod(this, "checkFrame", Qt::QueuedConnection);
}

void WindowGeometry::checkFrame()
{
    m_frameCheckQueued = false;
    followFrame();
}

// The frame as it stands, where it can be told. It is read only while the window's size is
// the one last set: the toolkit works out a frame that the window manager does not report
// from the window's size, and while a size is on its way that gives nonsense. A frame no
// window manager draws counts as none.
std::optional<QMargins> WindowGeometry::frameNow() const
{
    const QWindow* window = m_window.windowHandle();
    if (!window || !m_window.isVisible() || m_window.size() != intendedSize())
        return std::nullopt;
    const QMargins frame = platformFrame(*window);
    return isPlausibleFrame(frame, scale()) ? frame : QMargins();
}

// A frame seen for the first time, or changed, is taken into the outer size by the Resize
// event. The first frame, which comes as the window manager takes the window on, is
// centred with the window unless something else has moved it since; a frame that changes
// later (another theme, a maximised window's) stays where the window manager has it. A
// maximised window is the window manager's to size, and it may tell the maximised window's
// frame before the toolkit knows the window is maximised. A minimised window takes no size,
// so its frame waits until it is restored: mutter marks a window it is mapping Iconic for a
// moment, and may tell the frame meanwhile.
void WindowGeometry::followFrame()
{
    const std::optional<QMargins> frame = frameNow();
    if (!frame || *frame == m_frameInSize || m_window.isMinimized())
        return;
    const QMargins before = std::exchange(m_frameInSize, *frame);
    if ((m_window.windowState() & Qt::WindowMaximized)
        || x11::maximisedByWindowManager(m_window.internalWinId()))
        return;
    if (!m_runResize()) {
        m_frameInSize = before;
        return;
    }
    if (m_placement && before == QMargins())
        centre();
}

// The outer frame, as it will be once the sizes just set are applied, in the middle of the
// screen's usable area; a window larger than that area keeps its top left corner, with the
// title bar and the menus, on it.
void WindowGeometry::centre()
{
    const QScreen* screen = m_window.screen();
    if (!screen)
        return;
    const QRect usable = screen->availableGeometry();
    // The frame in the toolkit's pixels, which a scale may make fractional.
    const QMarginsF frame = QMarginsF(m_frameInSize) / scale();
    QRectF outer(QPointF(), QSizeF(intendedSize()).grownBy(frame));
    outer.moveCenter(QRectF(usable).center());
    outer.moveLeft(std::max<qreal>(
        usable.left(), std::min<qreal>(outer.left(), usable.right() + 1 - outer.width())));
    outer.moveTop(std::max<qreal>(
        usable.top(), std::min<qreal>(outer.top(), usable.bottom() + 1 - outer.height())));
    moveTo((outer.topLeft() + QPointF(frame.left(), frame.top())).toPoint());
}

void WindowGeometry::moveTo(const QPoint& client)
{
    QList<QPoint> passed;
    if (m_placement)
        passed = m_placement->passed << m_placement->to;
    passed << m_window.geometry().topLeft();
    m_placement = Placement {passed, client};
    m_window.setGeometry(QRect(client, intendedSize()));
}

} // namespace nimbrel
