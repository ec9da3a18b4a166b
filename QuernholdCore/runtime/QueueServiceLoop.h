#pragma once

#include "Cancellation.h"
#include "Clock.h"
#include "ServiceLifetime.h"

#include <QCoroTask>
#include <QLoggingCategory>

#include <functional>
#include <memory>
#include <optional>

// The loop shared by the outbox processor, the draft sender and reminder sync:
// drain what is due, then sleep for the delay the drain returned (an hour when
// it returned none) unless kicked earlier. A kick during a drain causes one
// more drain at once; a kick during a sleep ends the sleep. The loop and its
// sleeper are the tasks of a ServiceLifetime: stop() ends when both have
// ended, so the owner awaits it before it frees what the drain uses.
class QueueServiceLoop {
public:
    using Drain = std::function<QCoro::Task<std::optional<double>>(CancellationToken)>;

    static constexpr double idleDelay = 3600;
    static constexpr double offlineDelay = 30;
    static constexpr double signedOutDelay = 60;

    QueueServiceLoop(Clock &clock, const QLoggingCategory &category, QString name, Drain drain);
    // Cancels the loop without waiting for it.
    ~QueueServiceLoop();
    QueueServiceLoop(const QueueServiceLoop &) = delete;
    QueueServiceLoop &operator=(const QueueServiceLoop &) = delete;

    // Does nothing while a loop runs.
    void start();
    // Cancels the loop and its sleeper (at once, when called) and ends when
    // the loop has ended.
    QCoro::Task<void> stop();
    void kick();
    bool isRunning() const;
    // A kick that may be kept by work which can outlive the service (a
    // caller's write that ends after the owner let the service go): while
    // the loop exists it is kick(), afterwards nothing.
    std::function<void()> kicker() const;

private:
    struct Shared;
    struct Run;
    static QCoro::Task<void> loop(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run);
    static void kickIn(Shared &shared);

    std::shared_ptr<Shared> shared_;
};
