/*
 * Carries stored drafts to Gmail and the cloud, using the status column of the drafts table as the
 * record of how far each has come. A loop picks the row due first and sends, schedules or
 * withdraws it, then reads the table again, while saving an edited draft to Gmail and deleting a
 * discarded one run as separate operations started by callers. Both sides share one State, whose
 * table of uploads in flight keeps two uploads of the same draft from overlapping. Before a send,
 * the row is marked with the Gmail draft about to go out, so that an attempt with an unknown
 * outcome is checked before anything is sent again. Status changes made elsewhere meanwhile are
 * met by updates that name the status they expect.
 */
#include "DraftSender.h"

#include "DraftError.h"

#include "cloud/CloudClient.h"
#include "cloud/CloudError.h"
#include "database/MailDatabase.h"
#include "message/EmailAddress.h"
#include "runtime/Completion.h"
#include "runtime/Connectivity.h"
#include "runtime/LargeBuffer.h"
#include "runtime/Log.h"
#include "runtime/ServiceLifetime.h"
#include "runtime/WorkerThread.h"
#include "sqlite/Record.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Run by startUp, before the loop looks at a row. It marks discarded rows and editing rows with
// changes Gmail lacks: one updated at 120 and synced at 100 gets the text, one synced at 120 does
// not. A row that already has an error keeps its own reason.
const QString appQuitStatement = QStringLiteral(
    "UPDATE drafts SET error = 'The app quit before Gmail got this change.'\n"
    "WHERE error IS NULL AND (status = 'discarded' OR (status = 'editing' AND (synced_at IS NULL OR updated_at > "
    "synced_at)))");

std::optional<DraftRecord> fetchDraft(Database &db, const QString &id)
{
    return Record::fetchOne<DraftRecord>(db, id);
}

// Sorts a caught exception by rethrowing it. The error is copied into the caller's holder because
// the reference ends with the handler, so the returned pointer is good as long as the holder is.
// Null means another kind of exception. The pointer passed in must not be empty, which is why
// callers test it first.
const CloudError *asCloudError(const std::exception_ptr &error, std::optional<CloudError> &holder)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        holder = e;
        return &*holder;
    } catch (...) {
        return nullptr;
    }
}

bool isNotFound(const std::exception_ptr &error)
{
    std::optional<CloudError> holder;
    const CloudError *e = asCloudError(error, holder);
    return e && e->isNotFound();
}

// Tells drain to wait for a sign-in instead of counting the attempt against the draft.
bool isSignedOut(const std::exception_ptr &error)
{
    std::optional<CloudError> holder;
    const CloudError *e = asCloudError(error, holder);
    return e && (e->kind() == CloudError::Kind::NotSignedIn || e->kind() == CloudError::Kind::Unauthorized);
}

// Gmail, or the cloud before it, answered that it refuses the request: the
// request did nothing.
bool isRefusal(const std::exception_ptr &error)
{
    std::optional<CloudError> holder;
    const CloudError *e = asCloudError(error, holder);
    if (!e)
        return false;
    switch (e->kind()) {
    case CloudError::Kind::NotSignedIn:
    case CloudError::Kind::Unauthorized:
    case CloudError::Kind::InvalidRequest:
        return true;
    case CloudError::Kind::Http: {
        // Gmail's own status counts before the cloud's: a Gmail 400 passed on inside a cloud 502
        // is a refusal, while a 502 with no Gmail status is not.
        const int status = e->gmailStatus().value_or(e->status());
        return status >= 400 && status < 500;
    }
    // No usable answer arrived, so Gmail may have acted on the request. Counting this as a refusal
    // would clear the mark of an unconfirmed send and let the message go out twice.
    case CloudError::Kind::Transport:
    case CloudError::Kind::Decoding:
        return false;
    }
    return false;
}

bool isTransient(const std::exception_ptr &error)
{
    std::optional<CloudError> holder;
    const CloudError *e = asCloudError(error, holder);
    return e && e->isTransient();
}

// The rows a statement reads, each decoded on its own: a row that cannot be
// decoded (damaged by hand or by a fault) stops no other.
struct ReadRows {
    QList<DraftRecord> rows;
    // Id and reason of each row that could not be decoded.
    QList<QPair<QString, QString>> unreadable;
};

// Only the decoding of a row is guarded. An error from the query itself or from stepping the
// cursor still ends the whole read.
ReadRows readRows(Database &db, const QString &sql)
{
    ReadRows out;
    Cursor cursor = db.query(sql);
    while (cursor.next()) {
        const Row row = cursor.row();
        try {
            out.rows.append(DraftRecord::fromRow(row));
        } catch (const Error &e) {
            // The id is taken as raw text, since the record that would normally supply it could
            // not be built. It stays empty when the statement returns no id column.
            const int id = row.indexOf(u"id");
            out.unreadable.append({id < 0 ? QString() : row.rawText(id), e.message()});
        }
    }
    return out;
}

} // namespace

// Shared by the sender, the loop's function and the coroutines, which hold it by shared pointer
// and so can finish after the sender object is gone. A Link holds it weakly.
struct DraftSender::State {
    State(MailDatabase *database, CloudClient *cloud, Connectivity *connectivity, MailRepository repository,
          OutboxFolder outbox, Clock *clock)
        : database(database), cloud(cloud), connectivity(connectivity), repository(std::move(repository)),
          outbox(std::move(outbox)), clock(clock)
    {
    }

    // The database, cloud, connectivity and clock are not owned. They have to outlive any
    // coroutine that still holds this State.
    MailDatabase *database;
    CloudClient *cloud;
    Connectivity *connectivity;
    MailRepository repository;
    OutboxFolder outbox;
    Clock *clock;
    // The three handlers may be empty and are tested before use. Callers copy them into a local
    // first, so that setting a new handler during an await does not destroy the one that is
    // running.
    AttachmentLoader loadAttachment;
    SyncRequester requestSync;
    EventHandler onEvent;
    // Uploads in flight, by draft id; each completion is set when its upload
    // has ended, whichever way.
    QHash<QString, std::shared_ptr<Completion<void>>> uploading;
    // The start-up statements are due before the next drain.
    bool startUpDue = false;
    // sync, deleteFromGmail, handle and reconcileScheduled.
    ServiceLifetime operations;

