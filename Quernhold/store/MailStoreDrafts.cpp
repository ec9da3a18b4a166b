// The mail store's side of drafts: the draft sender's reports as toasts,
// bringing a draft back into compose, discarding drafts, and which auto
// drafts are untouched.

#include "MailStore.h"

#include "account/Backend.h"
#include "runtime/Error.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include <algorithm>

// Both toasts outlive this call, so their actions copy the ids they need out of the event. They
// reach the store through the parameter they are given, not through a captured this.
void MailStore::handle(const DraftEvent &event)
{
    switch (event.kind) {
    case DraftEvent::Kind::failed: {
        const QString id = event.draftId;
        showToast(tr("Couldn’t send: %1").arg(event.message), QStringLiteral("exclamationmark.triangle.fill"),
                  tr("Open"), sendFailureToastDuration, [id](MailStore &store) { store.editDraftLater(id); });
        return;
    }
    case DraftEvent::Kind::sent:
        emit draftSent(event.draftId);
        // View needs a conversation to go to, so it is offered when the report names a thread.
        if (event.threadId) {
            const QString thread = *event.threadId;
            showToast(tr("Message sent"), QStringLiteral("paperplane.fill"), tr("View"), toastDuration,
                      [thread](MailStore &store) { store.reveal(thread, store.category()); });
        } else {
            showToast(tr("Message sent"), QStringLiteral("paperplane.fill"), tr("Undo"), toastDuration);
        }
        return;
    }
}

namespace {

// The draft of a Gmail draft message that has no row of its own: the
// message's fields as they are, its attachments taken over.
ComposeDraft draftOfMessage(const MessageDetail &detail)
{
    const MessageRecord &m = detail.message;
    ComposeDraft draft;
    draft.to = m.toRecipients.value_or(QString());
    draft.cc = m.ccRecipients.value_or(QString());
    draft.bcc = m.bccRecipients.value_or(QString());
    draft.subject = m.subject.value_or(QString());
    // A plain body that is present wins even when it is empty; the snippet steps in when there is
    // no plain body at all.
    draft.body = m.bodyPlain ? *m.bodyPlain : m.snippet.value_or(QString());
    draft.threadId = m.threadId;
    draft.sourceThreadId = m.threadId;
    for (const AttachmentRecord &attachment : detail.attachments)
        draft.attachments.append(OutgoingAttachment::fromOriginal(attachment));
    return draft;
}

} // namespace

void MailStore::editDraftInThread(const QString &threadId)
{
    if (!openThread_ || openThread_->summary.record.id != threadId)
        return;
    const QList<MessageDetail> &messages = openThread_->messages;
    // Walks from the end, so with two drafts in the conversation the one nearer the end opens. The
    // list stays untouched when the thread has no draft.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].isDraft()) {
            const MessageDetail message = messages[i];
            startWork([&] { return editDraft(message); }, Log::outbox(), QStringLiteral("editing a draft"));
            return;
        }
    }
}

// Looks for a local row first and hands its id to the other overload; without a row the draft is
// built from the message and given one. The message is taken by value because the coroutine can
// outlive its caller's variables.
QCoro::Task<void> MailStore::editDraft(MessageDetail message)
{
    // The store can be destroyed during any co_await below, so self is checked after a wait before
    // members are touched, and the repository is held as a local.
    const QPointer<MailStore> self(this);
    DraftRepository drafts = backend_->drafts();
    std::optional<DraftRecord> row;
    try {
        row = co_await drafts.draftFor(message.id(), message.message.threadId);
    } catch (...) {
        // Opened from the message itself below.
        Log::info(Log::outbox(), "Finding a draft's row failed: %{public}s",
                  describeException(std::current_exception()));
    }
    if (!self)
        co_return;
    if (row) {
        // Remembers which Gmail message this draft came from; discardDraft takes the entry out
        // again and passes it to the repository.
        if (const std::optional<QUuid> uuid = ComposeDraft::uuid(row->id))
            self->syncedDraftMessages_.insert(*uuid, message.id());
        co_await self->editDraft(row->id);
        co_return;
    }
    const ComposeDraft draft = draftOfMessage(message);
    DraftRecord mirror = draft.record(std::nullopt);
    // It mirrors the Gmail draft and counts as uploaded.
    mirror.gmailMessageId = message.id();
    // Copied from updatedAt instead of read from the clock, so neither time is later than the
    // other.
    mirror.syncedAt = mirror.updatedAt;
    self->syncedDraftMessages_.insert(draft.id, message.id());
    try {
        co_await drafts.save(mirror);
    } catch (...) {
        // A failed save is logged and no more: the draft still opens below from the copy in
        // memory.
        Log::info(Log::outbox(), "Saving a Gmail draft's row failed: %{public}s",
                  describeException(std::current_exception()));
    }
    if (self)
        self->replaceCompose(draft);
}

// Reopens a draft by its row id. Compose is left as it is when access is refused, the row can't be
// reopened, or the row can't be turned into a draft.
QCoro::Task<void> MailStore::editDraft(QString draftId)
{
    const QPointer<MailStore> self(this);
    // Taking a draft out of its schedule needs the cloud.
    for (const DraftRecord &row : unsent_) {
        // The access check comes last in the condition, so it runs just for a matching row that is
        // scheduled; other drafts reopen without it.
        if (row.id == draftId && row.status == DraftRecord::Status::scheduled && !requireGmailAccess())
            co_return;
    }
    DraftRepository drafts = backend_->drafts();
    std::optional<DraftRecord> row;
    try {
        row = co_await drafts.reopen(draftId);
    } catch (...) {
        Log::info(Log::outbox(), "Reopening a draft failed: %{public}s", describeException(std::current_exception()));
    }
    // A reopen that threw and one that found nothing both leave row empty and end here.
    if (!self || !row)
        co_return;
    // replaceCompose ignores the call while another draft is being sent, so a reopened row doesn't
    // always appear in the form.
    if (const std::optional<ComposeDraft> draft = ComposeDraft::fromRecord(*row))
        self->replaceCompose(*draft);
}

