// Where the user is in the mail store: the sidebar item, the multi-selection,
// the keyboard cursor, the open conversation and its selected message.

#include "MailEvents.h"
#include "MailStore.h"

#include "account/Backend.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <algorithm>

// Leaves search and the open conversation before the item changes, then restarts the list. Before
// the store is ready the choice is just recorded.
void MailStore::select(const SidebarItem &item)
{
    // assign reports whether the value changed, so the rows are refreshed here just when a search
    // was really on.
    if (assign(isSearchActive_, false, &MailStore::isSearchActiveChanged))
        refreshVisibleRows();
    setSearchText(QString());
    // Goes through setPath so that an inline reply in the conversation being left is closed
    // properly.
    setPath({});
    // Choosing the current item again still restarts its list.
    assign(selection_, item, &MailStore::selectionChanged);
    updateTitle();
    if (phase_ == Phase::Ready)
        restartList();
    if (item.isMailbox(Mailbox::spam) && isOnline_)
        startWork([&] { return backend_->refreshSpam(); }, Log::sync(), QStringLiteral("spam refresh"));
}

void MailStore::setSelectedThreadIDs(QSet<QString> ids)
{
    assign(selectedThreadIDs_, ids, &MailStore::selectedThreadIDsChanged);
}

void MailStore::setCursorID(std::optional<QString> id)
{
    assign(cursorID_, id, &MailStore::cursorIDChanged);
}

void MailStore::setPath(QStringList path)
{
    // Opening the conversation that is already open stops here: no signal, no new observation, and
    // its remembered unread messages stay.
    if (path == path_)
        return;
    // The last entry is the open conversation. Going from [A] to [B] or to an empty path closes a
    // reply in A; going from [A] to [B, A] keeps it.
    const QStringList old = path_;
    // Leaving the conversation an inline reply belongs to (the draft's own
    // thread) closes the reply, saved, before the conversation goes.
    if (compose_ && compose_->threadId && !old.isEmpty() && *compose_->threadId == old.last()
        && (path.isEmpty() || path.last() != old.last()))
        leaveInlineCompose();
    // The remembered unread messages belong to one conversation and are dropped once the path ends
    // elsewhere.
    if (path.isEmpty() || path.last() != unreadAtOpenThread_) {
        unreadAtOpenThread_.clear();
        unreadAtOpen_.clear();
    }
    // Set before the signal, because directly connected slots run at once and read the new path.
    path_ = std::move(path);
    emit pathChanged();
    observeOpenThread();
}

void MailStore::clearNotifications(const QString &threadId)
{
    emit MailEvents::shared().conversationOpened(threadId, userId());
}

void MailStore::open(const QString &openedId)
{
    // A copy: the caller's string may live in the path this replaces.
    const QString threadId = openedId;
    setSelectedThreadIDs({});
    setCursorID(threadId);
    const auto row = summary(threadId);
    // Decided from the list row before the path changes. A thread without a row is not marked read
    // here; reveal leaves that decision to the database read.
    const bool marksRead = row && row->record.unreadCount > 0 && isOnline_;
    setPath({threadId});
    clearNotifications(threadId);
    if (marksRead)
        startWork([&] { return markReadWhenUnread(QPointer<MailStore>(this), backend_->database(), threadId); },
                  Log::database(), QStringLiteral("open"));
}

QSet<QString> MailStore::unreadWhenOpened(const QString &threadId) const
{
    return threadId == unreadAtOpenThread_ ? unreadAtOpen_ : QSet<QString>();
}

