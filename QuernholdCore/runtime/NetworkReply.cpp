/*
 * Bridges the finished signal of a network reply to an awaitable, checking isFinished() first
 * because a reply already done will not emit the signal again.
 */
#include "NetworkReply.h"

#include "Completion.h"

#include <QNetworkReply>

QCoro::Task<void> awaitReply(QNetworkReply &reply, CancellationToken token)
{
    Completion<void> finished;
    if (reply.isFinished())
        finished.set();
    else
        QObject::connect(&reply, &QNetworkReply::finished, &reply, [finished]() mutable { finished.set(); });
    try {
        co_await finished.wait(token);
    } catch (const CancelledError &) {
        reply.abort();
        throw;
    }
}
