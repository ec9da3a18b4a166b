#pragma once

#include "Cancellation.h"
#include "Tasks.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <memory>

// How services live and stop
// ==========================
//
// Every per-account service (the sync engine, the push channel, the queue
// services and every service still to come) follows one model, so that no
// task of a service ever runs on after something it uses is gone:
//
// 1. A service's running work holds the state it needs. The service object is
//    a thin front over one shared state struct; every task it starts is a free
//    or static coroutine that takes a std::shared_ptr to that state, never a
//    bare `this` and never a reference to a member. A task that resumes after
//    the front was destroyed still finds valid memory.
// 2. Every task a service starts, its loops, their helpers (pings, watchdogs,
//    sleepers) and the callbacks it starts on its own, is counted by the
//    service's ServiceLifetime, which lives in that shared state.
// 3. stop() is awaitable: it refuses new work and cancels every task at once,
//    and the task it returns ends when every task of the service has ended.
//    start() makes a stopped service take work again; a task of the earlier
//    run stays cancelled.
// 4. The owner (the account's backend) awaits stop() of each service before it
//    destroys the service or closes what the service holds by reference (the
//    database, the cloud client, the clock). To stop several services, call
//    every stop() first and await them afterwards: a task of one service may
//    be waiting for another (a push callback awaits a sync), and since a
//    coroutine runs up to its first suspension when called, each stop() has
//    cancelled its tasks before the first await.
// 5. Destroying a service that was not stopped cancels its tasks without
//    waiting for them. By (1) that is memory-safe for the service itself; only
//    an awaited stop() promises that nothing touches the database afterwards.
//
// Services and their lifetimes live on one thread (the main thread); the
// lifetime checks this in debug builds.
class ServiceLifetime {
public:
    ServiceLifetime();
    // Cancels what still runs; never waits.
    ~ServiceLifetime();
    ServiceLifetime(const ServiceLifetime &) = delete;
    ServiceLifetime &operator=(const ServiceLifetime &) = delete;

    // Cancelled by stop(), cancel() and destruction. Sources of single tasks
    // are made from it, so that stopping reaches them too.
    CancellationToken token() const;
    bool isStopped() const;
    // Tasks started and not yet ended.
    int running() const;

    // Takes work again after a stop, with a fresh token.
    void start();
    // Refuses new work and cancels every task; does not wait.
    void cancel();
    // cancel(), then ends when every task of the service has ended.
    QCoro::Task<void> stop();

    // Counts a task the caller just created. A coroutine starts running when
    // it is called, so ask isStopped() before creating it: spawning while
    // stopped is a programming error.
    template<typename T>
    TaskHandle<T> spawn(QCoro::Task<T> task)
    {
        TaskHandle<T> handle(std::move(task));
        track(handle);
        return handle;
    }
    // Work a caller awaits (a service's loop, one pass), counted like the
    // service's other tasks so that stop() waits for it too: `make()` creates
    // the task, which the returned task awaits. Nothing is created once
    // stopped.
    template<typename Make>
    QCoro::Task<void> runTask(Make make)
    {
        if (isStopped())
            return []() -> QCoro::Task<void> { co_return; }();
        return spawn(make()).join();
    }
    // As spawn(), for a task nobody awaits: a failure is logged in `category`
    // with `what`; a cancellation is not.
    void spawnDetached(QCoro::Task<void> task, const QLoggingCategory &category, QString what);

private:
    struct State;

    template<typename T>
    void track(const TaskHandle<T> &handle)
    {
        began();
        watch<T>(state_, handle);
    }
    template<typename T>
    static QCoro::Task<void> watch(std::shared_ptr<State> state, TaskHandle<T> handle)
    {
        try {
            co_await handle.wait();
        } catch (...) {
        }
        ended(*state);
    }
    void began();
    static void ended(State &state);

    std::shared_ptr<State> state_;
};
