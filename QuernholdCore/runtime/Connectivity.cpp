/*
 * Keeps one online flag and fans its changes out to subscribers, each with a channel of its own.
 * The system monitor's signal, or another caller, enters through report(), which stores a changed
 * value under the lock and then pushes it to the channels subscribed at that moment. The state
 * sits behind a shared pointer, so an unsubscribe callback that holds a weak one can run after the
 * object is gone.
 */
#include "Connectivity.h"

#include <QNetworkInformation>

#include <vector>

Connectivity::Connectivity(Monitor monitor, QObject *parent)
    : QObject(parent), state_(std::make_shared<Mutex<State>>())
{
    if (monitor == Monitor::System)
        attachSystemMonitor();
}

Connectivity::~Connectivity()
{
    // Subscribers see the end of their stream once the monitor is gone.
    auto channels = state_->withLock([](State &s) {
        std::vector<std::shared_ptr<AsyncChannel<bool>>> all;
        for (auto &[id, channel] : s.continuations)
            all.push_back(channel);
        s.continuations.clear();
        return all;
    });
    for (auto &channel : channels)
        channel->finish();
}

void Connectivity::attachSystemMonitor()
{
    // instance() gives null until a backend is loaded, so loading comes first. Without a backend
    // the flag keeps its initial true.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    // Only a positive "no way out" counts as offline; a backend that cannot
    // tell (unknown) leaves the machine online.
    auto apply = [this](QNetworkInformation::Reachability reachability) {
        switch (reachability) {
        case QNetworkInformation::Reachability::Disconnected:
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
            report(false);
            break;
        case QNetworkInformation::Reachability::Online:
        case QNetworkInformation::Reachability::Unknown:
            report(true);
            break;
        }
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, apply);
    // The signal tells only of later changes, so the present value is applied once by hand.
    apply(info->reachability());
}

bool Connectivity::isOnline() const
{
    return state_->withLock([](const State &s) { return s.isOnline; });
}

void Connectivity::report(bool online)
{
    auto snapshot = state_->withLock([online](State &s) {
        std::vector<std::shared_ptr<AsyncChannel<bool>>> channels;
        if (s.isOnline == online)
            return channels;
        s.isOnline = online;
        for (auto &[id, channel] : s.continuations)
            channels.push_back(channel);
        return channels;
    });
    // Pushed from copied pointers after the lock is released, so whatever a push sets off can call
    // back into this class.
    for (auto &channel : snapshot)
        channel->push(online);
}

Subscription<bool> Connectivity::updates()
{
    const QUuid id = QUuid::createUuid();
    auto channel = std::make_shared<AsyncChannel<bool>>();
    state_->withLock([&](State &s) {
        // Registering and pushing the first value under one lock keeps a concurrent report() from
        // getting its change in ahead of that value.
        s.continuations.emplace(id, channel);
        channel->push(s.isOnline);
    });
    std::weak_ptr<Mutex<State>> weak = state_;
    return Subscription<bool>(channel, [weak, id] {
        if (auto state = weak.lock())
            state->withLock([&](State &s) { s.continuations.erase(id); });
    });
}

int Connectivity::subscriberCount() const
{
    return state_->withLock([](const State &s) { return int(s.continuations.size()); });
}
