// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace nimbrel {

// The program's icon: the 32-pixel design, and a rendering of it at every size a desktop asks
// for, drawn when it is asked for. The window system is offered 16, 32, 48 and 64 pixels
// times the screen's scale.
QIcon nimbrelIcon();

} // namespace nimbrel
