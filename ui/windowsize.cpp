// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/failure.h"
#include "ui/frm1.h"
#include "ui/twips.h"
#include "ui/windowframe.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLibrary>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

using namespace Qt::Literals::StringLiterals;

// The window's outer size and place: the frame that a window manager or a Wayland compositor
// puts around it counts, and it becomes known only once the window is shown.
namespace nimbrel {

namespace {

// The most a title bar and a border of a window manager take, in device-independent pixels.
// A "frame" past them is none the user sees: weston's frame window for an X11 client holds
// its drop shadow, and the window tree of a window that is still being framed gives
// anything at all.
constexpr int largestTitleBar = 96;
constexpr int largestBorder = 32;

bool isPlausibleFrame(const QMargins& frame)
{
    return frame.left() >= 0 && frame.right() >= 0 && frame.top() >= 0 && frame.bottom() >= 0
        && frame.top() <= largestTitleBar && frame.left() <= largestBorder
        && frame.right() <= largestBorder && frame.bottom() <= largestBorder;
}

// The X11 events the window follows itself: the first byte of each is its type, and a
// DestroyNotify names the destroyed window in its second 32-bit word.
constexpr std::uint8_t xDestroyNotify = 17;
constexpr std::uint8_t xPropertyNotify = 28;

struct XDestroyNotify
{
    std::uint8_t type;
    std::uint8_t unused;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};

// X11 window managers offer the title-bar buttons and frame functions that the window's
// Motif hints name, and the toolkit's hints name resizing whatever the size limits say (so
// icewm offers it). They are written again, before the window is mapped: moving, minimising
// and closing, a border, a title bar with its menu and a minimise button. The toolkit links
// the X connection library but offers no way to write a property, so that library is
// reached as the toolkit has loaded it, on a connection of its own; anywhere else this
// does nothing.
void offerNoResizing(QWidget* topLevel)
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        return;
    const auto window = std::uint32_t(topLevel->winId());
    QLibrary xcb(u"xcb"_s, 1);
    struct Cookie
    {
        unsigned int sequence;
    };
    struct AtomReply
    {
        std::uint8_t type;
        std::uint8_t unused;
        std::uint16_t sequence;
        std::uint32_t length;
        std::uint32_t atom;
    };
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using InternAtom = Cookie (*)(void*, std::uint8_t, std::uint16_t, const char*);
    using InternAtomReply = AtomReply* (*)(void*, Cookie, void**);
    using ChangeProperty = Cookie (*)(void*, std::uint8_t, std::uint32_t, std::uint32_t,
        std::uint32_t, std::uint8_t, std::uint32_t, const void*);
    using RequestCheck = void* (*)(void*, Cookie);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto internAtom = reinterpret_cast<InternAtom>(xcb.resolve("xcb_intern_atom"));
    const auto internAtomReply
        = reinterpret_cast<InternAtomReply>(xcb.resolve("xcb_intern_atom_reply"));
    const auto changeProperty
        = reinterpret_cast<ChangeProperty>(xcb.resolve("xcb_change_property_checked"));
    const auto requestCheck = reinterpret_cast<RequestCheck>(xcb.resolve("xcb_request_check"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (!connect || !hasError || !internAtom || !internAtomReply || !changeProperty || !requestCheck
        || !disconnect)
        return;

    void* connection = connect(nullptr, nullptr);
    if (!hasError(connection)) {
        constexpr char name[] = "_MOTIF_WM_HINTS";
        AtomReply* reply = internAtomReply(
            connection, internAtom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply) {
            enum : std::uint32_t
            {
                functionsGiven = 1 << 0,
                decorationsGiven = 1 << 1,
                move = 1 << 2,
                minimise = 1 << 3,
                close = 1 << 5,
                border = 1 << 1,
                titleBar = 1 << 3,
                windowMenu = 1 << 4,
                minimiseButton = 1 << 5,
            };
            const std::uint32_t hints[5] = {functionsGiven | decorationsGiven,
                move | minimise | close, border | titleBar | windowMenu | minimiseButton, 0, 0};
            // Checked, so that the hints are in place before the toolkit maps the window.
            std::free(requestCheck(connection,
                changeProperty(connection, 0, window, reply->atom, reply->atom, 32, 5, hints)));
            std::free(reply);
        }
    }
    disconnect(connection);
}

} // namespace

// The window keeps one size: its title bar offers no maximise button, nor its frame resizing.
void frm1::offerOnlyFixedSize()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

float frm1::outerHeightTwips() const
{
    return float((intendedSize().height() + m_frame.top() + m_frame.bottom()) * twipsPerPixel);
}

float frm1::outerWidthTwips() const
{
    return float((intendedSize().width() + m_frame.left() + m_frame.right()) * twipsPerPixel);
}

// The client size as the toolkit took it. A size just set reaches the window's geometry only
// when the window system confirms it, so while it is on its way the fixed size tells.
QSize frm1::intendedSize() const
{
    return QSize(minimumWidth() == maximumWidth() ? minimumWidth() : width(),
        minimumHeight() == maximumHeight() ? minimumHeight() : height());
}

// The smallest client that shows every control whole, the menu bar above them.
QSize frm1::smallestWholeClient() const
{
    QRect controls;
    for (const QWidget* control :
        centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        controls |= control->geometry();
    return {controls.right() + 1, menuBar()->sizeHint().height() + controls.bottom() + 1};
}

// The toolkit refuses to size a minimised or maximised window. The client never becomes
// smaller than what shows every control, whatever the frame takes.
void frm1::setOuterTwips(Qt::Orientation side, float twips)
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        throw Failure(FailureKind::InvalidOperation, "the window is minimised or maximised");
    const QSize least = smallestWholeClient();
    if (side == Qt::Vertical)
        setFixedHeight(
            std::max(pixelsFromTwips(twips) - m_frame.top() - m_frame.bottom(), least.height()));
    else
        setFixedWidth(
            std::max(pixelsFromTwips(twips) - m_frame.left() - m_frame.right(), least.width()));
    // Fixing a size that was fixed already changes nothing: a window that the window system
    // (or no window manager at all) let grow is sized back explicitly. The toolkit would send
    // the place it last heard of with the size, and while the window is on its way to where
    // it was centred that may be the place it left.
    const QPoint place = m_placement ? m_placement->to : geometry().topLeft();
    if (size() != intendedSize() || geometry().topLeft() != place)
        setGeometry(QRect(place, intendedSize()));
}

void frm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // A window on its way to where it was centred reports the places of its own earlier
    // requests too, in whatever order the window system answers. Until it arrives, a
    // window manager may also put it elsewhere, as it places new windows its own way: it
    // goes on to its place, a few times at most, so that it never fights a window manager
    // for good. Once it has arrived, a move elsewhere is the user's, which the window keeps.
    // A place that comes with a new frame or at another size is one on the way.
    const QPoint place = geometry().topLeft();
    if (m_placement && reportedFrame() == m_frame && !(windowState() & Qt::WindowMaximized)) {
        if (place == m_placement->to) {
            m_placement->arrived = true;
        } else if (!m_placement->passed.contains(place)) {
            constexpr int mostCorrections = 3;
            if (!m_placement->arrived && m_placement->corrections < mostCorrections) {
                ++m_placement->corrections;
                setGeometry(QRect(m_placement->to, intendedSize()));
            } else {
                m_placement.reset();
            }
        }
    }
    followFrame();
}

void frm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        followFrame();
}

