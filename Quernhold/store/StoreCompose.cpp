#include "StoreCompose.h"

#include "MailStore.h"

StoreCompose::StoreCompose(MailStore &store) : QObject(&store), store_(store)
{
    connect(&store, &MailStore::composeChanged, this, &StoreCompose::draftChanged);
    connect(&store, &MailStore::composeStateChanged, this, &StoreCompose::stateChanged);
}

bool StoreCompose::isOpen() const
{
    return store_.compose().has_value();
}

StoreCompose::State StoreCompose::state() const
{
    return store_.composeState();
}

QString StoreCompose::draftId() const
{
    return store_.compose() ? store_.compose()->id.toString(QUuid::WithoutBraces) : QString();
}

QString StoreCompose::sourceThreadId() const
{
    return store_.compose() ? store_.compose()->sourceThreadId.value_or(QString()) : QString();
}

QString StoreCompose::body() const
{
    return store_.compose() ? store_.compose()->body : QString();
}
