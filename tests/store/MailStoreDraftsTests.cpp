/*
 * Exercises drafts through a store wired to a running backend and a fake mailbox, and separately
 * the function that turns a message and a reply text into a draft. The backend tests provoke an
 * event through the fixture (a queued draft that is refused, or new mail) and poll with spinUntil
 * until its outcome shows, since it arrives asynchronously. Only then do they read the stored rows
 * and the store's state. Switches such as refuseSends() and enableAutoDrafts() are set before the
 * event they should affect. The last test is table-driven and needs no store or backend.
 */
#include "CloudStoreFixture.h"
#include "TestMain.h"

// The store's side of drafts over a running backend: the draft sender's
// reports, and the replies the auto-draft engine asks the store to write.
class MailStoreDraftsTests : public QObject {
    Q_OBJECT

private slots:
    // A send refused for good is reported for ten seconds; "Open" brings the
    // draft back into compose, editable again.
    void aFailedSendIsReportedAndOpensTheDraft()
    {
        CloudStoreFixture f;
        MailStore &s = *f.store;
        f.refuseSends();
        const DraftRecord draft = f.newDraft(QStringLiteral("Refused"));
        // The toast is still polled for after this await, so the test does not assume that the
        // report has reached the store by the time the queue call completes.
        await(f.backend->drafts().queue(draft, 0), 30000);
        QVERIFY(
            spinUntil([&] { return s.toastsPart()->message().startsWith(QStringLiteral("Couldn’t send: ")); }, 10000));
        QCOMPARE(s.toastsPart()->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        QCOMPARE(s.toastsPart()->actionTitle(), QStringLiteral("Open"));
        QVERIFY(s.toastsPart()->hasAction());
        QCOMPARE(f.draftRow(draft.id)->status, DraftRecord::Status::failed);
        // At 9.9 seconds the toast is just inside its ten, so its action can still be used below.
        f.clock.advance(9.9);
        QVERIFY(s.toastsPart()->isShown());

        // With this toast up, undo() runs its "Open" action. The toast goes at once, while compose
        // is filled later and has to be polled for.
        s.undo();
        QVERIFY(!s.toastsPart()->isShown());
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        // QUuid prints lower-case hex in braces; the row's id is upper-case text without them.
        QCOMPARE(s.compose()->id.toString(QUuid::WithoutBraces).toUpper(), draft.id);
        QCOMPARE(s.compose()->body, QStringLiteral("Hello."));
        QCOMPARE(f.draftRow(draft.id)->status, DraftRecord::Status::editing);
    }

    // New mail that needs an answer gets the store's reply: to the sender,
    // "Re: " and the subject, the reply above the quoted message; the store
    // follows it as an untouched auto draft until it is edited.
    void autoDraftsAreWrittenByTheStoreAndFollowed()
    {
        CloudStoreFixture f;
        MailStore &s = *f.store;
        f.enableAutoDrafts();
        const QString arrived = f.newMail();
        // A record exists for a declined message too, so its presence only says that the engine
        // has decided; the outcome is checked separately.
        QVERIFY(spinUntil([&] { return f.autoDraftOf(arrived).has_value(); }, 10000));
        const AutoDraftRecord decided = *f.autoDraftOf(arrived);
        QCOMPARE(decided.outcome, AutoDraftRecord::Outcome::drafted);
        // Safe to dereference only because a failed QCOMPARE on the outcome has already left the
        // test.
        const QString draftId = *decided.draftId;
        const MessageRecord message = *f.backend->database()->pool().readBlocking(
            [&](Database &db) { return Record::fetchOne<MessageRecord>(db, arrived); });
        const DraftRecord row = *f.draftRow(draftId);
        QCOMPARE(row.toRecipients, message.fromName ? QStringLiteral("%1 <%2>").arg(*message.fromName, *message.fromEmail)
                                                    : *message.fromEmail);
        QCOMPARE(row.subject, QStringLiteral("Re: ") + message.subject.value_or(QString()));
        QCOMPARE(row.threadId, std::optional<QString>(message.threadId));
        QCOMPARE(row.inReplyToMessageId, std::optional<QString>(arrived));
        QVERIFY2(row.body.contains(QStringLiteral("\n\nOn ")), qPrintable(row.body));
        // The remote id may be filled in after the row exists, so it is awaited before it is
        // dereferenced and looked up in the fake mailbox.
        QVERIFY(spinUntil([&] { return f.draftRow(draftId)->gmailDraftId.has_value(); }, 10000));
        QVERIFY(f.fake->withMailbox([](FakeMailbox &m) { return m.draftIds(); }).contains(*f.draftRow(draftId)->gmailDraftId));

        QVERIFY(spinUntil([&] { return s.autoDraftIds() == QSet<QString>{draftId}; }));
        QCOMPARE(s.autoDraftThreads(), QSet<QString>{message.threadId});
        // Edited by the user: no longer the engine's.
        DraftRecord edited = *f.draftRow(draftId);
        edited.body = QStringLiteral("My own words.");
        await(f.backend->drafts().save(edited));
        QVERIFY(spinUntil([&] { return s.autoDraftIds().isEmpty() && s.autoDraftThreads().isEmpty(); }));
    }

    // Once the store is gone, a report of the draft sender is dropped and the
    // engine's request for a reply is declined.
    void aStoreThatIsGoneHearsNothing()
    {
        CloudStoreFixture f;
        f.enableAutoDrafts();
        f.refuseSends();
        // The store goes before the draft is queued and the mail arrives, so both the report and
        // the request find nobody, while the backend runs on.
        f.store.reset();
        const DraftRecord draft = f.newDraft(QStringLiteral("Refused"));
        await(f.backend->drafts().queue(draft, 0), 30000);
        QVERIFY(spinUntil([&] { return f.draftRow(draft.id)->status == DraftRecord::Status::failed; }, 10000));
        const QString arrived = f.newMail();
        QVERIFY(spinUntil([&] { return f.autoDraftOf(arrived).has_value(); }, 10000));
        // The message still gets a record, so it counts as decided and does not stay open.
        QCOMPARE(f.autoDraftOf(arrived)->outcome, AutoDraftRecord::Outcome::skipped);
        QCOMPARE(f.autoDraftOf(arrived)->draftId, std::nullopt);
    }

    // The reply of an auto draft, from the message alone.
    void autoDraftRecordAnswersTheRightAddress_data()
    {
        QTest::addColumn<std::optional<QString>>("replyTo");
        QTest::addColumn<std::optional<QString>>("subject");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("replySubject");
        QTest::newRow("sender") << std::optional<QString>() << std::optional<QString>("Lunch") << "Ann Example <ann@example.com>"
                                << "Re: Lunch";
        // A reply-to address wins over the sender, and a prefix in other letter case is not
        // doubled.
        QTest::newRow("reply-to") << std::optional<QString>("Desk <desk@example.com>") << std::optional<QString>("RE: Lunch")
                                  << "Desk <desk@example.com>" << "RE: Lunch";
        // A reply-to of spaces counts as none, and a missing subject leaves the bare prefix with
        // its trailing space.
        QTest::newRow("blank reply-to") << std::optional<QString>("  ") << std::optional<QString>() << "Ann Example <ann@example.com>"
                                        << "Re: ";
    }
    void autoDraftRecordAnswersTheRightAddress()
    {
        QFETCH(std::optional<QString>, replyTo);
        QFETCH(std::optional<QString>, subject);
        QFETCH(QString, to);
        QFETCH(QString, replySubject);
        MessageRecord m;
        m.id = QStringLiteral("m1");
        m.threadId = QStringLiteral("t1");
        m.internalDate = storeEpoch;
        m.fromName = QStringLiteral("Ann Example");
        m.fromEmail = QStringLiteral("ann@example.com");
        m.replyTo = replyTo;
        m.subject = subject;
        m.bodyPlain = QStringLiteral("Shall we?\n\nAt one.");
        const DraftRecord draft = AutoDrafts::replyDraft(AutoDraftRequest{m, QStringLiteral("Yes, gladly.")});
        QCOMPARE(draft.toRecipients, to);
        QCOMPARE(draft.subject, replySubject);
        QCOMPARE(draft.threadId, std::optional<QString>("t1"));
        QCOMPARE(draft.inReplyToMessageId, std::optional<QString>("m1"));
        QCOMPARE(draft.status, DraftRecord::Status::editing);
        QVERIFY(!draft.isHtml);
        QVERIFY(OutboxFolder::isCanonicalUuid(draft.id));
        QVERIFY2(draft.body.startsWith(QStringLiteral("Yes, gladly.\n\nOn ")), qPrintable(draft.body));
        // Each line of the original is quoted, the empty one too, which becomes "> " with its
        // space.
        QVERIFY2(draft.body.endsWith(QStringLiteral(", Ann Example wrote:\n> Shall we?\n> \n> At one.")),
                 qPrintable(draft.body));
    }
};

QH_TEST(MailStoreDraftsTests)
#include "MailStoreDraftsTests.moc"
