#pragma once

#include "Mutex.h"
#include "runtime/AsyncChannel.h"

#include <QObject>
#include <QUuid>

#include <map>
#include <memory>

// Whether the machine can reach the network, for the whole process. Online
// until the system's monitor first says otherwise; a machine without a network
// monitor counts as online for good.
class Connectivity : public QObject {
    Q_OBJECT
public:
    enum class Monitor { System, None };
    explicit Connectivity(Monitor monitor = Monitor::System, QObject *parent = nullptr);
    ~Connectivity() override;

    bool isOnline() const;
    // The value current at subscription first, then every change in order.
    Subscription<bool> updates();

    // Where every path report enters; the system monitor calls it, and so can
    // tests. A report that repeats the current value delivers nothing.
    void report(bool online);

    // Subscribers still listening (for tests of unsubscription).
    int subscriberCount() const;

private:
    struct State {
        bool isOnline = true;
        std::map<QUuid, std::shared_ptr<AsyncChannel<bool>>> continuations;
    };
    void attachSystemMonitor();

    std::shared_ptr<Mutex<State>> state_;
};
