/*
 * Runs the work on a database file on threads that belong to the pool: one writer, at least one
 * reader and, for a write-ahead log with a page limit, one checkpoint thread. Callers post jobs to
 * the write or read queue; a loop runs each on its own connection, then calls the finish function
 * the job returned, or the fail function if it threw. Commits are reported to the observation hub,
 * which queues fetches on the readers. Migrations and erase also run on the writer, but hold
 * `access` whole, which keeps the readers and the checkpoint thread out meanwhile.
 */
#include "DatabasePool.h"

#include "DatabaseMigrator.h"
#include "WriterLock.h"

#include "runtime/Log.h"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <shared_mutex>

namespace {

DatabaseError closedError()
{
    return DatabaseError::closed();
}

} // namespace

// ---- DatabasePoolCore ----

struct DatabasePoolCore {
    using Job = DatabasePool::Job;
    using Fail = DatabasePool::Fail;
    using Finish = DatabasePool::Finish;
    using Task = DatabasePool::Task;

    QString path;
    DatabasePoolConfiguration configuration;
    // Held for as long as the writer connection is open (declared before it,
    // so it goes after it).
    std::unique_ptr<WriterLock> writerLock;
    // Jobs use it only on the writer thread, one after another, so they take no lock for it.
    std::unique_ptr<Database> writer;
    // Streams and handles share the hub and may outlive the pool, so detach() clears its pointer
    // back to this core.
    std::shared_ptr<ObservationHub> observers;
    // Filled by the constructor and only read afterwards, by checkNotOnPoolThread().
    std::vector<std::thread::id> threadIds;

    std::shared_mutex access; // shared by reads, taken whole by migrations and erase

    std::mutex writeMutex;
    std::condition_variable writeReady;
    std::deque<Task> writeQueue;

    std::mutex readMutex;
    std::condition_variable readReady;
    std::deque<Task> readQueue;

    // Copying the log into the database file ends with two disk flushes. A
    // commit that makes the log this long wakes the checkpoint thread instead
    // of copying it itself, so that the writes queued behind it go on.
    std::mutex checkpointMutex;
    std::condition_variable checkpointReady;
    bool checkpointDue = false;
    std::mutex checkpointRunning; // held while either thread copies

    // Set once, by the pool's destructor, with the write, read and checkpoint mutexes all held.
    // Each loop tests it under its own mutex, so none can miss the change between its test and its
    // wait.
    bool stopping = false;

    // Queues a job for whichever reader is free next. Once the pool is stopping, `fail` runs at
    // once on the calling thread with the queue's mutex held, so it must not post another read.
    void postRead(Job job, Fail fail)
    {
        {
            std::lock_guard lock(readMutex);
            if (stopping) {
                fail(std::make_exception_ptr(closedError()));
                return;
            }
            readQueue.push_back({std::move(job), std::move(fail)});
        }
        readReady.notify_one();
    }

    // The one writer takes jobs from the front, so writes run in the order they were posted. As in
    // postRead(), a refused job's `fail` runs under the queue's mutex.
    void postWrite(Job job, Fail fail)
    {
        {
            std::lock_guard lock(writeMutex);
            if (stopping) {
                fail(std::make_exception_ptr(closedError()));
                return;
            }
            writeQueue.push_back({std::move(job), std::move(fail)});
        }
        writeReady.notify_one();
    }

    // Runs `body` on the writer with the database to itself, then tells every
    // observation to fetch again (the schema or everything may have changed).
    void postExclusive(std::function<void(Database &)> body, Finish finish, Fail fail)
    {
        // Going through the write queue keeps the order: a migration starts after the writes
        // posted before it and ahead of those posted later.
        postWrite(
            [this, body = std::move(body), finish = std::move(finish)](Database &db) -> Finish {
                // Waits for the reads and the checkpoint in progress; new ones wait until the
                // unlock below.
                std::unique_lock exclusive(access);
                db.discardChanges();
                std::exception_ptr failure;
                try {
                    body(db);
                } catch (...) {
                    // Kept rather than thrown on, because observers must be told after a failure
                    // too: the earlier migrations of a failed run stay applied.
                    failure = std::current_exception();
                }
                // The recorded changes are not needed, as the notification below covers
                // everything.
                db.discardChanges();
                // Released before the notification, so that the fetches it queues can start at
                // once.
                exclusive.unlock();
                DatabaseChanges changes;
                changes.setEverything();
                observers->didCommit(changes);
                if (failure)
                    std::rethrow_exception(failure);
                return finish;
            },
            std::move(fail));
    }

