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
