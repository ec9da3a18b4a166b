/*
 * Keeps the state the window shows in step with one account's mail database. Live queries started
 * by startObserving() deliver values to small setters, which publish a signal only on a real
 * change; thread rows pass through setThreads() into the list model. Whatever decides which
 * threads are listed, such as the mailbox, the category, the unread filter or the search text,
 * ends in startListObservation(), which replaces the one list query. The phase must be Ready
 * before observing starts, or no list query runs. Coroutines hold the store weakly and check it
 * again after each wait.
 */
#include "MailStore.h"

#include "BackendAttachments.h"
#include "MailEvents.h"

#include "account/Backend.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "runtime/Connectivity.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QThreadPool>

namespace {

// Lets a full read of the page look up the earlier row of each thread. Should an id come twice,
// the later row replaces the first.
QHash<QString, ThreadSummary> byId(const QList<ThreadSummary> &rows)
{
    QHash<QString, ThreadSummary> out;
    out.reserve(rows.size());
    for (const ThreadSummary &row : rows)
        out.insert(row.record.id, row);
    return out;
}

const QString doneCountKey = QStringLiteral("doneCount");
const QString doneDayKey = QStringLiteral("doneDay");

// Writing the settings file waits for the disk, which a key press that marks
// mail done must not: the counter is saved on a thread of its own, one write
// after another in the order they were asked for. A store going away waits
// for the writes it asked for.
QThreadPool &settingsWriter()
{
    struct Serial final : QThreadPool {
        // With a single thread the pool runs its jobs one at a time, so an older count can never
        // overwrite a newer one.
        Serial() { setMaxThreadCount(1); }
    };
    static Serial pool;
    return pool;
}

// Blank for the search: only spaces and tabs (line breaks count as text).
bool isBlankSearchText(const QString &text)
{
    // Empty text never enters the loop and is blank. A tab is a control character in Unicode, not
    // a space separator, so it needs its own test; a line break is a control character as well and
    // therefore counts as text.
    for (QChar c : text) {
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    }
    return true;
}

QList<LabelRecord> allLabelsByName(Database &db)
{
    // applyLabels() keeps this order for the user's labels, so the sort here is also the order in
    // the label list. NOCASE folds ASCII letters only.
    return db.fetchAll<LabelRecord>(QStringLiteral("SELECT * FROM labels ORDER BY name COLLATE NOCASE"));
}

} // namespace

const char *MailStore::OfflineError::what() const noexcept
{
    // The pointer must outlive the call and nothing here may throw, so this hands out a literal;
    // message() builds the translated text.
    return "You’re offline. The message is kept as a draft.";
}

QString MailStore::OfflineError::message()
{
    return MailStore::tr("You’re offline. The message is kept as a draft.");
}

// The backend must not be null: the repository is taken from it during construction. That reads
// backend_, not the parameter, which has been moved from by then, and relies on backend_ being
// declared before repository_.
MailStore::MailStore(std::shared_ptr<Backend> backend, Options options, QObject *parent)
    : QObject(parent),
      backend_(std::move(backend)),
      repository_(backend_->repository()),
      clock_(options.clock ? options.clock : &Clock::system()),
      timeZone_(options.timeZone.isValid() ? options.timeZone : QTimeZone::systemTimeZone()),
      alertSound_(options.alertSound ? std::move(options.alertSound) : std::function<void()>([] { QApplication::beep(); }))
{
    QSettings settings;
    doneCount_ = settings.value(doneCountKey).toInt();
    const QVariant day = settings.value(doneDayKey);
    // saveDoneCounter() writes an absent day as an empty string, so an empty value is read back as
    // no day.
    if (day.isValid() && !day.toString().isEmpty())
        doneDay_ = day.toString();
    // Starting from the current title keeps updateTitle() from announcing a change that did not
    // happen.
    lastTitle_ = listTitle();
    connectThreadModel();
}

