/*
 * Picks a button's texts by falling back between title and help; a present but empty string counts
 * as present and stops the fallback.
 */
#include "ButtonText.h"

#include <QRegularExpression>

QString ButtonText::hudTooltip(const std::optional<QString> &title, const std::optional<QString> &help)
{
    return help.value_or(title.value_or(QString()));
}

QString ButtonText::hudAccessibleName(const std::optional<QString> &title, const std::optional<QString> &help)
{
    return title.value_or(help.value_or(QString()));
}

QString ButtonText::iconAccessibleName(const QString &help)
{
    // Anchored at the end: "Reply (all) (R)" becomes "Reply (all)".
    static const QRegularExpression shortcut(QStringLiteral(" \\([^)]*\\)$"));
    QString name = help;
    name.replace(shortcut, QString());
    return name;
}
