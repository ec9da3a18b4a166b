/*
 * Gives QML a view of the store's compose without keeping a copy: getters read the store at each
 * call, and commands go straight to it. A change comes back as a store signal, which the
 * constructor ties to the matching signal here, so bindings read again. Values that QML cannot
 * take as optionals become an empty text, a zero or a separate has-property.
 */
#include "StoreCompose.h"

#include "MailStore.h"

// The store is both the QObject parent and the target of store_, so the reference must not be used
// once the store is gone.
StoreCompose::StoreCompose(MailStore &store) : QObject(&store), store_(store)
{
    connect(&store, &MailStore::composeChanged, this, &StoreCompose::draftChanged);
    connect(&store, &MailStore::composeStateChanged, this, &StoreCompose::stateChanged);
    connect(&store, &MailStore::composeSendRequestChanged, this, &StoreCompose::sendRequestChanged);
    connect(&store, &MailStore::composeCloseRequestChanged, this, &StoreCompose::closeRequestChanged);
    connect(&store, &MailStore::composeFilePickerRequestChanged, this, &StoreCompose::filePickerRequestChanged);
    connect(&store, &MailStore::sendLaterRequestChanged, this, &StoreCompose::sendLaterRequestChanged);
}

bool StoreCompose::isOpen() const
{
    return store_.compose().has_value();
}

StoreCompose::State StoreCompose::state() const
{
    return store_.composeState().kind;
}

QString StoreCompose::failureText() const
{
    return store_.composeState().failure;
}

bool StoreCompose::hasEnd() const
{
    return store_.composeState().end.has_value();
}

// SavedAsDraft is also the answer when no end is known, so hasEnd() has to be asked first to tell
// the two apart.
StoreCompose::End StoreCompose::end() const
{
    const std::optional<ComposeEnd> &end = store_.composeState().end;
    return end ? end->kind : End::SavedAsDraft;
}

QString StoreCompose::draftId() const
{
    return store_.compose() ? store_.compose()->idText() : QString();
}

// Empty in two cases: no draft is open, or the open draft has no thread id. isOpen() tells them
// apart.
QString StoreCompose::threadId() const
{
    return store_.compose() ? store_.compose()->threadId.value_or(QString()) : QString();
}

QString StoreCompose::sourceThreadId() const
{
    return store_.compose() ? store_.compose()->sourceThreadId.value_or(QString()) : QString();
}

QString StoreCompose::body() const
{
    return store_.compose() ? store_.compose()->body : QString();
}

// Zero while no draft is open.
int StoreCompose::revision() const
{
    return store_.compose() ? int(store_.compose()->revision) : 0;
}

int StoreCompose::sendRequest() const
{
    return store_.composeSendRequest();
}

int StoreCompose::closeRequest() const
{
    return store_.composeCloseRequest();
}

int StoreCompose::filePickerRequest() const
{
    return store_.composeFilePickerRequest();
}

bool StoreCompose::hasSendLaterRequest() const
{
    return store_.sendLaterRequest().has_value();
}

QString StoreCompose::sendLaterRequestId() const
{
    return store_.sendLaterRequest() ? store_.sendLaterRequest()->id.toString(QUuid::WithoutBraces) : QString();
}

void StoreCompose::newMessage()
{
    store_.replaceCompose(ComposeDraft{});
}

// Does nothing without an open thread. Reply is left to the store's own command, while the other
// two build a draft here and put it in place of the current compose. The leading :: picks the
// global ReplyKind, which the enum of the same name in this class hides.
void StoreCompose::answer(ReplyKind kind)
{
    const std::optional<ThreadDetail> &thread = store_.openThread();
    if (!thread)
        return;
    switch (kind) {
    case ReplyKind::Reply:
        store_.reply(*thread);
        return;
    case ReplyKind::ReplyAll:
        store_.replaceCompose(store_.draft(::ReplyKind::replyAll, *thread));
        return;
    case ReplyKind::Forward:
        store_.replaceCompose(store_.draft(::ReplyKind::forward, *thread));
        return;
    }
}

void StoreCompose::requestSend()
{
    store_.requestComposeSend();
}

void StoreCompose::requestClose()
{
    store_.requestComposeClose();
}

void StoreCompose::requestFilePicker()
{
    store_.requestComposeFilePicker();
}

void StoreCompose::close(End end)
{
    store_.closeCompose(ComposeEnd(end));
}

void StoreCompose::setHasContent(bool hasContent)
{
    store_.setComposeHasContent(hasContent);
}

void StoreCompose::pickSendLater(const QDateTime &date)
{
    // A late answer, with the request already gone, is dropped. The test of `pick` matters too,
    // since calling an empty std::function throws.
    if (!store_.sendLaterRequest() || !store_.sendLaterRequest()->pick)
        return;
    // A copy: the pick may end the request.
    const std::function<void(const QDateTime &)> pick = store_.sendLaterRequest()->pick;
    pick(date);
}

void StoreCompose::dismissSendLater()
{
    if (store_.sendLaterRequest())
        store_.setSendLaterRequest(std::nullopt);
}

void StoreCompose::editDraftInThread(const QString &threadId)
{
    store_.editDraftInThread(threadId);
}

void StoreCompose::editDraft(const QString &draftId)
{
    store_.editDraftLater(draftId);
}

// The same call as the Undo of the sending toast, so the outbox and the toast behave alike: the
// draft returns to the compose, or the alert sounds.
void StoreCompose::undoSend(const QString &draftId)
{
    store_.undoSendLater(draftId);
}

void StoreCompose::retrySend(const QString &draftId)
{
    store_.retrySend(draftId);
}

void StoreCompose::sendNow(const QString &draftId)
{
    store_.sendNow(draftId);
}

void StoreCompose::syncDraft(const QString &draftId)
{
    store_.syncDraft(draftId);
}

void StoreCompose::discardUnsent(const QString &draftId)
{
    store_.discardUnsent(draftId);
}
