#pragma once

#include "cloud/Session.h"

#include <QStringList>
#include <QUrl>

// What the commands that talk to the cloud share: the one session they were
// given, and their "--cloud URL --token TOKEN" options.
class GivenSession final : public SessionProvider {
public:
    explicit GivenSession(QString token) : session_(Session{std::move(token), QString()}) {}
    QCoro::Task<std::optional<Session>> session() override
    {
        std::optional<Session> copy = session_;
        co_return copy;
    }

private:
    Session session_;
};

struct CloudOptions {
    QUrl base;             // always ends with "/"
    QString token;
    QStringList arguments; // the words that are not options
};

// Reads "--cloud URL --token TOKEN" anywhere among `args`; throws
// QhTool::UsageError with `expected` unless both are there and exactly
// `count` other words remain.
CloudOptions parseCloudOptions(const QStringList &args, qsizetype count, const QString &expected);
