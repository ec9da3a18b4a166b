#include "TestMain.h"

#include "OutgoingTestSupport.h"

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

    // A send whose reply was lost may have gone out: the next attempt asks
    // Gmail for the draft, finds it gone, syncs and finishes the draft as
    // sent instead of sending it again.
    void sendWithAnUnknownOutcomeIsNotRepeated()
    {
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("Exactly once"));
        await(f.drafts->saveAndSync(d));
        const QString gmailDraft = *f.row(d.id)->gmailDraftId;
        await(f.drafts->queue(*f.row(d.id), 0));
        // Gmail sends it, and the answer is lost on the way back.
        f.fake.addFault(fault(sendRoute, 502, 1));
        f.fake.withMailbox([&](FakeMailbox &m) { return m.sendDraft(gmailDraft); });
        f.sender->start();
        QCOMPARE(sleepOf(f), 4.0);
        QCOMPARE(f.row(d.id)->attempts, 1);
        f.clock.advance(4);
        QVERIFY(f.waitUntilGone(d.id));
        QCOMPARE(f.sentCopies(d.subject), 1);
        QCOMPARE(f.fake.requests(sendRoute).size(), 1);
        QVERIFY(spinUntil([&] { return f.events.size() == 1; }));
        QCOMPARE(f.events.first().kind, DraftEvent::Kind::sent);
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
