#include "Schema.h"

#include <QSet>

namespace {

constexpr qsizetype maxIdsPerStatement = 500;

void v1(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
CREATE TABLE labels (
    id TEXT NOT NULL PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    message_list_visibility TEXT,
    label_list_visibility TEXT,
    background_color TEXT,
    text_color TEXT
);
CREATE TABLE messages (
    id TEXT NOT NULL PRIMARY KEY,
    thread_id TEXT NOT NULL,
    history_id TEXT,
    internal_date INTEGER NOT NULL,
    from_name TEXT,
    from_email TEXT,
    to_recipients TEXT,
    cc_recipients TEXT,
    bcc_recipients TEXT,
    reply_to TEXT,
    subject TEXT,
    snippet TEXT,
    body_html TEXT,
    body_plain TEXT,
    size_bytes INTEGER NOT NULL DEFAULT 0,
    rfc_message_id TEXT,
    in_reply_to TEXT,
    references_header TEXT,
    has_attachments BOOLEAN NOT NULL DEFAULT 0
);
CREATE INDEX messages_thread_date ON messages (thread_id, internal_date);
CREATE TABLE message_labels (
    message_id TEXT NOT NULL REFERENCES messages (id) ON DELETE CASCADE,
    label_id TEXT NOT NULL,
    PRIMARY KEY (message_id, label_id)
);
CREATE INDEX message_labels_label ON message_labels (label_id);
CREATE TABLE attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id TEXT NOT NULL REFERENCES messages (id) ON DELETE CASCADE,
    attachment_id TEXT NOT NULL,
    filename TEXT NOT NULL,
    mime_type TEXT,
    size_bytes INTEGER NOT NULL DEFAULT 0,
    content_id TEXT,
    is_inline BOOLEAN NOT NULL DEFAULT 0
);
CREATE INDEX attachments_message ON attachments (message_id);
CREATE INDEX attachments_content_id ON attachments (message_id, content_id);
CREATE VIRTUAL TABLE messages_fts USING fts5 (
    subject, from_name, from_email, to_recipients, body_plain,
    content = 'messages', tokenize = 'porter unicode61'
);
CREATE TRIGGER messages_fts_after_insert AFTER INSERT ON messages BEGIN
    INSERT INTO messages_fts (rowid, subject, from_name, from_email, to_recipients, body_plain)
    VALUES (new.rowid, new.subject, new.from_name, new.from_email, new.to_recipients, new.body_plain);
END;
CREATE TRIGGER messages_fts_after_delete AFTER DELETE ON messages BEGIN
    INSERT INTO messages_fts (messages_fts, rowid, subject, from_name, from_email, to_recipients, body_plain)
    VALUES ('delete', old.rowid, old.subject, old.from_name, old.from_email, old.to_recipients, old.body_plain);
END;
CREATE TRIGGER messages_fts_after_update AFTER UPDATE ON messages BEGIN
    INSERT INTO messages_fts (messages_fts, rowid, subject, from_name, from_email, to_recipients, body_plain)
    VALUES ('delete', old.rowid, old.subject, old.from_name, old.from_email, old.to_recipients, old.body_plain);
    INSERT INTO messages_fts (rowid, subject, from_name, from_email, to_recipients, body_plain)
    VALUES (new.rowid, new.subject, new.from_name, new.from_email, new.to_recipients, new.body_plain);
END;
INSERT INTO messages_fts (messages_fts) VALUES ('rebuild');
CREATE TABLE threads (
    id TEXT NOT NULL PRIMARY KEY,
    subject TEXT NOT NULL,
    snippet TEXT NOT NULL,
    last_message_at INTEGER NOT NULL,
    message_count INTEGER NOT NULL,
    unread_count INTEGER NOT NULL,
    is_starred BOOLEAN NOT NULL,
    has_attachments BOOLEAN NOT NULL,
    has_draft BOOLEAN NOT NULL,
    is_trashed BOOLEAN NOT NULL,
    is_spam BOOLEAN NOT NULL,
    participants TEXT NOT NULL,
    last_from_name TEXT,
    last_from_email TEXT,
    category TEXT NOT NULL
);
CREATE INDEX threads_date ON threads (last_message_at);
CREATE TABLE thread_labels (
    thread_id TEXT NOT NULL REFERENCES threads (id) ON DELETE CASCADE,
    label_id TEXT NOT NULL,
    PRIMARY KEY (thread_id, label_id)
);
CREATE INDEX thread_labels_label ON thread_labels (label_id, thread_id);
CREATE TABLE sync_state (
    id INTEGER PRIMARY KEY,
    last_history_id TEXT,
    status TEXT NOT NULL,
    error_message TEXT,
    last_synced_at DOUBLE,
    full_sync_anchor TEXT,
    full_sync_page_token TEXT,
    full_sync_processed INTEGER NOT NULL,
    full_sync_total INTEGER NOT NULL
);
CREATE TABLE full_sync_seen (
    message_id TEXT NOT NULL PRIMARY KEY
);
CREATE TABLE outbox (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    payload TEXT NOT NULL,
    attempts INTEGER NOT NULL,
    next_attempt_at DOUBLE NOT NULL,
    created_at DOUBLE NOT NULL,
    last_error TEXT
);
CREATE INDEX outbox_thread ON outbox (thread_id);
CREATE TABLE account (
    id INTEGER PRIMARY KEY,
    user_id TEXT NOT NULL,
    email TEXT,
    name TEXT,
    avatar_url TEXT,
    session_state TEXT NOT NULL
);
CREATE TABLE drafts (
    id TEXT NOT NULL PRIMARY KEY,
    gmail_draft_id TEXT,
    thread_id TEXT,
    in_reply_to_message_id TEXT,
    to_recipients TEXT NOT NULL,
    cc_recipients TEXT NOT NULL,
    bcc_recipients TEXT NOT NULL,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    updated_at DOUBLE NOT NULL,
    status TEXT NOT NULL
);
)sql"));
}

