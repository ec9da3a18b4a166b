/*
 * Follows a draft from the compose window to its row in the database, and checks three places
 * against each other: the store's compose state, the toast, and the DraftRecord read back from the
 * drafts table. queueSend() and scheduleSend() are awaited, or held half-way by a HeldWriter when
 * a test needs the state in between. What the sender would report is fed in by hand through
 * handle(), and the fixture's clock decides when a hold or a toast runs out. Changes that reach
 * the store or the table later are polled with spinUntil().
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "runtime/Error.h"

// Lets a ComposeState travel through a test data column. The macro has to stand at global scope,
// outside the unnamed namespace below.
Q_DECLARE_METATYPE(ComposeState)

namespace {

// One refusal gives two texts: this one is shown as the toast, and the next one is what the send
// or schedule call throws.
const QString offlineGate = QStringLiteral("You’re offline. This needs a connection.");
const QString offlineSend = QStringLiteral("You’re offline. The message is kept as a draft.");

// The text of what the task threw; empty when it did not throw.
QString failureOf(QCoro::Task<void> task)
{
    // Any exception is turned into text here, so a refused and an accepted send can be compared in
    // the same way.
    try {
        await(std::move(task), 30000);
    } catch (...) {
        return describeException(std::current_exception());
    }
    return {};
}

// The path leads to no real file, so the size given here is all that a limit check can go by.
OutgoingAttachment file(const QString &name, qint64 bytes)
{
    OutgoingAttachment a;
    a.id = QUuid::createUuid();
    a.filename = name;
    a.mimeType = QStringLiteral("application/octet-stream");
    a.sizeBytes = bytes;
    a.source = QUrl::fromLocalFile(QStringLiteral("/nonexistent/") + name);
    return a;
}

// Reads the table directly, past the store's own state, and gives nothing when the draft has no
// row.
std::optional<DraftRecord> row(StoreFixture &f, const QString &id)
{
    return f.backend->database()->pool().readBlocking(
        [&](Database &db) { return Record::fetchOne<DraftRecord>(db, id); });
}

void goOffline(StoreFixture &f, MailStore &s)
{
    // The report takes effect in the store later. Without the wait, a send that should be refused
    // could still pass the gate.
    f.connectivity.report(false);
    QVERIFY(spinUntil([&] { return !s.isOnline(); }));
}

ComposeDraft typed(const QString &body)
{
    ComposeDraft draft;
    draft.to = QStringLiteral("bob@example.com");
    draft.subject = QStringLiteral("Plans");
    draft.body = body;
    return draft;
}

} // namespace

// A draft's road out as the store takes it: the gate, the compose state of
// the main window, the 5 s hold and its Undo, scheduling, the outbox's calls
// and the toasts of the sender's reports.
class MailStoreSendingTests : public QObject {
    Q_OBJECT

private slots:
    void queueSend_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QList<qint64>>("attachments");
        QTest::addColumn<QString>("open"); // "this", "other", or none
        QTest::addColumn<bool>("closesMain");
        QTest::addColumn<QString>("error");
        QTest::addColumn<ComposeState>("state");
        QTest::addColumn<DraftRecord::Status>("status");
        QTest::addColumn<QString>("toast");
        // A state that stays Editing means the main window was left alone: the send was refused
        // offline, it came from another window, or a different draft is open there.
        const ComposeState editing(ComposeState::Editing);
        const QString tooLarge = QStringLiteral("b.bin would go over Gmail’s 25 MB limit.");
        QTest::newRow("sent from the main window")
            << true << QList<qint64>{} << "this" << true << "" << ComposeState::closed(ComposeEnd::queued("*"))
            << DraftRecord::Status::queued << "Sending…";
        QTest::newRow("offline") << false << QList<qint64>{} << "this" << true << offlineSend << editing
                                 << DraftRecord::Status::editing << offlineGate;
        // 20 MB fits, and 20 + 10 = 30 MB passes 25, so b.bin is named and not the small c.bin
        // after it. Unlike the offline refusal, this one ends in a failed state.
        QTest::newRow("over the limit") << true << QList<qint64>{20'000'000, 10'000'000, 1'000'000} << "this" << true
                                        << tooLarge << ComposeState::failed(tooLarge) << DraftRecord::Status::editing
                                        << "";
        QTest::newRow("another draft open")
            << true << QList<qint64>{} << "other" << true << "" << editing << DraftRecord::Status::queued << "Sending…";
        QTest::newRow("from a window") << true << QList<qint64>{} << "this" << false << "" << editing
                                       << DraftRecord::Status::queued << "Sending…";
        QTest::newRow("from a window, nothing open")
            << true << QList<qint64>{} << "" << false << "" << ComposeState::closed(std::nullopt)
            << DraftRecord::Status::queued << "Sending…";
    }
    void queueSend()
    {
        QFETCH(bool, online);
        QFETCH(QList<qint64>, attachments);
        QFETCH(QString, open);
        QFETCH(bool, closesMain);
        QFETCH(QString, error);
        QFETCH(ComposeState, state);
        QFETCH(DraftRecord::Status, status);
        QFETCH(QString, toast);
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft = typed("Every word typed");
        // One letter for each attachment, so a data row can have at most three.
        const char names[] = {'a', 'b', 'c'};
        for (qsizetype i = 0; i < attachments.size(); ++i)
            draft.attachments.append(file(QString(QLatin1Char(names[i])) + ".bin", attachments[i]));
        const ComposeDraft other = typed("Another");
        if (open == "this")
            s.replaceCompose(draft);
        else if (open == "other")
            s.replaceCompose(other);
        if (!online)
            goOffline(f, s);
        // The data row cannot know the id of a draft made only now, so its "*" is replaced here.
        if (state.end && state.end->kind == ComposeEnd::Queued)
            state = ComposeState::closed(ComposeEnd::queued(draft.idText()));

        QCOMPARE(failureOf(s.queueSend(draft, std::nullopt, closesMain)), error);
        QCOMPARE(s.composeState(), state);
        // A different open draft must come through untouched. The sent draft itself leaves the
        // main window only if the send was accepted and closesMain is set; after a refusal it
        // stays, to be edited further.
        if (open == "other")
            QCOMPARE(s.compose(), std::optional<ComposeDraft>(other));
        else if (open == "this")
            QCOMPARE(s.compose().has_value(), !error.isEmpty() || !closesMain);
        QCOMPARE(s.toastsPart()->message(), toast);
        // Whatever happened, what was typed is in the row.
        QVERIFY(spinUntil([&] { return row(f, draft.idText()).has_value(); }));
        QCOMPARE(row(f, draft.idText())->status, status);
        QCOMPARE(row(f, draft.idText())->body, "Every word typed");
        // The fixture's clock stands still between the call and this line, so the end of the hold
        // can be compared exactly.
        if (status == DraftRecord::Status::queued)
            QCOMPARE(row(f, draft.idText())->nextAttemptAt, f.clock.wallTime() + MailStore::sendHold);
    }

    // Undo within the hold brings the draft back into the main window, also
    // when it was sent from a window; a second Undo finds nothing to undo.
    void undoWithinTheHold()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        const ComposeDraft draft = typed("Wait");
        // The last argument is false, as for a draft sent from its own window, yet the Undo below
        // brings it into the main window.
        await(s.queueSend(draft, std::nullopt, false), 30000);
        QCOMPARE(s.toastsPart()->actionTitle(), "Undo");
        // Just inside the 5 s hold.
        f.clock.advance(4.9);
        s.undo();
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        QCOMPARE(s.compose()->id, draft.id);
        QCOMPARE(s.compose()->body, "Wait");
        QCOMPARE(s.composeState(), ComposeState::Editing);
        QCOMPARE(row(f, draft.idText())->status, DraftRecord::Status::editing);
        QCOMPARE(f.alerts, 0);
        // The draft is already back to editing, so there is nothing left to undo and the store
        // answers with an alert.
        await(s.undoSend(draft.idText()));
        QCOMPARE(f.alerts, 1);

        // Once the sender has tried it, too late as well.
        s.closeCompose(ComposeEnd(ComposeEnd::Discarded));
        await(s.queueSend(draft, std::nullopt, false), 30000);
        // Stands in for the sender's first try. From then on the row can no longer be taken back,
        // even though the clock is still within the hold.
        f.sql(QStringLiteral("UPDATE drafts SET attempts = 1 WHERE id = ?"), draft.idText());
        s.undo();
        QVERIFY(spinUntil([&] { return f.alerts == 2; }));
        QVERIFY(!s.compose());
    }

    // Nothing opens in the main window while its draft is being sent: not a
    // new draft, not an undone one, not a reply.
    void nothingOpensWhileSending()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        const ComposeDraft earlier = typed("Earlier");
        // Queued beforehand, so that there is a send to undo later on while another draft is being
        // sent.
        await(s.queueSend(earlier, std::nullopt, false), 30000);
        const ComposeDraft open = typed("On its way");
        s.replaceCompose(open);
        {
            // Holds back the database's writer, which stops queueSend() at its write and keeps the
            // state at Sending until writer.open().
            HeldWriter writer(f.backend->database()->pool());
            // Starts the send without waiting for it; join() below waits for its end, after the
            // writer has been let go.
            TaskHandle<void> sending(s.queueSend(open, std::nullopt, true));
            QCOMPARE(s.composeState(), ComposeState::Sending);
            // Both calls must have no effect during a send: neither a new draft nor a discard may
            // replace the one on its way.
            s.replaceCompose(typed("New"));
            s.closeCompose(ComposeEnd(ComposeEnd::Discarded));
            QCOMPARE(s.compose(), std::optional<ComposeDraft>(open));
            writer.open();
            await(sending.join(), 30000);
        }
        QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd::queued(open.idText())));
        QCOMPARE(s.compose(), std::nullopt);

        // An undo whose answer comes while another draft is sending.
        const ComposeDraft next = typed("Next");
        s.replaceCompose(next);
        // Set by hand, with no real send behind it, so that the undo can run to its end while the
        // window counts as busy.
        s.setComposeState(ComposeState::Sending);
        await(s.undoSend(earlier.idText()));
        QCOMPARE(s.compose(), std::optional<ComposeDraft>(next));
        // The undone draft stays editing in the database; nothing beeped.
        QCOMPARE(row(f, earlier.idText())->status, DraftRecord::Status::editing);
        QCOMPARE(f.alerts, 0);
    }

    // A reply being sent inline survives leaving its conversation: no
    // "Draft saved", the draft is not dropped, the send completes.
    void leavingWhileTheInlineReplyIsSending()
    {
        StoreFixture f;
        f.addThread("t1", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        s.setPath({"t1"});
        ComposeDraft reply = typed("Inline");
        reply.threadId = "t1";
        s.replaceCompose(reply);
        s.setComposeHasContent(true);
        // Keeps the send unfinished while the conversation is left. With the same draft merely
        // being edited, leaving its thread would close it and show a toast.
        HeldWriter writer(f.backend->database()->pool());
        TaskHandle<void> sending(s.queueSend(reply, std::nullopt, true));
        // Leaves t1, the thread the reply belongs to.
        s.setPath({});
        QCOMPARE(s.compose(), std::optional<ComposeDraft>(reply));
        QVERIFY(!s.toast());
        writer.open();
        await(sending.join(), 30000);
        QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd::queued(reply.idText())));
        QCOMPARE(s.toastsPart()->message(), "Sending…");
        QCOMPARE(row(f, reply.idText())->status, DraftRecord::Status::queued);
    }

    // A draft opened from a Gmail draft passes that message on, so its local
    // copy leaves the list when the draft is queued.
    void aSendRemovesTheGmailDraftItWasOpenedFrom()
    {
        StoreFixture f;
        f.addMessage("g1", "t1", {SystemLabel::draft}, 1);
        MailStore &s = f.launched();
        s.open("t1");
        // editDraft() needs the message itself, so the open conversation has to be loaded first.
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->messages.size() == 1; }));
        await(s.editDraft(s.openThread()->messages.first()));
        QVERIFY(s.compose());
        const ComposeDraft draft = *s.compose();
        // A row of its own that no longer names the message.
        f.sql(QStringLiteral("UPDATE drafts SET gmail_message_id = NULL WHERE id = ?"), draft.idText());
        await(s.queueSend(draft, std::nullopt, true), 30000);
        // A missing result gives -1, so it cannot be mistaken for the expected count of 0.
        const qint64 left = f.backend->database()->pool().readBlocking([](Database &db) {
            return db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = 'g1'")).value_or(-1);
        });
        QCOMPARE(left, 0);
    }

    void scheduling()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        // 86'400'000 ms is one day, which the toast below words as tomorrow.
        const QDateTime tomorrow = QDateTime::fromMSecsSinceEpoch(storeEpoch + 86'400'000, QTimeZone::utc());
        const ComposeDraft draft = typed("Later");
        s.replaceCompose(draft);

        // Offline: refused like a send, kept as typed.
        goOffline(f, s);
        QCOMPARE(failureOf(s.scheduleSend(draft, std::nullopt, tomorrow, true)), offlineSend);
        QCOMPARE(s.composeState(), ComposeState::Editing);
        QCOMPARE(s.toastsPart()->message(), offlineGate);
        QVERIFY(spinUntil([&] { return row(f, draft.idText()).has_value(); }));
        QCOMPARE(row(f, draft.idText())->status, DraftRecord::Status::editing);

        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return s.isOnline(); }));
        QCOMPARE(failureOf(s.scheduleSend(draft, std::nullopt, tomorrow, true)), QString());
        QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd(ComposeEnd::Scheduled)));
        QCOMPARE(row(f, draft.idText())->status, DraftRecord::Status::scheduled);
        // The row keeps the time in seconds, although the date was built from milliseconds.
        QCOMPARE(row(f, draft.idText())->sendAt, std::optional<double>(tomorrow.toSecsSinceEpoch()));
        // Only the start is compared; the time of day that follows is left open.
        QVERIFY2(s.toastsPart()->message().startsWith("Scheduled for tomorrow at "),
                 qPrintable(s.toastsPart()->message()));
        QCOMPARE(s.toastsPart()->symbol(), "clock.fill");
        QVERIFY(spinUntil([&] { return s.unsent().size() == 1; }));

        // Its Undo takes it out of the schedule, but only online.
        goOffline(f, s);
        s.undo();
        QVERIFY(spinUntil([&] { return s.toastsPart()->message() == offlineGate; }));
        // Gives a wrongly started undo the time to reach the table, so that the unchanged status
        // below means something.
        f.settle();
        QCOMPARE(row(f, draft.idText())->status, DraftRecord::Status::scheduled);
        QVERIFY(!s.compose());
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return s.isOnline(); }));
        // The offline notice took the place of the first toast. Scheduling again, now online,
        // brings a new one with an Undo that works.
        QCOMPARE(failureOf(s.scheduleSend(draft, std::nullopt, tomorrow, false)), QString());
        s.undo();
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        QCOMPARE(row(f, draft.idText())->status, DraftRecord::Status::editing);
        // The time has to go along with the status, so that the reopened draft carries no old
        // schedule.
        QCOMPARE(row(f, draft.idText())->sendAt, std::nullopt);
    }

    // The sender's reports: how long they stay and what their action does.
    void outcomeToasts()
    {
        StoreFixture f;
        f.addThread("t1", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        // The event is handed over directly; no draft "D" is stored, as a sent report needs only
        // the thread id for its View.
        s.handle(DraftEvent{DraftEvent::Kind::sent, "D", QString("t1"), {}});
        QCOMPARE(s.toastsPart()->message(), "Message sent");
        QCOMPARE(s.toastsPart()->actionTitle(), "View");
        // undo() runs whatever action the current toast carries, which here is View and opens the
        // thread.
        s.undo();
        QCOMPARE(s.path(), QStringList({"t1"}));
        s.handle(DraftEvent{DraftEvent::Kind::sent, "D", std::nullopt, {}});
        QCOMPARE(s.toastsPart()->actionTitle(), "Undo");
        // Without a thread there is nothing to view. The title then still reads "Undo", so
        // hasAction() is what tells whether there is an action at all.
        QVERIFY(!s.toastsPart()->hasAction());
        f.clock.advance(6);
        QVERIFY(!s.toast());

        const ComposeDraft draft = typed("Refused");
        DraftRecord failed = draft.record(std::nullopt);
        failed.status = DraftRecord::Status::failed;
        failed.error = "Recipient refused";
        // The failed row must be in the table, because the toast's action reopens the draft from
        // there.
        f.backend->database()->pool().writeBlocking([&](Database &db) { Record::upsert(db, failed); });
        s.handle(DraftEvent{DraftEvent::Kind::failed, draft.idText(), std::nullopt, "Recipient refused"});
        QCOMPARE(s.toastsPart()->message(), "Couldn’t send: Recipient refused");
        QCOMPARE(s.toastsPart()->symbol(), "exclamationmark.triangle.fill");
        // A failure stays longer than a sent report, which was gone after 6 s: at 9.9 s it still
        // shows and its action still works.
        f.clock.advance(9.9);
        QVERIFY(s.toast());
        s.undo();
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        QCOMPARE(s.compose()->body, "Refused");
        QCOMPARE(row(f, draft.idText())->status, DraftRecord::Status::editing);
    }

    // The outbox's buttons, on the row they name.
    void outboxCalls_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<DraftRecord::Status>("from");
        // No value means that the row must be gone, not that its status is left unchecked.
        QTest::addColumn<std::optional<DraftRecord::Status>>("to");
        QTest::newRow("retry a failed send")
            << "retry" << DraftRecord::Status::failed << std::optional(DraftRecord::Status::queued);
        QTest::newRow("send a scheduled one now")
            << "sendNow" << DraftRecord::Status::scheduled << std::optional(DraftRecord::Status::queued);
        QTest::newRow("discard a failed one")
            << "discard" << DraftRecord::Status::failed << std::optional<DraftRecord::Status>();
        QTest::newRow("undo a queued one")
            << "undo" << DraftRecord::Status::queued << std::optional(DraftRecord::Status::editing);
    }
    void outboxCalls()
    {
        QFETCH(QString, call);
        QFETCH(DraftRecord::Status, from);
        QFETCH(std::optional<DraftRecord::Status>, to);
        StoreFixture f;
        MailStore &s = f.launched();
        DraftRecord stored = typed("Out").record(std::nullopt);
        stored.status = from;
        // 1e10 seconds lies in the year 2286, so the draft cannot come due by itself and only
        // sendNow can queue it.
        stored.sendAt = from == DraftRecord::Status::scheduled ? std::optional<double>(1e10) : std::nullopt;
        f.backend->database()->pool().writeBlocking([&](Database &db) { Record::upsert(db, stored); });
        StoreCompose &part = *s.composePart();
        if (call == "retry")
            part.retrySend(stored.id);
        else if (call == "sendNow")
            part.sendNow(stored.id);
        else if (call == "discard")
            part.discardUnsent(stored.id);
        else
            part.undoSend(stored.id);
        QVERIFY(spinUntil([&] {
            const std::optional<DraftRecord> now = row(f, stored.id);
            // Waits for the wanted status, or for the row to disappear when none is given.
            return to ? now && now->status == *to : !now;
        }));
    }

    // A second account's draft goes out through that account's store only.
    void aSecondAccountSendsThroughItsOwnStore()
    {
        // Two fixtures in one process have a database and a store each. The checks on the first
        // would show a draft, state or toast that leaked across.
        StoreFixture first;
        StoreFixture second;
        MailStore &a = first.launched();
        MailStore &b = second.launched();
        const ComposeDraft draft = typed("From the second account");
        b.replaceCompose(draft);
        await(b.queueSend(draft, std::nullopt, true), 30000);
        QCOMPARE(row(second, draft.idText())->status, DraftRecord::Status::queued);
        QVERIFY(!row(first, draft.idText()));
        QCOMPARE(a.composeState(), ComposeState::closed(std::nullopt));
        QVERIFY(!a.toast());
        QCOMPARE(b.toastsPart()->message(), "Sending…");
    }

    // Saving: stored at once as a row being edited; a failure is one log line.
    void savingADraft()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft = typed("Autosaved");
        // The HTML passed beside the draft is what gets stored as the body, in place of the
        // draft's own plain text, and the row is marked as HTML.
        s.saveDraft(draft, QStringLiteral("<b>Autosaved</b>"), false);
        QVERIFY(spinUntil([&] { return row(f, draft.idText()).has_value(); }));
        QCOMPARE(row(f, draft.idText())->body, "<b>Autosaved</b>");
        QVERIFY(row(f, draft.idText())->isHtml);
    }
};

QH_TEST(MailStoreSendingTests)

#include "MailStoreSendingTests.moc"
