/*
 * Copies the account's Gmail messages and labels through the cloud client into the local database.
 * Requests to sync are merged into one run at a time, and each pass of a run either follows the
 * history since the last sync or lists the whole mailbox. Both ways fetch in batches, parse off
 * the calling thread and store page by page, reindexing the threads they touched. The sync_state
 * row with id 1 carries the progress from one run to the next, so an interrupted full sync resumes
 * where it stopped. Spam is collected separately, outside these runs.
 */
#include "SyncEngine.h"

#include "HistoryChangeSet.h"

#include "runtime/Log.h"
#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "database/MailDatabase.h"
#include "database/GmailLabelRecord.h"
#include "database/MailWriter.h"
#include "sqlite/Record.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"
#include "runtime/WorkerThread.h"

#include <QHash>

namespace {

// The order of the ids is unspecified, as it is in the set.
QStringList toList(const QSet<QString> &set)
{
    return QStringList(set.begin(), set.end());
}

void logSkipped(const QString &id, const std::exception_ptr &error)
{
    Log::error(Log::sync(), "Skipped message %{public}s: %{public}s", id, describeException(error));
}

// Parses off the calling thread. The parser is not meant to fail; should it
// throw on some message all the same, that message is logged and left out
// rather than holding up the rest of the account's mail.
QCoro::Task<QList<ParsedMessage>> parseAll(QList<GmailMessage> messages)
{
    if (messages.isEmpty())
        co_return QList<ParsedMessage>{};
    auto parse = [messages = std::move(messages)] {
        QList<ParsedMessage> parsed;
        parsed.reserve(messages.size());
        for (const GmailMessage &message : messages) {
            // Caught per message, so a throw costs one message and not the batch.
            try {
                parsed.append(GmailParser::parse(message));
            } catch (...) {
                logSkipped(message.id, std::current_exception());
            }
        }
        return parsed;
    };
    co_return co_await runInPool(std::move(parse));
}

// The exception must not be null, since rethrowing a null pointer is undefined; the callers pass
// one they have just caught.
bool isDecodingFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        return e.kind() == CloudError::Kind::Decoding;
    } catch (...) {
        return false;
    }
}

