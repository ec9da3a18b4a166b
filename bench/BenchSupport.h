#pragma once

#include "account/Keychain.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <sqlite3.h>

// What several benchmarks share: an account without a stored session (its
// services stay off and the store only reads), waiting on the event loop,
// and the memory of this process, of a process and of the processes below it.

class EmptyKeychain final : public KeychainStore {
public:
    QCoro::Task<KeychainRead> read(QString) override { co_return KeychainRead{}; }
    QCoro::Task<void> write(QString, QByteArray) override { co_return; }
    QCoro::Task<bool> remove(QString) override { co_return true; }
};

// Runs the event loop until `done`; false after `timeoutMs`. It runs as the
// application's does, inside an event loop, so that what goes by deleteLater()
// is deleted (processing events outside any loop never deletes it, and closed
// views would pile up), and it sleeps between events (processing events with
// a time limit ignores WaitForMoreEvents: such a wait spends a core, and the
// GUI thread's CPU figures, while other threads work). `done` is asked each
// time the loop has handled what was pending, and on a short timer for what
// changes without an event of this thread (or among a steady flow of events).
inline bool spin(const std::function<bool()> &done, int timeoutMs = 30000)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.exit(0);
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    QTimer wake;
    QObject::connect(&wake, &QTimer::timeout, &loop, check);
    wake.start(10);
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0 || done();
}

// Runs the event loop for `ms`, as spin() does.
inline void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, [&] { loop.exit(); });
    loop.exec();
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

// A line of /proc/self/status in megabytes ("VmRSS", "RssAnon", "RssFile").
inline double ownStatusMegabytes(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// This process's resident memory at a stage, with its anonymous (heap,
// stacks, textures drawn on the processor) and file-mapped (libraries, fonts)
// parts, and how much of the heap SQLite holds (page caches, statements).
inline void printResidentMemory(const char *stage)
{
    std::printf("resident memory %s: %.1f MB (anonymous %.1f MB, files %.1f MB; SQLite %.1f MB; limit 200 MB)\n", stage,
                ownStatusMegabytes("VmRSS"), ownStatusMegabytes("RssAnon"), ownStatusMegabytes("RssFile"),
                double(sqlite3_memory_used()) / (1024.0 * 1024.0));
    std::fflush(stdout);
}

// The processes started by `pid` (a web view's page processes, for one).
inline QList<qint64> childProcesses(qint64 pid)
{
    QList<qint64> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                found.append(child.trimmed().toLongLong());
        }
    }
    return found;
}

// The process and every process below it.
inline double treeMegabytes(qint64 pid)
{
    double total = residentMegabytes(pid);
    for (const qint64 child : childProcesses(pid))
        total += treeMegabytes(child);
    return total;
}

// The number of processes under `pid`, itself included.
inline int treeProcesses(qint64 pid)
{
    int count = 1;
    for (const qint64 child : childProcesses(pid))
        count += treeProcesses(child);
    return count;
}
