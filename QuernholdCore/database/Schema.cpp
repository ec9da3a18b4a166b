#include "Schema.h"

#include "database/HeaderValues.h"
#include "database/MailWriter.h"
#include "runtime/Log.h"

#include <QSet>

namespace {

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

// Counts and maps kept beside the threads so that lists, counts and searches
// need not join every thread or read whole message rows:
// - thread_label_counts: threads per label, category and trash, spam and
//   unread state (what the sidebar and the label-based lists count);
// - thread_flag_counts: threads per trash, spam, starred, draft and
//   single-message state and whether they carry "INBOX" and "SENT" (what the
//   starred, drafts and archive lists count);
// - thread_count_state: one row; while its paused is 1 the count triggers do
//   nothing;
// - message_threads: the thread of each message by the message's rowid, the
//   key of the full-text index, so that a full-text hit finds its thread
//   without reading the message row (kept by triggers on messages);
// - threads_starred, threads_drafts: the few starred threads and threads with
//   a draft by date; threads_by_id: what a list sorts a label's threads by,
//   without reading their rows.
// Every count equals the grouped count over the threads (and their
// thread_labels rows). Threads and their label rows are written and changed
// through ThreadCounts::rewriteThreads (the thread indexer's one way to
// write them), which moves the batch's threads out of their groups and back
// in with a few statements and pauses the triggers meanwhile: row triggers
// on every insert and update made a bulk import a tenth slower. Deletions by
// any other writer (a smart label's removal deletes its thread_labels rows)
// are counted by the delete triggers: a deleted thread leaves its groups
// before its thread_labels rows go (the cascade that then deletes those rows
// finds no thread). Groups that fall to zero stay, with a count of 0.
void v13ThreadCounts(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
CREATE TABLE thread_label_counts (
    label_id TEXT NOT NULL,
    category TEXT NOT NULL,
    is_trashed BOOLEAN NOT NULL,
    is_spam BOOLEAN NOT NULL,
    is_unread BOOLEAN NOT NULL,
    threads INTEGER NOT NULL,
    PRIMARY KEY (label_id, category, is_trashed, is_spam, is_unread)
) WITHOUT ROWID;
CREATE TABLE thread_flag_counts (
    is_trashed BOOLEAN NOT NULL,
    is_spam BOOLEAN NOT NULL,
    is_starred BOOLEAN NOT NULL,
    has_draft BOOLEAN NOT NULL,
    is_lone BOOLEAN NOT NULL,
    in_inbox BOOLEAN NOT NULL,
    in_sent BOOLEAN NOT NULL,
    threads INTEGER NOT NULL,
    PRIMARY KEY (is_trashed, is_spam, is_starred, has_draft, is_lone, in_inbox, in_sent)
) WITHOUT ROWID;
CREATE TABLE thread_count_state (
    paused BOOLEAN NOT NULL
);
INSERT INTO thread_count_state (paused) VALUES (0);
CREATE TABLE message_threads (
    message_rowid INTEGER PRIMARY KEY,
    thread_id TEXT NOT NULL
);
CREATE INDEX threads_starred ON threads (last_message_at) WHERE is_starred;
CREATE INDEX threads_drafts ON threads (last_message_at) WHERE has_draft;
CREATE INDEX threads_by_id ON threads (id, last_message_at, is_trashed, is_spam, category);

INSERT INTO thread_label_counts (label_id, category, is_trashed, is_spam, is_unread, threads)
SELECT x.label_id, t.category, CASE WHEN t.is_trashed THEN 1 ELSE 0 END, CASE WHEN t.is_spam THEN 1 ELSE 0 END, CASE WHEN t.unread_count > 0 THEN 1 ELSE 0 END, COUNT(*)
FROM thread_labels x JOIN threads t ON t.id = x.thread_id GROUP BY 1, 2, 3, 4, 5;
INSERT INTO thread_flag_counts (is_trashed, is_spam, is_starred, has_draft, is_lone, in_inbox, in_sent, threads)
SELECT CASE WHEN t.is_trashed THEN 1 ELSE 0 END, CASE WHEN t.is_spam THEN 1 ELSE 0 END, CASE WHEN t.is_starred THEN 1 ELSE 0 END, CASE WHEN t.has_draft THEN 1 ELSE 0 END, CASE WHEN t.message_count <= 1 THEN 1 ELSE 0 END,
           EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'INBOX'),
           EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'SENT'), COUNT(*)
