/*
 * Derives what the reader shows and acts on from the conversation, the compose draft and the
 * selection, keeping no state between calls. isComposingHere and newestMessageID are the base of
 * the other rules: the first decides whether drafts are hidden and where the reply form sits, the
 * second which message counts as the latest one. The functions rely on detail.messages running
 * from oldest to newest, since they find the newest entry by walking backwards or taking the last.
 */
#include "ReaderRules.h"

namespace ReaderRules {

// A compose draft without a source conversation matches none, so the drafts stay visible and no
// inline form appears.
bool isComposingHere(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose)
{
    return compose && compose->sourceThreadId && *compose->sourceThreadId == detail.summary.record.id;
}

QList<MessageDetail> shownMessages(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose)
{
    if (!isComposingHere(detail, compose))
        return detail.messages;
    QList<MessageDetail> shown;
    shown.reserve(detail.messages.size());
    for (const MessageDetail &message : detail.messages) {
        if (!message.isDraft())
            shown.append(message);
    }
    return shown;
}

// With messages A, B and a draft at the end, the backward walk skips the draft and gives B. A
// conversation that is empty or holds just drafts gives nothing.
std::optional<QString> newestMessageID(const ThreadDetail &detail)
{
    for (auto it = detail.messages.crbegin(); it != detail.messages.crend(); ++it) {
        if (!it->isDraft())
            return it->id();
    }
    return std::nullopt;
}

// The id is not looked up in the conversation: one that belongs to no message here is returned
// unchanged.
std::optional<QString> markedMessageID(const ThreadDetail &detail, const std::optional<QString> &selectedID)
{
    if (!selectedID)
        return std::nullopt;
    const std::optional<QString> newest = newestMessageID(detail);
    if (newest && *newest == *selectedID)
        return std::nullopt;
    return selectedID;
}

std::optional<QString> composeAnchorID(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose)
{
    if (!isComposingHere(detail, compose) || !compose->replyToMessageId)
        return std::nullopt;
    const QString &answered = *compose->replyToMessageId;
    // The answered message has to be present and not a draft, because drafts are hidden while
    // composing here and the form would hang on an entry that isn't shown.
    for (const MessageDetail &message : detail.messages) {
        if (message.id() == answered && !message.isDraft())
            return answered;
    }
    return std::nullopt;
}

bool repliesOnR(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose, const MessageDetail &message)
{
    // A compose draft opened from another conversation also counts here, so isComposingHere is not
    // asked.
    if (compose)
        return false;
    const std::optional<QString> newest = newestMessageID(detail);
    if (!newest || message.id() != *newest)
        return true;
    // R reopens a draft that ends the conversation instead of answering.
    return detail.messages.isEmpty() || !detail.messages.last().isDraft();
}

EndSlot endSlot(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose, bool isDraftOnly)
{
    // Asked before the composer check, because an anchored reply is composing here too; in the
    // other order the form would also appear at the end.
    if (composeAnchorID(detail, compose))
        return EndSlot::Nothing;
    if (isComposingHere(detail, compose))
        return EndSlot::Composer;
    if (isDraftOnly)
        return EndSlot::Nothing;
    // Composing here was ruled out above, so this list still holds the drafts, and a draft in last
    // place suppresses the reply prompt.
    const QList<MessageDetail> shown = shownMessages(detail, compose);
    if (!shown.isEmpty() && shown.last().isDraft())
        return EndSlot::Nothing;
    return EndSlot::ReplyPrompt;
}

QSet<QString> initialExpansion(const ThreadDetail &detail, const QSet<QString> &unreadWhenOpened)
{
    // For A read, B unread, C read and a closing read draft, the set is B, C and the draft. When
    // the last message is also the newest received one, the set holds it once.
    QSet<QString> expanded;
    for (const MessageDetail &message : detail.messages) {
        if (message.isUnread() || unreadWhenOpened.contains(message.id()))
            expanded.insert(message.id());
    }
    if (!detail.messages.isEmpty())
        expanded.insert(detail.messages.last().id());
    if (const std::optional<QString> newest = newestMessageID(detail))
        expanded.insert(*newest);
    return expanded;
}

bool opensAtLastMessage(const ThreadDetail &detail)
{
    // Counts every message of the conversation, drafts included, even those hidden while
    // composing.
    return detail.messages.size() >= 3;
}

namespace {

// A fitting current message wins even over a newer one that fits. Drafts are not skipped, and the
// result is a copy that doesn't depend on the conversation staying alive.
template<typename Fits>
std::optional<MessageDetail> currentOrNewest(const ThreadDetail &detail, const std::optional<MessageDetail> &current,
                                             Fits fits)
{
    if (current && fits(*current))
        return current;
    for (auto it = detail.messages.crbegin(); it != detail.messages.crend(); ++it) {
        if (fits(*it))
            return *it;
    }
    return std::nullopt;
}

} // namespace

std::optional<MessageDetail> quoteTarget(const ThreadDetail &detail, const std::optional<MessageDetail> &current)
{
    return currentOrNewest(detail, current, [](const MessageDetail &m) { return m.quotedReply.has_value(); });
}

std::optional<MessageDetail> previewTarget(const ThreadDetail &detail, const std::optional<MessageDetail> &current)
{
    return currentOrNewest(detail, current, [](const MessageDetail &m) { return !m.attachments.isEmpty(); });
}

int previewStartIndex(const QList<AttachmentRecord> &attachments, const std::optional<qint64> &startId)
{
    // Has to come before the loop: two empty optionals compare equal, so an absent startId would
    // otherwise match the first attachment without a row id.
    if (!startId)
        return 0;
    // With row ids 7 and 9, a startId of 9 gives 1, and an unknown 5 falls through to 0.
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        if (attachments[i].id == startId)
            return int(i);
    }
    return 0;
}

// A missing address on either side makes the message not the account's own.
bool isOwnMessage(const MessageRecord &message, const std::optional<QString> &accountEmail)
{
    return accountEmail && message.fromEmail && accountEmail->compare(*message.fromEmail, Qt::CaseInsensitive) == 0;
}

} // namespace ReaderRules
