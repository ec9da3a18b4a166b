#include "ThreadLists.h"

#include "database/MailQueries.h"
#include "message/Mailbox.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <mutex>

namespace ThreadLists {

namespace {

const QString inboxKey = QStringLiteral("MAX(t.last_message_at, IFNULL(CAST(r.fired_at * 1000 AS INTEGER), 0))");

// A list of the threads that carry one label: the inbox (with or without a
// category), sent, spam, trash or a user's label.
struct LabelList {
    QString labelId;
    std::optional<QString> category;
    bool skipsTrashAndSpam = false;
    bool inboxOrder = false;
};

std::optional<LabelList> labelList(const ThreadFilter &filter)
{
    if (filter.kind() == ThreadFilter::Kind::label)
        return LabelList{*filter.labelId(), std::nullopt, true, false};
    const std::optional<Mailbox> mailbox = filter.mailboxValue();
    if (!mailbox)
        return std::nullopt;
    switch (mailbox->value()) {
    case Mailbox::inbox: {
        std::optional<QString> category;
        if (filter.category())
            category = filter.category()->rawValue();
        return LabelList{SystemLabel::inbox, category, false, true};
    }
    case Mailbox::sent:
        return LabelList{SystemLabel::sent, std::nullopt, true, false};
    case Mailbox::spam:
        return LabelList{SystemLabel::spam, std::nullopt, false, false};
    case Mailbox::trash:
        return LabelList{SystemLabel::trash, std::nullopt, false, false};
    default:
        return std::nullopt;
    }
}

qint64 labelCount(Database &db, const LabelList &list)
{
    QString sql = QStringLiteral("SELECT IFNULL(SUM(threads), 0) FROM thread_label_counts WHERE label_id = ?");
    SqlArguments arguments{list.labelId};
    if (list.category) {
        sql += QStringLiteral(" AND category = ?");
        arguments << *list.category;
    }
    if (list.skipsTrashAndSpam)
        sql += QStringLiteral(" AND NOT is_trashed AND NOT is_spam");
    return db.fetchOneArguments<qint64>(sql, arguments).value_or(0);
}

qint64 flagCount(Database &db, const QString &condition)
{
    return db.fetchOne<qint64>(QStringLiteral("SELECT IFNULL(SUM(threads), 0) FROM thread_flag_counts WHERE ") + condition)
        .value_or(0);
}

qint64 allThreads(Database &db)
{
    return db.fetchOne<qint64>(QStringLiteral("SELECT IFNULL(SUM(threads), 0) FROM thread_flag_counts")).value_or(0);
}

QStringList ids(Database &db, const QString &sql, const SqlArguments &arguments)
{
    return db.fetchAllArguments<QString>(sql, arguments);
}

// Whether a page should walk the date index rather than sort the label's
// threads. A walk reads about limit * all / members entries of the covering
// date index, each with a look-up of the label unless the category (read from
// the index itself) already rules the thread out; a sort reads every thread of
// the label (of all categories) through threads_by_id and sorts them, a few
// times the cost of a step of the walk (measured on 100,000 messages).
bool walks(Database &db, const LabelList &list, int limit, qint64 members)
{
    const double steps = double(limit) * double(allThreads(db)) / double(members);
    const qint64 labelled = list.category || list.skipsTrashAndSpam
        ? labelCount(db, LabelList{list.labelId, std::nullopt, false, list.inboxOrder})
        : members;
    return steps * (list.category ? 0.3 : 1.0) < 4.0 * double(labelled);
}

// The conditions of a label list besides membership (cheap ones, read from
// the date index, come first) and their arguments.
QString otherConditions(const LabelList &list, SqlArguments &arguments)
{
    QString conditions;
    if (list.category) {
        conditions += QStringLiteral("t.category = ? AND ");
        arguments << *list.category;
    }
    if (list.skipsTrashAndSpam)
        conditions += QStringLiteral("NOT t.is_trashed AND NOT t.is_spam AND ");
    return conditions;
}

const QString membership =
    QStringLiteral("EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)");

// The page of a label list ordered by last message: a walk of the date index
// that stops after `limit` members, or a sort of the label's threads.
QStringList labelPage(Database &db, const LabelList &list, int limit, qint64 members)
{
    SqlArguments arguments;
    if (walks(db, list, limit, members)) {
        const QString conditions = otherConditions(list, arguments);
        arguments << list.labelId << qint64(limit);
        return ids(db,
                   QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_list\nWHERE ") + conditions + membership
                       + QStringLiteral("\nORDER BY t.last_message_at DESC LIMIT ?"),
                   arguments);
    }
    arguments << list.labelId;
    const QString conditions = otherConditions(list, arguments);
    arguments << qint64(limit);
    return ids(db,
               QStringLiteral("SELECT t.id FROM thread_labels x CROSS JOIN threads t INDEXED BY threads_by_id ON t.id = "
                              "x.thread_id\nWHERE x.label_id = ? AND ")
                   + conditions + QStringLiteral("1\nORDER BY t.last_message_at DESC LIMIT ?"),
               arguments);
}

// The inbox page by its key, the later of the last message and a fired
// reminder. A thread's key is never below its last message time, so the
// page's threads are among the newest `limit` by last message and the threads
// whose fired reminder lies after their last message.
QStringList inboxPage(Database &db, const LabelList &list, int limit, qint64 members)
{
    struct Candidate {
        QString id;
        qint64 key;
    };
    QList<Candidate> candidates;
    QSet<QString> seen;
    auto collect = [&](const QString &sql, const SqlArguments &values) {
        Cursor cursor = db.queryArguments(sql, values);
        while (cursor.next()) {
            const Row row = cursor.row();
            QString id = row.text(0);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            candidates.append({std::move(id), row.int64(1)});
        }
    };

    if (walks(db, list, limit, members)) {
        SqlArguments arguments;
        const QString conditions = otherConditions(list, arguments);
        arguments << list.labelId;
        SqlArguments walkArguments = arguments;
        walkArguments << qint64(limit);
        collect(QStringLiteral("SELECT t.id, ") + inboxKey
                    + QStringLiteral(" FROM threads t INDEXED BY threads_list LEFT JOIN reminders r ON r.thread_id = t.id\n"
                                     "WHERE ")
                    + conditions + membership + QStringLiteral("\nORDER BY t.last_message_at DESC LIMIT ?"),
                walkArguments);
        collect(QStringLiteral("SELECT t.id, ") + inboxKey
                    + QStringLiteral(" FROM reminders r CROSS JOIN threads t ON t.id = r.thread_id\n"
                                     "WHERE r.fired_at IS NOT NULL AND CAST(r.fired_at * 1000 AS INTEGER) > "
                                     "t.last_message_at AND ")
                    + conditions + membership,
                arguments);
    } else {
        SqlArguments arguments{list.labelId};
        const QString conditions = otherConditions(list, arguments);
        collect(QStringLiteral("SELECT t.id, ") + inboxKey
                    + QStringLiteral(" FROM thread_labels x CROSS JOIN threads t INDEXED BY threads_by_id ON t.id = "
                                     "x.thread_id\nLEFT JOIN reminders r ON r.thread_id = t.id WHERE x.label_id = ? AND ")
                    + conditions + QStringLiteral("1"),
                arguments);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.key > b.key; });
    QStringList page;
    for (qsizetype i = 0; i < candidates.size() && i < limit; ++i)
        page << candidates.at(i).id;
    return page;
}

// Starred or drafts: the few such threads by date through their partial
// index.
QStringList flagPage(Database &db, const QString &index, const QString &flag, int limit)
{
    return ids(db,
               QStringLiteral("SELECT t.id FROM threads t INDEXED BY ") + index + QStringLiteral(" WHERE t.") + flag
                   + QStringLiteral(" AND NOT t.is_trashed AND NOT t.is_spam\nORDER BY t.last_message_at DESC LIMIT ?"),
               {qint64(limit)});
}

QStringList archivePage(Database &db, int limit)
{
    return ids(db,
               QStringLiteral(
                   "SELECT t.id FROM threads t INDEXED BY threads_list\n"
                   "WHERE NOT EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'INBOX')"
                   " AND NOT t.is_trashed AND NOT t.is_spam\n"
                   "AND NOT (t.has_draft AND t.message_count <= 1 AND NOT EXISTS (SELECT 1 FROM thread_labels x "
                   "WHERE x.thread_id = t.id AND x.label_id = 'SENT'))\n"
                   "ORDER BY t.last_message_at DESC LIMIT ?"),
               {qint64(limit)});
}

// ---- searches ----

// What a search's sets of threads (MailQueries::SearchSet) hold at most, as
// far as it is cheaply known: the full-text hits bound both sets that need one
// (they count messages, so never fewer than their threads), the count tables a
// label's threads. A set of other message terms has no cheap bound.
std::optional<qint64> setBound(Database &db, const SearchQuery &query, MailQueries::SearchSet set)
{
    switch (set) {
    case MailQueries::SearchSet::fullText:
    case MailQueries::SearchSet::messages: {
        const std::optional<QString> pattern =
            query.freeText.isEmpty() ? std::nullopt : SearchQuery::fullTextPattern(query.freeText);
        if (!pattern)
            return std::nullopt;
        return db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH ?"), *pattern)
            .value_or(0);
    }
    case MailQueries::SearchSet::label:
        return db
            .fetchOneArguments<qint64>(QStringLiteral("SELECT IFNULL(SUM(threads), 0) FROM thread_label_counts WHERE "
                                                      "label_id IN (SELECT ? UNION SELECT id FROM labels WHERE lower(name) "
                                                      "= lower(?))"),
                                       {*query.label, *query.label})
            .value_or(0);
    case MailQueries::SearchSet::none:
        break;
    }
    return std::nullopt;
}

struct SearchPlan {
    // Some set is empty, and so is the search.
    bool empty = false;
    // The set with the smallest bound (the first set when none has one), or
    // none when the search has no set.
    MailQueries::SearchSet smallest = MailQueries::SearchSet::none;
    std::optional<qint64> bound;
};

SearchPlan searchPlan(Database &db, const SearchQuery &query)
{
    SearchPlan plan;
    for (const MailQueries::SearchSet set : MailQueries::searchSets(query)) {
        const std::optional<qint64> bound = setBound(db, query, set);
        if (bound && *bound == 0)
            return SearchPlan{true, set, bound};
        if (plan.smallest == MailQueries::SearchSet::none || (bound && (!plan.bound || *bound < *plan.bound))) {
            plan.smallest = set;
            plan.bound = bound;
        }
    }
    return plan;
}

QString searchWhere(const SearchQuery &query, MailQueries::SearchSet driver, SqlArguments &arguments,
                    bool perThread = false)
{
    QStringList conditions;
    MailQueries::appendSearchConditions(query, conditions, arguments, MailQueries::SearchShape{true, driver, perThread});
    return conditions.isEmpty() ? QStringLiteral("1") : conditions.join(QStringLiteral(" AND "));
}

// How many of the newest threads, per row of the page, a walk that tests each
// thread's own messages reads before it gives up for the walk over the whole
// set of matching messages (whose cost does not depend on where they lie).
constexpr qint64 perThreadWindow = 40;

// A search whose only set is the messages that match its message terms
// (no free text, no driver) first walks a window of the newest threads,
// testing each one's own messages: a common term fills the page at once,
// where the set would have read every message. The window ends at a thread
// time, so it is a prefix of the list order and a page found in it is the
// page. Nothing when the window holds fewer than `limit` matches, or every
// thread.
std::optional<QStringList> windowPage(Database &db, const SearchQuery &query, int limit)
{
    const std::optional<qint64> windowEnd = db.fetchOne<qint64>(
        QStringLiteral("SELECT t.last_message_at FROM threads t INDEXED BY threads_list ORDER BY t.last_message_at DESC "
                       "LIMIT 1 OFFSET ?"),
        qint64(limit) * perThreadWindow);
    // A window of every thread would test them all one by one.
    if (!windowEnd)
        return std::nullopt;
    SqlArguments arguments;
    const QString where = searchWhere(query, MailQueries::SearchSet::none, arguments, true);
    arguments << *windowEnd << qint64(limit);
    QStringList page = ids(db,
                           QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_list\nWHERE ") + where
                               + QStringLiteral(" AND t.last_message_at >= ?\nORDER BY t.last_message_at DESC LIMIT ?"),
                           arguments);
    if (page.size() < limit)
        return std::nullopt;
    return page;
}

// The threads of the messages that satisfy every message term of a search,
// gathered in one pass over the messages: SQLite would put every matching
// message's thread into a temporary index and then look each thread up in
// turn, several times the cost when the terms match tens of thousands of
// messages.
//
// A list asks for a search's page and then for its count in one read, and
// both start from this set, so a read-only connection keeps the set it read
// for the rest of that read transaction. The database's data version (no
// commit by any connection since) must match as well, should the statements
// run outside a transaction. A connection that writes keeps none: it could
// change what it read without that version telling.
struct KeptSet {
    quint64 connection = 0;
    quint64 transaction = 0;
    qint64 version = 0;
    std::pair<QString, SqlArguments> statement;
    std::shared_ptr<const QSet<QString>> threads;
};

constexpr qsizetype keptSets = 4;

std::shared_ptr<const QSet<QString>> messageSetThreads(Database &db, const std::pair<QString, SqlArguments> &statement)
{
    static std::mutex mutex;
    static QList<KeptSet> kept;
    std::optional<qint64> version;
    if (db.isReadOnly()) {
        version = db.fetchOne<qint64>(QStringLiteral("PRAGMA data_version"));
        const std::lock_guard lock(mutex);
        for (const KeptSet &set : std::as_const(kept)) {
            if (set.connection == db.serial() && set.transaction == db.transactionsBegun() && set.version == version
                && set.statement == statement)
                return set.threads;
        }
    }
    auto threads = std::make_shared<QSet<QString>>();
    Cursor cursor = db.queryArguments(statement.first, statement.second);
    while (cursor.next())
        threads->insert(cursor.row().text(0));
    if (version) {
        const std::lock_guard lock(mutex);
        kept.removeIf([&db](const KeptSet &set) { return set.connection == db.serial(); });
        if (kept.size() >= keptSets)
            kept.removeFirst();
        kept.append(KeptSet{db.serial(), db.transactionsBegun(), *version, statement, threads});
    }
    return threads;
}

// The set of a search whose only other condition is the trash and spam
// exclusion and that has message terms; nothing for any other search (one
// with a label starts from the label's threads, usually fewer).
std::shared_ptr<const QSet<QString>> messageSet(Database &db, const SearchQuery &query)
{
    if (query.label)
        return nullptr;
    const std::optional<std::pair<QString, SqlArguments>> statement = MailQueries::searchMessageThreads(query);
    if (!statement)
        return nullptr;
    QStringList conditions;
    SqlArguments arguments;
    MailQueries::appendSearchConditions(query, conditions, arguments,
                                        MailQueries::SearchShape{true, MailQueries::SearchSet::none, false, true});
    if (conditions != QStringList{QStringLiteral("NOT t.is_trashed AND NOT t.is_spam")})
        return nullptr;
    return messageSetThreads(db, *statement);
}

// The page of such a search: a walk of the date index newest first that
// keeps the threads of the set and stops after `limit`, or, for a set so
// small that the walk would read far more threads than it holds, its threads
// sorted.
QStringList messageSetPage(Database &db, const QSet<QString> &threads, int limit)
{
    if (double(threads.size()) * double(threads.size()) <= 4.0 * double(limit) * double(allThreads(db))) {
        return ids(db,
                   QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_by_id WHERE t.id IN (SELECT value FROM "
                                  "json_each(?)) AND NOT t.is_trashed AND NOT t.is_spam\nORDER BY t.last_message_at DESC "
                                  "LIMIT ?"),
                   {sqlJsonArray(QStringList(threads.cbegin(), threads.cend())), qint64(limit)});
    }
    QStringList page;
    Cursor cursor = db.query(QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_list WHERE NOT t.is_trashed AND "
                                            "NOT t.is_spam\nORDER BY t.last_message_at DESC"));
    while (page.size() < limit && cursor.next()) {
        QString id = cursor.row().text(0);
        if (threads.contains(id))
            page << std::move(id);
    }
    return page;
}

