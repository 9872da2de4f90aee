// SPDX-FileCopyrightText: 2026 The Nimbrel developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, drawn for each size a window system asks for.

#include "ui/windowicon.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace nimbrel {

namespace {

constexpr int designSide = 32;

// The 32-pixel design, the one image decoded; every other size is drawn from it.
const QImage& design()
{
    static const QImage image
        = QImage(u":/icons/nimbrel-32.png"_s).convertToFormat(QImage::Format_RGB32);
    return image;
}

// Each pixel of a rendering takes the design's pixel that it covers, so that a larger one
// shows the same pixels as blocks and a smaller one keeps the design's two colours: the
// images that packaging/icons/make-icons.py writes for the desktop, pixel for pixel.
QImage rendering(int side)
{
    const QImage& source = design();
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        const auto* from
            = reinterpret_cast<const QRgb*>(source.constScanLine(y * designSide / side));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            to[x] = from[x * designSide / side];
    }
    return image;
}

// Qt's own engine decodes every image it is given as it is given it, which would cost the
// start-up the decoding of renderings that no desktop asks for.
class RenderingsEngine : public QIconEngine
{
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::max(1, std::min(size.width(), size.height()));
        const QString key = u"nimbrel-icon-%1"_s.arg(side);
        QPixmap image;
        if (!QPixmapCache::find(key, &image)) {
            image = QPixmap::fromImage(rendering(side));
            QPixmapCache::insert(key, image);
        }
        return image;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::max(1, std::min(size.width(), size.height()));
        return {side, side};
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device()->devicePixelRatio();
        QPixmap image = pixmap(rect.size() * scale, mode, state);
        image.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, image);
    }

    // A window system is handed every size listed here before the window is mapped (on X11
    // as one property of all the images), each multiplied by the screen's scale: the sizes
    // that task bars, title bars and window switchers draw.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

    QIconEngine* clone() const override { return new RenderingsEngine; }
};

} // namespace

QIcon nimbrelIcon()
{
    return QIcon(new RenderingsEngine);
}

} // namespace nimbrel
