/*
 * Drives toasts through the store's mail actions and checks them on the StoreToasts object that
 * toastsPart() returns. A test seeds threads in a StoreFixture, lets launched() hand out the
 * store, then archives or trashes and reads the toast's message, id and signal count. undo() and
 * clear() are called on the toast part itself, while their effect is checked on the store, its
 * outbox rows and its labels.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include <QSignalSpy>

// The toast part as the toast view binds to it.
class StoreToastsTests : public QObject {
    Q_OBJECT

private slots:
    void everyToastHasItsOwnId()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        StoreToasts &toasts = *s.toastsPart();
        QSignalSpy changed(&toasts, &StoreToasts::toastChanged);
        QVERIFY(!toasts.isShown());
        QCOMPARE(toasts.toastId(), QString());
        QVERIFY(!s.toastId());

        s.archive({"a"});
        QVERIFY(toasts.isShown());
        QCOMPARE(toasts.message(), "Marked done");
        QCOMPARE(toasts.actionTitle(), "Undo");
        QVERIFY(toasts.hasAction());
        const QString first = toasts.toastId();
        QVERIFY(!first.isEmpty());
        // The store keeps the id as an optional QUuid and the part gives it as text without
        // braces; both must name the same toast.
        QCOMPARE(s.toastId()->toString(QUuid::WithoutBraces), first);

        // The same text again is another toast.
        s.archive({"b"});
        QCOMPARE(toasts.message(), "Marked done");
        QVERIFY(toasts.toastId() != first);
        // Replacing a shown toast signals once, not once for its end and once for its successor:
        // two archives give two signals.
        QCOMPARE(changed.count(), 2);
    }

    void clearingTakesTheToastAndItsTimerAway()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        StoreToasts &toasts = *s.toastsPart();
        QSignalSpy changed(&toasts, &StoreToasts::toastChanged);
        toasts.clear(); // nothing shown: nothing to tell
        QCOMPARE(changed.count(), 0);

        s.archive({"a"});
        f.clock.advance(3);
        toasts.clear();
        QVERIFY(!toasts.isShown());
        QVERIFY(!s.toast());
        // One signal came from the archive and one from this clear(); the clear() before it, with
        // nothing shown, added none.
        QCOMPARE(changed.count(), 2);
        // Its undo is gone with it: the done counter is not taken back.
        QCOMPARE(s.doneToday(), 1);
        toasts.undo();
        QCOMPARE(s.doneToday(), 1);
        QVERIFY(f.waitForOutboxRows(1));
        // The clock now stands 7 seconds after the archive (3 + 4), and the empty wait lets the
        // event loop run, so a timer left behind by the toast could still fire here.
        f.clock.advance(4);
        QTest::qWait(0);
        QCOMPARE(changed.count(), 2);
    }

    void undoRunsTheToastsAction()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        StoreToasts &toasts = *s.toastsPart();
        s.archive({"a"});
        QVERIFY(f.waitForOutboxRows(1));
        // The archive's own outbox row is already there, so the second row can only come from the
        // undo.
        toasts.undo();
        QVERIFY(!toasts.isShown());
        QVERIFY(f.waitForOutboxRows(2));
        QVERIFY(f.labelsOf("a").contains(SystemLabel::inbox));
    }

    void countsUseTheCountInTheText_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << 1 << "Moved to Trash";
        QTest::newRow("two") << 2 << "2 conversations moved to Trash";
        QTest::newRow("twelve") << 12 << "12 conversations moved to Trash";
    }
    void countsUseTheCountInTheText()
    {
        QFETCH(int, threads);
        QFETCH(QString, message);
        StoreFixture f;
        f.addInboxThreads(threads);
        MailStore &s = f.launched();
        QSet<QString> ids;
        for (int i = 0; i < threads; ++i)
            ids.insert(QStringLiteral("t%1").arg(i));
        s.trash(ids);
        s.confirmTrash();
        QCOMPARE(s.toastsPart()->message(), message);
    }
};

QH_TEST(StoreToastsTests)

#include "StoreToastsTests.moc"
