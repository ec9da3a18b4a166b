#pragma once

#include "TestSupport.h"

#include "TestSessions.h"
#include "runtime/Clock.h"

#include <optional>

// Runs `task` to its end, moving the virtual clock to each wait's deadline
// as soon as the task sleeps.
template<typename T>
T drive(QCoro::Task<T> task, VirtualClock &clock, int timeoutMs = 10000)
{
    Completion<T> completion;
    detail::forwardInto<T>(std::move(task), completion);
    const bool done = spinUntil(
        [&] {
            if (completion.isDone())
                return true;
            if (clock.sleepers() > 0)
                clock.advance(clock.nextDeadline() - clock.now());
            return false;
        },
        timeoutMs);
    if (!done)
        throw std::runtime_error("drive: timed out");
    return completion.result();
}

// The result of a task that is already running.
template<typename T>
QCoro::Task<T> waitFor(TaskHandle<T> handle)
{
    if constexpr (std::is_void_v<T>)
        co_await handle.wait();
    else
        co_return co_await handle.wait();
}

// Runs `task` expecting it to fail with E; returns the error.
template<typename E, typename T>
E failureOf(QCoro::Task<T> task, VirtualClock &clock)
{
    try {
        drive(std::move(task), clock);
    } catch (const E &e) {
        return e;
    }
    throw std::runtime_error("the call did not fail as expected");
}

#include "TestHttpServer.h"
#include "cloud/CloudClient.h"

#include <memory>

// A client for one account talking to a scripted loopback server, with its
// waits on a virtual clock.
struct CloudFixture {
    explicit CloudFixture(CloudClient::Options options = {})
    {
        options.clock = &clock;
        client = std::make_unique<CloudClient>(server.url(QStringLiteral("/")), sessions, std::move(options));
    }

    TestHttpServer server;
    VirtualClock clock;
    std::shared_ptr<TestSessions> sessions = std::make_shared<TestSessions>();
    std::unique_ptr<CloudClient> client;
};