    // The changes are taken only once COMMIT has succeeded. If it throws, nobody is notified and
    // the caller rolls back.
    void commitAndNotify(Database &db)
    {
        db.executeControl("COMMIT");
        DatabaseChanges changes = db.takeChanges();
        observers->didCommit(changes);
    }

    // "mail writer", "mail reader": names that show in debuggers and profilers.
    static void nameThread(const DatabasePoolCore &core, const char *role)
    {
        const QByteArray name = (core.configuration.label + u' ').toUtf8() + role;
        // Linux allows 15 bytes and a terminator for a thread name. "mail checkpoint" is exactly
        // 15; a longer name is cut.
        pthread_setname_np(pthread_self(), name.left(15).constData());
    }

    // The thread takes its own share of the core, so the queue and the connection stay alive while
    // it runs, even if the pool object goes first.
    static void writerLoop(std::shared_ptr<DatabasePoolCore> core)
    {
        nameThread(*core, "writer");
        for (;;) {
            Task task;
            {
                std::unique_lock lock(core->writeMutex);
                core->writeReady.wait(lock, [&] { return core->stopping || !core->writeQueue.empty(); });
                // Stopping wins over queued jobs: the destructor takes those out of the queue and
                // fails them.
                if (core->stopping)
                    return;
                task = std::move(core->writeQueue.front());
                core->writeQueue.pop_front();
            }
            Finish finish;
            try {
                finish = task.job(*core->writer);
            } catch (...) {
                task.fail(std::current_exception());
                continue;
            }
            // Runs after the job has returned, so a caller of a write transaction hears of success
            // only once it is committed.
            if (finish)
                finish();
        }
    }

    // Called by SQLite on the writer after each commit, with the pages the
    // log now holds.
    static int walHook(void *context, sqlite3 *db, const char *, int pages)
    {
        auto *core = static_cast<DatabasePoolCore *>(context);
        const int threshold = core->configuration.options.walAutocheckpointPages;
        // With a threshold of 1000 pages, a log of 1000 to 1999 pages wakes the checkpoint thread,
        // and one of 2000 or more is copied here.
        if (pages >= 2 * threshold) {
            // Writes keep coming faster than the checkpoint thread copies, and
            // the log starts afresh only once all of it has been copied: catch
            // up here, between two writes, so that it stays bounded.
            std::lock_guard running(core->checkpointRunning);
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (pages >= threshold) {
            {
                std::lock_guard lock(core->checkpointMutex);
                // The flag holds the request while the thread is busy copying, when a notification
                // alone would be lost. Several commits in that time add up to one more copy.
                core->checkpointDue = true;
            }
            core->checkpointReady.notify_one();
        }
        // An error returned from the hook would surface from the statement that committed,
        // although its commit already stands.
        return SQLITE_OK;
    }

    static void checkpointLoop(std::shared_ptr<DatabasePoolCore> core)
    {
        nameThread(*core, "checkpoint");
        std::unique_ptr<Database> connection;
        for (;;) {
            {
                std::unique_lock lock(core->checkpointMutex);
                core->checkpointReady.wait(lock, [&] { return core->stopping || core->checkpointDue; });
                if (core->stopping)
                    return;
                // Cleared before the copy, so that a commit reaching the threshold during it
                // causes another round.
                core->checkpointDue = false;
            }
            try {
                // Migrations and erase have the database to themselves.
                std::shared_lock shared(core->access);
                // Taken after `access`, the order the writer follows when a migration commits and
                // the hook runs. The reverse order here could leave both threads waiting for each
                // other.
                std::lock_guard running(core->checkpointRunning);
                if (!connection) {
                    DatabaseOptions options = core->configuration.options;
                    // Copying the log writes to the database file, which a read-only connection
                    // cannot do.
                    options.readOnly = false;
                    connection = Database::open(core->path, options);
                }
                // A passive checkpoint copies what no reader still needs and
                // never waits; the writer starts the log afresh once all of it
                // has been copied.
                const int rc = sqlite3_wal_checkpoint_v2(connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                // Busy is not logged as a failure: the pages stay in the log for a later
                // checkpoint.
                if (rc != SQLITE_OK && rc != SQLITE_BUSY)
                    Log::error(Log::database(), "Checkpoint failed: %{public}s", QString::fromUtf8(sqlite3_errstr(rc)));
            } catch (const Error &e) {
                // The loop goes on. If opening the connection failed, it is still null and the
                // next wake-up tries again.
                Log::error(Log::database(), "Checkpoint failed: %{public}s", e.message());
            }
        }
    }

    static void readerLoop(std::shared_ptr<DatabasePoolCore> core)
    {
        nameThread(*core, "reader");
        std::unique_ptr<Database> connection;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(core->readMutex);
                core->readReady.wait(lock, [&] { return core->stopping || !core->readQueue.empty(); });
                if (core->stopping)
                    return;
                task = std::move(core->readQueue.front());
                core->readQueue.pop_front();
            }
            Finish finish;
            try {
                // Held while the connection opens and the job runs, and released before `finish`
                // or `fail` is called.
                std::shared_lock shared(core->access);
                // Opened by the thread's first job. A failure to open fails that job alone, and
                // the next one tries again.
                if (!connection) {
                    DatabaseOptions options = core->configuration.options;
                    options.readOnly = true;
                    // Zero or less keeps the cache size of the shared options.
                    if (core->configuration.readerCacheKib > 0)
                        options.cacheKib = core->configuration.readerCacheKib;
                    connection = Database::open(core->path, options);
                }
                finish = task.job(*connection);
            } catch (...) {
                task.fail(std::current_exception());
                continue;
            }
            if (finish)
                finish();
        }
    }
};

