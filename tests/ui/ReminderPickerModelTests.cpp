/*
 * Drives ReminderPickerModel against a real store and database, checking which rows it offers and
 * what each choice writes. A test fills a StoreFixture with threads and, where needed, reminder
 * rows, launches the store, hands it to a picker and then sets the store's reminder targets, which
 * makes the picker show. Running a row or closing clears those targets at once, while the database
 * write lands later and is waited for with spinUntil. The fixture is declared before the picker,
 * so the picker is destroyed first.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/triage/ReminderPickerModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace {

// The Friday after the store's epoch (a Tuesday), 9:00 UTC, in seconds.
constexpr double fridayNine = 1'700'211'600.0;

// Counts fired and pending rows alike. A query that yields no value gives -1, which no expected
// count can match.
qint64 reminders(StoreFixture &f)
{
    return f.backend->database()->pool().readBlocking([](Database &tx) {
        return tx.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM reminders")).value_or(-1);
    });
}

QStringList rowIds(const ReminderPickerModel &model)
{
    QStringList ids;
    for (const TimePickerModel::Option &option : model.rows())
        ids.append(option.id);
    return ids;
}

} // namespace

// The reminder popup over a real store: its remove row and where each way
// out leaves the store.
class ReminderPickerModelTests : public QObject {
    Q_OBJECT

private slots:
    // Titles and toasts are compared as English text, "Fri 9 AM" for one, so the locale must not
    // come from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void theRemoveRow_data()
    {
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QString>("removeTitle"); // empty: no remove row
        QTest::newRow("one pending snooze") << QStringList{"snoozed"} << "Remove reminder (Fri 9 AM)";
        QTest::newRow("one pending no-reply reminder") << QStringList{"noreply"} << "Remove reminder (Fri 9 AM)";
        // The row stays in the table with fired_at set; only a pending reminder earns the remove
        // row.
        QTest::newRow("a reminder that fired") << QStringList{"fired"} << "";
        QTest::newRow("no reminder") << QStringList{"plain"} << "";
        QTest::newRow("two with pending reminders") << QStringList{"snoozed", "noreply"} << "";
        // This thread does have a pending reminder but carries only Label_1, while the other four
        // are in the inbox.
        QTest::newRow("neither listed nor open") << QStringList{"elsewhere"} << "";
    }
    void theRemoveRow()
    {
        QFETCH(QStringList, targets);
        QFETCH(QString, removeTitle);
        StoreFixture f;
        f.addThread("snoozed", {SystemLabel::inbox}, 1);
        f.addThread("noreply", {SystemLabel::inbox}, 2);
        f.addThread("fired", {SystemLabel::inbox}, 3);
        f.addThread("plain", {SystemLabel::inbox}, 4);
        f.addThread("elsewhere", {"Label_1"}, 5);
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('snoozed', 'snooze', ?, 0)",
              fridayNine);
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('noreply', 'noReply', ?, 0)",
              fridayNine);
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at, fired_at) "
              "VALUES ('fired', 'snooze', ?, 0, ?)",
              fridayNine, fridayNine);
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('elsewhere', 'snooze', ?, 0)",
              fridayNine);
        MailStore &s = f.launched();
        ReminderPickerModel picker;
        picker.setStore(&s);
        QVERIFY(!picker.isShown());
        s.setReminderTargets(QSet<QString>(targets.cbegin(), targets.cend()));
        QVERIFY(picker.isShown());
        const QStringList ids = rowIds(picker);
        if (removeTitle.isEmpty()) {
            QVERIFY(!ids.contains("remove"));
            QCOMPARE(ids.last(), "custom");
        } else {
            // The remove row comes after "custom", so comparing the last two ids pins both its
            // presence and its place.
            QCOMPARE(ids.mid(ids.size() - 2), (QStringList{"custom", "remove"}));
            QCOMPARE(picker.rows().last().title, removeTitle);
        }
        // The highlight starts on the first row even when a remove row exists, so running it
        // straight away does not remove the reminder.
        QCOMPARE(picker.highlighted(), 0);
    }

    // The reminder fires while the popup is open: its remove row goes.
    void theRemoveRowFollowsTheConversation()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('a', 'snooze', ?, 0)",
              fridayNine);
        MailStore &s = f.launched();
        ReminderPickerModel picker;
        picker.setStore(&s);
        s.setReminderTargets(QSet<QString>{"a"});
        QVERIFY(rowIds(picker).contains("remove"));
        // This SQL write bypasses the store's own operations, and relabel() is then called with
        // both label lists empty. The picker is told nothing directly, so its rows are polled
        // until the change reaches it.
        f.sql("UPDATE reminders SET fired_at = ? WHERE thread_id = 'a'", fridayNine);
        f.relabel("a", {}, {});
        QVERIFY(spinUntil([&] { return !rowIds(picker).contains("remove"); }));
    }

    void aPresetSetsTheReminderOnEveryTarget()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addThread("b", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        ReminderPickerModel picker;
        picker.setStore(&s);
        s.setReminderTargets(QSet<QString>{"a", "b"});
        QSignalSpy targets(&picker, &ReminderPickerModel::targetsChanged);
        const QString title = picker.rows().at(0).title;
        picker.runHighlighted();
        // These hold right after the call, without waiting for the database. A preset closes
        // without animation, unlike Escape and the remove row in the last test.
        QVERIFY(!s.reminderTargets());
        QVERIFY(!picker.isShown());
        QVERIFY(!picker.closesAnimated());
        QVERIFY(s.toastsPart()->message().startsWith("Reminder set for "));
        QVERIFY(spinUntil([&] { return reminders(f) == 2; }));
        // Setting a reminder also takes the thread out of the inbox.
        QVERIFY(spinUntil([&] { return !f.labelsOf("a").contains(SystemLabel::inbox); }));
        QVERIFY(!title.isEmpty());
    }

    void theParsedRowSetsTheTypedTime()
    {
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        ReminderPickerModel picker;
        picker.setStore(&s);
        s.setReminderTargets(QSet<QString>{"a"});
        // Once the query is set, the parsed time is already the highlighted row, so no move is
        // needed before running it.
        picker.setQuery("tomorrow 9am");
        picker.runHighlighted();
        QCOMPARE(s.toastsPart()->message(), "Reminder set for tomorrow at 9:00 AM");
        // value_or(0) keeps the wait going while the row is not yet written. The expected time is
        // 172,800 s, two days, before fridayNine.
        QVERIFY(spinUntil([&] {
            return f.backend->database()->pool().readBlocking([](Database &tx) {
                return tx.fetchOne<double>(QStringLiteral("SELECT remind_at FROM reminders WHERE thread_id = 'a'"))
                    .value_or(0);
            }) == 1'700'038'800.0; // 15 November 2023, 9:00 UTC
        }));
    }

    void escapeAndRemoveClose_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("Escape or the backdrop") << false;
        QTest::newRow("the remove row") << true;
    }
    void escapeAndRemoveClose()
    {
        QFETCH(bool, remove);
        StoreFixture f;
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.sql("INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('a', 'noReply', ?, 0)",
              fridayNine);
        MailStore &s = f.launched();
        ReminderPickerModel picker;
        picker.setStore(&s);
        s.setReminderTargets(QSet<QString>{"a"});
        if (remove) {
            QCOMPARE(rowIds(picker).last(), "remove");
            picker.run(picker.rowCount() - 1);
        } else {
            picker.close();
        }
        QVERIFY(!s.reminderTargets());
        QVERIFY(picker.closesAnimated());
        QVERIFY(!s.toast());
        // A delete can be waited for but the absence of one cannot, so the Escape case settles the
        // store first and then checks that the reminder is still there.
        if (remove) {
            QVERIFY(spinUntil([&] { return reminders(f) == 0; }));
        } else {
            f.settle();
            QCOMPARE(reminders(f), 1);
        }
        // Closing an absent popup changes nothing.
        QSignalSpy changed(&s, &MailStore::reminderTargetsChanged);
        // The spy is created after the first close, so it can only catch a signal from this second
        // one.
        picker.close();
        QCOMPARE(changed.size(), 0);
    }
};

QH_TEST(ReminderPickerModelTests)

#include "ReminderPickerModelTests.moc"
