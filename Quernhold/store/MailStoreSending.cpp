// The mail store's side of a draft's road out: saving while it is written,
// the gate and the undo hold of a send, scheduling, and the outbox's calls.

#include "MailStore.h"

#include "account/Backend.h"
#include "outgoing/DraftError.h"
#include "runtime/Error.h"
#include "runtime/Log.h"
#include "timephrases/Calendar.h"
#include "timephrases/ReminderLabels.h"

#include <QLocale>

// Turns a failure of `task` into a log line, so nothing thrown gets back to startWork(). It reads
// no member of the store and holds both arguments by value, as they must last while it is
// suspended.
QCoro::Task<void> MailStore::quietly(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The outbox list shows the row as it stands.
        Log::info(Log::outbox(), "%{public}s failed: %{public}s", what, describeException(std::current_exception()));
    }
}

// Works on its own copies of repository and row, which live until the save ends. A failure stops
// here as a warning, so saveDraft() and keepRefused() pass no error on to startWork().
QCoro::Task<void> MailStore::saveIn(DraftRepository drafts, DraftRecord row, bool sync)
{
    try {
        if (sync)
            co_await drafts.saveAndSync(std::move(row));
        else
            co_await drafts.save(std::move(row));
    } catch (...) {
        qWarning("Quernhold: draft not saved: %s", qPrintable(describeException(std::current_exception())));
    }
}

void MailStore::saveDraft(const ComposeDraft &draft, const std::optional<QString> &html, bool sync)
{
    const DraftRecord row = draft.record(html);
    // The lambda captures by reference, like the others given to startWork() here, so it has to
    // run before this function returns; saveIn() then takes its own copies.
    startWork([&] { return saveIn(backend_->drafts(), row, sync); }, Log::outbox(), QStringLiteral("saving a draft"));
}

void MailStore::syncDraft(const QString &draftId)
{
    if (!requireGmailAccess())
        return;
    startWork([&] { return backend_->drafts().sync(draftId); }, Log::outbox(), QStringLiteral("uploading a draft"));
}

void MailStore::keepRefused(const DraftRecord &row)
{
    // The form may not have saved the last words before Send.
    startWork([&] { return saveIn(backend_->drafts(), row, false); }, Log::outbox(),
              QStringLiteral("keeping a refused draft"));
}

void MailStore::showSendingToast(const QString &draftId)
{
    showToast(tr("Sending…"), QStringLiteral("paperplane.fill"), tr("Undo"), toastDuration,
              [draftId](MailStore &store) { store.undoSendLater(draftId); });
}

void MailStore::undoSendLater(const QString &draftId)
{
    startWork([&] { return undoSend(draftId); }, Log::outbox(), QStringLiteral("undoing a send"));
}

// Common path of queueSend() and scheduleSend(), which differ in the repository call `hand`, the
// toast and the end given to the compose. The result says whether the caller may show its toast.
// Parameters are by value because references could dangle across the co_await.
QCoro::Task<bool> MailStore::handOver(DraftRecord row, QUuid composeId, bool closesMain,
                                      std::function<QCoro::Task<void>(DraftRepository &)> hand, ComposeEnd end)
{
    // Both a send and a schedule hand the draft to the cloud: offline they are refused.
    if (!requireGmailAccess()) {
        keepRefused(row);
        throw OfflineError();
    }
    // The store may be destroyed while this is suspended: the QPointer shows that afterwards, and
    // the local repository saves going through backend_ again.
    const QPointer<MailStore> self(this);
    DraftRepository drafts = backend_->drafts();
    // The main compose follows along only if it holds this very draft; otherwise its state is left
    // alone and it stays open.
    const bool closes = closesMain && compose_ && compose_->id == composeId;
    if (closes)
        setComposeState(ComposeState::Sending);
    // Kept rather than handled in the catch, so that success and failure both pass the check of
    // `self` before the store is touched.
    std::exception_ptr failure;
    // The size check sits inside the try so that files over the limit go the way of a repository
    // error: Failed state, row kept, exception passed on.
    try {
        // Refused here, before the repository, so the text can name the files.
        if (!OutgoingAttachment::withinLimit(row.attachments))
            throw SendError::attachmentsTooLarge(OutgoingAttachment::overLimit(row.attachments));
        co_await hand(drafts);
    } catch (...) {
        failure = std::current_exception();
    }
    // False also keeps the caller from using its own dead `this` for a toast.
    if (!self)
        co_return false;
    // A sign-out meanwhile has reset the compose: it is left as it is.
    const bool stillSending = closes && self->composeState_.kind == ComposeState::Sending;
    if (failure) {
        if (stillSending)
            self->setComposeState(ComposeState::failed(describeException(failure)));
        self->keepRefused(row);
        std::rethrow_exception(failure);
    }
    if (stillSending) {
        self->setComposeState(ComposeState::Editing);
        self->closeCompose(end);
    }
    co_return self->phase_ == Phase::Ready;
}