// ---- ObservationHub ----

void ObservationHub::start(const std::shared_ptr<ObservationBase> &observation)
{
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        if (pool_) {
            observations_.push_back(observation);
            // Marked as scheduled before the fetch is queued, so that a commit arriving in between
            // is collected in `pending_` instead of queuing a second fetch.
            observation->scheduled_ = true;
            observation->pending_.setEverything();
            started = true;
        }
    }
    // Outside the lock, because schedule() takes the same mutex.
    if (started)
        schedule(observation);
    else
        observation->fail(std::make_exception_ptr(closedError()));
}

void ObservationHub::stop(const std::shared_ptr<ObservationBase> &observation)
{
    {
        std::lock_guard lock(mutex_);
        // runFetch() tests this mark before and after the fetch: a fetch still queued does
        // nothing, and one in progress is not followed by another.
        observation->stopped_ = true;
        std::erase(observations_, observation);
    }
    // Outside the hub's lock: it waits for a hand-over in progress on a reader.
    observation->endDelivery();
}

int ObservationHub::count() const
{
    std::lock_guard lock(mutex_);
    return int(observations_.size());
}

void ObservationHub::detach()
{
    std::vector<std::shared_ptr<ObservationBase>> ended;
    {
        std::lock_guard lock(mutex_);
        pool_ = nullptr;
        for (auto &o : observations_)
            o->stopped_ = true;
        // Moved out so that the failures are delivered without the lock; a consumer may call
        // stop(), which takes it, from its error function.
        ended.swap(observations_);
    }
    // Whoever still iterates learns that the database went away.
    for (auto &o : ended)
        o->fail(std::make_exception_ptr(closedError()));
}

void ObservationHub::didCommit(const DatabaseChanges &changes)
{
    if (changes.isEmpty())
        return;
    // Collected under the lock and scheduled after it, since schedule() locks the mutex again.
    std::vector<std::shared_ptr<ObservationBase>> due;
    {
        std::lock_guard lock(mutex_);
        for (auto &o : observations_) {
            if (o->scheduled_) {
                // Its fetch may already have read the state before this
                // commit; decide when the fetch is done and its region known.
                o->pending_.formUnion(changes);
            } else if (o->region_.isAffectedBy(changes)) {
                o->scheduled_ = true;
                o->pending_.formUnion(changes);
                due.push_back(o);
            }
        }
    }
    for (auto &o : due)
        schedule(o);
}

