// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/failure.h"
#include "ui/frm1.h"
#include "ui/twips.h"

#include <QEvent>
#include <QScreen>

// The window's outer size and place: the frame that a window manager or a Wayland compositor
// puts around it counts, and it becomes known only once the window is shown.
namespace nimbrel {

float frm1::outerHeightTwips() const
{
    return float(frameGeometry().height() * twipsPerPixel);
}

float frm1::outerWidthTwips() const
{
    return float(frameGeometry().width() * twipsPerPixel);
}

// The client size as the toolkit took it. A size just set reaches the window's geometry only
// when the window system confirms it, so while it is on its way the fixed size tells.
QSize frm1::intendedSize() const
{
    return QSize(minimumWidth() == maximumWidth() ? minimumWidth() : width(),
        minimumHeight() == maximumHeight() ? minimumHeight() : height());
}

float frm1::intendedOuterHeightTwips() const
{
    return float((intendedSize().height() + frameGeometry().height() - height()) * twipsPerPixel);
}

// The toolkit refuses to size a minimised or maximised window.
void frm1::setOuterTwips(Qt::Orientation side, float twips)
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        throw Failure(FailureKind::InvalidOperation, "the window is minimised or maximised");
    const QSize frame = frameGeometry().size() - size();
    if (side == Qt::Vertical)
        setFixedHeight(pixelsFromTwips(twips) - frame.height());
    else
        setFixedWidth(pixelsFromTwips(twips) - frame.width());
    // Fixing a size that was fixed already moves nothing: a window that the window system
    // (or no window manager at all) let grow is sized back explicitly.
    if (size() != intendedSize())
        resize(intendedSize());
}

void frm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    resizeIfFramed();
}

void frm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        resizeIfFramed();
}

void frm1::setVisible(bool visible)
{
    QMainWindow::setVisible(visible);
    // A platform that draws the frame itself (Wayland) knows it once the window is shown,
    // before the first picture reaches the screen.
    if (visible)
        resizeIfFramed();
}

// A window manager frames the window only after it is shown, without resizing it; the
// frame is known by the time the window is first activated. The outer size takes it in,
// and the first frame seen centres the window again, now with its title bar.
void frm1::resizeIfFramed()
{
    const QSize frame = frameGeometry().size() - size();
    if (frame == m_frameAtResize)
        return;
    m_runtime.raiseEvent([this] { formResize(); });
    if (!m_framedCentred && !frame.isNull()) {
        m_framedCentred = true;
        centre();
    }
}

void frm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    centre();
}

// The outer size as it will be once the sizes just set are applied.
void frm1::centre()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    QRect outer(frameGeometry().topLeft(), intendedSize() + frameGeometry().size() - size());
    outer.moveCenter(screen->availableGeometry().center());
    move(outer.topLeft());
}

} // namespace nimbrel