// Like open, but brings the list to the inbox and the category first. The thread need not be among
// the loaded rows, so its unread count is not checked here.
void MailStore::reveal(std::optional<QString> threadId, InboxCategory category)
{
    setCommandPaletteVisible(false);
    if (reminderTargets_)
        setReminderTargets(std::nullopt);
    // Skipped when the inbox already shows without a search, since select would close the
    // conversation and restart the list.
    if (!selection_.isMailbox(Mailbox::inbox) || isSearchActive_)
        select(SidebarItem::mailbox(Mailbox::inbox));
    setCategory(category);
    if (!threadId) {
        setPath({});
        return;
    }
    setSelectedThreadIDs({});
    setCursorID(*threadId);
    setPath({*threadId});
    clearNotifications(*threadId);
    startWork([&] { return markReadWhenUnread(QPointer<MailStore>(this), backend_->database(), *threadId); },
              Log::database(), QStringLiteral("reveal"));
}

// Reads the thread, notes which messages are unread, then marks it read. A failed read, a missing
// thread or a count of zero ends it with nothing changed.
QCoro::Task<void> MailStore::markReadWhenUnread(QPointer<MailStore> store, std::shared_ptr<MailDatabase> database,
                                                QString threadId)
{
    std::optional<ThreadDetail> detail;
    try {
        detail = co_await database->pool().read([threadId](Database &tx) { return MailQueries::thread(tx, threadId); });
    } catch (...) {
        co_return;
    }
    if (!detail || detail->summary.record.unreadCount == 0)
        co_return;
    // The answer of a read belongs to the store that asked, while it still runs.
    if (!store || store->phase_ != Phase::Ready || !store->isOnline_)
        co_return;
    // Remembered before the change is made, so that whoever shows the
    // conversation after it still knows what was new.
    if (!store->path_.isEmpty() && store->path_.last() == threadId) {
        // The user may have moved on during the read, so the note is written just for the
        // conversation still open. The thread is marked read either way. Callers set the path
        // first, or setPath would clear the note.
        store->unreadAtOpenThread_ = threadId;
        store->unreadAtOpen_.clear();
        for (const MessageDetail &message : detail->messages) {
            if (message.isUnread())
                store->unreadAtOpen_.insert(message.id());
        }
    }
    store->perform(MailAction::markRead, {threadId});
}

// The index counts from zero within the visible rows; a conversation that isn't among them has no
// position.
std::optional<MailStore::Position> MailStore::openPosition() const
{
    if (path_.isEmpty())
        return std::nullopt;
    const QList<ThreadSummary> rows = visibleThreads();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].record.id != path_.last())
            continue;
        const bool unreadView = showUnreadOnly_ && !isSearching();
        // The larger number wins, so the index stays below the total even if the stored total
        // lags. With 50 rows and a stored total of 200, the third row gives 2 of 200, or 2 of 50
        // when just unread ones are shown.
        const qint64 total = unreadView ? rows.size() : std::max<qint64>(threadTotal_, rows.size());
        return Position{int(i), total};
    }
    return std::nullopt;
}

void MailStore::openAdjacent(int offset)
{
    if (path_.isEmpty())
        return;
    const QList<ThreadSummary> rows = visibleThreads();
    qsizetype index = -1;
    for (qsizetype i = 0; i < rows.size() && index < 0; ++i) {
        if (rows[i].record.id == path_.last())
            index = i;
    }
    if (index < 0)
        return;
    const qsizetype next = index + offset;
    // Stops at either end without wrapping: -1 from the first row does nothing.
    if (next < 0 || next >= rows.size())
        return;
    const QString id = rows[next].record.id;
    open(id);
    loadMoreIfNeeded(id);
}

void MailStore::moveCursor(int offset)
{
    const QList<ThreadSummary> rows = visibleThreads();
    if (rows.isEmpty())
        return;
    qsizetype index = -1;
    for (qsizetype i = 0; cursorID_ && i < rows.size() && index < 0; ++i) {
        if (rows[i].record.id == *cursorID_)
            index = i;
    }
    qsizetype target;
    // With no cursor among the rows, moving down starts at the first row and moving up at the
    // last.
    if (index < 0)
        target = offset > 0 ? 0 : rows.size() - 1;
    else
        target = std::clamp<qsizetype>(index + offset, 0, rows.size() - 1);
    setCursorID(rows[target].record.id);
    // Counted up even when the cursor stays put at an end of the list, so each move still asks for
    // a scroll.
    ++cursorScrollRequest_;
    emit cursorScrollRequestChanged();
}

