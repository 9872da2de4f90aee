// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, drawn for each size a window system asks for.

#include "ui/windowicon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

namespace {

constexpr std::array sides {32, 48, 64, 128, 256};

// Qt's own engine decodes every file as it is added, which would cost the start-up the
// decoding of renderings that most desktops never ask for.
class RenderingsEngine : public QIconEngine
{
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The smallest rendering that covers the size, scaled down to it if need be.
        const int wanted = std::max(size.width(), size.height());
        int side = sides.back();
        for (const int candidate : sides) {
            if (candidate >= wanted) {
                side = candidate;
                break;
            }
        }
        const QString file = u":/icons/nimbrel-%1.png"_s.arg(side);
        QPixmap image;
        if (!QPixmapCache::find(file, &image)) {
            image.load(file);
            QPixmapCache::insert(file, image);
        }
        if (side > size.width() || side > size.height())
            return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device()->devicePixelRatio();
        QPixmap image = pixmap(rect.size() * scale, mode, state);
        image.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, image);
    }

    // A window system is handed every size listed here before the window is mapped (on X11
    // as one property of all the images). The toolkit already multiplies each by the
    // screen's scale, so the 32-pixel image alone gives a scaled title bar its own larger
    // rendering, and at scale 1 only that image travels.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(sides.front(), sides.front())};
    }

    QIconEngine* clone() const override { return new RenderingsEngine; }
};

} // namespace

QIcon nimbrelIcon()
{
    return QIcon(new RenderingsEngine);
}

} // namespace nimbrel
