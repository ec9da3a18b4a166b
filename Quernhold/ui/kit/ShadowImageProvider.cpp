/*
 * Draws a rounded black shape, takes out its alpha channel, blurs that and writes it back as a
 * black image. A request's id supplies the radius and blur, and the image size follows from them
 * alone. Rendering uses only local data, which matters because Qt may call an image provider from
 * another thread.
 */
#include "ShadowImageProvider.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box blur pass of the alpha channel along rows (or columns).
void boxBlur(std::vector<float> &alpha, int width, int height, int radius, bool rows)
{
    // Results are collected here and copied back after the line is done, because the sliding sum
    // still needs the unblurred values behind it.
    std::vector<float> line(size_t(rows ? width : height));
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float & { return rows ? alpha[size_t(l * width + i)] : alpha[size_t(i * width + l)]; };
        float sum = 0;
        // The window around the first pixel; positions outside the line count as transparent.
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0.0f;
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = sum / float(2 * radius + 1);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum += (in < length ? at(in) : 0.0f) - (out >= 0 ? at(out) : 0.0f);
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[size_t(i)];
    }
}

} // namespace

ShadowImageProvider::ShadowImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

int ShadowImageProvider::border(qreal radius, qreal blur)
{
    return int(std::ceil(radius + 2 * blur));
}

QImage ShadowImageProvider::render(qreal radius, qreal blur)
{
    const int margin = border(radius, blur);
    // The extra pixel is the middle that gets stretched. Radius 12 and blur 8 give a margin of 28
    // and a side of 57; the shape inset by 16 is 25 wide, two corners and one pixel.
    const int side = margin * 2 + 1;
    // The shape sits inset by twice the blur so that its blurred edge fits.
    QImage shape(side, side, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal inset = 2 * blur;
        path.addRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), radius, radius);
        painter.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size_t(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            alpha[size_t(y * side + x)] = float(qAlpha(shape.pixel(x, y))) / 255.0f;
    // Three box passes approximate a Gaussian whose spread is about half the blur radius.
    const int box = std::max(1, int(std::lround(blur / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, side, side, box, true);
        boxBlur(alpha, side, side, box, false);
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qPremultiply(qRgba(0, 0, 0, int(std::lround(alpha[size_t(y * side + x)] * 255)))));
    return image;
}

QImage ShadowImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QStringList parts = id.split(u'/');
    // A missing or unreadable part counts as 0.
    const qreal radius = parts.value(0).toDouble();
    const qreal blur = parts.value(1).toDouble();
    // The limits keep the image at no more than 801 pixels a side.
    QImage image = render(std::clamp(radius, 0.0, 200.0), std::clamp(blur, 0.0, 100.0));
    if (size)
        *size = image.size();
    return image;
}
