#pragma once

#include "runtime/Tasks.h"

#include <QtTest>

// How many times longer than in an ordinary build a wall-clock bound of a
// test may take: the sanitizers slow everything down several times over, and
// a bound meant to catch a hang must not catch a slow build instead.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QH_TEST_SANITIZED 1
#endif
#endif
#ifdef QH_TEST_SANITIZED
inline constexpr int wallClockAllowance = 5;
#else
inline constexpr int wallClockAllowance = 1;
#endif

// Runs a coroutine to its end inside a test (10 s limit by default).
template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    return blockOn(std::move(task), timeoutMs * wallClockAllowance);
}

// Runs the event loop until `done` holds or the time runs out.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    return detail::spinUntil(done, timeoutMs * wallClockAllowance);
}
