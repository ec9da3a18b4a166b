#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Tells when a collection of the desktop's Secret Service has been unlocked:
// a collection whose "Locked" property turned false, on the session bus.
// Accounts whose sessions could not be read at their start try again then.
class KeychainUnlockMonitor : public QObject {
    Q_OBJECT
public:
    enum class Monitor { SessionBus, None };
    explicit KeychainUnlockMonitor(Monitor monitor = Monitor::SessionBus, QObject *parent = nullptr);

    // Where every unlock enters; the bus signal calls it, and so can tests.
    void report();

signals:
    void unlocked();

private slots:
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
};