// Its count: the set less its trashed and spam threads, which are few.
qint64 messageSetCount(Database &db, const QSet<QString> &threads)
{
    qint64 count = threads.size();
    Cursor cursor =
        db.query(QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_list WHERE t.is_trashed OR t.is_spam"));
    while (cursor.next()) {
        if (threads.contains(cursor.row().text(0)))
            --count;
    }
    return count;
}

// A search's page: the threads of its smallest set looked up by id and
// sorted when that set is small, else a walk of the date index newest first
// in which the sets only filter, stopping after `limit` rows. A walk reads
// about limit * all / matches entries, a look-up a few times that per
// thread of the set; the set's bound stands for the matches.
std::optional<QStringList> searchPage(Database &db, const SearchQuery &query, int limit)
{
    const SearchPlan plan = searchPlan(db, query);
    if (plan.smallest == MailQueries::SearchSet::none)
        return std::nullopt;
    if (plan.empty || limit == 0)
        return QStringList();
    const bool looksUp = plan.bound && double(*plan.bound) * double(*plan.bound) <= 4.0 * double(limit) * double(allThreads(db));
    if (!looksUp && MailQueries::searchSets(query).contains(MailQueries::SearchSet::messages) && query.freeText.isEmpty()) {
        if (std::optional<QStringList> page = windowPage(db, query, limit))
            return page;
    }
    if (!looksUp) {
        if (const std::shared_ptr<const QSet<QString>> threads = messageSet(db, query))
            return messageSetPage(db, *threads, limit);
    }
    SqlArguments arguments;
    const QString where = searchWhere(query, looksUp ? plan.smallest : MailQueries::SearchSet::none, arguments);
    arguments << qint64(limit);
    return ids(db,
               QStringLiteral("SELECT t.id FROM threads t INDEXED BY ") + (looksUp ? QStringLiteral("threads_by_id")
                                                                                   : QStringLiteral("threads_list"))
                   + QStringLiteral("\nWHERE ") + where + QStringLiteral("\nORDER BY t.last_message_at DESC LIMIT ?"),
               arguments);
}

// A search's count: the threads of its smallest set, looked up by id in the
// covering index, filtered by everything else; or the threads of its
// messages gathered whole (messageSet).
std::optional<qint64> searchCount(Database &db, const SearchQuery &query)
{
    const SearchPlan plan = searchPlan(db, query);
    if (plan.smallest == MailQueries::SearchSet::none)
        return std::nullopt;
    if (plan.empty)
        return 0;
    if (const std::shared_ptr<const QSet<QString>> threads = messageSet(db, query))
        return messageSetCount(db, *threads);
    SqlArguments arguments;
    const QString where = searchWhere(query, plan.smallest, arguments);
    return db
        .fetchOneArguments<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads t INDEXED BY threads_by_id WHERE ") + where,
                                   arguments)
        .value_or(0);
}

} // namespace

