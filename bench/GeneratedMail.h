#pragma once

#include "MessageGenerator.h"

#include "database/MailDatabase.h"
#include "database/MailWriter.h"
#include "message/GmailDTO.h"
#include "database/GmailParser.h"
#include "database/ThreadIndexer.h"

#include <QJsonDocument>

// Fills a database with generated messages through the parser and the write
// path, 100 a transaction as a full sync stores them, then gathers the
// planner's statistics as a long-lived database has them.
inline void storeGeneratedMail(MailDatabase &db, quint64 seed, qint64 messages)
{
    MessageGenerator generator(seed, messages);
    while (!generator.atEnd()) {
        QList<ParsedMessage> page;
        while (!generator.atEnd() && page.size() < 100)
            page.append(GmailParser::parse(
                Wire::decode<GmailMessage>(QJsonDocument(generator.next()).toJson(QJsonDocument::Compact))));
        db.pool().writeBlocking([&page](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
    }
    db.pool().writeBlocking([](Database &tx) { tx.execute(QStringLiteral("ANALYZE")); });
}
