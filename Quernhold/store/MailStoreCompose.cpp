// The mail store's compose: the draft open in the main window, its state and
// the requests to its form, and the replies and forwards that open in it.

#include "MailStore.h"

#include "runtime/Log.h"

void MailStore::setCompose(std::optional<ComposeDraft> draft)
{
    assign(compose_, draft, &MailStore::composeChanged);
}

void MailStore::setComposeState(ComposeState state)
{
    assign(composeState_, state, &MailStore::composeStateChanged);
}

void MailStore::requestComposeClose()
{
    ++composeCloseRequest_;
    emit composeCloseRequestChanged();
}

void MailStore::requestComposeFilePicker()
{
    ++composeFilePickerRequest_;
    emit composeFilePickerRequestChanged();
}

void MailStore::setComposeAttachmentRequest(std::optional<QList<OutgoingAttachment>> attachments)
{
    assign(composeAttachmentRequest_, attachments, &MailStore::composeAttachmentRequestChanged);
}

void MailStore::setSendLaterRequest(std::optional<SendLaterRequest> request)
{
    // A callback has no equality: every write is news.
    sendLaterRequest_ = std::move(request);
    emit sendLaterRequestChanged();
}

void MailStore::replaceCompose(const ComposeDraft &draft)
{
    if (composeState_.kind == ComposeState::Sending)
        return;
    composeHasContent_ = false;
    // Open again, so its form hands it back and saves it like any open draft.
    if (closedComposeID_ == draft.id)
        closedComposeID_.reset();
    composeLive_ = draft;
    setCompose(draft);
    setComposeState(ComposeState::Editing);
}

void MailStore::closeCompose(ComposeEnd end)
{
    if (composeState_.kind == ComposeState::Sending)
        return;
    closedComposeID_ = compose_ ? std::optional<QUuid>(compose_->id) : std::nullopt;
    setCompose(std::nullopt);
    composeLive_.reset();
    composeHasContent_ = false;
    setComposeState(ComposeState::closed(std::move(end)));
}

void MailStore::requestComposeSend()
{
    if (composeState_.kind == ComposeState::Failed)
        setComposeState(ComposeState::Editing);
    ++composeSendRequest_;
    emit composeSendRequestChanged();
}

void MailStore::leaveInlineCompose()
{
    // A reply on its way out stays on its way: nothing was saved, nothing is
    // dropped.
    if (composeState_.kind == ComposeState::Sending)
        return;
    if (composeHasContent_)
        showToast(tr("Draft saved"), QStringLiteral("doc.fill"), tr("Undo"), toastDuration);
    setCompose(std::nullopt);
    composeLive_.reset();
    composeHasContent_ = false;
    // closedComposeID stays: the inline form's keep step still saves it.
    setComposeState(ComposeState::closed(ComposeEnd(ComposeEnd::SavedAsDraft)));
}

void MailStore::resetCompose()
{
    setCompose(std::nullopt);
    composeLive_.reset();
    composeHasContent_ = false;
    setComposeState(ComposeState::closed(std::nullopt));
    if (sendLaterRequest_)
        setSendLaterRequest(std::nullopt);
    setComposeAttachmentRequest(std::nullopt);
    syncedDraftMessages_.clear();
    closedComposeID_.reset();
}

// ---- replies and forwards ----

ComposeDraft MailStore::draft(ReplyKind kind, const ThreadDetail &detail) const
{
    const std::optional<MessageDetail> message = selectedMessage(detail);
    return ReplyDrafts::draft(kind, detail, message ? &*message : nullptr,
                              account_ ? account_->email : std::optional<QString>());
}

void MailStore::reply(const ThreadDetail &detail)
{
    const QList<MessageDetail> &messages = detail.messages;
    std::optional<QString> lastReceived;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (!messages[i].isDraft()) {
            lastReceived = messages[i].id();
            break;
        }
    }
    const std::optional<QString> chosen = hoveredMessageID_ ? hoveredMessageID_ : selectedMessageID_;
    // The conversation ends with the user's unfinished reply, and nothing
    // else is chosen: that reply opens again instead of a second one.
    if (!messages.isEmpty() && messages.last().isDraft()) {
        const MessageDetail &last = messages.last();
        if (!chosen || chosen == lastReceived || *chosen == last.id()) {
            startWork([&] { return editDraft(last); }, Log::outbox(), QStringLiteral("reopening a reply"));
            return;
        }
    }
    replaceCompose(draft(ReplyKind::reply, detail));
}

QList<AttachmentRecord> MailStore::originalAttachments(const ComposeDraft &draft) const
{
    if (!draft.replyToMessageId || !openThread_)
        return {};
    for (const MessageDetail &message : openThread_->messages) {
        if (message.id() == *draft.replyToMessageId)
            return message.attachments;
    }
    return {};
}