void ObservationHub::schedule(const std::shared_ptr<ObservationBase> &observation)
{
    DatabasePoolCore *pool;
    {
        std::lock_guard lock(mutex_);
        pool = pool_;
    }
    if (!pool)
        return;
    // A queued fetch does not keep its observation alive; if the last owner lets go first, the job
    // finds nothing and does nothing.
    std::weak_ptr<ObservationBase> weak = observation;
    pool->postRead(
        [this, weak](Database &db) -> DatabasePool::Finish {
            if (auto o = weak.lock())
                runFetch(o, db);
            // Nothing is left to finish: fetchOnce() has already handed on the value or the error.
            return {};
        },
        [this, weak](std::exception_ptr error) {
            if (auto o = weak.lock())
                fail(o, std::move(error));
        });
}

// Ends an observation whose fetch could not be run: the read was refused, the reader did not open,
// or BEGIN or COMMIT failed. The `stopped_` test keeps it silent after stop() or detach(), and
// lets only one such failure through.
void ObservationHub::fail(const std::shared_ptr<ObservationBase> &observation, std::exception_ptr error)
{
    {
        std::lock_guard lock(mutex_);
        if (observation->stopped_)
            return;
        observation->stopped_ = true;
        std::erase(observations_, observation);
    }
    observation->fail(std::move(error));
}

void ObservationHub::runFetch(const std::shared_ptr<ObservationBase> &observation, Database &db)
{
    DatabaseChanges changes;
    {
        std::lock_guard lock(mutex_);
        if (observation->stopped_)
            return;
        Q_ASSERT_X(observation->scheduled_, "ObservationHub", "a fetch runs only when scheduled");
        // Commits reported before this point are visible to the fetch below.
        changes = std::exchange(observation->pending_, DatabaseChanges());
    }
    DatabaseRegion region;
    bool alive;
    // The recorder points to a local variable, so both ways out of the fetch clear it before
    // `region` goes away.
    db.setRegionRecorder(&region);
    try {
        // One transaction around the fetch lets all of its statements see the same state of the
        // database.
        db.executeControl("BEGIN DEFERRED");
        alive = observation->fetchOnce(db, changes);
        db.executeControl("COMMIT");
    } catch (...) {
        // fetchOnce reports the fetch's own failures; this is BEGIN or COMMIT.
        db.setRegionRecorder(nullptr);
        if (db.isInsideTransaction()) {
            try {
                db.executeControl("ROLLBACK");
            } catch (...) {
            }
        }
        // The inner handler has ended by now, so this is still the failure of BEGIN or COMMIT and
        // not that of the rollback.
        fail(observation, std::current_exception());
        return;
    }
    db.setRegionRecorder(nullptr);

    bool again = false;
    {
        std::lock_guard lock(mutex_);
        // The consumer may have stopped the observation during the fetch; it is already off the
        // list then.
        if (observation->stopped_)
            return;
        if (!alive) {
            observation->stopped_ = true;
            std::erase(observations_, observation);
            return;
        }
        observation->region_ = std::move(region);
        // The new region decides, not the one before the fetch. If this fetch read only "mail" and
        // the collected commits changed only "folders", it does not run again.
        again = observation->region_.isAffectedBy(observation->pending_);
        // The next fetch is told of the commits it runs for.
        if (!again)
            observation->pending_ = DatabaseChanges();
        // Stays true when another fetch follows, so commits go on being collected without a gap
        // between the two.
        observation->scheduled_ = again;
    }
    if (again)
        schedule(observation);
}

// ---- DatabasePool ----

DatabasePool::DatabasePool(const QString &path, DatabasePoolConfiguration configuration)
    : core_(std::make_shared<DatabasePoolCore>())
{
    core_->path = path;
    core_->configuration = std::move(configuration);
    DatabaseOptions writerOptions = core_->configuration.options;
    writerOptions.readOnly = false;
    // One process at a time writes a database file.
    core_->writerLock = WriterLock::acquire(path);
    // Opened here rather than on the writer thread, so that a file that cannot be opened makes the
    // constructor throw before a thread has started.
    core_->writer = Database::open(path, writerOptions);
    // Without tracking, the commits would have no changes to report to the observers.
    core_->writer->enableChangeTracking();
    core_->observers = std::make_shared<ObservationHub>(core_.get());

    writerThread_ = std::thread(&DatabasePoolCore::writerLoop, core_);
    core_->threadIds.push_back(writerThread_.get_id());
    // Otherwise checkpointThread_ stays empty, which the destructor tests for.
    if (core_->configuration.options.walMode && core_->configuration.options.walAutocheckpointPages > 0) {
        // Replaces the writer's own checkpoints after commits.
        sqlite3_wal_hook(core_->writer->handle(), &DatabasePoolCore::walHook, core_.get());
        checkpointThread_ = std::thread(&DatabasePoolCore::checkpointLoop, core_);
        core_->threadIds.push_back(checkpointThread_.get_id());
    }
    // At least one reader, even for a configured count of 0: with none, queued reads would wait
    // forever.
    const int readers = std::max(1, core_->configuration.maximumReaderCount);
    for (int i = 0; i < readers; ++i) {
        readerThreads_.emplace_back(&DatabasePoolCore::readerLoop, core_);
        core_->threadIds.push_back(readerThreads_.back().get_id());
    }
}

