#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Where the formatting bar goes: centred over its anchor, 6 from the area's
// left and right edges, 6 above the anchor, or 6 below it when there is no
// room above. The bar keeps its own size; an area narrower than the bar lets
// it run past the right edge, and the bottom is not clamped.
class FormattingBarPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr qreal margin = 6;
    // The size assumed until the bar has been measured.
    static constexpr QSizeF initialBarSize{380, 36};

    explicit FormattingBarPlacement(QObject *parent = nullptr) : QObject(parent) {}
    static FormattingBarPlacement *create(QQmlEngine *, QJSEngine *);

    // Top-left corner of the bar in the area's coordinates.
    static QPointF place(const QRectF &anchor, const QSizeF &bar, qreal areaWidth);
    Q_INVOKABLE QPointF position(const QRectF &anchor, const QSizeF &bar, qreal areaWidth) const
    {
        return place(anchor, bar, areaWidth);
    }
    Q_INVOKABLE QSizeF initialSize() const { return initialBarSize; }
};
