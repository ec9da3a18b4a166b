#include "TestMain.h"

#include "ui/onboarding/DesktopBackground.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QTest>

#include <cmath>

namespace {

// The desktop as the painter draws it at full size: each glow a radial
// gradient over the whole canvas, the grain a scaled pattern laid over at
// 35 % in overlay. The fast rendering must give the same picture.
QImage painted(QSize pixels, double width, double height, bool dark)
{
    struct Glow {
        double x, y, rx, ry;
        QColor light, dark;
    };
    const Glow glows[4] = {
        {0.12, 0.96, 0.6, 0.7, QColor(0x4B4FA8), QColor(0x2C2F6E)},
        {0.8, 1.0, 0.7, 0.8, QColor(0xC7607A), QColor(0x7D3349)},
        {0.92, 0.18, 0.55, 0.7, QColor(0xE2A24F), QColor(0x9A6420)},
        {0.08, 0.12, 0.6, 0.8, QColor(0x16796E), QColor(0x0F5A52)},
    };
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixels.width() / width);
    QPainter painter(&image);
    const QRectF canvas(0, 0, width, height);
    painter.fillRect(canvas, dark ? QColor(0x0F1F1F) : QColor(0x1D3B3A));
    for (const Glow &glow : glows) {
        painter.save();
        painter.translate(glow.x * width, glow.y * height);
        painter.scale(glow.rx * width, glow.ry * height);
        const QColor color = dark ? glow.dark : glow.light;
        QColor clear = color;
        clear.setAlphaF(0);
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setColorAt(0, color);
        gradient.setColorAt(0.7, clear);
        gradient.setColorAt(1, clear);
        painter.fillRect(painter.transform().inverted().mapRect(canvas), gradient);
        painter.restore();
    }
    painter.setOpacity(0.35);
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    painter.scale(0.5, 0.5);
    painter.fillRect(QRectF(0, 0, width * 2, height * 2), QBrush(DesktopBackground::grain()));
    return image;
}

struct Blocks {
    QList<std::array<double, 3>> means;
    double texture = 0; // the mean distance of a pixel's channel from its block's mean
};

// The picture as 16-pixel blocks: the colour each averages to, and how much
// the grain moves pixels from it.
Blocks blocks(const QImage &image)
{
    constexpr int side = 16;
    Blocks result;
    double spread = 0;
    qint64 samples = 0;
    for (int by = 0; by + side <= image.height(); by += side) {
        for (int bx = 0; bx + side <= image.width(); bx += side) {
            std::array<double, 3> mean{};
            for (int y = by; y < by + side; ++y)
                for (int x = bx; x < bx + side; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    mean[0] += qRed(pixel);
                    mean[1] += qGreen(pixel);
                    mean[2] += qBlue(pixel);
                }
            for (double &channel : mean)
                channel /= side * side;
            for (int y = by; y < by + side; ++y)
                for (int x = bx; x < bx + side; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    spread += std::abs(qRed(pixel) - mean[0]) + std::abs(qGreen(pixel) - mean[1])
                              + std::abs(qBlue(pixel) - mean[2]);
                    samples += 3;
                }
            result.means.append(mean);
        }
    }
    result.texture = samples ? spread / samples : 0;
    return result;
}

} // namespace

class DesktopBackgroundTests : public QObject {
    Q_OBJECT

private slots:
    // The rendering against the painter's full-size drawing, in both looks,
    // at one and two device pixels a point and at an odd small size: every
    // block averages to the same colour and the grain moves pixels as much.
    void matchesThePaintedDesktop_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *look = dark ? "dark" : "light";
            QTest::addRow("%s 700x450", look) << QSize(700, 450) << QSizeF(700, 450) << dark;
            QTest::addRow("%s 700x450 at 2x", look) << QSize(1400, 900) << QSizeF(700, 450) << dark;
            QTest::addRow("%s 171x97", look) << QSize(171, 97) << QSizeF(171, 97) << dark;
        }
    }
    void matchesThePaintedDesktop()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, points);
        QFETCH(bool, dark);
        const QImage fast = DesktopBackground::render(pixels, points.width(), points.height(), dark);
        QCOMPARE(fast.size(), pixels);
        const Blocks got = blocks(fast);
        const Blocks want = blocks(painted(pixels, points.width(), points.height(), dark));
        QCOMPARE(got.means.size(), want.means.size());
        double worst = 0;
        for (qsizetype i = 0; i < got.means.size(); ++i)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got.means[i][c] - want.means[i][c]));
        QVERIFY2(worst <= 4, qPrintable(QStringLiteral("a block is %1 levels off").arg(worst)));
        QVERIFY2(want.texture > 2, "the reference has no grain");
        QVERIFY2(std::abs(got.texture - want.texture) <= 0.15 * want.texture,
                 qPrintable(QStringLiteral("grain %1, painted %2").arg(got.texture).arg(want.texture)));
    }

    // Drawn through a painter (as the item paints), the picture lands at the
    // device's pixels unscaled, inside the canvas only.
    void drawsIntoItsCanvas()
    {
        QImage target(300, 200, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(2);
        target.fill(Qt::transparent);
        {
            QPainter painter(&target);
            DesktopBackground::draw(&painter, 100, 60, false);
        }
        const QImage expected = DesktopBackground::render(QSize(200, 120), 100, 60, false);
        for (const QPoint at : {QPoint(0, 0), QPoint(57, 33), QPoint(199, 119)})
            QCOMPARE(target.pixel(at), expected.pixel(at));
        QCOMPARE(qAlpha(target.pixel(200, 10)), 0);
        QCOMPARE(qAlpha(target.pixel(10, 120)), 0);
    }

    // Nothing to draw for an empty canvas, and no fault.
    void emptyCanvas()
    {
        QVERIFY(DesktopBackground::render(QSize(0, 0), 0, 0, false).isNull());
        QImage target(10, 10, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        DesktopBackground::draw(&painter, 0, 10, true);
        painter.scale(0, 0);
        DesktopBackground::draw(&painter, 10, 10, true);
        painter.end();
        QCOMPARE(qAlpha(target.pixel(5, 5)), 0);
    }
};

QH_TEST(DesktopBackgroundTests)

#include "DesktopBackgroundTests.moc"
