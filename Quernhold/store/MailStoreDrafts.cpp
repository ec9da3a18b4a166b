// The mail store's side of drafts: the draft sender's reports as toasts,
// reopening a draft, discarding draft-only conversations, and which auto
// drafts are untouched.

#include "MailStore.h"

#include "account/Backend.h"
#include "runtime/Error.h"
#include "runtime/Log.h"
#include "runtime/Tasks.h"

void MailStore::handle(const DraftEvent &event)
{
    switch (event.kind) {
    case DraftEvent::Kind::failed: {
        const QString id = event.draftId;
        showToast(tr("Couldn’t send: %1").arg(event.message), QStringLiteral("exclamationmark.triangle.fill"),
                  tr("Open"), sendFailureToastDuration, [id](MailStore &store) {
                      store.startWork([&] { return store.editDraft(id); }, Log::outbox(),
                                      QStringLiteral("reopening a draft"));
                  });
        return;
    }
    case DraftEvent::Kind::sent:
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

QCoro::Task<void> MailStore::editDraft(QString draftId)
{
    const QPointer<MailStore> self(this);
    DraftRepository drafts = backend_->drafts();
    const std::optional<DraftRecord> row = co_await drafts.reopen(draftId);
    if (!self || !row)
        co_return;
    if (std::optional<ComposeDraft> draft = ComposeDraft::fromRecord(*row))
        self->setCompose(std::move(*draft));
}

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
    QSet<QString> ids, threads;
    for (const AutoDraft &draft : drafts) {
        ids.insert(draft.draftId);
        threads.insert(draft.threadId);
    }
    assign(autoDraftIds_, ids, &MailStore::autoDraftIdsChanged);
    assign(autoDraftThreads_, threads, &MailStore::autoDraftThreadsChanged);
}
