// The process the draft crash test kills. "send" writes the draft ID with
// SUBJECT, saves it to Gmail, edits it and queues it, and lets the draft
// sender upload the edit and send it; "resume" starts the draft sender over
// what a killed "send" left, first offline (so only its start-up runs, and
// prints "queued" once the draft is back in the queue), then online until the
// draft is sent ("sent") or has failed ("failed: <error>"); "edit" starts the
// draft sender offline over what a killed "send" left, takes the queued draft
// back into the editor, changes its body to "Edited after the crash", queues
// it again and ends without sending ("edited").
//
//   draft_crash_child URL TOKEN DB send|resume|edit ID SUBJECT

#include "TestSessions.h"

#include "account/AccountServices.h"
#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "outgoing/DraftRepository.h"
#include "outgoing/DraftSender.h"
#include "runtime/Connectivity.h"
#include "runtime/Tasks.h"
#include "sqlite/Record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

constexpr int waitMs = 120000;

std::optional<DraftRecord> row(MailDatabase &db, const QString &id)
{
    return db.pool().readBlocking([id](Database &tx) { return Record::fetchOne<DraftRecord>(tx, id); });
}

void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fprintf(stderr, "usage: draft_crash_child URL TOKEN DB send|resume|edit ID SUBJECT\n");
        return 2;
    }
    const QString path = args[3];
    const QString mode = args[4];
    const QString id = args[5];
    const auto database = std::make_shared<MailDatabase>(path);
    MailDatabase &db = *database;
    const auto cloud = std::make_shared<CloudClient>(QUrl(args[1]), std::make_shared<TestSessions>(Session{args[2], {}}));
    Connectivity connectivity(Connectivity::Monitor::None);
    AccountServices services(database, cloud, connectivity,
                             OutboxFolder(QFileInfo(path).absoluteDir().filePath(QStringLiteral("outbox"))));
    DraftSender &sender = services.draftSender();
    DraftRepository drafts = services.drafts();
    bool sent = false;
    sender.setEventHandler([&sent](DraftEvent event) -> QCoro::Task<void> {
        sent = event.kind == DraftEvent::Kind::sent;
        co_return;
    });

    if (mode == QLatin1String("send")) {
        DraftRecord draft = DraftRecord::make(id, std::nullopt, std::nullopt, QStringLiteral("Bob <bob@example.com>"),
                                              QString(), QString(), args[6], QStringLiteral("First version"), false,
                                              {}, std::nullopt, std::nullopt);
        blockOn(drafts.saveAndSync(draft));
        if (!row(db, id) || !row(db, id)->gmailDraftId)
            return 1;
        // An edit that reaches Gmail only with the send.
        draft.body = QStringLiteral("Final version");
        draft.updatedAt += 1;
        blockOn(drafts.save(draft));
        blockOn(drafts.queue(*row(db, id), 0));
        say(QStringLiteral("queued"));
    } else {
        connectivity.report(false);
    }
    sender.start();
    if (mode == QLatin1String("edit")) {
        if (!detail::spinUntil([&] { return row(db, id) && row(db, id)->status == DraftRecord::Status::queued; },
                               waitMs))
            return 1;
        std::optional<DraftRecord> draft = blockOn(drafts.undoSend(id));
        if (!draft)
            return 1;
        draft->body = QStringLiteral("Edited after the crash");
        draft->updatedAt += 1;
        blockOn(drafts.save(*draft));
        blockOn(drafts.queue(*row(db, id), 0));
        say(QStringLiteral("edited"));
        blockOn(services.close());
        return 0;
    }
    if (mode == QLatin1String("resume")) {
        if (!detail::spinUntil([&] { return row(db, id) && row(db, id)->status == DraftRecord::Status::queued; },
                               waitMs))
            return 1;
        say(QStringLiteral("queued"));
        connectivity.report(true);
        sender.kick();
    }
    detail::spinUntil([&] { return sent || !row(db, id) || row(db, id)->status == DraftRecord::Status::failed; },
                      waitMs);
    const std::optional<DraftRecord> left = row(db, id);
    if (left && left->status == DraftRecord::Status::failed)
        say(QStringLiteral("failed: ") + left->error.value_or(QString()));
    else if (!left)
        say(QStringLiteral("sent"));
    blockOn(services.close());
    return left ? 1 : 0;
}