void MailStore::connectThreadModel()
{
    threadModel_.setDraftOnlyTest([this](const QString &id) { return isDraftOnly(id); });
    // The time is read at each call, so labels worded against now do not freeze at the moment of
    // construction. The clock counts seconds and Qt milliseconds: 1.5 becomes 1500.
    threadModel_.setNow([this] {
        return DateLabels::Context{QDateTime::fromMSecsSinceEpoch(qint64(clock_->wallTime() * 1000.0), timeZone_),
                                   timeZone_, QLocale().name().toLatin1()};
    });
    // These are the signals of the values updateListContext() reads. A new input of the context
    // needs its signal here too, or the rows keep showing the old state.
    for (auto changed :
         {&MailStore::accountChanged, &MailStore::autoDraftThreadsChanged, &MailStore::unsyncedDraftThreadsChanged,
          &MailStore::labelsByIdChanged, &MailStore::selectionChanged, &MailStore::isSearchActiveChanged,
          &MailStore::searchTextChanged})
        connect(this, changed, this, &MailStore::updateListContext);
    connect(this, &MailStore::cursorIDChanged, this, [this] { threadModel_.setCursor(cursorID_); });
    connect(this, &MailStore::selectedThreadIDsChanged, this, [this] { threadModel_.setSelected(selectedThreadIDs_); });
    // The signals fire on changes only, so the starting values are handed over once by hand.
    updateListContext();
}

void MailStore::updateListContext()
{
    // Starting from the model's own context preserves the fields that are not set below.
    ThreadListContext context = threadModel_.context();
    context.myEmail = account_ ? account_->email : std::nullopt;
    context.autoDraftThreads = autoDraftThreads_;
    context.unsyncedDraftThreads = unsyncedDraftThreads_;
    context.labelsById = labelsById_;
    const bool searching = isSearching();
    // Rows are grouped everywhere except in the Reminders mailbox, and a search started from there
    // groups its results again.
    context.grouping.grouped = searching || !selection_.isMailbox(Mailbox::reminders);
    context.grouping.firedRemindersCount = !searching && selection_.isMailbox(Mailbox::inbox);
    context.inReminders = selection_.isMailbox(Mailbox::reminders);
    context.remindersBlocked = selection_.isMailbox(Mailbox::drafts) && !searching;
    threadModel_.setContext(context);
}

MailStore::~MailStore()
{
    // The writer is shared by all stores, so this also waits for writes that another store has
    // queued.
    settingsWriter().waitForDone();
    stopObserving();
    if (searchDebounce_)
        searchDebounce_->cancel();
    if (toastDismissal_)
        toastDismissal_->cancel();
}

void MailStore::saveDoneCounter() const
{
    // The day and the count are copied into the job, because it runs on another thread and must
    // not read the store's members. Writing both in one job keeps them from the same moment.
    settingsWriter().start([day = doneDay_.value_or(QString()), count = doneCount_] {
        QSettings settings;
        settings.setValue(doneDayKey, day);
        settings.setValue(doneCountKey, count);
    });
}

QString MailStore::userId() const
{
    return backend_->userId();
}

// ---- life cycle ----

void MailStore::setPhase(Phase phase, bool removingMail)
{
    // Both values are compared, so a changed removal flag is announced even when the phase stays
    // the same.
    if (phase_ == phase && removingMail_ == removingMail)
        return;
    phase_ = phase;
    removingMail_ = removingMail;
    emit phaseChanged();
}

QCoro::Task<void> MailStore::launch()
{
    // This local reference keeps the backend alive across the wait below, even if the store is
    // deleted meanwhile; after that wait no member is touched.
    std::shared_ptr<Backend> backend = backend_;
    if (phase_ != Phase::Ready)
        setPhase(Phase::Ready);
    startObserving();
    notifyNewMail();
    co_await backend->startServices();
}

QCoro::Task<void> MailStore::adopt(Session session)
{
    std::shared_ptr<Backend> backend = backend_;
    QPointer<MailStore> self(this);
    // The handlers are set before the wait, so that they are in place while the backend takes over
    // the session.
    notifyNewMail();
    co_await backend->adopt(std::move(session));
    // The store may have been deleted during the wait, so members are reached only after this test
    // and through the guarded pointer.
    if (!self)
        co_return;
    if (self->phase_ != Phase::Ready)
        self->setPhase(Phase::Ready);
    self->startObserving();
}

QCoro::Task<void> MailStore::signOut(bool removingMail)
{
    // Only a ready store signs out; a second request while the first is still running returns at
    // once.
    if (phase_ != Phase::Ready)
        co_return;
    std::shared_ptr<Backend> backend = backend_;
    setPhase(Phase::SigningOut, removingMail);
    // The live queries end before the backend signs out, so the window does not follow the mail as
    // it is removed.
    stopObserving();
    resetCompose();
    setCommandPaletteVisible(false);
    // The user's last changes reach the database before its data goes.
    co_await stopWork();
    co_await backend->signOut(!removingMail);
}

