#pragma once

#include <QString>
#include <QStringList>

// The header values index: every distinct value of the messages' sender
// columns (from_email, from_name), recipient columns (to_recipients,
// cc_recipients, bcc_recipients) and subject, each with the messages that
// carry it.
//
// A header term of a search (from:, to:, subject:) matches its text anywhere
// inside one of its columns with LIKE, which no word index answers. A
// mailbox holds few distinct senders and recipient lists and about one
// subject per conversation, so testing the term on the distinct values and
// reading the messages of those that match costs a small part of testing
// every message: a value matches exactly when a message's column holding it
// does, so the messages found are exactly those that satisfy the term.
//
// header_values holds the values by kind; message_header_values the
// (value, message rowid) pairs, one per value a message carries in the
// columns of a kind (a message whose To and Cc are the same text has one).
// Triggers on the messages keep both; a value no message carries any more
// goes with its last message.
namespace HeaderValues {

// The kinds of values, each the columns one header term tests.
enum Kind : int { sender = 0, recipients = 1, subject = 2 };

// Creates the empty tables.
const QString &tablesScript();
// The statements, in order, that fill the empty tables from every stored
// message: the values, then the messages of each kind's values.
const QStringList &buildStatements();
// The triggers that keep the tables, and their names.
const QString &triggersScript();
const QStringList &triggerNames();

// A statement with two placeholders, the kind and the LIKE pattern, that
// yields the rowid of every message that carries a value of that kind
// matching the pattern (a rowid may come more than once).
const QString &messagesStatement();

} // namespace HeaderValues
