#pragma once

#include "LogCapture.h"
#include "TestSupport.h"

#include "database/MailDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <latch>
#include <vector>

// Builds a database file from one of the SQL fixtures (files frozen at an
// earlier migration) and returns its path.
inline QString fixtureDatabase(const QTemporaryDir &dir, const QString &fixture)
{
    QFile sql(QStringLiteral(QH_TEST_DATA_DIR "/fixtures/") + fixture + QStringLiteral(".sql"));
    if (!sql.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(fixture));
    const QString path = dir.filePath(fixture + QStringLiteral(".sqlite"));
    auto db = Database::open(path);
    db->executeScript(QString::fromUtf8(sql.readAll()));
    return path;
}

// The sentinel for "nothing more happens" after the last commit: returns once
// every fetch that commits scheduled has ended. One round occupies every
// reader of the pool at once, and a reader takes a new job only when its last
// one has ended, so every read queued before the round has ended when it
// passes. A fetch that saw a commit while it ran queues its rerun as it ends,
// behind the first round; a second round waits for that rerun too (it sees no
// further commit, so it queues nothing more). With `deliver`, what the fetches
// posted to the main thread is delivered as well; without, no event runs.
inline void settleReads(DatabasePool &pool, bool deliver = true)
{
    const int readers = std::max(1, pool.configuration().maximumReaderCount);
    std::vector<QCoro::Task<void>> reads;
    for (int round = 0; round < 2; ++round) {
        auto all = std::make_shared<std::latch>(readers + 1);
        for (int i = 0; i < readers; ++i)
            reads.push_back(pool.read([all](Database &) { all->arrive_and_wait(); }));
        all->arrive_and_wait();
    }
    if (!deliver)
        return;
    for (auto &read : reads)
        await(std::move(read));
    QCoreApplication::sendPostedEvents();
}


inline QStringList appliedInOrder(Database &db)
{
    return db.fetchAll<QString>(QStringLiteral("SELECT identifier FROM schema_migrations ORDER BY rowid"));
}

// What the header values index holds, as "kind|value|message rowid" lines in
// order, beside what the stored messages' columns give; and how many values
// no message carries. The two lists are equal and the count is 0 when the
// index agrees with the messages.
struct HeaderValueContents {
    QStringList held;
    QStringList expected;
    qint64 unused = 0;
};

inline HeaderValueContents headerValueContents(Database &db)
{
    HeaderValueContents out;
    out.held = db.fetchAll<QString>(
        QStringLiteral("SELECT v.kind || '|' || v.value || '|' || p.message_rowid FROM header_values v JOIN "
                       "message_header_values p ON p.value_id = v.id ORDER BY v.kind, v.value, p.message_rowid"));
    QStringList columns;
    for (const auto &[kind, column] : {std::pair{0, "from_email"},
                                       {0, "from_name"},
                                       {1, "to_recipients"},
                                       {1, "cc_recipients"},
                                       {1, "bcc_recipients"},
                                       {2, "subject"}})
        columns << QStringLiteral("SELECT %1 AS kind, %2 AS value, rowid AS message FROM messages WHERE %2 IS NOT NULL")
                       .arg(kind)
                       .arg(QLatin1String(column));
    out.expected = db.fetchAll<QString>(QStringLiteral("SELECT kind || '|' || value || '|' || message FROM (")
                                        + columns.join(QStringLiteral(" UNION "))
                                        + QStringLiteral(") ORDER BY kind, value, message"));
    out.unused = *db.fetchOne<qint64>(QStringLiteral(
        "SELECT COUNT(*) FROM header_values v WHERE NOT EXISTS (SELECT 1 FROM message_header_values p WHERE "
        "p.value_id = v.id)"));
    return out;
}
