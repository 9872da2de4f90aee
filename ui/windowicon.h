// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace nimbrel {

// The program's icon: the 32-pixel image and its larger renderings for title bars and task
// bars at a higher scale, each read from the resources only when a size asks for it. The
// window system is offered the 32-pixel image at the screen's scale.
QIcon nimbrelIcon();

} // namespace nimbrel
