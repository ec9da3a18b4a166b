#pragma once

#include "GeneratedMail.h"

#include "account/AppConfig.h"
#include "account/Keychain.h"
#include "database/MailDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>

// What the benchmarks over one large generated account share.

// No session is stored: the services stay off and the store only reads.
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

// The account's database with `messages` generated messages from `seed`;
// kept between runs, and built again when it holds another number.
inline void prepareGeneratedAccount(const AppConfig &account, quint64 seed, qint64 messages, const char *bench)
{
    QDir().mkpath(account.dataURL);
    {
        MailDatabase db(account.databaseURL());
        const qint64 stored = db.pool().readBlocking([](Database &tx) {
            return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages")).value_or(0);
        });
        if (stored == messages)
            return;
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(account.databaseURL() + suffix);
    std::printf("%s: building the database (%lld generated messages)...\n", bench, static_cast<long long>(messages));
    std::fflush(stdout);
    MailDatabase db(account.databaseURL());
    storeGeneratedMail(db, seed, messages);
}
