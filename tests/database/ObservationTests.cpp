/*
 * Checks which commits make an observed query run again, which values reach its consumer, and how
 * an observation ends. An observation joins a fetch function, run off the main thread, to a
 * consumer: a callback given to start() or an awaitable sequence from values(). Typically a test
 * waits for the first value, writes through the same pool, waits for the next value, and lets
 * outstanding reads settle before comparing, so that a surplus fetch is caught as well.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "DatabaseTestSupport.h"

#include "database/MailDatabase.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>

namespace {

// One text fills both subject and body, so a full-text match on the message does not depend on
// which of the two is indexed.
void insertMessage(Database &db, const QString &id, const QString &subject)
{
    MessageRecord m;
    m.id = id;
    m.threadId = QStringLiteral("t1");
    m.subject = subject;
    m.bodyPlain = subject;
    Record::insert(db, m);
}

} // namespace

// Qt Test runs init() before and cleanup() after each test and each data row. A slot ending in
// _data supplies the rows that the slot of the same name reads with QFETCH.
class ObservationTests : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Declared after dir_, so it is destroyed first and the database is gone before its directory
    // is removed.
    std::unique_ptr<MailDatabase> db_;

private slots:
    void init()
    {
        // Being static, the counter goes on from test to test, so each gets a new file
        // (obs-1.sqlite, obs-2.sqlite and so on) and no rows carry over.
        static int n = 0;
        db_ = std::make_unique<MailDatabase>(dir_.filePath(QStringLiteral("obs-%1.sqlite").arg(++n)));
        // Seeding ends before a test starts observing. The tests rely on these starting counts:
        // one message, one message_labels row, two full_sync_seen rows and no labels.
        db_->pool().writeBlocking([](Database &db) {
            insertMessage(db, QStringLiteral("m1"), QStringLiteral("first words"));
            db.execute(QStringLiteral("INSERT INTO message_labels (message_id, label_id) VALUES ('m1', 'INBOX')"));
            db.execute(QStringLiteral("INSERT INTO full_sync_seen (message_id) VALUES ('m1'), ('m2')"));
        });
    }
    void cleanup() { db_.reset(); }

    void valuesArriveOnTheMainThreadAndFollowRelevantCommitsOnly()
    {
        std::atomic<int> fetches{0};
        // Both thread flags are checked at the end of the test, since a failing QVERIFY returns
        // from the function it stands in, here the lambda. They can only change to true, so a
        // later call on the right thread cannot hide an earlier wrong one.
        std::atomic<bool> fetchedOnMain{false};
        QStringList values;
        bool deliveredOffMain = false;
        auto handle = db_->observe([&](Database &db) {
                             ++fetches;
                             if (QThread::currentThread() == qApp->thread())
                                 fetchedOnMain = true;
                             return db.fetchAll<QString>(QStringLiteral("SELECT id FROM labels ORDER BY id")).join(u',');
                         })
                          .start(this, [&](const QString &v) {
                              if (QThread::currentThread() != qApp->thread())
                                  deliveredOffMain = true;
                              values << v;
                          });
        QVERIFY(spinUntil([&] { return values.size() == 1; }));
        QCOMPARE(values.first(), QString());

        // Messages only: the labels fetch does not run again.
        await(db_->pool().write([](Database &db) { insertMessage(db, QStringLiteral("m2"), QStringLiteral("x")); }));
        // Comparing at once could pass merely because an unwanted second fetch had not begun yet.
        settleReads(db_->pool());
        QCOMPARE(fetches.load(), 1);

        await(db_->pool().write([](Database &db) {
            Record::insert(db, LabelRecord{QStringLiteral("Label_1"), QStringLiteral("Work"), QStringLiteral("user")});
        }));
        QVERIFY(spinUntil([&] { return values.size() == 2; }));
        settleReads(db_->pool());
        QCOMPARE(values, (QStringList{QString(), QStringLiteral("Label_1")}));
        QCOMPARE(fetches.load(), 2);
        QVERIFY(!fetchedOnMain);
        QVERIFY(!deliveredOffMain);
    }

    // Both inserts belong to one write, so the labels observer goes from 0 straight to 2 without
    // seeing 1, while the messages observer stays at its first fetch.
    void scriptsAreTrackedLikeStatements()
    {
        std::atomic<int> messageFetches{0};
        QList<qint64> labelCounts;
        auto messages = db_->observe([&](Database &db) {
                               ++messageFetches;
                               return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages"));
                           })
                            .start(this, [](const qint64 &) {});
        auto labels = db_->observe([](Database &db) {
                             return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
                         })
                          .start(this, [&](const qint64 &v) { labelCounts << v; });
        QVERIFY(spinUntil([&] { return labelCounts.size() == 1 && messageFetches.load() == 1; }));
        await(db_->pool().write([](Database &db) {
            db.executeScript(QStringLiteral("INSERT INTO labels (id, name, type) VALUES ('A', 'A', 'user');"
                                            "INSERT INTO labels (id, name, type) VALUES ('B', 'B', 'user');"));
        }));
        QVERIFY(spinUntil([&] { return labelCounts.size() == 2; }));
        settleReads(db_->pool());
        QCOMPARE(labelCounts, (QList<qint64>{0, 2}));
        QCOMPARE(messageFetches.load(), 1);
    }

    // Both updates hit the very row the query reads, so the table alone cannot decide. Setting
    // quote_checked must not run the query again, and setting subject must.
    void updatesOfUnreadColumnsAreIgnored()
    {
        std::atomic<int> fetches{0};
        int delivered = 0;
        auto handle = db_->observe([&](Database &db) {
                             ++fetches;
                             return db.fetchOne<QString>(QStringLiteral("SELECT subject FROM messages WHERE id = 'm1'"));
                         })
                          .start(this, [&](const std::optional<QString> &) { ++delivered; });
        QVERIFY(spinUntil([&] { return delivered == 1; }));
        await(db_->pool().write([](Database &db) {
            db.execute(QStringLiteral("UPDATE messages SET quote_checked = 1 WHERE id = 'm1'"));
        }));
        settleReads(db_->pool());
        QCOMPARE(fetches.load(), 1);
        await(db_->pool().write([](Database &db) {
            db.execute(QStringLiteral("UPDATE messages SET subject = 'new' WHERE id = 'm1'"));
        }));
        QVERIFY(spinUntil([&] { return delivered == 2; }));
        settleReads(db_->pool());
        QCOMPARE(fetches.load(), 2);
    }

    // In the first two rows the write names a different table from the one the query reads; SQLite
    // changes the latter through a trigger or a foreign key cascade.
    void changesReachedThroughTriggersAndCascades_data()
    {
        QTest::addColumn<QString>("fetch");
        QTest::addColumn<QString>("write");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        // m1 goes from 'first words' to 'other words', so the count is 1 both times. Two values
        // are still expected, because equal values are passed on unless the observation asks for
        // their removal.
        QTest::newRow("full-text index through its trigger")
            << "SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'words'"
            << "UPDATE messages SET body_plain = 'other words', subject = 'other words' WHERE id = 'm1'" << qint64(1)
            << qint64(1);
        QTest::newRow("labels through a cascade") << "SELECT COUNT(*) FROM message_labels"
                                                  << "DELETE FROM messages WHERE id = 'm1'" << qint64(1) << qint64(0);
        // SQLite can clear a table in one go when DELETE has no WHERE clause, without reporting
        // single rows to an update hook, so this path needs a row of its own.
        QTest::newRow("whole table emptied") << "SELECT COUNT(*) FROM full_sync_seen"
                                             << "DELETE FROM full_sync_seen" << qint64(2) << qint64(0);
    }

    void changesReachedThroughTriggersAndCascades()
    {
        QFETCH(QString, fetch);
        QFETCH(QString, write);
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        std::atomic<int> fetches{0};
        QList<qint64> values;
        // The handle is declared after the locals its lambdas refer to, so it is destroyed before
        // them.
        auto handle = db_->observe([&, fetch](Database &db) {
                             ++fetches;
                             return *db.fetchOne<qint64>(fetch);
                         })
                          .start(this, [&](const qint64 &v) { values << v; });
        QVERIFY(spinUntil([&] { return values.size() == 1; }));
        QCOMPARE(values.first(), before);
        await(db_->pool().write([write](Database &db) { db.execute(write); }));
        QVERIFY(spinUntil([&] { return values.size() == 2; }));
        settleReads(db_->pool());
        QCOMPARE(values, (QList<qint64>{before, after}));
        QCOMPARE(fetches.load(), 2);
    }

    // The fetch works while labels is empty and throws once a row is there. The consumer gets 0,
    // then the exception, then an empty optional as the end of the sequence, and the pool no
    // longer counts the observation.
    void failingFetchEndsTheSequence()
    {
        auto observation = db_->observe([](Database &db) {
            const qint64 labels = *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
            if (labels > 0)
                throw DatabaseError::decoding(QStringLiteral("broken row"));
            return labels;
        });
        auto values = observation.values();
        QCOMPARE(await(values.next()), std::optional<qint64>(0));
        await(db_->pool().write([](Database &db) {
            Record::insert(db, LabelRecord{QStringLiteral("L"), QStringLiteral("L"), QStringLiteral("user")});
        }));
        try {
            await(values.next());
            QFAIL("the failure did not reach the consumer");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.text(), QStringLiteral("broken row"));
        }
        QCOMPARE(await(values.next()), std::optional<qint64>());
        QCOMPARE(db_->pool().observationCount(), 0);

        // Iterating again starts a query of its own (which fails at once now).
        auto again = observation.values();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(again.next()));
    }

    // The commits yield 1, 2 and 3 while nobody asks for a value, and next() must then hand them
    // out in order. Keeping just the newest would give 3 first.
    void everyValueIsBufferedForASlowConsumer()
    {
        auto values = db_->observe([](Database &db) {
                             return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
                         })
                          .values();
        QCOMPARE(await(values.next()), std::optional<qint64>(0));
        for (int i = 1; i <= 3; ++i) {
            await(db_->pool().write([i](Database &db) {
                Record::insert(db, LabelRecord{QStringLiteral("L%1").arg(i), QStringLiteral("x"), QStringLiteral("user")});
            }));
            settleReads(db_->pool()); // each commit's fetch ends before the next commit
        }
        QList<qint64> got;
        for (int i = 0; i < 3; ++i)
            got << *await(values.next());
        QCOMPARE(got, (QList<qint64>{1, 2, 3}));
    }

    // The 50 inserts are queued without waiting in between. One fetch may cover several commits,
    // so the number of values is left open; the counts must not go down, and the last must be 50.
    void theLastValueReflectsTheLastCommit()
    {
        QList<qint64> values;
        auto handle = db_->observe([](Database &db) {
                             return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
                         })
                          .start(this, [&](const qint64 &v) { values << v; });
        QVERIFY(spinUntil([&] { return values.size() == 1; }));
        std::vector<QCoro::Task<void>> writes;
        for (int i = 0; i < 50; ++i)
            writes.push_back(db_->pool().write([i](Database &db) {
                Record::insert(db, LabelRecord{QStringLiteral("L%1").arg(i), QStringLiteral("x"), QStringLiteral("user")});
            }));
        for (auto &w : writes)
            await(std::move(w));
        QVERIFY(spinUntil([&] { return values.last() == 50; }));
        settleReads(db_->pool());
        // Compared again after settling, in case a late read delivered an older count after 50.
        QCOMPARE(values.last(), 50);
        QVERIFY(std::is_sorted(values.begin(), values.end()));
    }

    void stoppedObservationDeliversNothingAlreadyFetched_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stopped") << false;
        QTest::newRow("handle destroyed") << true;
    }

    // Ends the observation in the gap between fetch and delivery and checks that the waiting value
    // is dropped. Calling stop() and destroying the handle must act alike.
    void stoppedObservationDeliversNothingAlreadyFetched()
    {
        QFETCH(bool, destroy);
        QList<qint64> values;
        std::atomic<int> fetches{0};
        std::optional<ObservationHandle> handle = db_->observe([&](Database &db) {
                                                        ++fetches;
                                                        return *db.fetchOne<qint64>(
                                                            QStringLiteral("SELECT COUNT(*) FROM labels"));
                                                    })
                                                     .start(this, [&](const qint64 &v) { values << v; });
        QVERIFY(spinUntil([&] { return values.size() == 1; }));
        // Blocking calls run no events: the value fetched after this commit
        // is posted to the main thread but not delivered yet.
        db_->pool().writeBlocking([](Database &db) {
            Record::insert(db, LabelRecord{QStringLiteral("L1"), QStringLiteral("x"), QStringLiteral("user")});
        });
        settleReads(db_->pool(), false);
        // Proves that the value 1 really was fetched before the stop; otherwise the test could
        // pass because the second fetch had not run.
        QCOMPARE(fetches.load(), 2);
        if (destroy)
            handle.reset();
        else
            handle->stop();
        // Events are processed this time, so a value still on its way would arrive now and make
        // the list {0, 1}.
        settleReads(db_->pool());
        QCOMPARE(values, QList<qint64>{0});
    }

    // No commit wakes the second next(), so the cancelled token is what ends the wait. The
    // sequence is still alive when the count is compared, which shows that cancelling, not its
    // destructor, removed the observation.
    void cancellingTheConsumerStopsTheQuery()
    {
        CancellationSource source;
        auto values = db_->observe([](Database &db) {
                             return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
                         })
                          .values();
        QCOMPARE(await(values.next(source.token())), std::optional<qint64>(0));
        QCOMPARE(db_->pool().observationCount(), 1);
        QTimer::singleShot(10, [&] { source.cancel(); });
        QVERIFY_THROWS_EXCEPTION(CancelledError, await(values.next(source.token())));
        QCOMPARE(db_->pool().observationCount(), 0);
    }

    // Adding and deleting m2 in one commit changes the table, so a fetch runs, but its count is 1
    // as before and is dropped. The value after m3 must therefore be 2; without removeDuplicates
    // next() would return a second 1.
    void poolObservationDropsEqualValuesAndDeliversOffTheMainThread()
    {
        ObservationOptions options;
        options.deliverOnMainThread = false;
        options.removeDuplicates = true;
        std::atomic<int> fetches{0};
        auto values = db_->pool()
                          .observe(
                              [&](Database &db) {
                                  ++fetches;
                                  return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages"));
                              },
                              options)
                          .values();
        QCOMPARE(await(values.next()), std::optional<qint64>(1));
        // Changes the count's table but not the count.
        await(db_->pool().write([](Database &db) {
            insertMessage(db, QStringLiteral("m2"), QStringLiteral("x"));
            db.execute(QStringLiteral("DELETE FROM messages WHERE id = 'm2'"));
        }));
        QVERIFY(spinUntil([&] { return fetches.load() == 2; }));
        // The counter rises at the start of a fetch, so this lets the fetch finish before m3 is
        // committed.
        settleReads(db_->pool());
        await(db_->pool().write([](Database &db) { insertMessage(db, QStringLiteral("m3"), QStringLiteral("x")); }));
        QCOMPARE(await(values.next()), std::optional<qint64>(2));
        settleReads(db_->pool());
        QCOMPARE(fetches.load(), 3);
    }

    // A fetch is told the commits since its previous run began: the keys
    // their writers declared, or none once any of them declared nothing.
    // Commits: "k:a b" declares keys a and b, "u" declares none, "r:a"
    // declares a and fails (rolled back), each adding a label the fetch
    // reads; "o:x" declares x and writes only what the fetch does not read.
    void aFetchIsToldTheKeysOfItsCommits_data()
    {
        QTest::addColumn<QStringList>("commits");
        QTest::addColumn<bool>("whileFetching"); // all of them during the first fetch
        QTest::addColumn<QString>("told");       // by the last fetch: keys, or "none"
        QTest::newRow("keyed") << QStringList{"k:a"} << false << "a";
        // An empty set differs from no declaration: this fetch is told an empty string, the one in
        // the next row "none".
        QTest::newRow("declared nothing changed") << QStringList{"k:"} << false << "";
        QTest::newRow("unkeyed") << QStringList{"u"} << false << "none";
        QTest::newRow("keyed commits add up") << QStringList{"k:a", "k:b c"} << true << "a b c";
        // A commit without keys could have changed anything, so a and b are given up and the whole
        // batch is told as "none".
        QTest::newRow("an unkeyed one among them") << QStringList{"k:a", "u", "k:b"} << true << "none";
        // The commit of x touches nothing the query reads, so it starts no fetch, and x is not
        // kept for the one that b starts. In the next row both commits land during the first
        // fetch, and x is told along with b.
        QTest::newRow("unread commit while idle is forgotten") << QStringList{"o:x", "k:b"} << false << "b";
        QTest::newRow("unread commit while fetching is told") << QStringList{"o:x", "k:b"} << true << "b x";
        // If a outlived the rollback, the undeclared write after it would look keyed, and the
        // fetch could be told "a".
        QTest::newRow("rolled back keys go with it") << QStringList{"r:a", "u"} << false << "none";
        QTest::newRow("rolled back, then keyed") << QStringList{"r:a", "k:b"} << false << "b";
    }

    // With whileFetching the first fetch is held until the row's commits are done, so they pile up
    // for a later one. Otherwise the first fetch ends before the first commit.
    void aFetchIsToldTheKeysOfItsCommits()
    {
        QFETCH(QStringList, commits);
        QFETCH(bool, whileFetching);
        QFETCH(QString, told);
        std::mutex mutex;
        QStringList seen;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> firstRunning{false};
        auto handle = db_->observe([&](Database &db, const DatabaseChanges &changes) {
                             // An empty optional is recorded as "none", an empty set as an empty
                             // string. Keys are sorted because QSet has no fixed order, so b and x
                             // read "b x" however they are stored.
                             const std::optional<QSet<QString>> keys = changes.keys();
                             QStringList sorted = keys ? QStringList(keys->cbegin(), keys->cend()) : QStringList();
                             sorted.sort();
                             bool first;
                             {
                                 const std::lock_guard lock(mutex);
                                 first = seen.isEmpty();
                                 seen << (keys ? sorted.join(u' ') : QStringLiteral("none"));
                             }
                             if (first && whileFetching) {
                                 firstRunning = true;
                                 released.wait();
                             }
                             return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
                         })
                          .start(this, [](const qint64 &) {});
        // The held fetch goes on whatever ends the test.
        bool releasedOnce = false;
        // A second set_value() on a promise throws, and both the normal path and the scope guard
        // come here, so the flag turns the second call into nothing.
        const auto releaseFetch = [&] {
            if (!std::exchange(releasedOnce, true))
                release.set_value();
        };
        // Declared after handle, so it runs first on the way out, also when a QVERIFY returns
        // early.
        const auto releaseOnExit = qScopeGuard(releaseFetch);
        if (whileFetching)
            QVERIFY(spinUntil([&] { return firstRunning.load(); }));
        else
            settleReads(db_->pool());
        int n = 0;
        for (const QString &commit : std::as_const(commits)) {
            const QString kind = commit.left(1);
            // "k:b c" gives the keys b and c. For "k:" and "u" nothing follows the second
            // character, and SkipEmptyParts makes that an empty list, not one empty key.
            const QStringList keys = commit.mid(2).split(u' ', Qt::SkipEmptyParts);
            const QString label = QStringLiteral("L%1").arg(++n);
            auto write = db_->pool().write([kind, keys, label](Database &db) {
                if (kind != "u")
                    db.declareChangedKeys(QSet<QString>(keys.cbegin(), keys.cend()));
                if (kind == "o") {
                    db.execute(QStringLiteral("INSERT INTO full_sync_seen (message_id) VALUES (?)"), label);
                    return;
                }
                Record::insert(db, LabelRecord{label, label, QStringLiteral("user")});
                // Thrown after the insert, so the rollback has to undo the label row as well as
                // the declared key.
                if (kind == "r")
                    throw DatabaseError::misuse(QStringLiteral("rolled back on purpose"));
            });
            if (kind == "r")
                QVERIFY_THROWS_EXCEPTION(DatabaseError, await(std::move(write)));
            else
                await(std::move(write));
        }
        releaseFetch();
        settleReads(db_->pool());
        const std::lock_guard lock(mutex);
        QCOMPARE(seen.first(), QStringLiteral("none")); // the first fetch reads everything
        // The first fetch records "none" too, so without this check the rows that expect "none"
        // could pass with no second fetch.
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.last(), told);
    }

    // The running sequence and a new one from the same observation must both fail with an error
    // once the database is gone, instead of leaving their consumer waiting.
    void closingTheDatabaseEndsItsObservations()
    {
        auto observation = db_->observe([](Database &db) {
            return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
        });
        auto values = observation.values();
        QCOMPARE(await(values.next()), std::optional<qint64>(0));
        db_.reset();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(values.next(), 2000));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(observation.values().next(), 2000));
    }

    void observationsFetchAgainAfterMigrationsAndErase()
    {
        QList<qint64> values;
        auto handle = db_->observe([](Database &db) {
                             // Without this check the count would fail on the missing table, and a
                             // failed fetch ends the observation, so the value after the migration
                             // would not come.
                             if (!db.tableExists(QStringLiteral("messages")))
                                 return qint64(-1);
                             return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages"));
                         })
                          .start(this, [&](const qint64 &v) { values << v; });
        QVERIFY(spinUntil([&] { return values.size() == 1; }));
        await(db_->pool().erase());
        // Waiting for -1 keeps the two steps apart; back to back, one fetch could cover both and
        // -1 would be missed.
        QVERIFY(spinUntil([&] { return values.size() == 2; }));
        await(db_->pool().migrate(Schema::migrator()));
        QVERIFY(spinUntil([&] { return values.size() == 3; }));
        QCOMPARE(values, (QList<qint64>{1, -1, 0}));
    }
};

QH_TEST(ObservationTests)
#include "ObservationTests.moc"
