// qhtool labels: the smart labels of a mail database. Lists them, creates
// one, tries a name and description on the newest inbox conversations, or
// sorts the whole inbox into the enabled smart labels, sending the labels to
// Gmail through the outbox as the application does.

#include "CloudOptions.h"
#include "QhTool.h"
#include "ToolAccount.h"

#include "account/AccountServices.h"
#include "assistants/SmartLabels.h"
#include "database/MailDatabase.h"
#include "outgoing/OutboxProcessor.h"
#include "runtime/Tasks.h"

#include <memory>

namespace {

// How many of the newest inbox conversations one --test run asks about.
constexpr qint64 testSample = 50;
// Bounds the wait for the outbox to empty after a backfill.
constexpr int drainTimeoutMs = 60000;

const QString usage = QStringLiteral("--cloud URL --token TOKEN DB [--create NAME --description TEXT | --test NAME "
                                     "[--description TEXT] | --backfill NAME]");

// The account's services, of which the smart labels and the outbox run here;
// nothing runs until the outbox is started, and everything has stopped when
// this ends.
struct Account {
    // Expects exactly one plain word, the database path, which parseCloudOptions has already
    // ensured. `db` and `engine` are taken from `tool`, so it must be built first.
    explicit Account(const CloudOptions &o)
        : tool(openExistingDatabase(o.arguments.at(0)), o.base, o.token), db(tool.database),
          engine(tool.services->smartLabels())
    {
    }

    // Finds a label whatever its letter case and ignoring spaces around the name asked for: "
    // TRAVEL " finds "Travel". The first match wins, and disabled labels are found as well.
    std::optional<SmartLabel> smartLabel(const QString &name)
    {
        const QString folded = name.trimmed().toCaseFolded();
        for (const SmartLabel &label : db->pool().readBlocking([](Database &tx) { return MailQueries::smartLabels(tx); }))
            if (label.name.toCaseFolded() == folded)
                return label;
        return std::nullopt;
    }

