// The user's triage in the mail store: the offline gate and the one road of
// every thread change, the actions built on it with their toasts and undo,
// reminders, get-to-zero and the done counter.

#include "MailStore.h"

#include "account/Backend.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"
#include "timephrases/Calendar.h"
#include "timephrases/ReminderLabels.h"

#include <QLocale>
#include <QSettings>

namespace {

QString undoTitle()
{
    return MailStore::tr("Undo");
}

// "Marked done" for one, "<n> conversations marked done" for more: `many`
// holds the count as %n (or %Ln, in the locale's digits).
QString counted(qsizetype n, const char *one, const char *many)
{
    // Both texts arrive untranslated, marked with QT_TR_NOOP or QT_TR_N_NOOP at the call so that
    // the translation tools find them, and are looked up here. With n = 1 the first text is used;
    // with n = 3 the second becomes "3 conversations marked done".
    return n == 1 ? MailStore::tr(one) : MailStore::tr(many, nullptr, int(n));
}

} // namespace

// ---- the gate and the road ----

bool MailStore::requireGmailAccess()
{
    if (isOnline_)
        return true;
    // A refusal is not silent: this toast replaces the one on screen, together with any undo it
    // carried. Callers therefore ask only when they are about to act.
    showToast(tr("You’re offline. This needs a connection."), QStringLiteral("wifi.slash"), undoTitle(), toastDuration);
    return false;
}

// A delta of 0 marks a change that never touched the done counter, so a failure has nothing to
// take back from it.
void MailStore::perform(const MailAction &action, const QSet<QString> &threadIds)
{
    performCounted(action, threadIds, 0);
}

// `doneDelta` is what the caller has already added to the counter; it is not added here, only
// handed on so that a failure can reverse it. Archiving three inbox conversations passes 3, and
// the undo of that passes -3.
void MailStore::performCounted(const MailAction &action, const QSet<QString> &threadIds, int doneDelta)
{
    if (threadIds.isEmpty() || !requireGmailAccess())
        return;
    // The lambda captures locals by reference, so it has to be called before startWork returns.
    // The coroutine it starts takes its arguments by value and thus owns them across its
    // suspensions.
    startWork([&] { return performIn(QPointer<MailStore>(this), repository_, action, threadIds, doneDelta); },
              Log::outbox(), QStringLiteral("thread change"));
}

// The store can be destroyed while the repository works, so it is held as a QPointer and tested
// again before use. The repository is a copy for the same reason.
QCoro::Task<void> MailStore::performIn(QPointer<MailStore> store, MailRepository repository, MailAction action,
                                       QSet<QString> threadIds, int doneDelta)
{
    try {
        co_await repository.perform(std::move(action), std::move(threadIds));
    } catch (...) {
        Log::error(Log::outbox(), "Could not save a thread change: %{public}s",
                   describeException(std::current_exception()));
        if (store)
            store->changeFailed(doneDelta);
    }
}

// The failure toast replaces the one that announced success, and its undo goes with it. Cursor,
// selection and reader stay where advance() put them.
void MailStore::changeFailed(int doneDelta)
{
    alertSound_();
    // Nothing was changed: the counter and the toast must not say otherwise.
    countDone(-doneDelta);
    showToast(tr("Couldn’t save this change."), QStringLiteral("exclamationmark.triangle.fill"), undoTitle(),
              toastDuration);
}

// ---- where the cursor and the reader go ----

std::optional<QString> MailStore::nextCursor(const QSet<QString> &removing) const
{
    // Looks for the lowest visible row being removed, then for the nearest remaining row below it,
    // then above it. With rows A B C D E and B and D removed, `last` is 3 and the answer is E;
    // with D and E removed nothing remains below, so it is C.
    const QList<ThreadSummary> rows = visibleThreads();
    qsizetype last = -1;
    for (qsizetype i = rows.size() - 1; i >= 0 && last < 0; --i) {
        if (removing.contains(rows[i].record.id))
            last = i;
    }
    // None of the conversations is in the visible list, so there is no position to move on from.
    if (last < 0)
        return std::nullopt;
    for (qsizetype i = last + 1; i < rows.size(); ++i) {
        if (!removing.contains(rows[i].record.id))
            return rows[i].record.id;
    }
    for (qsizetype i = last - 1; i >= 0; --i) {
        if (!removing.contains(rows[i].record.id))
            return rows[i].record.id;
    }
    return std::nullopt;
}

