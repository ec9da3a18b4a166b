#include "DatabaseTestSupport.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "MessageGenerator.h"

#include "database/BulkImport.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/MailWriter.h"
#include "database/ThreadCounts.h"
#include "database/ThreadLists.h"
#include "message/GmailDTO.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>

// The list pages and counts, computed over the counts and maps that triggers
// keep, against the list statements kept here exactly as written, on a
// generated mailbox with every kind of thread, before and after it changes
// through the write path.
namespace {

const QString separator = QString(QChar(0x1F));

// ---- the statements as written, the reference ----

const QString summaryColumns = QStringLiteral("t.*, (SELECT group_concat(label_id, '") + separator
    + QStringLiteral("') FROM thread_labels l WHERE l.thread_id = t.id) AS label_ids,\n"
                     "r.kind AS reminder_kind, r.remind_at AS reminder_at, r.fired_at AS reminder_fired_at");
const QString membership = QStringLiteral("+t.id IN (SELECT thread_id FROM thread_labels WHERE label_id = ?)");
const QString notTrashedOrSpam = QStringLiteral("NOT t.is_trashed AND NOT t.is_spam");
const QString inboxKey = QStringLiteral("MAX(t.last_message_at, IFNULL(CAST(r.fired_at * 1000 AS INTEGER), 0))");

struct Where {
    QStringList conditions;
    SqlArguments arguments;
    QString sortKey = QStringLiteral("t.last_message_at");
    QString direction = QStringLiteral("DESC");

