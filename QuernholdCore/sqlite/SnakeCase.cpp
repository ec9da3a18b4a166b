/*
 * Converts names between camel case and snake case, one character or one underscore-separated
 * piece at a time. The two directions are not exact inverses: "avatarURL" becomes "avatar_url",
 * which comes back as "avatarUrl".
 */
#include "SnakeCase.h"

#include <QStringList>

namespace SnakeCase {

QString columnName(QStringView field)
{
    QString out;
    out.reserve(field.size() + 4);
    const qsizetype n = field.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = field.at(i);
        // A digit or underscore before the capital starts no new word: "page2Token" gives
        // "page2token", and "a_B" gives "a_b".
        if (c.isUpper() && i > 0) {
            const QChar prev = field.at(i - 1);
            const bool nextIsLower = i + 1 < n && field.at(i + 1).isLower();
            // A new word starts at an upper-case letter after a lower-case one
            // and at the last upper-case letter of a run that
            // a lower-case letter follows.
            if (prev.isLower() || (prev.isUpper() && nextIsLower))
                out += u'_';
        }
        out += c.toLower();
    }
    return out;
}

QString fieldName(QStringView column)
{
    qsizetype start = 0;
    while (start < column.size() && column.at(start) == u'_')
        ++start;
    qsizetype end = column.size();
    while (end > start && column.at(end - 1) == u'_')
        --end;
    const QStringView core = column.mid(start, end - start);
    // Also taken by a name made only of underscores, whose core is empty.
    if (!core.contains(u'_'))
        return column.toString();
    const auto pieces = core.split(u'_');
    QString out = column.left(start).toString();
    bool first = true;
    for (QStringView piece : pieces) {
        if (first) {
            out += piece.toString().toLower();
            // Empty pieces come from doubled underscores and vanish: "_a__b_" gives "_aB_".
            first = false;
        } else if (!piece.isEmpty()) {
            out += piece.left(1).toString().toUpper();
            out += piece.mid(1).toString().toLower();
        }
    }
    out += column.mid(end);
    return out;
}

} // namespace SnakeCase