QCoro::Task<void> MailStore::queueSend(ComposeDraft draft, std::optional<QString> html, bool closesMain)
{
    const DraftRecord row = draft.record(html);
    // contains() is asked first because value() alone gives an empty string for a missing key,
    // which could not be told from a stored one. Read before the hand-over suspends.
    const std::optional<QString> synced = syncedDraftMessages_.contains(draft.id)
                                              ? std::optional<QString>(syncedDraftMessages_.value(draft.id))
                                              : std::nullopt;
    const bool showsToast = co_await handOver(
        row, draft.id, closesMain,
        [row, synced](DraftRepository &drafts) { return drafts.queue(row, sendHold, synced); },
        ComposeEnd::queued(row.id));
    if (showsToast)
        showSendingToast(row.id);
}

QCoro::Task<void> MailStore::undoSend(QString draftId)
{
    const QPointer<MailStore> self(this);
    DraftRepository drafts = backend_->drafts();
    std::optional<DraftRecord> row;
    // A failure is logged and leaves `row` empty, so it ends in the same alert sound as an undo
    // that came too late.
    try {
        row = co_await drafts.undoSend(draftId);
    } catch (...) {
        Log::info(Log::outbox(), "Undo of a send failed: %{public}s", describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    const std::optional<ComposeDraft> draft = row ? ComposeDraft::fromRecord(*row) : std::nullopt;
    // Too late (the sender has it), gone, or unreadable.
    if (!draft) {
        self->alertSound_();
        co_return;
    }
    self->replaceCompose(*draft);
}

QCoro::Task<void> MailStore::scheduleSend(ComposeDraft draft, std::optional<QString> html, QDateTime at,
                                          bool closesMain)
{
    const DraftRecord row = draft.record(html);
    // Seconds since the epoch, with the milliseconds as the fraction: 1700000000500 ms becomes
    // 1700000000.5.
    const double when = double(at.toMSecsSinceEpoch()) / 1000.0;
    const bool showsToast = co_await handOver(
        row, draft.id, closesMain, [row, when](DraftRepository &drafts) { return drafts.schedule(row, when); },
        ComposeEnd(ComposeEnd::Scheduled));
    if (!showsToast)
        co_return;
    // Undo here goes through editDraftLater(), not undoSendLater() as in the toast of a queued
    // send.
    const QString id = row.id;
    showToast(tr("Scheduled for %1").arg(reminderLabel(at, now(), calendar())), QStringLiteral("clock.fill"), tr("Undo"),
              toastDuration, [id](MailStore &store) { store.editDraftLater(id); });
}

void MailStore::retrySend(const QString &draftId)
{
    if (!requireGmailAccess())
        return;
    // Gmail access is checked first, then quietly() logs a failure of the repository call itself;
    // sendNow() and discardUnsent() are built the same way.
    startWork([&] { return quietly(backend_->drafts().retry(draftId), QStringLiteral("Retrying a send")); },
              Log::outbox(), QStringLiteral("retrying a send"));
}

void MailStore::sendNow(const QString &draftId)
{
    if (!requireGmailAccess())
        return;
    startWork([&] { return quietly(backend_->drafts().sendNow(draftId), QStringLiteral("Sending now")); },
              Log::outbox(), QStringLiteral("sending now"));
}

void MailStore::discardUnsent(const QString &draftId)
{
    if (!requireGmailAccess())
        return;
    startWork(
        [&] { return quietly(backend_->drafts().discard(draftId), QStringLiteral("Discarding an unsent draft")); },
        Log::outbox(), QStringLiteral("discarding an unsent draft"));
}
