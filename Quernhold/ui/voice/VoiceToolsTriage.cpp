// The triage tools: conversations marked done, moved, starred, read, snoozed
// or trashed through the store's own actions, and one step of undo.

#include "VoiceTools.h"

#include "account/Backend.h"
#include "database/AssistantQueries.h"
#include "database/MailDatabase.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "store/MailStore.h"

using namespace VoiceToolReaders;

namespace {

// The error text in targets() spells this number out, so the two have to change together. Exactly
// 50 ids pass; 51 are refused before a conversation is loaded.
constexpr int maximumTargets = 50;

// The set folds an id that was named twice, so the action and the reported count cover it once.
QSet<QString> idsOf(const QList<ThreadSummary> &threads)
{
    QSet<QString> ids;
    for (const ThreadSummary &thread : threads)
        ids.insert(thread.record.id);
    return ids;
}

// Reads the labels of the summaries targets() loaded, so the answer describes the mailbox before
// the tool's change, even when it is asked for after the action, as markDone() does.
QSet<QString> inInbox(const QList<ThreadSummary> &threads)
{
    QSet<QString> ids;
    for (const ThreadSummary &thread : threads) {
        if (thread.labelIds.contains(SystemLabel::inbox))
            ids.insert(thread.record.id);
    }
    return ids;
}

// Takes back a snooze in two calls, split by whether a conversation was in the inbox when it was
// snoozed. The arguments are values because the coroutine can outlive the undo closure that
// started it. A failure of the first half is logged here; one of the second leaves the coroutine
// as its exception.
QCoro::Task<void> cancelReminders(std::shared_ptr<Backend> backend, QSet<QString> inbox, QSet<QString> others)
{
    MailRepository repository = backend->repository();
    // Each half is tried whatever became of the other.
    try {
        co_await repository.cancelReminders(inbox, true);
    } catch (...) {
        Log::error(Log::voice(), "Undoing reminders failed: %{public}s", describeException(std::current_exception()));
    }
    co_await repository.cancelReminders(others, false);
}

// The store's action on `ids`, held weakly: an undo run after the window's
// account closed does nothing.
std::function<void()> performLater(QPointer<MailStore> store, MailAction action, QSet<QString> ids)
{
    return [store, action = std::move(action), ids = std::move(ids)] {
        if (store)
            store->perform(action, ids);
    };
}

} // namespace

// Settles which conversations a tool acts on and loads their present state. The tools await this
// before they touch the store, so an error thrown here, or by one failed load, leaves the mailbox
// and the remembered undo as they were.
QCoro::Task<QList<ThreadSummary>> VoiceTools::targets(QJsonObject arguments)
{
    QStringList ids;
    const QJsonValue given = arguments.value(QStringLiteral("thread_ids"));
    // The given list counts as a whole or not at all: a missing, empty or non-array value, or one
    // element that is not a string, selects the window's own targets instead. For ["a", 5] the
    // collected ids are thrown away and replaced below.
    bool allStrings = given.isArray() && !given.toArray().isEmpty();
    for (const QJsonValue &value : given.toArray()) {
        allStrings = allStrings && value.isString();
        ids << value.toString();
    }
    if (!allStrings) {
        const QSet<QString> window = store().actionTargetIDs();
        ids = QStringList(window.begin(), window.end());
        // A QSet has no fixed order; sorting makes the loading order, and so which failure shows
        // first, repeatable.
        ids.sort();
    }
    if (ids.isEmpty())
        throw ToolError{QStringLiteral("No conversation is open or highlighted. Say which one.")};
    if (ids.size() > maximumTargets)
        throw ToolError{QStringLiteral("That's too many conversations at once; at most 50.")};
    QList<ThreadSummary> threads;
    for (const QString &id : ids) {
        const ThreadDetail thread = co_await loadThread(id);
        threads.append(thread.summary);
    }
    co_return threads;
}

// Holds one step: a new change overwrites the undo of the one before. Callers come here after
// handing their change to the store. The replies that nothing needed changing bypass it, so the
// earlier undo stays available after them.
QJsonObject VoiceTools::remember(const QString &description, std::function<void()> undo)
{
    lastUndo_ = Undo{description, std::move(undo)};
    return QJsonObject{{QStringLiteral("done"), description}, {QStringLiteral("can_undo"), true}};
}

QCoro::Task<QJsonObject> VoiceTools::markDone(QJsonObject arguments)
{
    const QList<ThreadSummary> threads = co_await targets(arguments);
    const QSet<QString> ids = idsOf(threads);
    store().archive(ids);
    // Undo moves back just the conversations that had been in the inbox. With A in the inbox and B
    // already archived, both are archived here, but undo returns A alone.
    co_return remember(QStringLiteral("Marked %1 done").arg(count(ids)),
                       performLater(store_, MailAction::moveToInbox, inInbox(threads)));
}

QCoro::Task<QJsonObject> VoiceTools::moveToInbox(QJsonObject arguments)
{
    const QList<ThreadSummary> threads = co_await targets(arguments);
    // Leaving out what is already in the inbox keeps the undo exact: archiving the whole selection
    // afterwards would also remove conversations this call did not move.
    const QSet<QString> ids = idsOf(threads).subtract(inInbox(threads));
    if (ids.isEmpty())
        co_return QJsonObject{{QStringLiteral("done"), QStringLiteral("Already in the inbox")}};
    store().perform(MailAction::moveToInbox, ids);
    co_return remember(QStringLiteral("Moved %1 to the inbox").arg(count(ids)),
                       performLater(store_, MailAction::archive, ids));
}

