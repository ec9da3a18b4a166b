#pragma once

#include "runtime/AsyncChannel.h"

#include <QObject>

#include <map>
#include <memory>

// Tells when the computer has resumed from sleep: logind's PrepareForSleep
// signal with false, on the system bus. One per process; a machine without
// logind never reports a wake.
class WakeMonitor : public QObject {
    Q_OBJECT
public:
    enum class Monitor { System, None };
    explicit WakeMonitor(Monitor monitor = Monitor::System, QObject *parent = nullptr);
    ~WakeMonitor() override;

    // One value per wake from now on; ends when the monitor is destroyed.
    Subscription<bool> wakes();
    // Where every wake enters; logind's signal calls it, and so can tests.
    void report();
    int subscriberCount() const { return int(channels_->size()); }

private slots:
    void prepareForSleep(bool sleeping);

private:
    using Channels = std::map<quint64, std::shared_ptr<AsyncChannel<bool>>>;
    // Shared with the subscriptions, which may end after the monitor.
    std::shared_ptr<Channels> channels_ = std::make_shared<Channels>();
    quint64 next_ = 0;
};
