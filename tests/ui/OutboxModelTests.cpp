/*
 * Checks the outbox at two levels. The table tests build a DraftRecord in memory and pass it to
 * OutboxModel::state() with a fixed time and calendar, so texts such as "tomorrow" do not depend
 * on the day of the run. The other tests write records into a fixture's database, wait until the
 * model's rows follow, act on a row by its index, and then read the result back from the database.
 * The waits matter: a row index is meaningful only once the list has caught up with the last
 * change.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/triage/OutboxModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

using Status = DraftRecord::Status;

// Each call makes a fresh id, so two drafts become two rows and never overwrite one another in
// put(). Tests change other fields on the returned copy before storing it.
DraftRecord draft(Status status, const QString &to = QStringLiteral("Ann <ann@example.com>"),
                  const QString &subject = QStringLiteral("Plans"))
{
    DraftRecord d =
        DraftRecord::make(QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt, std::nullopt, to, {}, {},
                          subject, QStringLiteral("Hello"), false, {}, std::nullopt, std::nullopt);
    d.status = status;
    return d;
}

QStringList titles(const OutboxModel::RowState &state)
{
    QStringList list;
    for (const auto &button : state.buttons)
        list.append(button.title);
    return list;
}

// Tuesday 14 November 2023, 22:13:20 UTC (the store's epoch).
const QDateTime now = QDateTime::fromMSecsSinceEpoch(storeEpoch, QTimeZone::utc());
// Records hold times as seconds in a double, while storeEpoch is in milliseconds. The time below
// is 38,800 seconds later: 10 h 46 min 40 s after 22:13:20 is 9:00:00 the next day.
const double nowSeconds = double(storeEpoch) / 1000;
// The next morning at 9:00 UTC.
constexpr double tomorrowNine = 1'700'038'800.0;

} // namespace

// The outbox's rows: what each state says and offers, and the actions over a
// real store.
class OutboxModelTests : public QObject {
    Q_OBJECT

    Calendar calendar{QStringLiteral("UTC"), QStringLiteral("en_US")};

    // Writes straight to the database instead of through a store action, so a test can start from
    // any status. The store has to notice the change by itself, which is why callers still wait
    // for the model's row count.
    static void put(StoreFixture &f, const DraftRecord &row)
    {
        f.backend->database()->pool().writeBlocking([&](Database &db) { Record::upsert(db, row); });
        f.settle();
    }

    // Reads the database rather than the model, so a test can tell a deleted record, returned as
    // nullopt, from one that merely left the outbox.
    static std::optional<DraftRecord> stored(StoreFixture &f, const QString &id)
    {
        return f.backend->database()->pool().readBlocking(
            [&](Database &db) { return Record::fetchOne<DraftRecord>(db, id); });
    }

private slots:
    // QTest runs this once before the other tests. It fixes the default locale, so formatting that
    // uses it does not vary with the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void statesOfAnEntry_data()
    {
        QTest::addColumn<Status>("status");
        // The rows write qint64(0) because QTest wants a value of exactly the column's type and
        // does not convert an int.
        QTest::addColumn<qint64>("attempts");
        // The marker keeps two cases apart: "-" becomes a missing error, while an empty string
        // stays an error that has no text. Both can read "unknown error", yet they may differ in
        // the red column.
        QTest::addColumn<QString>("error"); // "-" for none
        QTest::addColumn<bool>("cloudScheduled");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("discard");
        QTest::addColumn<bool>("doubleClickEdits");
        QTest::addColumn<bool>("red");
        const QString warning = "exclamationmark.triangle.fill";
        QTest::newRow("editing with an error")
            << Status::editing << qint64(0) << "quota" << false << warning << "Draft not saved to Gmail: quota"
            << QStringList{"Try Again", "Edit"} << true << true << true;
        QTest::newRow("editing, error text empty")
            << Status::editing << qint64(0) << "" << false << warning << "Draft not saved to Gmail: unknown error"
            << QStringList{"Try Again", "Edit"} << true << true << true;
        // Undo needs a message that has not been tried. The two rows that follow have the same
        // next attempt, 5 seconds ahead, but attempts above zero, so they say "Trying again soon"
        // and offer no Undo.
        QTest::newRow("queued in the hold") << Status::queued << qint64(0) << "-" << false << "paperplane"
                                            << "Sending in a moment" << QStringList{"Undo"} << true << false << false;
        QTest::newRow("queued after a failure, with its error")
            << Status::queued << qint64(2) << "timed out" << false << "paperplane"
            << "Trying again soon: timed out" << QStringList{} << true << false << false;
        QTest::newRow("queued after a failure, no error")
            << Status::queued << qint64(1) << "-" << false << "paperplane"
            << "Trying again soon" << QStringList{} << true << false << false;
        // While a message is being sent the row offers nothing, not even discard.
        QTest::newRow("sending") << Status::sending << qint64(0) << "-" << false << "paperplane"
                                 << "Sending…" << QStringList{} << false << false << false;
        QTest::newRow("scheduled, held by the cloud")
            << Status::scheduled << qint64(0) << "-" << true << "clock"
            << "Scheduled for tomorrow at 9:00 AM" << QStringList{"Send Now", "Edit"} << true << true << false;
        QTest::newRow("scheduled, not yet in the cloud") << Status::scheduled << qint64(0) << "-" << false << "clock"
                                                         << "Scheduled for tomorrow at 9:00 AM · saving to the cloud"
                                                         << QStringList{"Send Now", "Edit"} << true << true << false;
        QTest::newRow("failed") << Status::failed << qint64(3) << "Recipient rejected" << false << warning
                                << "Not sent: Recipient rejected" << QStringList{"Try Again", "Edit"} << true << true
                                << true;
        // A failed message counts as a problem with or without an error text.
        QTest::newRow("failed without an error")
            << Status::failed << qint64(1) << "-" << false << warning << "Not sent: unknown error"
            << QStringList{"Try Again", "Edit"} << true << true << true;
        QTest::newRow("discarded, deletion failed")
            << Status::discarded << qint64(0) << "gone" << false << warning << "Draft not deleted from Gmail: gone"
            << QStringList{"Try Again"} << false << false << true;
        // Here the missing error does matter: the symbol and the line still warn, but the row is
        // not red, unlike the discarded row above that has an error.
        QTest::newRow("discarded without an error text")
            << Status::discarded << qint64(0) << "-" << false << warning
            << "Draft not deleted from Gmail: unknown error" << QStringList{"Try Again"} << false << false << false;
    }
    void statesOfAnEntry()
    {
        QFETCH(Status, status);
        QFETCH(qint64, attempts);
        QFETCH(QString, error);
        QFETCH(bool, cloudScheduled);
        QFETCH(QString, symbol);
        QFETCH(QString, line);
        QFETCH(QStringList, buttons);
        QFETCH(bool, discard);
        QFETCH(bool, doubleClickEdits);
        QFETCH(bool, red);
        DraftRecord d = draft(status);
        d.attempts = attempts;
        // Turns the table's marker into a missing value; any other text, even an empty one, is
        // stored as an error.
        d.error = error == "-" ? std::nullopt : std::optional<QString>(error);
        d.cloudScheduled = cloudScheduled;
        d.sendAt = status == Status::scheduled ? std::optional<double>(tomorrowNine) : std::nullopt;
        // Set for every row, though it is the untried queued one that needs it: 5 seconds ahead
        // means it is still in its hold and can offer Undo.
        d.nextAttemptAt = nowSeconds + 5;
        const OutboxModel::RowState s = OutboxModel::state(d, now, calendar);
        QCOMPARE(s.symbol, symbol);
        QCOMPARE(s.status, line);
        QCOMPARE(titles(s), buttons);
        QCOMPARE(s.hasDiscard, discard);
        // In this table a double click edits exactly where the buttons include Edit, so the two
        // must change together.
        QCOMPARE(s.editsOnDoubleClick, doubleClickEdits);
        QCOMPARE(s.isProblem, red);
    }

    // An untried queued message offers Undo only while Undo can still win
    // over the sender: in its hold, or while nothing can send it (offline).
    // Try Again and Send Now make it due at once.
    void undoOnlyWhileItCanWin_data()
    {
        // Seconds from now to the next attempt. Zero already counts as due, so online it gives no
        // Undo; only a time still ahead does. Offline, the same zero keeps Undo.
        QTest::addColumn<double>("dueIn");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("undo");
        QTest::newRow("in its hold") << 4.5 << true << true;
        QTest::newRow("due now, after Try Again or Send Now") << 0.0 << true << false;
        QTest::newRow("overdue") << -30.0 << true << false;
        QTest::newRow("due now, offline") << 0.0 << false << true;
    }
    void undoOnlyWhileItCanWin()
    {
        QFETCH(double, dueIn);
        QFETCH(bool, online);
        QFETCH(bool, undo);
        DraftRecord d = draft(Status::queued);
        d.nextAttemptAt = nowSeconds + dueIn;
        const OutboxModel::RowState s = OutboxModel::state(d, now, calendar, online);
        // The line and the discard button are the same in every row; Undo is the one thing that
        // the time and the connection change.
        QCOMPARE(s.status, "Sending in a moment");
        QCOMPARE(titles(s), undo ? QStringList{"Undo"} : QStringList{});
        QCOMPARE(s.hasDiscard, true);
    }

    void recipientsAndSubject_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("recipients");
        QTest::addColumn<QString>("shownSubject");
        // The comma inside the quotes belongs to the name and does not split the list. The second
        // address has no name, so the part before the @ stands in for it.
        QTest::newRow("names, else the local part") << "\"Ann, Jr.\" <ann@example.com>, bob@example.com"
                                                    << "Hi"
                                                    << "Ann, Jr., bob"
                                                    << "Hi";
        QTest::newRow("no recipients") << ""
                                       << "Hi"
                                       << "(No recipients)"
                                       << "Hi";
        // Empty entries between commas are dropped; when none are left the placeholder appears, as
        // it does for an empty field.
        QTest::newRow("only blanks") << " ,  , "
                                     << ""
                                     << "(No recipients)"
                                     << "(No subject)";
        // The angle brackets in the recipient are read as address syntax and go away; with no @
        // inside, the whole remainder is shown. The subject is not parsed, so its tags stay as
        // typed.
        QTest::newRow("markup stays text") << "<img src=x>"
                                           << "<b>bold</b>"
                                           << "img src=x"
                                           << "<b>bold</b>";
    }
    void recipientsAndSubject()
    {
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QFETCH(QString, recipients);
        QFETCH(QString, shownSubject);
        const OutboxModel::RowState s = OutboxModel::state(draft(Status::failed, to, subject), now, calendar);
        QCOMPARE(s.recipients, recipients);
        QCOMPARE(s.subject, shownSubject);
    }

    // The rows follow the store's list with row signals; the buttons act
    // through the store and the list follows the database.
    void actionsOverAStore()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        OutboxModel model;
        model.setStore(&s);
        QVERIFY(model.isEmpty());
        // The spies are attached after setStore(), so they count only what later changes to the
        // list emit. The test ends by expecting no reset, which would have made a view lose its
        // selection and scroll position.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        DraftRecord failed = draft(Status::failed);
        failed.error = QStringLiteral("Recipient rejected");
        failed.attempts = 1;
        put(f, failed);
        QVERIFY(spinUntil([&] { return model.rowCount() == 1; }));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.data(model.index(0), OutboxModel::StatusRole).toString(), "Not sent: Recipient rejected");
        QVERIFY(model.data(model.index(0), OutboxModel::IsProblemRole).toBool());

        // Try Again: queued again and due at once, so without an Undo that
        // could not win.
        model.act(0, "retry");
        QVERIFY(spinUntil(
            [&] { return model.data(model.index(0), OutboxModel::StatusRole).toString() == "Sending in a moment"; }));
        // Try Again also clears the count of attempts. With the earlier 1 left in place the line
        // would read "Trying again soon" instead.
        QCOMPARE(stored(f, failed.id)->attempts, 0);
        QCOMPARE(model.data(model.index(0), OutboxModel::ButtonsRole).toList().size(), 0);
        // A button the row does not show does nothing.
        model.act(0, "undo");
        // act() has to check the action against what the row offers now, since a click can arrive
        // after the row has changed. Sending is no more on offer here than Undo, and a double
        // click does not edit a queued message.
        model.act(0, "sendNow");
        model.doubleClick(0);
        // Gives a wrongly accepted action time to take effect before the checks that nothing
        // opened and the status held.
        f.settle();
        QVERIFY(!s.compose());
        QCOMPARE(stored(f, failed.id)->status, Status::queued);

        // In its hold, Undo: back to editing without an error, so it leaves
        // the outbox and opens.
        DraftRecord held = draft(Status::queued);
        // The hold is measured on the store's own clock here, not on the fixed time used by the
        // table tests, because the model works out this row with a live store.
        held.nextAttemptAt = double(s.now().toMSecsSinceEpoch()) / 1000 + 5;
        // Newer records come first. One second more puts this message at index 0, where the next
        // action is aimed, and moves the requeued one to index 1.
        held.updatedAt = failed.updatedAt + 1;
        put(f, held);
        QVERIFY(spinUntil([&] { return model.rowCount() == 2; }));
        QCOMPARE(model.data(model.index(0), OutboxModel::IdRole).toString(), held.id);
        model.act(0, "undo");
        QVERIFY(spinUntil([&] { return model.rowCount() == 1; }));
        QCOMPARE(stored(f, held.id)->status, Status::editing);
        // Waited for separately, because the row leaving the list does not prove that the editor
        // has opened yet.
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        QCOMPARE(reset.size(), 0);
    }

    void editAndDiscard()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        OutboxModel model;
        model.setStore(&s);
        DraftRecord scheduled = draft(Status::scheduled);
        scheduled.sendAt = tomorrowNine;
        DraftRecord failed = draft(Status::failed);
        // Makes the failed message the newer one, so it is at index 0 whatever the order of the
        // two writes.
        failed.updatedAt = scheduled.updatedAt + 1;
        put(f, scheduled);
        put(f, failed);
        QVERIFY(spinUntil([&] { return model.rowCount() == 2; }));
        QCOMPARE(model.data(model.index(0), OutboxModel::IdRole).toString(), failed.id);
        model.discard(0);
        QVERIFY(spinUntil([&] { return model.rowCount() == 1; }));
        // Discarding removes the record itself. The scheduled message then moves up to index 0, so
        // the double click below must come after the wait for one row.
        QVERIFY(!stored(f, failed.id));
        // A double click edits a scheduled message: it leaves its schedule.
        model.doubleClick(0);
        QVERIFY(spinUntil([&] { return model.isEmpty(); }));
        QCOMPARE(stored(f, scheduled.id)->status, Status::editing);
        // The send time is cleared along with the status; the message is now an ordinary draft
        // without an error and so no longer belongs in the outbox.
        QVERIFY(!stored(f, scheduled.id)->sendAt);
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
    }

    void offlineActionsOnlyToast_data()
    {
        // These are the keys act() takes, not button titles. The title "Try Again" stands for
        // "retry" on a failed message but for "sync" on a draft that was not saved.
        QTest::addColumn<QString>("action"); // "discard" for the discard button
        QTest::addColumn<Status>("status");
        QTest::newRow("Try Again") << "retry" << Status::failed;
        QTest::newRow("Send Now") << "sendNow" << Status::scheduled;
        QTest::newRow("Edit of a scheduled message") << "edit" << Status::scheduled;
        QTest::newRow("discard") << "discard" << Status::failed;
        QTest::newRow("Try Again of a draft") << "sync" << Status::editing;
    }
    void offlineActionsOnlyToast()
    {
        QFETCH(QString, action);
        QFETCH(Status, status);
        StoreFixture f;
        MailStore &s = f.launched();
        OutboxModel model;
        model.setStore(&s);
        DraftRecord d = draft(status);
        // The draft in editing needs an error to be listed at all; without one there would be no
        // row to act on.
        d.error = QStringLiteral("x");
        d.sendAt = status == Status::scheduled ? std::optional<double>(tomorrowNine) : std::nullopt;
        put(f, d);
        QVERIFY(spinUntil([&] { return model.rowCount() == 1; }));
        // The row is stored and listed while still online. The wait that follows matters too: an
        // action taken before the store knows it is offline would go through as usual.
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        // Discard has its own method and is not one of the actions that act() accepts.
        if (action == "discard")
            model.discard(0);
        else
            model.act(0, action);
        QVERIFY(spinUntil([&] { return s.toastsPart()->message() == "You’re offline. This needs a connection."; }));
        // The condition is never true, so this simply runs until its limit and ignores the result.
        // A change that arrived late would show up in the two checks below.
        spinUntil([] { return false; }, 200);
        f.settle();
        QCOMPARE(stored(f, d.id)->status, status);
        QCOMPARE(model.rowCount(), 1);
    }
};

QH_TEST(OutboxModelTests)

#include "OutboxModelTests.moc"