    double now() const { return clock->wallTime(); }
};

// The loop's function captures the state and not the sender, so a pass under way never reaches
// back into the object that started it.
DraftSender::DraftSender(MailDatabase &database, CloudClient &cloud, Connectivity &connectivity,
                         MailRepository repository, OutboxFolder outbox, Clock &clock)
    : state_(std::make_shared<State>(&database, &cloud, &connectivity, std::move(repository), std::move(outbox), &clock)),
      loop_(clock, Log::outbox(), QStringLiteral("Draft sender"),
            [state = state_](CancellationToken token) { return drain(state, std::move(token)); })
{
}

// A destructor cannot await, so the operations are cancelled but not waited for. Awaiting stop
// beforehand is the way to know that they have ended.
DraftSender::~DraftSender()
{
    state_->operations.cancel();
}

void DraftSender::setEventHandler(EventHandler handler)
{
    state_->onEvent = std::move(handler);
}

void DraftSender::setSyncRequester(SyncRequester requestSync)
{
    state_->requestSync = std::move(requestSync);
}

void DraftSender::setAttachmentLoader(AttachmentLoader loader)
{
    state_->loadAttachment = std::move(loader);
}

void DraftSender::start()
{
    state_->operations.start();
    // A second start must not arm the start-up statements again: they turn sending rows back to
    // queued, which would include a row this very loop is sending.
    if (loop_.isRunning())
        return;
    // Set before the loop starts, because its first pass reads the flag.
    state_->startUpDue = true;
    loop_.start();
}

QCoro::Task<void> DraftSender::stop()
{
    // Both are cancelled here, before either is awaited.
    return stopBoth(loop_.stop(), state_->operations.stop());
}

QCoro::Task<void> DraftSender::stopBoth(QCoro::Task<void> loop, QCoro::Task<void> operations)
{
    co_await std::move(loop);
    co_await std::move(operations);
}

void DraftSender::kick()
{
    loop_.kick();
}

std::function<void()> DraftSender::kicker() const
{
    return loop_.kicker();
}

// Doubles with the count of attempts up to a ceiling of five minutes. recordFailure passes the
// count including the failure just met, so the first wait is 2^2 = 4 seconds, the second 8 and the
// seventh 256; the eighth would be 512 and becomes 300.
double DraftSender::retryDelay(qint64 attempts)
{
    return std::min(std::pow(2.0, double(attempts + 1)), 300.0);
}

