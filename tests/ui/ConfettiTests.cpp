#include "TestMain.h"

#include "ui/onboarding/ConfettiView.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

using Piece = ConfettiView::Piece;

namespace {

// A piece on the worked path: no delay, no sway, launched at 1.15 rad.
Piece worked(bool fromLeft = true)
{
    Piece piece;
    piece.fromLeft = fromLeft;
    piece.angle = 1.15;
    piece.speed = 1.5;
    piece.delay = 0;
    piece.sway = 0;
    piece.color = Qt::red;
    return piece;
}

int opaquePixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

// The burst is a pure function of the time since its start.
class ConfettiTests : public QObject {
    Q_OBJECT

private slots:
    void burstParity_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("left");
        QTest::newRow("180") << 180 << 90;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("negative counts as none") << -3 << 0;
    }
    void burstParity()
    {
        QFETCH(int, count);
        QFETCH(int, left);
        const QList<Piece> pieces = Piece::burst(count);
        QCOMPARE(pieces.size(), qsizetype(std::max(count, 0)));
        int fromLeft = 0;
        for (int i = 0; i < pieces.size(); ++i) {
            QCOMPARE(pieces[i].fromLeft, i % 2 == 0);
            fromLeft += pieces[i].fromLeft;
        }
        QCOMPARE(fromLeft, left);
    }

    // The draws land in their closed ranges, at both ends.
    void burstRanges()
    {
        for (const bool high : {false, true}) {
            const QList<Piece> pieces = Piece::burst(4, [&](double low, double top) { return high ? top : low; });
            const Piece &p = pieces.front();
            QCOMPARE(p.angle, high ? 1.35 : 0.95);
            QCOMPARE(p.speed, high ? 1.9 : 1.0);
            QCOMPARE(p.delay, high ? 0.25 : 0.0);
            QCOMPARE(p.length, high ? 12.0 : 7.0);
            QCOMPARE(p.spin, high ? 1.2 : -1.2);
            QCOMPARE(p.flip, high ? 2.4 : 0.8);
            QCOMPARE(p.sway, high ? 18.0 : 6.0);
            // A draw of the top end still picks an existing colour and shape.
            QCOMPARE(p.color, high ? Piece::colors().back() : Piece::colors().front());
            QCOMPARE(p.shape, high ? Piece::Shape::dot : Piece::Shape::strip);
        }
        QCOMPARE(Piece::colors().size(), 7);
        QCOMPARE(Piece::colors().at(4), QColor::fromRgbF(0.25f, 0.53f, 0.96f));
    }

    // Speed 1.5 at 1.15 rad on a canvas 800 high: peak about 298 up at 0.67 s,
    // back at the bottom at about 1.74 s, never more than about 288 sideways.
    void workedPath()
    {
        const double height = 800;
        const double width = 1400;
        double peak = 0;
        double peakAt = 0;
        double backAt = 0;
        double widest = 0;
        for (double t = 0.001; t < 3.9; t += 0.001) {
            const std::optional<ConfettiView::Placement> at = ConfettiView::place(worked(), t, 4, width, height);
            if (!at)
                break;
            if (height - at->y > peak) {
                peak = height - at->y;
                peakAt = t;
            }
            if (backAt == 0 && t > peakAt && peakAt > 0 && at->y >= height)
                backAt = t;
            widest = std::max(widest, at->x);
        }
        QVERIFY2(std::abs(peak - 298) < 2, qPrintable(QString::number(peak)));
        QVERIFY2(std::abs(peakAt - 0.67) < 0.01, qPrintable(QString::number(peakAt)));
        QVERIFY2(std::abs(backAt - 1.74) < 0.01, qPrintable(QString::number(backAt)));
        QVERIFY(widest < 289 && widest > 250);
        // The right corner mirrors the left.
        const auto left = ConfettiView::place(worked(true), 0.5, 4, width, height);
        const auto right = ConfettiView::place(worked(false), 0.5, 4, width, height);
        QVERIFY(qFuzzyCompare(right->x, width - left->x));
        QVERIFY(qFuzzyCompare(right->y, left->y));
    }

