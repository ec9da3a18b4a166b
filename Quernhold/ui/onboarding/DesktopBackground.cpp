#include "ui/onboarding/DesktopBackground.h"

#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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

namespace {

// The glows placed on a `width` by `height` canvas, filling `area` of it.
void drawGlows(QPainter *painter, double width, double height, bool dark, const QRectF &area)
{
    painter->fillRect(area, rgb(dark ? 0x0F1F1F : 0x1D3B3A));
    for (const Glow &glow : glows) {
        painter->save();
        // The glow's own coordinates: its centre at 0, its radii 1.
        const QTransform local =
            QTransform::fromTranslate(glow.x * width, glow.y * height).scale(glow.rx * width, glow.ry * height);
        painter->setTransform(local, true);
        const QColor color = rgb(dark ? glow.dark : glow.light);
        QColor clear = color;
        clear.setAlphaF(0);
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0, color);
        gradient.setColorAt(0.7, clear);
        gradient.setColorAt(1, clear);
        painter->fillRect(local.inverted().mapRect(area), gradient);
        painter->restore();
    }
}

} // namespace

QImage DesktopBackground::render(QSize pixels, double width, double height, bool dark)
{
    QImage out(pixels, QImage::Format_RGB32);
    if (out.isNull() || width <= 0 || height <= 0)
        return out;
    const double scaleX = pixels.width() / width;
    const double scaleY = pixels.height() / height;

    // The glows change over hundreds of points, so they are drawn at an
    // eighth of the size and enlarged bilinearly: the same picture for a
    // sixty-fourth of the gradient work.
    constexpr int reduced = 8;
    QImage glows(pixels.width() / reduced + 2, pixels.height() / reduced + 2, QImage::Format_RGB32);
    {
        QPainter small(&glows);
        small.scale(scaleX / reduced, scaleY / reduced);
        drawGlows(&small, width, height, dark,
                  QRectF(0, 0, glows.width() * reduced / scaleX, glows.height() * reduced / scaleY));
    }

    // Where each output pixel falls in the reduced image (the left or upper
    // of its two neighbours and the weight of the other, out of 256) and in
    // the grain, which tiles at half its pixel size (84.5 points a tile) and
    // is sampled at the nearest pixel.
    struct Tap {
        int index;
        int weight;
        int grain;
    };
    const int grainSide = grain().width();
    auto taps = [&](int count, double scale) {
        std::vector<Tap> result(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double at = (i + 0.5) / reduced - 0.5;
            const int index = std::max(0, int(std::floor(at)));
            const int weight = std::clamp(int(std::lround((at - index) * 256)), 0, 256);
            const int cell = int(std::floor((i + 0.5) * 2 / scale));
            result[size_t(i)] = {index, weight, ((cell % grainSide) + grainSide) % grainSide};
        }
        return result;
    };
    const std::vector<Tap> columns = taps(pixels.width(), scaleX);
    const std::vector<Tap> rows = taps(pixels.height(), scaleY);

    // Each reduced row widened once; an output row blends two of them.
    std::vector<std::array<int, 3>> wide(size_t(glows.height()) * size_t(pixels.width()));
    for (int y = 0; y < glows.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(glows.constScanLine(y));
        auto *into = wide.data() + size_t(y) * size_t(pixels.width());
        for (int x = 0; x < pixels.width(); ++x) {
            const Tap &tap = columns[size_t(x)];
            const QRgb left = line[tap.index];
            const QRgb right = line[tap.index + 1];
            into[x] = {qRed(left) * (256 - tap.weight) + qRed(right) * tap.weight,
                       qGreen(left) * (256 - tap.weight) + qGreen(right) * tap.weight,
                       qBlue(left) * (256 - tap.weight) + qBlue(right) * tap.weight};
        }
    }

    // The grain laid over at 35 %: overlay darkens the dark half and lightens
    // the light half of each channel by the grain's distance from middle grey.
    // Every base and grain level is worked out once.
    static const std::vector<quint8> laid = [] {
        constexpr int opacity = 90; // 0.35 of 256
        std::vector<quint8> table(256 * 256);
        for (int grain = 0; grain < 256; ++grain)
            for (int base = 0; base < 256; ++base) {
                const int over = 2 * base < 255 ? 2 * grain * base / 255 : 255 - 2 * (255 - base) * (255 - grain) / 255;
                table[size_t(grain * 256 + base)] = quint8(base + (((over - base) * opacity) >> 8));
            }
        return table;
    }();
    const QImage &grainImage = grain();
    for (int y = 0; y < pixels.height(); ++y) {
        const Tap &row = rows[size_t(y)];
        const auto *upper = wide.data() + size_t(row.index) * size_t(pixels.width());
        const auto *lower = upper + pixels.width();
        const auto *grainLine = reinterpret_cast<const QRgb *>(grainImage.constScanLine(row.grain));
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const int below = row.weight;
        const int above = 256 - below;
        for (int x = 0; x < pixels.width(); ++x) {
            const quint8 *levels = laid.data() + size_t(qRed(grainLine[columns[size_t(x)].grain])) * 256;
            const int red = (upper[x][0] * above + lower[x][0] * below + (1 << 15)) >> 16;
            const int green = (upper[x][1] * above + lower[x][1] * below + (1 << 15)) >> 16;
            const int blue = (upper[x][2] * above + lower[x][2] * below + (1 << 15)) >> 16;
            line[x] = qRgb(levels[red], levels[green], levels[blue]);
        }
    }
    return out;
}

void DesktopBackground::draw(QPainter *painter, double width, double height, bool dark)
{
    if (width <= 0 || height <= 0)
        return;
    // Made at the device's own pixels, so it lands without scaling.
    const QTransform device = painter->deviceTransform();
    const QSize pixels(int(std::ceil(width * std::abs(device.m11()))), int(std::ceil(height * std::abs(device.m22()))));
    if (pixels.isEmpty())
        return;
    painter->save();
    painter->setClipRect(QRectF(0, 0, width, height));
    painter->drawImage(QRectF(0, 0, pixels.width() / std::abs(device.m11()), pixels.height() / std::abs(device.m22())),
                       render(pixels, width, height, dark));
    painter->restore();
}

void DesktopBackground::paint(QPainter *painter)
{
    draw(painter, width(), height(), dark_);
}
