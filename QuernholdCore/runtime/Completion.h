/*
 * Lets coroutines suspend until a result or a failure is stored, with a mutex guarding the shared
 * state. A wait first checks whether it can finish at once, otherwise queues a Waiter and then
 * registers for cancellation. Completion and cancellation may then race for that waiter, and the
 * winner posts its handle to the context recorded when it suspended. On resuming, the coroutine
 * drops its registration and either throws or reads the shared state.
 */
#pragma once

#include "Cancellation.h"
#include "Resume.h"

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// A one-shot result that any number of coroutines can await, each with its own
// cancellation token. It may be completed from any thread; every waiter resumes
// on the thread it waited on. A cancelled wait ends with CancelledError and
// leaves the result for the other waiters.
template<typename T>
class Completion {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    // The first side to switch `fired` from false to true may post the handle; the loser must
    // leave it alone, since resuming a coroutine twice is undefined behaviour.
    struct Waiter {
        std::atomic<bool> fired{false};
        bool cancelled = false;
        std::coroutine_handle<> handle;
        QPointer<QObject> context;
    };

    struct State {
        std::mutex mutex;
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

public:
    // Copies share this state, so a copy captured in a callback completes the waits made through
    // the original.
    Completion() : state_(std::make_shared<State>()) {}

    bool isDone() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }

    // The first of set() and fail() wins; later calls do nothing.
    template<typename... V>
    void set(V &&...value)
    {
        // The waiters are moved out under the lock and woken after it is released, so that no
        // handle is posted while the mutex is held.
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done)
                return;
            state_->done = true;
            // For void an empty monostate is stored, so that `value` is engaged after success for
            // either kind of T.
            if constexpr (std::is_void_v<T>)
                state_->value.emplace();
            else
                state_->value.emplace(std::forward<V>(value)...);
            waiters.swap(state_->waiters);
        }
        wake(waiters);
    }

    void fail(std::exception_ptr error)
    {
        std::vector<std::shared_ptr<Waiter>> waiters;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done)
                return;
            state_->done = true;
            state_->error = std::move(error);
            waiters.swap(state_->waiters);
        }
        wake(waiters);
    }

    // The result once done (rethrows the failure). Only valid when isDone().
    T result() const
    {
        std::lock_guard lock(state_->mutex);
        // The failure is checked first, because `value` is empty after fail() and must not be
        // dereferenced.
        if (state_->error)
            std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>)
            return *state_->value;
    }

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, CancellationToken token)
            : state_(std::move(state)), token_(std::move(token))
        {
        }

        bool await_ready()
        {
            // Cancellation is looked at before the result, so an already cancelled token ends the
            // wait with CancelledError even when the value is there.
            if (token_.isCancelled()) {
                cancelledEarly_ = true;
                return true;
            }
            std::lock_guard lock(state_->mutex);
            return state_->done;
        }

        bool await_suspend(std::coroutine_handle<> handle)
        {
            waiter_ = std::make_shared<Waiter>();
            waiter_->handle = handle;
            // Recorded before the waiter is queued, because another thread may wake it as soon as
            // it is in the list.
            waiter_->context = ResumeContext::current();
            {
                std::lock_guard lock(state_->mutex);
                // The result may have arrived since await_ready() released the lock. Checking
                // again under the lock that also guards queueing prevents a lost wake-up;
                // returning false carries on without suspending.
                if (state_->done) {
                    waiter_.reset();
                    return false;
                }
                state_->waiters.push_back(waiter_);
            }
            // A weak pointer, so the callback does not prolong the waiter's life.
            std::weak_ptr<Waiter> weak = waiter_;
            registration_ = token_.onCancel([weak] {
                auto waiter = weak.lock();
                if (!waiter || waiter->fired.exchange(true))
                    return;
                // Set after winning the race and before posting, so that await_resume() finds it
                // when the coroutine runs.
                waiter->cancelled = true;
                ResumeContext::post(waiter->context, waiter->handle);
            });
            return true;
        }

        T await_resume()
        {
            // Waits for a cancellation callback still running on another thread, so `cancelled` is
            // settled before it is read.
            registration_.reset();
            if (cancelledEarly_ || (waiter_ && waiter_->cancelled)) {
                if (waiter_) {
                    std::lock_guard lock(state_->mutex);
                    // Nothing else removes a cancelled waiter before completion, so without this
                    // they would pile up in a long-lived Completion. If set() or fail() has
                    // already taken the list, there is nothing to erase.
                    std::erase(state_->waiters, waiter_);
                }
                throw CancelledError();
            }
            std::lock_guard lock(state_->mutex);
            if (state_->error)
                std::rethrow_exception(state_->error);
            // Returns a copy and leaves the stored value in place for other waiters, so T must be
            // copyable.
            if constexpr (!std::is_void_v<T>)
                return *state_->value;
        }

    private:
        std::shared_ptr<State> state_;
        CancellationToken token_;
        std::shared_ptr<Waiter> waiter_;
        CancellationRegistration registration_;
        bool cancelledEarly_ = false;
    };

    Awaiter wait(CancellationToken token = {}) const { return Awaiter(state_, std::move(token)); }

private:
    static void wake(const std::vector<std::shared_ptr<Waiter>> &waiters)
    {
        for (const auto &waiter : waiters) {
            // Passes over waiters that cancellation has already claimed, whose handles have been
            // posted.
            if (!waiter->fired.exchange(true))
                ResumeContext::post(waiter->context, waiter->handle);
        }
    }

    std::shared_ptr<State> state_;
};
