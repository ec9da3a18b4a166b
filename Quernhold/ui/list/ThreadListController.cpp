/*
 * Connects the thread list's view with the store: the getters derive which parts of the view to
 * show, and the actions turn clicks and commands into store calls. It keeps no list state of its
 * own; changes come back as signals from the store and its row model, all relayed as stateChanged.
 * Without a store the getters fall back to defaults and the actions reach nothing.
 */
#include "ThreadListController.h"

#include "ui/kit/KeyForms.h"

ThreadListController::ThreadListController(QObject *parent) : QObject(parent) {}

void ThreadListController::setStore(MailStore *store)
{
    if (store == store_)
        return;
    // Slots are reused by index and may hold handles that are empty or already disconnected;
    // disconnecting those does nothing.
    for (auto &connection : connections_)
        disconnect(connection);
    for (auto &connection : rowConnections_)
        disconnect(connection);
    store_ = store;
    if (store_) {
        // The index walks the signal list, so connections_ must have a slot for each of the ten
        // signals; a longer list needs more room there.
        int i = 0;
        for (auto changed :
             {&MailStore::selectionChanged, &MailStore::isSearchActiveChanged, &MailStore::countsChanged,
              &MailStore::syncStatusChanged, &MailStore::selectedThreadIDsChanged, &MailStore::isListLoadedChanged,
              &MailStore::categoryChanged, &MailStore::isSidebarVisibleChanged, &MailStore::threadsChanged,
              &MailStore::showUnreadOnlyChanged})
            connections_[i++] = connect(store_, changed, this, &ThreadListController::stateChanged);
        // The rows shown change also with the search text and the unread filter.
        ThreadListModel *rows = store_->threadModel();
        // showsEmptyState() reads the row count, so it must be evaluated again when rows come, go
        // or are reset.
        rowConnections_[0] =
            connect(rows, &QAbstractItemModel::rowsInserted, this, &ThreadListController::stateChanged);
        rowConnections_[1] = connect(rows, &QAbstractItemModel::rowsRemoved, this, &ThreadListController::stateChanged);
        rowConnections_[2] = connect(rows, &QAbstractItemModel::modelReset, this, &ThreadListController::stateChanged);
    }
    emit storeChanged();
    emit stateChanged();
}

bool ThreadListController::showsTabs() const
{
    return store_ && store_->selection().isMailbox(Mailbox::inbox) && !store_->isSearchActive();
}

bool ThreadListController::showsGetToZero() const
{
    // showsTabs() is false without a store, which makes the access after it valid.
    return showsTabs() && store_->counts().inboxTotal > 0;
}

bool ThreadListController::isSyncing() const
{
    if (!store_)
        return false;
    const auto phase = store_->syncStatus().phase;
    // Only these two phases count as syncing; any other reads as idle.
    return phase == SyncStatus::Phase::full || phase == SyncStatus::Phase::partial;
}

bool ThreadListController::showsBottomBand() const
{
    // The same threshold as in BulkBarModel::isShown(), though that one also looks at the open
    // path and the compose page.
    return store_ && store_->selectedThreadIDs().size() >= 2;
}

bool ThreadListController::showsEmptyState() const
{
    // Waiting for the loaded flag keeps the empty state from appearing while the rows are still on
    // their way.
    return store_ && store_->isListLoaded() && store_->threadModel()->rowCount() == 0;
}

bool ThreadListController::isSidebarVisible() const
{
    // The sidebar counts as visible until a store says otherwise.
    return !store_ || store_->isSidebarVisible();
}

QVariantList ThreadListController::tabs() const
{
    QVariantList tabs;
    for (const InboxCategory category : InboxCategory::allCases()) {
        QString title = category.rawValue();
        if (!title.isEmpty())
            title[0] = title[0].toUpper();
        // A category without an entry in the counts shows zero.
        const int count = store_ ? int(store_->counts().categoryUnread.value(category, 0)) : 0;
        tabs.append(QVariantMap{{QStringLiteral("title"), title},
                                {QStringLiteral("count"), count},
                                {QStringLiteral("isSelected"), store_ && store_->category() == category}});
    }
    return tabs;
}

QString ThreadListController::refreshHelp()
{
    return tr("Get new mail (%1)").arg(KeyForms::text({.command = true, .shift = true, .key = QStringLiteral("N")}));
}

QString ThreadListController::searchHelp()
{
    return tr("Search (/ or %1)").arg(KeyForms::text({.command = true, .key = QStringLiteral("F")}));
}

void ThreadListController::click(const QString &threadId, int modifiers)
{
    // Comes before the store check, so focus is given up on each click, whatever the click then
    // does.
    emit focusReleased();
    if (!store_)
        return;
    // Control is tested first, so Control with Shift toggles the row rather than extending the
    // selection. Toggling also moves the cursor to that row.
    if (modifiers & Qt::ControlModifier) {
        store_->toggleSelected(threadId);
        store_->setCursorID(threadId);
    } else if (modifiers & Qt::ShiftModifier) {
        store_->extendSelection(threadId);
    } else {
        store_->open(threadId);
    }
}

QStringList ThreadListController::menuTargets(const QString &threadId) const
{
    // A menu opened on a selected row acts on the whole selection, on any other row on that row
    // alone. With a and b selected, a gives both and c gives just c. The order is that of a hash
    // set, so callers must not rely on it.
    if (store_ && store_->selectedThreadIDs().contains(threadId))
        return QStringList(store_->selectedThreadIDs().cbegin(), store_->selectedThreadIDs().cend());
    return {threadId};
}

void ThreadListController::selectTab(int index)
{
    // tabs() walks the same list, so an index into its result names the same category here.
    const QList<InboxCategory> categories = InboxCategory::allCases();
    if (!store_ || index < 0 || index >= categories.size())
        return;
    store_->setCategory(categories[index]);
    // The cursor and the selection refer to threads of the tab just left, so both are cleared to
    // keep later actions off rows that are no longer shown.
    store_->setCursorID(std::nullopt);
    store_->setSelectedThreadIDs({});
}

void ThreadListController::loadMoreIfNeeded(const QString &threadId)
{
    if (store_)
        store_->loadMoreIfNeeded(threadId);
}

void ThreadListController::refresh()
{
    if (store_)
        store_->refresh();
}

void ThreadListController::toggleUnreadOnly()
{
    if (store_)
        store_->setShowUnreadOnly(!store_->showUnreadOnly());
}

void ThreadListController::showGetToZero()
{
    if (store_)
        store_->setGetToZeroVisible(true);
}

void ThreadListController::beginSearch()
{
    if (store_)
        store_->beginSearch();
}

void ThreadListController::endSearch()
{
    // As in click(), focus is released even when there is no store to end the search in.
    emit focusReleased();
    if (store_)
        store_->endSearch();
}

void ThreadListController::toggleStar(const QString &threadId)
{
    if (store_)
        store_->toggleStar({threadId});
}

void ThreadListController::markDoneOrMoveToInbox(const QString &threadId)
{
    if (!store_)
        return;
    const std::optional<ThreadSummary> thread = store_->summary(threadId);
    // Archives only a thread known to be in the inbox. One without the label, or without a
    // summary, is moved to the inbox instead, so the same command works in both directions.
    if (thread && thread->labelIds.contains(SystemLabel::inbox))
        store_->archive({threadId});
    else
        store_->moveToInbox({threadId});
}

void ThreadListController::remind(const QString &threadId)
{
    if (store_)
        store_->showReminderPicker(QSet<QString>{threadId});
}
