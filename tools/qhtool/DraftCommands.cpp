// qhtool draft: one message written as a draft, saved to Gmail and sent
// through the draft sender (or scheduled with the cloud), as the application
// sends mail.

#include "CloudOptions.h"
#include "QhTool.h"
#include "ToolAccount.h"

#include "account/AccountServices.h"
#include "database/MailDatabase.h"
#include "outgoing/DraftError.h"
#include "outgoing/DraftRepository.h"
#include "outgoing/DraftSender.h"
#include "runtime/Tasks.h"
#include "sqlite/Record.h"
#include "sync/SyncEngine.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {

// Bounds the whole wait after the sender starts, including the sync that follows a sent message.
constexpr int outcomeTimeoutMs = 120000;

const QString expected = QStringLiteral("--cloud URL --token TOKEN DB --to ADDR --subject S --body TEXT "
                                        "[--attach FILE]... [--at TIME]");

struct DraftOptions {
    QString to;
    QString subject;
    QString body;
    QStringList attach;
    // Unset means the draft is queued for sending at once.
    std::optional<QDateTime> at;
    QStringList rest; // the cloud options and the database
};

// Takes out this command's own options and leaves the other words, in their order, in `rest` for
// parseCloudOptions. Only --attach adds up; for the other options the last value given wins.
DraftOptions parseDraftOptions(const QStringList &args)
{
    DraftOptions o;
    // These record that an option was given, so an empty subject or body is accepted while a
    // left-out one is not.
    bool to = false, subject = false, body = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--to") && hasValue) {
            o.to = args.at(++i);
            to = true;
        } else if (a == QLatin1String("--subject") && hasValue) {
            o.subject = args.at(++i);
            subject = true;
        } else if (a == QLatin1String("--body") && hasValue) {
            o.body = args.at(++i);
            body = true;
        } else if (a == QLatin1String("--attach") && hasValue) {
            o.attach << args.at(++i);
        } else if (a == QLatin1String("--at") && hasValue) {
            // A time without an offset is read as local time; one ending in "Z" is UTC.
            const QDateTime at = QDateTime::fromString(args.at(++i), Qt::ISODateWithMs);
            if (!at.isValid())
                throw QhTool::UsageError{QStringLiteral("not an ISO 8601 time: ") + args.at(i)};
            o.at = at;
        } else {
            // An option that lacks its value lands here too: a trailing --attach is later refused
            // by parseCloudOptions as unknown.
            o.rest << a;
        }
    }
    if (!to || !subject || !body)
        throw QhTool::UsageError{QStringLiteral("expected ") + expected};
    return o;
}

std::optional<DraftRecord> readDraft(MailDatabase &db, const QString &id)
{
    return db.pool().readBlocking([id](Database &tx) { return Record::fetchOne<DraftRecord>(tx, id); });
}

