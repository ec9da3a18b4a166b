#pragma once

#include "cloud/Session.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <memory>

class MailDatabase;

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
    QHash<QString, QString> values; // the command's own options that were given, by name ("--create")
};

// Reads "--cloud URL --token TOKEN" and the command's own `valueOptions`
// (each followed by its value) anywhere among `args`; throws
// QhTool::UsageError with `expected` unless both are there and exactly
// `count` other words remain.
CloudOptions parseCloudOptions(const QStringList &args, qsizetype count, const QString &expected,
                               const QStringList &valueOptions = {});

// A database that exists, with its slow migrations finished; throws
// QhTool::UsageError when there is no file at `path`.
std::shared_ptr<MailDatabase> openExistingDatabase(const QString &path);
