#include "MailQueries.h"

namespace MailQueries {

namespace {
QString likePattern(const QString &value)
{
    // Deliberately unescaped: "%" and "_" typed by the user act as wildcards.
    return QLatin1Char('%') + value + QLatin1Char('%');
}
} // namespace

void appendSearchConditions(const SearchQuery &query, QStringList &conditions, SqlArguments &arguments)
{
    QStringList messageTerms;
    SqlArguments messageArguments;
    bool fullText = false;

    if (!query.freeText.isEmpty()) {
        if (const std::optional<QString> pattern = SearchQuery::fullTextPattern(query.freeText)) {
            messageTerms << QStringLiteral("messages_fts MATCH ?");
            messageArguments << *pattern;
            fullText = true;
        }
    }
    if (query.from) {
        const QString pattern = likePattern(*query.from);
        messageTerms << QStringLiteral("(m.from_email LIKE ? OR m.from_name LIKE ?)");
        messageArguments << pattern << pattern;
    }
    if (query.to) {
        const QString pattern = likePattern(*query.to);
        messageTerms << QStringLiteral("(m.to_recipients LIKE ? OR m.cc_recipients LIKE ? OR m.bcc_recipients LIKE ?)");
        messageArguments << pattern << pattern << pattern;
    }
    if (query.subject) {
        messageTerms << QStringLiteral("m.subject LIKE ?");
        messageArguments << likePattern(*query.subject);
    }
    if (query.after) {
        messageTerms << QStringLiteral("m.internal_date >= ?");
        messageArguments << qint64(query.after->toMSecsSinceEpoch());
    }
    if (query.before) {
        messageTerms << QStringLiteral("m.internal_date < ?");
        messageArguments << qint64(query.before->toMSecsSinceEpoch());
    }
    if (query.largerThan) {
        messageTerms << QStringLiteral("m.size_bytes > ?");
        messageArguments << *query.largerThan;
    }
    if (query.smallerThan) {
        messageTerms << QStringLiteral("m.size_bytes < ?");
        messageArguments << *query.smallerThan;
    }
    if (query.filename) {
        messageTerms << QStringLiteral(
            "EXISTS (SELECT 1 FROM attachments a WHERE a.message_id = m.id AND a.filename LIKE ?)");
        messageArguments << likePattern(*query.filename);
    }

    if (!messageTerms.isEmpty()) {
        QString condition = QStringLiteral("t.id IN (SELECT m.thread_id FROM messages m ");
        if (fullText)
            condition += QStringLiteral("JOIN messages_fts ON messages_fts.rowid = m.rowid");
        condition += QStringLiteral(" WHERE ") + messageTerms.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        conditions << condition;
        arguments << messageArguments;
    }

    if (query.isUnread)
        conditions << (*query.isUnread ? QStringLiteral("t.unread_count > 0") : QStringLiteral("t.unread_count = 0"));
    if (query.isStarred)
        conditions << (*query.isStarred ? QStringLiteral("t.is_starred") : QStringLiteral("NOT t.is_starred"));
    if (query.hasAttachment)
        conditions << QStringLiteral("t.has_attachments");
    if (query.category) {
        conditions << QStringLiteral("t.category = ?");
        arguments << *query.category;
    }
    if (query.label) {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM thread_labels x LEFT JOIN labels lb ON lb.id = x.label_id WHERE x.thread_id = t.id "
            "AND (x.label_id = ? OR lower(lb.name) = lower(?)))");
        arguments << *query.label << *query.label;
    }

    const QString mailbox = query.mailbox.value_or(QString());
    if (mailbox == u"trash") {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'TRASH')");
        return;
    }
    if (mailbox == u"spam") {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'SPAM')");
        return;
    }
    conditions << QStringLiteral("NOT t.is_trashed AND NOT t.is_spam");
    QString labelId;
    if (mailbox == u"inbox")
        labelId = QStringLiteral("INBOX");
    else if (mailbox == u"sent")
        labelId = QStringLiteral("SENT");
    else if (mailbox == u"drafts" || mailbox == u"draft")
        labelId = QStringLiteral("DRAFT");
    else if (mailbox == u"starred")
        labelId = QStringLiteral("STARRED");
    if (!labelId.isEmpty()) {
        conditions << QStringLiteral(
            "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)");
        arguments << labelId;
    } else if (mailbox == u"archive") {
        conditions << QStringLiteral(
            "NOT EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'INBOX')");
    }
}

} // namespace MailQueries
