#pragma once

#include "account/Keychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

// What several benchmarks share: an account without a stored session (its
// services stay off and the store only reads), waiting on the event loop,
// and the memory of a process and the processes below it.

class EmptyKeychain final : public KeychainStore {
public:
    QCoro::Task<KeychainRead> read(QString) override { co_return KeychainRead{}; }
    QCoro::Task<void> write(QString, QByteArray) override { co_return; }
    QCoro::Task<bool> remove(QString) override { co_return true; }
};

// Runs the event loop until `done`; false after `timeoutMs`.
inline bool spin(const std::function<bool()> &done, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
    return true;
}

inline double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

inline double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// The process and every process below it (a web view's page processes).
inline double treeMegabytes(qint64 pid)
{
    double total = residentMegabytes(pid);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                total += treeMegabytes(child.trimmed().toLongLong());
        }
    }
    return total;
}
