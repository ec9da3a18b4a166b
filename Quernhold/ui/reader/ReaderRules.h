#pragma once

#include "database/ViewModels.h"
#include "outgoing/ComposeDraft.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the conversation reader derives from the open conversation, the
// account's compose draft and the keyboard selection: which messages show,
// where the inline reply sits, what the end of the conversation holds and
// which message a request acts on. Pure functions; the reader calls them on
// every change.
namespace ReaderRules {

// The compose draft was opened from this conversation.
bool isComposingHere(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose);
// Without the drafts while composing here (the inline form stands for them).
QList<MessageDetail> shownMessages(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose);
// The last message that is not a draft.
std::optional<QString> newestMessageID(const ThreadDetail &detail);
// The selection, except the newest received message, which is never marked.
std::optional<QString> markedMessageID(const ThreadDetail &detail, const std::optional<QString> &selectedID);
// The shown message the inline reply answers; none puts the form at the end.
std::optional<QString> composeAnchorID(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose);
// Whether R would answer `message`.
bool repliesOnR(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose, const MessageDetail &message);

enum class EndSlot { Nothing, Composer, ReplyPrompt };
// What follows the last message; `isDraftOnly` is the store's answer for
// the conversation.
EndSlot endSlot(const ThreadDetail &detail, const std::optional<ComposeDraft> &compose, bool isDraftOnly);

// The messages expanded when the conversation opens: the unread ones (also
// those in `unreadWhenOpened`, marked read since), the last, and the newest
// that is not a draft.
QSet<QString> initialExpansion(const ThreadDetail &detail, const QSet<QString> &unreadWhenOpened = {});
// The conversation opens scrolled to its last message rather than its top.
bool opensAtLastMessage(const ThreadDetail &detail);

// The message a quote request acts on: the store's current message when it
// has a quote, else the newest with one; none means a beep.
std::optional<MessageDetail> quoteTarget(const ThreadDetail &detail, const std::optional<MessageDetail> &current);
// The message an attachment preview opens: the current message when it has
// attachments, else the newest with some; none means a beep.
std::optional<MessageDetail> previewTarget(const ThreadDetail &detail, const std::optional<MessageDetail> &current);
// The index the preview starts at: the attachment with row id `startId`, else 0.
int previewStartIndex(const QList<AttachmentRecord> &attachments, const std::optional<qint64> &startId);

// The message was sent from the account's own address (any letter case).
bool isOwnMessage(const MessageRecord &message, const std::optional<QString> &accountEmail);

} // namespace ReaderRules
