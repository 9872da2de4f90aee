// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's procedures and event handlers, and where its events come from.

#include "ui/frm1.h"

#include "core/cumtime.h"
#include "core/design.h"
#include "core/filemenu.h"
#include "core/recordupdate.h"
#include "runtime/convert.h"
#include "ui/windowframe.h"
#include "ui/windowicon.h"
#include "ui/x11window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

namespace {

std::string textOf(const QLineEdit* field)
{
    return field->text().toStdString();
}

} // namespace

frm1::frm1(Runtime& runtime, QWidget* parent)
    : QMainWindow(parent)
    , m_runtime(runtime)
    , m_geometry(*this, [this] { return m_runtime.runHandler([this] { formResize(); }); })
{
    setObjectName(u"frm1"_s);
    setWindowTitle(QString::fromUtf8(windowCaption));
    setWindowIcon(nimbrelIcon());
    ui.setupUi(*this);

    onClick(ui.cmdJump, &QPushButton::clicked, &frm1::cmdJumpClick);
    onClick(ui.cmdGoin, &QPushButton::clicked, &frm1::cmdGoinClick);
    onClick(ui.mnuAbout, &QAction::triggered, &frm1::mnuAboutClick);
    onClick(ui.mnuHelp, &QAction::triggered, &frm1::mnuHelpClick);
    onClick(ui.mnuExit, &QAction::triggered, &frm1::mnuExitClick);
    onClick(ui.mnuBounce, &QAction::triggered, &frm1::mnuBounceClick);
    onClick(ui.mnuCT, &QAction::triggered, &frm1::mnuCTClick);

    m_runtime.runHandler([this] { formLoad(); });
}

frm1::~frm1()
{
    m_runtime.runHandler([this] { formTerminate(); });
}

template<class Sender, class Signal>
void frm1::onClick(Sender* sender, Signal signal, void (frm1::*handler)())
{
    connect(sender, signal, this,
        [this, handler] { m_runtime.runHandler([&] { (this->*handler)(); }); });
}

void frm1::BNCE()
{
    setFieldsAndCaptions({}, {}, {}, {});
}

void frm1::DFN()
{
    m_state.TV = textToNumber(textOf(ui.txtTV));
    m_state.AX = textToNumber(textOf(ui.txtAX));
    m_state.AD = textToNumber(textOf(ui.txtAD));
}

void frm1::IV()
{
    setFieldsAndCaptions(QString::fromUtf8(wholeToText(initialVelocity)),
        QString::fromUtf8(initialExitAltitude), QString::fromUtf8(initialDeployAltitude),
        QString::fromUtf8(bogusResult));
}

void frm1::XXX()
{
    showVerdict(judgeExitAltitude(m_state));
    showVerdict(judgeDeployAltitude(m_state));
    showVerdict(judgeVelocity(m_state));
}

void frm1::NBNT()
{
    bool armed = false;
    try {
        for (;;) {
            carryRecord(m_state);
            armed = true; // the record as read is carried before anything is asked
            m_state.ANS = m_runtime.inputBox(jumpSecondsPrompt, jumpSecondsTitle);
            if (!addJumpSeconds(m_state, textToNumber(*m_state.ANS)))
                break;
        }
        m_runtime.messageBox(totalMessage(m_state), MsgStyle::Exclamation);
        if (const auto badge = badgeFor(m_state))
            m_runtime.messageBox(*badge, MsgStyle::Exclamation);
    } catch (const Failure&) {
        if (!armed)
            throw;
        m_runtime.messageBox(bogusDataMessage, MsgStyle::Exclamation);
        m_runtime.endProgram();
    }
}

void frm1::cmdJumpClick()
{
    calculate(fallTimeCommand, ui.lblAns, ui.cmdJump);
}

void frm1::cmdGoinClick()
{
    calculate(timeToImpactCommand, ui.lblGoin, ui.cmdGoin);
}

void frm1::formResize()
{
    // 5000 twips high and the golden ratio as wide, from the height as the toolkit took it.
    skipOnFailure([this] { m_geometry.setOuterTwips(Qt::Vertical, 5000.0f); });
    skipOnFailure([this] {
        const double goldenRatio = (std::sqrt(5.0) + 1.0) / 2.0;
        m_geometry.setOuterTwips(
            Qt::Horizontal, static_cast<float>(m_geometry.outerHeightTwips() * goldenRatio));
    });
}

void frm1::formTerminate()
{
    unloadAndEnd();
}

void frm1::formUnload()
{
    unloadAndEnd();
}

void frm1::mnuAboutClick()
{
    m_runtime.messageBox(aboutMessage, MsgStyle::Information, aboutTitle);
}

void frm1::mnuBounceClick()
{
    BNCE();
}

void frm1::formLoad()
{
    ui.txtTV->setText(QString::fromUtf8(wholeToText(initialVelocity)));
}

void frm1::mnuExitClick()
{
    unloadAndEnd();
}

void frm1::mnuHelpClick()
{
    m_runtime.messageBox(helpMessage, MsgStyle::Exclamation);
}

