// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windowframe.h"

#include <QWindow>

namespace nimbrel {

// The window manager's or the compositor's frame, as the toolkit hears of it.
QMargins visibleFrame(const QWindow& window)
{
    return window.frameMargins();
}

} // namespace nimbrel
