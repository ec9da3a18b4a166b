#include "Resume.h"

#include <QMetaObject>

#include <memory>

QObject *ResumeContext::current()
{
    thread_local std::unique_ptr<QObject> context;
    if (!context)
        context = std::make_unique<QObject>();
    return context.get();
}

void ResumeContext::post(const QPointer<QObject> &context, std::coroutine_handle<> handle)
{
    // A thread that has gone away cannot run its waiter any more; dropping the
    // resumption is all that is left to do.
    if (!context)
        return;
    QMetaObject::invokeMethod(context.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}
