#pragma once

#include "ComposeDraft.h"

#include "database/Records.h"
#include "database/ViewModels.h"
#include "message/EmailAddress.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

// What an answer to a message does: answer the sender, answer everybody, or
// send the message on.
enum class ReplyKind { reply, replyAll, forward };

// Who a reply goes to.
struct ReplyRecipients {
    QList<EmailAddress> to;
    QList<EmailAddress> cc;

    bool operator==(const ReplyRecipients &) const = default;
};

// The drafts that answer or forward a message: recipients, subject, the
// quoted message and the attachments taken along. Pure functions of their
// inputs (the clock is not read; dates come from the message), shared by the
// mail store and the automatic-draft composer.
namespace ReplyDrafts {

// The subject of a reply: "Re: " in front unless it already starts with
// "re:" in any case.
QString replySubject(const QString &subject);
// The subject of a forward: "Fwd: " in front, always.
QString forwardSubject(const QString &subject);

// "On <date>, <sender> wrote:", the date in the locale's abbreviated date
// with its short time.
QString replyHeader(const MessageRecord &message, const QLocale &locale = QLocale(),
                    const QTimeZone &zone = QTimeZone::systemTimeZone());
// The block of a forward's header lines: the sender in header form, the date
// in the locale's numeric date with its short time, and `subject`.
QString forwardHeader(const MessageRecord &message, const QString &subject, const QLocale &locale = QLocale(),
                      const QTimeZone &zone = QTimeZone::systemTimeZone());
// A message date (`internalDate`, milliseconds since 1970) in one of ICU's
// date styles (an icu::DateFormat::EStyle: full, long, medium, short) with
// the short time style, in `locale` and `zone`.
QString dateText(qint64 internalDate, int icuDateStyle, const QLocale &locale, const QTimeZone &zone);
// The quoted text: the plain body, else the snippet, else nothing.
QString quoteText(const MessageRecord &message);

// Who answering `message` reaches: the To list again for one's own message,
// else its Reply-To address when that reads as one, else its sender; with
// `all`, everybody else in its To and Cc lists except those and the
// account's own address.
ReplyRecipients replyRecipients(const MessageRecord &message, bool all, const std::optional<QString> &myEmail);

// The reply to `message` with that subject (made a reply's) and recipients.
ComposeDraft replyDraft(const MessageRecord &message, const QString &subject, const ReplyRecipients &recipients);
// The forward of `message`, from the thread `threadId` with that subject,
// taking its attachments along.
ComposeDraft forwardDraft(const MessageDetail &message, const QString &threadId, const QString &subject);

// The draft for `kind` of `message` in `thread` (the thread's subject is
// used); a blank draft without a message.
ComposeDraft draft(ReplyKind kind, const ThreadDetail &thread, const MessageDetail *message,
                   const std::optional<QString> &myEmail);

} // namespace ReplyDrafts