QCoro::Task<void> MailStore::close()
{
    std::shared_ptr<Backend> backend = backend_;
    // The local reference above lets the backend be closed even if the store goes away while its
    // work is awaited.
    stopObserving();
    co_await stopWork();
    co_await backend->close();
}

QCoro::Task<void> MailStore::stopWork()
{
    // Every stop first, then the wait: a refresh the store started waits for
    // the backend's sync, which only stopping the services cancels.
    const TaskHandle<void> work(work_.stop());
    backend_->stopServices();
    co_await work.wait();
}

void MailStore::notifyNewMail()
{
    // Notifications do not depend on the store: a batch found while the
    // store is going away is still shown.
    const QString user = userId();
    // The handler captures a copy of the user id and nothing of the store, which is what lets it
    // outlive the store.
    backend_->setNewMailHandler([user](QList<NewMail> batch) -> QCoro::Task<void> {
        emit MailEvents::shared().newMail(batch, user);
        co_return;
    });
    // The backend's services run on this thread; a report or a request
    // that comes once the store is gone is dropped.
    const QPointer<MailStore> self(this);
    backend_->setDraftEventHandler([self](DraftEvent event) -> QCoro::Task<void> {
        if (self)
            self->handle(event);
        co_return;
    });
    backend_->autoDrafts().setComposer([self](AutoDraftRequest request) -> QCoro::Task<std::optional<DraftRecord>> {
        if (!self)
            co_return std::nullopt;
        co_return AutoDrafts::replyDraft(request);
    });
}

// ---- observations ----

void MailStore::startObserving()
{
    // Stopping first makes a repeated start replace the earlier queries instead of adding a second
    // set.
    stopObserving();
    globalCancellation_ = std::make_unique<CancellationSource>(work_.token());
    const std::shared_ptr<MailDatabase> db = backend_->database();

    // The value type is deduced from the query alone: std::type_identity_t keeps the callback out
    // of deduction, so a plain lambda can be passed and converts to std::function. Every
    // observation kept here ends when stopObserving() clears the vector.
    const auto keep = [&]<typename T>(const ValueObservation<T> &query,
                                      std::type_identity_t<std::function<void(const T &)>> onValue, const char *what) {
        globalTasks_.push_back(RetryingObservation::start(query, this, std::move(onValue), QString::fromLatin1(what)));
    };
    keep(
        db->observe([](Database &tx) { return MailQueries::counts(tx); }),
        [this](const MailboxCounts &value) { assign(counts_, value, &MailStore::countsChanged); },
        "the mailbox counts");
    keep(
        db->observe(&allLabelsByName), [this](const QList<LabelRecord> &value) { applyLabels(value); }, "the labels");
    keep(
        db->observe([](Database &tx) { return MailQueries::syncStatus(tx); }),
        [this](const SyncStatus &value) { assign(syncStatus_, value, &MailStore::syncStatusChanged); },
        "the sync status");
    keep(
        db->observe([](Database &tx) { return MailQueries::account(tx); }),
        [this](const std::optional<Account> &value) { applyAccount(value); }, "the account");
    keep(
        db->observe([](Database &tx) { return MailQueries::pendingActionCount(tx); }),
        [this](const qint64 &value) { assign(pendingActions_, value, &MailStore::pendingActionsChanged); },
        "the pending actions");
    keep(
        db->observe(&DraftRepository::unsent),
        [this](const QList<DraftRecord> &value) { assign(unsent_, value, &MailStore::unsentChanged); },
        "the unsent drafts");
    keep(
        db->observe(&DraftRepository::saved), [this](const QList<DraftRecord> &value) { applySavedDrafts(value); },
        "the saved drafts");
    keep(
        db->observe(&AutoDrafts::untouched), [this](const QList<AutoDraft> &value) { applyAutoDrafts(value); },
        "the automatic drafts");
    // Capturing by reference is fine here because startWork() calls the lambda before it returns.
    // The coroutine itself is static and takes its arguments by value, so its frame owns what it
    // needs after the first suspension.
    startWork(
        [&] {
            return connectivityLoop(QPointer<MailStore>(this), backend_->connectivity().updates(),
                                    globalCancellation_->token());
        },
        Log::database(), QStringLiteral("connectivity of the mail store"));

    // launch() and adopt() set the phase before they come here; in any other phase the list is
    // left alone.
    if (phase_ == Phase::Ready)
        restartList();
    startWork([&] { return prefetchLists(QPointer<MailStore>(this), db, globalCancellation_->token()); },
              Log::database(), QStringLiteral("prefetch of lists"));
    observeOpenThread();
}

