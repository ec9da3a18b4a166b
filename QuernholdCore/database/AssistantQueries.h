#pragma once

#include "sqlite/Database.h"
#include "message/EmailAddress.h"
#include "database/ThreadFilter.h"
#include "database/ViewModels.h"

#include <QCoroTask>

#include <optional>

class MailDatabase;
struct MessageRecord;

// The voice assistant's reads while a conversation runs: lists, an open
// conversation, a message's thread and contacts by name. Each asynchronous
// read is one read transaction on one of the pool's readers; the database
// handle must outlive the call.
namespace AssistantQueries {

// One page of a list, attachment chips included.
QCoro::Task<QList<ThreadSummary>> threads(const MailDatabase &database, ThreadFilter filter, int limit);
// An open conversation; absent when no thread has the id.
QCoro::Task<std::optional<ThreadDetail>> thread(const MailDatabase &database, QString id);
// The thread of a stored message; absent when no stored message has the id.
QCoro::Task<std::optional<QString>> threadID(const MailDatabase &database, QString messageId);
// Known senders whose name or address contains the text, most frequent first.
QCoro::Task<QList<EmailAddress>> contacts(const MailDatabase &database, QString text, int limit);

// The statements behind the reads above, for a connection already inside a
// read.
std::optional<QString> threadID(Database &db, const QString &messageId);
QList<EmailAddress> contacts(Database &db, const QString &text, int limit);

// A message's readable text: the trimmed body (stripped of markup when the
// message is HTML), else the plain body, else the snippet; trimmed, and cut
// to `limit` user-perceived characters followed by "…" when longer.
QString readableText(const MessageRecord &message, int limit);

} // namespace AssistantQueries
