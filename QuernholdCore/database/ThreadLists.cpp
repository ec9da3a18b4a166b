#include "ThreadLists.h"

#include "database/HeaderValues.h"
#include "database/ThreadIdSet.h"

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

// What is kept is found by the statements that compute it, with their
// arguments.
using MemoKey = std::pair<QString, SqlArguments>;

// What a reading connection keeps for the rest of its read transaction, so
// that a list's page and its count, asked one after the other in one read,
// do the work they share once: a search's plan and the set of threads that
// satisfy it. The database's data version (no commit by any connection since)
// must match as well, should the statements run outside a transaction. A
// connection that writes keeps nothing: it could change what it read without
// that version telling.
template<typename T>
class TransactionMemo {
public:
    template<typename Compute>
    T get(Database &db, const MemoKey &key, Compute compute)
    {
        std::optional<qint64> version;
        if (db.isReadOnly()) {
            version = db.fetchOne<qint64>(QStringLiteral("PRAGMA data_version"));
            const std::lock_guard lock(mutex_);
            for (const Entry &entry : std::as_const(entries_)) {
                if (entry.connection == db.serial() && entry.transaction == db.transactionsBegun()
                    && entry.version == version && entry.key == key)
                    return entry.value;
            }
        }
        T value = compute();
        if (version) {
            const std::lock_guard lock(mutex_);
            entries_.removeIf([&db](const Entry &entry) {
                return entry.connection == db.serial() && entry.transaction != db.transactionsBegun();
            });
            if (entries_.size() >= capacity)
                entries_.removeFirst();
            entries_.append(Entry{db.serial(), db.transactionsBegun(), *version, key, value});
        }
        return value;
    }

private:
    struct Entry {
        quint64 connection = 0;
        quint64 transaction = 0;
        qint64 version = 0;
        MemoKey key;
        T value;
    };
    static constexpr qsizetype capacity = 8;
    std::mutex mutex_;
    QList<Entry> entries_;
};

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

// The highest message rowid: about the number of messages, read in one
// step.
qint64 allMessages(Database &db)
{
    return db.fetchOne<qint64>(QStringLiteral("SELECT IFNULL(MAX(message_rowid), 0) FROM message_threads")).value_or(0);
}

struct SearchPlan {
    // Some set is empty, and so is the search.
    bool empty = false;
    // The set with the smallest bound (the first set when none has one), or
    // none when the search has no set.
    MailQueries::SearchSet smallest = MailQueries::SearchSet::none;
    std::optional<qint64> bound;
    // Text terms beside many full-text hits: one pass over the covering
    // search index filtered by the hits (see searchMessageThreads) beats a
    // message row read per hit, each some ten times a step of that pass.
    bool scansTextTerms = false;
    // The smallest set is so small that its threads are best looked up by id
    // and sorted: a walk of the date index reads about limit * all / matches
    // entries, a look-up a few times that per thread of the set; the set's
    // bound stands for the matches.
    bool looksUp = false;
    // The header terms whose messages the header values index gives (see
    // MailQueries::SearchShape).
    unsigned headerIndexed = 0;
};