void MailStore::stopObserving()
{
    if (globalCancellation_)
        globalCancellation_->cancel();
    // Clearing the cache along with the queries keeps a later start from showing pages that were
    // read before the stop.
    globalTasks_.clear();
    listCache_.clear();
    listTask_.stop();
    threadTask_.stop();
}

void MailStore::applyLabels(const QList<LabelRecord> &labels)
{
    // Every label goes into the index, but only visible user labels go into the list. A hidden
    // label can therefore still give an open list its title. For a repeated id the first record
    // stays in the index.
    QHash<QString, LabelRecord> byId;
    QList<LabelRecord> user;
    for (const LabelRecord &label : labels) {
        if (!byId.contains(label.id))
            byId.insert(label.id, label);
        if (label.isUserLabel() && label.labelListVisibility != QStringLiteral("labelHide"))
            user.append(label);
    }
    // The title may be the name of the selected label, which can arrive or be renamed with this
    // update.
    if (assign(labelsById_, byId, &MailStore::labelsByIdChanged))
        updateTitle();
    if (assign(userLabels_, user, &MailStore::userLabelsChanged))
        labelModel_.setRows(userLabels_);
}

void MailStore::applyAccount(const std::optional<Account> &account)
{
    // The list shows the account's own address as "me".
    assign(account_, account, &MailStore::accountChanged);
}

void MailStore::applySavedDrafts(const QList<DraftRecord> &drafts)
{
    assign(savedDrafts_, drafts, &MailStore::savedDraftsChanged);
    // Collects the conversations with a draft that has a sync problem. A draft without a thread
    // belongs to no row and is left out; two such drafts in one thread mark it once.
    QSet<QString> threads;
    for (const DraftRecord &draft : drafts) {
        if (draft.hasSyncProblem() && draft.threadId)
            threads.insert(*draft.threadId);
    }
    assign(unsyncedDraftThreads_, threads, &MailStore::unsyncedDraftThreadsChanged);
}

QCoro::Task<void> MailStore::connectivityLoop(QPointer<MailStore> store, Subscription<bool> updates,
                                              CancellationToken token)
{
    // Runs until the subscription ends, which gives an empty value, or the token is cancelled.
    // Since the store starts out as online, a first report of true changes nothing and emits no
    // signal.
    for (;;) {
        std::optional<bool> online;
        try {
            online = co_await updates.next(token);
        } catch (const CancelledError &) {
            co_return;
        }
        if (!online || token.isCancelled())
            co_return;
        if (store)
            store->assign(store->isOnline_, *online, &MailStore::isOnlineChanged);
    }
}

void MailStore::observeOpenThread()
{
    // The old query stops before anything is reset, so a late value of the previous conversation
    // cannot fill the reader again.
    threadTask_.stop();
    setSelectedMessageID(std::nullopt);
    hoveredMessageID_.reset();
    if (path_.isEmpty()) {
        setOpenThread(std::nullopt);
        return;
    }
    const QString id = path_.last();
    threadTask_ = RetryingObservation::start(
        backend_->database()->observe([id](Database &tx) { return MailQueries::thread(tx, id); }), this,
        [this, id](const std::optional<ThreadDetail> &detail) {
            // Only a conversation that was already shown under this id counts as deleted. If the
            // very first read finds nothing, the path stays and no open thread is published.
            if (!detail && openThread_ && openThread_->summary.record.id == id && !path_.isEmpty()
                && path_.last() == id) {
                // Deleted while open: back to the list.
                setPath({});
                return;
            }
            setOpenThread(detail);
        },
        QStringLiteral("the open conversation"));
    startWork([&] { return backend_->quotes().checkThread(id, work_.token()); }, Log::sync(),
              QStringLiteral("quote check of an opened thread"));
}

void MailStore::setOpenThread(std::optional<ThreadDetail> detail)
{
    assign(openThread_, detail, &MailStore::openThreadChanged);
}

void MailStore::setSelectedMessageID(std::optional<QString> id)
{
    assign(selectedMessageID_, id, &MailStore::selectedMessageIDChanged);
}

// ---- the thread list ----