    // Opacity: full until the last second, then linear; nothing from the end.
    void fadeAndEnd_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<double>("opacity");
        QTest::newRow("early") << 0.5 << true << 1.0;
        QTest::newRow("last second starts") << 3.0 << true << 1.0;
        QTest::newRow("3.5 s") << 3.5 << true << 0.5;
        QTest::newRow("4 s") << 4.0 << false << 0.0;
        QTest::newRow("after") << 6.0 << false << 0.0;
    }
    void fadeAndEnd()
    {
        QFETCH(double, t);
        QFETCH(bool, drawn);
        QFETCH(double, opacity);
        // A piece thrown hard is still on screen at the end.
        Piece hard = worked();
        hard.speed = 4.0;
        const auto at = ConfettiView::place(hard, t, 4, 800, 800);
        QCOMPARE(at.has_value(), drawn);
        if (at)
            QVERIFY(qFuzzyCompare(at->opacity, opacity));
        QVERIFY(qFuzzyCompare(1 + ConfettiView::fade(t, 4), 1 + opacity));
    }

    void launchDelayFallenAndFlip()
    {
        Piece late = worked();
        late.delay = 0.2;
        late.sway = 10;
        late.phase = 0.7;
        QVERIFY(!ConfettiView::place(late, 0.2, 4, 1000, 800));
        const auto first = ConfettiView::place(late, 0.2 + 1e-9, 4, 1000, 800);
        QVERIFY(first);
        QVERIFY(std::abs(first->y - 800) < 1e-3);
        QVERIFY(std::abs(first->x - 10 * std::sin(0.7)) < 1e-3);
        // 40 points below the bottom edge: gone though time is left.
        double t = 1.8;
        while (ConfettiView::place(worked(), t, 100, 1000, 800))
            t += 0.001;
        const double y = 800 + 1.1 * 800 / 1.7 * t
                         + (-1.5 * std::sin(1.15) * 800 - 1.1 * 800 / 1.7) * (1 - std::exp(-1.7 * t)) / 1.7;
        QVERIFY(y >= 840 && y < 841);
        // Seen edge-on a piece is still 0.15 high.
        for (double s = 0.01; s < 1.5; s += 0.013) {
            Piece spinning = worked();
            spinning.flip = 2.4;
            QVERIFY(ConfettiView::place(spinning, s, 4, 1000, 800)->scaleY >= 0.15);
        }
    }

    // Drawing: pieces in both lower corners at 1 s, nothing at 4 s or with
    // Reduce Motion.
    void drawsBothCorners()
    {
        ConfettiView view;
        view.setPieces(Piece::burst(180));
        QImage frame(1000, 800, QImage::Format_ARGB32_Premultiplied);
        const auto draw = [&](double t) {
            frame.fill(Qt::transparent);
            QPainter painter(&frame);
            view.paintAt(&painter, t, 1000, 800);
        };
        draw(1.0);
        QVERIFY(opaquePixels(frame, QRect(0, 300, 400, 500)) > 200);
        QVERIFY(opaquePixels(frame, QRect(600, 300, 400, 500)) > 200);
        draw(4.0);
        QCOMPARE(opaquePixels(frame, frame.rect()), 0);
        view.setReduceMotion(true);
        draw(1.0);
        QCOMPARE(opaquePixels(frame, frame.rect()), 0);
    }

    // The end: once after the duration, at once under Reduce Motion, at once
    // when the view goes early, and never from a view that is gone.
    void endsOnce()
    {
        {
            ConfettiView view;
            QSignalSpy ended(&view, &ConfettiView::ended);
            view.setDuration(0.05);
            view.componentComplete();
            QVERIFY(ended.wait(2000));
            QTest::qWait(100);
            QCOMPARE(ended.count(), 1);
        }
        {
            ConfettiView view;
            QSignalSpy ended(&view, &ConfettiView::ended);
            view.setReduceMotion(true);
            view.componentComplete();
            QCOMPARE(ended.count(), 1);
        }
        int early = 0;
        {
            auto view = std::make_unique<ConfettiView>();
            view->setDuration(0.05);
            connect(view.get(), &ConfettiView::ended, this, [&] { ++early; });
            view->componentComplete();
            view.reset();
            QCOMPARE(early, 1);
        }
        QTest::qWait(150); // the timer of the freed view must not fire
        QCOMPARE(early, 1);
    }
};

QH_TEST(ConfettiTests)
#include "ConfettiTests.moc"
