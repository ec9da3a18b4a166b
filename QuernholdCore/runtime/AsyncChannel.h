#pragma once

#include "Cancellation.h"
#include "Completion.h"

#include <QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// An unbounded queue of values with one consumer that awaits them. Pushing
// never blocks and may happen on any thread.
template<typename T>
class AsyncChannel {
public:
    void push(T value)
    {
        std::optional<Completion<void>> waiter;
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            queue_.push_back(std::move(value));
            waiter.swap(waiter_);
        }
        if (waiter)
            waiter->set();
    }

    // No values after the ones already queued.
    void finish()
    {
        std::optional<Completion<void>> waiter;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            waiter.swap(waiter_);
        }
        if (waiter)
            waiter->set();
    }

    // The next value, or nothing once finished and empty.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {})
    {
        for (;;) {
            Completion<void> waiter;
            {
                std::lock_guard lock(mutex_);
                if (!queue_.empty()) {
                    T value = std::move(queue_.front());
                    queue_.pop_front();
                    co_return std::optional<T>(std::move(value));
                }
                if (finished_)
                    co_return std::nullopt;
                waiter_ = waiter;
            }
            co_await waiter.wait(token);
        }
    }

    // Values queued and not yet taken.
    std::size_t pending() const
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<T> queue_;
    bool finished_ = false;
    std::optional<Completion<void>> waiter_;
};

// A consumer's hold on a stream of values: it runs `onEnd` once when it is
// released or cancelled, so the producer can forget it.
template<typename T>
class Subscription {
public:
    Subscription() = default;
    Subscription(std::shared_ptr<AsyncChannel<T>> channel, std::function<void()> onEnd)
        : channel_(std::move(channel)), onEnd_(std::move(onEnd))
    {
    }
    Subscription(Subscription &&other) noexcept = default;
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            channel_ = std::move(other.channel_);
            onEnd_ = std::move(other.onEnd_);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    QCoro::Task<std::optional<T>> next(CancellationToken token = {}) { return channel_->next(std::move(token)); }
    void cancel()
    {
        if (auto onEnd = std::exchange(onEnd_, nullptr))
            onEnd();
    }
    bool isValid() const { return bool(channel_); }

private:
    std::shared_ptr<AsyncChannel<T>> channel_;
    std::function<void()> onEnd_;
};