ThreadFilter MailStore::baseFilter() const
{
    // A search takes precedence over the selected mailbox and carries the unread filter in its own
    // query. That is why filter() returns this result unchanged while searching.
    if (isSearching()) {
        SearchQuery query(searchText_);
        if (showUnreadOnly_)
            query.isUnread = true;
        return ThreadFilter::search(query);
    }
    switch (selection_.kind()) {
    case SidebarItem::Kind::mailbox:
        if (selection_.mailboxValue() == Mailbox::inbox)
            return ThreadFilter::mailbox(Mailbox::inbox, category_);
        return ThreadFilter::mailbox(selection_.mailboxValue());
    case SidebarItem::Kind::label:
        return ThreadFilter::label(selection_.labelId());
    case SidebarItem::Kind::outbox:
        break;
    }
    // The outbox arrives here, but without a search startListObservation() runs no query for it,
    // so this filter merely gives the function a value.
    return ThreadFilter::mailbox(Mailbox::drafts);
}

ThreadFilter MailStore::filter() const
{
    // The unread filter is part of the list's query, so that unread threads
    // beyond the first page of the whole list are found; the Reminders
    // mailbox and the outbox filter their own rows.
    if (!showUnreadOnly_ || isSearching())
        return baseFilter();
    // The unread list is written as a search. The primary inbox, for example, becomes a query for
    // unread threads with the mailbox inbox and the category primary.
    SearchQuery query;
    query.isUnread = true;
    switch (selection_.kind()) {
    case SidebarItem::Kind::mailbox:
        if (selection_.isMailbox(Mailbox::reminders))
            return baseFilter();
        query.mailbox = selection_.mailboxValue().rawValue();
        if (selection_.isMailbox(Mailbox::inbox))
            query.category = category_.rawValue();
        break;
    case SidebarItem::Kind::label:
        query.label = selection_.labelId();
        break;
    case SidebarItem::Kind::outbox:
        return baseFilter();
    }
    return ThreadFilter::search(query);
}

bool MailStore::isSearching() const
{
    // Opening the search with blank text is not yet searching: the mailbox's list stays until
    // something is typed.
    return isSearchActive_ && !isBlankSearchText(searchText_);
}

QList<ThreadSummary> MailStore::visibleThreads() const
{
    // Dropping the read rows here makes the unread filter act at once on the loaded page, and
    // serves Reminders, whose query ignores the filter. Search results come already filtered and
    // pass through unchanged.
    if (!showUnreadOnly_ || isSearching())
        return threads_;
    QList<ThreadSummary> unread;
    for (const ThreadSummary &row : threads_) {
        if (row.record.unreadCount > 0)
            unread.append(row);
    }
    return unread;
}

void MailStore::refreshVisibleRows()
{
    threadModel_.setRows(visibleThreads());
}

void MailStore::setThreads(const QList<ThreadSummary> &threads)
{
    if (threads_ == threads)
        return;
    // Only ids are compared. Going from a, b to a, b with a new unread count keeps the index;
    // going to b, a rebuilds it.
    bool sameOrder = threads_.size() == threads.size();
    for (qsizetype i = 0; sameOrder && i < threads.size(); ++i)
        sameOrder = threads_[i].record.id == threads[i].record.id;
    threads_ = threads;
    // Most changes change rows in place: the index of a long list is made
    // again only when rows came, went or moved.
    if (!sameOrder) {
        // Entries of rows that left must go: findSummary() uses the stored number to index
        // threads_, and a stale one could point past its end.
        rowIndex_.clear();
        rowIndex_.reserve(threads_.size());
        // Backwards, so that an id given twice finds its first row.
        for (qsizetype i = threads_.size() - 1; i >= 0; --i)
            rowIndex_.insert(threads_[i].record.id, i);
    }
    // The index already matches the new rows at this point, so a listener may call rowOf() or
    // summary().
    emit threadsChanged();
    refreshVisibleRows();
}

void MailStore::setThreadTotal(qint64 total)
{
    assign(threadTotal_, total, &MailStore::threadTotalChanged);
}

void MailStore::setListLoaded(bool loaded)
{
    assign(isListLoaded_, loaded, &MailStore::isListLoadedChanged);
}

void MailStore::restartList()
{
    pageLimit_ = pageSize;
    startListObservation(true);
}

