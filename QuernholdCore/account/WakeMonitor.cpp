/*
 * Fans each resume signal out to one channel per subscriber. A subscription removes its channel
 * when it ends, and the destructor finishes those still open.
 */
#include "WakeMonitor.h"

#include <QDBusConnection>

WakeMonitor::WakeMonitor(Monitor monitor, QObject *parent) : QObject(parent)
{
    if (monitor == Monitor::System)
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                             QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

WakeMonitor::~WakeMonitor()
{
    // The map is emptied first, so a subscription that ends while its channel finishes cannot
    // erase from the map being walked.
    auto all = std::exchange(*channels_, {});
    for (auto &[id, channel] : all)
        channel->finish();
}

void WakeMonitor::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        report();
}

void WakeMonitor::report()
{
    // Pushing to copies of the pointers lets a subscriber leave during the loop without
    // invalidating the iteration.
    std::vector<std::shared_ptr<AsyncChannel<bool>>> snapshot;
    for (auto &[id, channel] : *channels_)
        snapshot.push_back(channel);
    for (auto &channel : snapshot)
        channel->push(true);
}

Subscription<bool> WakeMonitor::wakes()
{
    auto channel = std::make_shared<AsyncChannel<bool>>();
    const quint64 id = next_++;
    channels_->emplace(id, channel);
    std::weak_ptr<Channels> weak = channels_;
    return Subscription<bool>(channel, [weak, id] {
        if (auto channels = weak.lock())
            channels->erase(id);
    });
}
