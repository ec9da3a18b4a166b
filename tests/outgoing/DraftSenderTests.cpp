#include "TestMain.h"

#include "OutgoingTestSupport.h"

#include "LogCapture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString createRoute = QStringLiteral("api/gmail/drafts");
const QString draftRoute = QStringLiteral("api/gmail/drafts/{id}");
const QString sendRoute = QStringLiteral("api/gmail/drafts/{id}/send");
const QString lookupRoute = QStringLiteral("api/gmail/drafts/by-message/{id}");
const QString scheduleRoute = QStringLiteral("api/scheduled");

FakeCloud::Fault fault(const QString &route, int status, int times = 1, QString method = {})
{
    FakeCloud::Fault f;
    f.method = std::move(method);
    f.route = route;
    f.status = status;
    f.body = QByteArrayLiteral("{\"error\":\"unavailable\",\"message\":\"Try later.\"}");
    f.times = times;
    return f;
}

} // namespace

class DraftSenderTests : public QObject {
    Q_OBJECT

    // What Python's e-mail parser reads in a message (see mime_summary.py).
    static QJsonObject pythonSummary(const QByteArray &raw)
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("message.eml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size())
            return {};
        file.close();
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral(QH_TEST_DATA_DIR "/mime_summary.py"), file.fileName()});
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            qWarning("mime_summary.py: %s", python.readAllStandardError().constData());
            return {};
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

    // Waits until the sender's loop sleeps and returns how long it means to.
    static double sleepOf(DraftFixture &f)
    {
        if (!spinUntil([&] { return f.clock.sleepers() > 0; }))
            return -1;
        return f.clock.nextDeadline() - f.clock.now();
    }