// Replaces the list query with one for the current filter and page limit. With `resetSelection` it
// is a new list: selection and cursor go, and the cached page or an empty, unloaded list appears
// at once. Without it, the shown rows stay until the new page arrives.
void MailStore::startListObservation(bool resetSelection)
{
    const ThreadFilter current = filter();
    if (resetSelection) {
        setSelectedThreadIDs({});
        setCursorID(std::nullopt);
        if (auto cached = listCache_.constFind(current); cached != listCache_.cend()) {
            setThreads(cached->threads);
            setThreadTotal(cached->total);
            setListLoaded(true);
            setListHasThreads(cached->hasAny);
        } else {
            setThreads({});
            setThreadTotal(0);
            setListLoaded(false);
        }
    }
    // The limit is copied because pageLimit_ may grow while this query runs; applyPage() must know
    // the limit the page was read with.
    const int limit = pageLimit_;
    // Whether the list holds anything at all, the unread filter aside.
    const std::optional<ThreadFilter> whole =
        current == baseFilter() ? std::nullopt : std::optional<ThreadFilter>(baseFilter());
    // Stopped before the branch, since the outbox starts no query of its own and would otherwise
    // still receive pages of the previous list.
    listTask_.stop();
    if (selection_.kind() != SidebarItem::Kind::outbox || isSearching()) {
        // Each read starts from the page the read before it gave (at first,
        // from the rows shown), so that a change far down a long list costs
        // the rows it touched rather than the whole list: after commits that
        // named the threads they changed, only those are read again; else
        // the page is read whole, each row that reads as before taken from
        // the earlier page. Only the observation's one fetch in flight
        // touches `earlier`.
        auto earlier = std::make_shared<std::optional<QList<ThreadSummary>>>();
        listTask_ = RetryingObservation::start(
            backend_->database()->observe([current, whole, limit, earlier,
                                           shown = threads_](Database &tx, const DatabaseChanges &changes) mutable {
                QList<ThreadSummary> rows;
                if (const std::optional<QSet<QString>> changed = changes.keys(); changed && *earlier) {
                    rows = MailQueries::threadsAfterChange(tx, current, limit, **earlier, *changed);
                } else {
                    rows = MailQueries::threads(tx, current, limit, byId(*earlier ? **earlier : shown));
                    // The shown rows serve only the first read; after that `earlier` takes their
                    // place, and keeping them would hold an outdated page in memory.
                    shown.clear();
                }
                // The page takes its copy of the rows before they are moved into `earlier`. The
                // count covers the whole list, so it can exceed the limit.
                ListPage page{rows, MailQueries::threadCount(tx, current)};
                // With 12 threads, all read, the unread list has a total of 0 but hasAny is true.
                // Without an unread filter both questions have the same answer, so the second
                // count is skipped.
                page.hasAny = whole ? MailQueries::threadCount(tx, *whole) > 0 : page.total > 0;
                *earlier = std::move(rows);
                return page;
            }),
            this, [this, current, limit](const ListPage &page) { applyPage(page, current, limit); },
            QStringLiteral("the conversation list"));
    } else {
        setThreads({});
        setThreadTotal(0);
        setListHasThreads(false);
        setListLoaded(true);
    }
}

void MailStore::setListHasThreads(bool value)
{
    assign(listHasThreads_, value, &MailStore::listHasThreadsChanged);
}

void MailStore::applyPage(const ListPage &page, const ThreadFilter &pageFilter, int limit)
{
    // The loaded flag comes last, so a listener to it finds the rows and totals of this page in
    // place.
    setThreads(page.threads);
    setThreadTotal(page.total);
    setListHasThreads(page.hasAny);
    setListLoaded(true);
    // Only a first page is cached, because restartList() always begins with one: a page read with
    // a limit of 400 is not stored. Search results are not kept either.
    if (limit == pageSize && !isSearching())
        listCache_.insert(pageFilter, page);
}

void MailStore::loadMoreIfNeeded(const QString &threadId)
{
    // Fewer rows than the limit mean that the query has reached the end of the list: 150 rows
    // under a limit of 200 leave nothing to load.
    if (threads_.size() < pageLimit_)
        return;
    // The last 20 rows count as near the end; with 200 rows these are indexes 180 to 199. A
    // shorter list is checked whole.
    const qsizetype tail = std::min<qsizetype>(20, threads_.size());
    bool nearEnd = false;
    for (qsizetype i = threads_.size() - tail; i < threads_.size(); ++i)
        nearEnd = nearEnd || threads_[i].record.id == threadId;
    if (!nearEnd)
        return;
    // Raising the limit at once also blocks repeats: 200 rows are now fewer than 400, so further
    // calls return early until the larger page is in.
    pageLimit_ += pageSize;
    startListObservation(false);
}

