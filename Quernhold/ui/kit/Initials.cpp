#include "Initials.h"

#include <QStringList>
#include <QTextBoundaryFinder>

QString initials(const EmailAddress &address)
{
    const QStringList words = address.displayName().split(u' ', Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        // One user-perceived character: an accent, a surrogate pair or an
        // emoji sequence stays with its letter.
        const QString &word = words[i];
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype length = graphemes.toNextBoundary();
        result += word.left(length > 0 ? length : word.size());
    }
    if (result.isEmpty())
        return QStringLiteral("?");
    return result.toUpper();
}
