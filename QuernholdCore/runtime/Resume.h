#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>

// Resumes suspended coroutines on the thread they suspended on, always through
// that thread's event queue, so that a completion never runs its waiter's code
// inside the completing call.
class ResumeContext {
public:
    // The receiver living on the calling thread (created on first use).
    static QObject *current();
    static void post(const QPointer<QObject> &context, std::coroutine_handle<> handle);
};