// Call this before the change is started: the next row is found by the place the departing rows
// still have in the visible list.
void MailStore::advance(const QSet<QString> &ids)
{
    // Worked out once, before open() or setPath() can alter the state it depends on; reader and
    // cursor then go to the same row.
    const std::optional<QString> next = nextCursor(ids);
    if (!path_.isEmpty() && ids.contains(path_.last())) {
        if (next)
            open(*next);
        else
            setPath({});
    }
    if (cursorID_ && ids.contains(*cursorID_))
        setCursorID(next);
    // Only the departing conversations leave the selection; other selected rows stay selected.
    QSet<QString> selected = selectedThreadIDs_;
    selected.subtract(ids);
    setSelectedThreadIDs(selected);
}

// Lets an action on a mixed selection go ahead for the real conversations. The result can be empty
// even when the input is not, so callers test it afterwards.
QSet<QString> MailStore::mailOnly(const QSet<QString> &ids) const
{
    QSet<QString> out;
    for (const QString &id : ids) {
        if (!isDraftOnly(id))
            out.insert(id);
    }
    return out;
}

bool MailStore::isOnlyDrafts(const QSet<QString> &ids) const
{
    // Without this test the loop would find no counterexample and call an empty set "only drafts".
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        if (!isDraftOnly(id))
            return false;
    }
    return true;
}

// Ids without a summary are left out. The result decides both what counts as done and what an undo
// returns to the inbox, so it has to be taken before the labels change.
QSet<QString> MailStore::inboxIDs(const QSet<QString> &ids) const
{
    QSet<QString> out;
    for (const QString &id : ids) {
        if (const auto row = summary(id); row && row->labelIds.contains(SystemLabel::inbox))
            out.insert(id);
    }
    return out;
}

// ---- actions ----

void MailStore::archive(const QSet<QString> &given)
{
    const QSet<QString> ids = mailOnly(given);
    if (ids.isEmpty() || !requireGmailAccess())
        return;
    // The toast counts all conversations, the counter only those leaving the inbox. With four
    // archived and three of them in the inbox, the toast says 4, the counter rises by 3, and undo
    // moves just those 3 back.
    const QSet<QString> inbox = inboxIDs(ids);
    const int cleared = int(inbox.size());
    advance(ids);
    countDone(cleared);
    std::function<void(MailStore &)> undoAction;
    if (!inbox.isEmpty()) {
        // Captured by value, because the toast keeps this function long after archive() has
        // returned. The store comes in as an argument from undo().
        undoAction = [inbox, cleared](MailStore &store) {
            // Offline nothing moves back, so the counter stays as it is.
            if (!store.requireGmailAccess())
                return;
            store.countDone(-cleared);
            store.performCounted(MailAction::moveToInbox, inbox, -cleared);
        };
    }
    showToast(counted(ids.size(), QT_TR_NOOP("Marked done"), QT_TR_N_NOOP("%n conversations marked done")),
              QStringLiteral("checkmark.circle.fill"), undoTitle(), toastDuration, undoAction);
    // Started after the toast and the count, so that a failure finds both in place to replace and
    // reverse.
    performCounted(MailAction::archive, ids, cleared);
}

void MailStore::trash(const QSet<QString> &ids)
{
    if (ids.isEmpty() || !requireGmailAccess())
        return;
    // Drafts and conversations part ways here: drafts are discarded at once, while the rest only
    // becomes a pending request that confirmTrash() carries out.
    QSet<QString> drafts;
    for (const QString &id : ids) {
        if (isDraftOnly(id))
            drafts.insert(id);
    }
    if (!drafts.isEmpty()) {
        advance(drafts);
        showToast(counted(drafts.size(), QT_TR_NOOP("Draft discarded"), QT_TR_N_NOOP("%n drafts discarded")),
                  QStringLiteral("trash.fill"), undoTitle(), toastDuration);
        // Taken again now: the move of the reader may have changed the open
        // conversation that some of them were judged by.
        QSet<QString> stillDrafts;
        for (const QString &id : std::as_const(drafts)) {
            if (isDraftOnly(id))
                stillDrafts.insert(id);
        }
        startWork([&] { return discardDraftsIn(backend_->drafts(), stillDrafts); }, Log::outbox(),
                  QStringLiteral("discarding drafts"));
    }
    // Subtracts the first set of drafts, not the second: an id that stopped counting as a draft in
    // between is neither discarded nor put up for the trash.
    const QSet<QString> rest = QSet<QString>(ids).subtract(drafts);
    if (!rest.isEmpty())
        setPendingTrash(rest);
}

