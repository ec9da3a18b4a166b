#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

// A fixed-size queue between exactly one producer thread and one consumer
// thread that never locks and never allocates: the audio threads' way of
// handing work to the rest.
template<typename T, std::size_t Capacity>
class SpscRing {
public:
    // False when full; the value is not taken.
    bool push(const T &value)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = (tail + 1) % (Capacity + 1);
        if (next == head_.load(std::memory_order_acquire))
            return false;
        items_[tail] = value;
        tail_.store(next, std::memory_order_release);
        return true;
    }

    std::optional<T> pop()
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return std::nullopt;
        T value = items_[head];
        head_.store((head + 1) % (Capacity + 1), std::memory_order_release);
        return value;
    }

    // Values ready for the consumer (exact on the consumer's thread, a lower
    // bound elsewhere).
    std::size_t size() const
    {
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        return (tail + Capacity + 1 - head) % (Capacity + 1);
    }

private:
    std::array<T, Capacity + 1> items_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};