    QString clause() const
    {
        return conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
};

Where referenceWhere(const ThreadFilter &filter)
{
    Where w;
    if (filter.kind() == ThreadFilter::Kind::label) {
        w.conditions << membership << notTrashedOrSpam;
        w.arguments << *filter.labelId();
        return w;
    }
    if (filter.kind() == ThreadFilter::Kind::search) {
        // The search conditions themselves are pinned, text by text, by the
        // search query tests.
        MailQueries::appendSearchConditions(*filter.searchQuery(), w.conditions, w.arguments);
        return w;
    }
    switch (filter.mailboxValue()->value()) {
    case Mailbox::inbox:
        w.sortKey = inboxKey;
        w.conditions << membership;
        w.arguments << QStringLiteral("INBOX");
        if (filter.category()) {
            w.conditions << QStringLiteral("t.category = ?");
            w.arguments << filter.category()->rawValue();
        }
        break;
    case Mailbox::starred:
        w.conditions << QStringLiteral("t.is_starred") << notTrashedOrSpam;
        break;
    case Mailbox::reminders:
        w.sortKey = QStringLiteral("r.remind_at");
        w.direction = QStringLiteral("ASC");
        w.conditions << QStringLiteral("r.thread_id IS NOT NULL AND r.fired_at IS NULL") << notTrashedOrSpam;
        break;
    case Mailbox::sent:
        w.conditions << membership << notTrashedOrSpam;
        w.arguments << QStringLiteral("SENT");
        break;
    case Mailbox::drafts:
        w.conditions << QStringLiteral("t.has_draft") << notTrashedOrSpam;
        break;
    case Mailbox::archive:
        w.conditions << QStringLiteral("NOT +t.id IN (SELECT thread_id FROM thread_labels WHERE label_id = ?)")
                     << notTrashedOrSpam
                     << QStringLiteral("NOT (t.has_draft AND t.message_count <= 1 AND NOT +t.id IN (SELECT thread_id FROM "
                                       "thread_labels WHERE label_id = ?))");
        w.arguments << QStringLiteral("INBOX") << QStringLiteral("SENT");
        break;
    case Mailbox::spam:
        w.conditions << membership;
        w.arguments << QStringLiteral("SPAM");
        break;
    case Mailbox::trash:
        w.conditions << membership;
        w.arguments << QStringLiteral("TRASH");
        break;
    }
    return w;
}

// Each row of the page with its sort key.
QList<std::pair<QString, ThreadSummary>> referencePage(Database &db, const ThreadFilter &filter, int limit)
{
    const Where w = referenceWhere(filter);
    const QString sql = QStringLiteral("SELECT ") + summaryColumns + QStringLiteral(", CAST(page.sort_key AS TEXT) AS page_key")
        + QStringLiteral("\nFROM (\n    SELECT t.id AS id, ") + w.sortKey
        + QStringLiteral(" AS sort_key\n    FROM threads t LEFT JOIN reminders r ON r.thread_id = t.id\n    ") + w.clause()
        + QStringLiteral("\n    ORDER BY sort_key ") + w.direction + QStringLiteral("\n    LIMIT ") + QString::number(limit)
        + QStringLiteral("\n) page\nCROSS JOIN threads t ON t.id = page.id\nLEFT JOIN reminders r ON r.thread_id = "
                         "t.id\nORDER BY page.sort_key ")
        + w.direction;
    QList<std::pair<QString, ThreadSummary>> rows;
    QList<ThreadSummary> summaries;
    QStringList keys;
    Cursor cursor = db.queryArguments(sql, w.arguments);
    while (cursor.next()) {
        const Row row = cursor.row();
        keys << row.optionalText(u"page_key").value_or(QString());
        summaries << MailQueries::summary(row);
    }
    summaries = MailQueries::withAttachments(db, summaries);
    for (qsizetype i = 0; i < summaries.size(); ++i)
        rows.append({keys.at(i), summaries.at(i)});
    return rows;
}

qint64 referenceCount(Database &db, const ThreadFilter &filter)
{
    const Where w = referenceWhere(filter);
    return db
        .fetchOneArguments<qint64>(
            QStringLiteral("SELECT COUNT(*) FROM threads t LEFT JOIN reminders r ON r.thread_id = t.id ") + w.clause(),
            w.arguments)
        .value_or(0);
}

MailboxCounts referenceCounts(Database &db)
{
    MailboxCounts out;
    Cursor categories = db.query(QStringLiteral(
        "SELECT t.category, COUNT(*) AS total, SUM(t.unread_count > 0) AS unread FROM threads t\n"
        "JOIN thread_labels x ON x.thread_id = t.id AND x.label_id = 'INBOX'\nGROUP BY t.category"));
    while (categories.next()) {
        const Row row = categories.row();
        const std::optional<InboxCategory> category = InboxCategory::fromRawValue(row.text(u"category"));
        if (!category)
            continue;
        const qint64 unread = row.int64(u"unread");
        const qint64 total = row.int64(u"total");
        if (unread > 0)
            out.categoryUnread.insert(*category, unread);
        out.categoryTotal.insert(*category, total);
        out.inboxUnread += unread;
        out.inboxTotal += total;
    }
    Cursor reminders = db.query(QStringLiteral("SELECT COUNT(*) AS n, MIN(r.remind_at) AS next FROM reminders r JOIN "
                                               "threads t ON t.id = r.thread_id WHERE r.fired_at IS NULL"));
    if (reminders.next()) {
        out.reminders = reminders.row().int64(u"n");
        out.nextReminderAt = reminders.row().optionalReal(u"next");
    }
    out.starred =
        db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads WHERE is_starred AND NOT is_trashed AND NOT is_spam"))
            .value_or(0);
    out.drafts =
        db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads WHERE has_draft AND NOT is_trashed")).value_or(0);
    Cursor labels = db.query(QStringLiteral(
        "SELECT x.label_id, COUNT(*) AS n FROM thread_labels x JOIN threads t ON t.id = x.thread_id\n"
        "WHERE NOT t.is_trashed AND NOT t.is_spam GROUP BY x.label_id"));
    while (labels.next())
        out.labels.insert(labels.row().text(0), labels.row().int64(1));
    return out;
}

// ---- comparison ----

// The order of label ids is the database's grouping order, open either way.
ThreadSummary normalised(ThreadSummary summary)
{
    std::sort(summary.labelIds.begin(), summary.labelIds.end());
    return summary;
}

// Rows with equal sort keys may come in any order: the pages must have the
// same keys in the same order, the same rows for every key, and where the
// limit cuts a run of equal keys, rows of that run.
QString comparePages(const QList<std::pair<QString, ThreadSummary>> &expected,
                     const QList<std::pair<QString, ThreadSummary>> &full, const QList<ThreadSummary> &actual)
{
    if (expected.size() != actual.size())
        return QStringLiteral("%1 rows, expected %2").arg(actual.size()).arg(expected.size());
    QHash<QString, QString> keyOf;
    QHash<QString, ThreadSummary> rowOf;
    for (const auto &[key, row] : full) {
        keyOf.insert(row.id(), key);
        rowOf.insert(row.id(), normalised(row));
    }
    QMultiHash<QString, QString> expectedByKey;
    QMultiHash<QString, QString> actualByKey;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString id = actual.at(i).id();
        if (!keyOf.contains(id))
            return QStringLiteral("row %1: thread %2 is not in the list").arg(i).arg(id);
        if (keyOf.value(id) != expected.at(i).first)
            return QStringLiteral("row %1: key of %2 differs").arg(i).arg(id);
        if (normalised(actual.at(i)) != rowOf.value(id))
            return QStringLiteral("row %1: thread %2 differs").arg(i).arg(id);
        expectedByKey.insert(expected.at(i).first, expected.at(i).second.id());
        actualByKey.insert(expected.at(i).first, id);
    }
    if (expected.isEmpty())
        return QString();
    const QString lastKey = expected.last().first;
    for (const QString &key : expectedByKey.uniqueKeys()) {
        QStringList a = actualByKey.values(key);
        QStringList e = expectedByKey.values(key);
        std::sort(a.begin(), a.end());
        std::sort(e.begin(), e.end());
        if (key != lastKey && a != e)
            return QStringLiteral("rows of one sort key differ: %1 / %2").arg(a.join(u','), e.join(u','));
    }
    return QString();
}

// ---- the mailbox ----

constexpr qint64 generatedMessages = 2'500;

void fill(MailDatabase &db, qint64 messages = generatedMessages)
{
    MessageGenerator generator(11, messages);
    while (!generator.atEnd()) {
        QList<ParsedMessage> page;
        while (!generator.atEnd() && page.size() < 100)
            page.append(GmailParser::parse(
                Wire::decode<GmailMessage>(QJsonDocument(generator.next()).toJson(QJsonDocument::Compact))));
        db.pool().writeBlocking([&page](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
    }
    // What the generator does not make: reminders pending and fired (some
    // after the last message, some before), equal sort keys, a category the
    // counts do not know, a lone draft with "SENT", a trashed thread still in
    // the inbox.
    db.pool().writeBlocking([](Database &tx) {
        const QStringList ids = tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads ORDER BY id"));
        for (qsizetype i = 0; i < ids.size(); i += 7) {
            const qint64 last = *tx.fetchOne<qint64>(QStringLiteral("SELECT last_message_at FROM threads WHERE id = ?"),
                                                     ids.at(i));
            const double at = double(last) / 1000.0;
            const int kind = int(i / 7) % 4;
            tx.execute(QStringLiteral("INSERT INTO reminders (thread_id, kind, remind_at, created_at, fired_at) "
                                      "VALUES (?, ?, ?, ?, ?)"),
                       ids.at(i), kind == 1 ? QStringLiteral("noReply") : QStringLiteral("snooze"), at + 3600 * (i % 50),
                       at,
                       kind == 0   ? std::optional<double>()
                       : kind == 1 ? std::optional<double>(at + 86400.0 * double(i % 90))
                       : kind == 2 ? std::optional<double>(at - 86400.0)
                                   : std::optional<double>(at + 0.5));
        }
        // Thread rows changed directly are counted as the indexer's are.
        ThreadCounts::rewriteThreads(tx, ids, [&tx] {
            tx.execute(QStringLiteral("UPDATE threads SET last_message_at = (SELECT MAX(last_message_at) FROM threads) "
                                      "WHERE rowid % 13 = 0"));
            tx.execute(QStringLiteral("UPDATE threads SET last_message_at = 1700000000000 WHERE rowid % 17 = 0"));
            tx.execute(QStringLiteral("UPDATE threads SET category = 'elsewhere' WHERE rowid % 101 = 0"));
            tx.execute(QStringLiteral("UPDATE threads SET is_trashed = 1 WHERE rowid % 37 = 0"));
            tx.execute(QStringLiteral("UPDATE threads SET has_draft = 1, message_count = 1 WHERE rowid % 41 = 0"));
        });
        // Two labels whose names differ only in case, so that a search by
        // name takes the threads of both.
        const QStringList named = tx.fetchAll<QString>(QStringLiteral(
            "SELECT label_id FROM thread_labels WHERE label_id LIKE 'Label%' GROUP BY label_id ORDER BY COUNT(*) DESC, "
            "label_id LIMIT 2"));
        QCOMPARE(named.size(), 2);
        tx.execute(QStringLiteral("INSERT INTO labels (id, name, type) VALUES (?, 'Work/Clients', 'user'), (?, "
                                  "'WORK/clients', 'user')"),
                   named.at(0), named.at(1));
    });
}

// Changes through the write path: labels added and removed on whole threads
// (trash, spam, inbox, starred, unread, user labels), messages deleted,
// messages moved to another thread, then the threads rebuilt; then a label's
// thread rows deleted directly.
void change(MailDatabase &db)
{
    db.pool().writeBlocking([](Database &tx) {
        const QStringList threads = tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads ORDER BY id"));
        const QList<QStringList> edits = {
            {"TRASH"}, {"SPAM"}, {"INBOX"}, {"STARRED"}, {"UNREAD"}, {"SENT"}, {"Label_7"}, {"CATEGORY_SOCIAL"},
        };
        QSet<QString> touched;
        for (qsizetype i = 0; i < threads.size(); i += 5) {
            const QStringList &labels = edits.at((i / 5) % edits.size());
            if ((i / 5) % 2)
                MailWriter::modifyThreadLabels(tx, threads.at(i), labels, {});
            else
                MailWriter::modifyThreadLabels(tx, threads.at(i), {}, labels + QStringList{"INBOX"});
            touched.insert(threads.at(i));
        }
        const QStringList messages = tx.fetchAll<QString>(QStringLiteral("SELECT id FROM messages ORDER BY id"));
        QStringList doomed;
        for (qsizetype i = 0; i < messages.size(); i += 9)
            doomed << messages.at(i);
        touched += MailWriter::deleteMessages(tx, doomed);
        // Moved messages leave their old thread: every thread is rebuilt.
        tx.execute(QStringLiteral("UPDATE messages SET thread_id = ? WHERE rowid % 23 = 0"), threads.first());
        touched += QSet<QString>(threads.begin(), threads.end());
        ThreadIndexer::refresh(tx, touched);
        // A smart label's removal deletes its thread label rows directly.
        tx.execute(QStringLiteral("DELETE FROM thread_labels WHERE label_id = 'Label_7'"));
    });
}

QList<ThreadFilter> filters(MailDatabase &db)
{
    QList<ThreadFilter> out;
    for (const Mailbox mailbox : Mailbox::allCases())
        out << ThreadFilter::mailbox(mailbox);
    for (const InboxCategory category : InboxCategory::allCases()) {
        out << ThreadFilter::mailbox(Mailbox::inbox, category);
        out << ThreadFilter::mailbox(Mailbox::starred, category);
    }
    const QStringList labels = db.pool().readBlocking([](Database &tx) {
        return tx.fetchAll<QString>(QStringLiteral("SELECT DISTINCT label_id FROM thread_labels ORDER BY label_id"));
    });
    for (const QString &label : labels)
        out << ThreadFilter::label(label);
    out << ThreadFilter::label(QStringLiteral("no such label"));
    return out;
}

QString describe(const ThreadFilter &filter)
{
    switch (filter.kind()) {
    case ThreadFilter::Kind::mailbox:
        return filter.mailboxValue()->rawValue()
            + (filter.category() ? QLatin1Char(' ') + filter.category()->rawValue() : QString());
    case ThreadFilter::Kind::label:
        return QStringLiteral("label ") + *filter.labelId();
    case ThreadFilter::Kind::search:
        return QStringLiteral("search");
    }
    return QString();
}

// Reads on the test's own thread, so that failures are reported from it.
std::unique_ptr<Database> reader(MailDatabase &db)
{
    return Database::open(db.path(), DatabaseOptions{.readOnly = true});
}

void compareEverything(MailDatabase &db, const QList<ThreadFilter> &all)
{
    const auto connection = reader(db);
    Database &tx = *connection;
    {
        QVERIFY(ThreadLists::isAvailable(tx));
        QCOMPARE(MailQueries::counts(tx), referenceCounts(tx));
        for (const ThreadFilter &filter : all) {
            const qint64 count = referenceCount(tx, filter);
            QCOMPARE(MailQueries::threadCount(tx, filter), count);
            const auto full = referencePage(tx, filter, int(count));
            for (const int limit : {0, 1, 7, 50, 333, int(count), int(count) + 5}) {
                const QString difference =
                    comparePages(referencePage(tx, filter, limit), full, MailQueries::threads(tx, filter, limit));
                QVERIFY2(difference.isEmpty(),
                         qPrintable(QStringLiteral("%1 limit %2: %3").arg(describe(filter)).arg(limit).arg(difference)));
            }
        }
    }
}

} // namespace

// Each search's count and first page against the statements as written;
// every search but those in `mayFindNothing` finds something.
void compareSearches(MailDatabase &db, const QStringList &texts, const QDateTime &now,
                     const QStringList &mayFindNothing = {})
{
    const auto connection = reader(db);
    Database &tx = *connection;
    for (const QString &text : texts) {
        const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(text, now));
        const qint64 count = referenceCount(tx, filter);
        QVERIFY2(count > 0 || mayFindNothing.contains(text), qPrintable(text));
        QCOMPARE(MailQueries::threadCount(tx, filter), count);
        const QString difference = comparePages(referencePage(tx, filter, 50), referencePage(tx, filter, int(count)),
                                                MailQueries::threads(tx, filter, 50));
        QVERIFY2(difference.isEmpty(), qPrintable(text + QStringLiteral(": ") + difference));
    }
}

class ThreadListsTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        db_ = std::make_unique<MailDatabase>(dir_.filePath(QStringLiteral("mail.sqlite")));
        fill(*db_);
    }

    void listsAndCountsEqualTheStatements()
    {
        compareEverything(*db_, filters(*db_));
    }

    void listsAndCountsStayEqualAfterChanges()
    {
        change(*db_);
        compareEverything(*db_, filters(*db_));
    }

    void searchesEqualTheStatements_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *text :
             {"", "invoice", "meeting notes", "proj", "from:a", "from:example.com review", "to:example",
              "subject:update", "-from:a report", "has:attachment", "is:unread", "is:read", "is:starred",
              "is:unstarred meeting", "newer_than:30d", "older_than:1y", "after:2024/01/15",
              "before:2023-06-01 larger:10K", "larger:1M", "smaller:2K", "filename:pdf", "in:inbox", "in:sent",
              "in:trash", "in:spam", "in:archive", "in:drafts", "in:starred", "category:social", "category:PROMOTIONS",
              "label:Label_7", "label:label_7 notes", "Grüße", "café", "日本", "\"unterminated -from:x AND (", "50%",
              "subject:50%", "zyxwvut", "invoice zyxwvut", "label:work/clients", "label:Work/Clients invoice",
              "label:Label_7 from:a", "label:no-such-label invoice", "from:a invoice meeting", "in:trash invoice",
              "is:unread label:work/clients notes", "category:updates proj",
              // Message terms alone (their threads gathered whole for page and count),
              // sets from a handful of threads to nearly all, with other mailboxes.
              "older_than:1y invoice", "newer_than:30d invoice", "from:example.com notes", "larger:1K meeting",
              "filename:pdf invoice", "subject:update proj", "to:example report", "in:elsewhere invoice",
              "in:inbox invoice", "in:archive to:example", "in:spam from:a", "is:starred notes",
              "has:attachment filename:pdf", "newer_than:36500d", "before:1990-01-01 invoice",
              // Text terms beside a common word (its hits filter a pass over the
              // search index), date and size terms together, and thread conditions
              // tested on a few candidates or over every thread's flags.
              "from:a meeting", "to:example invoice notes", "older_than:1y larger:1K", "filename:pdf older_than:1y",
              "is:starred invoice", "category:social invoice", "in:sent invoice", "label:Label_7 is:unread",
              "is:read has:attachment proj",
              // Header terms through the header values index: letter case (ASCII
              // only, so an accented capital finds nothing), wildcards inside the
              // text, short runs, long values, a double quote in the value, several
              // header terms at once and beside every other kind of term.
              "from:ingrid", "from:INGRID", "from:chloé", "from:CHLOÉ", "from:åkesson", "from:ÅKESSON",
              "subject:résumé", "subject:RÉSUMÉ", "subject:\"cover letter\"", "from:news@northwind.example",
              "from:NEWS@NorthWind.Example", "to:university.example.edu", "cc:example.org", "bcc:Example.NET",
              "from:in%rid", "from:ing_id", "from:i%g%r", "subject:%%%", "from:ab", "from:o'brien", "from:o\"brien",
              "subject:up\"date", "from:zyxwvut", "from:ingrid subject:update", "from:ingrid meeting",
              "to:example.com from:chirp", "label:Label_7 from:ingrid", "from:ingrid in:inbox is:unread",
              "from:ingrid older_than:1y larger:1K", "from:ingrid filename:pdf", "subject:update to:e",
              "subject:café meetup", "in:trash from:example", "from:lumière", "category:social from:chirp",
              // A name's words together and across first and last name, part of
              // an address across the at sign, mixed case, a sender's name and
              // its address in one term, and a value only other kinds hold.
              "from:\"ingrid Å\"", "from:(Contoso Travel)", "from:ws@NORTHwind", "from:CHIRP.example",
              "to:\"@example.org\"", "subject:Update from:Café", "from:quarterly", "subject:news@northwind"})
            QTest::newRow(text) << QString::fromUtf8(text);
        // A NUL inside a header term's text (which would end the header
        // index's query early).
        QTest::newRow("from:ing NUL rid") << QStringLiteral("from:ing") + QChar(0) + QStringLiteral("rid");
        QTest::newRow("subject:upd NUL ate meeting")
            << QStringLiteral("subject:upd") + QChar(0) + QStringLiteral("ate meeting");
    }

    void searchesEqualTheStatements()
    {
        QFETCH(QString, text);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(MessageGenerator::endTimeMs());
        const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(text, now));
        const auto connection = reader(*db_);
        Database &tx = *connection;
        {
            const qint64 count = referenceCount(tx, filter);
            QCOMPARE(MailQueries::threadCount(tx, filter), count);
            const auto full = referencePage(tx, filter, int(count));
            for (const int limit : {0, 1, 50, int(count)}) {
                const QList<ThreadSummary> page = MailQueries::threads(tx, filter, limit);
                const QString difference = comparePages(referencePage(tx, filter, limit), full, page);
                QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("limit %1: %2").arg(limit).arg(difference)));
                // The ids alone, as `qhtool search` prints them, come in the page's order.
                QStringList ids;
                for (const ThreadSummary &summary : page)
                    ids << summary.id();
                QCOMPARE(MailQueries::threadIds(tx, filter, limit), ids);
            }
        }
    }

    // A reading connection that keeps a search's set of threads between its
    // page and its count must not use it after another connection commits.
    void aSearchAfterACommitSeesTheCommit()
    {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(MessageGenerator::endTimeMs());
        const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(QStringLiteral("to:example"), now));
        const auto connection = reader(*db_);
        Database &tx = *connection;
        const qint64 before = MailQueries::threadCount(tx, filter);
        QCOMPARE(before, referenceCount(tx, filter));
        const QList<ThreadSummary> firstPage = MailQueries::threads(tx, filter, 10);
        QVERIFY(!firstPage.isEmpty());
        // The messages of the newest matching threads are deleted, and so
        // those threads.
        QStringList gone;
        for (const ThreadSummary &row : firstPage.mid(0, 3))
            gone << row.id();
        db_->pool().writeBlocking([&gone](Database &w) {
            const QStringList messages = w.fetchAll<QString>(
                QStringLiteral("SELECT id FROM messages WHERE thread_id IN (SELECT value FROM json_each(?))"), sqlJsonArray(gone));
            ThreadIndexer::refresh(w, MailWriter::deleteMessages(w, messages));
        });
        QCOMPARE(referenceCount(tx, filter), before - 3);
        QCOMPARE(MailQueries::threadCount(tx, filter), before - 3);
        const QString difference =
            comparePages(referencePage(tx, filter, 10), referencePage(tx, filter, int(before)), MailQueries::threads(tx, filter, 10));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // Within one read transaction the kept set serves the page and the
        // count alike.
        tx.executeControl("BEGIN DEFERRED");
        QCOMPARE(MailQueries::threadCount(tx, filter), before - 3);
        QCOMPARE(MailQueries::threads(tx, filter, 10).size(), 10);
        QCOMPARE(MailQueries::threadCount(tx, filter), before - 3);
        tx.executeControl("COMMIT");
    }

    // A database made before the header values index gets it from its
    // migration (over the messages it already holds, in place of the trigram
    // index an earlier version built), and header terms then find what the
    // statements find; so do changes made after it.
    void aMigratedDatabaseSearchesHeadersAlike()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mail.sqlite"));
        {
            MailDatabase db(path);
            fill(db, 600);
            db.pool().writeBlocking([](Database &tx) {
                tx.executeScript(QStringLiteral(
                    "DROP TRIGGER header_values_after_insert; DROP TRIGGER header_values_after_delete;\n"
                    "DROP TRIGGER header_values_after_update; DROP TABLE header_values;\n"
                    "DROP TABLE message_header_values;\n"
                    "CREATE VIRTUAL TABLE message_headers USING fts5 (from_email, subject, content = 'messages', "
                    "tokenize = 'trigram');\n"
                    "CREATE TRIGGER message_headers_after_insert AFTER INSERT ON messages BEGIN INSERT INTO "
                    "message_headers (rowid, from_email, subject) VALUES (new.rowid, new.from_email, new.subject); "
                    "END;\n"
                    "INSERT INTO message_headers (message_headers) VALUES ('rebuild');\n"
                    "DELETE FROM schema_migrations WHERE identifier = 'v17-header-values';"));
            });
        }
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(MessageGenerator::endTimeMs());
        MailDatabase db(path);
        QVERIFY(db.hasSlowMigrations());
        {
            // Until the migration has run, header terms are tested on every
            // message, with the same results.
            const auto connection = reader(db);
            const ThreadFilter filter = ThreadFilter::search(SearchQuery::parse(QStringLiteral("from:example"), now));
            QCOMPARE(MailQueries::threadCount(*connection, filter), referenceCount(*connection, filter));
        }
        await(db.finishMigrations());
        // Texts that the small mailbox holds, and one (an accented capital)
        // that only the index's folding would find.
        const QStringList texts{"from:example",   "from:CHLOÉ",           "to:example.org",
                                "subject:update", "from:example meeting", "to:EXAMPLE.COM is:unread"};
        auto compare = [&db, &texts, &now] { compareSearches(db, texts, now, {QStringLiteral("from:CHLOÉ")}); };
        compare();
        // Senders and subjects changed in place, and messages deleted,
        // reach the index through its triggers.
        db.pool().writeBlocking([](Database &tx) {
            tx.execute(QStringLiteral("UPDATE messages SET from_name = 'Example Moved', subject = 'update moved' WHERE "
                                      "rowid % 3 = 0"));
            tx.execute(
                QStringLiteral("UPDATE messages SET from_name = 'Somebody Else', from_email = 'else@example.org' "
                               "WHERE from_email LIKE '%example.com%' AND rowid % 3 = 1"));
            const QStringList doomed =
                tx.fetchAll<QString>(QStringLiteral("SELECT id FROM messages WHERE rowid % 5 = 0"));
            ThreadIndexer::refresh(tx, MailWriter::deleteMessages(tx, doomed));
        });
        compare();
        // The index agrees with the messages, and the trigram index of the
        // earlier version is gone with its trigger.
        const auto connection = reader(db);
        const HeaderValueContents contents = headerValueContents(*connection);
        QVERIFY(!contents.held.isEmpty());
        QCOMPARE(contents.held, contents.expected);
        QCOMPARE(contents.unused, 0);
        QVERIFY(!connection->tableExists(QStringLiteral("message_headers")));
    }

    // The header values index follows the messages through its triggers:
    // values changed, set to nothing, repeated across the columns of one
    // kind, messages deleted (their values go when no message carries them)
    // and a deleted message's rowid taken by a new message, which must not
    // inherit its values. Header terms then find what the statements find.
    void headerValuesFollowTheMessages_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("sender and subject changed")
            << "UPDATE messages SET from_name = 'Renamed Sender', subject = upper(subject) WHERE rowid % 3 = 0";
        QTest::newRow("recipients cleared")
            << "UPDATE messages SET to_recipients = NULL, cc_recipients = '' WHERE rowid % 4 = 0";
        QTest::newRow("one value in every recipient column")
            << "UPDATE messages SET cc_recipients = to_recipients, bcc_recipients = to_recipients WHERE rowid % 5 = 0";
        QTest::newRow("messages deleted") << "DELETE FROM messages WHERE rowid % 2 = 0";
        QTest::newRow("last message deleted, its rowid taken again")
            << "DELETE FROM messages WHERE rowid = (SELECT MAX(rowid) FROM messages);\n"
               "INSERT INTO messages (id, thread_id, internal_date, from_name, from_email, subject) SELECT 'reused', "
               "thread_id, internal_date, 'Someone New', 'new@elsewhere.example', 'Fresh subject' FROM messages "
               "WHERE rowid = (SELECT MIN(rowid) FROM messages)";
        QTest::newRow("every message deleted") << "DELETE FROM messages";
    }

    void headerValuesFollowTheMessages()
    {
        QFETCH(QString, script);
        QTemporaryDir dir;
        MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
        fill(db, 300);
        db.pool().writeBlocking([&script](Database &tx) {
            QSet<QString> threads;
            for (const QString &id : tx.fetchAll<QString>(QStringLiteral("SELECT id FROM threads")))
                threads.insert(id);
            tx.executeScript(script);
            for (const QString &id : tx.fetchAll<QString>(QStringLiteral("SELECT DISTINCT thread_id FROM messages")))
                threads.insert(id);
            ThreadIndexer::refresh(tx, threads);
        });
        {
            const auto connection = reader(db);
            const HeaderValueContents contents = headerValueContents(*connection);
            QCOMPARE(contents.held, contents.expected);
            QCOMPARE(contents.unused, 0);
        }
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(MessageGenerator::endTimeMs());
        const QStringList texts{"from:renamed",   "from:RENAMED sender", "from:new@elsewhere.example",
                                "subject:fresh",  "subject:UPDATE",      "to:example",
                                "cc:example.org", "from:example",        "from:ingrid subject:update",
                                "from:zyxwvut"};
        compareSearches(db, texts, now, texts);
    }

    // A mailbox imported with its search indexes built at the end finds what
    // the statements find, by words, by header terms and by both; so does it
    // after changes that reach the indexes through their triggers again.
    void aBulkImportedMailboxSearchesAlike()
    {
        QTemporaryDir dir;
        MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
        QVERIFY(BulkImport::begin(db.pool()));
        fill(db, 600);
        BulkImport::finish(db.pool());
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(MessageGenerator::endTimeMs());
        const QStringList texts{"meeting",        "from:example",         "to:example.org",
                                "subject:update", "from:example meeting", "to:EXAMPLE.COM is:unread",
                                "has:attachment", "meeting OR update"};
        compareSearches(db, texts, now);
        db.pool().writeBlocking([](Database &tx) {
            tx.execute(QStringLiteral("UPDATE messages SET subject = 'update moved', body_plain = 'meeting moved' "
                                      "WHERE rowid % 3 = 0"));
            ThreadIndexer::refresh(
                tx, MailWriter::deleteMessages(
                        tx, tx.fetchAll<QString>(QStringLiteral("SELECT id FROM messages WHERE rowid % 5 = 0"))));
        });
        compareSearches(db, texts, now);
    }

    // Before the migration that brings the counts, the lists run their
    // statements as written.
    void withoutTheCountsTheStatementsRun()
    {
        QTemporaryDir dir;
        MailDatabase db(dir.filePath(QStringLiteral("mail.sqlite")));
        // A small mailbox: only which statements run is in question here.
        fill(db, 300);
        db.pool().writeBlocking([](Database &tx) { tx.execute(QStringLiteral("DROP TABLE thread_label_counts")); });
        const auto connection = reader(db);
        Database &tx = *connection;
        {
            QVERIFY(!ThreadLists::isAvailable(tx));
            QCOMPARE(MailQueries::counts(tx), referenceCounts(tx));
            const ThreadFilter inbox = ThreadFilter::mailbox(Mailbox::inbox);
            QCOMPARE(MailQueries::threadCount(tx, inbox), referenceCount(tx, inbox));
            QCOMPARE(MailQueries::threads(tx, inbox, 20), MailQueries::referenceThreads(tx, inbox, 20));
        }
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<MailDatabase> db_;
};

QH_TEST(ThreadListsTests)
#include "ThreadListsTests.moc"
