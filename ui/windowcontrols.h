// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;

namespace nimbrel {

// The window's controls and menus as designed: their faces, colours, places and captions,
// and how a screen reader hears them. The window holds one and reaches its controls by the
// names they have in the design.
struct WindowControls
{
    // Builds every control and menu into the window, the keyboard focus on cmdJump.
    void setupUi(QMainWindow& window);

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

// A result label shown anew with its result: a screen reader reads it out.
void announceResult(QLabel* label);

} // namespace nimbrel
