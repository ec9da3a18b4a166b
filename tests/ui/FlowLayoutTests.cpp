/*
 * Checks how boxes flow into rows, first through the static functions arrange, sizeThatFits and
 * place, which work on plain sizes, and then through a real FlowLayout with child items. The same
 * spacing stands between neighbours in a row and between rows. An absent width means that the row
 * may grow without end.
 */
#include "TestMain.h"

#include "ui/kit/FlowLayout.h"

#include <QTest>

using Sizes = QList<QSizeF>;
using Lines = QList<QList<int>>;
Q_DECLARE_METATYPE(std::optional<qreal>)

class FlowLayoutTests : public QObject {
    Q_OBJECT

private slots:
    void arrangement_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<qreal>("spacing");
        QTest::addColumn<std::optional<qreal>>("width");
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QSizeF>("size");
        using W = std::optional<qreal>;
        // At spacing 6, two of these take 100 + 6 + 100 = 206 and all three take 312, the limit
        // that the next rows test from both sides.
        const Sizes three{{100, 20}, {100, 20}, {100, 20}};
        QTest::newRow("no children") << Sizes{} << 6.0 << W(300) << Lines{} << QSizeF(300, 0);
        QTest::newRow("no children, open width") << Sizes{} << 6.0 << W() << Lines{} << QSizeF(0, 0);
        // The third child would need 312 of the 306 offered, so it wraps, and the height is 20 + 6
        // + 20 = 46. The size reports the offered width, not the 206 in use.
        QTest::newRow("wraps when strictly wider") << three << 6.0 << W(306) << Lines{{0, 1}, {2}} << QSizeF(306, 46);
        QTest::newRow("exactly as wide stays") << three << 6.0 << W(312) << Lines{{0, 1, 2}} << QSizeF(312, 20);
        QTest::newRow("open width: one line") << three << 6.0 << W() << Lines{{0, 1, 2}} << QSizeF(312, 20);
        QTest::newRow("wider than offered: alone, full width")
            << Sizes{{500, 10}} << 6.0 << W(200) << Lines{{0}} << QSizeF(200, 10);
        // 50 + 6 + 50 = 106 is over 80, so each child has its own row and the height is 20 + 6 +
        // 30 = 56.
        QTest::newRow("row heights and spacing") << Sizes{{50, 20}, {50, 30}} << 6.0 << W(80) << Lines{{0}, {1}}
                                                 << QSizeF(80, 56);
        // A row takes its first child even if that does not fit, so width 0 still ends: 5 + 2 + 7
        // + 2 + 9 = 25.
        QTest::newRow("width 0: a row each") << Sizes{{10, 5}, {10, 7}, {10, 9}} << 2.0 << W(0)
                                             << Lines{{0}, {1}, {2}} << QSizeF(0, 25);
        // The first row is 24 high, after its second child, which gives 24 + 4 + 12 = 40.
        QTest::newRow("tallest child sets the row") << Sizes{{40, 10}, {40, 24}, {40, 12}} << 4.0 << W(100)
                                                    << Lines{{0, 1}, {2}} << QSizeF(100, 40);
    }
    void arrangement()
    {
        QFETCH(Sizes, sizes);
        QFETCH(qreal, spacing);
        QFETCH(std::optional<qreal>, width);
        QFETCH(Lines, lines);
        QFETCH(QSizeF, size);
        Lines arranged;
        // arrange takes a plain number, so an open width is passed as infinity, which no row can
        // exceed.
        for (const FlowLayout::Row &row : FlowLayout::arrange(width.value_or(qInf()), sizes, spacing))
            arranged.append(row.indices);
        QCOMPARE(arranged, lines);
        QCOMPARE(FlowLayout::sizeThatFits(width, sizes, spacing), size);
    }

    void placesTopLeftAligned()
    {
        const Sizes sizes{{100, 20}, {60, 30}, {100, 10}, {40, 10}};
        const QList<QPointF> positions = FlowLayout::place(QRectF(10, 5, 200, 100), sizes, 6);
        // First line: 100 + 6 + 60 = 166; the third child would make 272 > 200.
        QCOMPARE(positions, (QList<QPointF>{{10, 5}, {116, 5}, {10, 41}, {116, 41}}));
    }

    void laysOutItsChildItems()
    {
        // The children belong to the layout as their parent and are deleted with it.
        FlowLayout layout;
        layout.setSpacing(6);
        QList<QQuickItem *> children;
        for (qreal w : {100.0, 100.0, 100.0}) {
            auto *child = new QQuickItem(&layout);
            child->setImplicitWidth(w);
            child->setImplicitHeight(20);
            children.append(child);
        }
        layout.setWidth(306);
        layout.layoutChildren();
        // The implicit height follows the width of 306, which makes two rows. The implicit width
        // ignores it and stays at the 312 of a single line.
        QCOMPARE(layout.implicitHeight(), 46.0);
        QCOMPARE(layout.implicitWidth(), 312.0);
        QCOMPARE(children[2]->position(), QPointF(0, 26));
        QCOMPARE(children[1]->size(), QSizeF(100, 20));
        // A hidden child takes no place.
        children[1]->setVisible(false);
        layout.layoutChildren();
        // With the second child hidden the third moves up beside the first, at 100 + 6 = 106, and
        // its gap is not counted twice.
        QCOMPARE(children[2]->position(), QPointF(106, 0));
        QCOMPARE(layout.implicitHeight(), 20.0);
    }
};

QH_TEST(FlowLayoutTests)
#include "FlowLayoutTests.moc"
