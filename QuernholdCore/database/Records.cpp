/*
 * Turns stored message values into richer types and hashes the records that can be compared. Each
 * hash covers the same members that the record's defaulted equality compares, so equal records
 * land in the same bucket; a member added to a record belongs here too.
 */
#include "Records.h"

#include "message/EmailAddress.h"
#include "runtime/Error.h"

#include <QDateTime>
#include <QTimeZone>

QDateTime MessageRecord::dateTime() const
{
    // Keeps the milliseconds that whole seconds would lose: 1500 becomes 1.5 seconds after the
    // epoch, in UTC.
    return QDateTime::fromMSecsSinceEpoch(internalDate, QTimeZone::utc());
}

EmailAddress MessageRecord::from() const
{
    return EmailAddress{fromName, fromEmail.value_or(QString())};
}

namespace {
template<typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    // The leading 1 or 0 keeps an absent value apart from a present empty string, which equality
    // also treats as different.
    return value ? qHashMulti(seed, 1, *value) : qHashMulti(seed, 0);
}
} // namespace

size_t qHash(const AttachmentRecord &r, size_t seed)
{
    return qHashMulti(seed, r.id.value_or(-1), r.id.has_value(), r.messageId, r.attachmentId, r.filename,
                      r.mimeType.value_or(QString()), r.mimeType.has_value(), r.sizeBytes,
                      r.contentId.value_or(QString()), r.contentId.has_value(), r.isInline);
}

size_t qHash(const MessageRecord &r, size_t seed)
{
    seed = qHashMulti(seed, r.id, r.threadId, r.internalDate, r.sizeBytes, r.hasAttachments, r.quoteChecked);
    // Pointers spare copying whole bodies.
    for (const auto *o : {&r.historyId, &r.fromName, &r.fromEmail, &r.toRecipients, &r.ccRecipients,
                          &r.bccRecipients, &r.replyTo, &r.subject, &r.snippet, &r.bodyHtml, &r.bodyPlain,
                          &r.rfcMessageId, &r.inReplyTo, &r.referencesHeader, &r.bodyTrimmed})
        seed = hashOptional(*o, seed);
    return seed;
}

size_t qHash(const LabelRecord &r, size_t seed)
{
    seed = qHashMulti(seed, r.id, r.name, r.type);
    for (const auto *o : {&r.messageListVisibility, &r.labelListVisibility, &r.backgroundColor, &r.textColor})
        seed = hashOptional(*o, seed);
    return seed;
}

size_t qHash(const ThreadRecord &r, size_t seed)
{
    seed = qHashMulti(seed, r.id, r.subject, r.snippet, r.lastMessageAt, r.messageCount, r.unreadCount, r.isStarred,
                      r.hasAttachments, r.hasDraft, r.isTrashed, r.isSpam, r.participants, r.category);
    seed = hashOptional(r.lastFromName, seed);
    return hashOptional(r.lastFromEmail, seed);
}