FROM threads t GROUP BY 1, 2, 3, 4, 5, 6, 7;
INSERT INTO message_threads (message_rowid, thread_id) SELECT rowid, thread_id FROM messages;

CREATE TRIGGER thread_labels_count_delete AFTER DELETE ON thread_labels WHEN (SELECT paused FROM thread_count_state) IS NOT 1 BEGIN
    UPDATE thread_label_counts SET threads = threads - 1
    WHERE (label_id, category, is_trashed, is_spam, is_unread) = (SELECT OLD.label_id, t.category, CASE WHEN t.is_trashed THEN 1 ELSE 0 END, CASE WHEN t.is_spam THEN 1 ELSE 0 END, CASE WHEN t.unread_count > 0 THEN 1 ELSE 0 END FROM threads t WHERE t.id = OLD.thread_id);
END;
CREATE TRIGGER thread_labels_flags_delete AFTER DELETE ON thread_labels WHEN OLD.label_id IN ('INBOX', 'SENT') AND (SELECT paused FROM thread_count_state) IS NOT 1 BEGIN
    UPDATE thread_flag_counts SET threads = threads - 1
    WHERE (is_trashed, is_spam, is_starred, has_draft, is_lone, in_inbox, in_sent) =
          (SELECT CASE WHEN t.is_trashed THEN 1 ELSE 0 END, CASE WHEN t.is_spam THEN 1 ELSE 0 END, CASE WHEN t.is_starred THEN 1 ELSE 0 END, CASE WHEN t.has_draft THEN 1 ELSE 0 END, CASE WHEN t.message_count <= 1 THEN 1 ELSE 0 END,
                  CASE WHEN OLD.label_id = 'INBOX' THEN 1 ELSE EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'INBOX') END,
                  CASE WHEN OLD.label_id = 'SENT' THEN 1 ELSE EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'SENT') END
           FROM threads t WHERE t.id = OLD.thread_id);
    INSERT INTO thread_flag_counts (is_trashed, is_spam, is_starred, has_draft, is_lone, in_inbox, in_sent, threads)
    SELECT CASE WHEN t.is_trashed THEN 1 ELSE 0 END, CASE WHEN t.is_spam THEN 1 ELSE 0 END, CASE WHEN t.is_starred THEN 1 ELSE 0 END, CASE WHEN t.has_draft THEN 1 ELSE 0 END, CASE WHEN t.message_count <= 1 THEN 1 ELSE 0 END,
           EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'INBOX'),
           EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'SENT'), 1
    FROM threads t WHERE t.id = OLD.thread_id
    ON CONFLICT (is_trashed, is_spam, is_starred, has_draft, is_lone, in_inbox, in_sent) DO UPDATE SET threads = threads + 1;
END;
CREATE TRIGGER threads_count_delete BEFORE DELETE ON threads WHEN (SELECT paused FROM thread_count_state) IS NOT 1 BEGIN
    UPDATE thread_label_counts SET threads = threads - 1
    WHERE category = OLD.category AND is_trashed = (CASE WHEN OLD.is_trashed THEN 1 ELSE 0 END) AND is_spam = (CASE WHEN OLD.is_spam THEN 1 ELSE 0 END)
      AND is_unread = (CASE WHEN OLD.unread_count > 0 THEN 1 ELSE 0 END)
      AND label_id IN (SELECT x.label_id FROM thread_labels x WHERE x.thread_id = OLD.id);
    UPDATE thread_flag_counts SET threads = threads - 1
    WHERE (is_trashed, is_spam, is_starred, has_draft, is_lone, in_inbox, in_sent) =
          (CASE WHEN OLD.is_trashed THEN 1 ELSE 0 END, CASE WHEN OLD.is_spam THEN 1 ELSE 0 END, CASE WHEN OLD.is_starred THEN 1 ELSE 0 END, CASE WHEN OLD.has_draft THEN 1 ELSE 0 END, CASE WHEN OLD.message_count <= 1 THEN 1 ELSE 0 END,
           EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = OLD.id AND l.label_id = 'INBOX'),
           EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = OLD.id AND l.label_id = 'SENT'));
