/*
 * Reads the mail database for the smart-label code and hashes its value types. Two SQL fragments,
 * one leaving out messages by label and one listing the labels still to judge, are spliced into
 * larger queries, and the resulting rows become candidates pairing a message with its pending
 * label ids. Both fragments refer to the message by the alias `m`, so a query that uses them must
 * name its table that way. Other queries list labels, supply numbers for change detection and
 * gather sample conversations for label suggestions. Nothing here writes to the database.
 */
#include "SmartLabelStore.h"

#include "runtime/ClampedInteger.h"

#include <QHash>

size_t qHash(const SmartLabel &label, size_t seed)
{
    // The colour goes in as its text plus a presence flag, so a missing colour and an empty one
    // feed different input to the hash.
    return qHashMulti(seed, label.labelId, label.name, label.description, label.isEnabled, label.isSmart,
                      label.backgroundColor.value_or(QString()), label.backgroundColor.has_value(),
                      label.appliedCount);
}

size_t qHash(const SmartLabelTest::Match &match, size_t seed)
{
    return qHashMulti(seed, match.threadId, match.subject, match.from, match.probability,
                      match.date.toMSecsSinceEpoch());
}

size_t qHash(const SmartLabelTest &test, size_t seed)
{
    size_t h = qHashMulti(seed, test.checked);
    // Each match is hashed with the running value as its seed, so the order of the matches counts
    // as well as their content.
    for (const auto &match : test.matches)
        h = qHash(match, h);
    return h;
}

size_t qHash(const InboxScope &scope, size_t seed)
{
    return qHashMulti(seed, int(scope.kind), scope.count);
}

