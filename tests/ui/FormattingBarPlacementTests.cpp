/*
 * Checks where a bar of fixed size goes around a selection: centred above it with a gap of 6,
 * below it when there is no room above, and kept 6 from the sides of the area.
 */
#include "TestMain.h"

#include "ui/editor/FormattingBarPlacement.h"

#include <QTest>

class FormattingBarPlacementTests : public QObject {
    Q_OBJECT

private slots:
    void place_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<qreal>("areaWidth");
        QTest::addColumn<QPointF>("expected");
        // The bar is 200 x 36 in every row.
        QTest::newRow("centred above") << QRectF(250, 100, 100, 18) << 600.0 << QPointF(200, 58);
        // 42 - 36 - 6 = 0 still fits; one less, in the next row, puts the bar below at 41 + 18 + 6
        // = 65.
        QTest::newRow("room above exactly") << QRectF(250, 42, 100, 18) << 600.0 << QPointF(200, 0);
        QTest::newRow("too close to the top: below") << QRectF(250, 41, 100, 18) << 600.0 << QPointF(200, 65);
        QTest::newRow("partly above the area: below") << QRectF(250, -10, 100, 18) << 600.0 << QPointF(200, 14);
        QTest::newRow("left edge") << QRectF(0, 100, 20, 18) << 600.0 << QPointF(6, 58);
        // Centring would give 590 - 100 = 490, so the bar is held at 600 - 200 - 6 = 394.
        QTest::newRow("right edge") << QRectF(580, 100, 20, 18) << 600.0 << QPointF(394, 58);
        // Both margins cannot be kept here, and the left one wins.
        QTest::newRow("area narrower than the bar") << QRectF(50, 100, 20, 18) << 150.0 << QPointF(6, 58);
    }
    void place()
    {
        QFETCH(QRectF, anchor);
        QFETCH(qreal, areaWidth);
        QFETCH(QPointF, expected);
        QCOMPARE(FormattingBarPlacement::place(anchor, QSizeF(200, 36), areaWidth), expected);
    }
};

QH_TEST(FormattingBarPlacementTests)
#include "FormattingBarPlacementTests.moc"
