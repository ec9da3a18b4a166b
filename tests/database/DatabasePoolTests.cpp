/*
 * Exercises the database pool from the caller's side: jobs are handed to a writer or to readers on
 * other threads, and their results or exceptions come back through awaited tasks. The tests cover
 * rollback, write order, what readers see during a write, migrations, the size of the write-ahead
 * log, the lock on the file and how values are bound. Where timing matters, a pair of promises
 * holds a job open at a known point, so the main thread can look at the pool meanwhile. Most tests
 * use the database that init() opens; those that reopen a file or configure a pool create their
 * own.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/MailDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Unrelated to DatabaseError, so catching it shows that a job's own exception reaches the caller
// with its type intact.
struct Boom : std::runtime_error {
    Boom() : std::runtime_error("boom") {}
};

// Has the signature of a job, so it can be passed straight to read(). COUNT(*) yields a row even
// for an empty table, which is why the result is dereferenced unchecked.
qint64 labelCount(Database &db)
{
    return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels"));
}

void addLabel(Database &db, const QString &id)
{
    Record::insert(db, LabelRecord{id, id, QStringLiteral("user")});
}
} // namespace

class DatabasePoolTests : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Destroyed before dir_, which is declared above it, so the files are closed when the folder
    // goes.
    std::unique_ptr<MailDatabase> db_;

private slots:
    void init()
    {
        // The counter survives from one test to the next, so each gets a new file (pool-1.sqlite,
        // pool-2.sqlite and so on) and starts without labels.
        static int n = 0;
        db_ = std::make_unique<MailDatabase>(dir_.filePath(QStringLiteral("pool-%1.sqlite").arg(++n)));
    }
    void cleanup() { db_.reset(); }

    void failedWriteRollsBackAndRethrows()
    {
        // The insert has already succeeded when the exception is thrown, so the count of 0 below
        // can only come from a rollback.
        QVERIFY_THROWS_EXCEPTION(Boom, await(db_->pool().write([](Database &db) {
            addLabel(db, QStringLiteral("L1"));
            throw Boom();
        })));
        QCOMPARE(await(db_->pool().read(labelCount)), 0);
        // The writer is usable afterwards.
        await(db_->pool().write([](Database &db) { addLabel(db, QStringLiteral("L1")); }));
        QCOMPARE(await(db_->pool().read(labelCount)), 1);
    }

    void workRunsOffTheCallersThread()
    {
        // Evaluated inside the job, so it reports the thread the job runs on; a generic check that
        // serves both reads and writes.
        auto onMain = [](Database &) { return QThread::currentThread() == qApp->thread(); };
        QVERIFY(!await(db_->pool().read(onMain)));
        QVERIFY(!await(db_->pool().write(onMain)));
        // A read job cannot change the database: the insert fails, and its error comes back
        // through the awaited read.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(db_->pool().read([](Database &db) {
            db.execute(QStringLiteral("INSERT INTO labels (id, name, type) VALUES ('x', 'x', 'user')"));
        })));
    }

    void writesRunInOrder()
    {
        // All twenty writes are queued before the first is awaited; awaiting each in the loop
        // would force the order and prove nothing.
        std::vector<QCoro::Task<void>> tasks;
        for (int i = 0; i < 20; ++i)
            tasks.push_back(db_->pool().write([i](Database &db) {
                db.execute(QStringLiteral("INSERT INTO outbox (kind, thread_id, payload, attempts, next_attempt_at, "
                                          "created_at) VALUES ('trash', ?, '{}', 0, 0, 0)"),
                           QString::number(i));
            }));
        for (auto &t : tasks)
            await(std::move(t));
        // The inserts leave id to the database, so sorting by it gives the order in which they
        // ran, while thread_id tells which write each row came from.
        const auto order = await(db_->pool().read([](Database &db) {
            return db.fetchAll<QString>(QStringLiteral("SELECT thread_id FROM outbox ORDER BY id"));
        }));
        QStringList expected;
        for (int i = 0; i < 20; ++i)
            expected << QString::number(i);
        QCOMPARE(order, expected);
    }

    void readDuringAnOpenWriteSeesTheLastCommit()
    {
        await(db_->pool().write([](Database &db) { addLabel(db, QStringLiteral("committed")); }));
        // The first promise reports that the write has inserted its row and is still open; the
        // second lets it end. The shared future can be copied, so the job holds its own copy.
        std::promise<void> inside;
        std::promise<void> release;
        auto insideFuture = inside.get_future();
        auto releaseFuture = release.get_future().share();
        auto write = db_->pool().write([&inside, releaseFuture](Database &db) {
            addLabel(db, QStringLiteral("pending"));
            inside.set_value();
            releaseFuture.wait();
        });
        // Blocks the main thread without running events, which works because the write proceeds on
        // the writer's thread without being awaited.
        insideFuture.wait();
        // The reader neither waits for the writer nor sees its open transaction.
        const auto seen = await(db_->pool().read([](Database &db) {
                                    return db.fetchAll<QString>(QStringLiteral("SELECT id FROM labels ORDER BY id"));
                                }),
                                2000);
        QCOMPARE(seen, QStringList{"committed"});
        // Comes only after the read has finished: a reader that waited for the writer would be
        // stuck here, as nothing else lets the write end.
        release.set_value();
        await(std::move(write));
        QCOMPARE(await(db_->pool().read(labelCount)), 2);
    }

    void readsRunConcurrently()
    {
        // Five reads that each wait for all five to have started.
        std::atomic<int> started{0};
        std::vector<QCoro::Task<bool>> reads;
        for (int i = 0; i < 5; ++i)
            reads.push_back(db_->pool().read([&started](Database &db) {
                // Runs a real query first, so that each job has used its connection before it
                // counts as started.
                labelCount(db);
                ++started;
                // The time limit turns a pool that runs fewer than five reads at once into a false
                // result instead of a hang.
                QElapsedTimer t;
                t.start();
                while (started.load() < 5 && t.elapsed() < 3000)
                    QThread::msleep(1);
                return started.load() == 5;
            }));
        for (auto &r : reads)
            QVERIFY(await(std::move(r)));
    }

    void migrationHasTheDatabaseToItself()
    {
        std::promise<void> inside;
        std::promise<void> release;
        auto insideFuture = inside.get_future();
        auto releaseFuture = release.get_future().share();
        // Starts from the schema's own migrations, which the open database already has, so only
        // the one added here has work to do.
        DatabaseMigrator migrator = Schema::migrator();
        migrator.registerMigration(QStringLiteral("test-slow"), [&inside, releaseFuture](Database &db) {
            db.executeScript(QStringLiteral("CREATE TABLE extra (x INTEGER)"));
            inside.set_value();
            releaseFuture.wait();
        });
        auto migration = db_->pool().migrate(migrator);
        insideFuture.wait();
        bool readDone = false;
        bool exists = false;
        // The coroutine reaches the captured variables through this lambda object, so the lambda
        // has to stay alive until the read has finished; spinUntil() below waits for that.
        // readDone is set last, once exists holds its answer.
        auto read = [&]() -> QCoro::Task<void> {
            exists = co_await db_->pool().read([](Database &db) { return db.tableExists(QStringLiteral("extra")); });
            readDone = true;
        };
        TaskHandle<void> reading(read());
        // Runs the event loop for a while, so that a read which was wrongly let through could
        // finish and set readDone.
        QTest::qWait(100);
        QVERIFY(!readDone); // held back while the migration runs
        release.set_value();
        await(std::move(migration));
        QVERIFY(spinUntil([&] { return readDone; }));
        // The table is created by the migration, so seeing it shows that the read ran after the
        // commit.
        QVERIFY(exists);
    }

    void migrationsCheckForeignKeysAtTheirEnd()
    {
        DatabaseMigrator migrator = Schema::migrator();
        // Rows may be out of order inside a migration ...
        migrator.registerMigration(QStringLiteral("test-ordered"), [](Database &db) {
            // Refers to the message 'late' one statement before it is inserted, which an immediate
            // foreign key check would reject.
            db.execute(QStringLiteral("INSERT INTO message_labels (message_id, label_id) VALUES ('late', 'INBOX')"));
            db.execute(QStringLiteral("INSERT INTO messages (id, thread_id, internal_date) VALUES ('late', 't', 0)"));
        });
        // ... but a dangling reference at its end fails it as a whole.
        migrator.registerMigration(QStringLiteral("test-dangling"), [](Database &db) {
            // A valid row ahead of the dangling one, there to show that the failure undoes the
            // whole migration and not just the last statement.
            db.execute(QStringLiteral("INSERT INTO labels (id, name, type) VALUES ('kept?', 'x', 'user')"));
            db.execute(QStringLiteral("INSERT INTO message_labels (message_id, label_id) VALUES ('ghost', 'INBOX')"));
        });
        // Must stay unapplied, since the migration before it fails.
        migrator.registerMigration(QStringLiteral("test-after"), [](Database &) {});
        try {
            await(db_->pool().migrate(migrator));
            QFAIL("a migration with a dangling foreign key succeeded");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains(QLatin1String("FOREIGN KEY")), qPrintable(e.message()));
        }
        // Skips the schema's own identifiers, so that only the test's migrations remain in the
        // first entry.
        const auto state = await(db_->pool().read([](Database &db) {
            return QStringList{
                db.fetchAll<QString>(QStringLiteral("SELECT identifier FROM schema_migrations ORDER BY rowid")).mid(Schema::migrator().identifiers().size()).join(u','),
                QString::number(labelCount(db)),
                QString::number(*db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM message_labels"))),
            };
        }));
        // One migration applied, no 'kept?' label, and the single message_labels row of 'late'.
        // That row stands although there are no labels, so it is the missing message that makes
        // 'ghost' dangle.
        QCOMPARE(state, (QStringList{"test-ordered", "0", "1"}));
        // Foreign keys are enforced again for ordinary writes.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(db_->pool().write([](Database &db) {
            db.execute(QStringLiteral("INSERT INTO message_labels (message_id, label_id) VALUES ('ghost', 'X')"));
        })));
    }

    // Commits leave copying the log into the database file to the checkpoint
    // thread; a writer that keeps outrunning it catches up between two writes,
    // so that the log never grows past about twice the threshold.
    void logStaysBoundedUnderContinuousWrites()
    {
        constexpr int threshold = 16;
        constexpr int transactions = 300;
        constexpr int rowsPerTransaction = 8; // a page each
        DatabasePoolConfiguration configuration;
        configuration.options.walAutocheckpointPages = threshold;
        const QString path = dir_.filePath(QStringLiteral("bounded.sqlite"));
        // Two bodies of 3000 bytes do not fit in a page of 4096, so each row takes a leaf page of
        // its own.
        const QString body(3000, u'x');
        {
            DatabasePool pool(path, configuration);
            pool.writeBlocking([](Database &db) {
                db.executeScript(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)"));
                return 0;
            });
            qint64 largest = 0;
            for (int i = 0; i < transactions; ++i) {
                pool.writeBlocking([&](Database &db) {
                    for (int r = 0; r < rowsPerTransaction; ++r)
                        db.execute(QStringLiteral("INSERT INTO t (body) VALUES (?)"), body);
                    return 0;
                });
                // Sampled after each transaction, as the size at the end alone could miss an
                // earlier peak.
                largest = std::max(largest, QFileInfo(path + QStringLiteral("-wal")).size());
            }
            // Frames of 4 KiB and their 24-byte headers: two thresholds, one
            // transaction, and room for the b-tree pages it touches.
            const qint64 bound = (2 * threshold + 2 * rowsPerTransaction) * (4096 + 24) + 32;
            // With these constants the bound is (32 + 16) * 4120 + 32 = 197792 bytes, the last 32
            // being the log's file header. The 2400 rows would need over 9 MB of frames if the log
            // were left to grow.
            QVERIFY2(largest <= bound, qPrintable(QStringLiteral("log grew to %1 bytes").arg(largest)));
            QCOMPARE(pool.readBlocking([](Database &db) { return *db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM t")); }),
                     qint64(transactions * rowsPerTransaction));
        }
        Database::open(path)->execute(QStringLiteral("PRAGMA integrity_check"));
        // Counted again through a new connection once the pool is gone, so the rows have outlived
        // the pool.
        QCOMPARE(*Database::open(path)->fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM t")),
                 qint64(transactions * rowsPerTransaction));
    }

    // One process at a time writes a database file. Another holder of the
    // lock beside it (here a descriptor of the test's own, as another process
    // would hold it) keeps a writer out with an error naming the file, but no
    // reader; the writers of one process share the lock, which goes with the
    // last of them.
    void secondWriterOfTheFileIsRefused()
    {
        const QString path = dir_.filePath(QStringLiteral("locked.sqlite"));
        {
            // Creates the file and its tables, then closes it, because the read-only open further
            // down needs a database that exists.
            MailDatabase created(path);
        }
        const QByteArray lockFile = QFile::encodeName(path + QStringLiteral(".lock"));
        // Tries the lock as an outsider would. flock() locks belong to the open file description,
        // so a fresh open() competes even with locks held by this same process, and closing the
        // descriptor drops the lock again if it was won.
        auto otherCanLock = [&] {
            const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0)
                ::close(fd);
            return locked;
        };

        const int other = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(other >= 0);
        // LOCK_NB makes a lock that is already taken fail at once instead of blocking the test.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        try {
            MailDatabase db(path);
            QFAIL("opened a database that another process writes");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.kind(), DatabaseError::Kind::inUse);
            QVERIFY2(e.message().contains(QFileInfo(path).absoluteFilePath()), qPrintable(e.message()));
        }
        // Opened while the other descriptor still holds the lock, which shows that a reader does
        // not need it.
        DatabaseOptions readOnly;
        readOnly.readOnly = true;
        QCOMPARE(*Database::open(path, readOnly)->fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM labels")), 0);
        ::close(other);

        // The outside lock has been given up by now. Both writers open in this process, and the
        // file stays locked until the second of them is gone.
        auto first = std::make_unique<MailDatabase>(path);
        auto second = std::make_unique<MailDatabase>(path);
        QVERIFY(!otherCanLock());
        first.reset();
        QVERIFY(!otherCanLock());
        second.reset();
        QVERIFY(otherCanLock());
    }

    // SQLite can create a missing file but not the folders above it, so the constructor itself
    // throws.
    void unopenableFileFails()
    {
        QVERIFY_THROWS_EXCEPTION(DatabaseError, MailDatabase(dir_.filePath(QStringLiteral("missing/folder/mail.sqlite"))));
    }

    void lastReferenceMayGoInsideAJob()
    {
        // A service's write may hold the database; when the account goes away
        // meanwhile, the pool ends on its own writer thread.
        auto db = std::make_shared<MailDatabase>(dir_.filePath(QStringLiteral("last-ref.sqlite")));
        // Captures the shared pointer by value, so the job keeps the database alive after the test
        // drops its own reference below.
        auto write = db->pool().write([db](Database &tx) {
            addLabel(tx, QStringLiteral("L"));
            return labelCount(tx);
        });
        db.reset();
        QCOMPARE(await(std::move(write)), 1);
        // Reopens the file to show that the write was committed even though its pool ended around
        // it.
        auto again = std::make_shared<MailDatabase>(dir_.filePath(QStringLiteral("last-ref.sqlite")));
        QCOMPARE(await(again->pool().read(labelCount)), 1);
    }

    void blockingCallsFromInsideThePoolAreRefused()
    {
        DatabasePool *pool = &db_->pool();
        // The inner call would have a pool thread wait on the pool it belongs to. It throws
        // instead, and the error passes out through the outer write.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(pool->write([pool](Database &) {
            pool->readBlocking([](Database &) { return 0; });
        })));
    }

    void textWithNulAndBlobsSurvive()
    {
        // Six UTF-16 units: a, NUL, b, é and a surrogate pair for the emoji. The length is given
        // because the NUL would otherwise end the string; the blob needs its length for the same
        // reason.
        const QString text = QString::fromUtf16(u"a\0b\u00e9\U0001F600", 6);
        const QByteArray blob("\x00\xff\x00", 3);
        // Creates, fills and reads the table in one job, as a temporary table is visible only to
        // the connection that made it.
        const auto back = await(db_->pool().write([text, blob](Database &db) {
            db.execute(QStringLiteral("CREATE TEMP TABLE t (a TEXT, b BLOB, c, d)"));
            // The empty optional is stored as NULL and the filled one as its number; c and d have
            // no declared type, so the values are kept as bound.
            db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?)"), text, blob, std::optional<QString>(),
                       std::optional<double>(2.5));
            Cursor c = db.query(QStringLiteral("SELECT a, b, c, d FROM t"));
            c.next();
            const Row r = c.row();
            // Copies the values into a tuple inside the job, while the cursor and its row still
            // exist.
            return std::tuple{r.text(QStringLiteral("a")), r.blob(1), r.optionalText(2), r.optionalReal(3)};
        }));
        QCOMPARE(std::get<0>(back), text);
        QCOMPARE(std::get<1>(back), blob);
        QVERIFY(!std::get<2>(back));
        QCOMPARE(std::get<3>(back), std::optional<double>(2.5));
    }

    void argumentCountMustMatchThePlaceholders()
    {
        // SQLite treats an unbound placeholder as NULL, so without this check the query would
        // quietly match nothing.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(db_->pool().read([](Database &db) {
            return db.fetchAll<QString>(QStringLiteral("SELECT id FROM labels WHERE id = ? AND name = ?"),
                                        QStringLiteral("x"));
        })));
    }
};

QH_TEST(DatabasePoolTests)
#include "DatabasePoolTests.moc"
