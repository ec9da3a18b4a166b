/*
 * Decides from a parsed message's labels whether it counts as new mail, copies the fields a notice
 * needs, and hashes the result consistently with its equality.
 */
#include "NewMail.h"

#include <QSet>

std::optional<NewMail> NewMail::fromParsed(const ParsedMessage &parsed)
{
    const QSet<QString> labels(parsed.labelIds.begin(), parsed.labelIds.end());
    if (!labels.contains(SystemLabel::inbox) || !labels.contains(SystemLabel::unread))
        return std::nullopt;
    // One excluded label is enough: INBOX, UNREAD and SENT together give no notice.
    for (const QString &excluded : {SystemLabel::sent, SystemLabel::draft, SystemLabel::spam, SystemLabel::trash}) {
        if (labels.contains(excluded))
            return std::nullopt;
    }
    const MessageRecord &m = parsed.message;
    NewMail mail;
    mail.messageId = m.id;
    mail.threadId = m.threadId;
    mail.from = EmailAddress{m.fromName, m.fromEmail.value_or(QString())};
    mail.subject = m.subject;
    mail.snippet = m.snippet;
    mail.date = QDateTime::fromMSecsSinceEpoch(m.internalDate, Qt::UTC);
    mail.category = InboxCategory::from(labels);
    return mail;
}

size_t qHash(const NewMail &mail, size_t seed)
{
    // has_value() is hashed beside each optional's text so that a missing subject and an empty
    // one, which compare unequal, feed different input. The date goes in as its instant.
    return qHashMulti(seed, mail.messageId, mail.threadId, mail.from.name.value_or(QString()),
                      mail.from.name.has_value(), mail.from.email, mail.subject.value_or(QString()),
                      mail.subject.has_value(), mail.snippet.value_or(QString()), mail.snippet.has_value(),
                      mail.date.toMSecsSinceEpoch(), mail.category.rawValue());
}
