#pragma once

#include "sqlite/Database.h"

#include <QStringList>

#include <functional>

// The thread counts that triggers keep (thread_label_counts and
// thread_flag_counts, from "v13-thread-counts") brought up to date for many
// threads at once. Row by row, the triggers move a thread between its count
// groups on every change of its row or of one of its label rows, several
// times for a thread that is written anew; a writer that rewrites a batch of
// threads instead takes the batch's threads out of their groups once, makes
// its changes with the count triggers paused, and puts the threads back once.
namespace ThreadCounts {

// Runs `writes`, which may change, insert and delete the threads rows of
// these threads and their thread_labels rows and no others, and keeps the
// counts equal to the grouped counts over the threads when it returns. On a
// database without the counts it just runs `writes`. Must run inside the
// caller's write transaction: an error thrown from `writes` leaves the counts
// half done until that transaction rolls back.
void rewriteThreads(Database &db, const QStringList &threadIds, const std::function<void()> &writes);

} // namespace ThreadCounts
