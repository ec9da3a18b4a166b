/*
 * Runs the draft repository against a real database and outbox folder, with a clock the tests move
 * themselves. A typical test saves or queues a draft, writes by SQL the columns or states that the
 * sender would have left, calls the repository and compares the row read back. Between them the
 * tests cover saving, the user's state changes, the copying of attachments, the ids that name
 * folders, and the lists and lookups.
 */
#include "TestMain.h"

#include "OutgoingTestSupport.h"

#include "outgoing/DraftError.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Runs the task to its end and returns the message of the E it threw, or an empty string when it
// finished. An exception of another type passes through and fails the test, so the caller also
// checks the type.
template<typename E>
QString failureOf(QCoro::Task<void> task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e.message();
    }
    return {};
}

} // namespace

// Each test builds its own DraftFixture instead of sharing one through init(), so no row, file or
// clock setting passes from one data row to the next.
class DraftRepositoryTests : public QObject {
    Q_OBJECT
private slots:
    // Saves keep what the sender owns (Gmail ids, upload mark, cloud
    // registration) and move updated_at only when the content changed.
    void saveMergesWithTheStoredRow()
    {
        DraftFixture f;
        DraftRecord d = f.newDraft(QStringLiteral("Plans"));
        d.threadId = QStringLiteral("t-1");
        await(f.drafts->save(d));
        QCOMPARE(*f.row(d.id), d);

        // Stands in for the sender. Setting synced_at to updated_at makes needsSync() false, so a
        // save that moves updated_at by mistake is noticed below.
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("UPDATE drafts SET gmail_draft_id = 'r1', gmail_message_id = 'm1', synced_at = "
                                      "updated_at, cloud_scheduled = 1 WHERE id = ?"),
                       d.id);
        });
        const double firstUpdate = d.updatedAt;
        // Without this step a rewritten updated_at could equal the old one and go unnoticed.
        f.clock.advance(10);

        // Not content: compose, no-reply days, Gmail ids, registration.
        DraftRecord same = d;
        same.compose = QByteArray("{\"x\":1}");
        same.noReplyDays = 3;
        // A save without a thread id must not erase the stored one: "t-1" is expected back.
        same.threadId.reset();
        same.gmailDraftId = QStringLiteral("other");
        same.cloudScheduled = false;
        await(f.drafts->save(same));
        DraftRecord stored = *f.row(d.id);
        QCOMPARE(stored.updatedAt, firstUpdate);
        QVERIFY(!stored.needsSync());
        QCOMPARE(stored.compose, same.compose);
        QCOMPARE(stored.threadId, std::optional<QString>(QStringLiteral("t-1")));
        QCOMPARE(stored.gmailDraftId, std::optional<QString>(QStringLiteral("r1")));
        QVERIFY(stored.cloudScheduled);

        // Still carries the wrong Gmail id and registration from above; only the body differs in
        // content, and that alone moves updated_at past synced_at.
        DraftRecord edited = same;
        edited.body += u'!';
        await(f.drafts->save(edited));
        stored = *f.row(d.id);
        QCOMPARE(stored.updatedAt, f.clock.wallTime());
        QVERIFY(stored.needsSync());
    }

    void saveLeavesRowsThatAreNotEditable_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("written");
        QTest::newRow("queued") << "queued" << false;
        QTest::newRow("sending") << "sending" << false;
        QTest::newRow("scheduled") << "scheduled" << false;
        // A save on a failed or discarded draft is accepted and puts it back to editing.
        QTest::newRow("failed") << "failed" << true;
        QTest::newRow("discarded") << "discarded" << true;
    }
    void saveLeavesRowsThatAreNotEditable()
    {
        QFETCH(QString, status);
        QFETCH(bool, written);
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("Plans"));
        await(f.drafts->save(d));
        f.write([&](Database &tx) {
            tx.execute(QStringLiteral("UPDATE drafts SET status = ?, error = 'old' WHERE id = ?"), status, d.id);
        });
        DraftRecord edited = d;
        edited.body = QStringLiteral("changed");
        edited.error = QStringLiteral("new");
        // A refused save throws nothing: the call finishes as usual and the row keeps its body,
        // status and error.
        await(f.drafts->save(edited));
        const DraftRecord stored = *f.row(d.id);
        QCOMPARE(stored.body, written ? edited.body : d.body);
        QCOMPARE(DraftRecord::rawValue(stored.status), written ? QStringLiteral("editing") : status);
        QCOMPARE(stored.error, std::optional<QString>(written ? QStringLiteral("new") : QStringLiteral("old")));
    }

    // The guarded statements of undo, reopen, retry and send now change only
    // the states they name.
    void userTransitionsFollowTheirGuards_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("to");
        // Undo works only while no attempt was made: with attempts 0 the draft returns to editing,
        // with 1 it stays queued.
        QTest::newRow("undo queued untried") << "undo" << "queued" << 0 << "editing";
        QTest::newRow("undo queued tried once") << "undo" << "queued" << 1 << "queued";
        QTest::newRow("undo sending") << "undo" << "sending" << 0 << "sending";
        QTest::newRow("reopen failed") << "reopen" << "failed" << 3 << "editing";
        QTest::newRow("reopen scheduled") << "reopen" << "scheduled" << 0 << "editing";
        QTest::newRow("reopen queued") << "reopen" << "queued" << 0 << "queued";
        QTest::newRow("retry failed") << "retry" << "failed" << 8 << "queued";
        QTest::newRow("retry editing") << "retry" << "editing" << 0 << "editing";
        QTest::newRow("send now scheduled") << "sendNow" << "scheduled" << 0 << "queued";
        QTest::newRow("send now failed") << "sendNow" << "failed" << 2 << "queued";
        QTest::newRow("send now editing") << "sendNow" << "editing" << 0 << "editing";
    }
    void userTransitionsFollowTheirGuards()
    {
        QFETCH(QString, action);
        QFETCH(QString, from);
        QFETCH(int, attempts);
        QFETCH(QString, to);
        DraftFixture f;
        const DraftRecord d = f.newDraft(QStringLiteral("Plans"));
        await(f.drafts->save(d));
        f.write([&](Database &tx) {
            // send_at and error are filled beforehand so that the checks below can see whether the
            // action cleared them.
            tx.execute(QStringLiteral("UPDATE drafts SET status = ?, attempts = ?, send_at = 5, error = 'x' WHERE id = ?"),
                       from, attempts, d.id);
        });
        // Moves time on so that a next attempt equal to the wall time below was set by the action
        // and is not left from the save.
        f.clock.advance(3);
        std::optional<DraftRecord> returned;
        if (action == QLatin1String("undo"))
            returned = await(f.drafts->undoSend(d.id));
        else if (action == QLatin1String("reopen"))
            returned = await(f.drafts->reopen(d.id));
        else if (action == QLatin1String("retry"))
            await(f.drafts->retry(d.id));
        else
            await(f.drafts->sendNow(d.id));
        const DraftRecord stored = *f.row(d.id);
        QCOMPARE(DraftRecord::rawValue(stored.status), to);
        // Derived from the table: a row whose states are equal, such as "reopen queued", expects
        // the guard to have refused.
        const bool changed = to != from;
        if (action == QLatin1String("undo"))
            QCOMPARE(bool(returned), changed);
        // Unlike undo, which returns a draft only when it changed one, reopen hands back the row
        // as it now stands even when refused.
        if (action == QLatin1String("reopen"))
            QCOMPARE(returned, std::optional<DraftRecord>(stored));
        // What undo does with the error and send time is not checked here, nor what retry does
        // with the send time.
        if (changed && action != QLatin1String("undo")) {
            QVERIFY(!stored.error);
            if (action != QLatin1String("retry"))
                QVERIFY(!stored.sendAt);
        }
        if (changed && to == QLatin1String("queued")) {
            // Queueing by hand starts the count afresh: a draft that failed after 8 attempts is at
            // 0 again and due at once.
            QCOMPARE(stored.attempts, 0);
            QCOMPARE(stored.nextAttemptAt, f.clock.wallTime());
        }
    }

    // Queueing copies file attachments into the draft's outbox folder once;
    // the limit is checked on the declared sizes before anything is copied.
    void queueCopiesAttachmentsWithinTheLimit()
    {
        DraftFixture f;
        QTemporaryDir files;
        DraftRecord d = f.newDraft(QStringLiteral("Big"));
        const OutgoingAttachment first = OutgoingAttachment::fromFile(sizedFile(files.path(), "a.bin", 20'000'000));
        // The limit is 25 × 1,048,576 = 26,214,400 bytes; 20,000,000 + 6,214,401 is one byte over
        // it.
        OutgoingAttachment second = OutgoingAttachment::fromFile(sizedFile(files.path(), "b.bin", 6'214'401));
        d.attachments = {first, second};

        QCOMPARE(failureOf<SendError>(f.drafts->queue(d, 5)), QStringLiteral("Attachments are over Gmail’s 25 MB limit."));
        // The refusal comes before any effect: neither a row nor the outbox folder exists.
        QVERIFY(!f.row(d.id));
        QVERIFY(!QFileInfo::exists(f.outboxPath()));

        // Only the declared size drops by one byte, the file stays as it was. That the draft is
        // now accepted shows that the declared sizes are what is added up.
        second.sizeBytes = 6'214'400; // exactly the limit in total
        d.attachments = {first, second};
        await(f.drafts->queue(d, 5));
        DraftRecord stored = *f.row(d.id);
        QCOMPARE(stored.status, DraftRecord::Status::queued);
        QCOMPARE(stored.nextAttemptAt, f.clock.wallTime() + 5);
        const QString folder = QDir(f.outboxPath()).filePath(d.id);
        for (qsizetype i = 0; i < 2; ++i) {
            // The stored source now points at the copy, while d still names the user's file. Each
            // copy lies in a folder named by its attachment id, so two attachments with the same
            // file name do not collide.
            const QString copy = std::get<QUrl>(stored.attachments[i].source).toLocalFile();
            QCOMPARE(copy, QDir(folder).filePath(d.attachments[i].id.toString(QUuid::WithoutBraces).toUpper() + u'/'
                                                 + d.attachments[i].filename));
            QCOMPARE(QFileInfo(copy).size(), QFileInfo(std::get<QUrl>(d.attachments[i].source).toLocalFile()).size());
        }

        // Undone and queued again: the copies are reused, not made again.
        QVERIFY(await(f.drafts->undoSend(d.id)));
        const QDateTime copiedAt = QFileInfo(std::get<QUrl>(stored.attachments[0].source).toLocalFile()).lastModified();
        // With the user's file gone, queueing can succeed only from the copy. The row read back
        // already points there, and the unchanged modification time shows that the copy was not
        // written again.
        QFile::remove(std::get<QUrl>(first.source).toLocalFile());
        await(f.drafts->queue(*f.row(d.id), 5));
        QCOMPARE(f.row(d.id)->attachments, stored.attachments);
        QCOMPARE(QFileInfo(std::get<QUrl>(stored.attachments[0].source).toLocalFile()).lastModified(), copiedAt);
    }

    // A draft id names a folder that is copied into and removed whole: one
    // that is no canonical UUID, or whose folder leads out of the outbox
    // folder, names none.
    void draftIdsNamingNoOutboxFolderTouchNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("linked");
        QTest::newRow("parent folder") << ".." << false;
        QTest::newRow("path") << "../victim" << false;
        QTest::newRow("not a UUID") << "draft-1" << false;
        // QUuid itself would parse this form, so parsing alone is not enough of a check; the text
        // must also be the canonical one.
        QTest::newRow("UUID with braces") << "{6B29FC40-CA47-1067-B31D-00DD010662DA}" << false;
        // Here the id is well formed, and it is the symbolic link in the outbox that leads to the
        // victim folder.
        QTest::newRow("UUID linked elsewhere") << "6B29FC40-CA47-1067-B31D-00DD010662DA" << true;
    }
    void draftIdsNamingNoOutboxFolderTouchNothing()
    {
        QFETCH(QString, id);
        QFETCH(bool, linked);
        DraftFixture f;
        QTemporaryDir elsewhere;
        const QString victim = QDir(f.dir.path()).filePath(QStringLiteral("victim"));
        QDir().mkpath(QDir(victim).filePath(QStringLiteral("keep")));
        QDir().mkpath(f.outboxPath());
        if (linked)
            QVERIFY(QFile::link(victim, QDir(f.outboxPath()).filePath(id)));

        DraftRecord d = f.newDraft(QStringLiteral("Odd id"));
        d.id = id;
        // The attachment gives queue() something to copy, which is what makes it need the folder.
        d.attachments = {OutgoingAttachment::fromFile(sizedFile(elsewhere.path(), "c.txt", 10))};
        QVERIFY(!failureOf<DraftError>(f.drafts->queue(d, 5)).isEmpty());
        QVERIFY(!f.row(id));

        // Never uploaded: discarding deletes the row, and no folder with it.
        d.attachments.clear();
        // Saving copies no files and so accepts the odd id; that puts a row in place for discard()
        // to work on.
        await(f.drafts->save(d));
        await(f.drafts->discard(id));
        QVERIFY(!f.row(id));
        QVERIFY(QFileInfo::exists(QDir(victim).filePath(QStringLiteral("keep"))));
        // Exactly "keep" must be left: nothing was removed from the folder and nothing was copied
        // into it.
        QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
    }

    void listsAndLookups()
    {
        DraftFixture f;
        QStringList ids;
        const QStringList statuses{"editing", "queued", "sending", "scheduled", "failed", "discarded", "editing"};
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            DraftRecord d = f.newDraft(QStringLiteral("D%1").arg(i));
            d.threadId = QStringLiteral("t-1");
            // Gives every row its own time, rising with the index, so the newest-first order of
            // the lists is definite.
            d.updatedAt += double(i);
            await(f.drafts->save(d));
            // The status is set by SQL after the save, which puts each row straight into its state
            // without going through the sender.
            f.write([&](Database &tx) { tx.execute(QStringLiteral("UPDATE drafts SET status = ? WHERE id = ?"), statuses[i], d.id); });
            ids << d.id;
        }
        // The last editing row has a failed Gmail copy.
        f.write([&](Database &tx) {
            // An error makes editing row 6 count as unsent in the list, while editing row 0,
            // without one, is left out.
            tx.execute(QStringLiteral("UPDATE drafts SET error = 'x' WHERE id = ?"), ids[6]);
            tx.execute(QStringLiteral("UPDATE drafts SET gmail_message_id = 'gm-5' WHERE id = ?"), ids[5]);
            // Among the saved drafts only row 3 has a Gmail draft id, so the lookup by thread
            // picks it over the newer rows 4 and 6.
            tx.execute(QStringLiteral("UPDATE drafts SET gmail_draft_id = 'r-3' WHERE id = ?"), ids[3]);
        });
        auto idsOf = [](const QList<DraftRecord> &rows) {
            QStringList out;
            for (const DraftRecord &r : rows)
                out << r.id;
            return out;
        };
        // The list has to be wrapped in parentheses, as the macro would otherwise take its commas
        // for separate arguments.
        QCOMPARE(idsOf(f.read([](Database &tx) { return DraftRepository::unsent(tx); })),
                 (QStringList{ids[6], ids[4], ids[3], ids[2], ids[1]}));
        // Everything but the discarded row 5 is listed, though the lookup by Gmail message below
        // still finds that one.
        QCOMPARE(idsOf(f.read([](Database &tx) { return DraftRepository::saved(tx); })),
                 (QStringList{ids[6], ids[4], ids[3], ids[2], ids[1], ids[0]}));
        QCOMPARE(await(f.drafts->draftByGmailMessage(QStringLiteral("gm-5")))->id, ids[5]);
        QCOMPARE(await(f.drafts->draftFor(QStringLiteral("gm-5"), QStringLiteral("t-1")))->id, ids[5]);
        // No row holds the message: the newest saved draft of the thread
        // that Gmail knows.
        QCOMPARE(await(f.drafts->draftFor(QStringLiteral("gm-9"), QStringLiteral("t-1")))->id, ids[3]);
        // Neither the message nor the thread matches a row, so the result is empty rather than an
        // error.
        QVERIFY(!await(f.drafts->draftFor(QStringLiteral("gm-9"), QStringLiteral("t-2"))));
    }
};

QH_TEST(DraftRepositoryTests)
#include "DraftRepositoryTests.moc"
