// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the X server, in a build without X11: there is none to speak to.

#include "ui/x11window.h"

namespace nimbrel::x11 {

void drawWithoutSharedMemoryIfFilesAreFew() { }

void writeFixedSizeMotifHints(QWidget&) { }

WindowNews newsOf(WId, const QByteArray&, const void*)
{
    return WindowNews::Nothing;
}

std::optional<QMargins> frameExtents(WId)
{
    return std::nullopt;
}

bool maximisedByWindowManager(WId)
{
    return false;
}

} // namespace nimbrel::x11
