#include "ui/onboarding/DesktopBackground.h"

#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace {

struct Glow {
    double x, y, rx, ry;
    quint32 light, dark;
};

constexpr Glow glows[4] = {
    {0.12, 0.96, 0.6, 0.7, 0x4B4FA8, 0x2C2F6E},
    {0.8, 1.0, 0.7, 0.8, 0xC7607A, 0x7D3349},
    {0.92, 0.18, 0.55, 0.7, 0xE2A24F, 0x9A6420},
    {0.08, 0.12, 0.6, 0.8, 0x16796E, 0x0F5A52},
};

QColor rgb(quint32 value)
{
    return QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
}

} // namespace

DesktopBackground::DesktopBackground(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setOpaquePainting(false);
    setAntialiasing(false);
}

void DesktopBackground::setDark(bool dark)
{
    if (dark == dark_)
        return;
    dark_ = dark;
    emit darkChanged();
    update();
}

const QImage &DesktopBackground::grain()
{
    static const QImage made = [] {
        // 169 pixels, drawn at half size: 84.5 points, tiled without a seam
        // because every pixel is drawn independently.
        const int side = int(grainSize * 2);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        QRandomGenerator random(0x5eed6a1u);
        for (int y = 0; y < side; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < side; ++x) {
                const int v = 96 + int(random.bounded(64));
                line[x] = qRgb(v, v, v);
            }
        }
        return image;
    }();
    return made;
}

void DesktopBackground::draw(QPainter *painter, double width, double height, bool dark)
{
    const QRectF canvas(0, 0, width, height);
    painter->save();
    painter->setClipRect(canvas);
    painter->fillRect(canvas, rgb(dark ? 0x0F1F1F : 0x1D3B3A));
    for (const Glow &glow : glows) {
        painter->save();
        painter->translate(glow.x * width, glow.y * height);
        painter->scale(glow.rx * width, glow.ry * height);
        const QColor color = rgb(dark ? glow.dark : glow.light);
        QColor clear = color;
        clear.setAlphaF(0);
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0, color);
        gradient.setColorAt(0.7, clear);
        gradient.setColorAt(1, clear);
        // The whole canvas in the glow's own coordinates.
        painter->fillRect(painter->transform().inverted().mapRect(canvas), gradient);
        painter->restore();
    }
    painter->setOpacity(0.35);
    painter->setCompositionMode(QPainter::CompositionMode_Overlay);
    // Tiled at half its pixel size: 84.5 points a tile.
    painter->scale(0.5, 0.5);
    painter->fillRect(QRectF(0, 0, width * 2, height * 2), QBrush(grain()));
    painter->restore();
}

void DesktopBackground::paint(QPainter *painter)
{
    draw(painter, width(), height(), dark_);
}
