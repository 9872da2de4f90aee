// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

namespace nimbrel {

// Sizes are designed in twips, 1440 to the inch: 15 to a device-independent pixel, which
// Qt scales to the screen.
inline constexpr int twipsPerPixel = 15;

inline int pixelsFromTwips(double twips)
{
    return qRound(twips / twipsPerPixel);
}

inline QRect pixelsFromTwips(const QRect& twips)
{
    const int left = pixelsFromTwips(twips.x());
    const int top = pixelsFromTwips(twips.y());
    return QRect(left, top, pixelsFromTwips(twips.x() + twips.width()) - left,
        pixelsFromTwips(twips.y() + twips.height()) - top);
}

} // namespace nimbrel