// Whether "v17-header-values" has given the database its header values.
bool hasHeaderValues(Database &db)
{
    return db.fetchOne<qint64>(
               QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'header_values'"))
           == 1;
}

// The page size a list asks for, for the plan's choice between a look-up and
// the other ways (a later page asks for more, which changes the choice only
// near its edge, and either way gives the same threads).
constexpr int planLimit = 50;

SearchPlan searchPlan(Database &db, const SearchQuery &query)
{
    static TransactionMemo<SearchPlan> memo;
    MemoKey key;
    {
        QStringList conditions;
        MailQueries::appendSearchConditions(query, conditions, key.second, MailQueries::SearchShape{true});
        key.first = conditions.join(QStringLiteral(" AND "));
    }
    return memo.get(db, key, [&] {
        SearchPlan plan;
        // A header term's messages come from the header values index when
        // they are few; when they are many, a pass over the covering search
        // index costs less than a message looked up per match. None: no
        // message satisfies the term. They are counted only up to that
        // limit: a term in most messages (a domain every address carries)
        // would otherwise read all its messages to learn what its first
        // tenth already tells.
        if (const QList<MailQueries::HeaderTerm> terms = MailQueries::headerTerms(query);
            !terms.isEmpty() && hasHeaderValues(db)) {
            const qint64 few = allMessages(db) / 10;
            for (const MailQueries::HeaderTerm &term : terms) {
                const qint64 messages =
                    db.fetchOneArguments<qint64>(QStringLiteral("SELECT COUNT(*) FROM (")
                                                     + HeaderValues::messagesStatement() + QStringLiteral(" LIMIT ?)"),
                                                 {qint64(term.kind), term.pattern, few + 1})
                        .value_or(0);
                if (messages == 0) {
                    plan.empty = true;
                    plan.smallest = MailQueries::SearchSet::messages;
                    plan.bound = 0;
                    return plan;
                }
                if (messages <= few)
                    plan.headerIndexed |= term.bit;
            }
        }
        // The full-text hits count only to choose between ways of reading a
        // search. Without text terms beside the full-text term, its messages
        // are gathered whole whatever their number (which answers an empty or
        // small set as quickly, and costs the same whether a label's threads
        // are read before or after them), so the full-text index is not read
        // a second time to count them; only a small label still drives a
        // look-up by id.
        // Header terms that the header values index answers count as none:
        // their messages are found as quickly as the hits are many.
        const bool withoutTextTerms =
            plan.headerIndexed != 0 || (!query.from && !query.to && !query.subject && !query.filename);
        for (const MailQueries::SearchSet set : MailQueries::searchSets(query)) {
            if (withoutTextTerms && set != MailQueries::SearchSet::label) {
                if (plan.smallest == MailQueries::SearchSet::none)
                    plan.smallest = set;
                continue;
            }
            const std::optional<qint64> bound = setBound(db, query, set);
            if (set != MailQueries::SearchSet::label && bound)
                plan.scansTextTerms = *bound * 10 > allMessages(db);
            if (bound && *bound == 0) {
                plan.empty = true;
                plan.smallest = set;
                plan.bound = bound;
                return plan;
            }
            if (plan.smallest == MailQueries::SearchSet::none || (bound && (!plan.bound || *bound < *plan.bound))) {
                plan.smallest = set;
                plan.bound = bound;
            }
        }
        plan.looksUp = plan.bound
            && double(*plan.bound) * double(*plan.bound) <= 4.0 * double(planLimit) * double(allThreads(db));
        return plan;
    });
}

QString searchWhere(const SearchQuery &query, const SearchPlan &plan, MailQueries::SearchSet driver,
                    SqlArguments &arguments, bool perThread = false)
{
    QStringList conditions;
    MailQueries::appendSearchConditions(
        query, conditions, arguments,
        MailQueries::SearchShape{true, driver, perThread, false, false, plan.headerIndexed});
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
    const QString where = searchWhere(query, SearchPlan{}, MailQueries::SearchSet::none, arguments, true);
    arguments << *windowEnd << qint64(limit);
    QStringList page = ids(db,
                           QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_list\nWHERE ") + where
                               + QStringLiteral(" AND t.last_message_at >= ?\nORDER BY t.last_message_at DESC LIMIT ?"),
                           arguments);
    if (page.size() < limit)
        return std::nullopt;
    return page;
}

ThreadIdSet idSet(Database &db, const QString &sql, const SqlArguments &arguments)
{
    ThreadIdSet out;
    Cursor cursor = db.queryArguments(sql, arguments);
    while (cursor.next())
        out.insert(cursor.row().utf8(0));
    return out;
}

// The ids `sql` yields that are in `within`.
ThreadIdSet idsWithin(Database &db, const QString &sql, const SqlArguments &arguments, const ThreadIdSet &within)
{
    ThreadIdSet out;
    Cursor cursor = db.queryArguments(sql, arguments);
    while (cursor.next()) {
        const QByteArrayView id = cursor.row().utf8(0);
        if (within.contains(id))
            out.insert(id);
    }
    return out;
}


const QString labelThreads = QStringLiteral(
    "SELECT x.thread_id FROM (SELECT ? AS id UNION SELECT lb.id FROM labels lb WHERE lower(lb.name) = lower(?)) l CROSS "
    "JOIN thread_labels x ON x.label_id = l.id");

// Every thread that satisfies a search with a set, gathered whole: the
// threads of its matching messages and of its label, each read in one pass
// and intersected in memory (SQLite would put one set into a temporary index
// and look each thread of the other up in it, or read a whole thread row per
// candidate), then the conditions on the thread itself: for most searches
// only the trash and spam exclusion, which takes away the few trashed and
// spam threads; else tested on the candidates alone when they are few, or
// over a narrow index of every thread's flags.
std::shared_ptr<const ThreadIdSet> searchMatches(Database &db, const SearchQuery &query, const SearchPlan &plan)
{
    static TransactionMemo<std::shared_ptr<const ThreadIdSet>> memo;
    const std::optional<std::pair<QString, SqlArguments>> messages =
        MailQueries::searchMessageThreads(query, plan.scansTextTerms, plan.headerIndexed);
    SqlArguments threadArguments;
    QStringList threadConditions;
    MailQueries::appendSearchConditions(
        query, threadConditions, threadArguments,
        MailQueries::SearchShape{true, MailQueries::SearchSet::none, false, true, true});
    const QString conditions = threadConditions.isEmpty() ? QStringLiteral("1") : threadConditions.join(QStringLiteral(" AND "));
    MemoKey key{conditions, threadArguments};
    if (messages) {
        key.first += QStringLiteral("\n") + messages->first;
        key.second << messages->second;
    }
    if (query.label) {
        key.first += QStringLiteral("\n") + labelThreads;
        key.second << *query.label;
    }

    return memo.get(db, key, [&]() -> std::shared_ptr<const ThreadIdSet> {
        // The label's threads are usually fewer, and read from one index
        // range: they go first when there are both.
        ThreadIdSet candidates;
        if (query.label) {
            candidates = idSet(db, labelThreads, {*query.label, *query.label});
            if (messages && !candidates.isEmpty())
                candidates = idsWithin(db, messages->first, messages->second, candidates);
        } else if (messages) {
            candidates = idSet(db, messages->first, messages->second);
        }
        if (candidates.isEmpty())
            return std::make_shared<ThreadIdSet>();
        if (conditions == MailQueries::notTrashedOrSpam) {
            Cursor cursor = db.query(
                QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_hidden WHERE t.is_trashed OR t.is_spam"));
            while (cursor.next())
                candidates.remove(cursor.row().utf8(0));
            return std::make_shared<ThreadIdSet>(std::move(candidates));
        }
        if (double(candidates.size()) * 8.0 < double(allThreads(db))) {
            SqlArguments arguments{sqlJsonArray(candidates.ids())};
            arguments << threadArguments;
            return std::make_shared<ThreadIdSet>(idSet(
                db,
                QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_by_id WHERE t.id IN (SELECT value FROM "
                               "json_each(?)) AND ")
                    + conditions,
                arguments));
        }
        return std::make_shared<ThreadIdSet>(idsWithin(
            db, QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_flags WHERE ") + conditions, threadArguments,
            candidates));
    });
}

// The page of such a search: the matching threads sorted by date when they
// are few, else a walk of the date index newest first that keeps the matching
// threads and stops after `limit`, which reads about limit * all / matches
// entries.
QStringList matchesPage(Database &db, const ThreadIdSet &threads, int limit)
{
    if (threads.isEmpty() || limit == 0)
        return {};
    if (double(threads.size()) * double(threads.size()) <= 4.0 * double(limit) * double(allThreads(db))) {
        return ids(db,
                   QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_by_id WHERE t.id IN (SELECT value FROM "
                                  "json_each(?))\nORDER BY t.last_message_at DESC LIMIT ?"),
                   {sqlJsonArray(threads.ids()), qint64(limit)});
    }
    QStringList page;
    Cursor cursor = db.query(QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_list ORDER BY t.last_message_at "
                                            "DESC"));
    while (page.size() < limit && cursor.next()) {
        const QByteArrayView id = cursor.row().utf8(0);
        if (threads.contains(id))
            page << QString::fromUtf8(id);
    }
    return page;
}

// A search's page: the threads of its smallest set looked up by id and
// sorted when that set is small; for a search by message terms alone, the
// newest threads tested one by one when that finds the page; else the page of
// its matching threads gathered whole (searchMatches).
std::optional<QStringList> searchPage(Database &db, const SearchQuery &query, int limit)
{
    const SearchPlan plan = searchPlan(db, query);
    if (plan.smallest == MailQueries::SearchSet::none)
        return std::nullopt;
    if (plan.empty || limit == 0)
        return QStringList();
    if (plan.looksUp) {
        SqlArguments arguments;
        const QString where = searchWhere(query, plan, plan.smallest, arguments);
        arguments << qint64(limit);
        return ids(db,
                   QStringLiteral("SELECT t.id FROM threads t INDEXED BY threads_by_id\nWHERE ") + where
                       + QStringLiteral("\nORDER BY t.last_message_at DESC LIMIT ?"),
                   arguments);
    }
    if (MailQueries::searchSets(query).contains(MailQueries::SearchSet::messages) && query.freeText.isEmpty()
        && plan.headerIndexed == 0) {
        if (std::optional<QStringList> page = windowPage(db, query, limit))
            return page;
    }
    return matchesPage(db, *searchMatches(db, query, plan), limit);
}

// A search's count: the threads of its smallest set, looked up by id in the
// covering index and filtered by everything else, when that set is small;
// else its matching threads gathered whole.
std::optional<qint64> searchCount(Database &db, const SearchQuery &query)
{
    const SearchPlan plan = searchPlan(db, query);
    if (plan.smallest == MailQueries::SearchSet::none) {
        // Conditions on the thread alone: counted over the narrow index of
        // the thread flags rather than every thread row.
        SqlArguments arguments;
        const QString where = searchWhere(query, plan, MailQueries::SearchSet::none, arguments);
        return db
            .fetchOneArguments<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads t INDEXED BY threads_flags WHERE ") + where,
                                       arguments)
            .value_or(0);
    }
    if (plan.empty)
        return 0;
    if (plan.looksUp) {
        SqlArguments arguments;
        const QString where = searchWhere(query, plan, plan.smallest, arguments);
        return db
            .fetchOneArguments<qint64>(QStringLiteral("SELECT COUNT(*) FROM threads t INDEXED BY threads_by_id WHERE ")
                                           + where,
                                       arguments)
            .value_or(0);
    }
    return searchMatches(db, query, plan)->size();
}

} // namespace

bool isAvailable(Database &db)
{
    // The counts and maps of "v13-thread-counts" and the search keys of
    // "v14-search-keys", which slow migrations may still be building.
    return db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE (type, name) IN (VALUES "
                                              "('table', 'thread_label_counts'), ('index', 'threads_hidden'))"))
        == 2;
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
