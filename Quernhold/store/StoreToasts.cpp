/*
 * Presents the store's current toast to QML as plain values, with empty text or false standing in
 * while there is none, and passes undo and dismissal back to the store.
 */
#include "StoreToasts.h"

#include "MailStore.h"

StoreToasts::StoreToasts(MailStore &store) : QObject(&store), store_(store)
{
    connect(&store, &MailStore::toastChanged, this, &StoreToasts::toastChanged);
}

bool StoreToasts::isShown() const
{
    return store_.toast().has_value();
}

QString StoreToasts::toastId() const
{
    return store_.toast() ? store_.toast()->id.toString(QUuid::WithoutBraces) : QString();
}

QString StoreToasts::message() const
{
    return store_.toast() ? store_.toast()->message : QString();
}

QString StoreToasts::symbol() const
{
    return store_.toast() ? store_.toast()->symbol : QString();
}

QString StoreToasts::actionTitle() const
{
    return store_.toast() ? store_.toast()->actionTitle : QString();
}

bool StoreToasts::hasAction() const
{
    // An empty `std::function` converts to false, so a toast without an undo reports no action.
    return store_.toast() && bool(store_.toast()->undo);
}

void StoreToasts::undo()
{
    store_.undo();
}

void StoreToasts::clear()
{
    store_.clearToast();
}
