#pragma once

#include "sqlite/Database.h"
#include "database/ThreadFilter.h"

#include <QStringList>

#include <optional>

// How the list queries reach their results quickly on a large mailbox, once
// "v13-thread-counts" has given the database its trigger-kept counts, its
// message-to-thread map and its partial indexes, and "v14-search-keys" the
// message dates and sizes in that map and the narrow indexes of hidden
// threads and thread flags. Every function gives exactly what the list
// statements of MailQueries give (rows, order, counts); only rows with equal
// sort keys may come in another order, which those statements leave open too.
//
// - Counts are sums over thread_label_counts and thread_flag_counts, a few
//   hundred rows at most, instead of a join of every thread.
// - A page walks the date index (threads_list, or a partial index) newest
//   first and stops after `limit` rows, or, for a label with few threads,
//   sorts just that label's threads: whichever reads fewer rows, judged from
//   the counts.
// - The inbox's key (the later of the last message and a fired reminder)
//   defeats the walk's early stop in one statement, so the page merges in
//   code the newest threads by last message with the threads that a fired
//   reminder raised above it.
// - A search that picks its threads from a set (messages that match its
//   message terms, full-text hits among them, a label's threads) either looks
//   the threads of a small set up by id, or gathers every matching thread
//   whole: each set read in one pass and intersected in memory, less the few
//   trashed and spam threads, then its thread conditions tested. That serves
//   both its count and its page (the matching threads sorted when few, else a
//   walk of the date index that stops after `limit`); a reading connection
//   keeps it for the rest of its read transaction, so a page and its count
//   read the messages once. A search by message terms alone first tries the
//   newest threads one by one, which finds the page of a common term at once.
// - A search by thread conditions alone (read state, star, attachments,
//   category) is counted over the narrow index of the thread flags.
namespace ThreadLists {

// Whether the database has what these functions read.
bool isAvailable(Database &db);

// The thread ids of a page, in list order; nothing when the filter has no
// quicker plan here (the reminders mailbox, a search without a set of
// threads, a negative limit).
std::optional<QStringList> pageIds(Database &db, const ThreadFilter &filter, int limit);

// The filter's thread count; nothing when it has no quicker plan here.
std::optional<qint64> count(Database &db, const ThreadFilter &filter);

} // namespace ThreadLists
