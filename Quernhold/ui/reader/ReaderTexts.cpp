/*
 * Turns message records, quotes and reminders into the short texts and symbol names the reader
 * displays. Each function works from its arguments alone; the current time and the calendar are
 * passed in as well, so equal input gives equal text. The recipient line and the avatar share one
 * test for the account's own address, which ignores letter case.
 */
#include "ReaderTexts.h"

#include "message/EmailAddress.h"
#include "timephrases/ReminderLabels.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimeZone>

namespace ReaderTexts {

namespace {

// While the account's address is unknown nothing matches, so no recipient is called "me" and no
// avatar is given.
bool isAccount(const QString &address, const std::optional<QString> &accountEmail)
{
    return accountEmail && accountEmail->compare(address, Qt::CaseInsensitive) == 0;
}

QString names(const QList<EmailAddress> &list, const std::optional<QString> &accountEmail)
{
    QStringList parts;
    parts.reserve(list.size());
    for (const EmailAddress &address : list)
        parts << (isAccount(address.email, accountEmail) ? QStringLiteral("me") : address.displayName());
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString senderName(const MessageRecord &message)
{
    if (message.fromName)
        return *message.fromName;
    return message.fromEmail.value_or(QString());
}

QString recipientLine(const MessageRecord &message, const std::optional<QString> &accountEmail)
{
    // A message without a sender address starts directly with the separator, and "to" appears even
    // when there are no recipients. The Cc part is judged by the parsed list, not the raw field,
    // so a field that yields no address adds nothing.
    QString line = message.fromEmail.value_or(QString());
    line += QStringLiteral("  \u00B7  to ");
    line += names(EmailAddress::parseList(message.toRecipients), accountEmail);
    const QList<EmailAddress> cc = EmailAddress::parseList(message.ccRecipients);
    if (!cc.isEmpty())
        line += QStringLiteral(", cc ") + names(cc, accountEmail);
    return line;
}

std::optional<QUrl> avatarURL(const MessageRecord &message, const std::optional<Account> &account)
{
    // The presence checks come first because the address is dereferenced in the last condition.
    if (!account || !account->email || !message.fromEmail || !isAccount(*message.fromEmail, account->email))
        return std::nullopt;
    return account->avatarURL;
}

bool showsReplyNote(bool repliesOnR, bool isHovering, bool isSelected)
{
    return repliesOnR && (isHovering || isSelected);
}

QString quoteJumpTitle(qsizetype count)
{
    // Just 1 takes the singular, so 0 would read "Quotes 0 earlier messages"; ConversationModel
    // avoids that by asking only when there are ids.
    if (count == 1)
        return QCoreApplication::translate("QuoteFooter", "Quotes an earlier message");
    return QCoreApplication::translate("QuoteFooter", "Quotes %1 earlier messages").arg(count);
}

QString quoteToggleTitle(QuotedReply::Kind kind, bool showsQuote)
{
    if (kind == QuotedReply::Kind::earlier)
        return showsQuote ? QStringLiteral("Hide quote") : QStringLiteral("Show quote");
    return showsQuote ? QStringLiteral("Hide earlier conversation") : QStringLiteral("Earlier conversation");
}

QString quoteToggleSymbol(QuotedReply::Kind kind, bool showsQuote)
{
    if (kind == QuotedReply::Kind::earlier)
        return {};
    // Down stands for the open state and right for the folded one.
    return showsQuote ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QString quoteToggleHelp(QuotedReply::Kind kind)
{
    return kind == QuotedReply::Kind::earlier ? QStringLiteral("Show or hide the quoted text (Q)")
                                              : QStringLiteral("Show or hide the quoted conversation (Q)");
}

QString reminderChipText(const Reminder &reminder, const QDateTime &now, const Calendar &calendar)
{
    // remindAt counts seconds since 1970 and may have a fraction: 1.5 becomes 1500 ms, and
    // anything below a millisecond is cut off. UTC only sets how the instant is expressed, it
    // doesn't move it.
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(qint64(reminder.remindAt * 1000), QTimeZone::utc());
    const QString when = reminderLabel(due, now, calendar);
    // Every kind other than noReply gets the "Back" wording, and likewise the alarm symbol below.
    return (reminder.kind == ReminderKind::noReply ? QStringLiteral("If no reply, ") : QStringLiteral("Back ")) + when;
}

QString reminderChipSymbol(ReminderKind kind)
{
    return kind == ReminderKind::noReply ? QStringLiteral("arrowshape.turn.up.left") : QStringLiteral("alarm");
}

QString positionText(int index, qint64 total)
{
    // The index counts from 0, so index 2 of 120 reads "3 of 120". An index of -1 would read "0 of
    // 120", so a caller needs a real position first.
    return QCoreApplication::translate("DetailHeader", "%1 of %2").arg(index + 1).arg(total);
}

} // namespace ReaderTexts
