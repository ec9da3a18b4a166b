#pragma once

#include "Error.h"

#include <functional>
#include <memory>

struct CancellationState;

// Unregisters a cancellation callback when destroyed (or on reset()).
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<CancellationState> state, quint64 id);
    CancellationRegistration(CancellationRegistration &&other) noexcept;
    CancellationRegistration &operator=(CancellationRegistration &&other) noexcept;
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;
    ~CancellationRegistration();
    void reset();

private:
    std::weak_ptr<CancellationState> state_;
    quint64 id_ = 0;
};

// Read side of a cancellation: passed explicitly to every coroutine that can be
// stopped. A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    bool isCancelled() const;
    bool canBeCancelled() const { return bool(state_); }
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;
    // Runs `callback` once when the token is cancelled, on the cancelling
    // thread, or at once when it already is. Callbacks must not block.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<CancellationState> state) : state_(std::move(state)) {}
    std::shared_ptr<CancellationState> state_;
};

// Write side. A source made from a parent token is cancelled with its parent.
class CancellationSource {
public:
    CancellationSource();
    explicit CancellationSource(const CancellationToken &parent);
    ~CancellationSource();
    CancellationSource(const CancellationSource &) = delete;
    CancellationSource &operator=(const CancellationSource &) = delete;

    CancellationToken token() const { return CancellationToken(state_); }
    bool isCancelled() const;
    // Marks the token cancelled and runs the callbacks outside any lock; never
    // waits for anything.
    void cancel();

private:
    std::shared_ptr<CancellationState> state_;
    CancellationRegistration parentRegistration_;
};