QCoro::Task<QJsonObject> VoiceTools::setStarred(QJsonObject arguments)
{
    // The flag is required, since a guess at a missing one could do the opposite of what was
    // asked. It is checked before the loads, so a bad call ends early.
    const std::optional<bool> starred = boolean(arguments, QStringLiteral("starred"));
    if (!starred)
        throw ToolError{QStringLiteral("Missing starred.")};
    const QList<ThreadSummary> threads = co_await targets(arguments);
    QSet<QString> ids;
    for (const ThreadSummary &thread : threads) {
        // Keeps the conversations whose star differs from the wish. With A starred, B not and
        // starred = true, the action and its undo cover B alone, and A keeps its star after an
        // undo.
        if (thread.record.isStarred != *starred)
            ids.insert(thread.record.id);
    }
    if (ids.isEmpty())
        co_return QJsonObject{
            {QStringLiteral("done"), *starred ? QStringLiteral("Already starred") : QStringLiteral("Not starred")}};
    store().perform(*starred ? MailAction::star : MailAction::unstar, ids);
    co_return remember((*starred ? QStringLiteral("Starred ") : QStringLiteral("Unstarred ")) + count(ids),
                       performLater(store_, *starred ? MailAction::unstar : MailAction::star, ids));
}

QCoro::Task<QJsonObject> VoiceTools::setRead(QJsonObject arguments)
{
    const std::optional<bool> read = boolean(arguments, QStringLiteral("read"));
    if (!read)
        throw ToolError{QStringLiteral("Missing read.")};
    const QList<ThreadSummary> threads = co_await targets(arguments);
    QSet<QString> ids;
    for (const ThreadSummary &thread : threads) {
        // A conversation counts as read when no unread message is left. With read = true, an
        // unread count of 3 gives false != true and is taken; a count of 0 gives true != true and
        // is skipped.
        if ((thread.record.unreadCount <= 0) != *read)
            ids.insert(thread.record.id);
    }
    if (ids.isEmpty())
        co_return QJsonObject{
            {QStringLiteral("done"), *read ? QStringLiteral("Already read") : QStringLiteral("Already unread")}};
    store().perform(*read ? MailAction::markRead : MailAction::markUnread, ids);
    co_return remember(
        QStringLiteral("Marked %1 %2").arg(count(ids), *read ? QStringLiteral("read") : QStringLiteral("unread")),
        performLater(store_, *read ? MailAction::markUnread : MailAction::markRead, ids));
}

QCoro::Task<QJsonObject> VoiceTools::remindMe(QJsonObject arguments)
{
    const QString text = string(arguments, QStringLiteral("at"));
    // The time is parsed and compared with the store's clock before the conversations are loaded.
    // A time equal to now is refused as passed.
    const std::optional<QDateTime> date = dates_.parse(text);
    if (!date)
        throw ToolError{QStringLiteral("Can't read the time %1.").arg(text)};
    if (*date <= store().now())
        throw ToolError{QStringLiteral("That time has already passed.")};
    const QList<ThreadSummary> threads = co_await targets(arguments);
    const QSet<QString> ids = idsOf(threads);
    // Taken before the snooze, because the undo needs to know where each conversation was. For ids
    // {A, B, C} with A in the inbox, inbox is {A} and others becomes {B, C}.
    const QSet<QString> inbox = inInbox(threads);
    store().remind(ids, *date);
    co_return remember(QStringLiteral("Snoozed %1 until %2").arg(count(ids), dates_.text(*date)),
                       [store = store_, inbox, others = QSet<QString>(ids).subtract(inbox)] {
                           // The backend is asked for when the undo runs, not when the snooze is
                           // made. The undo itself is a plain function that cannot await, so the
                           // cancelling runs as a detached task.
                           if (store)
                               spawnDetached(cancelReminders(store->backend(), inbox, others), Log::voice(),
                                             QStringLiteral("undoing reminders"));
                       });
}

QCoro::Task<QJsonObject> VoiceTools::trash(QJsonObject arguments)
{
    const QList<ThreadSummary> threads = co_await targets(arguments);
    const QSet<QString> ids = idsOf(threads);
    // The tool's call is the user's confirmation: no dialog shows.
    store().setPendingTrash(ids);
    // confirmTrash() takes no ids, so the set must be made pending first.
    store().confirmTrash();
    co_return remember(QStringLiteral("Moved %1 to the trash").arg(count(ids)),
                       performLater(store_, MailAction::untrash(), ids));
}

QCoro::Task<QJsonObject> VoiceTools::undo(QJsonObject)
{
    // An empty undo is answered as a result with an "error" entry, not thrown as a ToolError.
    if (!lastUndo_)
        co_return QJsonObject{{QStringLiteral("error"), QStringLiteral("There is nothing to undo.")}};
    // The step is moved out and the member cleared before it runs, so a second call finds nothing
    // to undo. The undo is not remembered in turn, so there is no redo.
    const Undo taken = std::move(*lastUndo_);
    lastUndo_.reset();
    // The toast of the change goes too, so its own Undo cannot run a second time.
    store().clearToast();
    taken.run();
    co_return QJsonObject{{QStringLiteral("undone"), taken.description}};
}
