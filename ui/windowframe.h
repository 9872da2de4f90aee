// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>

class QWindow;

namespace nimbrel {

// The frame around a shown top-level window as the user sees it, in the toolkit's pixels.
QMargins platformFrame(const QWindow& window);

} // namespace nimbrel
