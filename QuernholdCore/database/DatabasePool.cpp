/*
 * Serves one SQLite file from a single writer thread and one or more reader threads, which take
 * jobs from two queues and run them on connections of their own. A job may return a Finish, which
 * the thread calls once the job is over and its locks are released. A write transaction hands what
 * it changed to the observation hub, which posts a new read for the observations whose last fetch
 * touched those parts. Migrating and erasing run on the writer while holding access_ exclusively;
 * reader jobs hold it shared, so neither overlaps the other. Closing lets running jobs end and
 * fails the queued ones.
 */
#include "DatabasePool.h"

#include "DatabaseMigrator.h"

#include <algorithm>

namespace {

DatabaseError closedError()
{
    return DatabaseError::misuse(QStringLiteral("the database is closed"));
}

} // namespace

// ---- ObservationHub ----

void ObservationHub::start(const std::shared_ptr<ObservationBase> &observation)
{
    {
        std::lock_guard lock(mutex_);
        // After detach() there is no pool, so the observation is neither listed nor fetched.
        if (!pool_)
            return;
        observations_.push_back(observation);
        // Set in the same locked block as the listing: a commit that arrives before the first
        // fetch is then added to pending_ instead of queuing a second fetch.
        observation->scheduled_ = true;
    }
    schedule(observation);
}

// Does not interrupt a fetch that is already running; runFetch() sees stopped_ when it takes the
// lock again and schedules nothing more.
void ObservationHub::stop(const std::shared_ptr<ObservationBase> &observation)
{
    std::lock_guard lock(mutex_);
    observation->stopped_ = true;
    std::erase(observations_, observation);
}

int ObservationHub::count() const
{
    std::lock_guard lock(mutex_);
    return int(observations_.size());
}

// Called first when the pool closes. With pool_ null, schedule() posts nothing, so a write that
// still commits during closing queues no fetches.
void ObservationHub::detach()
{
    std::lock_guard lock(mutex_);
    pool_ = nullptr;
    for (auto &o : observations_)
        o->stopped_ = true;
    observations_.clear();
}

// Runs on the writer thread after a commit. An idle observation is fetched again if its region is
// affected; one with a fetch queued or running only collects the changes. Two quick commits to a
// table it reads thus queue one fetch: the first sets scheduled_, the second goes to pending_.
void ObservationHub::didCommit(const DatabaseChanges &changes)
{
    if (changes.isEmpty())
        return;
    // Collected here and scheduled after the block, because schedule() locks mutex_ itself.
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
                due.push_back(o);
            }
        }
    }
    for (auto &o : due)
        schedule(o);
}

void ObservationHub::schedule(const std::shared_ptr<ObservationBase> &observation)
{
    DatabasePool *pool;
    {
        std::lock_guard lock(mutex_);
        pool = pool_;
    }
    if (!pool)
        return;
    // A weak pointer, so that a queued fetch does not keep a stopped observation alive; if it is
    // gone by the time a reader gets there, the job does nothing.
    std::weak_ptr<ObservationBase> weak = observation;
    pool->postRead(
        [this, weak](Database &db) -> DatabasePool::Finish {
            if (auto o = weak.lock())
                runFetch(o, db);
            return {};
        },
        [this, weak](std::exception_ptr error) {
            if (auto o = weak.lock())
                fail(o, std::move(error));
        });
}