QCoro::Task<void> MailStore::prefetchLists(QPointer<MailStore> store, std::shared_ptr<MailDatabase> database,
                                           CancellationToken token)
{
    for (const ThreadFilter &each : {ThreadFilter::mailbox(Mailbox::drafts), ThreadFilter::mailbox(Mailbox::sent)}) {
        std::optional<ListPage> page;
        try {
            page = co_await database->pool().read([each](Database &tx) {
                ListPage page{MailQueries::threads(tx, each, pageSize), MailQueries::threadCount(tx, each)};
                page.hasAny = page.total > 0;
                return page;
            });
        } catch (...) {
            // A failed read only costs the head start for this mailbox; the loop goes on, and
            // opening the mailbox reads it anyway.
            page.reset();
        }
        if (!store || token.isCancelled())
            co_return;
        // A page that the live list stored during this read is left in place rather than
        // overwritten by the prefetched one.
        if (page && !store->listCache_.contains(each))
            store->listCache_.insert(each, *page);
    }
}

QString MailStore::listTitle() const
{
    // This tests the open search, not isSearching(), so the title changes as soon as the search
    // opens, even while its text is blank.
    if (isSearchActive_)
        return tr("Search");
    switch (selection_.kind()) {
    case SidebarItem::Kind::mailbox:
        switch (selection_.mailboxValue().value()) {
        case Mailbox::inbox:
            return tr("Inbox");
        case Mailbox::starred:
            return tr("Starred");
        case Mailbox::reminders:
            return tr("Reminders");
        case Mailbox::sent:
            return tr("Sent");
        case Mailbox::drafts:
            return tr("Drafts");
        case Mailbox::archive:
            return tr("Done");
        case Mailbox::spam:
            return tr("Spam");
        case Mailbox::trash:
            return tr("Trash");
        }
        break;
    case SidebarItem::Kind::label:
        // Labels may not be loaded yet, in which case a general word stands in until applyLabels()
        // updates the title.
        if (auto label = labelsById_.constFind(selection_.labelId()); label != labelsById_.cend())
            return LabelListModel::displayName(label->name);
        return tr("Label");
    case SidebarItem::Kind::outbox:
        return tr("Outbox");
    }
    return QString();
}

std::optional<qsizetype> MailStore::rowOf(const QString &threadId) const
{
    // The number is a position in the loaded page, not among the visible rows, which can be fewer
    // under the unread filter.
    if (const auto found = rowIndex_.constFind(threadId); found != rowIndex_.cend())
        return *found;
    return std::nullopt;
}

// Looks in the loaded page first and then at the open conversation, which need not be in the list.
// The pointer holds only until threads_ or openThread_ changes; summary() gives a copy to keep.
const ThreadSummary *MailStore::findSummary(const QString &threadId) const
{
    if (const std::optional<qsizetype> row = rowOf(threadId))
        return &threads_[*row];
    if (openThread_ && openThread_->summary.record.id == threadId)
        return &openThread_->summary;
    return nullptr;
}

std::optional<ThreadSummary> MailStore::summary(const QString &threadId) const
{
    if (const ThreadSummary *found = findSummary(threadId))
        return *found;
    return std::nullopt;
}

// ---- inputs ----

void MailStore::setConfirmingSignOut(bool value)
{
    assign(isConfirmingSignOut_, value, &MailStore::isConfirmingSignOutChanged);
}

void MailStore::setShowUnreadOnly(bool value)
{
    if (!assign(showUnreadOnly_, value, &MailStore::showUnreadOnlyChanged))
        return;
    refreshVisibleRows();
    // The list's query changes with the filter; the selection and the cursor
    // stay. A search takes the filter in at its next run.
    if (phase_ == Phase::Ready && !isSearching()) {
        // The old limit was grown for a list with other rows, so the changed query begins again
        // with one page.
        pageLimit_ = pageSize;
        startListObservation(false);
    }
}

void MailStore::setSidebarVisible(bool value)
{
    assign(isSidebarVisible_, value, &MailStore::isSidebarVisibleChanged);
}

void MailStore::setCommandPaletteVisible(bool value)
{
    assign(isCommandPaletteVisible_, value, &MailStore::isCommandPaletteVisibleChanged);
}

