/*
 * Scans the items in order and returns the first completion, or nothing.
 */
#include "ComboCompletion.h"

std::optional<ComboCompletion::Completion> ComboCompletion::complete(const QString &typed, const QStringList &items,
                                                                     bool deleting)
{
    if (deleting || typed.isEmpty())
        return std::nullopt;
    for (const QString &item : items) {
        // Keeps the user's own capitals: "be" with the item "Berlin" gives "berlin", selected from
        // 2.
        if (item.size() > typed.size() && item.startsWith(typed, Qt::CaseInsensitive))
            return Completion{typed + item.mid(typed.size()), typed.size()};
    }
    return std::nullopt;
}
