#pragma once

#include "Cancellation.h"
#include "Completion.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>

namespace detail {
void logTaskFailure(const QLoggingCategory &category, const QString &what, const std::exception_ptr &error);

template<typename T>
QCoro::Task<void> forwardInto(QCoro::Task<T> task, Completion<T> completion)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            completion.set();
        } else {
            completion.set(co_await std::move(task));
        }
    } catch (...) {
        completion.fail(std::current_exception());
    }
}
} // namespace detail

// Starts `task` with nobody waiting for it. A failure is caught and logged in
// `category` with `what`; a cancellation is never logged.
void spawnDetached(QCoro::Task<void> task, const QLoggingCategory &category, QString what);

// A running task whose result several callers can await, each with its own
// cancellation token (cancelling a wait does not cancel the task).
template<typename T>
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(QCoro::Task<T> task)
        : completion_(std::make_shared<Completion<T>>())
    {
        detail::forwardInto<T>(std::move(task), *completion_);
    }

    bool isValid() const { return bool(completion_); }
    bool isFinished() const { return completion_ && completion_->isDone(); }
    auto wait(CancellationToken token = {}) const { return completion_->wait(std::move(token)); }
    // The result as a task of its own, for a function that hands it on.
    QCoro::Task<T> join(CancellationToken token = {}) const { return joinIn(completion_, std::move(token)); }

private:
    static QCoro::Task<T> joinIn(std::shared_ptr<Completion<T>> completion, CancellationToken token)
    {
        if constexpr (std::is_void_v<T>)
            co_await completion->wait(std::move(token));
        else
            co_return co_await completion->wait(std::move(token));
    }

    std::shared_ptr<Completion<T>> completion_;
};

// Children that run together. The first failure (of any kind) is the group's
// error: it cancels the siblings, and wait() reports it once all have ended.
class TaskGroup {
public:
    using Child = std::function<QCoro::Task<void>(CancellationToken)>;

    explicit TaskGroup(const CancellationToken &parent = {});
    ~TaskGroup();
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    void spawn(Child child);
    // Awaits every child; rethrows the first failure. Cancelling the group's
    // parent cancels the children, which then end with CancelledError.
    QCoro::Task<void> wait();
    CancellationToken token() const;
    void cancel();

private:
    struct State;
    static QCoro::Task<void> runChild(std::shared_ptr<State> state, Child child);
    std::shared_ptr<State> state_;
};

// Runs the event loop of the calling thread until `task` ends and returns its
// result. For programs and tests only: never inside a running coroutine.
// A negative timeout waits for ever; on time-out it throws std::runtime_error.
template<typename T>
T blockOn(QCoro::Task<T> task, int timeoutMs = -1);

namespace detail {
bool spinUntil(const std::function<bool()> &done, int timeoutMs);
}

template<typename T>
T blockOn(QCoro::Task<T> task, int timeoutMs)
{
    Completion<T> completion;
    detail::forwardInto<T>(std::move(task), completion);
    if (!detail::spinUntil([&] { return completion.isDone(); }, timeoutMs))
        throw std::runtime_error("blockOn: timed out");
    return completion.result();
}
