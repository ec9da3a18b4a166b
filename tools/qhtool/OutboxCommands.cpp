// qhtool act: one thread action, applied locally and sent through the
// outbox as the application sends it. qhtool remind: a snooze.

#include "CloudOptions.h"
#include "QhTool.h"
#include "ToolAccount.h"

#include "account/AccountServices.h"
#include "database/MailDatabase.h"
#include "outgoing/MailRepository.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Tasks.h"

#include <QDateTime>

namespace {

// Bounds the wait in runAct for the outbox to empty.
constexpr int drainTimeoutMs = 60000;

// Turns the command-line word into an action. The fixed words match exactly, letter case included;
// only "label:" needs the database, to find the label's id.
MailAction parseAction(MailDatabase &db, const QString &name)
{
    static const QList<std::pair<QString, MailAction>> named{
        {QStringLiteral("archive"), MailAction::archive}, {QStringLiteral("star"), MailAction::star},
        {QStringLiteral("unstar"), MailAction::unstar},   {QStringLiteral("read"), MailAction::markRead},
        {QStringLiteral("unread"), MailAction::markUnread}, {QStringLiteral("spam"), MailAction::reportSpam},
        {QStringLiteral("trash"), MailAction::trash()},   {QStringLiteral("untrash"), MailAction::untrash()},
    };
    for (const auto &[text, action] : named)
        if (name == text)
            return action;
    // The prefix is six characters long, so "label:Travel" looks up "Travel", while a bare
    // "label:" is reported as an unknown action.
    if (name.startsWith(QLatin1String("label:")) && name.size() > 6) {
        const QString label = name.mid(6);
        // A user label by its name, or any label by its id.
        const std::optional<QString> id = db.pool().readBlocking([label](Database &tx) {
            // The comparison in ORDER BY is 1 for a match by name and 0 for one by id alone, so a
            // label with this name comes before another that has it as its id.
            return tx.fetchOne<QString>(QStringLiteral("SELECT id FROM labels WHERE name = ? OR id = ? "
                                                       "ORDER BY name = ? DESC LIMIT 1"),
                                        label, label, label);
        });
        if (!id)
            throw QhTool::UsageError{QStringLiteral("no label named ") + label};
        return MailAction::modifyLabels({*id}, {});
    }
    throw QhTool::UsageError{QStringLiteral("unknown action ") + name};
}

// Counts the whole outbox, not just this run's action: rows from earlier runs must also go before
// runAct reports success.
qint64 pendingRows(MailDatabase &db)
{
    return db.pool().readBlocking(
        [](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0); });
}

// Applies the action to the local database, then lets the outbox run until it is empty or time is
// up. The services are closed before the result is reported, in both cases.
int runAct(const QStringList &args)
{
    const CloudOptions o = parseCloudOptions(args, 3, QStringLiteral("--cloud URL --token TOKEN DB THREAD ACTION"));
    const std::shared_ptr<MailDatabase> db = openExistingDatabase(o.arguments.at(0));
    const QString thread = o.arguments.at(1);
    // Resolved before the account is set up, so an unknown action or label ends the run with
    // nothing changed.
    const MailAction action = parseAction(*db, o.arguments.at(2));

    // An action Gmail refuses is dropped; the outbox then asks for the sync
    // that shows Gmail's state.
    const ToolAccount account(db, o.base, o.token);
    // The outbox is not running yet, so the count printed next still includes what this action
    // queued.
    blockOn(account.services->repository().perform(action, {thread}));
    QhTool::out() << "Applied " << o.arguments.at(2) << " to " << thread << " locally; " << pendingRows(*db)
                  << " action(s) waiting for Gmail\n";
    QhTool::out().flush();

    account.services->outbox().start();
    const bool drained = detail::spinUntil([&] { return pendingRows(*db) == 0; }, drainTimeoutMs);
    // What the outbox left is read once it has stopped.
    blockOn(account.services->close());
    if (!drained) {
        // Picks the row due to be tried first, the lowest id on a tie. The outer optional is empty
        // when there is no row and the inner one when the column is null; value_or turns both into
        // "no error text".
        const std::optional<QString> lastError = db->pool().readBlocking([](Database &tx) {
            return tx.fetchOne<std::optional<QString>>(
                       QStringLiteral("SELECT last_error FROM outbox ORDER BY next_attempt_at, id LIMIT 1"))
                .value_or(std::nullopt);
        });
        QhTool::err() << "qhtool act: " << pendingRows(*db) << " action(s) still waiting for Gmail"
                      << (lastError ? QStringLiteral(": ") + *lastError : QString()) << '\n';
        return 1;
    }
    QhTool::out() << "Outbox drained: Gmail has every change\n";
    return 0;
}

// Takes no cloud options, since it only writes the local database: the snooze is stored and the
// outbox is never started.
int runRemind(const QStringList &args)
{
    QhTool::expectArguments(args, 3);
    // Without an offset the time is taken as local. It is checked before the database is opened,
    // so a bad time changes nothing.
    const QDateTime when = QDateTime::fromString(args.at(2), Qt::ISODateWithMs);
    if (!when.isValid())
        throw QhTool::UsageError{QStringLiteral("not an ISO 8601 time: ") + args.at(2)};
    const std::shared_ptr<MailDatabase> db = openExistingDatabase(args.at(0));
    // Nothing is sent from here: the archive a snooze queues and the reminder
    // itself go out with the next run of the outbox and reminder sync.
    const ToolAccount account(db, QUrl(QStringLiteral("https://localhost/")), QString());
    // The conversion to double comes before the division, which keeps the milliseconds: 2250 ms
    // becomes 2.25 seconds.
    const double at = double(when.toMSecsSinceEpoch()) / 1000;
    blockOn(account.services->repository().remind({args.at(1)}, at, ReminderKind::snooze));
    // The time is shown in UTC, so it can differ from the one typed: 18:30+01:00 prints as 17:30Z.
    QhTool::out() << "Snoozed " << args.at(1) << " until " << when.toUTC().toString(Qt::ISODateWithMs) << "; "
                  << pendingRows(*db) << " action(s) waiting for Gmail\n";
    return 0;
}

} // namespace

QH_TOOL_COMMAND(act, {"act", "--cloud URL --token TOKEN DB THREAD ACTION",
                      "Apply one action to a thread (archive, star, unstar, read, unread, spam, trash, untrash, "
                      "label:NAME) and send it to Gmail through the outbox.",
                      runAct});
QH_TOOL_COMMAND(remind, {"remind", "DB THREAD WHEN",
                         "Snooze a thread until WHEN (an ISO 8601 time): it leaves the inbox and comes back unread.",
                         runRemind});
