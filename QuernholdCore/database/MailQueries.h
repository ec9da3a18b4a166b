#pragma once

#include "sqlite/Database.h"
#include "database/Records.h"
#include "database/SearchQuery.h"
#include "database/ViewModels.h"
#include "database/ThreadFilter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The read queries behind every thread list, conversation and count. Stateless
// functions of a connection the caller already holds inside a read
// transaction or an observed fetch; none opens a transaction. Database and
// decoding errors reach the caller unchanged.
namespace MailQueries {

// The number of attachment chips a list row carries.
inline constexpr int listAttachmentLimit = 3;

// One page of at most `limit` rows in the filter's order, with attachment chips.
QList<ThreadSummary> threads(Database &db, const ThreadFilter &filter, int limit);
// The same page read again after a change: a row whose thread, labels and
// reminder read as they do in `earlier` (the rows of an earlier read, by id)
// is that earlier row, without decoding its participants, so that a change
// costs the rows it touched; a row with attachments has its chips read again
// (a message saved again gets new attachment rows under the same thread row).
QList<ThreadSummary> threads(Database &db, const ThreadFilter &filter, int limit,
                             const QHash<QString, ThreadSummary> &earlier);
// The same page read again after commits that changed only the threads
// `changed` (as their writers declared, see Database::declareChangedKeys),
// `earlier` being the page as read before them: those threads are read again
// and every other row is the earlier one. The page's ids are walked again
// only when one of those threads entered or left the list or moved in its
// order; else the rows stay where they are.
QList<ThreadSummary> threadsAfterChange(Database &db, const ThreadFilter &filter, int limit,
                                        const QList<ThreadSummary> &earlier, const QSet<QString> &changed);
// The ids of that page's threads, in the same order, without reading the rows.
QStringList threadIds(Database &db, const ThreadFilter &filter, int limit);
// How many threads the filter matches, regardless of any page.
qint64 threadCount(Database &db, const ThreadFilter &filter);

// An open conversation, messages oldest first; absent when no thread has the id.
std::optional<ThreadDetail> thread(Database &db, const QString &id);
// The sidebar and badge counts.
MailboxCounts counts(Database &db);
SyncStatus syncStatus(Database &db);
std::optional<Account> account(Database &db);
// Rows of the outbox, whatever their state.
qint64 pendingActionCount(Database &db);
// User labels the label list shows, by name without regard to ASCII case.
QList<LabelRecord> userLabels(Database &db);
QList<LabelRecord> allLabels(Database &db);
// Inbox threads whose effective time (the later of the last message and a
// fired reminder) is before `before` (seconds since 1970).
QStringList inboxThreadIds(Database &db, double before, std::optional<InboxCategory> category = std::nullopt);
// The effective time (seconds since 1970) of every inbox thread.
QList<double> inboxDates(Database &db, std::optional<InboxCategory> category = std::nullopt);
// The attachment row behind an inline image of a message.
std::optional<AttachmentRecord> inlineAttachment(Database &db, const QString &messageId, const QString &contentId);

// The list, count and sidebar statements run as written, over the threads
// and their labels; what the three above run on a database that has not yet
// received "v13-thread-counts" (and what benchmarks compare them with).
QList<ThreadSummary> referenceThreads(Database &db, const ThreadFilter &filter, int limit);
qint64 referenceThreadCount(Database &db, const ThreadFilter &filter);
MailboxCounts referenceCounts(Database &db);

// ---- building blocks, shared by the queries above (and open to tests) ----

// The columns of a list row: the thread's columns, its label ids joined with
// U+001F, and its reminder's kind and times.
const QString &summaryColumns();
ThreadSummary summary(const Row &row);
// A list row, taken from `earlier` when it reads the same there (then
// `reused` is set), else made as summary() makes it.
ThreadSummary summary(const Row &row, const ThreadSummary *earlier, bool *reused);
// "WHERE ..." (or the empty text) and its arguments, for threads `t` joined
// with their reminder `r`.
std::pair<QString, SqlArguments> whereClause(const ThreadFilter &filter);
// The page statement and its arguments.
std::pair<QString, SqlArguments> pageStatement(const ThreadFilter &filter, int limit);
// Fills the attachment chips and counts of a finished page.
QList<ThreadSummary> withAttachments(Database &db, QList<ThreadSummary> summaries);
// The sets of threads a search's conditions may pick from: the threads with
// a message that satisfies every message term (or, when the full-text term is
// the only one, the threads of the full-text hits), and a label's threads.
enum class SearchSet { none, fullText, messages, label };

// How the conditions of a search are written. As the list statements give
// them, by default. With `quick` (on a database that has "v13-thread-counts")
// they select the same threads through what that migration adds: full-text
// hits reach their threads through the message-to-thread map, and a label is
// the set of threads of the label ids it names, each written "t.id IN (...)".
// Only the `driver` set is left to drive a look-up by thread id; every other
// set is written with a unary plus, which keeps SQLite from choosing it for
// that, so it only filters (and with no driver, the sets filter a walk of the
// date index).
//
// With `perThread` (quick shape, no driver, no full-text term) the set of
// messages is written as a test of each walked thread's own messages instead
// of a set built whole before the walk begins: a walk that finds its page
// among the newest threads then reads only their messages.
//
// With `withoutMessages` the set of messages (or full-text hits) is left out,
// with `withoutLabel` the label's set: with both, what remains are the
// conditions on the thread itself.
//
// With `headerIndexed` (quick shape, on a database that has
// "v17-header-values"), the header terms among those bits find their
// messages through the header values index, which drive the set of messages.
struct SearchShape {
    bool quick = false;
    SearchSet driver = SearchSet::none;
    bool perThread = false;
    bool withoutMessages = false;
    bool withoutLabel = false;
    unsigned headerIndexed = 0;
};

// The statement that yields the thread id of every message that satisfies
// all message terms of a search, and its arguments; nothing when the search
// has no message term. A thread id comes once per matching message. The
// full-text, date and size terms are read from the message-to-thread map, a
// filename term from the attachments, the others from the messages. With
// text terms beside the full-text term, each hit's message row is read, or,
// with `scanTextTerms`, one pass over the covering search index of all
// messages is filtered by the set of hits (cheaper when the hits are many).
// With `headerIndexed`, the header terms among those bits find their
// messages through the header values index, and those messages drive.
std::optional<std::pair<QString, SqlArguments>>
searchMessageThreads(const SearchQuery &query, bool scanTextTerms = false, unsigned headerIndexed = 0);

// A header term of a search: its bit among the header terms, the kind of
// header values (HeaderValues::Kind) whose columns it tests, and its LIKE
// pattern.
enum HeaderTermBit : unsigned { fromTerm = 1, toTerm = 2, subjectTerm = 4 };
struct HeaderTerm {
    HeaderTermBit bit;
    int kind;
    QString pattern;
};
// The header terms of a search, in the order from, to, subject.
QList<HeaderTerm> headerTerms(const SearchQuery &query);

// The condition that leaves trashed and spam threads out of a list of
// threads `t`: the only thread condition of most searches.
extern const QString notTrashedOrSpam;

// Which of the sets above a search's conditions contain.
QList<SearchSet> searchSets(const SearchQuery &query);

// Appends the conditions of a search and their bound values, in placeholder
// order. Each condition is a boolean term over the list query's thread row `t`
// (and reminder row `r`); the caller joins them with AND.
void appendSearchConditions(const SearchQuery &query, QStringList &conditions, SqlArguments &arguments,
                            SearchShape shape = {});

} // namespace MailQueries