void v2Reminders(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
CREATE TABLE reminders (
    thread_id TEXT NOT NULL PRIMARY KEY,
    kind TEXT NOT NULL,
    remind_at DOUBLE NOT NULL,
    created_at DOUBLE NOT NULL,
    fired_at DOUBLE
);
CREATE INDEX reminders_due ON reminders (fired_at, remind_at);
)sql"));
}

void v4Quotes(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
ALTER TABLE messages ADD COLUMN body_trimmed TEXT;
ALTER TABLE messages ADD COLUMN quote_checked BOOLEAN NOT NULL DEFAULT 0;
)sql"));
}

void v6SearchIndex(Database &db)
{
    db.executeScript(QStringLiteral(
        "CREATE INDEX messages_search ON messages (from_email, from_name, to_recipients, cc_recipients, "
        "bcc_recipients, subject, internal_date, size_bytes, thread_id)"));
}

void v7Drafts(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
DROP TABLE drafts;
CREATE TABLE drafts (
    id TEXT NOT NULL PRIMARY KEY,
    status TEXT NOT NULL,
    gmail_draft_id TEXT,
    gmail_message_id TEXT,
    thread_id TEXT,
    in_reply_to_message_id TEXT,
    to_recipients TEXT NOT NULL,
    cc_recipients TEXT NOT NULL,
    bcc_recipients TEXT NOT NULL,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    is_html BOOLEAN NOT NULL,
    attachments TEXT NOT NULL,
    compose BLOB,
    no_reply_days INTEGER,
    send_at DOUBLE,
    cloud_scheduled BOOLEAN NOT NULL,
    attempts INTEGER NOT NULL,
    next_attempt_at DOUBLE NOT NULL,
    error TEXT,
    created_at DOUBLE NOT NULL,
    updated_at DOUBLE NOT NULL,
    uploaded BOOLEAN NOT NULL,
    upload_at DOUBLE
);
CREATE INDEX index_drafts_on_gmail_message_id ON drafts (gmail_message_id);
)sql"));
}

void v8ThreadFilesIndex(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
CREATE INDEX messages_thread_date_id ON messages (thread_id, internal_date, id);
DROP INDEX messages_thread_date;
)sql"));
}

void v9ThreadListIndex(Database &db)
{
    db.executeScript(QStringLiteral(
        "CREATE INDEX threads_list ON threads (last_message_at, is_trashed, is_spam, has_draft, is_starred, "
        "category, message_count, id)"));
}

void v10DraftSyncedAt(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
ALTER TABLE drafts ADD COLUMN synced_at DOUBLE;
UPDATE drafts SET synced_at = updated_at WHERE uploaded OR upload_at IS NULL;
ALTER TABLE drafts DROP COLUMN uploaded;
ALTER TABLE drafts DROP COLUMN upload_at;
)sql"));
}

void v12RemindersCloud(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
ALTER TABLE reminders ADD COLUMN cloud_synced BOOLEAN NOT NULL DEFAULT 0;
CREATE TABLE reminder_cancels (
    thread_id TEXT NOT NULL PRIMARY KEY
);
)sql"));
}