private slots:
    // Two quick uploads of a new draft make one Gmail draft: the second waits
    // for the first and updates what it created.
    void quickSavesMakeOneGmailDraft()
    {
        DraftFixture f;
        const QStringList before = f.gmailDrafts();
        DraftRecord d = f.newDraft(QStringLiteral("Plans"));
        await(f.drafts->save(d));
        TaskHandle<void> first(f.drafts->sync(d.id));
        d.body = QStringLiteral("Hello again");
        f.clock.advance(1);
        TaskHandle<void> second(f.drafts->saveAndSync(d));
        await(first.join());
        await(second.join());
        QCOMPARE(f.fake.requests(createRoute).size(), 1);
        QVERIFY(f.fake.requests(draftRoute).size() <= 1);
        QCOMPARE(f.gmailDrafts().size(), before.size() + 1);
        const DraftRecord stored = *f.row(d.id);
        QVERIFY(f.gmailDrafts().contains(*stored.gmailDraftId));
        QVERIFY(!stored.needsSync());
        QVERIFY(!stored.error);
    }

    // The upload marks the row with the version it read, so an edit saved
    // while the request is on its way still needs an upload.
    void editDuringAnUploadStillNeedsOne()
    {
        DraftFixture f;
        const qsizetype before = f.gmailDrafts().size();
        DraftRecord d = f.newDraft(QStringLiteral("Plans"));
        await(f.drafts->save(d));
        FakeCloud::Fault hold;
        hold.route = createRoute;
        hold.hold = true;
        f.fake.addFault(hold);
        TaskHandle<void> syncing(f.drafts->sync(d.id));
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        f.clock.advance(1);
        d.body = QStringLiteral("Edited meanwhile");
        await(f.drafts->save(d));
        f.fake.releaseHeld();
        await(syncing.join());
        DraftRecord stored = *f.row(d.id);
        QVERIFY(stored.gmailDraftId);
        QVERIFY(stored.needsSync());
        await(f.drafts->sync(d.id));
        stored = *f.row(d.id);
        QVERIFY(!stored.needsSync());
        QCOMPARE(f.gmailDrafts().size(), before + 1);
    }

    // Only "not found" says a draft has no Gmail twin: a lookup that fails
    // otherwise fails the upload instead of making a second Gmail draft.
    void failedLookupMakesNoSecondGmailDraft()
    {
        DraftFixture f;
        const QStringList before = f.gmailDrafts();
        DraftRecord d = f.newDraft(QStringLiteral("Plans"));
        await(f.drafts->saveAndSync(d));
        const QString gmailDraft = *f.row(d.id)->gmailDraftId;
        // The row knows only the Gmail message of its draft.
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("UPDATE drafts SET gmail_draft_id = NULL, synced_at = NULL WHERE id = ?"), d.id);
        });
        f.fake.clearRequests();
        f.fake.addFault(fault(lookupRoute, 503, 2));
        await(f.drafts->sync(d.id));
        QVERIFY(f.row(d.id)->error);
        QCOMPARE(f.fake.requests(createRoute).size(), 0);

        await(f.drafts->sync(d.id));
        QCOMPARE(f.fake.requests(createRoute).size(), 0);
        QCOMPARE(f.gmailDrafts(), before + QStringList{gmailDraft});
        QCOMPARE(f.row(d.id)->gmailDraftId, std::optional<QString>(gmailDraft));
        QVERIFY(!f.row(d.id)->error);
    }

    // Queued with the 5 s hold and sent when it passes; one undone inside the
    // hold stays a draft and nothing of it is sent.
    void queuedDraftIsSentAndAnUndoneOneIsNot()
    {
        DraftFixture f;
        const DraftRecord kept = f.newDraft(QStringLiteral("Second thoughts"));
        const DraftRecord sent = f.newDraft(QStringLiteral("Off it goes"));
        await(f.drafts->queue(kept, 5));
        await(f.drafts->queue(sent, 5));
        f.sender->start();
        QCOMPARE(sleepOf(f), 5.0);
        QVERIFY(await(f.drafts->undoSend(kept.id)));
        f.clock.advance(5);
        QVERIFY(f.waitUntilGone(sent.id));
        QVERIFY(spinUntil([&] { return f.events.size() == 1; }));
        QCOMPARE(f.events.first().kind, DraftEvent::Kind::sent);
        QCOMPARE(f.events.first().draftId, sent.id);
        QCOMPARE(f.sentCopies(sent.subject), 1);
        QCOMPARE(f.sentCopies(kept.subject), 0);
        QCOMPARE(f.row(kept.id)->status, DraftRecord::Status::editing);
        // The sync the send asked for brought the sent copy home.
        QVERIFY(spinUntil([&] {
            return f.read([&](Database &tx) {
                return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages m JOIN message_labels l ON "
                                                          "l.message_id = m.id AND l.label_id = 'SENT' WHERE m.subject = ?"),
                                           sent.subject).value_or(0) == 1;
            });
        }));
    }

    // Transient failures retry after 4, 8, ... 256 s; the eighth fails the
    // draft and reports it. A refusal fails it at once.
    void failedSendsBackOffThenFail()
    {
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("Stubborn"));
        f.fake.addFault(fault(sendRoute, 503, -1));
        await(f.drafts->queue(d, 0));
        f.sender->start();
        for (int n = 1; n < DraftSender::maxAttempts; ++n) {
            QCOMPARE(sleepOf(f), DraftSender::retryDelay(n));
            const DraftRecord row = *f.row(d.id);
            QCOMPARE(row.status, DraftRecord::Status::queued);
            QCOMPARE(row.attempts, n);
            QVERIFY(row.error);
            f.clock.advance(DraftSender::retryDelay(n));
        }
        QCOMPARE(sleepOf(f), 3600.0);
        const DraftRecord failed = *f.row(d.id);
        QCOMPARE(failed.status, DraftRecord::Status::failed);
        QCOMPARE(failed.attempts, DraftSender::maxAttempts);
        QCOMPARE(f.events.size(), 1);
        QCOMPARE(f.events.first().kind, DraftEvent::Kind::failed);
        QCOMPARE(f.events.first().message, *failed.error);
        QCOMPARE(f.sentCopies(d.subject), 0);

        f.fake.clearFaults();
        f.fake.addFault(fault(sendRoute, 400, 1));
        await(f.drafts->retry(d.id));
        QVERIFY(spinUntil([&] { return f.row(d.id)->status == DraftRecord::Status::failed; }));
        QCOMPARE(f.row(d.id)->attempts, 1);
    }

    // A send whose outcome the sender never learnt went out: its reply was
    // lost, or the sender was stopped (the application quit, the session
    // ended) while the request was on its way. The row keeps a mark, so the
    // next attempt asks Gmail for the draft, finds it gone, syncs and
    // finishes the draft as sent by the Message-ID of its sent copy: one
    // copy, whatever the two clocks say and also when the user edited the
    // draft meanwhile.
    void sendWithAnUnknownOutcomeIsNotRepeated_data()
    {
        QTest::addColumn<bool>("stopped");      // else the answer was lost (502)
        QTest::addColumn<double>("clockAhead"); // seconds the computer's clock is ahead of Gmail's
        QTest::addColumn<bool>("editedMeanwhile");
        QTest::newRow("answer lost") << false << 0.0 << false;
        QTest::newRow("answer lost, computer's clock ahead") << false << 90.0 << false;
        QTest::newRow("stopped while the send is on its way") << true << 0.0 << false;
        QTest::newRow("stopped, then edited and sent again") << true << 0.0 << true;
    }
    void sendWithAnUnknownOutcomeIsNotRepeated()
    {
        QFETCH(bool, stopped);
        QFETCH(double, clockAhead);
        QFETCH(bool, editedMeanwhile);
        DraftFixture f;
        const QStringList gmailBefore = f.gmailDrafts();
        DraftRecord d = f.newDraft(QStringLiteral("Exactly once"));
        await(f.drafts->saveAndSync(d));
        const QString gmailDraft = *f.row(d.id)->gmailDraftId;
        await(f.drafts->queue(*f.row(d.id), 0));
        FakeCloud::Fault hold;
        hold.route = sendRoute;
        hold.hold = true;
        hold.status = stopped ? 0 : 502;
        f.fake.addFault(hold);
        f.sender->start();
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        if (stopped) {
            await(f.sender->stop());
            // The backend carries the request out for a caller that left.
            QVERIFY(spinUntil([&] { return f.fake.heldCount() == 0; }));
            f.fake.applyHeld();
            const DraftRecord row = *f.row(d.id);
            QCOMPARE(row.status, DraftRecord::Status::queued);
            QCOMPARE(row.attempts, 0);
            QCOMPARE(row.unconfirmedGmailDraftId, std::optional<QString>(gmailDraft));
            QVERIFY(f.events.isEmpty());
        } else {
            // Gmail sends it, and the answer is lost on the way back.
            f.fake.withMailbox([&](FakeMailbox &m) { return m.sendDraft(gmailDraft); });
            f.fake.releaseHeld();
            QCOMPARE(sleepOf(f), 4.0);
            QCOMPARE(f.row(d.id)->attempts, 1);
        }
        QCOMPARE(f.sentCopies(d.subject), 1);
        if (clockAhead > 0) {
            f.write([&](Database &tx) {
                tx.execute(QStringLiteral("UPDATE drafts SET updated_at = updated_at + ?, synced_at = synced_at + ? "
                                          "WHERE id = ?"),
                           clockAhead, clockAhead, d.id);
            });
        }
        if (editedMeanwhile) {
            // Back in the editor (nothing was counted, so undo is open), a
            // new Gmail draft for the edit, and sent again.
            QVERIFY(await(f.drafts->undoSend(d.id)));
            f.sender->start();
            d = *f.row(d.id);
            d.body = QStringLiteral("Second thoughts");
            f.clock.advance(1);
            await(f.drafts->saveAndSync(d));
            QVERIFY(f.row(d.id)->gmailDraftId != gmailDraft);
            QCOMPARE(f.gmailDrafts().size(), gmailBefore.size() + 1);
            await(f.drafts->queue(*f.row(d.id), 0));
        }
        if (stopped)
            f.sender->start();
        else
            f.clock.advance(4);
        QVERIFY(f.waitUntilGone(d.id));
        QCOMPARE(f.sentCopies(d.subject), 1);
        QCOMPARE(f.fake.requests(sendRoute).size(), 1);
        QCOMPARE(f.gmailDrafts(), gmailBefore);
        QVERIFY(spinUntil([&] { return f.events.size() == 1; }));
        QCOMPARE(f.events.first().kind, DraftEvent::Kind::sent);
        QCOMPARE(f.events.first().draftId, d.id);
    }

    // Retry and Send now start a new run of attempts but keep the mark of a
    // send whose outcome is unknown: after an eighth failure whose request
    // reached Gmail, the user's retry finds the sent copy and sends nothing.
    void retryKeepsTheUnknownOutcome_data()
    {
        QTest::addColumn<bool>("sendNow"); // else retry
        QTest::newRow("retry") << false;
        QTest::newRow("send now") << true;
    }
    void retryKeepsTheUnknownOutcome()
    {
        QFETCH(bool, sendNow);
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("Eighth time"));
        await(f.drafts->saveAndSync(d));
        const QString gmailDraft = *f.row(d.id)->gmailDraftId;
        await(f.drafts->queue(*f.row(d.id), 0));
        // Seven failed tries before this one.
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("UPDATE drafts SET attempts = ? WHERE id = ?"), DraftSender::maxAttempts - 1,
                       d.id);
        });
        FakeCloud::Fault hold;
        hold.route = sendRoute;
        hold.hold = true;
        hold.status = 503;
        f.fake.addFault(hold);
        f.sender->start();
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        f.fake.withMailbox([&](FakeMailbox &m) { return m.sendDraft(gmailDraft); });
        f.fake.releaseHeld();
        QVERIFY(spinUntil([&] { return f.row(d.id)->status == DraftRecord::Status::failed; }));
        QCOMPARE(f.row(d.id)->attempts, DraftSender::maxAttempts);
        QVERIFY(spinUntil([&] { return f.events.size() == 1; }));

        await(sendNow ? f.drafts->sendNow(d.id) : f.drafts->retry(d.id));
        QCOMPARE(f.row(d.id)->attempts, 0);
        QVERIFY(f.waitUntilGone(d.id));
        QCOMPARE(f.sentCopies(d.subject), 1);
        QCOMPARE(f.fake.requests(sendRoute).size(), 1);
        QVERIFY(spinUntil([&] { return f.events.size() == 2; }));
        QCOMPARE(f.events.last().kind, DraftEvent::Kind::sent);
    }

    // Only a send request leaves an unknown outcome: an upload that failed
    // sent nothing, so when the Gmail draft was then deleted elsewhere the
    // next attempt makes a new one and sends it.
    void failedUploadThenDeletedGmailDraftIsSent()
    {
        DraftFixture f;
        // A reply: its conversation outlives the Gmail draft.
        DraftRecord d = f.newDraft(QStringLiteral("Edited before sending"));
        d.threadId = f.inboxThreads().first();
        await(f.drafts->saveAndSync(d));
        const QString gmailDraft = *f.row(d.id)->gmailDraftId;
        d = *f.row(d.id);
        d.body = QStringLiteral("Edited");
        f.clock.advance(1);
        f.fake.addFault(fault(draftRoute, 503, -1, QStringLiteral("PUT")));
        await(f.drafts->queue(d, 0));
        f.sender->start();
        QCOMPARE(sleepOf(f), 4.0);
        QCOMPARE(f.row(d.id)->attempts, 1);
        QVERIFY(!f.row(d.id)->unconfirmedGmailDraftId);
        f.fake.clearFaults();
        f.fake.withMailbox([&](FakeMailbox &m) { return m.deleteDraft(gmailDraft); });
        f.clock.advance(4);
        QVERIFY(f.waitUntilGone(d.id));
        QCOMPARE(f.sentCopies(d.subject), 1);
        QVERIFY(spinUntil([&] { return f.events.size() == 1; }));
        QCOMPARE(f.events.first().kind, DraftEvent::Kind::sent);
    }

    // A row that cannot be decoded stops no other: it alone is marked
    // failed, once, with a log line, and the others are sent.
    void unreadableRowIsFailedAndOthersAreSent_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("unknown status") << "status"
                                        << "parked";
        QTest::newRow("attachments not JSON") << "attachments"
                                              << "{not json";
        QTest::newRow("time not a number") << "next_attempt_at"
                                           << "soon";
    }
    void unreadableRowIsFailedAndOthersAreSent()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        DraftFixture f;
        LogCapture log(QStringLiteral("outbox"));
        const DraftRecord broken = f.newDraft(QStringLiteral("Broken"));
        const DraftRecord good = f.newDraft(QStringLiteral("Fine"));
        await(f.drafts->queue(broken, 0));
        await(f.drafts->queue(good, 5));
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("UPDATE drafts SET %1 = ? WHERE id = ?").arg(column), value, broken.id);
        });
        f.sender->start();
        QCOMPARE(sleepOf(f), 5.0);
        f.clock.advance(5);
        QVERIFY(f.waitUntilGone(good.id));
        QCOMPARE(f.sentCopies(good.subject), 1);
        QCOMPARE(f.sentCopies(broken.subject), 0);
        const auto stored = f.read([&](Database &tx) {
            return *tx.fetchOne<QString>(QStringLiteral("SELECT status || ' ' || error FROM drafts WHERE id = ?"),
                                         broken.id);
        });
        QCOMPARE(stored, QStringLiteral("failed This draft could not be read."));
        // Later passes leave it alone.
        f.sender->kick();
        QCOMPARE(sleepOf(f), 3600.0);
        const QStringList lines =
            log.linesStartingWith(QStringLiteral("Draft ") + broken.id + QStringLiteral(" cannot be read"));
        QCOMPARE(lines.size(), 1);
    }

    // The session ended during a send (401): the draft goes back to the
    // queue without an attempt counted or an event, is tried again after a
    // minute, and goes out once.
    void signedOutDuringASendIsRetriedUncounted()
    {
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("After sign-in"));
        await(f.drafts->saveAndSync(d));
        await(f.drafts->queue(*f.row(d.id), 0));
        f.fake.addFault(fault(sendRoute, 401, 1));
        f.sender->start();
        QCOMPARE(sleepOf(f), 60.0);
        const DraftRecord row = *f.row(d.id);
        QCOMPARE(row.status, DraftRecord::Status::queued);
        QCOMPARE(row.attempts, 0);
        QVERIFY(f.events.isEmpty());
        QCOMPARE(f.sentCopies(d.subject), 0);
        f.clock.advance(60);
        QVERIFY(f.waitUntilGone(d.id));
        QCOMPARE(f.sentCopies(d.subject), 1);
        QCOMPARE(f.fake.requests(sendRoute).size(), 2);
    }

    // Offline, an upload asked for records the problem in the row and
    // reaches nothing; the queue waits 30 s at a time. Back online, both go.
    void offlineNothingGoesOut()
    {
        DraftFixture f;
        f.connectivity.report(false);
        const DraftRecord saved = f.newDraft(QStringLiteral("Saved offline"));
        const DraftRecord queued = f.newDraft(QStringLiteral("Queued offline"));
        await(f.drafts->saveAndSync(saved));
        QCOMPARE(f.row(saved.id)->error, std::optional<QString>(QStringLiteral("The computer was offline.")));
        QVERIFY(!f.row(saved.id)->gmailDraftId);
        await(f.drafts->queue(queued, 0));
        f.sender->start();
        QCOMPARE(sleepOf(f), 30.0);
        QVERIFY(f.fake.requests().isEmpty());

        f.connectivity.report(true);
        await(f.drafts->sync(saved.id));
        QVERIFY(!f.row(saved.id)->error);
        QVERIFY(f.row(saved.id)->gmailDraftId);
        f.sender->kick();
        QVERIFY(f.waitUntilGone(queued.id));
        QCOMPARE(f.sentCopies(queued.subject), 1);
    }

    // A sent draft with a no-reply setting sets a no-reply reminder that many
    // calendar days ahead on the thread the send returned; without the
    // setting none is set.
    void sentDraftSetsItsNoReplyReminder_data()
    {
        QTest::addColumn<int>("days"); // 0: no setting
        QTest::newRow("three days") << 3;
        QTest::newRow("no setting") << 0;
    }
    void sentDraftSetsItsNoReplyReminder()
    {
        QFETCH(int, days);
        DraftFixture f;
        DraftRecord d = f.newDraft(QStringLiteral("Waiting for an answer"));
        if (days > 0)
            d.noReplyDays = days;
        await(f.drafts->queue(d, 0));
        const double sentAt = f.clock.wallTime();
        f.sender->start();
        QVERIFY(f.waitUntilGone(d.id));
        QVERIFY(spinUntil([&] { return f.events.size() == 1; }));
        const std::optional<QString> thread = f.events.first().threadId;
        QVERIFY(thread);
        const std::optional<ReminderRecord> reminder = f.reminder(*thread);
        QCOMPARE(reminder.has_value(), days > 0);
        if (reminder) {
            QCOMPARE(reminder->kind, QStringLiteral("noReply"));
            const QDateTime expected = QDateTime::fromMSecsSinceEpoch(qint64(sentAt * 1000)).addDays(days);
            QCOMPARE(reminder->remindAt, double(expected.toMSecsSinceEpoch()) / 1000);
        }
    }

    // A scheduled draft reopened for editing has its cloud registration
    // withdrawn; a withdrawal that keeps failing stops after the eighth try
    // and forgets the registration.
    void reopenedScheduledDraftIsWithdrawn_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::newRow("withdrawn") << false;
        QTest::newRow("withdrawal keeps failing") << true;
    }
    void reopenedScheduledDraftIsWithdrawn()
    {
        QFETCH(bool, failing);
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("Not yet"));
        await(f.drafts->schedule(d, f.clock.wallTime() + 3600));
        f.sender->start();
        QVERIFY(spinUntil([&] { return f.row(d.id)->cloudScheduled; }));
        QCOMPARE(f.fake.scheduledSends().size(), 1);
        QCOMPARE(sleepOf(f), 3600.0);
        if (failing)
            f.fake.addFault(fault(QStringLiteral("api/scheduled/{id}"), 503, -1, QStringLiteral("DELETE")));
        QVERIFY(await(f.drafts->reopen(d.id)));
        if (failing) {
            for (int n = 1; n < DraftSender::maxAttempts; ++n) {
                QVERIFY(spinUntil([&] { return f.row(d.id)->attempts == n; }));
                QCOMPARE(sleepOf(f), DraftSender::retryDelay(n));
                QVERIFY(f.row(d.id)->cloudScheduled);
                f.clock.advance(DraftSender::retryDelay(n));
            }
        }
        QVERIFY(spinUntil([&] { return !f.row(d.id)->cloudScheduled; }));
        QCOMPARE(sleepOf(f), 3600.0);
        const DraftRecord row = *f.row(d.id);
        QCOMPARE(row.status, DraftRecord::Status::editing);
        QVERIFY(!row.cloudScheduled);
        QCOMPARE(row.attempts, 0);
        QVERIFY(!row.error);
        QCOMPARE(f.fake.scheduledSends().size(), failing ? 1 : 0);
        QVERIFY(f.events.isEmpty());
    }

    // A discard while the draft's upload is on its way waits for it, then
    // deletes what it made or updated: nothing is left in Gmail or here.
    void discardDuringAnUploadLeavesNothing_data()
    {
        QTest::addColumn<bool>("firstUpload"); // else an update of an uploaded draft
        QTest::newRow("first upload") << true;
        QTest::newRow("update") << false;
    }
    void discardDuringAnUploadLeavesNothing()
    {
        QFETCH(bool, firstUpload);
        DraftFixture f;
        const QStringList before = f.gmailDrafts();
        DraftRecord d = f.newDraft(QStringLiteral("Changed my mind"));
        if (!firstUpload) {
            await(f.drafts->saveAndSync(d));
            d = *f.row(d.id);
            d.body = QStringLiteral("Edited");
            f.clock.advance(1);
        }
        await(f.drafts->save(d));
        FakeCloud::Fault hold;
        hold.route = firstUpload ? createRoute : draftRoute;
        hold.method = firstUpload ? QStringLiteral("POST") : QStringLiteral("PUT");
        hold.hold = true;
        f.fake.addFault(hold);
        TaskHandle<void> uploading(f.drafts->sync(d.id));
        QVERIFY(spinUntil([&] { return f.fake.heldCount() == 1; }));
        TaskHandle<void> discarding(f.drafts->discard(d.id));
        f.fake.releaseHeld();
        await(uploading.join());
        await(discarding.join());
        QVERIFY(spinUntil([&] { return !f.row(d.id) && f.gmailDrafts() == before; }));
    }

    // A row left in "sending" by a process that ended is queued again at the
    // next start; edits that never reached Gmail are marked.
    void startRecoversInterruptedWork()
    {
        DraftFixture f;
        const DraftRecord interrupted = f.newDraft(QStringLiteral("Interrupted"));
        await(f.drafts->saveAndSync(interrupted));
        const DraftRecord unsynced = f.newDraft(QStringLiteral("Never uploaded"));
        await(f.drafts->save(unsynced));
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("UPDATE drafts SET status = 'sending', next_attempt_at = ? WHERE id = ?"),
                       f.clock.wallTime() + 100, interrupted.id);
        });
        f.sender->start();
        QCOMPARE(sleepOf(f), 100.0);
        QCOMPARE(f.row(interrupted.id)->status, DraftRecord::Status::queued);
        QCOMPARE(f.row(unsynced.id)->error, std::optional<QString>(QStringLiteral("The app quit before Gmail got this change.")));
        // The Gmail draft is still there: the send had not gone out.
        f.clock.advance(100);
        QVERIFY(f.waitUntilGone(interrupted.id));
        QCOMPARE(f.sentCopies(interrupted.subject), 1);
    }

    // An update that reached Gmail unanswered gives the Gmail draft a new
    // message, so the stored message id names nothing: a send interrupted
    // then finds the draft by its own id, still unsent, and sends it once.
    void interruptedSendAfterALostUpdateIsSentOnce()
    {
        DraftFixture f;
        DraftRecord d = f.newDraft(QStringLiteral("Lost update"));
        await(f.drafts->saveAndSync(d));
        const DraftRecord synced = *f.row(d.id);
        DraftPayload edited;
        edited.to = QStringList{QStringLiteral("bob@example.com")};
        edited.subject = d.subject;
        edited.body = QStringLiteral("v2");
        f.fake.withMailbox([&](FakeMailbox &m) { return m.updateDraft(*synced.gmailDraftId, Wire::toJson(edited)); });
        QVERIFY(f.fake.withMailbox([&](FakeMailbox &m) { return m.draftMessageId(*synced.gmailDraftId); })
                != *synced.gmailMessageId);
        f.write([&](Database &tx) { tx.execute(QStringLiteral("UPDATE drafts SET status = 'sending' WHERE id = ?"), d.id); });
        f.sender->start();
        QVERIFY(f.waitUntilGone(d.id));
        QCOMPARE(f.sentCopies(d.subject), 1);
        QCOMPARE(f.gmailDrafts().contains(*synced.gmailDraftId), false);
        QVERIFY(spinUntil([&] { return f.events.size() == 1; }));
        QCOMPARE(f.events.first().kind, DraftEvent::Kind::sent);
    }

    void scheduledSendsFollowTheCloud_data()
    {
        QTest::addColumn<QString>("outcome"); // what the cloud does
        QTest::addColumn<bool>("rowKept");
        QTest::addColumn<int>("sentEvents");
        QTest::addColumn<int>("failedEvents");
        QTest::newRow("sent") << "sent" << false << 1 << 0;
        QTest::newRow("failed") << "failed" << true << 0 << 1;
        QTest::newRow("cancelled") << "cancelled" << false << 0 << 0;
        QTest::newRow("missing from its list") << "missing" << false << 1 << 0;
    }
    void scheduledSendsFollowTheCloud()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, rowKept);
        QFETCH(int, sentEvents);
        QFETCH(int, failedEvents);
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("Later"));
        const double at = f.clock.wallTime() + 3600;
        await(f.drafts->schedule(d, at));
        f.sender->start();
        QVERIFY(spinUntil([&] { return f.row(d.id)->cloudScheduled; }));
        const QString gmailDraft = *f.row(d.id)->gmailDraftId;
        const QList<QJsonObject> registered = f.fake.scheduledSends();
        QCOMPARE(registered.size(), 1);
        QCOMPARE(registered.first().value("draftId").toString(), gmailDraft);
        QCOMPARE(registered.first().value("sendAt").toDouble(), std::trunc(at * 1000));

        if (outcome == QLatin1String("missing")) {
            // The cloud sent it and has forgotten the registration.
            await(f.cloud->cancelScheduledSend(gmailDraft));
            f.fake.withMailbox([&](FakeMailbox &m) { return m.sendDraft(gmailDraft); });
            await(f.sender->reconcileScheduled());
        } else {
            QVERIFY(f.fake.completeScheduledSend(gmailDraft, outcome, QStringLiteral("Quota")));
            ScheduledSend status{gmailDraft, at * 1000, outcome, QStringLiteral("Quota")};
            await(f.sender->handle(status));
        }
        QCOMPARE(bool(f.row(d.id)), rowKept);
        int sent = 0, failed = 0;
        for (const DraftEvent &e : std::as_const(f.events))
            (e.kind == DraftEvent::Kind::sent ? sent : failed)++;
        QCOMPARE(sent, sentEvents);
        QCOMPARE(failed, failedEvents);
        if (rowKept) {
            QCOMPARE(f.row(d.id)->status, DraftRecord::Status::failed);
            QCOMPARE(f.row(d.id)->error, std::optional<QString>(QStringLiteral("Quota")));
        }
    }

    void addressesAsTheCloudTakesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("blank") << "  " << QStringList{};
        QTest::newRow("bare and named") << "bob@example.com, Ann <ann@example.com>"
                                        << QStringList{"bob@example.com", "Ann <ann@example.com>"};
        QTest::newRow("empty entry dropped") << "a@example.com,, b@example.com" << QStringList{"a@example.com", "b@example.com"};
        QTest::newRow("quoted name with a comma") << "\"Doe, Jane\" <jane@example.com>"
                                                  << QStringList{"Doe, Jane <jane@example.com>"};
        QTest::newRow("empty name") << "\"\" <x@example.com>" << QStringList{"x@example.com"};
    }
    void addressesAsTheCloudTakesThem()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(DraftSender::addresses(text), expected);
    }

    // What reaches the cloud for a reply with an attachment: its recipients,
    // the replied-to message's ids and the file's bytes.
    void uploadCarriesTheReplyAndItsAttachment()
    {
        DraftFixture f;
        const auto replied = f.read([](Database &tx) {
            return tx.fetchOne<MessageRecord>(QStringLiteral("SELECT * FROM messages WHERE rfc_message_id IS NOT NULL "
                                                             "ORDER BY id LIMIT 1"));
        });
        QVERIFY(replied);
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("Grüße.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray bytes("Zeile eins\nZeile zwei \xe2\x82\xac\n");
        file.write(bytes);
        file.close();

        DraftRecord d = f.newDraft(QStringLiteral("Re: Grüße"), QStringLiteral("Danke schön"));
        d.toRecipients = QStringLiteral("\"Doe, Jane\" <jane@example.com>,, bob@example.com");
        d.inReplyToMessageId = replied->id;
        d.threadId = replied->threadId;
        d.attachments = {OutgoingAttachment::fromFile(QUrl::fromLocalFile(path))};
        f.fake.clearRequests();
        await(f.drafts->saveAndSync(d));
        QVERIFY(!f.row(d.id)->error);
        const QList<FakeCloud::RecordedRequest> creates = f.fake.requests(createRoute);
        QCOMPARE(creates.size(), 1);
        const DraftPayload sent = Wire::fromJson<DraftPayload>(JsonReader::parse(creates.first().body));
        QCOMPARE(sent.to, (QStringList{"Doe, Jane <jane@example.com>", "bob@example.com"}));
        QCOMPARE(sent.subject, d.subject);
        QCOMPARE(sent.body, d.body);
        QCOMPARE(sent.threadId, std::optional<QString>(replied->threadId));
        QCOMPARE(sent.inReplyTo, replied->rfcMessageId);
        const QString references = replied->referencesHeader ? *replied->referencesHeader + u' ' + *replied->rfcMessageId
                                                            : *replied->rfcMessageId;
        QCOMPARE(sent.references, std::optional<QString>(references));
        QVERIFY(sent.attachments);
        QCOMPARE(sent.attachments->size(), 1);
        QCOMPARE(sent.attachments->first().filename, QStringLiteral("Grüße.txt"));
        QCOMPARE(sent.attachments->first().mimeType, QStringLiteral("text/plain"));
        QCOMPARE(sent.attachments->first().data, bytes);
    }

    // What Gmail received for a draft, read by Python's own e-mail parser:
    // the same recipients, subject, body and attachment bytes, however far
    // from plain ASCII they are.
    void gmailReceivesTheDraftIntact_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("expectedTo"); // JSON pairs of name and address
        QTest::addColumn<QString>("expectedCc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("isHtml");
        QTest::addColumn<QStringList>("files"); // names; the contents are made per name

        QTest::newRow("plain ASCII, no attachment")
            << "Bob <bob@example.com>" << "" << R"([["Bob","bob@example.com"]])" << "[]"
            << "Lunch on Friday" << "See you at noon.\nBob" << false << QStringList{};
        QTest::newRow("non-ASCII names, subject, body and file names")
            << "Jürgen Groß <jg@example.com>, \"Doe, Jane\" <jane@example.com>,, bob@example.com"
            << "\"Øster, Zoë\" <zoe@example.com>"
            << R"([["Jürgen Groß","jg@example.com"],["Doe, Jane","jane@example.com"],["","bob@example.com"]])"
            << R"([["Øster, Zoë","zoe@example.com"]])"
            << QStringLiteral("Angebot für Café «Ünïcödé» — Preise in € und ¥, noch dazu ein sehr langer Betreff, "
                              "der über mehrere Zeilen gefaltet werden muss 東京")
            << QStringLiteral("Grüße aus Köln!\n\nDie Datei „Übersicht.pdf“ hängt an. 😀")
            << false << QStringList{"Übersicht.pdf", "notes.txt", "данные.bin"};
        QTest::newRow("HTML body with an image")
            << "ann@example.com" << "" << R"([["","ann@example.com"]])" << "[]"
            << "=?not an encoded word?=" << "<p>Schön &amp; <b>fett</b></p>" << true
            << QStringList{"photo.png"};
    }
    void gmailReceivesTheDraftIntact()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, expectedTo);
        QFETCH(QString, expectedCc);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, isHtml);
        QFETCH(QStringList, files);
        DraftFixture f;
        QTemporaryDir folder;
        QHash<QString, QByteArray> contents;
        DraftRecord d = f.newDraft(subject, body);
        d.toRecipients = to;
        d.ccRecipients = cc;
        d.isHtml = isHtml;
        for (const QString &name : std::as_const(files)) {
            // Every byte value, then the name, so each file differs.
            QByteArray bytes;
            for (int i = 0; i < 3 * 256; ++i)
                bytes.append(char(i % 256));
            bytes.append(name.toUtf8());
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            contents.insert(name, bytes);
            d.attachments << OutgoingAttachment::fromFile(QUrl::fromLocalFile(file.fileName()));
        }
        await(f.drafts->saveAndSync(d));
        const DraftRecord stored = *f.row(d.id);
        QVERIFY2(!stored.error, qPrintable(stored.error.value_or(QString())));
        const QByteArray raw = f.fake.withMailbox([&](FakeMailbox &m) { return m.rawMessage(*stored.gmailMessageId); });
        QVERIFY(!raw.isEmpty());

        const QJsonObject summary = pythonSummary(raw);
        QCOMPARE(summary.value(QStringLiteral("defects")).toArray(), QJsonArray());
        QCOMPARE(summary.value(QStringLiteral("to")).toArray(), QJsonDocument::fromJson(expectedTo.toUtf8()).array());
        QCOMPARE(summary.value(QStringLiteral("cc")).toArray(), QJsonDocument::fromJson(expectedCc.toUtf8()).array());
        QCOMPARE(summary.value(QStringLiteral("subject")).toString(), subject);
        QCOMPARE(summary.value(QStringLiteral("body")).toString(), body);
        QCOMPARE(summary.value(QStringLiteral("bodyType")).toString(),
                 isHtml ? QStringLiteral("text/html") : QStringLiteral("text/plain"));
        const QJsonArray attachments = summary.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(attachments.size(), files.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QJsonObject a = attachments.at(i).toObject();
            const QByteArray bytes = contents.value(files.at(i));
            QCOMPARE(a.value(QStringLiteral("filename")).toString(), files.at(i));
            QCOMPARE(a.value(QStringLiteral("mimeType")).toString(), d.attachments.at(i).mimeType);
            QCOMPARE(a.value(QStringLiteral("size")).toInteger(), bytes.size());
            QCOMPARE(a.value(QStringLiteral("sha256")).toString(),
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        }

        // Sent as it was saved.
        await(f.drafts->queue(stored, 0));
        f.sender->start();
        QVERIFY(f.waitUntilGone(d.id));
        const QStringList sent = f.fake.withMailbox([](FakeMailbox &m) { return m.sentIds(); });
        QCOMPARE(f.fake.withMailbox([&](FakeMailbox &m) { return m.rawMessage(sent.last()); }), raw);
    }

    // Discarding Gmail drafts shown in conversations: a row is made for one
    // without, and every such draft is deleted from Gmail one after another.
    void discardingGmailDraftsOfConversations()
    {
        DraftFixture f;
        const QStringList before = f.gmailDrafts();
        QVERIFY(before.size() >= 1);
        const auto stored = f.read([](Database &tx) {
            return tx.fetchAll<MessageRecord>(QStringLiteral(
                "SELECT m.* FROM messages m JOIN message_labels l ON l.message_id = m.id AND l.label_id = 'DRAFT'"));
        });
        QCOMPARE(stored.size(), before.size());
        QSet<QString> threads;
        for (const MessageRecord &m : stored)
            threads.insert(m.threadId);
        await(f.drafts->discardDrafts(threads));
        QVERIFY(f.gmailDrafts().isEmpty());
        QCOMPARE(f.read([](Database &tx) { return DraftRepository::saved(tx); }).size(), 0);
        QCOMPARE(f.read([](Database &tx) {
            return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM message_labels WHERE label_id = 'DRAFT'"));
        }),
                 0);
        QCOMPARE(f.read([](Database &tx) { return *tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM drafts")); }), 0);
    }

    void discardedDraftsLeaveGmail()
    {
        DraftFixture f;
        const QStringList before = f.gmailDrafts();
        const DraftRecord local = f.newDraft(QStringLiteral("Local only"));
        await(f.drafts->save(local));
        const DraftRecord uploaded = f.newDraft(QStringLiteral("Uploaded"));
        await(f.drafts->saveAndSync(uploaded));
        QCOMPARE(f.gmailDrafts().size(), before.size() + 1);
        f.fake.clearRequests();

        await(f.drafts->discard(local.id));
        QVERIFY(!f.row(local.id));
        QVERIFY(f.fake.requests().isEmpty());

        // The client tries a delete twice.
        f.fake.addFault(fault(draftRoute, 503, 2, QStringLiteral("DELETE")));
        await(f.drafts->discard(uploaded.id));
        QVERIFY(f.row(uploaded.id));
        DraftRecord row = *f.row(uploaded.id);
        QCOMPARE(row.status, DraftRecord::Status::discarded);
        QVERIFY(row.error);
        QCOMPARE(f.gmailDrafts().size(), before.size() + 1);
        await(f.drafts->discard(uploaded.id));
        QVERIFY(!f.row(uploaded.id));
        QCOMPARE(f.gmailDrafts(), before);
    }
};

QH_TEST(DraftSenderTests)
#include "DraftSenderTests.moc"