void MailStore::toggleSelected(const QString &threadId)
{
    QSet<QString> ids = selectedThreadIDs_;
    // remove() answers false when the id wasn't there, which is the case where it has to be added.
    if (!ids.remove(threadId))
        ids.insert(threadId);
    setSelectedThreadIDs(ids);
}

// Adds the rows from the cursor to the given one and moves the cursor there. With rows a to e and
// the cursor on b, extending to d adds b, c and d; the next range starts at d. Nothing already
// selected is taken out.
void MailStore::extendSelection(const QString &threadId)
{
    const QList<ThreadSummary> rows = visibleThreads();
    qsizetype target = -1;
    qsizetype anchor = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].record.id == threadId)
            target = i;
        if (cursorID_ && rows[i].record.id == *cursorID_)
            anchor = i;
    }
    if (target < 0)
        return;
    // Without a visible cursor the range shrinks to the one row.
    if (anchor < 0)
        anchor = target;
    QSet<QString> ids = selectedThreadIDs_;
    for (qsizetype i = std::min(anchor, target); i <= std::max(anchor, target); ++i)
        ids.insert(rows[i].record.id);
    setSelectedThreadIDs(ids);
    setCursorID(threadId);
}

std::optional<MessageDetail> MailStore::selectedMessage(const ThreadDetail &detail) const
{
    // The hovered message takes precedence. If it isn't in this conversation, the selected one is
    // not tried; the search goes on from the end of the list.
    const std::optional<QString> candidate = hoveredMessageID_ ? hoveredMessageID_ : selectedMessageID_;
    if (candidate) {
        for (const MessageDetail &message : detail.messages) {
            if (message.id() == *candidate)
                return message;
        }
    }
    // Drafts are passed over so that a reply answers a real message and not the user's own
    // unfinished one.
    for (qsizetype i = detail.messages.size() - 1; i >= 0; --i) {
        if (!detail.messages[i].isDraft())
            return detail.messages[i];
    }
    if (!detail.messages.isEmpty())
        return detail.messages.last();
    return std::nullopt;
}

void MailStore::moveMessageSelection(int offset)
{
    if (!openThread_)
        return;
    const std::optional<MessageDetail> start = selectedMessage(*openThread_);
    if (!start)
        return;
    const QList<MessageDetail> &messages = openThread_->messages;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages[i].id() != start->id())
            continue;
        // Clamped: from the last of four messages, +1 stays at index 3. The start may be the
        // hovered message, as selectedMessage prefers it.
        const qsizetype target = std::clamp<qsizetype>(i + offset, 0, messages.size() - 1);
        setSelectedMessageID(messages[target].id());
        return;
    }
}

// The open conversation outranks the multi-selection, which outranks the cursor, so an action
// while reading touches just what is being read.
QSet<QString> MailStore::actionTargetIDs() const
{
    if (!path_.isEmpty())
        return {path_.last()};
    if (!selectedThreadIDs_.isEmpty())
        return selectedThreadIDs_;
    if (cursorID_)
        return {*cursorID_};
    return {};
}

bool MailStore::isDraftOnly(const QString &threadId) const
{
    // For the open conversation the messages themselves decide, and one that isn't a draft settles
    // it.
    if (openThread_ && openThread_->summary.record.id == threadId) {
        for (const MessageDetail &message : openThread_->messages) {
            if (!message.isDraft())
                return false;
        }
        return true;
    }
    // Otherwise the row's labels have to do: draft alone answers true, draft with inbox or sent
    // answers false, and so does a thread with no row.
    const ThreadSummary *row = findSummary(threadId);
    if (row && row->labelIds.contains(SystemLabel::draft))
        return !row->labelIds.contains(SystemLabel::inbox) && !row->labelIds.contains(SystemLabel::sent);
    return false;
}