// Shared by the three confirmations. `pending` points to the member holding the request and
// `changed` to its signal; `reverse` is the action that undo performs on the same ids. The done
// counter is not involved.
void MailStore::confirmMove(std::optional<QSet<QString>> MailStore::*pending, void (MailStore::*changed)(),
                            const MailAction &action, const MailAction &reverse, const char *one, const char *many,
                            const QString &symbol)
{
    if (!(this->*pending))
        return;
    // A copy, since the next step empties the member it comes from.
    const QSet<QString> ids = *(this->*pending);
    // The request is used up before the gate: offline it is dropped.
    assign(this->*pending, std::optional<QSet<QString>>(), changed);
    if (!requireGmailAccess())
        return;
    advance(ids);
    showToast(counted(ids.size(), one, many), symbol, undoTitle(), toastDuration,
              [ids, reverse](MailStore &store) { store.perform(reverse, ids); });
    perform(action, ids);
}

void MailStore::confirmTrash()
{
    confirmMove(&MailStore::pendingTrash_, &MailStore::pendingTrashChanged, MailAction::trash(), MailAction::untrash(),
                QT_TR_NOOP("Moved to Trash"), QT_TR_N_NOOP("%n conversations moved to Trash"),
                QStringLiteral("trash.fill"));
}

void MailStore::confirmReportSpam()
{
    confirmMove(&MailStore::pendingSpam_, &MailStore::pendingSpamChanged, MailAction::reportSpam, MailAction::notSpam,
                QT_TR_NOOP("Reported as spam"), QT_TR_N_NOOP("%n conversations reported as spam"),
                QStringLiteral("exclamationmark.octagon.fill"));
}

void MailStore::moveToInbox(const QSet<QString> &given)
{
    const QSet<QString> ids = mailOnly(given);
    if (ids.isEmpty() || !requireGmailAccess())
        return;
    // A conversation without a summary counts as not spam. The set is known to be non-empty here,
    // so true cannot come from a loop that never ran.
    bool allSpam = true;
    for (const QString &id : ids) {
        const auto row = summary(id);
        allSpam = allSpam && row && row->labelIds.contains(SystemLabel::spam);
    }
    // Only a set made up entirely of spam waits for confirmNotSpam(); a single other conversation
    // among them sends the whole set straight on.
    if (allSpam) {
        setPendingNotSpam(ids);
        return;
    }
    // The mailbox being viewed decides the action for the whole set, not the labels of each
    // conversation.
    const MailAction action = selection_.isMailbox(Mailbox::trash) ? MailAction::untrash() : MailAction::moveToInbox;
    advance(ids);
    perform(action, ids);
}

// The mirror of confirmReportSpam(): action and reverse are swapped, so undo reports the
// conversations as spam again.
void MailStore::confirmNotSpam()
{
    confirmMove(&MailStore::pendingNotSpam_, &MailStore::pendingNotSpamChanged, MailAction::notSpam,
                MailAction::reportSpam, QT_TR_NOOP("Moved to Inbox"), QT_TR_N_NOOP("%n conversations moved to Inbox"),
                QStringLiteral("tray.and.arrow.down.fill"));
}

void MailStore::toggleUnread(const QSet<QString> &given)
{
    const QSet<QString> ids = mailOnly(given);
    if (ids.isEmpty())
        return;
    // A mixed set becomes unread as a whole: with two unread and one read, all three are marked
    // unread, and the next toggle marks them read. A missing summary counts as read. The offline
    // check is left to perform().
    bool allUnread = true;
    for (const QString &id : ids) {
        const auto row = summary(id);
        if (!row || row->record.unreadCount <= 0) {
            allUnread = false;
            break;
        }
    }
    perform(allUnread ? MailAction::markRead : MailAction::markUnread, ids);
}

