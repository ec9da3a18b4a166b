#pragma once

#include "database/QuoteMatcher.h"
#include "database/Records.h"
#include "database/ViewModels.h"
#include "message/Mailbox.h"
#include "timephrases/Calendar.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// The texts and small decisions of the reader's rows, footers and chips,
// apart from any view so that they can be checked line by line.
namespace ReaderTexts {

// The sender as a row names it: the name when present (even empty), else
// the address, else nothing.
QString senderName(const MessageRecord &message);
// "ann@example.com  ·  to me, Bob, cc Carol": the sender's address, then
// the To names and, when there are any, the Cc names; the account's own
// address reads "me".
QString recipientLine(const MessageRecord &message, const std::optional<QString> &accountEmail);
// The account's picture, only for mail the account itself sent.
std::optional<QUrl> avatarURL(const MessageRecord &message, const std::optional<Account> &account);
// The "R replies to this message" note shows.
bool showsReplyNote(bool repliesOnR, bool isHovering, bool isSelected);

// The quote footer's jump link: "Quotes an earlier message" or "Quotes 3
// earlier messages".
QString quoteJumpTitle(qsizetype count);
// The footer's fold button: "Show quote"/"Hide quote" for a matched quote,
// "Earlier conversation"/"Hide earlier conversation" for an unmatched one.
QString quoteToggleTitle(QuotedReply::Kind kind, bool showsQuote);
// The fold button's symbol: none for a matched quote, a chevron otherwise.
QString quoteToggleSymbol(QuotedReply::Kind kind, bool showsQuote);
QString quoteToggleHelp(QuotedReply::Kind kind);

// The reminder chip: "If no reply, tomorrow at 9:00 AM", "Back today at 3:00 PM".
QString reminderChipText(const Reminder &reminder, const QDateTime &now, const Calendar &calendar);
QString reminderChipSymbol(ReminderKind kind);

// The toolbar's "3 of 120".
QString positionText(int index, qint64 total);

} // namespace ReaderTexts
