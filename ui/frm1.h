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
#include "ui/windowcontrols.h"
#include "ui/windowgeometry.h"

#include <QMainWindow>

#include <optional>

namespace nimbrel {

class frm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit frm1(Runtime& runtime, QWidget* parent = nullptr);
    ~frm1() override;

    const JumpState& jumpState() const { return m_state; }

    // The window's outer size (frame and menu bar included) in twips.
    float outerHeightTwips() const { return m_geometry.outerHeightTwips(); }
    float outerWidthTwips() const { return m_geometry.outerWidthTwips(); }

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

    void calculate(const CalculateCommand& command, QLabel* label, QPushButton* button);
    void showVerdict(const std::optional<Verdict>& verdict);
    void setFieldsAndCaptions(const QString& velocity, const QString& exitAltitude,
        const QString& deployAltitude, const QString& result);
    bool anyInputEmpty() const;
    void unloadAndEnd();
    void unloadWindow();
    Q_INVOKABLE void destroyedFromOutside();
    // Each click runs its handler as one event of the program.
    template<class Sender, class Signal>
    void onClick(Sender* sender, Signal signal, void (frm1::*handler)());

    Runtime& m_runtime;
    JumpState m_state;
    bool m_unloading = false;
    WindowGeometry m_geometry;
    WindowControls ui;
};

} // namespace nimbrel
