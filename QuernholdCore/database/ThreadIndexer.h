#pragma once

#include "sqlite/Database.h"

#include <QSet>
#include <QString>

// Derives the thread rows (tables threads and thread_labels) from the
// messages and message labels, which are the truth. Writers call refresh()
// with the threads they touched, inside their own write transaction, so a
// committed thread row always matches its messages.
namespace ThreadIndexer {

// Rebuilds each thread from scratch, in no particular order: a thread without
// messages loses its row (its thread labels go by cascade). The first error
// ends the call; the caller's rollback undoes what was written.
void refresh(Database &db, const QSet<QString> &threadIds);

} // namespace ThreadIndexer