void MailStore::editDraftLater(const QString &draftId)
{
    startWork([&] { return editDraft(draftId); }, Log::outbox(), QStringLiteral("reopening a draft"));
}

// Two passes, so an exact message match anywhere beats a thread match that comes earlier. With
// rows A (same thread) and B (same message), in that order, B is returned; a single loop testing
// both would return A.
std::optional<DraftRecord> MailStore::localDraft(const MessageDetail &message) const
{
    for (const DraftRecord &row : savedDrafts_) {
        if (row.gmailMessageId == message.id())
            return row;
    }
    for (const DraftRecord &row : savedDrafts_) {
        // The fallback asks for a Gmail id as well, so a draft that exists just locally in the
        // same thread isn't mistaken for this message's row.
        if (row.threadId == message.message.threadId && (row.gmailDraftId || row.gmailMessageId))
            return row;
    }
    return std::nullopt;
}

void MailStore::discardDraft(const ComposeDraft &draft, const std::optional<QString> &html, bool hadContent)
{
    // take() removes the entry while reading it, so the id is handed over once. The contains()
    // test keeps "no entry" apart from an empty string.
    const std::optional<QString> synced = syncedDraftMessages_.contains(draft.id)
                                              ? std::optional<QString>(syncedDraftMessages_.take(draft.id))
                                              : std::nullopt;
    DraftRepository drafts = backend_->drafts();
    startWork([&] { return quietly(drafts.discard(draft.idText(), synced), QStringLiteral("Discarding a draft")); },
              Log::outbox(), QStringLiteral("discarding a draft"));
    // An empty draft is discarded too, but silently: there is nothing worth bringing back.
    if (!hadContent)
        return;
    // Built now, with the HTML as it stands, and copied into the Undo action, which may run long
    // after the form has let go of the draft.
    const DraftRecord row = draft.record(html);
    showToast(tr("Draft discarded"), QStringLiteral("trash.fill"), tr("Undo"), toastDuration,
              [row, draft](MailStore &store) {
                  store.startWork(
                      [&] { return restoreDraft(QPointer<MailStore>(&store), store.backend_->drafts(), row, draft); },
                      Log::outbox(), QStringLiteral("restoring a discarded draft"));
              });
}

// Works from its parameters alone, all by value, and holds the store weakly, so the row is still
// saved if the store goes away meanwhile.
QCoro::Task<void> MailStore::restoreDraft(QPointer<MailStore> store, DraftRepository drafts, DraftRecord row,
                                          ComposeDraft draft)
{
    try {
        co_await drafts.save(std::move(row));
    } catch (...) {
        // After a failed save compose opens all the same, so the text returns to the user even
        // though its row was not written.
        Log::info(Log::outbox(), "Restoring a draft failed: %{public}s", describeException(std::current_exception()));
    }
    if (store)
        store->replaceCompose(draft);
}

void MailStore::discardDraft(const MessageDetail &message)
{
    // Comes before everything else, so a refusal moves no selection and shows no toast.
    if (!requireGmailAccess())
        return;
    const QString threadId = message.message.threadId;
    // A conversation of this draft alone disappears: the selection moves on first.
    if (openThread_ && openThread_->summary.record.id == threadId
        && std::all_of(openThread_->messages.begin(), openThread_->messages.end(),
                       [&](const MessageDetail &m) { return m.id() == message.id(); }))
        advance({threadId});
    // Looked up before the discard starts, while the saved drafts can still hold the row. Without
    // a match the repository gets no row id.
    const std::optional<DraftRecord> row = localDraft(message);
    const std::optional<QString> rowId = row ? std::optional<QString>(row->id) : std::nullopt;
    showToast(tr("Draft discarded"), QStringLiteral("trash.fill"), tr("Undo"), toastDuration);
    DraftRepository drafts = backend_->drafts();
    startWork(
        [&] {
            return quietly(drafts.discardGmailDraft(message.id(), threadId, rowId),
                           QStringLiteral("Discarding a draft"));
        },
        Log::outbox(), QStringLiteral("discarding a Gmail draft"));
}

// Takes the repository and the ids by value and uses no store, so nothing here depends on the
// store outliving the wait.
QCoro::Task<void> MailStore::discardDraftsIn(DraftRepository drafts, QSet<QString> threadIds)
{
    if (threadIds.isEmpty())
        co_return;
    try {
        co_await drafts.discardDrafts(threadIds);
    } catch (...) {
        // The toast has been shown; what stays is shown again by the list.
        Log::error(Log::outbox(), "Discarding drafts failed: %{public}s", describeException(std::current_exception()));
    }
}

void MailStore::applyAutoDrafts(const QList<AutoDraft> &drafts)
{
    // Both sets are built afresh, so a draft missing from the list stops counting. Two drafts in
    // one thread give two ids but one thread.
    QSet<QString> ids, threads;
    for (const AutoDraft &draft : drafts) {
        ids.insert(draft.draftId);
        threads.insert(draft.threadId);
    }
    assign(autoDraftIds_, ids, &MailStore::autoDraftIdsChanged);
    assign(autoDraftThreads_, threads, &MailStore::autoDraftThreadsChanged);
}