void frm1::setVisible(bool visible)
{
    if (visible && !testAttribute(Qt::WA_WState_Created))
        offerNoResizing(this);
    QMainWindow::setVisible(visible);
    // A platform that draws the frame itself (Wayland) knows it once the window is shown,
    // before the first picture reaches the screen.
    if (visible)
        followFrame();
}

// An X11 window manager tells the frame in a property of the window, which it may set or
// change at any time after the window is mapped; the toolkit reads it anew once it has seen
// the change, after this event. A window destroyed from outside is closed.
bool frm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (eventType == "xcb_generic_event_t") {
        const auto* bytes = static_cast<const std::uint8_t*>(message);
        switch (bytes[0] & 0x7f) {
        case xPropertyNotify:
            if (!m_frameCheckQueued) {
                m_frameCheckQueued = true;
                QMetaObject::invokeMethod(this, "checkFrame", Qt::QueuedConnection);
            }
            break;
        case xDestroyNotify:
            if (static_cast<const XDestroyNotify*>(message)->window == winId())
                destroyedFromOutside();
            break;
        default:
            break;
        }
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

// The frame the window manager reports, where it could be one. It is read only while the
// window's size is the one last set: the toolkit works out a frame that the window manager
// does not report from the window's size, and while a size is on its way that gives nonsense.
std::optional<QMargins> frm1::reportedFrame() const
{
    const QWindow* window = windowHandle();
    if (!window || !isVisible() || size() != intendedSize())
        return std::nullopt;
    const QMargins frame = visibleFrame(*window);
    return isPlausibleFrame(frame) ? frame : QMargins();
}

void frm1::checkFrame()
{
    m_frameCheckQueued = false;
    followFrame();
}

// A frame seen for the first time, or changed, is taken into the outer size; the window is
// centred again, now with its frame, unless something else has moved it since. Behind an
// open box the Resize event cannot run: the frame is taken in once the box is answered
// (the window is activated again then).
void frm1::followFrame()
{
    const std::optional<QMargins> frame = reportedFrame();
    if (!frame || *frame == m_frame)
        return;
    const QMargins before = std::exchange(m_frame, *frame);
    if (!m_runtime.runHandler([this] { formResize(); })) {
        m_frame = before;
        return;
    }
    if (m_placement)
        centre();
}

void frm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    centre();
}

// The outer frame, as it will be once the sizes just set are applied, in the middle of the
// screen's usable area; a window larger than that area keeps its top left corner, with the
// title bar and the menus, on it.
void frm1::centre()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect usable = screen->availableGeometry();
    QRect outer(QPoint(), intendedSize().grownBy(m_frame));
    outer.moveCenter(usable.center());
    outer.moveLeft(
        std::max(usable.left(), std::min(outer.left(), usable.right() + 1 - outer.width())));
    outer.moveTop(
        std::max(usable.top(), std::min(outer.top(), usable.bottom() + 1 - outer.height())));
    const QPoint client = outer.topLeft() + QPoint(m_frame.left(), m_frame.top());
    moveTo(client);
}

void frm1::moveTo(const QPoint& client)
{
    QList<QPoint> passed;
    if (m_placement)
        passed = m_placement->passed << m_placement->to;
    passed << geometry().topLeft();
    m_placement = Placement {passed, client};
    setGeometry(QRect(client, intendedSize()));
}

} // namespace nimbrel
