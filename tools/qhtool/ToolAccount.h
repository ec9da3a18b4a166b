#pragma once

#include "runtime/Connectivity.h"

#include <QString>
#include <QUrl>

#include <memory>

class AccountServices;
class CloudClient;
class MailDatabase;

// One account as the application wires it (AccountServices.h), for the
// commands that run its services: the database given, a cloud client with
// the one token given, and the services, whose outbox folder lies beside the
// database. Nothing runs until a command starts it; every service has
// stopped when this goes.
struct ToolAccount {
    ToolAccount(std::shared_ptr<MailDatabase> database, const QUrl &base, const QString &token);
    ~ToolAccount();
    ToolAccount(const ToolAccount &) = delete;
    ToolAccount &operator=(const ToolAccount &) = delete;

    MailDatabase &db() const { return *database; }

    Connectivity connectivity{Connectivity::Monitor::None};
    std::shared_ptr<MailDatabase> database;
    std::shared_ptr<CloudClient> cloud;
    std::unique_ptr<AccountServices> services;
};
