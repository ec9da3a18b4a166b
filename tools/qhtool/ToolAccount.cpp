/*
 * Builds the account's services over one database and one cloud client, and on destruction waits
 * for them to close before the members go.
 */
#include "ToolAccount.h"

#include "CloudOptions.h"

#include "account/AccountServices.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "runtime/Tasks.h"

#include <QDir>
#include <QFileInfo>

// The parameter is called given so that database in the body means the member, not the moved-from
// pointer.
ToolAccount::ToolAccount(std::shared_ptr<MailDatabase> given, const QUrl &base, const QString &token)
    : database(std::move(given)), cloud(std::make_shared<CloudClient>(base, std::make_shared<GivenSession>(token)))
{
    const OutboxFolder outbox(QFileInfo(database->pool().path()).absoluteDir().filePath(QStringLiteral("outbox")));
    services = std::make_unique<AccountServices>(database, cloud, connectivity, outbox);
}

ToolAccount::~ToolAccount()
{
    // Nothing runs on once the database closes.
    blockOn(services->close());
}