void MailStore::toggleStar(const QSet<QString> &given)
{
    const QSet<QString> ids = mailOnly(given);
    if (ids.isEmpty())
        return;
    // The same rule as for unread: one conversation without a star means that all get one, and
    // stars are removed only when every conversation has one.
    bool allStarred = true;
    for (const QString &id : ids) {
        const auto row = summary(id);
        if (!row || !row->record.isStarred) {
            allStarred = false;
            break;
        }
    }
    perform(allStarred ? MailAction::unstar : MailAction::star, ids);
}

void MailStore::toggleLabel(const QString &labelId, const QSet<QString> &ids)
{
    // An empty set leaves this true and would choose removal, but performCounted() drops empty
    // sets, so nothing happens.
    bool allCarry = true;
    for (const QString &id : ids) {
        const auto row = summary(id);
        if (!row || !row->labelIds.contains(labelId)) {
            allCarry = false;
            break;
        }
    }
    // The first list holds the labels to add, the second those to remove.
    perform(allCarry ? MailAction::modifyLabels({}, {labelId}) : MailAction::modifyLabels({labelId}, {}), ids);
}

void MailStore::markUnreadAndClose(const QString &id)
{
    // Checked here although perform() checks again: offline, the conversation must stay open
    // instead of closing without having been marked.
    if (isDraftOnly(id) || !requireGmailAccess())
        return;
    perform(MailAction::markUnread, {id});
    setPath({});
}

void MailStore::selectAll()
{
    // Replaces the selection with the visible rows, drafts included; actions that cannot take
    // drafts filter them out themselves.
    QSet<QString> ids;
    for (const ThreadSummary &row : visibleThreads())
        ids.insert(row.record.id);
    setSelectedThreadIDs(ids);
}

// A draft that was never saved, or was saved only locally, can be discarded offline. For one with
// a Gmail id the answer depends on the connection, and a refusal also shows the offline toast.
bool MailStore::canDiscard(const ComposeDraft &draft)
{
    const QString id = draft.idText();
    for (const DraftRecord &saved : savedDrafts_) {
        if (saved.id != id)
            continue;
        // A copy in Gmail can only be deleted there.
        if (saved.gmailDraftId || saved.gmailMessageId)
            return requireGmailAccess();
        return true;
    }
    return true;
}

void MailStore::refresh()
{
    startWork([&] { return backend_->refresh(); }, Log::sync(), QStringLiteral("refresh"));
}

// ---- toasts ----

void MailStore::showNotice(const QString &message, double seconds)
{
    showToast(message, QStringLiteral("exclamationmark.triangle.fill"), {}, seconds);
}

// There is one toast at a time. A new one discards its predecessor along with that one's undo, and
// stops its timer before starting its own.
void MailStore::showToast(const QString &message, const QString &symbol, const QString &actionTitle,
                          double duration, std::function<void(MailStore &)> undo)
{
    // Tells this toast from a later one, so that its timer can remove no other.
    const QUuid id = QUuid::createUuid();
    toast_ = UndoToast{id, message, symbol, actionTitle, std::move(undo)};
    emit toastChanged();
    if (toastDismissal_)
        toastDismissal_->cancel();
    toastDismissal_ = std::make_unique<CancellationSource>(work_.token());
    startWork([&] { return dismissLater(QPointer<MailStore>(this), clock_, duration, id, toastDismissal_->token()); },
              Log::database(), QStringLiteral("toast timer"));
}

QCoro::Task<void> MailStore::dismissLater(QPointer<MailStore> store, Clock *clock, double seconds, QUuid id,
                                          CancellationToken token)
{
    try {
        co_await clock->sleep(seconds, token);
    } catch (const CancelledError &) {
        co_return;
    }
    // Cancelling may come too late for a sleep that has just ended. If toast A's timer wakes when
    // B is already showing, the ids differ and B stays.
    if (token.isCancelled() || !store || !store->toast_ || store->toast_->id != id)
        co_return;
    store->toast_.reset();
    emit store->toastChanged();
}

void MailStore::clearToast()
{
    if (toastDismissal_)
        toastDismissal_->cancel();
    if (!toast_)
        return;
    toast_.reset();
    emit toastChanged();
}

void MailStore::undo()
{
    // A toast without an undo function stays up and keeps its timer.
    if (!toast_ || !toast_->undo)
        return;
    if (toastDismissal_)
        toastDismissal_->cancel();
    // Copied first, because resetting the toast destroys the function it holds. The toast is
    // cleared before the call, since the action may show one of its own, such as the offline
    // notice, which would otherwise be wiped out.
    const std::function<void(MailStore &)> action = toast_->undo;
    toast_.reset();
    emit toastChanged();
    action(*this);
}