void frm1::mnuCTClick()
{
    if (m_runtime.messageBox(addTimeQuestion, MsgStyle::YesNo, addTimeTitle) != MsgAnswer::Yes)
        return;
    std::string heldUp;
    auto update = RecordUpdate::begin(std::string(recordFileName), &heldUp);
    if (!update) {
        m_runtime.messageBox(heldUp, MsgStyle::Exclamation);
        return;
    }
    update->readInto(m_state);
    NBNT();
    update->commit(m_state);
}

void frm1::calculate(const CalculateCommand& command, QLabel* label, QPushButton* button)
{
    try {
        DFN();
        if (anyInputEmpty()) {
            m_runtime.messageBox(refusalMessage, MsgStyle::Exclamation);
            BNCE();
            return;
        }
        label->setVisible(true);
        label->setText(QString::fromUtf8(resultText(command.formula(m_state))));
        button->setText(QString::fromUtf8(command.caption));
        announceResult(label);
        XXX();
    } catch (const Failure&) {
        m_runtime.messageBox(calculationCrashMessage, MsgStyle::Exclamation);
        m_runtime.endProgram();
    }
}

void frm1::showVerdict(const std::optional<Verdict>& verdict)
{
    if (!verdict)
        return;
    m_runtime.messageBox(verdict->message, verdict->style);
    switch (verdict->next) {
    case NextStep::Reset:
        IV();
        break;
    case NextStep::EndProgram:
        m_runtime.endProgram();
    case NextStep::GoOn:
        break;
    }
}

// Clearing and restoring set the same controls in the same order; the focus moves second.
void frm1::setFieldsAndCaptions(const QString& velocity, const QString& exitAltitude,
    const QString& deployAltitude, const QString& result)
{
    ui.txtTV->setText(velocity);
    ui.txtTV->setFocus();
    ui.txtAD->setText(deployAltitude);
    ui.txtAX->setText(exitAltitude);
    ui.lblAns->setText(result);
    ui.lblGoin->setText(result);
    ui.cmdJump->setText(QString::fromUtf8(jumpCaption));
    ui.cmdGoin->setText(QString::fromUtf8(goinCaption));
}

bool frm1::anyInputEmpty() const
{
    // Only a field with no characters at all is empty; a blank is a value.
    return ui.txtTV->text().isEmpty() || ui.txtAX->text().isEmpty() || ui.txtAD->text().isEmpty();
}

// Unload, Terminate and Exit alike: unloading raises the Unload event, whose handler ends
// the program; a second unload while the first runs has no further effect.
void frm1::unloadAndEnd()
{
    unloadWindow();
    m_runtime.endProgram();
}

void frm1::unloadWindow()
{
    if (std::exchange(m_unloading, true))
        return;
    formUnload();
}

void frm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    m_runtime.runHandler([this] { formResize(); });
}

void frm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    m_geometry.moved();
}

void frm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        m_geometry.followFrame();
    else if (event->type() == QEvent::WindowStateChange)
        m_geometry.stateChanged();
}

void frm1::setVisible(bool visible)
{
    if (visible && !testAttribute(Qt::WA_WState_Created))
        m_geometry.beforeFirstShown();
    QMainWindow::setVisible(visible);
    // A platform that draws the frame itself (Wayland) knows it once the window is shown,
    // before the first picture reaches the screen.
    if (visible)
        m_geometry.followFrame();
}

void frm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_geometry.centreOnce();
}

// An X11 window manager tells the frame in a property of the window, which it may set or
// change at any time after the window is mapped. A window destroyed from outside is closed.
// (The native window's id is only looked at: asking for it would make one, and Windows
// sends events while it makes the first.)
bool frm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (answerSizeLimits(eventType, message, result))
        return true;
    switch (x11::newsOf(internalWinId(), eventType, message)) {
    case x11::WindowNews::FrameChanged:
        m_geometry.followFrameAfterThisEvent();
        break;
    case x11::WindowNews::Destroyed:
        destroyedFromOutside();
        break;
    case x11::WindowNews::Nothing:
        break;
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

void frm1::closeEvent(QCloseEvent* event)
{
    // Closing ends the program, unless a box is up: then the box is answered first.
    if (m_runtime.runHandler([this] { unloadWindow(); }) || m_runtime.hasEnded())
        event->accept();
    else
        event->ignore();
}

// Destroyed by another program (xdotool windowclose), the window ends the program as its
// close box does; behind an open box, once that box is answered: a box is a window of its
// own, whose closing is the moment to try again, and once it is gone the event that opened
// it runs to its end first.
void frm1::destroyedFromOutside()
{
    if (m_runtime.runHandler([this] { unloadWindow(); }) || m_runtime.hasEnded())
        return;
    if (QApplication::activeModalWidget())
        qApp->installEventFilter(this);
    else
        QMetaObject::invokeMethod(this, "destroyedFromOutside", Qt::QueuedConnection);
}

bool frm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched != this && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isWindow()) {
        qApp->removeEventFilter(this);
        QMetaObject::invokeMethod(this, "destroyedFromOutside", Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace nimbrel
