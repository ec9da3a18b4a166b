// qhtool autodraft: turns the auto drafts of a mail database on, fetches new
// mail and runs the engine once, as the application's account does: new inbox
// mail that needs an answer gets a reply saved to Gmail as a draft. Nothing is
// ever sent. Auto drafts answer only mail every enabled smart label has
// judged, so the smart-label engine classifies the new mail first, as it runs
// beside them in the account.

#include "CloudOptions.h"
#include "QhTool.h"
#include "ToolAccount.h"

#include "account/AccountServices.h"
#include "assistants/AutoDrafts.h"
#include "assistants/SmartLabelStore.h"
#include "assistants/SmartLabels.h"
#include "database/MailDatabase.h"
#include "runtime/Tasks.h"
#include "sync/SyncEngine.h"

namespace {

constexpr int passTimeoutMs = 120000;

const QString usage = QStringLiteral("--cloud URL --token TOKEN DB [--about TEXT]");

struct Decision {
    QString subject;
    QString outcome;
    std::optional<QString> gmailDraftId;
};

// What the engine decided since `since` (seconds since 1970), oldest first.
QList<Decision> decisionsSince(MailDatabase &db, double since)
{
    return db.pool().readBlocking([since](Database &tx) {
        QList<Decision> out;
        Cursor c = tx.query(QStringLiteral("SELECT m.subject, a.outcome, d.gmail_draft_id FROM auto_drafts a "
                                           "LEFT JOIN messages m ON m.id = a.message_id "
                                           "LEFT JOIN drafts d ON d.id = a.draft_id "
                                           "WHERE a.created_at >= ? ORDER BY a.created_at, a.message_id"),
                            since);
        while (c.next()) {
            Decision d{c.row().text(0), c.row().text(1), std::nullopt};
            if (!c.row().isNull(2))
                d.gmailDraftId = c.row().text(2);
            out.append(d);
        }
        return out;
    });
}

int runAutoDraft(const QStringList &args)
{
    const QString aboutOption = QStringLiteral("--about");
    const CloudOptions o = parseCloudOptions(args, 1, usage, {aboutOption});
    const QString path = o.arguments.at(0);
    const std::shared_ptr<MailDatabase> db = openExistingDatabase(path);

    const ToolAccount account(db, o.base, o.token);
    SyncEngine &engine = account.services->syncEngine();
    AutoDrafts &autoDrafts = *account.services->autoDrafts();
    SmartLabels &smartLabels = *account.services->smartLabels();

    const auto once = [&]() -> int {
        AutoDraftSettings settings = blockOn(autoDrafts.settings());
        const bool wasOn = settings.isEnabled;
        settings.isEnabled = true;
        if (o.values.contains(aboutOption))
            settings.about = o.values.value(aboutOption);
        blockOn(autoDrafts.update(settings));
        // Only mail that arrives after the switch is answered.
        QhTool::out() << (wasOn ? "Auto drafts are on\n" : "Auto drafts turned on: mail from now on is answered\n");
        QhTool::out().flush();
        blockOn(engine.sync(), passTimeoutMs);
        const double start = Clock::system().wallTime();
        // Judged by every enabled smart label first; a message the classifier
        // keeps failing on stays unjudged, so this waits for an idle engine.
        const TaskHandle<void> classifying(smartLabels.run());
        const auto unjudged = [&] {
            return db->pool().readBlocking([](Database &tx) { return MailQueries::classificationCandidates(tx, 1); }).size();
        };
        if (!detail::spinUntil([&] { return unjudged() == 0; }, passTimeoutMs))
            QhTool::err() << "qhtool autodraft: some new mail is not yet judged by the smart labels\n";
        // A new composer starts a pass; the tool waits for it to end. The
        // replies are the ones the application writes.
        autoDrafts.setComposer([](AutoDraftRequest request) -> QCoro::Task<std::optional<DraftRecord>> {
            co_return AutoDrafts::replyDraft(request);
        });
        if (!detail::spinUntil([&] { return !autoDrafts.isPassing(); }, passTimeoutMs)) {
            QhTool::err() << "qhtool autodraft: the pass did not end in time\n";
            return 1;
        }
        const QList<Decision> decided = decisionsSince(*db, start);
        int drafted = 0;
        for (const Decision &d : decided) {
            QhTool::out() << d.outcome << ": " << d.subject;
            if (d.gmailDraftId)
                QhTool::out() << " (Gmail draft " << *d.gmailDraftId << ')';
            QhTool::out() << '\n';
            drafted += d.outcome == QLatin1String("drafted");
        }
        QhTool::out() << decided.size() << " message(s) decided, " << drafted << " reply draft(s) written\n";
        return 0;
    };
    int status = 1;
    try {
        status = once();
    } catch (const Error &e) {
        QhTool::err() << "qhtool autodraft: " << e.message() << '\n';
    }
    return status;
}

} // namespace

QH_TOOL_COMMAND(autodraft, {"autodraft", usage,
                            "Turn auto drafts on for DB, fetch new mail and run the auto-draft engine once: replies to "
                            "new mail that needs an answer are saved to Gmail as drafts, never sent.",
                            runAutoDraft});