void MailStore::setGetToZeroVisible(bool value)
{
    assign(isGetToZeroVisible_, value, &MailStore::isGetToZeroVisibleChanged);
}

void MailStore::setCategory(InboxCategory category)
{
    if (!assign(category_, category, &MailStore::categoryChanged))
        return;
    // Before the store is ready only the value is kept; the list built at the start reads it.
    if (phase_ == Phase::Ready)
        restartList();
}

void MailStore::requestAttachmentPreview()
{
    // A counter changes with every request, so asking twice in a row is noticed twice, which a
    // flag that is already set would not achieve.
    ++attachmentPreviewRequest_;
    emit attachmentPreviewRequestChanged();
}

void MailStore::requestQuoteToggle()
{
    ++quoteToggleRequest_;
    emit quoteToggleRequestChanged();
}

AttachmentSource *MailStore::attachments()
{
    // Made on first use and owned by the store as its QObject parent, so later calls return the
    // same object and nobody else deletes it.
    if (!attachments_)
        attachments_ = new BackendAttachments(backend_, this);
    return attachments_;
}

MessageBodyProfile *MailStore::bodyProfile()
{
    if (!bodyProfile_) {
        bodyProfile_ = new MessageBodyProfile(this);
        bodyProfile_->setSource(attachments());
    }
    return bodyProfile_;
}

void MailStore::setPendingTrash(std::optional<QSet<QString>> ids)
{
    assign(pendingTrash_, ids, &MailStore::pendingTrashChanged);
}

void MailStore::setPendingSpam(std::optional<QSet<QString>> ids)
{
    assign(pendingSpam_, ids, &MailStore::pendingSpamChanged);
}

void MailStore::setPendingNotSpam(std::optional<QSet<QString>> ids)
{
    assign(pendingNotSpam_, ids, &MailStore::pendingNotSpamChanged);
}

void MailStore::setReminderTargets(std::optional<QSet<QString>> ids)
{
    assign(reminderTargets_, ids, &MailStore::reminderTargetsChanged);
}

// ---- search ----

void MailStore::setSearchText(const QString &text)
{
    if (!assign(searchText_, text, &MailStore::searchTextChanged))
        return;
    // A change between blank and real text turns isSearching() on or off, and with it the choice
    // of visible rows.
    refreshVisibleRows();
    scheduleSearch();
}

void MailStore::scheduleSearch()
{
    // Each change of the text cancels the running delay and starts another. With a delay of 0.15
    // seconds, changes at 0, 0.1 and 0.2 seconds lead to a single search at 0.35.
    if (searchDebounce_)
        searchDebounce_->cancel();
    searchDebounce_ = std::make_unique<CancellationSource>(work_.token());
    startWork([&] { return delayedSearch(QPointer<MailStore>(this), clock_, searchDebounce_->token()); },
              Log::database(), QStringLiteral("delayed search"));
}

QCoro::Task<void> MailStore::delayedSearch(QPointer<MailStore> store, Clock *clock, CancellationToken token)
{
    try {
        co_await clock->sleep(searchDelay, token);
    } catch (const CancelledError &) {
        co_return;
    }
    // The sleep may end just before a newer text cancels it, so the token is tested again,
    // together with the store and its phase, which may have changed meanwhile.
    if (token.isCancelled() || !store || store->phase_ != Phase::Ready)
        co_return;
    store->restartList();
}

void MailStore::beginSearch(std::optional<QString> text)
{
    // Setting the text only schedules the search; by the time the delay has passed, the search has
    // been marked active below.
    if (text)
        setSearchText(*text);
    if (assign(isSearchActive_, true, &MailStore::isSearchActiveChanged)) {
        refreshVisibleRows();
        updateTitle();
    }
    setPath({});
    ++searchFocusRequest_;
    emit searchFocusRequestChanged();
}

void MailStore::endSearch()
{
    if (assign(isSearchActive_, false, &MailStore::isSearchActiveChanged)) {
        refreshVisibleRows();
        updateTitle();
    }
    setSearchText(QString());
    // Brings the mailbox's list back right away, without waiting for the delay that clearing the
    // text may have started.
    if (phase_ == Phase::Ready)
        restartList();
}

void MailStore::updateTitle()
{
    if (const QString title = listTitle(); title != lastTitle_) {
        // Stored before the signal, so a listener that leads back here finds the title unchanged
        // and does not announce it again.
        lastTitle_ = title;
        emit listTitleChanged();
    }
}
