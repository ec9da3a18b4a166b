/*
 * Builds the compose drafts that answer or forward a mail. draft() picks the path by kind: a
 * forward goes through forwardDraft(), both reply kinds go through replyRecipients() and then
 * replyDraft(). These fill the subject, the quote header and the quoted text from the small
 * helpers above them, and both headers get their date from dateText(), each with its own date
 * style. No state is kept between calls.
 */
#include "ReplyDrafts.h"

#include <QSet>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

QString ReplyDrafts::dateText(qint64 internalDate, int icuDateStyle, const QLocale &locale, const QTimeZone &zone)
{
    const auto dateStyle = static_cast<icu::DateFormat::EStyle>(icuDateStyle);
    // Cuts the date down to whole seconds: 1999 ms becomes 1000 ms.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch((internalDate / 1000) * 1000, zone);
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort, icuLocale));
    // Without an ICU formatter the text falls back to Qt's short format, whatever date style was
    // asked for.
    if (!format)
        return locale.toString(date, QLocale::ShortFormat);
    const QByteArray zoneId = zone.id();
    // The formatter takes ownership of the zone object, so it must not be deleted here. ICU
    // answers an id it does not know with a GMT-like zone rather than null.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

QString ReplyDrafts::replySubject(const QString &subject)
{
    // Keeps prefixes from piling up: "RE: Lunch" comes back unchanged, while "Lunch" becomes "Re:
    // Lunch".
    if (subject.toLower().startsWith(QLatin1String("re:")))
        return subject;
    return QStringLiteral("Re: ") + subject;
}

QString ReplyDrafts::forwardSubject(const QString &subject)
{
    return QStringLiteral("Fwd: ") + subject;
}

QString ReplyDrafts::replyHeader(const MessageRecord &message, const QLocale &locale, const QTimeZone &zone)
{
    return QStringLiteral("On ") + dateText(message.internalDate, icu::DateFormat::kMedium, locale, zone)
           + QStringLiteral(", ") + message.from().displayName() + QStringLiteral(" wrote:");
}

QString ReplyDrafts::forwardHeader(const MessageRecord &message, const QString &subject, const QLocale &locale,
                                   const QTimeZone &zone)
{
    return QStringLiteral("---------- Forwarded message ----------\nFrom: ") + message.from().headerText()
           + QStringLiteral("\nDate: ") + dateText(message.internalDate, icu::DateFormat::kShort, locale, zone)
           + QStringLiteral("\nSubject: ") + subject;
}

QString ReplyDrafts::quoteText(const MessageRecord &message)
{
    // The choice goes by presence, not by length: a plain body that is present but empty still
    // wins over the snippet.
    return message.bodyPlain.value_or(message.snippet.value_or(QString()));
}

ReplyRecipients ReplyDrafts::replyRecipients(const MessageRecord &message, bool all,
                                             const std::optional<QString> &myEmail)
{
    ReplyRecipients out;
    // Both addresses must be known for a message to count as one's own; if either is missing, the
    // reply goes to Reply-To or the sender.
    const bool isOwn = myEmail && message.fromEmail && myEmail->compare(*message.fromEmail, Qt::CaseInsensitive) == 0;
    if (isOwn) {
        out.to = EmailAddress::parseList(message.toRecipients);
    } else if (const std::optional<EmailAddress> replyTo =
                   message.replyTo ? EmailAddress::parse(*message.replyTo) : std::nullopt) {
        out.to = {*replyTo};
    } else {
        out.to = {message.from()};
    }
    if (!all)
        return out;
    // Holds lower-case addresses, so the comparison ignores case. With To holding ann, a message
    // sent to Ann, me and Bob with Cc Cleo gives a Cc of Bob and Cleo.
    QSet<QString> excluded;
    for (const EmailAddress &address : std::as_const(out.to))
        excluded.insert(address.email.toLower());
    excluded.insert(myEmail.value_or(QString()).toLower());
    const QList<EmailAddress> others =
        EmailAddress::parseList(message.toRecipients) + EmailAddress::parseList(message.ccRecipients);
    for (const EmailAddress &address : others) {
        if (!excluded.contains(address.email.toLower()))
            out.cc.append(address);
    }
    return out;
}

ComposeDraft ReplyDrafts::replyDraft(const MessageRecord &message, const QString &subject,
                                     const ReplyRecipients &recipients)
{
    ComposeDraft draft;
    draft.to = EmailAddress::headerList(recipients.to);
    draft.cc = EmailAddress::headerList(recipients.cc);
    draft.subject = replySubject(subject);
    // The header is built with the default arguments, so its date appears in the default locale
    // and the system time zone.
    draft.quote = ComposeQuote{replyHeader(message), quoteText(message), false};
    draft.threadId = message.threadId;
    draft.replyToMessageId = message.id;
    draft.sourceThreadId = message.threadId;
    return draft;
}

ComposeDraft ReplyDrafts::forwardDraft(const MessageDetail &message, const QString &threadId, const QString &subject)
{
    ComposeDraft draft;
    draft.subject = forwardSubject(subject);
    // Unlike a reply, a forward sets neither recipients nor threadId nor replyToMessageId; only
    // sourceThreadId ties it to the thread it came from. The header shows the subject without the
    // "Fwd: " prefix.
    draft.quote = ComposeQuote{forwardHeader(message.message, subject), quoteText(message.message), true};
    draft.sourceThreadId = threadId;
    for (const AttachmentRecord &attachment : message.attachments)
        draft.attachments.append(OutgoingAttachment::fromOriginal(attachment));
    return draft;
}

ComposeDraft ReplyDrafts::draft(ReplyKind kind, const ThreadDetail &thread, const MessageDetail *message,
                                const std::optional<QString> &myEmail)
{
    // Must come before the branches below, since both dereference the message.
    if (!message)
        return ComposeDraft{};
    const QString &subject = thread.summary.record.subject;
    if (kind == ReplyKind::forward)
        return forwardDraft(*message, thread.summary.record.id, subject);
    return replyDraft(message->message, subject,
                      replyRecipients(message->message, kind == ReplyKind::replyAll, myEmail));
}