DatabasePool::~DatabasePool()
{
    // Comes first, while the core is whole: it marks every observation as stopped, so the fetches
    // failed further down deliver no second error.
    core_->observers->detach();
    std::deque<Task> unrun;
    {
        // All three mutexes are taken together, without risk of deadlock. From here on a post is
        // refused, so no job can slip in behind the emptied queues.
        std::scoped_lock lock(core_->writeMutex, core_->readMutex, core_->checkpointMutex);
        core_->stopping = true;
        unrun.swap(core_->writeQueue);
        for (auto &task : core_->readQueue)
            unrun.push_back(std::move(task));
        core_->readQueue.clear();
    }
    core_->writeReady.notify_all();
    core_->readReady.notify_all();
    core_->checkpointReady.notify_all();
    const auto self = std::this_thread::get_id();
    auto finish = [self](std::thread &t) {
        // The last reference may go inside a job; that thread ends by itself.
        if (t.get_id() == self)
            t.detach();
        else
            t.join();
    };
    finish(writerThread_);
    if (checkpointThread_.joinable())
        finish(checkpointThread_);
    for (auto &t : readerThreads_)
        finish(t);
    // Jobs that never ran fail rather than leaving their callers waiting.
    for (auto &task : unrun)
        task.fail(std::make_exception_ptr(closedError()));
}

const QString &DatabasePool::path() const
{
    return core_->path;
}

const DatabasePoolConfiguration &DatabasePool::configuration() const
{
    return core_->configuration;
}

std::shared_ptr<ObservationHub> DatabasePool::observers() const
{
    return core_->observers;
}

int DatabasePool::observationCount() const
{
    return core_->observers->count();
}

void DatabasePool::checkNotOnPoolThread() const
{
    const auto self = std::this_thread::get_id();
    const auto &ids = core_->threadIds;
    // A blocking call here would wait for a job in the pool's own queues. On the writer thread
    // that job could never start, since the thread that should run it is the one waiting.
    if (std::find(ids.begin(), ids.end(), self) != ids.end())
        throw DatabaseError::misuse(QStringLiteral("a blocking database call from inside a read or write"));
}

void DatabasePool::postReadTransaction(Job job, Fail fail)
{
    core_->postRead(
        [job = std::move(job)](Database &db) -> Finish {
            // A transaction even for reads, so that all statements of the job see one state of the
            // database.
            db.executeControl("BEGIN DEFERRED");
            Finish finish;
            try {
                finish = job(db);
            } catch (...) {
                db.executeControl("ROLLBACK");
                throw;
            }
            // Ends the transaction before `finish` is returned, so the caller gets its result when
            // the snapshot is no longer held.
            db.executeControl("COMMIT");
            return finish;
        },
        std::move(fail));
}

void DatabasePool::postWriteTransaction(Job job, Fail fail)
{
    // A plain pointer, because the job sits in the core's own queue: a shared one would let the
    // core keep itself alive.
    DatabasePoolCore *core = core_.get();
    core->postWrite(
        [core, job = std::move(job)](Database &db) -> Finish {
            // Stands before the try block, so the rollback below cannot undo a transaction that
            // this job did not begin.
            if (db.isInsideTransaction())
                throw DatabaseError::misuse(QStringLiteral("a write inside a write"));
            db.discardChanges();
            // IMMEDIATE takes SQLite's write lock at the start, so the job cannot run into it
            // halfway, after it has read.
            db.executeControl("BEGIN IMMEDIATE");
            Finish finish;
            try {
                finish = job(db);
                core->commitAndNotify(db);
            } catch (...) {
                // A failed job or COMMIT can leave the transaction open. SQLite may also have
                // ended it already, and then there is nothing to roll back.
                if (db.isInsideTransaction()) {
                    try {
                        db.executeControl("ROLLBACK");
                    } catch (...) {
                    }
                }
                // Changes that were rolled back must not be reported with the next commit.
                db.discardChanges();
                throw;
            }
            return finish;
        },
        std::move(fail));
}

