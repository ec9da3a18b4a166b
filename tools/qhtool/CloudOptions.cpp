/*
 * Sorts a command's words into the cloud address, the token, its own options and plain words, and
 * opens the database that one of those words names. Wrong usage is thrown as a UsageError, for the
 * caller to print with the command's usage. The options are read without opening the database.
 */
#include "CloudOptions.h"

#include "QhTool.h"

#include "database/MailDatabase.h"
#include "runtime/Tasks.h"

#include <QFileInfo>

CloudOptions parseCloudOptions(const QStringList &args, qsizetype count, const QString &expected,
                               const QStringList &valueOptions)
{
    QString cloud;
    CloudOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // An option in last place has no value, so it falls through to the branch that reports it
        // as unknown.
        if ((a == QLatin1String("--cloud") || a == QLatin1String("--token")) && i + 1 < args.size()) {
            (a == QLatin1String("--cloud") ? cloud : o.token) = args.at(++i);
        } else if (valueOptions.contains(a) && i + 1 < args.size()) {
            o.values.insert(a, args.at(++i));
        } else if (a.startsWith(QLatin1String("--"))) {
            throw QhTool::UsageError{QStringLiteral("unknown option ") + a};
        } else {
            o.arguments << a;
        }
    }
    if (cloud.isEmpty() || o.token.isEmpty() || o.arguments.size() != count)
        throw QhTool::UsageError{QStringLiteral("expected ") + expected};
    o.base = QUrl(cloud.endsWith(u'/') ? cloud : cloud + u'/');
    return o;
}

std::shared_ptr<MailDatabase> openExistingDatabase(const QString &path)
{
    // Checked first because MailDatabase creates a missing file: a mistyped path would leave a new
    // database behind.
    if (!QFileInfo::exists(path))
        throw QhTool::UsageError{QStringLiteral("no database at ") + path};
    auto db = std::make_shared<MailDatabase>(path);
    if (db->hasSlowMigrations())
        blockOn(db->finishMigrations());
    return db;
}
