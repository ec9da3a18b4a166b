#pragma once

#include "GmailParser.h"

#include "sqlite/Database.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// The one road by which Gmail messages enter and leave the mail database and
// by which a thread's labels change locally. Every operation runs inside a
// write transaction the caller opened and passes every database error on
// unchanged; none touches the thread rows. The caller rebuilds the threads
// named by the results (ThreadIndexer::refresh) in the same transaction and
// then commits once.
namespace MailWriter {

// Stores each parsed message in order: the row is inserted or updated in
// place (never deleted, so its classifications survive and the full-text
// index follows through its triggers), and its label and attachment rows are
// replaced. Returns every thread id the messages are in now, plus the old
// thread of a message that moved.
QSet<QString> save(Database &db, const QList<ParsedMessage> &messages);

// Removes then adds labels on every stored message of the thread; a label in
// both lists ends up present.
void modifyThreadLabels(Database &db, const QString &threadId, const QStringList &add, const QStringList &remove);

// Gives each stored message of the list exactly its labels (repeats count
// once); messages that are not stored are skipped. Returns the thread ids of
// the messages changed.
QSet<QString> setMessageLabels(Database &db, const QList<QPair<QString, QStringList>> &labelLists);

// Takes the label off every stored message; returns their thread ids.
QSet<QString> removeLabel(Database &db, const QString &labelId);

// Lays the label changes of the actions still queued in the outbox for these
// threads, oldest first, over what is stored: fresh server state saved for a
// thread never undoes a change that has not reached Gmail yet.
void reapplyPending(Database &db, const QSet<QString> &threadIds);

// Deletes the messages (their labels, attachments, classifications and index
// entries go with them by cascade) and returns their thread ids. Ids that are
// not stored are ignored.
QSet<QString> deleteMessages(Database &db, const QStringList &messageIds);

// The ids among these that are stored.
QSet<QString> existingMessageIds(Database &db, const QStringList &among);

// The thread ids of those of these messages that are stored.
QSet<QString> threadIds(Database &db, const QStringList &forMessages);

// Id lists are bound at most this many per statement, as one JSON array
// (sqlJsonArray); the thread indexer and the data fixes chunk the same way.
inline constexpr qsizetype idsPerStatement = 500;

} // namespace MailWriter