QCoro::Task<void> DatabasePool::migrate(const DatabaseMigrator &migrator, std::optional<QString> upTo)
{
    Completion<void> completion;
    // The job holds a copy of the migrator, as the caller's object may be gone by the time the
    // writer reaches it.
    core_->postExclusive([migrator, upTo](Database &db) { migrator.migrate(db, upTo); },
                         [completion]() mutable { completion.set(); },
                         [completion](std::exception_ptr e) mutable { completion.fail(std::move(e)); });
    co_await completion.wait();
}

void DatabasePool::migrateBlocking(const DatabaseMigrator &migrator, std::optional<QString> upTo)
{
    checkNotOnPoolThread();
    std::promise<void> promise;
    auto future = promise.get_future();
    // Capturing by reference works because this frame stays in place until get() below returns,
    // and that needs `finish` or `fail` to have run. get() also rethrows the failure.
    core_->postExclusive([&migrator, &upTo](Database &db) { migrator.migrate(db, upTo); },
                         [&promise] { promise.set_value(); },
                         [&promise](std::exception_ptr e) { promise.set_exception(std::move(e)); });
    future.get();
}

namespace {

// Empties the database by dropping its schema objects while the file and the connection stay in
// use. All drops share one transaction, so a failure leaves the content as it was.
void eraseAll(Database &db)
{
    // With enforcement on, dropping a parent table first deletes its rows, which can fail on rows
    // that refer to them. The switch has no effect inside a transaction, so it comes before BEGIN.
    db.executeScript(QStringLiteral("PRAGMA foreign_keys = OFF"));
    try {
        db.executeControl("BEGIN IMMEDIATE");
        auto names = [&](const char *sql) { return db.fetchAll<QString>(QString::fromLatin1(sql)); };
        // Doubles the quotes within a name, so that a"b becomes "a""b" and stays one identifier.
        auto quoted = [](const QString &name) {
            return QStringLiteral("\"") + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
                   QStringLiteral("\"");
        };
        // The names are read to the end before the first DROP, which can fail as locked while a
        // SELECT is still open.
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
            db.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS ") + quoted(name));
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'view'"))
            db.executeScript(QStringLiteral("DROP VIEW IF EXISTS ") + quoted(name));
        // Virtual tables first: they drop their own shadow tables.
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'table' "
                                         "AND sql LIKE 'CREATE VIRTUAL TABLE%'"))
            db.executeScript(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(name));
        // SQLite does not let its own sqlite_ tables be dropped. The underscore is escaped because
        // LIKE takes a bare one for any character, which would also spare a table named "sqlitex".
        for (const QString &name :
             names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
            db.executeScript(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(name));
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'index' "
                                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
            db.executeScript(QStringLiteral("DROP INDEX IF EXISTS ") + quoted(name));
        // Holds the AUTOINCREMENT counters and exists only once a table has used them. It cannot
        // be dropped, only emptied.
        if (db.tableExists(QStringLiteral("sqlite_sequence")))
            db.executeScript(QStringLiteral("DELETE FROM sqlite_sequence"));
        db.executeControl("COMMIT");
    } catch (...) {
        if (db.isInsideTransaction())
            db.executeControl("ROLLBACK");
        db.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
        throw;
    }
    db.executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
    // The cached statements were prepared for tables that are now gone.
    db.clearStatementCache();
}

} // namespace

QCoro::Task<void> DatabasePool::erase()
{
    Completion<void> completion;
    core_->postExclusive(eraseAll, [completion]() mutable { completion.set(); },
                         [completion](std::exception_ptr e) mutable { completion.fail(std::move(e)); });
    co_await completion.wait();
}

void DatabasePool::eraseBlocking()
{
    // Must come before the post: on the writer thread, get() below would wait for a job queued
    // behind the current one.
    checkNotOnPoolThread();
    std::promise<void> promise;
    auto future = promise.get_future();
    core_->postExclusive(eraseAll, [&promise] { promise.set_value(); },
                         [&promise](std::exception_ptr e) { promise.set_exception(std::move(e)); });
    future.get();
}
