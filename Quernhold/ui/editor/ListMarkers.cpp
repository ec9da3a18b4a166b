/*
 * Derives the markers in one pass from the first paragraph, since a number depends on the items
 * before it.
 */
#include "ui/editor/ListMarkers.h"

#include "ui/editor/ParagraphFormat.h"

#include <QTextBlock>
#include <QTextDocument>

namespace ListMarkers {

QString bullet(qint64 level)
{
    static const QString bullets[3] = {QStringLiteral("\u2022"), QStringLiteral("\u25E6"), QStringLiteral("\u25AA")};
    // Negative levels count as 0, because % would otherwise give a negative index; level 4 gives
    // index 1.
    return bullets[qMax<qint64>(0, level) % 3];
}

QStringList markers(const QTextDocument &document)
{
    QStringList result;
    QList<int> counters;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const ParagraphFormat format = ParagraphFormat::read(block);
        if (!format.list) {
            counters.clear();
            result.append(QString());
            continue;
        }
        // Levels beyond the editor's deepest are drawn at the deepest.
        const int level = int(qBound<qint64>(0, format.indent, ParagraphFormat::maxIndent));
        // Shrinking drops the counts of deeper levels and growing adds zeros: numbered items at
        // levels 0, 1, 0, 1 get 1., 1., 2., 1.
        counters.resize(level + 1);
        if (*format.list == ListKind::number) {
            counters[level] += 1;
            result.append(QString::number(counters[level]) + QLatin1Char('.'));
        } else {
            counters[level] = 0;
            result.append(bullet(level));
        }
    }
    return result;
}

} // namespace ListMarkers
