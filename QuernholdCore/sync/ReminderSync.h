#pragma once

#include "cloud/CloudDTO.h"
#include "runtime/Clock.h"
#include "runtime/QueueServiceLoop.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class CloudClient;
class Connectivity;
class MailDatabase;

// Mirrors the account's reminders to the cloud, which fires them while the
// application is closed, and applies what the cloud reports back. Each drain
// pushes the pending local changes (cancellations first, then reminders the
// cloud does not hold yet, 500 to a request) and, when asked, merges the
// cloud's whole list into the local table. A reminder row changed while its
// request was on the way stays unsynced and goes again with the next push.
//
// The service follows the services' lifetime model (runtime/ServiceLifetime.h):
// its loop and handle() hold the service's shared state, never the service,
// and the owner awaits stop() before it closes the database or frees the
// cloud client, the connectivity monitor or the clock.
class ReminderSync {
public:
    static constexpr qsizetype chunkSize = 500;
    static constexpr double failureDelay = 60;
    // Times that differ by no more than this (seconds) are the same time.
    static constexpr double tolerance = 0.002;

    ReminderSync(MailDatabase &database, CloudClient &cloud, Connectivity &connectivity,
                 Clock &clock = Clock::system());
    // Cancels the loop without waiting for it.
    ~ReminderSync();
    ReminderSync(const ReminderSync &) = delete;
    ReminderSync &operator=(const ReminderSync &) = delete;

    void start();
    // Cancels the loop and ends once its work has ended; the owner awaits
    // it before it frees the services the loop uses.
    QCoro::Task<void> stop();
    void kick();
    // A kick for work that may outlive the service; see QueueServiceLoop.
    std::function<void()> kicker() const;
    // The next drain also fetches the cloud's list and merges it.
    void requestReconcile();
    // Applies one status pushed by the cloud; never fails.
    QCoro::Task<void> handle(ReminderStatus status);
    bool isRunning() const { return loop_.isRunning(); }

    // Milliseconds for the cloud: the seconds times 1000, rounded to the
    // nearest whole number, halves away from zero.
    static double toCloudTime(double seconds);

private:
    struct State;
    static QCoro::Task<std::optional<double>> drain(std::shared_ptr<State> state, CancellationToken token);
    static QCoro::Task<void> push(std::shared_ptr<State> state, CancellationToken token);
    static QCoro::Task<void> reconcile(std::shared_ptr<State> state, CancellationToken token);

    std::shared_ptr<State> state_;
    QueueServiceLoop loop_;
};
