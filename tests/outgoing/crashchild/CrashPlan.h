#pragma once

#include "database/MailAction.h"
#include "runtime/Clock.h"

#include <QList>
#include <QRandomGenerator>
#include <QStringList>

// What the outbox crash test and its child share: the burst of actions the
// child performs, over the given threads and the same for the same seed in
// both, and a fast clock for their cloud clients.
namespace CrashPlan {

inline constexpr int actions = 200;
inline constexpr int threads = 40;

struct Step {
    QString thread;
    MailAction action;
};

inline QList<Step> steps(const QStringList &threadIds, quint32 seed)
{
    const QList<MailAction> choices{MailAction::archive, MailAction::moveToInbox, MailAction::star,
                                    MailAction::unstar,  MailAction::markRead,    MailAction::markUnread};
    QRandomGenerator random(seed);
    QList<Step> out;
    for (int i = 0; i < actions; ++i)
        out.append(Step{threadIds.at(int(random.bounded(quint32(threadIds.size())))),
                        choices.at(int(random.bounded(quint32(choices.size()))))});
    return out;
}

} // namespace CrashPlan

// The system clock run fast for a cloud client, so that its rate limiter
// does not set the pace of the test.
class FastClock final : public Clock {
public:
    double now() const override { return Clock::system().now() * factor; }
    double wallTime() const override { return Clock::system().wallTime(); }
    QCoro::Task<void> sleepUntil(double deadline, CancellationToken token) override
    {
        co_await Clock::system().sleepUntil(deadline / factor, token);
    }
    static constexpr double factor = 100;
};

