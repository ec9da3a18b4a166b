#pragma once

#include "runtime/Tasks.h"

#include <QtTest>

// Runs a coroutine to its end inside a test (10 s limit by default).
template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    return blockOn(std::move(task), timeoutMs);
}

// Runs the event loop until `done` holds or the time runs out.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    return detail::spinUntil(done, timeoutMs);
}
