#pragma once

#include <mutex>
#include <utility>

// A value that is only reached under its lock, through short closures that
// never suspend or block.
template<typename Value>
class Mutex {
public:
    explicit Mutex(Value initial = Value()) : value_(std::move(initial)) {}
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    template<typename F>
    decltype(auto) withLock(F &&body)
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(body)(value_);
    }

    template<typename F>
    decltype(auto) withLock(F &&body) const
    {
        std::lock_guard lock(mutex_);
        return std::forward<F>(body)(value_);
    }

private:
    mutable std::mutex mutex_;
    Value value_;
};