// Ends the observation. stopped_ is tested and set under one lock, so a second failure, or one
// after stop(), is not reported. The observation's own fail() is called with the lock released.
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
    {
        std::lock_guard lock(mutex_);
        if (observation->stopped_)
            return;
        // Commits reported before this point are visible to the fetch below.
        observation->pending_ = DatabaseChanges();
    }
    DatabaseRegion region;
    bool alive;
    // Records what the fetch reads. It points at a local variable, so it has to be cleared on each
    // way out before this method returns.
    db.setRegionRecorder(&region);
    try {
        // One transaction gives all the statements of the fetch the same snapshot. The snapshot is
        // taken after pending_ was emptied, so a commit it misses is reported later and lands in
        // pending_.
        db.executeControl("BEGIN DEFERRED");
        alive = observation->fetchOnce(db);
        db.executeControl("COMMIT");
    } catch (...) {
        // fetchOnce reports the fetch's own failures; this is BEGIN or COMMIT.
        db.setRegionRecorder(nullptr);
        if (db.isInsideTransaction()) {
            // The connection serves later jobs, whose own BEGIN would fail inside an open
            // transaction. An error from ROLLBACK is dropped so that the first one reaches fail().
            try {
                db.executeControl("ROLLBACK");
            } catch (...) {
            }
        }
        fail(observation, std::current_exception());
        return;
    }
    db.setRegionRecorder(nullptr);

    bool again = false;
    {
        std::lock_guard lock(mutex_);
        if (observation->stopped_)
            return;
        if (!alive) {
            observation->stopped_ = true;
            std::erase(observations_, observation);
            return;
        }
        // The region is replaced after each fetch, since what is read can depend on the data.
        // Changes that came in meanwhile are tested against the new region: if the fetch read a
        // table that was written during it, scheduled_ stays true and another fetch follows;
        // otherwise didCommit() tests later commits directly.
        observation->region_ = std::move(region);
        again = observation->region_.isAffectedBy(observation->pending_);
        observation->pending_ = DatabaseChanges();
        observation->scheduled_ = again;
    }
    if (again)
        schedule(observation);
}

// ---- DatabasePool ----

DatabasePool::DatabasePool(const QString &path, DatabasePoolConfiguration configuration)
    : path_(path), configuration_(std::move(configuration))
{
    DatabaseOptions writerOptions = configuration_.options;
    writerOptions.readOnly = false;
    // Opened before any thread starts, so an exception from it leaves the constructor with no
    // thread to join.
    writer_ = Database::open(path_, writerOptions);
    writer_->enableChangeTracking();
    observers_ = std::make_shared<ObservationHub>(this);

    writerThread_ = std::thread([this] { writerLoop(); });
    threadIds_.push_back(writerThread_.get_id());
    // At least one reader, even for a configured 0 or less; without one, queued reads would never
    // run.
    const int readers = std::max(1, configuration_.maximumReaderCount);
    for (int i = 0; i < readers; ++i) {
        readerThreads_.emplace_back([this] { readerLoop(); });
        threadIds_.push_back(readerThreads_.back().get_id());
    }
}

DatabasePool::~DatabasePool()
{
    observers_->detach();
    {
        // Holding both mutexes means no thread can be between testing stopping_ and going to
        // sleep, where it would miss the notification below.
        std::scoped_lock lock(writeMutex_, readMutex_);
        stopping_ = true;
    }
    writeReady_.notify_all();
    readReady_.notify_all();
    writerThread_.join();
    for (auto &t : readerThreads_)
        t.join();
    // Jobs that never ran fail rather than leaving their callers waiting.
    for (auto &task : writeQueue_)
        task.fail(std::make_exception_ptr(closedError()));
    for (auto &task : readQueue_)
        task.fail(std::make_exception_ptr(closedError()));
}

int DatabasePool::observationCount() const
{
    return observers_->count();
}

// A blocking write from the writer thread would wait for a queue that only this thread empties. A
// reader would hang too: its job holds access_ shared while a migration or erase waits to have it
// alone.
void DatabasePool::checkNotOnPoolThread() const
{
    const auto self = std::this_thread::get_id();
    if (std::find(threadIds_.begin(), threadIds_.end(), self) != threadIds_.end())
        throw DatabaseError::misuse(QStringLiteral("a blocking database call from inside a read or write"));
}

void DatabasePool::writerLoop()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(writeMutex_);
            writeReady_.wait(lock, [this] { return stopping_ || !writeQueue_.empty(); });
            // Tested before the queue is looked at, so tasks still waiting stay there for the
            // destructor to fail.
            if (stopping_)
                return;
            task = std::move(writeQueue_.front());
            writeQueue_.pop_front();
        }
        Finish finish;
        try {
            finish = task.job(*writer_);
        } catch (...) {
            task.fail(std::current_exception());
            continue;
        }
        // Outside the try block: an exception from here would not reach the task's fail and would
        // end the process, so a Finish must not throw.
        if (finish)
            finish();
    }
}

