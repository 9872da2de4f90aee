// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's one window: its controls, menus and events. Every decision is core's;
// the window reads its fields, shows what core says and talks to the user through the
// Runtime.

#include "core/commands.h"
#include "core/jump.h"
#include "core/plausibility.h"
#include "runtime/runtime.h"

#include <QList>
#include <QMainWindow>
#include <QMargins>

#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace nimbrel {

class frm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit frm1(Runtime& runtime, QWidget* parent = nullptr);
    ~frm1() override;

    const JumpState& jumpState() const { return m_state; }

    // The window's outer size (frame and menu bar included) in twips.
    float outerHeightTwips() const;
    float outerWidthTwips() const;

    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's own procedures.
    void BNCE();
    void DFN();
    void IV();
    void XXX();
    void NBNT();

    // Event handlers.
    void cmdJumpClick();
    void cmdGoinClick();
    void formResize();
    void formTerminate();
    void formUnload();
    void mnuAboutClick();
    void mnuBounceClick();
    void formLoad();
    void mnuExitClick();
    void mnuHelpClick();
    void mnuCTClick();

    void buildControls();
    void buildMenus();
    void calculate(const CalculateCommand& command, QLabel* label, QPushButton* button);
    void announceResult(QLabel* label);
    void showVerdict(const std::optional<Verdict>& verdict);
    void setFieldsAndCaptions(const QString& velocity, const QString& exitAltitude,
        const QString& deployAltitude, const QString& result);
    bool anyInputEmpty() const;
    void unloadWindow();
    Q_INVOKABLE void destroyedFromOutside();

    // The window's geometry (windowsize.cpp).
    void offerOnlyFixedSize();
    QSize intendedSize() const;
    QSize smallestWholeClient() const;
    void setOuterTwips(Qt::Orientation side, float twips);
    std::optional<QMargins> reportedFrame() const;
    Q_INVOKABLE void checkFrame();
    void followFrame();
    void centre();
    void moveTo(const QPoint& client);
    // Each click runs its handler as one event of the program.
    template<class Sender, class Signal>
    void onClick(Sender* sender, Signal signal, void (frm1::*handler)());

    Runtime& m_runtime;
    JumpState m_state;
    bool m_unloading = false;
    bool m_centred = false;
    QMargins m_frame; // the frame around the window that its outer size takes in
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
    bool m_frameCheckQueued = false;

    QLabel* lblQT2 = nullptr;
    QLabel* lblQT = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLineEdit* txtTV = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLineEdit* txtAX = nullptr;
    QGroupBox* Frame3 = nullptr;
    QLineEdit* txtAD = nullptr;
    QPushButton* cmdJump = nullptr;
    QLabel* lblAns = nullptr;
    QPushButton* cmdGoin = nullptr;
    QLabel* lblGoin = nullptr;

    QMenu* mnuFile = nullptr;
    QAction* mnuAbout = nullptr;
    QAction* mnuHelp = nullptr;
    QAction* mnuSep = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuNoFear = nullptr;
    QAction* mnuBounce = nullptr;
    QAction* mnuCT = nullptr;
};

} // namespace nimbrel
