/*
 * Compares the button title with the untranslated literal "Undo" to choose between the key hint
 * and the plain title, and raises an accessibility alert on the toast item.
 */
#include "UndoToastHelper.h"

#include <QAccessible>
#include <QQuickItem>

UndoToastHelper::UndoToastHelper(QObject *parent) : QObject(parent) {}

bool UndoToastHelper::showsKeyCap(const QString &actionTitle) const
{
    return actionTitle == QLatin1String("Undo");
}

QString UndoToastHelper::tooltip(const QString &actionTitle) const
{
    return showsKeyCap(actionTitle) ? tr("Undo (Z)") : actionTitle;
}

void UndoToastHelper::announce(QObject *item, const QString &message) const
{
    // Without an item there is no event source.
    if (!item || message.isEmpty())
        return;
    QAccessibleEvent event(item, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}