    // Counts every row of the outbox, so actions left by an earlier run are included.
    qint64 pendingActions()
    {
        return db->pool().readBlocking(
            [](Database &tx) { return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM outbox")).value_or(0); });
    }

    // Members are built in this order and destroyed in reverse: moving `tool` below the others
    // would make the constructor read it before it exists.
    const ToolAccount tool;
    const std::shared_ptr<MailDatabase> db;
    const std::shared_ptr<SmartLabels> engine;
};

void list(Account &a)
{
    const QList<SmartLabel> labels = a.db->pool().readBlocking([](Database &tx) { return MailQueries::smartLabels(tx); });
    if (labels.isEmpty())
        QhTool::out() << "No smart labels\n";
    for (const SmartLabel &label : labels)
        QhTool::out() << label.name << " (" << label.labelId << "): " << (label.isEnabled ? "on" : "off") << ", "
                      << label.appliedCount << " message(s) labelled; " << label.description << '\n';
}

// Prints what the label would match, without needing a saved label of that name.
int test(Account &a, const QString &name, const std::optional<QString> &description)
{
    // Without a description of its own the test asks what the label holds now.
    const std::optional<SmartLabel> existing = a.smartLabel(name);
    // A description given on the command line wins, even an empty one; next comes the saved
    // label's, and with neither the engine is asked with an empty text.
    const QString asked = description ? *description : existing ? existing->description : QString();
    QhTool::out() << "Testing \"" << name.trimmed() << "\" on the " << testSample << " newest inbox conversations\n";
    QhTool::out().flush();
    const SmartLabelTest result = blockOn(a.engine->test(name, asked, testSample));
    QhTool::out() << "Checked " << result.checked << " conversation(s): " << result.matches.size() << " match(es)\n";
    // The probability is rounded to two decimals, so 0.876 prints as 0.88.
    for (const SmartLabelTest::Match &m : result.matches)
        QhTool::out() << "  " << QString::number(m.probability, 'f', 2) << "  " << m.date.toString(Qt::ISODate) << "  "
                      << m.from << " | " << m.subject << '\n';
    return 0;
}

// Sorts the inbox first and sends afterwards: applyToInbox runs to its end, then the outbox is
// started and watched until it is empty. Status 1 means that actions were still waiting when time
// ran out.
int backfill(Account &a, const QString &name)
{
    const std::optional<SmartLabel> label = a.smartLabel(name);
    // The name serves only as a check that such a label exists and is on; it is not passed to the
    // engine.
    if (!label || !label->isEnabled)
        throw QhTool::UsageError{QStringLiteral("no enabled smart label named ") + name};
    // The backfill sorts the inbox into every enabled smart label at once.
    QhTool::out() << "Backfilling the inbox into the enabled smart labels\n";
    QhTool::out().flush();
    // One line per whole percent, so a large inbox does not flood the output.
    qint64 lastPercent = -1;
    const qint64 labelled = blockOn(a.engine->applyToInbox(
        InboxScope::all(), [&lastPercent](qint64 checked, qint64 total) -> QCoro::Task<void> {
            // Whole-number division: with 2000 conversations, 57 checked gives 2 and prints
            // nothing new after 2, while 60 gives 3 and prints a line. An empty total counts as
            // 100, which avoids dividing by zero.
            const qint64 percent = total > 0 ? checked * 100 / total : 100;
            if (percent != lastPercent) {
                QhTool::out() << "Backfill: " << checked << '/' << total << " conversations\n";
                QhTool::out().flush();
                lastPercent = percent;
            }
            // Makes the lambda a coroutine; without it the body would be a plain function that
            // returns no Task.
            co_return;
        }));
    QhTool::out() << labelled << " conversation(s) labelled; " << a.pendingActions() << " action(s) waiting for Gmail\n";
    QhTool::out().flush();
    // Started only after the count above is printed, so that line shows the queue before sending
    // begins.
    a.tool.services->outbox().start();
    if (!detail::spinUntil([&a] { return a.pendingActions() == 0; }, drainTimeoutMs)) {
        QhTool::err() << "qhtool labels: " << a.pendingActions() << " action(s) still waiting for Gmail\n";
        return 1;
    }
    QhTool::out() << "Outbox drained: Gmail has every label\n";
    return 0;
}

int runLabels(const QStringList &args)
{
    const QString create = QStringLiteral("--create");
    const QString description = QStringLiteral("--description");
    const QString testOption = QStringLiteral("--test");
    const QString backfillOption = QStringLiteral("--backfill");
    const CloudOptions o = parseCloudOptions(args, 1, usage, {create, description, testOption, backfillOption});
    // Counts the modes asked for: at most one may be given, and none means the labels are listed.
    const int actions = int(o.values.contains(create)) + int(o.values.contains(testOption))
                        + int(o.values.contains(backfillOption));
    // A description belongs to --create or --test, so it is refused alone and with --backfill.
    if (actions > 1 || (o.values.contains(description) && !o.values.contains(create) && !o.values.contains(testOption)))
        throw QhTool::UsageError{QStringLiteral("expected ") + usage};

    // Built after the options are checked, so a wrong combination opens no database.
    Account a(o);
    if (o.values.contains(create)) {
        blockOn(a.engine->create(o.values.value(create), o.values.value(description)), 60000);
        QhTool::out() << "Smart label \"" << o.values.value(create).trimmed() << "\" saved\n";
        list(a);
        return 0;
    }
    if (o.values.contains(testOption)) {
        // Keeps "not given" apart from "given but empty": only the first lets the test fall back
        // to the saved description.
        const std::optional<QString> given =
            o.values.contains(description) ? std::optional(o.values.value(description)) : std::nullopt;
        return test(a, o.values.value(testOption), given);
    }
    if (o.values.contains(backfillOption))
        return backfill(a, o.values.value(backfillOption));
    list(a);
    return 0;
}

} // namespace

QH_TOOL_COMMAND(labels, {"labels", usage,
                         "List the smart labels of DB, create one, test a name and description on the newest inbox "
                         "conversations, or sort the inbox into the enabled smart labels (labels go to Gmail through "
                         "the outbox).",
                         runLabels});