END;
CREATE TRIGGER messages_thread_insert AFTER INSERT ON messages BEGIN
    INSERT INTO message_threads (message_rowid, thread_id) VALUES (NEW.rowid, NEW.thread_id);
END;
CREATE TRIGGER messages_thread_delete AFTER DELETE ON messages BEGIN
    DELETE FROM message_threads WHERE message_rowid = OLD.rowid;
END;
CREATE TRIGGER messages_thread_update AFTER UPDATE ON messages
WHEN OLD.rowid IS NOT NEW.rowid OR OLD.thread_id IS NOT NEW.thread_id BEGIN
    DELETE FROM message_threads WHERE message_rowid = OLD.rowid;
    INSERT INTO message_threads (message_rowid, thread_id) VALUES (NEW.rowid, NEW.thread_id);
END;
)sql"));
}

// What searches read instead of whole message and thread rows:
// - message_threads also carries each message's date and size, so that the
//   date and size terms of a search (alone or beside the full-text term) are
//   tested without reading the message row, several pages of text apiece;
// - threads_hidden: the few threads in the trash or spam, which every search
//   takes away from the threads it gathered;
// - threads_flags: the thread conditions of a search (read state,
//   attachments, star, category) beside trash and spam, so that a search of
//   those alone is counted from a narrow index instead of every thread row.
void v14SearchKeys(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
DROP TRIGGER messages_thread_insert;
DROP TRIGGER messages_thread_delete;
DROP TRIGGER messages_thread_update;
DROP TABLE message_threads;
CREATE TABLE message_threads (
    message_rowid INTEGER PRIMARY KEY,
    thread_id TEXT NOT NULL,
    internal_date INTEGER NOT NULL,
    size_bytes INTEGER NOT NULL
);
INSERT INTO message_threads (message_rowid, thread_id, internal_date, size_bytes)
SELECT rowid, thread_id, internal_date, size_bytes FROM messages;
CREATE TRIGGER messages_thread_insert AFTER INSERT ON messages BEGIN
    INSERT INTO message_threads (message_rowid, thread_id, internal_date, size_bytes)
    VALUES (NEW.rowid, NEW.thread_id, NEW.internal_date, NEW.size_bytes);
END;
CREATE TRIGGER messages_thread_delete AFTER DELETE ON messages BEGIN
    DELETE FROM message_threads WHERE message_rowid = OLD.rowid;
END;
CREATE TRIGGER messages_thread_update AFTER UPDATE ON messages
WHEN OLD.rowid IS NOT NEW.rowid OR OLD.thread_id IS NOT NEW.thread_id OR OLD.internal_date IS NOT NEW.internal_date
    OR OLD.size_bytes IS NOT NEW.size_bytes BEGIN
    DELETE FROM message_threads WHERE message_rowid = OLD.rowid;
    INSERT INTO message_threads (message_rowid, thread_id, internal_date, size_bytes)
    VALUES (NEW.rowid, NEW.thread_id, NEW.internal_date, NEW.size_bytes);
END;
CREATE INDEX threads_hidden ON threads (id) WHERE is_trashed OR is_spam;
CREATE INDEX threads_flags ON threads (is_trashed, is_spam, unread_count, has_attachments, is_starred, category, id);
)sql"));
}

// Once a trigram index of the addresses and the subject; the header values
// index of "v17-header-values" took its place, and a database that had not
// built it yet is spared the work.
void v16HeaderIndex(Database &) {}