// ---- reminders ----

bool MailStore::canRemind(const QSet<QString> &ids) const
{
    // During a search the selected mailbox says nothing about the rows, so only the loop below
    // decides.
    if (selection_.isMailbox(Mailbox::drafts) && !isSearching())
        return false;
    // One real conversation is enough, as showReminderPicker() drops the drafts. An empty set
    // gives false.
    for (const QString &id : ids) {
        if (!isDraftOnly(id))
            return true;
    }
    return false;
}

void MailStore::showReminderPicker(std::optional<QSet<QString>> ids)
{
    // Leaving out `ids` means the current action targets, whereas an explicitly empty set stays
    // empty and opens nothing.
    const QSet<QString> targets = mailOnly(ids ? *ids : actionTargetIDs());
    if (targets.isEmpty() || !requireGmailAccess())
        return;
    if (isCommandPaletteVisible_)
        setCommandPaletteVisible(false);
    setReminderTargets(targets);
}

void MailStore::remind(const QSet<QString> &ids, const QDateTime &date)
{
    // The picker closes first, so it is gone even when the offline check then refuses the
    // reminder.
    if (reminderTargets_)
        setReminderTargets(std::nullopt);
    if (ids.isEmpty() || !requireGmailAccess())
        return;
    // Split before anything moves: undo returns only these to the inbox and merely cancels the
    // reminder for the others.
    const QSet<QString> inbox = inboxIDs(ids);
    const int cleared = int(inbox.size());
    advance(ids);
    countDone(cleared);
    showToast(tr("Reminder set for %1").arg(reminderLabel(date, now(), calendar())), QStringLiteral("alarm.fill"),
              undoTitle(), toastDuration, [ids, inbox, cleared](MailStore &store) {
                  // This undo starts its work directly and not through perform(), so it has to ask
                  // for the connection itself.
                  if (!store.requireGmailAccess())
                      return;
                  store.startWork(
                      [&] { return cancelRemindersIn(store.repository_, inbox, QSet<QString>(ids).subtract(inbox)); },
                      Log::outbox(), QStringLiteral("reminder undo"));
                  store.countDone(-cleared);
              });
    startWork(
        [&] {
            // Milliseconds become seconds with the fraction kept: 2500 ms is 2.5.
            return remindIn(QPointer<MailStore>(this), repository_, ids, double(date.toMSecsSinceEpoch()) / 1000.0,
                            cleared);
        },
        Log::outbox(), QStringLiteral("reminder"));
}

// Works like performIn(): a failure reverses the count that remind() made beforehand and replaces
// its toast.
QCoro::Task<void> MailStore::remindIn(QPointer<MailStore> store, MailRepository repository, QSet<QString> ids,
                                      double at, int doneDelta)
{
    try {
        co_await repository.remind(std::move(ids), at, ReminderKind::snooze);
    } catch (...) {
        Log::error(Log::outbox(), "Could not save a reminder: %{public}s", describeException(std::current_exception()));
        if (store)
            store->changeFailed(doneDelta);
    }
}

// Failures are only logged; neither the counter nor the toast is corrected from here.
QCoro::Task<void> MailStore::cancelRemindersIn(MailRepository repository, QSet<QString> restore,
                                               QSet<QString> others)
{
    // The restoring cancellation first; a failure of one does not stop the other.
    try {
        co_await repository.cancelReminders(std::move(restore), true);
    } catch (...) {
        Log::error(Log::outbox(), "Could not cancel reminders: %{public}s", describeException(std::current_exception()));
    }
    try {
        co_await repository.cancelReminders(std::move(others), false);
    } catch (...) {
        Log::error(Log::outbox(), "Could not cancel reminders: %{public}s", describeException(std::current_exception()));
    }
}

void MailStore::cancelReminder(const QSet<QString> &ids)
{
    QSet<QString> restore;
    for (const QString &id : ids) {
        // Only a pending snooze brings its conversation back to the inbox. Any other id, including
        // one without a summary, goes to the cancellation that restores nothing.
        const auto row = summary(id);
        if (row && row->reminder && row->reminder->kind == ReminderKind::snooze && row->reminder->isPending())
            restore.insert(id);
    }
    startWork([&] { return cancelRemindersIn(repository_, restore, QSet<QString>(ids).subtract(restore)); },
              Log::outbox(), QStringLiteral("reminder cancellation"));
}

