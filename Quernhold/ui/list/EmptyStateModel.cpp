/*
 * Decides what stands in for a thread list without rows. kind() chooses between sync progress,
 * inbox zero and a placeholder, and the text getters follow that choice. Outside the placeholder
 * kind placeholder() returns empty fields, so only title() and countLine() have text during
 * progress. The order of the tests in kind() and placeholder() sets which state wins.
 */
#include "EmptyStateModel.h"

#include <QLocale>

EmptyStateModel::EmptyStateModel(QObject *parent) : QObject(parent) {}

void EmptyStateModel::setStore(MailStore *store)
{
    if (store == store_)
        return;
    for (const auto &connection : connections_)
        disconnect(connection);
    connections_.clear();
    store_ = store;
    if (store_) {
        // A getter that reads another store value needs its signal here, or bindings keep showing
        // the old result.
        for (auto signal :
             {&MailStore::syncStatusChanged, &MailStore::isSearchActiveChanged, &MailStore::searchTextChanged,
              &MailStore::selectionChanged, &MailStore::showUnreadOnlyChanged, &MailStore::listHasThreadsChanged,
              &MailStore::categoryChanged, &MailStore::listTitleChanged})
            connections_.append(connect(store_, signal, this, &EmptyStateModel::changed));
    }
    emit storeChanged();
    emit changed();
}

EmptyStateModel::Kind EmptyStateModel::kind() const
{
    // Without a store the kind is still placeholder, but placeholder() then leaves the texts
    // empty.
    if (!store_)
        return Kind::placeholder;
    // A search outranks the first sync, so a search without results says so even while mail is
    // loading.
    if (store_->syncStatus().isInitialSync && !store_->isSearching())
        return Kind::progress;
    // With the unread filter on and threads in the list, the inbox is merely filtered and falls
    // through to the placeholder. With the filter on and no threads, it does count as zero.
    if (!store_->isSearching() && store_->selection().isMailbox(Mailbox::inbox)
        && !(store_->showUnreadOnly() && store_->listHasThreads()))
        return Kind::inboxZero;
    return Kind::placeholder;
}

EmptyStateModel::Placeholder EmptyStateModel::placeholder() const
{
    if (!store_ || kind() != Kind::placeholder)
        return {};
    if (store_->isSearching())
        return {tr("No Results for “%1”").arg(store_->searchText()), tr("Check the spelling or try a new search."),
                QStringLiteral("magnifyingglass")};
    const SidebarItem &selection = store_->selection();
    // A list of read threads under the unread filter is not empty: it has
    // nothing unread, in any mailbox or label.
    if (store_->showUnreadOnly() && store_->listHasThreads()) {
        // In the inbox the tab is named instead of the mailbox, with its first letter raised; the
        // emptiness check guards the access to name[0].
        QString name = store_->listTitle();
        if (selection.isMailbox(Mailbox::inbox)) {
            name = store_->category().rawValue();
            if (!name.isEmpty())
                name[0] = name[0].toUpper();
        }
        return {tr("No unread mail"), tr("Nothing unread in %1.").arg(name), QStringLiteral("envelope.open")};
    }
    if (selection.isMailbox(Mailbox::reminders))
        return {tr("No reminders"), tr("Press H on a conversation to have it come back later."),
                QStringLiteral("alarm")};
    if (selection.isMailbox(Mailbox::drafts))
        return {tr("No drafts"), {}, QStringLiteral("doc")};
    if (selection.isMailbox(Mailbox::spam))
        return {tr("No spam"), tr("Gmail deletes spam after 30 days."), QStringLiteral("exclamationmark.octagon")};
    if (selection.isMailbox(Mailbox::trash))
        return {tr("Trash is empty"), {}, QStringLiteral("trash")};
    // Reached by labels and the remaining mailboxes, but not by the inbox, which is settled in
    // kind() or by the unread case above.
    return {tr("No conversations"), tr("Nothing in %1 yet.").arg(store_->listTitle()), QStringLiteral("tray")};
}

QString EmptyStateModel::title() const
{
    if (kind() == Kind::progress)
        return tr("Syncing your mailbox…");
    return placeholder().title;
}

QString EmptyStateModel::description() const
{
    return placeholder().description;
}

QString EmptyStateModel::symbol() const
{
    return placeholder().symbol;
}

QString EmptyStateModel::countLine() const
{
    // The progress kind implies a store, so store_ needs no check; a total of zero or less is
    // treated as not yet known.
    if (kind() != Kind::progress || store_->syncStatus().total <= 0)
        return {};
    const QLocale locale;
    return tr("%1 of %2 messages")
        .arg(locale.toString(qint64(store_->syncStatus().processed)),
             locale.toString(qint64(store_->syncStatus().total)));
}
