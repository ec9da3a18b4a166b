#include "Initials.h"

#include <QStringList>

QString initials(const EmailAddress &address)
{
    const QStringList words = address.displayName().split(u' ', Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        // One user-perceived character: a surrogate pair stays whole.
        const QString &word = words[i];
        const qsizetype length = word.size() > 1 && word[0].isHighSurrogate() ? 2 : 1;
        result += word.left(length);
    }
    if (result.isEmpty())
        return QStringLiteral("?");
    return result.toUpper();
}
