#pragma once

#include "Database.h"
#include "DatabaseObservation.h"

#include "runtime/Completion.h"

#include <QCoroTask>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

class DatabaseMigrator;
struct DatabasePoolCore;

struct DatabasePoolConfiguration {
    QString label = QStringLiteral("database");
    int maximumReaderCount = 5;
    DatabaseOptions options; // foreign keys on, WAL, synchronous NORMAL
    // The page cache of each reader, in KiB; 0 keeps that of `options`.
    int readerCacheKib = 0;
};

// A database file opened as one writer connection and up to five reader
// connections, each on a thread of its own (never the caller's).
//
// Opening takes the file's writer lock (WriterLock.h) and fails with
// DatabaseError::inUse while another process writes the file.
//
// - write(fn): runs fn(Database &) on the writer inside one transaction. It
//   commits when fn returns and rolls back when fn throws (the exception
//   reaches the caller). Writes run one at a time, in the order asked for.
// - read(fn): runs fn(Database &) on a reader inside a read-only transaction
//   that sees the last commit before it began. Reads run concurrently with
//   each other and with a write in progress: they never wait for the writer.
// - Migrations and erase() have the database to themselves: they wait for the
//   reads in progress and hold back new reads and writes until they end.
// - observe(fetch): a live query that runs again after every commit that
//   changed what the fetch read (see DatabaseObservation.h for the scheduler
//   and its invariants).
// - Closing (destroying the pool) fails the jobs not yet run with "the
//   database is closed" and ends every live observation the same way; a job
//   already running finishes first. The owner closes the pool only after the
//   services that use it have stopped (awaiting their stop(), see
//   runtime/ServiceLifetime.h), so no service's work meets a closed database.
//
// The *Blocking forms are for programs and tests that have no coroutine at
// hand; they wait on the calling thread (never call them from inside a read or
// write function).
class DatabasePool {
public:
    explicit DatabasePool(const QString &path, DatabasePoolConfiguration configuration = {});
    ~DatabasePool();
    DatabasePool(const DatabasePool &) = delete;
    DatabasePool &operator=(const DatabasePool &) = delete;

    const DatabasePoolConfiguration &configuration() const;

    template<typename F>
    auto write(F fn) -> QCoro::Task<std::invoke_result_t<F &, Database &>>
    {
        using R = std::invoke_result_t<F &, Database &>;
        Completion<R> completion;
        postWriteTransaction(makeJob<R>(completion, std::move(fn)), failer<R>(completion));
        co_return co_await completion.wait();
    }

    template<typename F>
    auto read(F fn) -> QCoro::Task<std::invoke_result_t<F &, Database &>>
    {
        using R = std::invoke_result_t<F &, Database &>;
        Completion<R> completion;
        postReadTransaction(makeJob<R>(completion, std::move(fn)), failer<R>(completion));
        co_return co_await completion.wait();
    }

    template<typename F>
    auto writeBlocking(F fn) -> std::invoke_result_t<F &, Database &>
    {
        using R = std::invoke_result_t<F &, Database &>;
        std::promise<R> promise;
        auto future = promise.get_future();
        checkNotOnPoolThread();
        postWriteTransaction(makePromiseJob<R>(promise, fn), promiseFailer<R>(promise));
        return future.get();
    }

    template<typename F>
    auto readBlocking(F fn) -> std::invoke_result_t<F &, Database &>
    {
        using R = std::invoke_result_t<F &, Database &>;
        std::promise<R> promise;
        auto future = promise.get_future();
        checkNotOnPoolThread();
        postReadTransaction(makePromiseJob<R>(promise, fn), promiseFailer<R>(promise));
        return future.get();
    }

    // Runs the migrator's migrations not yet applied, in order, up to and
    // including `upTo` (every one when absent), with the database to itself.
    QCoro::Task<void> migrate(const DatabaseMigrator &migrator, std::optional<QString> upTo = std::nullopt);
    void migrateBlocking(const DatabaseMigrator &migrator, std::optional<QString> upTo = std::nullopt);

    // Removes every table, index, trigger and view, the record of applied
    // migrations included, leaving an empty database in the same file.
    QCoro::Task<void> erase();
    void eraseBlocking();

    // A live query of `fetch` (a function of a read-only Database returning a
    // value). By default values are delivered on the main thread and every
    // result is delivered; see ObservationOptions.
    template<typename F>
    requires std::invocable<F &, Database &>
    auto observe(F fetch, ObservationOptions options = {}) const
        -> ValueObservation<std::decay_t<std::invoke_result_t<F &, Database &>>>
    {
        using T = std::decay_t<std::invoke_result_t<F &, Database &>>;
        return ValueObservation<T>(
            observers(),
            [fetch = std::move(fetch)](Database &db, const DatabaseChanges &) mutable { return fetch(db); }, options);
    }
    // The same with a fetch that is also told what changed since its
    // previous run began (DatabaseChanges), everything on its first run, so
    // that it can read again only what the changes concern.
    template<typename F>
    requires std::invocable<F &, Database &, const DatabaseChanges &>
    auto observe(F fetch, ObservationOptions options = {}) const
        -> ValueObservation<std::decay_t<std::invoke_result_t<F &, Database &, const DatabaseChanges &>>>
    {
        using T = std::decay_t<std::invoke_result_t<F &, Database &, const DatabaseChanges &>>;
        return ValueObservation<T>(observers(), std::move(fetch), options);
    }

    // Number of live observations (for diagnostics).
    int observationCount() const;

    const QString &path() const;

private:
    // A job runs inside the transaction and returns what completes its
    // caller's wait, which the pool calls only after the commit.
    using Finish = std::function<void()>;
    using Job = std::function<Finish(Database &)>;
    using Fail = std::function<void(std::exception_ptr)>;
    struct Task {
        Job job;
        Fail fail;
    };
    friend class ObservationHub;
    friend struct DatabasePoolCore;
    std::shared_ptr<ObservationHub> observers() const;

    template<typename R, typename F>
    static Job makeJob(Completion<R> completion, F fn)
    {
        return [completion, fn = std::move(fn)](Database &db) mutable -> Finish {
            if constexpr (std::is_void_v<R>) {
                fn(db);
                return [completion]() mutable { completion.set(); };
            } else {
                auto result = std::make_shared<R>(fn(db));
                return [completion, result]() mutable { completion.set(std::move(*result)); };
            }
        };
    }
    template<typename R>
    static Fail failer(Completion<R> completion)
    {
        return [completion](std::exception_ptr e) mutable { completion.fail(std::move(e)); };
    }
    template<typename R, typename F>
    static Job makePromiseJob(std::promise<R> &promise, F &fn)
    {
        return [&promise, &fn](Database &db) -> Finish {
            if constexpr (std::is_void_v<R>) {
                fn(db);
                return [&promise] { promise.set_value(); };
            } else {
                auto result = std::make_shared<R>(fn(db));
                return [&promise, result] { promise.set_value(std::move(*result)); };
            }
        };
    }
    template<typename R>
    static Fail promiseFailer(std::promise<R> &promise)
    {
        return [&promise](std::exception_ptr e) { promise.set_exception(std::move(e)); };
    }

    void checkNotOnPoolThread() const;
    void postWriteTransaction(Job job, Fail fail);
    void postReadTransaction(Job job, Fail fail);

    // Everything the pool's threads use. The threads share it, so that the
    // last reference to the pool may also go away on one of them (a job that
    // held it): the pool then detaches that thread instead of joining it.
    std::shared_ptr<DatabasePoolCore> core_;
    std::thread writerThread_;
    std::thread checkpointThread_;
    std::vector<std::thread> readerThreads_;
};