// ---- get to zero ----

QCoro::Task<QList<double>> MailStore::inboxDates(bool wholeInbox)
{
    // A copy in the coroutine's own frame, so that the query does not depend on the store
    // outliving it. The category is likewise read before the first suspension.
    MailRepository repository = repository_;
    const std::optional<InboxCategory> category =
        wholeInbox ? std::nullopt : std::optional<InboxCategory>(category_);
    try {
        QList<double> dates = co_await repository.inboxDates(category);
        co_return dates;
    } catch (...) {
        // A failed query looks the same to the caller as an empty inbox.
        co_return QList<double>();
    }
}

// True means that the sweep was attempted, not that anything was archived: markDoneIn() also
// returns normally when its query fails or finds nothing. False means offline.
QCoro::Task<bool> MailStore::markDone(QDateTime before, bool wholeInbox)
{
    setGetToZeroVisible(false);
    if (!requireGmailAccess())
        co_return false;
    const std::optional<InboxCategory> category =
        wholeInbox ? std::nullopt : std::optional<InboxCategory>(category_);
    // Everything needed is passed by value, and no member is touched after this wait, during which
    // the store may go away.
    co_await markDoneIn(QPointer<MailStore>(this), repository_, double(before.toMSecsSinceEpoch()) / 1000.0, category);
    co_return true;
}

QCoro::Task<void> MailStore::markDoneIn(QPointer<MailStore> store, MailRepository repository, double before,
                                        std::optional<InboxCategory> category)
{
    QSet<QString> ids;
    try {
        ids = co_await repository.inboxThreadIds(before, category);
    } catch (...) {
        co_return;
    }
    // The user may have signed out (or the store gone) while the query ran:
    // an answer for a store that no longer runs archives nothing.
    if (!store || store->phase_ != Phase::Ready || ids.isEmpty())
        co_return;
    // The ids come from an inbox query, so all of them count and inboxIDs() is not needed. They
    // may include conversations outside the visible list, which advance() tolerates.
    const int cleared = int(ids.size());
    store->advance(ids);
    store->countDone(cleared);
    store->showToast(
        // A sweep of the inbox can count thousands: the locale's digits.
        counted(ids.size(), QT_TR_NOOP("Marked done"), QT_TR_N_NOOP("%Ln conversations marked done")),
        QStringLiteral("checkmark.circle.fill"), undoTitle(), toastDuration, [ids, cleared](MailStore &s) {
            if (!s.requireGmailAccess())
                return;
            s.countDone(-cleared);
            s.performCounted(MailAction::moveToInbox, ids, -cleared);
        });
    store->performCounted(MailAction::archive, ids, cleared);
}

// ---- the done counter ----

QDateTime MailStore::now() const
{
    // The clock gives seconds and Qt wants milliseconds: 12.5 becomes 12500.
    return QDateTime::fromMSecsSinceEpoch(qint64(clock_->wallTime() * 1000), QTimeZone::utc());
}

Calendar MailStore::calendar() const
{
    return Calendar(QString::fromUtf8(timeZone_.id()), QLocale().name());
}

// The day turns at midnight in the store's time zone, not in UTC: at 23:30 UTC, a zone two hours
// ahead already gives the next date.
QString MailStore::today() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(clock_->wallTime() * 1000), timeZone_)
        .toString(QStringLiteral("yyyy-MM-dd"));
}

int MailStore::doneToday() const
{
    // A count from an earlier day, or no stored day at all, reads as 0. The old number stays
    // stored until countDone() next runs.
    return doneDay_ == today() ? doneCount_ : 0;
}

void MailStore::countDone(int delta)
{
    if (delta == 0)
        return;
    const QString day = today();
    // The first change of a new day starts from 0, so yesterday's count is never carried over.
    if (doneDay_ != day) {
        assign(doneDay_, std::optional<QString>(day), &MailStore::doneDayChanged);
        assign(doneCount_, 0, &MailStore::doneCountChanged);
    }
    // Never drops below 0. If three were archived before midnight and undone after it, the fresh
    // count of 0 plus -3 stays at 0.
    assign(doneCount_, std::max(0, doneCount_ + delta), &MailStore::doneCountChanged);
    saveDoneCounter();
}
