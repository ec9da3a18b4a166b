#pragma once

#include "Cancellation.h"
#include "Completion.h"

#include <QCoroTask>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>

namespace detail {
template<typename R, typename F>
void runInto(Completion<R> &completion, F &fn)
{
    try {
        if constexpr (std::is_void_v<R>) {
            fn();
            completion.set();
        } else {
            completion.set(fn());
        }
    } catch (...) {
        completion.fail(std::current_exception());
    }
}
} // namespace detail

// A thread with its own event loop that runs submitted functions one after
// another, in order. The awaiting coroutine resumes on its own thread.
class WorkerThread {
public:
    explicit WorkerThread(const QString &name);
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    QThread *thread() const { return thread_; }

    // Runs `fn` on the thread. Cancelling the wait does not stop `fn`, which
    // still runs to its end; the waiter just stops waiting for it.
    template<typename F>
    auto run(F fn, CancellationToken token = {}) -> QCoro::Task<std::invoke_result_t<F &>>
    {
        using R = std::invoke_result_t<F &>;
        Completion<R> completion;
        post([completion, fn = std::move(fn)]() mutable { detail::runInto<R>(completion, fn); });
        co_return co_await completion.wait(token);
    }

    // Queues `fn` without waiting for it.
    void post(std::function<void()> fn);

private:
    QThread *thread_;
    QObject *context_;
};

// Runs `fn` on the global thread pool (CPU-bound work such as decoding).
template<typename F>
auto runInPool(F fn, CancellationToken token = {}) -> QCoro::Task<std::invoke_result_t<F &>>
{
    using R = std::invoke_result_t<F &>;
    Completion<R> completion;
    QThreadPool::globalInstance()->start([completion, fn = std::move(fn)]() mutable {
        detail::runInto<R>(completion, fn);
    });
    co_return co_await completion.wait(token);
}
