#include "CloudStoreFixture.h"
#include "TestMain.h"

namespace {

const QString scheduleRoute = QStringLiteral("api/scheduled");

QStringList sentIds(CloudStoreFixture &f)
{
    return f.fake->withMailbox([](FakeMailbox &m) { return m.sentIds(); });
}

// The conversation of one new message, open in the store.
ThreadDetail openNewMail(CloudStoreFixture &f)
{
    // newMail() returns after the sync, so the row is in the database and the optional can be
    // dereferenced.
    const QString arrived = f.newMail();
    const MessageRecord message = *f.backend->database()->pool().readBlocking(
        [&](Database &db) { return Record::fetchOne<MessageRecord>(db, arrived); });
    f.store->open(message.threadId);
    // Opening is asynchronous: the thread may be there before its messages. The function returns a
    // value, so a failure ends the run with qFatal, as QVERIFY cannot be used here.
    if (!spinUntil([&] { return f.store->openThread() && !f.store->openThread()->messages.isEmpty(); }, 10000))
        qFatal("the new conversation did not open");
    return *f.store->openThread();
}

} // namespace

// Compose end to end against the stand-in: what a reply, an undone send and
// a scheduled forward make of Gmail.
class ComposeCloudTests : public QObject {
    Q_OBJECT

private slots:
    // Drafted from the conversation, queued from the main window, sent after
    // the hold: once, into that conversation, with the quoted message.
    void aReplyIsSentOnceIntoItsThread()
    {
        CloudStoreFixture f;
        MailStore &s = *f.store;
        const ThreadDetail detail = openNewMail(f);
        ComposeDraft reply = s.draft(ReplyKind::reply, detail);
        reply.body = QStringLiteral("Yes, see you then.");
        s.replaceCompose(reply);
        await(s.queueSend(reply, std::nullopt, true), 30000);
        // The compose window closes when the message is queued, not when it is sent. Nothing can
        // go out until the virtual clock has passed the hold.
        QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd::queued(reply.idText())));
        QVERIFY(sentIds(f).isEmpty());
        f.clock.advance(MailStore::sendHold);
        QVERIFY(spinUntil([&] { return sentIds(f).size() == 1; }, 10000));
        QVERIFY(spinUntil([&] { return s.toastsPart()->message() == QStringLiteral("Message sent"); }, 10000));
        // Counts requests as well as messages, so a second attempt would show even if it produced
        // no second message.
        QCOMPARE(f.fake->requests(sendRoute).size(), 1);

        // As the account syncs it back.
        const QString sent = sentIds(f).first();
        await(f.backend->refresh(), 30000);
        const std::optional<MessageRecord> stored = f.backend->database()->pool().readBlocking(
            [&](Database &db) { return Record::fetchOne<MessageRecord>(db, sent); });
        QVERIFY(stored);
        QCOMPARE(stored->threadId, detail.summary.record.id);
        const QString body = stored->bodyPlain.value_or(QString());
        QVERIFY2(body.startsWith(QStringLiteral("Yes, see you then.")), qPrintable(body));
        QVERIFY2(body.contains(reply.quote->header), qPrintable(body));
        // Only the first quoted line is compared, with the "> " prefix that each quoted line of a
        // plain reply carries.
        const QString firstQuoted = reply.quote->text.split(QLatin1Char('\n')).first();
        QVERIFY2(body.contains(QStringLiteral("> ") + firstQuoted), qPrintable(body));
    }

    // Undone within the hold: nothing reaches Gmail. A later send is the
    // only one that goes out.
    void anUndoneSendSendsNothing()
    {
        CloudStoreFixture f;
        MailStore &s = *f.store;
        const ThreadDetail detail = openNewMail(f);
        ComposeDraft reply = s.draft(ReplyKind::reply, detail);
        reply.body = QStringLiteral("On second thought");
        await(s.queueSend(reply, std::nullopt, false), 30000);
        // Four seconds is still within the hold, so the undo can take the message back and reopen
        // it under the same id.
        f.clock.advance(4);
        s.undo();
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        QCOMPARE(s.compose()->id, reply.id);
        f.clock.advance(10);

        ComposeDraft other = s.draft(ReplyKind::forward, detail);
        other.to = QStringLiteral("bob@example.com");
        await(s.queueSend(other, std::nullopt, false), 30000);
        f.clock.advance(MailStore::sendHold);
        QVERIFY(spinUntil([&] { return sentIds(f).size() == 1; }, 10000));
        // By now the clock has moved 14 seconds and one full hold past the first queueing. Had the
        // undone reply stayed queued, there would be two requests here.
        QCOMPARE(f.fake->requests(sendRoute).size(), 1);
        QCOMPARE(f.draftRow(reply.idText())->status, DraftRecord::Status::editing);
    }

    // A forward scheduled for later is registered with the cloud's
    // scheduled sends, not sent.
    void aScheduledForwardReachesTheCloudsSchedule()
    {
        CloudStoreFixture f;
        MailStore &s = *f.store;
        const ThreadDetail detail = openNewMail(f);
        ComposeDraft forward = s.draft(ReplyKind::forward, detail);
        forward.to = QStringLiteral("bob@example.com");
        s.replaceCompose(forward);
        // The cast drops the fraction of a second, so the time is whole seconds and compares
        // exactly with the sendAt below, which is in milliseconds.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(qint64(f.clock.wallTime()) + 3600);
        await(s.scheduleSend(forward, std::nullopt, at, true), 30000);
        QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd(ComposeEnd::Scheduled)));
        QVERIFY(spinUntil([&] { return f.draftRow(forward.idText())->cloudScheduled; }, 10000));
        QVERIFY(!f.fake->requests(scheduleRoute).isEmpty());
        const QList<QJsonObject> registered = f.fake->scheduledSends();
        QCOMPARE(registered.size(), 1);
        // The cloud knows the draft by its Gmail id, so the draft must have been uploaded before
        // it was registered.
        QCOMPARE(registered.first().value("draftId").toString(), *f.draftRow(forward.idText())->gmailDraftId);
        QCOMPARE(registered.first().value("sendAt").toDouble(), double(at.toMSecsSinceEpoch()));
        QVERIFY(sentIds(f).isEmpty());
    }
};

QH_TEST(ComposeCloudTests)

#include "ComposeCloudTests.moc"