// The inline-image address form: letters, marks and numbers stay, every
// other character becomes %XX of its UTF-8 bytes.
QString percentEncodeContentId(const QString &contentId)
{
    QString out;
    for (char32_t cp : contentId.toUcs4()) {
        const auto category = QChar::category(cp);
        const bool keep = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                          (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        const QString ch = QString::fromUcs4(&cp, 1);
        if (keep) {
            out += ch;
        } else {
            for (unsigned char byte : ch.toUtf8())
                out += QStringLiteral("%%1").arg(uint(byte), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

} // namespace

namespace Schema {

void makeEmbeddedImagesInline(Database &db)
{
    QStringList messageIds;
    QSet<QString> seen;
    std::vector<std::pair<qint64, QString>> toMark;
    {
        Cursor cursor = db.query(QStringLiteral(
            "SELECT a.id, a.message_id, a.content_id, m.body_html FROM attachments a JOIN messages m ON m.id = "
            "a.message_id\nWHERE NOT a.is_inline AND a.content_id IS NOT NULL AND a.mime_type LIKE 'image/%' AND "
            "m.body_html IS NOT NULL"));
        while (cursor.next()) {
            const Row row = cursor.row();
            const qint64 id = row.int64(0);
            const QString messageId = row.text(1);
            const QString contentId = row.text(2);
            const QString html = row.text(3);
            if (contentId.isEmpty())
                continue;
            const QString address =
                QStringLiteral("quernhold-cid://") + messageId + u'/' + percentEncodeContentId(contentId);
            if (!html.contains(address))
                continue;
            toMark.emplace_back(id, messageId);
        }
    }
    for (const auto &[id, messageId] : toMark) {
        db.execute(QStringLiteral("UPDATE attachments SET is_inline = 1 WHERE id = ?"), id);
        if (!seen.contains(messageId)) {
            seen.insert(messageId);
            messageIds << messageId;
        }
    }
    // Id lists are bound at most 500 per statement, whatever SQLite's limit.
    for (qsizetype start = 0; start < messageIds.size(); start += maxIdsPerStatement) {
        const QStringList chunk = messageIds.mid(start, maxIdsPerStatement);
        SqlArguments arguments;
        for (const QString &id : chunk)
            arguments << id;
        const QString placeholders = sqlPlaceholders(chunk.size());
        db.executeArguments(QStringLiteral("UPDATE messages SET has_attachments = EXISTS (SELECT 1 FROM attachments a "
                                           "WHERE a.message_id = messages.id AND NOT a.is_inline)\nWHERE id IN (") +
                                placeholders + u')',
                            arguments);
        db.executeArguments(QStringLiteral("UPDATE threads SET has_attachments = EXISTS (SELECT 1 FROM messages m "
                                           "WHERE m.thread_id = threads.id AND m.has_attachments)\nWHERE id IN "
                                           "(SELECT DISTINCT thread_id FROM messages WHERE id IN (") +
                                placeholders + QStringLiteral("))"),
                            arguments);
    }
}

DatabaseMigrator migrator()
{
    DatabaseMigrator m;
    m.registerMigration(QStringLiteral("v1"), v1);
    m.registerMigration(QStringLiteral("v2-reminders"), v2Reminders);
    registerSmartLabels(m);
    m.registerMigration(QStringLiteral("v4-quotes"), v4Quotes);
    m.registerMigration(QStringLiteral("v5-embedded-images"), makeEmbeddedImagesInline);
    m.registerMigration(QStringLiteral("v6-search-index"), v6SearchIndex);
    m.registerMigration(QStringLiteral("v7-drafts"), v7Drafts);
    m.registerMigration(QStringLiteral("v8-thread-files-index"), v8ThreadFilesIndex);
    m.registerMigration(QStringLiteral("v9-thread-list-index"), v9ThreadListIndex);
    m.registerMigration(QStringLiteral("v10-draft-synced-at"), v10DraftSyncedAt);
    registerAutoDrafts(m);
    m.registerMigration(QStringLiteral("v12-reminders-cloud"), v12RemindersCloud);
    return m;
}

const QSet<QString> &slowMigrations()
{
    static const QSet<QString> slow{QStringLiteral("v6-search-index"), QStringLiteral("v8-thread-files-index"),
                                    QStringLiteral("v9-thread-list-index")};
    return slow;
}

std::optional<QString> lastMigrationAtOpen(const QSet<QString> &applied)
{
    const QStringList ids = migrator().identifiers();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (slowMigrations().contains(ids.at(i)) && !applied.contains(ids.at(i))) {
            if (i == 0)
                return std::nullopt;
            return ids.at(i - 1);
        }
    }
    return std::nullopt;
}

} // namespace Schema
