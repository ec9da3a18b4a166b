/*
 * Works out how many chips a row can show. fit() measures the names and the count in the
 * application's font and hands the widths to fitCount(), which does the choosing.
 */
#include "AttachmentChipsFit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

int AttachmentChipsFit::fitCount(const QList<qreal> &chipWidths, qint64 total, qreal available, qreal spacing,
                                 const std::function<qreal(qint64)> &countWidth)
{
    // Counts down, so the first fit is the largest. With three chips of 50, a total of 5, spacing
    // 6, a count width of 20 and 140 available, three need 188 and two need 132, so the result is
    // 2.
    for (qsizetype n = chipWidths.size(); n > 1; --n) {
        qreal width = 0;
        for (qsizetype i = 0; i < n; ++i)
            width += chipWidths[i] + (i > 0 ? spacing : 0);
        // The total may exceed the chips given, so even a full set can need room for the count.
        if (n < total)
            width += spacing + countWidth(total - n);
        if (width <= available)
            return int(n);
    }
    return chipWidths.isEmpty() ? 0 : 1;
}

namespace {

QFont chipFont(qreal scale, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // setPixelSize() needs a value above zero, hence the floor for tiny scales.
    font.setPixelSize(std::max(1, qRound(11.5 * scale)));
    font.setWeight(weight);
    return font;
}

} // namespace

qreal AttachmentChipsFit::chipWidth(const QString &filename, qreal scale)
{
    // Padding 7 each side, a 14 wide icon slot and 5 between it and the
    // name; never wider than 200.
    const qreal text = QFontMetricsF(chipFont(scale, QFont::Normal)).horizontalAdvance(filename);
    // At scale 1 a name 100 wide gives 133, and one 180 wide is capped at 200.
    return std::min((7 + 14 + 5 + 7) * scale + text, 200 * scale);
}

int AttachmentChipsFit::fit(const QStringList &filenames, int total, qreal available, qreal scale)
{
    QList<qreal> widths;
    for (const QString &name : filenames)
        widths << chipWidth(name, scale);
    const QFontMetricsF count(chipFont(scale, QFont::Medium));
    return fitCount(widths, total, available, 6 * scale,
                    [&](qint64 rest) { return count.horizontalAdvance(QStringLiteral("+") + QString::number(rest)); });
}
