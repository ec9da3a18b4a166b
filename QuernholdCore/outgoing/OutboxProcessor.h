#pragma once

#include "runtime/Clock.h"
#include "runtime/QueueServiceLoop.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class CloudClient;
class Connectivity;
class MailDatabase;

// Sends the account's queued thread actions (the outbox rows) to Gmail, one
// row at a time, earliest due first, and never a row while an older row of
// the same thread is still queued: the actions on one thread reach Gmail in
// the order the user made them. A transient failure puts the row back with a
// growing delay; an action Gmail refuses, or that keeps failing, is dropped
// and the account is synced back to Gmail's state. Offline or signed out,
// nothing is sent and the rows wait.
//
// The processor follows the services' lifetime model (runtime/ServiceLifetime.h):
// its loop holds the processor's shared state, never the processor, and the
// owner awaits stop() before it closes the database or frees the cloud
// client, the connectivity monitor or the clock.
class OutboxProcessor {
public:
    using SyncRequester = std::function<QCoro::Task<void>()>;

    static constexpr int maxAttempts = 7;

    OutboxProcessor(MailDatabase &database, CloudClient &cloud, Connectivity &connectivity,
                    Clock &clock = Clock::system());
    // Cancels the loop without waiting for it.
    ~OutboxProcessor();
    OutboxProcessor(const OutboxProcessor &) = delete;
    OutboxProcessor &operator=(const OutboxProcessor &) = delete;

    // Awaited after an action was dropped; replaces an earlier one.
    void setSyncRequester(SyncRequester requestSync);
    // Does nothing while a loop runs.
    void start();
    // Cancels the loop and ends once its work has ended; the owner awaits
    // it before it frees the services the loop uses.
    QCoro::Task<void> stop();
    // Drains now, or once more right after the drain under way.
    void kick();
    // A kick for work that may outlive the service; see QueueServiceLoop.
    std::function<void()> kicker() const;
    bool isRunning() const { return loop_.isRunning(); }

    // Seconds before the next attempt after the failure that made the
    // attempt count `attempts`: 4, 8, 16, ... up to 300.
    static double retryDelay(qint64 attempts);

private:
    struct State;
    static QCoro::Task<std::optional<double>> drain(std::shared_ptr<State> state, CancellationToken token);

    std::shared_ptr<State> state_;
    QueueServiceLoop loop_;
};