int runDraft(const QStringList &args)
{
    const DraftOptions d = parseDraftOptions(args);
    const CloudOptions o = parseCloudOptions(d.rest, 1, expected);
    const QString path = o.arguments.at(0);
    const std::shared_ptr<MailDatabase> db = openExistingDatabase(path);

    // The files are read before the account is set up, so one that cannot be read ends the run
    // before any draft is stored.
    QList<OutgoingAttachment> attachments;
    for (const QString &file : d.attach) {
        try {
            attachments << OutgoingAttachment::fromFile(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        } catch (const DraftError &e) {
            QhTool::err() << "qhtool draft: " << e.message() << '\n';
            return 1;
        }
    }

    // Closed (every service stopped) after everything below it has gone.
    const ToolAccount account(db, o.base, o.token);
    SyncEngine &engine = account.services->syncEngine();
    DraftSender &sender = account.services->draftSender();
    DraftRepository drafts = account.services->drafts();
    std::optional<DraftEvent> outcome;
    // A send reports its outcome first and then asks for the sync that
    // brings the sent message home; the tool ends only after that sync, or
    // stopping the sender would cancel it.
    bool syncedAfterOutcome = false;
    // Chosen before the handlers are set, because the event handler compares events with it and
    // the draft is stored under the same id.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    sender.setSyncRequester([&engine, &outcome, &syncedAfterOutcome]() -> QCoro::Task<void> {
        // Read before the sync suspends this coroutine. The outcome may arrive while a sync is
        // already under way, and that one may have missed the sent message, so only a sync
        // requested after the outcome counts.
        const bool afterOutcome = outcome.has_value();
        co_await engine.sync();
        if (afterOutcome)
            syncedAfterOutcome = true;
    });
    // The sender also finishes drafts an earlier run left behind: only this
    // draft's outcome ends the run.
    sender.setEventHandler([&outcome, id](DraftEvent event) -> QCoro::Task<void> {
        if (event.draftId == id)
            outcome = event;
        co_return;
    });

    const DraftRecord draft = DraftRecord::make(id, std::nullopt, std::nullopt, d.to, QString(), QString(), d.subject,
                                                d.body, false, attachments, std::nullopt, std::nullopt);
    // Saves the draft, hands it over and waits for its end, returning the exit status. An Error
    // thrown by any step is printed by the catch below, which leaves the status at 1.
    const auto send = [&]() -> int {
        blockOn(drafts.saveAndSync(draft));
        // A failed save can be recorded in the stored row instead of being thrown, so the row is
        // read back before the draft is queued.
        if (const std::optional<QString> error = readDraft(*db, id)->error) {
            QhTool::err() << "qhtool draft: not saved to Gmail: " << *error << '\n';
            return 1;
        }
        QhTool::out() << "Draft " << id << " saved to Gmail\n";
        QhTool::out().flush();
        // Both calls get the row as it is stored now, not `draft`, which was built before the
        // save. The schedule time is in seconds with the fraction kept: 1500 ms becomes 1.5.
        if (d.at)
            blockOn(drafts.schedule(*readDraft(*db, id), double(d.at->toMSecsSinceEpoch()) / 1000));
        else
            blockOn(drafts.queue(*readDraft(*db, id), 0));
        // Started only once both handlers are set and the draft is queued, so no event of this
        // draft can pass unseen.
        sender.start();
        const bool ended = detail::spinUntil(
            [&] {
                // Any outcome but "sent" ends the wait at once; "sent" holds it until the sync has
                // run.
                if (outcome)
                    return outcome->kind != DraftEvent::Kind::sent || syncedAfterOutcome;
                const std::optional<DraftRecord> row = readDraft(*db, id);
                // A missing row is no result in itself, so the wait goes on until the event
                // arrives or time runs out.
                if (!row)
                    return false;
                // The stored row can end the wait without an event: when the draft has failed, or
                // when a scheduled one is marked as held by the cloud.
                return row->status == DraftRecord::Status::failed || (d.at && row->cloudScheduled);
            },
            outcomeTimeoutMs);
        const std::optional<DraftRecord> row = readDraft(*db, id);
        // Tested before `ended`, so a message that was sent still gives status 0 when only the
        // sync after it ran out of time.
        if (outcome && outcome->kind == DraftEvent::Kind::sent) {
            QhTool::out() << "Sent " << id << " to " << d.to << '\n';
            return 0;
        }
        if (row && row->status == DraftRecord::Status::failed) {
            QhTool::err() << "qhtool draft: " << row->error.value_or(QStringLiteral("failed")) << '\n';
            return 1;
        }
        if (ended && d.at) {
            // Printed in UTC whatever offset was given: 09:00+02:00 shows as 07:00Z.
            QhTool::out() << "Scheduled " << id << " for " << d.at->toUTC().toString(Qt::ISODateWithMs) << '\n';
            return 0;
        }
        QhTool::err() << "qhtool draft: no outcome in time; the draft waits in the outbox\n";
        return 1;
    };
    int status = 1;
    try {
        status = send();
    } catch (const Error &e) {
        QhTool::err() << "qhtool draft: " << e.message() << '\n';
    }
    return status;
}

} // namespace

QH_TOOL_COMMAND(draft, {"draft", expected,
                        "Write a message as a draft, save it to Gmail and send it (or schedule it for TIME, an ISO "
                        "8601 time) as the application does, with any files attached.",
                        runDraft});
