#pragma once

#include "BenchSupport.h"
#include "GeneratedMail.h"

#include "account/AppConfig.h"
#include "database/MailDatabase.h"

#include <QDir>
#include <QFile>

#include <cstdio>

// What the benchmarks over one large generated account share.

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
