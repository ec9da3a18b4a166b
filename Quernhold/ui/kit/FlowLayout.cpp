/*
 * Breaks a list of sizes into rows and derives both the item's wanted size and the children's
 * positions from them. The static functions are pure geometry and share arrange(), so measuring
 * and placing agree on the breaks. The item side reacts to changes in children, spacing or width
 * by calling polish(), which merges repeated requests into one updatePolish() before the next
 * frame. That pass measures the visible children, sets the implicit size and moves them.
 */
#include "FlowLayout.h"

#include <algorithm>

// Greedy: each child goes on the current row if it fits. With width 100, spacing 10 and widths 40,
// 50, 30, the first two make exactly 100 and stay together; the third would make 140 and starts a
// new row.
QList<FlowLayout::Row> FlowLayout::arrange(qreal width, const QList<QSizeF> &sizes, qreal spacing)
{
    // Starts with one empty row so that back() is valid from the first child on.
    QList<Row> rows(1);
    for (int i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes[i];
        // Only strictly wider breaks; a child never breaks before itself on an empty row.
        if (!rows.back().indices.isEmpty() && rows.back().width + spacing + size.width() > width)
            rows.append(Row{});
        Row &row = rows.back();
        row.width += size.width() + (row.indices.isEmpty() ? 0 : spacing);
        row.height = std::max(row.height, size.height());
        row.indices.append(i);
    }
    // The starting row is still empty only when there were no sizes; the result is then an empty
    // list.
    rows.removeIf([](const Row &row) { return row.indices.isEmpty(); });
    return rows;
}

QSizeF FlowLayout::sizeThatFits(std::optional<qreal> proposedWidth, const QList<QSizeF> &sizes, qreal spacing)
{
    // With infinite width no row overflows, so all children share one row.
    const qreal available = proposedWidth.value_or(std::numeric_limits<qreal>::infinity());
    const QList<Row> rows = arrange(available, sizes, spacing);
    qreal width = 0;
    if (proposedWidth) {
        // A proposed width is returned as given, even if the rows are narrower or a single child
        // is wider.
        width = *proposedWidth;
    } else {
        for (const Row &row : rows)
            width = std::max(width, row.width);
    }
    qreal height = 0;
    for (const Row &row : rows)
        height += row.height;
    // Gaps lie between rows only: rows 24 and 20 high with spacing 10 give 54.
    if (!rows.isEmpty())
        height += spacing * qreal(rows.size() - 1);
    return {width, height};
}

QList<QPointF> FlowLayout::place(const QRectF &bounds, const QList<QSizeF> &sizes, qreal spacing)
{
    // Indexed like `sizes`, so callers can pair positions with children directly.
    QList<QPointF> positions(sizes.size());
    qreal y = bounds.top();
    for (const Row &row : arrange(bounds.width(), sizes, spacing)) {
        qreal x = bounds.left();
        for (int index : row.indices) {
            positions[index] = QPointF(x, y);
            x += sizes[index].width() + spacing;
        }
        y += row.height + spacing;
    }
    return positions;
}

FlowLayout::FlowLayout(QQuickItem *parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    emit spacingChanged();
    polish();
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange)
        watch(data.item);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        polish();
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    // The base class must run too, as it updates anchors and emits the size signals.
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height does not affect the breaks, and the layout sets the implicit height itself, so
    // reacting to height would only repeat work.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::watch(QQuickItem *child)
{
    // Watches implicit sizes, not actual ones: layoutChildren() sets the actual size and would
    // otherwise trigger itself.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

QList<QQuickItem *> FlowLayout::shownChildren() const
{
    // Hidden children take no space and leave no gap.
    QList<QQuickItem *> children = childItems();
    children.removeIf([](QQuickItem *child) { return !child->isVisible(); });
    return children;
}

void FlowLayout::updatePolish()
{
    layoutChildren();
}

void FlowLayout::layoutChildren()
{
    const QList<QQuickItem *> children = shownChildren();
    QList<QSizeF> sizes;
    sizes.reserve(children.size());
    for (QQuickItem *child : children)
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    // Open width: the natural width of one line; the height follows the width given.
    const QSizeF natural = sizeThatFits(std::nullopt, sizes, m_spacing);
    // Set before width() is read, because an item without an explicit width takes its implicit
    // one.
    setImplicitWidth(natural.width());
    // An explicit width forces wrapping; without one the children stay on their natural single
    // line.
    const qreal available = widthValid() ? width() : natural.width();
    setImplicitHeight(sizeThatFits(available, sizes, m_spacing).height());
    const QList<QPointF> positions = place(QRectF(0, 0, available, 0), sizes, m_spacing);
    for (int i = 0; i < children.size(); ++i) {
        // `children`, `sizes` and `positions` share the same order, so one index serves all three.
        children[i]->setPosition(positions[i]);
        children[i]->setSize(sizes[i]);
    }
}
