#pragma once

#include "MessageGenerator.h"

#include "database/BulkImport.h"
#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "message/GmailDTO.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"

#include <QJsonDocument>

// Fills a database with generated messages through the parser and the write
// path as `qhtool import` stores them (1,000 a transaction, the search indexes
// of an empty mailbox built at the end), then gathers the planner's
// statistics as a long-lived database has them.
inline void storeGeneratedMail(MailDatabase &db, quint64 seed, qint64 messages)
{
    BulkImport::begin(db.pool());
    MessageGenerator generator(seed, messages);
    while (!generator.atEnd()) {
        QList<ParsedMessage> page;
        while (!generator.atEnd() && page.size() < 1000)
            page.append(GmailParser::parse(
                Wire::decode<GmailMessage>(QJsonDocument(generator.next()).toJson(QJsonDocument::Compact))));
        db.pool().writeBlocking([&page](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
    }
    BulkImport::finish(db.pool());
    db.pool().writeBlocking([](Database &tx) { tx.execute(QStringLiteral("ANALYZE")); });
}