namespace MailQueries {

namespace {

// Keeps the user's own sent mail, drafts, spam and trash out.
const QString exclusion = QStringLiteral(
    "NOT EXISTS (SELECT 1 FROM message_labels o WHERE o.message_id = m.id AND o.label_id IN ('SENT', 'DRAFT', "
    "'SPAM', 'TRASH'))");

// The enabled smart labels that have not judged `m`, joined with the
// separator; NULL when none. New mail counts only labels created no later
// than the message.
QString pendingLabels(bool newMailOnly)
{
    // A classification row counts as a judgement whether or not the label was applied. Creation
    // times are in seconds and message dates in milliseconds, hence the factor: a label created at
    // 100.5 takes messages dated 100500 or later, not 100499. The separator sits inside a quoted
    // SQL literal and must match the one candidates() splits on.
    return QStringLiteral("(SELECT group_concat(s.label_id, '") + idSeparator +
           QStringLiteral("') FROM smart_labels s\n WHERE s.is_enabled ") +
           (newMailOnly ? QStringLiteral("AND CAST(s.created_at * 1000 AS INTEGER) <= m.internal_date") : QString()) +
           QStringLiteral("\n AND NOT EXISTS (SELECT 1 FROM classifications c WHERE c.message_id = m.id AND "
                          "c.label_id = s.label_id))");
}

// The condition is pasted into the SQL as it stands, so pass only fixed text, written against the
// aliases `l` and `s`. The left join keeps labels that have no smart-label row; their description
// and switch come back NULL and read as empty and off.
QList<SmartLabel> labels(Database &db, const QString &condition)
{
    QList<SmartLabel> out;
    Cursor cursor = db.query(
        QStringLiteral("SELECT l.id, l.name, l.background_color, s.label_id AS smart_id, s.description, s.is_enabled,\n"
                       "    (SELECT COUNT(*) FROM classifications c WHERE c.label_id = l.id AND c.applied) AS "
                       "applied_count\n"
                       "FROM labels l LEFT JOIN smart_labels s ON s.label_id = l.id\n"
                       "WHERE ") +
        condition + QStringLiteral("\nORDER BY l.name COLLATE NOCASE"));
    while (cursor.next()) {
        const Row row = cursor.row();
        SmartLabel label;
        label.labelId = row.text(u"id");
        label.name = row.text(u"name");
        label.description = row.optionalText(u"description").value_or(QString());
        label.isEnabled = row.get<std::optional<bool>>(u"is_enabled").value_or(false);
        label.isSmart = !row.isNull(u"smart_id");
        label.backgroundColor = row.optionalText(u"background_color");
        label.appliedCount = row.int64(u"applied_count");
        out.append(label);
    }
    return out;
}

// The query must return the message columns plus a non-NULL `pending_labels`; the callers' queries
// filter out the NULL ones.
QList<ClassificationCandidate> candidates(Cursor cursor)
{
    QList<ClassificationCandidate> out;
    while (cursor.next()) {
        const Row row = cursor.row();
        out.append(ClassificationCandidate{MessageRecord::fromRow(row),
                                           row.text(u"pending_labels").split(idSeparator)});
    }
    return out;
}

// The threads are walked newest first along their date index (the cross
// joins keep SQLite from starting at the inbox label and sorting every inbox
// conversation), so a caller's LIMIT stops the walk early. A backfill reads
// its next batch this way after every batch.
QString pendingInboxMessages(const InboxScope &scope)
{
    // This limit applies before judged messages are filtered out, so it fixes which conversations
    // are in scope. With a count of 50 and 45 of them judged, 5 remain; limiting after the filter
    // would reach into ever older mail instead.
    const QString limit = scope.kind == InboxScope::Kind::recent
                              ? QStringLiteral("\n    ORDER BY t.last_message_at DESC LIMIT ") + QString::number(scope.count)
                              : QString();
    // Each conversation is represented by its newest message that passes the exclusion, so a reply
    // by the user does not hide the mail before it. The inner query reuses the alias `m` so that
    // the exclusion tests the message being chosen. Label age is ignored here, which lets a new
    // label judge old mail.
    return QStringLiteral("SELECT * FROM (\n    SELECT m.*, t.last_message_at AS thread_date, ") + pendingLabels(false) +
           QStringLiteral(" AS pending_labels\n    FROM threads t\n"
                          "    CROSS JOIN thread_labels x ON x.thread_id = t.id AND x.label_id = 'INBOX'\n"
                          "    CROSS JOIN messages m ON m.id = (\n"
                          "        SELECT m.id FROM messages m WHERE m.thread_id = t.id AND ") +
           exclusion + QStringLiteral("\n        ORDER BY m.internal_date DESC LIMIT 1\n    )") + limit +
           QStringLiteral("\n) WHERE pending_labels IS NOT NULL");
}

// The outer ORDER BY is needed although the inner query sorts too, because IN does not carry an
// order over.
QList<LabelSuggestionInput::Conversation> conversations(Database &db, const QString &labelId, qint64 limit)
{
    QList<LabelSuggestionInput::Conversation> out;
    // The newest are chosen from the label's index and the threads' id-and-
    // date index alone: joining the threads themselves read every thread of
    // the label (for the inbox, most of the table) to keep a few.
    Cursor cursor =
        db.query(QStringLiteral("SELECT t.subject, t.last_from_name, t.last_from_email FROM threads t\n"
                                "WHERE t.id IN (\n"
                                "    SELECT b.id FROM thread_labels x CROSS JOIN threads b ON b.id = x.thread_id\n"
                                "    WHERE x.label_id = ? ORDER BY b.last_message_at DESC LIMIT ?\n"
                                ")\nORDER BY t.last_message_at DESC"),
                 labelId, limit);
    while (cursor.next()) {
        const Row row = cursor.row();
        out.append({senderText(row.optionalText(1), row.optionalText(2)), row.text(0)});
    }
    return out;
}

// The NULL test is needed because comparing NULL with != is not true in SQL, which would drop
// labels with no visibility set.
const QString visible =
    QStringLiteral("l.type = 'user' AND (l.label_list_visibility IS NULL OR l.label_list_visibility != 'labelHide')");

} // namespace

// A name without an address still gets the brackets, as in "Ana <>"; with neither, the result is
// empty.
QString senderText(const std::optional<QString> &name, const std::optional<QString> &email)
{
    if (name)
        return *name + QStringLiteral(" <") + email.value_or(QString()) + QLatin1Char('>');
    return email.value_or(QString());
}

QList<SmartLabel> smartLabels(Database &db)
{
    return labels(db, QStringLiteral("s.label_id IS NOT NULL"));
}

// A hidden user label stays listed while it has a smart-label row, so its settings remain within
// reach.
QList<SmartLabel> labelSettings(Database &db)
{
    return labels(db, QStringLiteral("l.type = 'user' AND (l.label_list_visibility IS NULL OR "
                                     "l.label_list_visibility != 'labelHide' OR s.label_id IS NOT NULL)"));
}

// Returns the message count, then the newest date; both are 0 for an empty table.
// classificationTrigger() relies on this order.
QList<qint64> messageTotals(Database &db)
{
    QList<qint64> out(2, 0);
    Cursor cursor = db.query(QStringLiteral("SELECT COUNT(*), IFNULL(MAX(internal_date), 0) FROM messages"));
    if (cursor.next()) {
        out[0] = cursor.row().optionalInt64(0).value_or(0);
        out[1] = cursor.row().optionalInt64(1).value_or(0);
    }
    return out;
}

QList<qint64> classificationTrigger(Database &db)
{
    QList<qint64> out = messageTotals(db);
    // The message totals keep the first two places; the three new ones start at 0 and take the
    // label count, the number enabled and the latest creation time.
    out.resize(5);
    Cursor cursor = db.query(
        QStringLiteral("SELECT COUNT(*), IFNULL(SUM(is_enabled), 0), IFNULL(MAX(created_at), 0) FROM smart_labels"));
    if (cursor.next()) {
        out[2] = cursor.row().optionalInt64(0).value_or(0);
        out[3] = cursor.row().optionalInt64(1).value_or(0);
        out[4] = clampedInt64(cursor.row().optionalReal(2).value_or(0));
    }
    return out;
}

QList<ClassificationCandidate> classificationCandidates(Database &db, qint64 limit)
{
    const auto earliest =
        db.fetchOne<std::optional<double>>(QStringLiteral("SELECT MIN(created_at) FROM smart_labels WHERE is_enabled"));
    // The outer optional is empty when there is no row, the inner one when MIN finds no enabled
    // label and yields NULL. Either way nothing can be pending.
    if (!earliest || !*earliest)
        return {};
    const qint64 since = clampedMilliseconds(**earliest);
    // The date bound skips mail older than the oldest enabled label, which no label could claim;
    // the pending test then checks each label's own creation time. Unlike the inbox scan, this
    // looks at single messages, so one conversation can yield several. The limit follows the
    // filter, so judged messages take up no places.
    return candidates(db.query(QStringLiteral("SELECT * FROM (\n    SELECT m.*, ") + pendingLabels(true) +
                                   QStringLiteral(" AS pending_labels FROM messages m\n    WHERE m.internal_date >= ?\n"
                                                  "    AND EXISTS (SELECT 1 FROM message_labels i WHERE i.message_id = "
                                                  "m.id AND i.label_id = 'INBOX')\n    AND ") +
                                   exclusion +
                                   QStringLiteral("\n) WHERE pending_labels IS NOT NULL\nORDER BY internal_date DESC "
                                                  "LIMIT ?"),
                               since, limit));
}

QList<ClassificationCandidate> inboxCandidates(Database &db, const InboxScope &scope, qint64 limit)
{
    // There is no offset: once a batch's classifications are stored, its messages drop out and the
    // same call returns the next ones. Messages left unjudged come back.
    return candidates(
        db.query(pendingInboxMessages(scope) + QStringLiteral(" ORDER BY thread_date DESC LIMIT ?"), limit));
}

qint64 inboxPendingCount(Database &db, const InboxScope &scope)
{
    // Counting over the same SQL as inboxCandidates() keeps the two in agreement. It counts
    // messages, one per conversation, however many labels each still awaits. The first value_or
    // flattens the nested optional, the second turns NULL into 0.
    return db.fetchOne<std::optional<qint64>>(QStringLiteral("SELECT COUNT(*) FROM (") + pendingInboxMessages(scope) +
                                              QStringLiteral(")"))
        .value_or(std::nullopt)
        .value_or(0);
}

// Picks one message per conversation as the inbox scan does, but regardless of what has been
// judged.
QList<MessageRecord> recentInboxMessages(Database &db, qint64 limit)
{
    return db.fetchAll<MessageRecord>(
        QStringLiteral("SELECT m.* FROM threads t\nJOIN thread_labels x ON x.thread_id = t.id AND x.label_id = "
                       "'INBOX'\nJOIN messages m ON m.id = (\n    SELECT m.id FROM messages m WHERE m.thread_id = t.id "
                       "AND ") +
            exclusion + QStringLiteral("\n    ORDER BY m.internal_date DESC LIMIT 1\n)\nORDER BY t.last_message_at DESC "
                                       "LIMIT ?"),
        limit);
}

LabelSuggestionInput suggestionInput(Database &db)
{
    LabelSuggestionInput input;
    input.labels = db.fetchAll<QString>(QStringLiteral("SELECT l.name FROM labels l WHERE ") + visible +
                                        QStringLiteral(" ORDER BY l.name COLLATE NOCASE"));
    QList<std::pair<QString, QString>> undescribed;
    {
        // Labels with no smart-label row count as undescribed too, since the left join gives them
        // a NULL description. Those with the most conversations come first, so the 12 places go to
        // the labels with most to learn from. The enclosing block ends the cursor before further
        // queries run.
        Cursor cursor = db.query(
            QStringLiteral("SELECT l.id, l.name FROM labels l LEFT JOIN smart_labels s ON s.label_id = l.id\nWHERE ") +
                visible +
                QStringLiteral(" AND IFNULL(s.description, '') = ''\nORDER BY (SELECT COUNT(*) FROM thread_labels x "
                               "WHERE x.label_id = l.id) DESC, l.name COLLATE NOCASE\nLIMIT ?"),
            qint64(12));
        while (cursor.next())
            undescribed.append({cursor.row().text(0), cursor.row().text(1)});
    }
    input.conversations = conversations(db, QStringLiteral("INBOX"), 150);
    // At 8 conversations for each of up to 12 labels, this adds at most 96 to the 150 from the
    // inbox, which bounds the size of the input.
    for (const auto &[id, name] : undescribed)
        input.describe.append({name, conversations(db, id, 8)});
    return input;
}

} // namespace MailQueries
