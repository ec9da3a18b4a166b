/*
 * Turns an anchor rectangle into the bar's corner, keeping no state between calls.
 */
#include "ui/editor/FormattingBarPlacement.h"

#include <QtGlobal>

FormattingBarPlacement *FormattingBarPlacement::create(QQmlEngine *, QJSEngine *)
{
    return new FormattingBarPlacement;
}

QPointF FormattingBarPlacement::place(const QRectF &anchor, const QSizeF &bar, qreal areaWidth)
{
    const qreal centred = anchor.center().x() - bar.width() / 2;
    // A bar of 380 in an area of 300 makes the upper limit max(-86, 6), so x is 6.
    const qreal x = qMin(qMax(centred, margin), qMax(areaWidth - bar.width() - margin, margin));
    qreal y = anchor.top() - bar.height() - margin;
    if (y < 0)
        y = anchor.bottom() + margin;
    return {x, y};
}
