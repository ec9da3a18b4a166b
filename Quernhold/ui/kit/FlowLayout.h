#pragma once

#include <QList>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <limits>

// Places its children left to right at their natural (implicit) sizes and
// wraps to a new line when the next one would not fit, like words in a
// paragraph. Lines are left- and top-aligned; `spacing` (already scaled) is the
// gap between children and between lines.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    struct Row {
        QList<int> indices;
        qreal width = 0;
        qreal height = 0;
    };

    // The line-breaking pass over the children's ideal sizes.
    static QList<Row> arrange(qreal width, const QList<QSizeF> &sizes, qreal spacing);
    // The size wanted for a proposed width (none: as wide as it likes).
    static QSizeF sizeThatFits(std::optional<qreal> proposedWidth, const QList<QSizeF> &sizes, qreal spacing);
    // The top-left corner of each child inside `bounds`.
    static QList<QPointF> place(const QRectF &bounds, const QList<QSizeF> &sizes, qreal spacing);

    explicit FlowLayout(QQuickItem *parent = nullptr);

    qreal spacing() const { return m_spacing; }
    // Sizes and places the shown children now (normally before the next frame).
    void layoutChildren();
    void setSpacing(qreal spacing);

signals:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    QList<QQuickItem *> shownChildren() const;
    void watch(QQuickItem *child);

    qreal m_spacing = 0;
};
