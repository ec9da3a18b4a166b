/*
 * Moves a batch of threads between count groups with set-based SQL. Both grouping queries read the
 * current rows of threads and thread_labels, so rewriteThreads runs them twice around the caller's
 * writes: first to subtract the old groups, then to add the new ones. The table's key columns, the
 * query's output names and its GROUP BY positions have to stay in step.
 */
#include "ThreadCounts.h"

namespace ThreadCounts {

namespace {

// The count groups of the threads named in the bound JSON array, as the
// triggers of "v13-thread-counts" group them: one row per group with its
// number of threads (label groups count a thread once per label row).
const QString labelGroups = QStringLiteral(
    "SELECT x.label_id AS label_id, t.category AS category, CASE WHEN t.is_trashed THEN 1 ELSE 0 END AS is_trashed, "
    "CASE WHEN t.is_spam THEN 1 ELSE 0 END AS is_spam, CASE WHEN t.unread_count > 0 THEN 1 ELSE 0 END AS is_unread, "
    "COUNT(*) AS n\nFROM json_each(?) j CROSS JOIN threads t ON t.id = j.value CROSS JOIN thread_labels x ON "
    "x.thread_id = t.id\nWHERE 1 GROUP BY 1, 2, 3, 4, 5");
// Each thread falls into exactly one of these groups, as the labels are tested with EXISTS and not
// joined.
const QString flagGroups = QStringLiteral(
    "SELECT CASE WHEN t.is_trashed THEN 1 ELSE 0 END AS is_trashed, CASE WHEN t.is_spam THEN 1 ELSE 0 END AS is_spam, "
    "CASE WHEN t.is_starred THEN 1 ELSE 0 END AS is_starred, CASE WHEN t.has_draft THEN 1 ELSE 0 END AS has_draft, "
    "CASE WHEN t.message_count <= 1 THEN 1 ELSE 0 END AS is_lone, "
    "EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'INBOX') AS in_inbox, "
    "EXISTS (SELECT 1 FROM thread_labels l WHERE l.thread_id = t.id AND l.label_id = 'SENT') AS in_sent, "
    "COUNT(*) AS n\nFROM json_each(?) j CROSS JOIN threads t ON t.id = j.value\nWHERE 1 GROUP BY 1, 2, 3, 4, 5, 6, 7");

// The separator must stay a comma and one space, since subtraction() splits on it.
const QString labelKey = QStringLiteral("label_id, category, is_trashed, is_spam, is_unread");
const QString flagKey = QStringLiteral("is_trashed, is_spam, is_starred, has_draft, is_lone, in_inbox, in_sent");

QString subtraction(const QString &table, const QString &key, const QString &groups)
{
    QStringList matches;
    // Pairs the columns by name, giving for example "c.is_spam = d.is_spam".
    for (const QString &column : key.split(QStringLiteral(", ")))
        matches << QStringLiteral("c.%1 = d.%1").arg(column);
    return QStringLiteral("UPDATE %1 AS c SET threads = c.threads - d.n FROM (%2) d WHERE %3")
        .arg(table, groups, matches.join(QStringLiteral(" AND ")));
}

QString addition(const QString &table, const QString &key, const QString &groups)
{
    // The WHERE 1 inside the groups lets SQLite read ON CONFLICT as an upsert and not as a join
    // condition.
    return QStringLiteral("INSERT INTO %1 (%2, threads) %3\nON CONFLICT (%2) DO UPDATE SET threads = threads + excluded.threads")
        .arg(table, key, groups);
}

struct Statements {
    QString subtractLabels = subtraction(QStringLiteral("thread_label_counts"), labelKey, labelGroups);
    QString subtractFlags = subtraction(QStringLiteral("thread_flag_counts"), flagKey, flagGroups);
    QString addLabels = addition(QStringLiteral("thread_label_counts"), labelKey, labelGroups);
    QString addFlags = addition(QStringLiteral("thread_flag_counts"), flagKey, flagGroups);
};

} // namespace

void rewriteThreads(Database &db, const QStringList &threadIds, const std::function<void()> &writes)
{
    if (threadIds.isEmpty() || !db.tableExists(QStringLiteral("thread_count_state"))) {
        writes();
        return;
    }
    static const Statements statements;
    const QString ids = sqlJsonArray(threadIds);
    // The old groups can be read only before the writes. With 10 threads in a group and 3 of them
    // in the batch, 7 remain; if 1 still belongs there afterwards, the addition makes it 8.
    db.execute(statements.subtractLabels, ids);
    db.execute(statements.subtractFlags, ids);
    db.execute(QStringLiteral("UPDATE thread_count_state SET paused = 1"));
    writes();
    db.execute(QStringLiteral("UPDATE thread_count_state SET paused = 0"));
    // Deleted threads no longer join, so they are not put back.
    db.execute(statements.addLabels, ids);
    db.execute(statements.addFlags, ids);
}

} // namespace ThreadCounts
