#pragma once

#include "outgoing/MailAction.h"

#include <QList>
#include <QRandomGenerator>
#include <QStringList>

// The burst of actions the crash test's child performs: `count` actions over
// the given threads, the same for the same seed in the test and the child.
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