// Splits a recipient field into one entry per address, with the name in front and the address in
// angle brackets when a name is present, else the bare address.
QStringList DraftSender::addresses(const QString &text)
{
    QStringList out;
    for (const EmailAddress &address : EmailAddress::parseList(text)) {
        if (address.name && !address.name->isEmpty())
            out.append(*address.name + QStringLiteral(" <") + address.email + u'>');
        else
            out.append(address.email);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The loop

QCoro::Task<void> DraftSender::startUp(StatePtr s)
{
    try {
        co_await s->database->pool().write([](Database &db) {
            // A row still in sending was left there by a run that ended in the middle. Its
            // unconfirmed mark is kept, so the next attempt first asks whether that send went
            // through.
            db.execute(QStringLiteral("UPDATE drafts SET status = 'queued' WHERE status = 'sending'"));
            db.execute(appQuitStatement);
        });
    } catch (...) {
        // The rows stay as they are until the next start.
    }
}

// One pass of the loop. It works through due rows one at a time and returns the seconds to wait
// before the next pass, or nothing when there is no row to wait for or the token is cancelled.
QCoro::Task<std::optional<double>> DraftSender::drain(StatePtr s, CancellationToken token)
{
    if (s->startUpDue) {
        // Cleared before the await, so the statements are tried once per start even when they
        // fail.
        s->startUpDue = false;
        co_await startUp(s);
    }
    for (;;) {
        if (token.isCancelled())
            co_return std::nullopt;
        if (!s->connectivity->isOnline())
            co_return QueueServiceLoop::offlineDelay;
        ReadRows read;
        try {
            // The table is read afresh for each row handled, since drafts can be edited, undone or
            // discarded while the previous one was being processed.
            read = co_await s->database->pool().read(
                [](Database &db) { return readRows(db, QStringLiteral("SELECT * FROM drafts")); });
        } catch (...) {
            co_return readFailureDelay;
        }
        co_await failUnreadable(s, read.unreadable);
        const QList<DraftRecord> &rows = read.rows;
        const DraftRecord *next = nullptr;
        for (const DraftRecord &row : rows) {
            bool candidate = false;
            switch (row.status) {
            case DraftRecord::Status::queued:
                candidate = true;
                break;
            case DraftRecord::Status::scheduled:
                // Once the cloud holds the send, the row leaves the loop's hands; handle and
                // reconcileScheduled bring its outcome.
                candidate = !row.cloudScheduled;
                break;
            case DraftRecord::Status::editing:
            case DraftRecord::Status::failed:
                // The row went back to editing or failed while the cloud may still hold its send.
                // It is picked up so that the send is withdrawn, not so that the draft goes out.
                candidate = row.cloudScheduled;
                break;
            // A sending row is already claimed, and a discarded one belongs to deleteFromGmail.
            case DraftRecord::Status::sending:
            case DraftRecord::Status::discarded:
                break;
            }
            // The earliest due time wins. The comparison is strict, so of two rows due at the same
            // moment the one read first is taken.
            if (candidate && (!next || row.nextAttemptAt < next->nextAttemptAt))
                next = &row;
        }
        if (!next)
            co_return std::nullopt;
        const double now = s->now();
        // The row chosen is the earliest, so no other is due either. With the next attempt at 130
        // and the clock at 100, the loop is told to wait 30 seconds.
        if (now < next->nextAttemptAt)
            co_return next->nextAttemptAt - now;

        const DraftRecord row = *next;
        // The exception is carried out of the handler because C++ does not allow co_await inside a
        // catch block. The same pattern is used wherever a failure needs further awaited work.
        std::exception_ptr failure;
        try {
            co_await process(s, row, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        // The copy read before the claim still says queued, although the stored row may by now say
        // sending.
        const bool wasQueued = row.status == DraftRecord::Status::queued;
        // Neither being signed out nor being cancelled says anything about the draft, so no
        // attempt is counted and no error is stored. A queued row is put back, or it would stay in
        // sending until the next start.
        if (isSignedOut(failure) || isCancellation(failure)) {
            if (wasQueued) {
                try {
                    co_await setStatus(s, row.id, DraftRecord::Status::queued);
                } catch (...) {
                }
            }
            if (isSignedOut(failure))
                co_return QueueServiceLoop::signedOutDelay;
            co_return std::nullopt;
        }
        // This either fails the row or moves its due time ahead, so the following round can turn
        // to other drafts instead of meeting the same one at once.
        co_await recordFailure(s, row, failure);
    }
}

// Called on each pass before a row is chosen. When the write fails nothing is lost: the row is
// still unreadable at the next pass and is tried again.
QCoro::Task<void> DraftSender::failUnreadable(StatePtr s, QList<QPair<QString, QString>> unreadable)
{
    for (const auto &entry : unreadable) {
        const QString id = entry.first;
        const QString reason = entry.second;
        bool marked = false;
        try {
            marked = co_await s->database->pool().write([id](Database &db) {
                db.execute(QStringLiteral(
                               "UPDATE drafts SET status = 'failed', error = ? WHERE id = ? AND status != 'failed'"),
                           QStringLiteral("This draft could not be read."), id);
                return db.changes() > 0;
            });
        } catch (...) {
        }
        // Once per row: a row already failed is passed over quietly.
        if (marked)
            Log::error(Log::outbox(), "Draft %{public}s cannot be read and is not sent: %{public}s", id, reason);
    }
}

// Does the one step the row's status calls for. A normal return means the step is done or no
// longer wanted; a failure is thrown to drain, which decides whether to retry.
QCoro::Task<void> DraftSender::process(StatePtr s, DraftRecord draft, CancellationToken token)
{
    switch (draft.status) {
    case DraftRecord::Status::queued: {
        const QString id = draft.id;
        // An undo may have taken the row back to editing since it was read. The claim then changes
        // nothing and the draft is left alone.
        if (!co_await claim(s, id))
            co_return;
        DraftRecord sending = draft;
        sending.status = DraftRecord::Status::sending;
        // Comes before the upload, because an upload could create a new Gmail draft for a message
        // that has already gone out.
        if (co_await settleEarlierSend(s, sending, token))
            co_return;
        // The cloud's own send is withdrawn before sending from here, so that the two do not both
        // deliver the message.
        if (sending.cloudScheduled)
            co_await cancelInCloud(s, sending, token);
        const DraftRecord uploaded = co_await upload(s, sending, token);
        if (!uploaded.gmailDraftId)
            throw CloudError::decoding(QStringLiteral("no draft id"));
        const QString gmailDraftId = *uploaded.gmailDraftId;
        // A row no longer being sent is not sent.
        if (!co_await markUnconfirmed(s, uploaded, token))
            co_return;
        std::exception_ptr failure;
        SentMessage sent;
        try {
            // The mark is stored by now. If the app ends during this call, the next start queues
            // the row again and the mark makes the new attempt ask before sending.
            sent = co_await s->cloud->sendDraft(gmailDraftId, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Gmail's own refusal says nothing went out; any other failure
            // leaves the outcome unknown and the mark in place.
            if (isRefusal(failure))
                co_await clearUnconfirmed(s, id);
            std::rethrow_exception(failure);
        }
        Log::info(Log::outbox(), "Message %{public}s sent", id);
        const std::optional<QString> threadId = sent.threadId;
        co_await finishSent(s, uploaded, threadId);
        co_return;
    }
    case DraftRecord::Status::scheduled: {
        // A message queued earlier, with an unknown outcome, may since have been scheduled. If it
        // did go out, it must not be handed to the cloud as well.
        if (co_await settleEarlierSend(s, draft, token))
            co_return;
        const DraftRecord uploaded = co_await upload(s, draft, token);
        if (!uploaded.gmailDraftId || !uploaded.sendAt)
            co_return;
        const QString gmailDraftId = *uploaded.gmailDraftId;
        const double sendAt = *uploaded.sendAt;
        std::exception_ptr failure;
        try {
            co_await s->cloud->scheduleSend(gmailDraftId, sendAt, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isNotFound(failure))
                throw DraftError::noScheduledSend();
            std::rethrow_exception(failure);
        }
        const QString id = draft.id;
        co_await s->database->pool().write([id](Database &db) {
            // Setting cloud_scheduled takes the row out of drain's candidates. The attempts used
            // on the way are forgotten.
            db.execute(QStringLiteral("UPDATE drafts SET cloud_scheduled = 1, attempts = 0, error = NULL WHERE id = ?"),
                       id);
        });
        Log::info(Log::outbox(), "Message %{public}s scheduled", id);
        co_return;
    }
    case DraftRecord::Status::editing:
    case DraftRecord::Status::failed:
        if (draft.cloudScheduled)
            co_await cancelInCloud(s, draft, token);
        co_return;
    case DraftRecord::Status::sending:
    case DraftRecord::Status::discarded:
        co_return;
    }
}

// Settles what became of a send whose outcome was never learned. True means the message had gone
// out and the row is finished; false means the caller may go on. The draft is taken by reference
// so that the cleared marks show in the caller's copy, which has to live until the awaited call
// ends.
QCoro::Task<bool> DraftSender::settleEarlierSend(StatePtr s, DraftRecord &draft, CancellationToken token)
{
    if (!draft.unconfirmedGmailDraftId)
        co_return false;
    const QString id = draft.id;
    std::optional<QString> sentThread;
    const EarlierSend earlier = co_await checkEarlierSend(s, draft, token, &sentThread);
    if (earlier == EarlierSend::sent) {
        Log::info(Log::outbox(), "Message %{public}s was sent by an earlier attempt", id);
        // A Gmail draft made for an edit after that send is left over.
        if (draft.gmailDraftId && draft.gmailDraftId != draft.unconfirmedGmailDraftId) {
            const QString twin = *draft.gmailDraftId;
            try {
                co_await s->cloud->deleteDraft(twin, token);
            } catch (...) {
            }
        }
        co_await finishSent(s, draft, sentThread);
        co_return true;
    }
    // Cleared also when the outcome stays unknown. That attempt ends with the exception instead of
    // risking a second copy, and a later one finds no mark and sends.
    co_await clearUnconfirmed(s, id);
    draft.unconfirmedGmailDraftId.reset();
    draft.unconfirmedRfcMessageId.reset();
    if (earlier == EarlierSend::unconfirmed)
        throw DraftError::sendUnconfirmed();
    co_return false;
}

// Needs unconfirmedGmailDraftId to be set. The thread is written through the pointer only for the
// answer sent.
QCoro::Task<DraftSender::EarlierSend> DraftSender::checkEarlierSend(StatePtr s, DraftRecord draft,
                                                                    CancellationToken token,
                                                                    std::optional<QString> *threadId)
{
    const QString asked = *draft.unconfirmedGmailDraftId;
    // Sending a Gmail draft ends it: while Gmail still has the draft the
    // request named, nothing went out. The row's message is that draft's
    // current one, also after an edit was uploaded to it.
    if (draft.gmailMessageId) {
        const QString messageId = *draft.gmailMessageId;
        std::exception_ptr failure;
        try {
            if (co_await s->cloud->draftIdForMessage(messageId, token) == asked)
                co_return EarlierSend::notSent;
        } catch (...) {
            failure = std::current_exception();
        }
        // Only "not found" counts as an answer. After any other failure the draft may still exist,
        // so the question is left for the next attempt.
        if (failure && !isNotFound(failure))
            std::rethrow_exception(failure);
    }

    // The draft is gone. Its sent copy keeps the Message-ID of the draft's
    // message; the sync brings it home.
    if (!draft.unconfirmedRfcMessageId)
        co_return EarlierSend::unconfirmed;
    // Asked for before the search, since the local messages may not yet include the copy that
    // Gmail filed when it sent the draft.
    if (const SyncRequester requestSync = s->requestSync)
        co_await requestSync();
    const QString rfcMessageId = *draft.unconfirmedRfcMessageId;
    const std::optional<QString> sentThread = co_await s->database->pool().read([rfcMessageId](Database &db) {
        return db.fetchOne<QString>(
            QStringLiteral("SELECT m.thread_id FROM messages m JOIN message_labels l ON l.message_id = m.id "
                           "AND l.label_id = 'SENT' WHERE m.rfc_message_id = ? LIMIT 1"),
            rfcMessageId);
    });
    if (!sentThread)
        co_return EarlierSend::unconfirmed;
    *threadId = sentThread;
    co_return EarlierSend::sent;
}

// Writes down which Gmail draft is about to be sent; the draft id must be present. Returns false
// when the row is no longer in sending, which tells process to stop before the request. Without a
// Message-ID the mark is still stored, but a vanished draft then can only be judged unconfirmed.
QCoro::Task<bool> DraftSender::markUnconfirmed(StatePtr s, DraftRecord uploaded, CancellationToken token)
{
    // The Message-ID by which the sent copy will be known, read before the
    // send ends the draft's message.
    std::optional<QString> rfcMessageId;
    if (uploaded.gmailMessageId) {
        const QList<GmailMessage> found = co_await s->cloud->messages({*uploaded.gmailMessageId}, token);
        for (const GmailMessage &m : found)
            if (m.id == *uploaded.gmailMessageId && m.payload)
                rfcMessageId = m.payload->header(u"Message-ID");
    }
    const QString id = uploaded.id;
    const QString gmailDraftId = *uploaded.gmailDraftId;
    co_return co_await s->database->pool().write([id, gmailDraftId, rfcMessageId](Database &db) {
        db.execute(QStringLiteral("UPDATE drafts SET unconfirmed_gmail_draft_id = ?, unconfirmed_rfc_message_id = ? "
                                  "WHERE id = ? AND status = 'sending'"),
                   gmailDraftId, rfcMessageId, id);
        return db.changes() == 1;
    });
}

QCoro::Task<void> DraftSender::clearUnconfirmed(StatePtr s, QString id)
{
    co_await s->database->pool().write([id](Database &db) {
        db.execute(
            QStringLiteral(
                "UPDATE drafts SET unconfirmed_gmail_draft_id = NULL, unconfirmed_rfc_message_id = NULL WHERE id = ?"),
            id);
    });
}

// The test and the change are one statement, so an undo and a claim cannot both succeed: whichever
// comes second finds a status it does not match.
QCoro::Task<bool> DraftSender::claim(StatePtr s, QString id)
{
    co_return co_await s->database->pool().write([id](Database &db) {
        db.execute(QStringLiteral("UPDATE drafts SET status = 'sending' WHERE id = ? AND status = 'queued'"), id);
        return db.changes() == 1;
    });
}

QCoro::Task<void> DraftSender::setStatus(StatePtr s, QString id, DraftRecord::Status status)
{
    const QString text = DraftRecord::rawValue(status);
    co_await s->database->pool().write([id, text](Database &db) {
        db.execute(QStringLiteral("UPDATE drafts SET status = ? WHERE id = ?"), text, id);
    });
}

QCoro::Task<void> DraftSender::deleteRow(StatePtr s, QString id)
{
    // The row goes first. If its deletion throws, the outbox folder stays, and the surviving row
    // still has its attachment files.
    co_await s->database->pool().write([id](Database &db) { Record::deleteOne<DraftRecord>(db, id); });
    s->outbox.removeDraft(id);
}

// Used for messages sent from here, by the cloud or by an earlier attempt. Errors from the row's
// deletion and the reminder are swallowed, because the message is out and neither may turn that
// into a failed send.
QCoro::Task<void> DraftSender::finishSent(StatePtr s, DraftRecord draft, std::optional<QString> threadId)
{
    try {
        co_await deleteRow(s, draft.id);
    } catch (...) {
    }
    if (draft.noReplyDays && threadId) {
        // Adds calendar days in local time: three days after 09:00 is 09:00 again, even when the
        // clocks change in between. A count that leads outside the range of dates gives an invalid
        // time, and no reminder is set.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(s->now() * 1000)).addDays(*draft.noReplyDays);
        if (at.isValid()) {
            QSet<QString> threads{*threadId};
            const double when = double(at.toMSecsSinceEpoch()) / 1000;
            try {
                co_await s->repository.remind(threads, when, ReminderKind::noReply);
            } catch (...) {
            }
        }
    }
    if (const EventHandler onEvent = s->onEvent) {
        DraftEvent event{DraftEvent::Kind::sent, draft.id, threadId, {}};
        co_await onEvent(std::move(event));
    }
    if (const SyncRequester requestSync = s->requestSync)
        co_await requestSync();
}

// Takes the row as it was read before the claim, so a failed send arrives here as queued. Writing
// that status back both releases the row and defers it to the next attempt.
QCoro::Task<void> DraftSender::recordFailure(StatePtr s, DraftRecord draft, std::exception_ptr error)
{
    const QString message = describeException(error);
    const qint64 n = draft.attempts + 1;
    const double next = s->now() + retryDelay(n);
    // The attempt that reaches maxAttempts is the last, whatever the error. An error that is not
    // transient fails the row at its first occurrence.
    const bool retry = isTransient(error) && n < maxAttempts;
    const QString id = draft.id;
    Log::error(Log::outbox(), "Draft %{public}s (%{public}s) failed, attempt %ld: %{public}s", id,
               DraftRecord::rawValue(draft.status), n, message);
    switch (draft.status) {
    case DraftRecord::Status::queued:
    case DraftRecord::Status::scheduled: {
        const QString status = retry ? DraftRecord::rawValue(draft.status) : QStringLiteral("failed");
        try {
            co_await s->database->pool().write([status, n, next, message, id](Database &db) {
                db.execute(
                    QStringLiteral("UPDATE drafts SET status = ?, attempts = ?, next_attempt_at = ?, error = ? WHERE id = ?"),
                    status, n, next, message, id);
            });
        } catch (...) {
        }
        // The event is sent when the loop gives up, not for an attempt that will be repeated.
        if (!retry) {
            if (const EventHandler onEvent = s->onEvent) {
                DraftEvent event{DraftEvent::Kind::failed, id, std::nullopt, message};
                co_await onEvent(std::move(event));
            }
        }
        break;
    }
    case DraftRecord::Status::editing:
    case DraftRecord::Status::failed:
        try {
            co_await s->database->pool().write([n, next, retry, id](Database &db) {
                // Here only the withdrawal of a cloud send failed, so the status and the error
                // text of the draft stay untouched.
                db.execute(QStringLiteral("UPDATE drafts SET attempts = ?, next_attempt_at = ? WHERE id = ?"), n, next, id);
                // Giving up clears the flag that made the row a candidate; otherwise drain would
                // keep choosing it.
                if (!retry)
                    db.execute(QStringLiteral("UPDATE drafts SET cloud_scheduled = 0, attempts = 0 WHERE id = ?"), id);
            });
        } catch (...) {
        }
        break;
    case DraftRecord::Status::sending:
    case DraftRecord::Status::discarded:
        break;
    }
}

// ---------------------------------------------------------------------------
// Scheduled sends

QCoro::Task<void> DraftSender::cancelInCloud(StatePtr s, DraftRecord draft, CancellationToken token)
{
    if (draft.gmailDraftId) {
        const QString gmailDraftId = *draft.gmailDraftId;
        std::exception_ptr failure;
        try {
            co_await s->cloud->cancelScheduledSend(gmailDraftId, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !isNotFound(failure))
            std::rethrow_exception(failure);
    }
    const QString id = draft.id;
    co_await s->database->pool().write(
        [id](Database &db) { db.execute(QStringLiteral("UPDATE drafts SET cloud_scheduled = 0 WHERE id = ?"), id); });
}

QCoro::Task<void> DraftSender::handle(ScheduledSend scheduled)
{
    // The lambda is not a coroutine itself: it passes its captures by value to one, whose frame
    // then holds its own copies. The work therefore does not depend on how long the lambda or the
    // sender lives.
    return state_->operations.runTask([s = state_, scheduled] { return handleIn(s, scheduled); });
}

// Applies the cloud's report to the row with that Gmail draft. A draft with no row here, or a
// status other than the three below, changes nothing.
QCoro::Task<void> DraftSender::handleIn(StatePtr s, ScheduledSend scheduled)
{
    const QString gmailDraftId = scheduled.draftId;
    std::optional<DraftRecord> found;
    try {
        found = co_await s->database->pool().read([gmailDraftId](Database &db) {
            return db.fetchOne<DraftRecord>(QStringLiteral("SELECT * FROM drafts WHERE gmail_draft_id = ? LIMIT 1"),
                                            gmailDraftId);
        });
    } catch (...) {
        co_return;
    }
    if (!found)
        co_return;
    const DraftRecord row = *found;
    const QString id = row.id;
    if (scheduled.status == QLatin1String("sent")) {
        Log::info(Log::outbox(), "Scheduled message %{public}s sent by the cloud", id);
        const std::optional<QString> threadId = row.threadId;
        co_await finishSent(s, row, threadId);
    } else if (scheduled.status == QLatin1String("failed")) {
        const QString message = scheduled.error.value_or(QStringLiteral("The scheduled send failed."));
        try {
            co_await s->database->pool().write([message, id](Database &db) {
                // The status is tested again in the statement, so a draft reopened for editing in
                // the meantime is not turned into a failed one.
                db.execute(QStringLiteral("UPDATE drafts SET status = 'failed', error = ? WHERE id = ? AND status = 'scheduled'"),
                           message, id);
            });
        } catch (...) {
        }
        if (row.status == DraftRecord::Status::scheduled) {
            if (const EventHandler onEvent = s->onEvent) {
                DraftEvent event{DraftEvent::Kind::failed, id, std::nullopt, message};
                co_await onEvent(std::move(event));
            }
        }
    } else if (scheduled.status == QLatin1String("cancelled")) {
        // A draft taken back to editing is also withdrawn from the cloud, and that withdrawal may
        // be reported here as cancelled. Without this test the report would delete the draft being
        // edited.
        if (row.status == DraftRecord::Status::scheduled) {
            try {
                co_await deleteRow(s, id);
            } catch (...) {
            }
        }
    }
}

QCoro::Task<void> DraftSender::reconcileScheduled()
{
    return state_->operations.runTask([s = state_] { return reconcileIn(s, s->operations.token()); });
}

// Compares the rows the cloud should hold with the cloud's own list, for reports that did not
// arrive. With no such rows the cloud is not asked.
QCoro::Task<void> DraftSender::reconcileIn(StatePtr s, CancellationToken token)
{
    QList<DraftRecord> rows;
    try {
        rows = co_await s->database->pool().read([](Database &db) {
            return readRows(db, QStringLiteral("SELECT * FROM drafts WHERE status = 'scheduled' AND cloud_scheduled"))
                .rows;
        });
    } catch (...) {
        co_return;
    }
    if (rows.isEmpty())
        co_return;
    QList<ScheduledSend> list;
    try {
        list = co_await s->cloud->scheduledSends(token);
    } catch (...) {
        // A failed request must not pass for an empty list, which would make the scheduled rows
        // below look sent.
        co_return;
    }
    QHash<QString, ScheduledSend> byDraft;
    for (const ScheduledSend &entry : list)
        if (!byDraft.contains(entry.draftId))
            byDraft.insert(entry.draftId, entry);
    for (const DraftRecord &row : rows) {
        if (token.isCancelled())
            co_return;
        // Without a Gmail draft id the row cannot be looked up, and being absent from the list
        // would prove nothing.
        if (!row.gmailDraftId)
            continue;
        const auto it = byDraft.constFind(*row.gmailDraftId);
        if (it != byDraft.cend()) {
            if (it->status == QLatin1String("pending"))
                continue;
            const ScheduledSend entry = *it;
            co_await handleIn(s, entry);
            continue;
        }
        // The cloud no longer lists it: it sent it.
        const std::optional<QString> threadId = row.threadId;
        co_await finishSent(s, row, threadId);
    }
}

// ---------------------------------------------------------------------------
// Gmail drafts

QCoro::Task<void> DraftSender::waitForUpload(StatePtr s, QString id, CancellationToken token)
{
    while (const std::shared_ptr<Completion<void>> running = s->uploading.value(id))
        co_await running->wait(token);
}

// Runs one upload per draft at a time. Two at once could both find no Gmail draft and each create
// one.
QCoro::Task<DraftRecord> DraftSender::upload(StatePtr s, DraftRecord draft, CancellationToken token)
{
    const QString id = draft.id;
    co_await waitForUpload(s, id, token);
    // Claimed until this frame ends, whichever way it ends.
    struct Claim {
        // Can be a plain pointer: the frame's own shared pointer is a parameter and outlives this
        // local.
        State *state;
        QString id;
        std::shared_ptr<Completion<void>> done = std::make_shared<Completion<void>>();
        ~Claim()
        {
            // Removed before the completion is set, so that a waiter resumed by it does not find
            // this finished upload in the table.
            state->uploading.remove(id);
            done->set();
        }
    };
    Claim claim{s.get(), id};
    // Nothing may be awaited between the end of the wait above and this insertion, or a second
    // upload could slip in between.
    s->uploading.insert(id, claim.done);
    co_return co_await uploadClaimed(s, std::move(draft), token);
}

// Works from the row as stored now, since the caller's copy may be older than an edit or than the
// upload just waited for. If Gmail is already up to date, no request is made. The passed copy is
// used only when the row is gone.
QCoro::Task<DraftRecord> DraftSender::uploadClaimed(StatePtr s, DraftRecord draft, CancellationToken token)
{
    const QString id = draft.id;
    const std::optional<DraftRecord> stored = co_await s->database->pool().read([id](Database &db) { return fetchDraft(db, id); });
    const DraftRecord row = stored.value_or(draft);
    if (row.gmailDraftId && !row.needsSync())
        co_return row;

    std::optional<QString> gmailDraftId = row.gmailDraftId;
    if (!gmailDraftId && row.gmailMessageId) {
        // Only Gmail's "not found" says the draft has no twin there: on any
        // other failure a new draft could be a second twin.
        const QString messageId = *row.gmailMessageId;
        std::exception_ptr failure;
        try {
            gmailDraftId = co_await s->cloud->draftIdForMessage(messageId, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && !isNotFound(failure))
            std::rethrow_exception(failure);
    }

    const DraftPayload body = co_await payload(s, row);
    DraftResult result;
    bool create = !gmailDraftId;
    if (gmailDraftId) {
        const QString existing = *gmailDraftId;
        std::exception_ptr failure;
        try {
            result = co_await s->cloud->updateDraft(existing, body, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!isNotFound(failure))
                std::rethrow_exception(failure);
            // The Gmail draft was deleted on the other side, so the content is uploaded as a new
            // one instead of failing.
            create = true;
        }
    }
    if (create)
        result = co_await s->cloud->createDraft(body, token);

    const QString resultId = result.id;
    const std::optional<QString> messageId = result.messageId;
    const std::optional<QString> threadId = result.threadId;
    // The edit time of the content that was uploaded, not the present time. If content from 100 is
    // uploaded and an edit is saved at 105 meanwhile, synced_at becomes 100 and the later edit
    // still counts as unsaved.
    const double syncedAt = row.updatedAt;
    const bool stored2 = co_await s->database->pool().write([resultId, messageId, threadId, syncedAt, id](Database &db) {
        // A thread the row already has is kept; Gmail's is taken only when there was none. The
        // returned record follows the same rule.
        db.execute(QStringLiteral("UPDATE drafts SET gmail_draft_id = ?, gmail_message_id = ?, thread_id = "
                                  "COALESCE(thread_id, ?), synced_at = ? WHERE id = ?"),
                   resultId, messageId, threadId, syncedAt, id);
        return db.changes() > 0;
    });
    if (!stored2) {
        // The row went while the request was on its way: its Gmail twin goes too.
        try {
            co_await s->cloud->deleteDraft(resultId, token);
        } catch (...) {
        }
    }
    // Also returned when the row has gone. A send then stops at markUnconfirmed, which finds no
    // row in sending.
    DraftRecord out = row;
    out.gmailDraftId = resultId;
    out.gmailMessageId = messageId;
    if (!out.threadId)
        out.threadId = threadId;
    out.syncedAt = syncedAt;
    co_return out;
}

// Builds the body for creating or updating the Gmail draft. Attachments are loaded whole, so a
// file that cannot be read fails the upload before any such request is made.
QCoro::Task<DraftPayload> DraftSender::payload(StatePtr s, DraftRecord draft)
{
    DraftPayload out;
    out.to = addresses(draft.toRecipients);
    out.cc = addresses(draft.ccRecipients);
    out.bcc = addresses(draft.bccRecipients);
    out.subject = draft.subject;
    out.body = draft.body;
    out.isHtml = draft.isHtml;
    out.threadId = draft.threadId;
    if (draft.inReplyToMessageId) {
        const QString messageId = *draft.inReplyToMessageId;
        const std::optional<MessageRecord> replied = co_await s->database->pool().read(
            [messageId](Database &db) { return Record::fetchOne<MessageRecord>(db, messageId); });
        // If the replied-to message is not stored locally, the draft goes without reply headers
        // but keeps its thread id.
        if (replied) {
            out.inReplyTo = replied->rfcMessageId;
            // The chain of the replied-to message followed by its own id: a header of "<a> <b>"
            // and the id "<c>" give "<a> <b> <c>".
            QStringList references;
            if (replied->referencesHeader)
                references.append(*replied->referencesHeader);
            if (replied->rfcMessageId)
                references.append(*replied->rfcMessageId);
            if (!references.isEmpty())
                out.references = references.join(u' ');
        }
    }
    if (!draft.attachments.isEmpty())
        out.attachments = co_await encoded(s, draft.attachments);
    co_return out;
}

QCoro::Task<QList<DraftAttachment>> DraftSender::encoded(StatePtr s, QList<OutgoingAttachment> attachments)
{
    QList<DraftAttachment> out;
    if (attachments.isEmpty())
        co_return out;
    // Checked before anything is read, so an oversized set costs neither disk reads nor downloads.
    if (!OutgoingAttachment::withinLimit(attachments))
        throw SendError::attachmentsTooLarge();
    out.reserve(attachments.size());
    for (const OutgoingAttachment &a : std::as_const(attachments)) {
        QByteArray data;
        if (const QUrl *url = std::get_if<QUrl>(&a.source)) {
            // Read off the main thread: the file may be large.
            const QString path = url->toLocalFile();
            data = co_await runInPool([path]() -> QByteArray {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    throw DraftError::file(QStringLiteral("Could not read “%1”: %2").arg(path, file.errorString()));
                QByteArray bytes;
                reserveLarge(bytes, file.size());
                bytes.resize(file.size());
                const qint64 got = file.read(bytes.data(), bytes.size());
                if (got < 0)
                    throw DraftError::file(QStringLiteral("Could not read “%1”: %2").arg(path, file.errorString()));
                // Cuts off what was not filled when the file shrank: with 1000 bytes announced and
                // 900 read, 900 remain.
                bytes.resize(got);
                // A file that grew since its size was taken is read to its end.
                if (!file.atEnd())
                    bytes += file.readAll();
                return bytes;
            });
        } else {
            const AttachmentLoader load = s->loadAttachment;
            // A missing loader is reported as being signed out, so the loop waits and tries again
            // without counting an attempt.
            if (!load)
                throw CloudError::notSignedIn();
            const AttachmentRecord record = std::get<AttachmentRecord>(a.source);
            data = co_await load(record);
        }
        out.append(DraftAttachment{a.filename, a.mimeType, std::move(data)});
    }
    co_return out;
}

QCoro::Task<void> DraftSender::sync(QString id)
{
    return spawnSync(state_, std::move(id));
}

QCoro::Task<void> DraftSender::spawnSync(StatePtr s, QString id)
{
    return s->operations.runTask([s, id] { return syncIn(s, id, s->operations.token()); });
}

// Saves an editing row to Gmail and records the outcome in its error column. Failures end there
// and are not thrown to the caller.
QCoro::Task<void> DraftSender::syncIn(StatePtr s, QString id, CancellationToken token)
{
    std::optional<DraftRecord> row;
    try {
        row = co_await s->database->pool().read([id](Database &db) { return fetchDraft(db, id); });
    } catch (...) {
        co_return;
    }
    if (!row || row->status != DraftRecord::Status::editing)
        co_return;
    // A row without changes but with an error goes on: no upload is made, and the write below
    // clears the old message.
    if (!row->needsSync() && !row->error)
        co_return;

    std::exception_ptr failure;
    if (row->needsSync()) {
        try {
            if (!s->connectivity->isOnline())
                throw DraftError::offline();
            co_await upload(s, *row, token);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A cancelled upload leaves the error column as it was.
    if (failure && isCancellation(failure))
        co_return;
    std::optional<QString> error;
    if (failure) {
        error = describeException(failure);
        Log::error(Log::outbox(), "Draft %{public}s not saved to Gmail: %{public}s", id, *error);
    }
    try {
        co_await s->database->pool().write([error, id](Database &db) {
            // On success the bound value is null, which clears an earlier error. The status test
            // keeps the text off a draft that was queued or discarded during the upload.
            db.execute(QStringLiteral("UPDATE drafts SET error = ? WHERE id = ? AND status = 'editing'"), error, id);
        });
    } catch (...) {
    }
    if (!failure) {
        if (const SyncRequester requestSync = s->requestSync)
            co_await requestSync();
    }
}

QCoro::Task<void> DraftSender::deleteFromGmail(QString id)
{
    return spawnDeleteFromGmail(state_, std::move(id));
}

QCoro::Task<void> DraftSender::spawnDeleteFromGmail(StatePtr s, QString id)
{
    return s->operations.runTask([s, id] { return deleteFromGmailIn(s, id, s->operations.token()); });
}

DraftSender::Link DraftSender::link() const
{
    Link link;
    link.state_ = state_;
    link.kick_ = loop_.kicker();
    return link;
}

void DraftSender::Link::kick() const
{
    // Empty in a Link that was not obtained from link().
    if (kick_)
        kick_();
}

namespace {

// Gives callers a task to await when the sender's state no longer exists.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

QCoro::Task<void> DraftSender::Link::sync(QString id) const
{
    // The lock happens at the call, and the started work then holds the state itself, so the Link
    // may be destroyed before the task ends.
    if (const StatePtr s = state_.lock())
        return spawnSync(s, std::move(id));
    return nothing();
}

QCoro::Task<void> DraftSender::Link::deleteFromGmail(QString id) const
{
    if (const StatePtr s = state_.lock())
        return spawnDeleteFromGmail(s, std::move(id));
    return nothing();
}

// Deletes the Gmail draft of a discarded row and then the row. Until Gmail's side is settled the
// row stays, since it carries the ids needed to try again.
QCoro::Task<void> DraftSender::deleteFromGmailIn(StatePtr s, QString id, CancellationToken token)
{
    // Waits out an upload in flight, cancelled or not, so that the Gmail ids
    // it stores are the ones deleted.
    co_await waitForUpload(s, id, {});
    std::optional<DraftRecord> row;
    try {
        row = co_await s->database->pool().read([id](Database &db) { return fetchDraft(db, id); });
    } catch (...) {
        co_return;
    }
    // Read after the wait, so a row that was already deleted or is no longer discarded is left
    // alone.
    if (!row || row->status != DraftRecord::Status::discarded)
        co_return;

    std::exception_ptr failure;
    try {
        if (!s->connectivity->isOnline())
            throw DraftError::offline();
        // The pending send is withdrawn first. If that fails, the Gmail draft is not touched and
        // the failure is recorded.
        if (row->cloudScheduled)
            co_await cancelInCloud(s, *row, token);
        std::optional<QString> gmailDraftId = row->gmailDraftId;
        // Kept apart from the outer failure so that "not found" is forgiven for the lookup and the
        // deletion alone.
        std::exception_ptr gone;
        try {
            // A row may know just the message, in which case Gmail is asked for its draft. With
            // neither id there is nothing to delete there, and the row is simply removed.
            if (!gmailDraftId && row->gmailMessageId) {
                const QString messageId = *row->gmailMessageId;
                gmailDraftId = co_await s->cloud->draftIdForMessage(messageId, token);
            }
            if (gmailDraftId) {
                const QString draftId = *gmailDraftId;
                co_await s->cloud->deleteDraft(draftId, token);
            }
        } catch (...) {
            gone = std::current_exception();
        }
        // Not found: the Gmail draft is gone already.
        if (gone && !isNotFound(gone))
            std::rethrow_exception(gone);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        try {
            const bool deleted = co_await s->database->pool().write([id](Database &db) {
                // The status is tested once more, and the folder is removed only if this statement
                // deleted the row, so attachments of a row that remains are kept.
                db.execute(QStringLiteral("DELETE FROM drafts WHERE id = ? AND status = 'discarded'"), id);
                return db.changes() == 1;
            });
            if (deleted)
                s->outbox.removeDraft(id);
        } catch (...) {
        }
        if (const SyncRequester requestSync = s->requestSync)
            co_await requestSync();
        co_return;
    }
    if (isCancellation(failure))
        co_return;
    const QString message = describeException(failure);
    Log::error(Log::outbox(), "Draft %{public}s not deleted from Gmail: %{public}s", id, message);
    try {
        co_await s->database->pool().write([message, id](Database &db) {
            // The row stays discarded with the reason attached. The loop does not take up
            // discarded rows, so another attempt needs a new call.
            db.execute(QStringLiteral("UPDATE drafts SET error = ? WHERE id = ? AND status = 'discarded'"), message, id);
        });
    } catch (...) {
    }
}