void DatabasePool::readerLoop()
{
    std::unique_ptr<Database> connection;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(readMutex_);
            readReady_.wait(lock, [this] { return stopping_ || !readQueue_.empty(); });
            if (stopping_)
                return;
            task = std::move(readQueue_.front());
            readQueue_.pop_front();
        }
        Finish finish;
        try {
            // Held until the try block ends, so finish() runs without it. The connection is opened
            // under it on the thread's first task; if that fails, the task fails and the next one
            // tries again.
            std::shared_lock access(access_);
            if (!connection) {
                DatabaseOptions options = configuration_.options;
                options.readOnly = true;
                connection = Database::open(path_, options);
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

void DatabasePool::postRead(Job job, Fail fail)
{
    {
        std::lock_guard lock(readMutex_);
        if (stopping_) {
            // Runs on the caller's thread with readMutex_ still held, so this callback must not
            // post another read.
            fail(std::make_exception_ptr(closedError()));
            return;
        }
        readQueue_.push_back({std::move(job), std::move(fail)});
    }
    readReady_.notify_one();
}

void DatabasePool::postReadTransaction(Job job, Fail fail)
{
    postRead(
        [job = std::move(job)](Database &db) -> Finish {
            db.executeControl("BEGIN DEFERRED");
            Finish finish;
            try {
                finish = job(db);
            } catch (...) {
                // Leaves the reader's connection outside any transaction, so the next job can
                // begin its own.
                db.executeControl("ROLLBACK");
                throw;
            }
            db.executeControl("COMMIT");
            return finish;
        },
        std::move(fail));
}

// Gives the job the writer connection without opening a transaction or reporting changes; both are
// up to the job. Reads go on alongside unless it locks access_.
void DatabasePool::postExclusive(Job job, Fail fail)
{
    {
        std::lock_guard lock(writeMutex_);
        if (stopping_) {
            fail(std::make_exception_ptr(closedError()));
            return;
        }
        writeQueue_.push_back({std::move(job), std::move(fail)});
    }
    writeReady_.notify_one();
}

// Observers hear of the changes only if COMMIT succeeds, and before the job's Finish runs, so
// their fetches are queued before the caller learns that the write is done.
void DatabasePool::commitAndNotify(Database &db)
{
    db.executeControl("COMMIT");
    DatabaseChanges changes = db.takeChanges();
    observers_->didCommit(changes);
}

void DatabasePool::postWriteTransaction(Job job, Fail fail)
{
    postExclusive(
        [this, job = std::move(job)](Database &db) -> Finish {
            if (db.isInsideTransaction())
                throw DatabaseError::misuse(QStringLiteral("a write inside a write"));
            // Drops changes recorded outside a write transaction, which would otherwise be
            // reported with this one.
            db.discardChanges();
            // Takes SQLite's write lock at once, so a conflict with another connection shows here
            // and not halfway through the job.
            db.executeControl("BEGIN IMMEDIATE");
            db.discardChanges(); // BEGIN itself changes nothing
            Finish finish;
            try {
                finish = job(db);
                commitAndNotify(db);
            } catch (...) {
                // SQLite can already have rolled back by itself after some errors, and a ROLLBACK
                // without a transaction would fail.
                if (db.isInsideTransaction()) {
                    try {
                        db.executeControl("ROLLBACK");
                    } catch (...) {
                    }
                }
                db.discardChanges();
                throw;
            }
            return finish;
        },
        std::move(fail));
}

// The job holds copies of the migrator and of upTo, since it runs later on the writer thread;
// migrateBlocking() can use references because its caller waits.
QCoro::Task<void> DatabasePool::migrate(const DatabaseMigrator &migrator, std::optional<QString> upTo)
{
    Completion<void> completion;
    postExclusive(
        [this, migrator, upTo, completion](Database &db) mutable -> Finish {
            std::unique_lock access(access_);
            db.discardChanges();
            try {
                migrator.migrate(db, upTo);
            } catch (...) {
                // A failed migration may have committed part of its work, so observers are told
                // that everything changed, just as after a success.
                DatabaseChanges changes;
                changes.setEverything();
                db.discardChanges();
                access.unlock();
                observers_->didCommit(changes);
                throw;
            }
            db.discardChanges();
            access.unlock();
            DatabaseChanges changes;
            changes.setEverything();
            observers_->didCommit(changes);
            return [completion]() mutable { completion.set(); };
        },
        [completion](std::exception_ptr e) mutable { completion.fail(std::move(e)); });
    co_await completion.wait();
}

void DatabasePool::migrateBlocking(const DatabaseMigrator &migrator, std::optional<QString> upTo)
{
    checkNotOnPoolThread();
    std::promise<void> promise;
    auto future = promise.get_future();
    postExclusive(
        [this, &migrator, &upTo, &promise](Database &db) -> Finish {
            std::unique_lock access(access_);
            db.discardChanges();
            std::exception_ptr failure;
            try {
                migrator.migrate(db, upTo);
            } catch (...) {
                // Kept until access_ is released and the observers are told, then thrown again so
                // that writerLoop() passes it to the fail callback.
                failure = std::current_exception();
            }
            db.discardChanges();
            access.unlock();
            DatabaseChanges changes;
            changes.setEverything();
            observers_->didCommit(changes);
            if (failure)
                std::rethrow_exception(failure);
            return [&promise] { promise.set_value(); };
        },
        [&promise](std::exception_ptr e) { promise.set_exception(std::move(e)); });
    // Waits until the writer has set the promise, which keeps the referenced locals alive for the
    // job, and throws the job's error on this thread.
    future.get();
}

namespace {

void eraseAll(Database &db)
{
    db.executeScript(QStringLiteral("PRAGMA foreign_keys = OFF"));
    try {
        db.executeControl("BEGIN IMMEDIATE");
        auto names = [&](const char *sql) { return db.fetchAll<QString>(QString::fromLatin1(sql)); };
        // Doubles the quotes within a name, so a"b becomes "a""b" and any name works as an
        // identifier.
        auto quoted = [](const QString &name) {
            return QStringLiteral("\"") + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
                   QStringLiteral("\"");
        };
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'trigger'"))
            db.executeScript(QStringLiteral("DROP TRIGGER IF EXISTS ") + quoted(name));
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'view'"))
            db.executeScript(QStringLiteral("DROP VIEW IF EXISTS ") + quoted(name));
        // Virtual tables first: they drop their own shadow tables.
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'table' "
                                         "AND sql LIKE 'CREATE VIRTUAL TABLE%'"))
            db.executeScript(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(name));
        // The underscore is escaped because LIKE takes it as any character: sqlite_sequence is
        // skipped, as SQLite refuses to drop it, while a table named sqliteXcache is dropped. The
        // list is read afresh, without the shadow tables that went with their virtual tables.
        for (const QString &name :
             names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
            db.executeScript(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(name));
        for (const QString &name : names("SELECT name FROM sqlite_master WHERE type = 'index' "
                                         "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
            db.executeScript(QStringLiteral("DROP INDEX IF EXISTS ") + quoted(name));
        // Exists only once a table with AUTOINCREMENT has been created; as it cannot be dropped,
        // its rows are deleted.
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
    db.clearStatementCache();
}

} // namespace

QCoro::Task<void> DatabasePool::erase()
{
    Completion<void> completion;
    postExclusive(
        [this, completion](Database &db) mutable -> Finish {
            // Waits for running reads to end and holds back new ones until the erase is over.
            std::unique_lock access(access_);
            db.discardChanges();
            std::exception_ptr failure;
            try {
                eraseAll(db);
            } catch (...) {
                failure = std::current_exception();
            }
            db.discardChanges();
            access.unlock();
            DatabaseChanges changes;
            changes.setEverything();
            observers_->didCommit(changes);
            if (failure)
                std::rethrow_exception(failure);
            return [completion]() mutable { completion.set(); };
        },
        [completion](std::exception_ptr e) mutable { completion.fail(std::move(e)); });
    co_await completion.wait();
}

void DatabasePool::eraseBlocking()
{
    checkNotOnPoolThread();
    std::promise<void> promise;
    auto future = promise.get_future();
    postExclusive(
        [this, &promise](Database &db) -> Finish {
            std::unique_lock access(access_);
            db.discardChanges();
            std::exception_ptr failure;
            try {
                eraseAll(db);
            } catch (...) {
                failure = std::current_exception();
            }
            db.discardChanges();
            access.unlock();
            DatabaseChanges changes;
            changes.setEverything();
            observers_->didCommit(changes);
            if (failure)
                std::rethrow_exception(failure);
            // The promise lives on the caller's stack, and the caller may return as soon as it is
            // set, so this is the last use of it.
            return [&promise] { promise.set_value(); };
        },
        [&promise](std::exception_ptr e) { promise.set_exception(std::move(e)); });
    future.get();
}
