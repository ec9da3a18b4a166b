#pragma once

#include "Error.h"

#include <functional>
#include <memory>
#include <stop_token>

// Cancellation over the standard library's stop tokens, with the names and
// the exception the rest of the code uses.

// Unregisters a cancellation callback when destroyed (or on reset()). When the
// callback is running on another thread at that moment, waits until it ends,
// so that nothing it uses is destroyed under it.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    void reset() { callback_.reset(); }

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;
    explicit CancellationRegistration(std::unique_ptr<Callback> callback) : callback_(std::move(callback)) {}

    std::unique_ptr<Callback> callback_;
};

// Read side of a cancellation: passed explicitly to every coroutine that can be
// stopped. A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    bool isCancelled() const { return token_.stop_requested(); }
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;
    // Runs `callback` once when the token is cancelled, on the cancelling
    // thread, or at once when it already is. Callbacks must not block or
    // throw.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::stop_token token) : token_(std::move(token)) {}

    std::stop_token token_;
};

// Write side. A source made from a parent token is cancelled with its parent.
class CancellationSource {
public:
    CancellationSource() = default;
    explicit CancellationSource(const CancellationToken &parent);
    CancellationSource(const CancellationSource &) = delete;
    CancellationSource &operator=(const CancellationSource &) = delete;

    CancellationToken token() const { return CancellationToken(source_.get_token()); }
    bool isCancelled() const { return source_.stop_requested(); }
    // Marks the token cancelled and runs the callbacks on this thread; never
    // waits for anything.
    void cancel() { source_.request_stop(); }

private:
    std::stop_source source_;
    CancellationRegistration parentRegistration_;
};