// The header values index (HeaderValues) in place of the trigram index of
// "v16-header-index", which read long lists of common trigrams and then the
// message row of every candidate. Built from the narrow search index; on a
// large mailbox with a line in the log after each step but the last.
void v17HeaderValues(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
DROP TRIGGER IF EXISTS message_headers_after_insert;
DROP TRIGGER IF EXISTS message_headers_after_delete;
DROP TRIGGER IF EXISTS message_headers_after_update;
DROP TABLE IF EXISTS message_headers;
)sql"));
    db.executeScript(HeaderValues::tablesScript());
    // Only a large mailbox takes long enough for its steps to be worth a line.
    const bool large = db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")).value_or(0) > 100'000;
    const QStringList &steps = HeaderValues::buildStatements();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        db.executeScript(steps.at(i));
        if (large && i + 1 < steps.size())
            Log::info(Log::database(), "Building the header values index: step %ld of %ld done", qint64(i + 1),
                      qint64(steps.size()));
    }
    db.executeScript(HeaderValues::triggersScript());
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
    for (qsizetype start = 0; start < messageIds.size(); start += MailWriter::idsPerStatement) {
        const QString chunk = sqlJsonArray(messageIds.mid(start, MailWriter::idsPerStatement));
        db.execute(QStringLiteral("UPDATE messages SET has_attachments = EXISTS (SELECT 1 FROM attachments a WHERE "
                                  "a.message_id = messages.id AND NOT a.is_inline)\nWHERE id IN (SELECT value FROM "
                                  "json_each(?))"),
                   chunk);
        db.execute(QStringLiteral("UPDATE threads SET has_attachments = EXISTS (SELECT 1 FROM messages m WHERE m.thread_id "
                                  "= threads.id AND m.has_attachments)\nWHERE id IN (SELECT DISTINCT thread_id FROM "
                                  "messages WHERE id IN (SELECT value FROM json_each(?)))"),
                   chunk);
    }
}

// The mark of a send whose outcome is unknown. A row that an older version
// left in "sending", or queued or failed after failed attempts, may have been
// sent: it carries the mark, with the Message-ID of its Gmail draft's message
// when the synced copy of that message tells it.
void v15DraftUnconfirmedSend(Database &db)
{
    db.executeScript(QStringLiteral(R"sql(
ALTER TABLE drafts ADD COLUMN unconfirmed_gmail_draft_id TEXT;
ALTER TABLE drafts ADD COLUMN unconfirmed_rfc_message_id TEXT;
UPDATE drafts SET unconfirmed_gmail_draft_id = gmail_draft_id,
    unconfirmed_rfc_message_id = (SELECT m.rfc_message_id FROM messages m WHERE m.id = drafts.gmail_message_id)
WHERE gmail_draft_id IS NOT NULL AND (status = 'sending' OR (status IN ('queued', 'failed') AND attempts > 0));
)sql"));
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
    // Before the slow ones: the draft sender needs its columns from the
    // start, while slow migrations may still be running.
    m.registerMigration(QStringLiteral("v15-draft-unconfirmed-send"), v15DraftUnconfirmedSend);
    m.registerMigration(QStringLiteral("v13-thread-counts"), v13ThreadCounts);
    m.registerMigration(QStringLiteral("v14-search-keys"), v14SearchKeys);
    m.registerMigration(QStringLiteral("v16-header-index"), v16HeaderIndex);
    m.registerMigration(QStringLiteral("v17-header-values"), v17HeaderValues);
    return m;
}

const QSet<QString> &slowMigrations()
{
    static const QSet<QString> slow{QStringLiteral("v6-search-index"),      QStringLiteral("v8-thread-files-index"),
                                    QStringLiteral("v9-thread-list-index"), QStringLiteral("v13-thread-counts"),
                                    QStringLiteral("v14-search-keys"),      QStringLiteral("v17-header-values")};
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