bool isAvailable(Database &db)
{
    return db.tableExists(QStringLiteral("thread_label_counts"));
}

std::optional<QStringList> pageIds(Database &db, const ThreadFilter &filter, int limit)
{
    if (limit < 0)
        return std::nullopt;
    if (filter.kind() == ThreadFilter::Kind::search)
        return searchPage(db, *filter.searchQuery(), limit);
    if (const std::optional<LabelList> list = labelList(filter)) {
        if (limit == 0)
            return QStringList();
        const qint64 members = labelCount(db, *list);
        if (members == 0)
            return QStringList();
        return list->inboxOrder ? inboxPage(db, *list, limit, members) : labelPage(db, *list, limit, members);
    }
    switch (filter.mailboxValue()->value()) {
    case Mailbox::starred:
        return limit == 0 ? QStringList() : flagPage(db, QStringLiteral("threads_starred"), QStringLiteral("is_starred"), limit);
    case Mailbox::drafts:
        return limit == 0 ? QStringList() : flagPage(db, QStringLiteral("threads_drafts"), QStringLiteral("has_draft"), limit);
    case Mailbox::archive:
        return limit == 0 ? QStringList() : archivePage(db, limit);
    default:
        return std::nullopt;
    }
}

std::optional<qint64> count(Database &db, const ThreadFilter &filter)
{
    if (filter.kind() == ThreadFilter::Kind::search)
        return searchCount(db, *filter.searchQuery());
    if (const std::optional<LabelList> list = labelList(filter))
        return labelCount(db, *list);
    switch (filter.mailboxValue()->value()) {
    case Mailbox::starred:
        return flagCount(db, QStringLiteral("is_starred AND NOT is_trashed AND NOT is_spam"));
    case Mailbox::drafts:
        return flagCount(db, QStringLiteral("has_draft AND NOT is_trashed AND NOT is_spam"));
    case Mailbox::archive:
        return flagCount(db, QStringLiteral("NOT in_inbox AND NOT is_trashed AND NOT is_spam AND NOT (has_draft AND "
                                            "is_lone AND NOT in_sent)"));
    default:
        return std::nullopt;
    }
}

} // namespace ThreadLists