// One batch request. A reply that does not decode holds up every message in
// it, so its ids are asked for one at a time: what decodes is kept, and a
// message that still does not decode is logged and skipped, so one bad
// message never stalls the account's sync.
QCoro::Task<QList<GmailMessage>> fetchChunk(CloudClient *cloud, QStringList ids, CancellationToken token)
{
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block, and the fallback below has to await.
    std::exception_ptr failure;
    try {
        co_return co_await cloud->messages(ids, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Network errors, cancellation and the like concern the whole request, so they go to the
    // caller instead of being retried id by id.
    if (!isDecodingFailure(failure))
        std::rethrow_exception(failure);
    // The failed request was already for this id alone; asking again would only repeat it.
    if (ids.size() == 1) {
        logSkipped(ids.first(), failure);
        co_return QList<GmailMessage>{};
    }
    QList<GmailMessage> out;
    // If b is the bad one among a, b and c, the batch fails, then three single requests return a
    // and c, and b is logged. Any other kind of error here still ends the whole fetch.
    for (const QString &id : ids) {
        std::exception_ptr single;
        QStringList one;
        one.append(id);
        try {
            out += co_await cloud->messages(one, token);
        } catch (...) {
            single = std::current_exception();
        }
        if (!single)
            continue;
        if (!isDecodingFailure(single))
            std::rethrow_exception(single);
        logSkipped(id, single);
    }
    co_return out;
}

} // namespace

using Mutation = std::function<void(SyncStateRecord &)>;

// One run of runLoop, from startRun until its task has ended. It may hold several passes when
// requests arrive meanwhile.
struct SyncEngine::Run {
    explicit Run(const CancellationToken &stopped) : source(stopped) {}
    // Cancelled by cancel() and, through the link, by stop().
    CancellationSource source;
    TaskHandle<void> handle;
};

// The one fresh run that requests arriving while a cancelled run winds down
// share. It exists from the first such request until its run has started.
struct SyncEngine::Successor {
    Completion<void> done;
};

// Shared by the engine and its coroutines, which hold it by shared pointer and so may outlive the
// engine. The database, client and clock are not owned and must stay alive until stop() has ended.
struct SyncEngine::State {
    MailDatabase *database;
    CloudClient *cloud;
    Clock *clock;
    ServiceLifetime lifetime;
    std::shared_ptr<Run> current;
    std::shared_ptr<Successor> successor;
    // Asks the current run for one more pass. It is a flag and not a count: however many requests
    // arrive during a pass, one further pass serves them.
    bool rerun = false;
    NewMailHandler onNewMail;
    // What the last run that ended failed with, also when the sync_state
    // row could not record it.
    std::optional<QString> lastFailure;
};

SyncEngine::SyncEngine(MailDatabase &database, CloudClient &cloud, QObject *parent)
    : SyncEngine(database, cloud, Clock::system(), parent)
{
}

SyncEngine::SyncEngine(MailDatabase &database, CloudClient &cloud, Clock &clock, QObject *parent)
    : QObject(parent), state_(std::make_shared<State>())
{
    state_->database = &database;
    state_->cloud = &cloud;
    state_->clock = &clock;
}

// Only cancels; coroutines still winding down keep the state alive themselves.
SyncEngine::~SyncEngine()
{
    state_->lifetime.cancel();
}

// Stands in for a missing sync_state row. It sets no history id, which makes the first pass a full
// sync.
SyncStateRecord SyncEngine::defaultState()
{
    SyncStateRecord r;
    r.id = 1;
    r.status = QStringLiteral("idle");
    return r;
}

void SyncEngine::setNewMailHandler(NewMailHandler handler)
{
    state_->onNewMail = std::move(handler);
}


// Affects the current run alone. The engine stays usable, and a sync() made while that run winds
// down gets a fresh run after it.
void SyncEngine::cancel()
{
    if (state_->current)
        state_->current->source.cancel();
}

QCoro::Task<void> SyncEngine::stop()
{
    return state_->lifetime.stop();
}

void SyncEngine::start()
{
    state_->lifetime.start();
}

bool SyncEngine::isStopped() const
{
    return state_->lifetime.isStopped();
}

QCoro::Task<void> SyncEngine::sync()
{
    return syncIn(state_);
}

std::optional<QString> SyncEngine::lastFailure() const
{
    return state_->lastFailure;
}

QCoro::Task<SyncStateRecord> SyncEngine::loadState()
{
    return loadStateIn(state_);
}

QCoro::Task<QList<GmailMessage>> SyncEngine::fetchMessages(QStringList ids, CancellationToken token)
{
    return fetchIn(state_, std::move(ids), std::move(token));
}

// Runs under the lifetime's token and not a run's, so cancel() leaves it alone while stop() ends
// it.
QCoro::Task<void> SyncEngine::syncSpam()
{
    return state_->lifetime.runTask([this] { return syncSpamIn(state_, state_->lifetime.token()); });
}

// Decides how a request is served: not at all once stopped, by the promised fresh run, by one more
// pass of the live run, by a fresh run after a cancelled one, or by a new run at once. The
// caller's wait ends with the run that serves it. Requests B and C arriving during A's first pass
// both set rerun, so two passes serve all three.
QCoro::Task<void> SyncEngine::syncIn(StatePtr s)
{
    if (s->lifetime.isStopped())
        co_return;
    if (const std::shared_ptr<Successor> successor = s->successor) {
        // A fresh run is promised once the cancelled one has ended.
        co_await successor->done.wait();
        co_return;
    }
    if (s->current && !s->current->source.isCancelled()) {
        // A run is under way: one more run after it covers this request.
        s->rerun = true;
        // A copy, because startRun clears s->current when the run ends, possibly while this
        // coroutine still waits on the handle.
        const std::shared_ptr<Run> run = s->current;
        co_await run->handle.wait();
        co_return;
    }
    if (s->current) {
        // A cancelled run is winding down and starts nothing more. This
        // request promises the one fresh run after it, which every request
        // until that run starts shares.
        const std::shared_ptr<Successor> successor = std::make_shared<Successor>();
        // Published before the first wait, so requests arriving during it join this successor and
        // do not each start a run.
        s->successor = successor;
        const std::shared_ptr<Run> cancelled = s->current;
        co_await cancelled->handle.wait();
        // startRun may wake first and have cleared the field already; the comparison keeps this
        // from dropping any other run.
        if (s->current == cancelled)
            s->current.reset();
        // Withdrawn before the run starts. A request that comes during the run must ask for
        // another pass, since this one may already be past the change it is about.
        s->successor.reset();
        if (!s->lifetime.isStopped())
            co_await startRun(s);
        // Set even when the engine was stopped meanwhile and no run started, or the requests
        // sharing the successor would wait on.
        successor->done.set();
        co_return;
    }
    co_await startRun(s);
}

// The run is stored in s->current before its task is spawned, so requests see it from the start.
// On the way out the field is cleared only if it still holds this run: the waiter on a cancelled
// run may have put a new one there first.
QCoro::Task<void> SyncEngine::startRun(StatePtr s)
{
    auto run = std::make_shared<Run>(s->lifetime.token());
    s->current = run;
    run->handle = s->lifetime.spawn(runLoop(s, run));
    co_await run->handle.wait();
    if (s->current == run)
        s->current.reset();
}

QCoro::Task<void> SyncEngine::runLoop(StatePtr s, std::shared_ptr<Run> run)
{
    const CancellationToken token = run->source.token();
    // A request made before the first pass begins is covered by that pass, so the flag starts
    // clear.
    s->rerun = false;
    co_await runOnce(s, token);
    while (s->rerun && !token.isCancelled()) {
        // Cleared before the pass and not after it, so that a request arriving during the pass
        // leads to another.
        s->rerun = false;
        co_await runOnce(s, token);
    }
}

// One pass. Failures do not leave it through the coroutine: they end up in lastFailure and, if it
// can be written, in the sync_state row.
QCoro::Task<void> SyncEngine::runOnce(StatePtr s, CancellationToken token)
{
    std::exception_ptr failure;
    try {
        const SyncStateRecord state = co_await loadStateIn(s);
        // A stored anchor means a full sync was begun and not finished. It is resumed even when a
        // history id exists, because the listing is still incomplete.
        if (state.lastHistoryId && !state.fullSyncAnchor) {
            // The flag takes the decision out of the handler, where the full sync could not be
            // awaited.
            bool expired = false;
            try {
                co_await partialSync(s, *state.lastHistoryId, token);
            } catch (const CloudError &e) {
                if (!e.isHistoryExpired())
                    throw;
                expired = true;
            }
            if (expired) {
                Log::notice(Log::sync(), "History expired; starting full sync");
                // Stored before the full sync begins. Should that fail before it has set its
                // anchor, the next run goes straight to a full sync and does not try the expired
                // id again.
                Mutation forgetHistory = [](SyncStateRecord &r) { r.lastHistoryId.reset(); };
                co_await updateState(s, std::move(forgetHistory));
                co_await fullSync(s, token);
            }
        } else {
            co_await fullSync(s, token);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    s->lastFailure.reset();
    if (!failure)
        co_return;
    // A cancelled pass does not count as a failure, so it leaves lastFailure empty.
    if (!isCancellation(failure))
        s->lastFailure = describeException(failure);

    try {
        // The status would otherwise stay at full or partial with nothing running. updateState
        // takes no token, so the write goes ahead after a cancellation; the full-sync columns are
        // untouched and the next run can resume from them.
        if (isCancellation(failure)) {
            Mutation idle = [](SyncStateRecord &r) { r.status = QStringLiteral("idle"); };
            co_await updateState(s, std::move(idle));
        } else {
            const QString text = describeException(failure);
            Log::error(Log::sync(), "Sync failed: %{public}s", text);
            Mutation failed = [text](SyncStateRecord &r) {
                r.status = QStringLiteral("error");
                r.errorMessage = text;
            };
            co_await updateState(s, std::move(failed));
        }
    } catch (...) {
        // The row keeps what it had; the next run tries again.
    }
}

QCoro::Task<SyncStateRecord> SyncEngine::loadStateIn(StatePtr s)
{
    auto fetch = [](Database &db) {
        return Record::fetchOne<SyncStateRecord>(db, qint64(1)).value_or(defaultState());
    };
    co_return co_await s->database->pool().read(std::move(fetch));
}

// Reads, changes and stores the row within one write, so the mutation works on what is stored now
// and not on a copy loaded earlier. The whole record is written back, so a mutation should touch
// only the columns it means to change.
QCoro::Task<void> SyncEngine::updateState(StatePtr s, std::function<void(SyncStateRecord &)> mutation)
{
    auto write = [mutation = std::move(mutation)](Database &db) {
        SyncStateRecord record = Record::fetchOne<SyncStateRecord>(db, qint64(1)).value_or(defaultState());
        mutation(record);
        Record::upsert(db, record);
    };
    co_await s->database->pool().write(std::move(write));
}

// Makes the labels table match the cloud's list: listed labels are inserted or updated, the others
// deleted. The ids travel as one JSON array, so the statement has a single bound value however
// many labels there are.
QCoro::Task<void> SyncEngine::syncLabels(StatePtr s, CancellationToken token)
{
    const QList<GmailLabel> labels = co_await s->cloud->labels(token);
    QList<LabelRecord> records;
    records.reserve(labels.size());
    for (const GmailLabel &label : labels)
        records.append(labelRecord(label));
    auto write = [records](Database &db) {
        QStringList ids;
        for (const LabelRecord &record : records) {
            Record::upsert(db, record);
            ids.append(record.id);
        }
        // With no labels at all the list is empty and every row goes.
        db.execute(QStringLiteral("DELETE FROM labels WHERE id NOT IN (SELECT value FROM json_each(?))"),
                   sqlJsonArray(ids));
    };
    co_await s->database->pool().write(std::move(write));
}

// Runs in three steps: record or resume the progress, store the listing page by page, then delete
// what the listing did not contain. The messages listed so far are remembered in full_sync_seen,
// which outlives an interrupted run.
QCoro::Task<void> SyncEngine::fullSync(StatePtr s, CancellationToken token)
{
    co_await syncLabels(s, token);
    const GmailProfile profile = co_await s->cloud->profile(token);
    SyncStateRecord state = co_await loadStateIn(s);

    // Resuming keeps the anchor, page token, count and seen ids of the earlier run, and refreshes
    // only the total, the status and the error.
    if (state.fullSyncAnchor) {
        if (profile.messagesTotal)
            state.fullSyncTotal = *profile.messagesTotal;
        state.status = QStringLiteral("full");
        state.errorMessage.reset();
        Mutation resume = [state](SyncStateRecord &r) { r = state; };
        co_await updateState(s, std::move(resume));
    } else {
        // Emptied before the anchor is stored, since ids left from an older sync would protect
        // messages that are gone. If the run stops between the two writes, there is still no
        // anchor and the next one starts over.
        auto forgetSeen = [](Database &db) { db.execute(QStringLiteral("DELETE FROM full_sync_seen")); };
        co_await s->database->pool().write(std::move(forgetSeen));
        // Taken before the listing starts, so changes made while it runs are not missed. If the
        // mailbox is at 1000 now and at 1050 when the listing ends, the next partial sync reads
        // from 1000 and picks up those changes.
        state.fullSyncAnchor = profile.historyId;
        state.fullSyncPageToken.reset();
        state.fullSyncProcessed = 0;
        if (profile.messagesTotal)
            state.fullSyncTotal = *profile.messagesTotal;
        state.status = QStringLiteral("full");
        state.errorMessage.reset();
        // Only the full-sync columns change; the history id and last sync time
        // keep what is stored.
        Mutation begin = [state](SyncStateRecord &r) {
            r.fullSyncAnchor = state.fullSyncAnchor;
            r.fullSyncPageToken.reset();
            r.fullSyncProcessed = 0;
            r.fullSyncTotal = state.fullSyncTotal;
            r.status = state.status;
            r.errorMessage.reset();
        };
        co_await updateState(s, std::move(begin));
    }

    const QString anchor = state.fullSyncAnchor.value_or(QString());
    qint64 processed = state.fullSyncProcessed;
    Log::info(Log::sync(), "Full sync from history %{public}s, %ld/%ld",
              state.fullSyncAnchor.value_or(QStringLiteral("?")), processed, state.fullSyncTotal);

    // A count above zero without a page token means the last page was stored but the finishing
    // step did not complete, so the listing is skipped. With 500 and a token it goes on from that
    // page; with 0 and no token it starts at the first.
    if (!(processed > 0 && !state.fullSyncPageToken)) {
        std::optional<QString> pageToken = state.fullSyncPageToken;
        for (;;) {
            token.throwIfCancelled();
            const std::optional<QString> noQuery;
            const MessageListResponse page = co_await s->cloud->listMessages(pageToken, pageSize, noQuery, token);
            QStringList listed;
            if (page.messages) {
                listed.reserve(page.messages->size());
                for (const auto &ref : *page.messages)
                    listed.append(ref.id);
            }
            QList<GmailMessage> fetched = co_await fetchIn(s, listed, token);
            const QList<ParsedMessage> parsed = co_await parseAll(std::move(fetched));
            // Counts the ids listed, including messages that were skipped because they could not
            // be decoded or parsed.
            processed += listed.size();
            const std::optional<QString> next = page.nextPageToken;
            // The messages, the seen ids and the next page token go into one write, so the stored
            // position matches the stored mail and a resumed run continues at the right page.
            auto storePage = [parsed, listed, next, processed](Database &db) {
                const QSet<QString> threads = MailWriter::save(db, parsed);
                db.declareChangedKeys(threads);
                // All listed ids are recorded, not just the parsed ones. A message that could not
                // be read still exists in the mailbox, and an older local copy must survive the
                // clean-up below.
                for (const QString &id : listed)
                    db.execute(QStringLiteral("INSERT OR IGNORE INTO full_sync_seen (message_id) VALUES (?)"), id);
                // The user's changes still waiting in the outbox go back on
                // top, so a sync never undoes an unsent action.
                MailWriter::reapplyPending(db, threads);
                // Comes after the pending changes are back in place, so the index is built from
                // the labels the user expects to see.
                ThreadIndexer::refresh(db, threads);
                db.execute(QStringLiteral(
                               "UPDATE sync_state SET full_sync_page_token = ?, full_sync_processed = ? WHERE id = 1"),
                           next, processed);
            };
            co_await s->database->pool().write(std::move(storePage));
            if (!next)
                break;
            pageToken = next;
            token.throwIfCancelled();
        }
    }

    const double now = s->clock->wallTime();
    // Deletes the messages the listing did not contain. Those labelled TRASH or SPAM are spared:
    // syncSpamIn stores spam without recording it in full_sync_seen, so its absence there does not
    // show that it is gone.
    auto finish = [anchor, now](Database &db) {
        const QStringList gone = db.fetchAll<QString>(QStringLiteral(
            "SELECT id FROM messages m\nWHERE id NOT IN (SELECT message_id FROM full_sync_seen)\nAND NOT EXISTS "
            "(SELECT 1 FROM message_labels l WHERE l.message_id = m.id AND l.label_id IN ('TRASH', 'SPAM'))"));
        const QSet<QString> threads = MailWriter::deleteMessages(db, gone);
        db.declareChangedKeys(threads);
        ThreadIndexer::refresh(db, threads);
        db.execute(QStringLiteral("DELETE FROM full_sync_seen"));
        // The anchor becomes the history id and is cleared in the same write as the clean-up,
        // which sends the next pass down the partial path.
        db.execute(QStringLiteral("UPDATE sync_state SET last_history_id = ?, full_sync_anchor = NULL, "
                                  "full_sync_page_token = NULL,\nfull_sync_processed = 0, status = 'idle', "
                                  "error_message = NULL, last_synced_at = ? WHERE id = 1"),
                   anchor, now);
    };
    co_await s->database->pool().write(std::move(finish));
    Log::info(Log::sync(), "Full sync finished: %ld messages", processed);
}

// Applies the changes since startHistoryId. The id stored in sync_state moves only after the last
// page, so a run that fails midway is read again from the same start.
QCoro::Task<void> SyncEngine::partialSync(StatePtr s, QString startHistoryId, CancellationToken token)
{
    Mutation begin = [](SyncStateRecord &r) {
        r.status = QStringLiteral("partial");
        r.errorMessage.reset();
    };
    co_await updateState(s, std::move(begin));

    QString latest = startHistoryId;
    QList<NewMail> notices;
    std::optional<QString> pageToken;
    for (;;) {
        token.throwIfCancelled();
        // The start id stays the same for every page; only the token moves on.
        const HistoryResponse page = co_await s->cloud->history(startHistoryId, pageToken, token);
        const HistoryChangeSet changes(page.history.value_or(QList<HistoryRecord>{}));

        const QStringList changedIds = changes.labelChanges.keys();
        auto findKnown = [changedIds](Database &db) { return MailWriter::existingMessageIds(db, changedIds); };
        const QSet<QString> known = co_await s->database->pool().read(std::move(findKnown));
        QSet<QString> wanted = changes.addedIds;
        wanted.unite(changes.refetchIds);
        // A label change for a message not stored here has no row to apply to, so the whole
        // message is fetched.
        for (const QString &id : changedIds) {
            if (!known.contains(id))
                wanted.insert(id);
        }
        const QStringList toFetch = toList(wanted);
        auto findStored = [toFetch](Database &db) { return MailWriter::existingMessageIds(db, toFetch); };
        // Looked up before the page is saved, while new mail can still be told from a refetch. If
        // a, b and c are fetched and b was stored already, only a and c are considered for a
        // notice.
        const QSet<QString> storedBefore = co_await s->database->pool().read(std::move(findStored));

        QList<GmailMessage> fetchedMessages = co_await fetchIn(s, toFetch, token);
        const QList<ParsedMessage> parsed = co_await parseAll(std::move(fetchedMessages));
        QSet<QString> fetched;
        for (const ParsedMessage &p : parsed) {
            fetched.insert(p.message.id);
            if (storedBefore.contains(p.message.id))
                continue;
            if (auto notice = NewMail::fromParsed(p))
                notices.append(*notice);
        }

        // A message fetched on this page already carries its current labels;
        // the list from history is older and must not replace them.
        QList<QPair<QString, QStringList>> labelLists;
        for (auto it = changes.labelChanges.begin(); it != changes.labelChanges.end(); ++it) {
            if (known.contains(it.key()) && !fetched.contains(it.key()))
                labelLists.append({it.key(), it.value()});
        }
        const QStringList deleted = toList(changes.deletedIds);

        // Deletions come after the saves and label changes, so a message both added and deleted on
        // this page ends up deleted. Pending user changes and the index follow once the rows are
        // settled.
        auto storePage = [parsed, labelLists, deleted](Database &db) {
            QSet<QString> threads = MailWriter::save(db, parsed);
            // A message removed since it was looked up is skipped.
            threads.unite(MailWriter::setMessageLabels(db, labelLists));
            threads.unite(MailWriter::deleteMessages(db, deleted));
            db.declareChangedKeys(threads);
            MailWriter::reapplyPending(db, threads);
            ThreadIndexer::refresh(db, threads);
        };
        co_await s->database->pool().write(std::move(storePage));

        // A page without a history id leaves the last known one in place.
        if (page.historyId)
            latest = *page.historyId;
        if (!page.nextPageToken)
            break;
        pageToken = page.nextPageToken;
    }

    const double now = s->clock->wallTime();
    Mutation end = [latest, now](SyncStateRecord &r) {
        r.lastHistoryId = latest;
        r.status = QStringLiteral("idle");
        r.lastSyncedAt = now;
    };
    co_await updateState(s, std::move(end));

    // Called after the new history id is stored, so a handler that throws fails the pass but does
    // not cause the same mail to be announced again.
    if (!notices.isEmpty() && s->onNewMail) {
        // The copy keeps the handler alive while it is awaited, even if setNewMailHandler replaces
        // it meanwhile.
        const NewMailHandler handler = s->onNewMail;
        co_await handler(notices);
    }
}

// Splits the ids into chunks of idsPerRequest and sends up to requestsInFlight of them together,
// waiting for each group before the next. If that limit were 3, seven chunks would go out as 3, 3
// and 1. Within a group messages are collected as replies arrive, so the result does not follow
// the order of the ids, and skipped messages are absent.
QCoro::Task<QList<GmailMessage>> SyncEngine::fetchIn(StatePtr s, QStringList ids, CancellationToken token)
{
    QList<GmailMessage> result;
    if (ids.isEmpty())
        co_return result;
    result.reserve(ids.size());

    QList<QStringList> chunks;
    for (qsizetype i = 0; i < ids.size(); i += idsPerRequest)
        chunks.append(ids.mid(i, idsPerRequest));

    CloudClient *cloud = s->cloud;
    for (qsizetype start = 0; start < chunks.size(); start += requestsInFlight) {
        TaskGroup group(token);
        // Shared with the group's tasks and read only after the wait, when their replies are in.
        auto collected = std::make_shared<QList<GmailMessage>>();
        const qsizetype end = std::min<qsizetype>(start + requestsInFlight, chunks.size());
        for (qsizetype i = start; i < end; ++i) {
            group.spawn([cloud, chunk = chunks.at(i), collected](CancellationToken child) -> QCoro::Task<void> {
                const QList<GmailMessage> messages = co_await fetchChunk(cloud, chunk, child);
                collected->append(messages);
            });
        }
        co_await group.wait();
        result.append(*collected);
    }
    co_return result;
}

// Adds spam that is not stored yet. It leaves the sync_state row alone, and errors are logged here
// and not passed to the caller.
QCoro::Task<void> SyncEngine::syncSpamIn(StatePtr s, CancellationToken token)
{
    std::exception_ptr failure;
    try {
        QStringList collected;
        std::optional<QString> pageToken;
        for (;;) {
            const std::optional<QString> query = QStringLiteral("in:spam");
            const MessageListResponse page = co_await s->cloud->listMessages(pageToken, pageSize, query, token);
            if (page.messages) {
                for (const auto &ref : *page.messages)
                    collected.append(ref.id);
            }
            // Checked after a whole page has been added, so the list may go somewhat past the
            // limit; the surplus ids are used as well.
            if (!page.nextPageToken || collected.size() >= spamIdLimit)
                break;
            pageToken = page.nextPageToken;
        }
        auto findStored = [collected](Database &db) { return MailWriter::existingMessageIds(db, collected); };
        const QSet<QString> stored = co_await s->database->pool().read(std::move(findStored));
        // Messages already stored are left as they are, which keeps a repeated call down to the
        // listing and the new spam.
        QStringList missing;
        for (const QString &id : collected) {
            if (!stored.contains(id))
                missing.append(id);
        }
        QList<GmailMessage> fetched = co_await fetchIn(s, missing, token);
        const QList<ParsedMessage> parsed = co_await parseAll(std::move(fetched));
        if (!parsed.isEmpty()) {
            auto store = [parsed](Database &db) {
                const QSet<QString> threads = MailWriter::save(db, parsed);
                db.declareChangedKeys(threads);
                MailWriter::reapplyPending(db, threads);
                ThreadIndexer::refresh(db, threads);
            };
            co_await s->database->pool().write(std::move(store));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !isCancellation(failure))
        Log::error(Log::sync(), "Spam sync failed: %{public}s", describeException(failure));
}
