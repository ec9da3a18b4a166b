/*
 * Checks the time picker's rows, keys, highlight and calendar section against a clock that the
 * tests set by hand. Each test gets a fresh model from picker(), which gives it a callback that
 * reads the fixture's `now`. The test then types with setQuery(), moves or runs rows, and reads
 * the rows or watches signals. Changing `now` does not notify the model: the new time counts once
 * refresh() or runHighlighted() asks for it. Wall times are New York's and instants are UTC, four
 * hours ahead on these dates.
 */
#include "TestMain.h"

#include "timephrases/ReminderTime.h"
#include "ui/triage/TimePickerModel.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

namespace {

// Wednesday 11 March 2026, 10:00 in New York (daylight time, UTC-4).
const QDateTime wednesday = QDateTime(QDate(2026, 3, 11), QTime(14, 0), QTimeZone::utc());
// The zone is fixed so that expected wall times do not depend on the machine that runs the tests.
const QString newYork = QStringLiteral("America/New_York");

QStringList ids(const TimePickerModel &model)
{
    QStringList list;
    for (const TimePickerModel::Option &option : model.rows())
        list.append(option.id);
    return list;
}

} // namespace

// The picker's rows for what is typed and what time it is, and its keys.
class TimePickerModelTests : public QObject {
    Q_OBJECT

    Calendar calendar{newYork, QStringLiteral("en_US")};
    QDateTime now = wednesday;

    // A picker as the reminder popup (calendar and remove row) or the
    // send-later popup (neither) puts it on screen.
    std::unique_ptr<TimePickerModel> picker(bool reminder)
    {
        auto model = std::make_unique<TimePickerModel>();
        model->setAllowsCalendar(reminder);
        model->setRemoveTitle(reminder ? QStringLiteral("Remove reminder (Fri 9 AM)") : QString());
        // The callback reads `now` each time it is called, so a time set later in a test reaches
        // the model already built. It points into this object, which outlives the model a test
        // function holds.
        model->setTimeSource([this] { return now; }, calendar);
        return model;
    }

    // Asks ReminderTime for the ids at the current `now`, so the expected rows follow the preset
    // list and these tests check only where the presets stand.
    QStringList presetIds() const
    {
        QStringList list;
        for (const ReminderTime::Preset &preset : ReminderTime::presets(now, calendar))
            list.append(preset.id);
        return list;
    }

private slots:
    // Qt Test calls init() before each test function and each data row, so a `now` moved by one
    // test does not leak into the next.
    void init() { now = wednesday; }

    void rowsFollowTheQuery_data()
    {
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // "presets" stands for every preset
        QTest::newRow("empty, reminder popup") << true << "" << QStringList{"presets", "custom", "remove"};
        QTest::newRow("empty, send-later popup") << false << "" << QStringList{"presets"};
        QTest::newRow("spaces and tabs count as empty")
            << true << " \t  " << QStringList{"presets", "custom", "remove"};
        QTest::newRow("a phrase: parsed row first, no calendar or remove row")
            << true << "tomorrow 9am" << QStringList{"parsed"};
        QTest::newRow("trimmed before parsing") << true << "\t tomorrow 9am  " << QStringList{"parsed"};
        QTest::newRow("a title filter") << true << "week" << QStringList{"weekend", "next-week"};
        QTest::newRow("ignoring case") << false << "WEEK" << QStringList{"weekend", "next-week"};
        QTest::newRow("a phrase that is also in a title") << true << "tomorrow" << QStringList{"parsed", "tomorrow"};
        QTest::newRow("nothing matches") << true << "zzz" << QStringList{};
        // Spaces and tabs are stripped but a line break is not. QString::trimmed() would take it
        // too and leave an empty query, which shows the presets.
        QTest::newRow("a line break is text") << true << "\n" << QStringList{};
        QTest::newRow("a 100 KB paste") << true << QString(100 * 1024, u'a') << QStringList{};
    }
    void rowsFollowTheQuery()
    {
        QFETCH(bool, reminder);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        auto model = picker(reminder);
        model->setQuery(query);
        // Puts the real preset ids in place of the word "presets" and keeps other ids as they
        // stand, so "presets", "custom" becomes the presets in their order and then custom.
        QStringList wanted;
        for (const QString &id : expected) {
            if (id == "presets")
                wanted += presetIds();
            else
                wanted.append(id);
        }
        QCOMPARE(ids(*model), wanted);
        QCOMPARE(model->isEmpty(), wanted.isEmpty());
        QCOMPARE(model->rowCount(), wanted.size());
        QCOMPARE(model->highlighted(), 0);
        if (!wanted.isEmpty())
            QVERIFY(model->data(model->index(0), TimePickerModel::IsHighlightedRole).toBool());
    }

    void theParsedRowWordsItsDate()
    {
        auto model = picker(true);
        QSignalSpy picked(model.get(), &TimePickerModel::picked);
        model->setQuery("tomorrow 9am");
        const TimePickerModel::Option &row = model->rows().at(0);
        QCOMPARE(row.title, "Tomorrow at 9:00 AM");
        QCOMPARE(row.symbol, "text.cursor");
        QCOMPARE(row.dateLabel, "Tomorrow 9 AM");
        QCOMPARE(model->data(model->index(0), TimePickerModel::DateLabelRole).toString(), "Tomorrow 9 AM");
        // Return on row 0 emits picked with that row's date: 9:00 on 12 March in New York, which
        // is 13:00 UTC.
        model->runHighlighted();
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.at(0).at(0).toDateTime(), QDateTime(QDate(2026, 3, 12), QTime(13, 0), QTimeZone::utc()));
    }

    void theRemoveAndCalendarRowsEndTheList()
    {
        auto model = picker(true);
        const QList<TimePickerModel::Option> &rows = model->rows();
        QCOMPARE(rows.at(rows.size() - 2).title, "Pick date & time…");
        QCOMPARE(rows.at(rows.size() - 2).symbol, "calendar");
        QCOMPARE(rows.last().title, "Remove reminder (Fri 9 AM)");
        QCOMPARE(rows.last().symbol, "bell.slash");
        // The remove row has no date to pick, so running it must go out as removeRequested and not
        // as picked.
        QVERIFY(!rows.last().date);
        QSignalSpy removed(model.get(), &TimePickerModel::removeRequested);
        QSignalSpy picked(model.get(), &TimePickerModel::picked);
        model->run(int(rows.size()) - 1);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(picked.size(), 0);
    }

    void arrowsWrapAround_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<int>("expected");
        // "week" gives two rows, so -1 from row 0 lands on row 1, and two steps down go 0, 1, 0.
        QTest::newRow("up from the first row to the last") << "week" << QList<int>{-1} << 1;
        QTest::newRow("down from the last row to the first") << "week" << QList<int>{+1, +1} << 0;
        // An empty query in the send-later popup shows the presets alone. The highlight goes 0, 1,
        // 2 and back to 1, which needs at least three of them.
        QTest::newRow("down then up") << "" << QList<int>{+1, +1, -1} << 1;
        QTest::newRow("no rows: nothing moves") << "zzz" << QList<int>{+1, -1, -1} << 0;
    }
    void arrowsWrapAround()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, moves);
        QFETCH(int, expected);
        auto model = picker(false);
        model->setQuery(query);
        for (int delta : moves)
            model->move(delta);
        QCOMPARE(model->highlighted(), expected);
    }

    void typingAndHoveringMoveTheHighlight()
    {
        auto model = picker(true);
        model->hover(2);
        QCOMPARE(model->highlighted(), 2);
        QVERIFY(model->data(model->index(2), TimePickerModel::IsHighlightedRole).toBool());
        QVERIFY(!model->data(model->index(0), TimePickerModel::IsHighlightedRole).toBool());
        // Hovering outside the rows (leaving one) keeps the highlight.
        model->hover(-1);
        QCOMPARE(model->highlighted(), 2);
        // Typing changes the rows, so row 2 may now be another time or not exist; the highlight
        // starts over at the top.
        model->setQuery("w");
        QCOMPARE(model->highlighted(), 0);
    }

    void noRowsMeansReturnDoesNothing()
    {
        auto model = picker(true);
        QSignalSpy picked(model.get(), &TimePickerModel::picked);
        QSignalSpy removed(model.get(), &TimePickerModel::removeRequested);
        model->setQuery("zzz");
        model->runHighlighted();
        QCOMPARE(picked.size() + removed.size(), 0);
        // Running the custom row emits neither signal but opens the calendar, so that is checked
        // separately.
        QVERIFY(!model->isPickingDate());
    }

    // A preset drops out as time passes while the popup is open: the
    // highlight is past the end, Return does nothing, an arrow brings it back.
    void aListShrunkUnderTheHighlight()
    {
        auto model = picker(true);
        // move(-1) wraps to the remove row at index `last`. Once one preset is gone the list has
        // exactly `last` rows, so that index is one past the end. With 8 rows, for example, the
        // highlight is 7 and the shrunk list ends at 6.
        const int last = model->rowCount() - 1;
        model->move(-1);
        QCOMPARE(model->highlighted(), last);
        QSignalSpy removed(model.get(), &TimePickerModel::removeRequested);
        QSignalSpy picked(model.get(), &TimePickerModel::picked);
        QSignalSpy rowsRemoved(model.get(), &QAbstractItemModel::rowsRemoved);
        now = wednesday.addSecs(7 * 3600); // 17:00: "This evening" is gone
        model->refresh();
        QCOMPARE(model->rowCount(), last);
        QCOMPARE(rowsRemoved.size(), 1);
        QVERIFY(!ids(*model).contains("evening"));
        for (int row = 0; row < model->rowCount(); ++row)
            QVERIFY(!model->data(model->index(row), TimePickerModel::IsHighlightedRole).toBool());
        // The remove row has moved up by one. Running the nearest row instead of none would remove
        // the reminder although no row is shown as highlighted.
        model->runHighlighted();
        QCOMPARE(removed.size() + picked.size(), 0);
        model->move(+1);
        QVERIFY(model->highlighted() >= 0 && model->highlighted() < model->rowCount());
    }

    // Return works the list out again: a phrase typed ten minutes ago counts
    // from now, not from when it was typed.
    void returnUsesTheCurrentTime()
    {
        auto model = picker(false);
        QSignalSpy picked(model.get(), &TimePickerModel::picked);
        model->setQuery("in 90 min");
        // No refresh() follows the new time, so runHighlighted() has to ask the clock itself: 10
        // minutes passed plus 90 typed make 100 after `wednesday`, or 11:40 in New York.
        now = wednesday.addSecs(10 * 60);
        model->runHighlighted();
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.at(0).at(0).toDateTime(), wednesday.addSecs(100 * 60));
    }

    void theMinuteTickRewordsTheRows()
    {
        auto model = picker(false);
        model->setQuery("in 90 min");
        QCOMPARE(model->rows().at(0).dateLabel, "11:30 AM");
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        now = wednesday.addSecs(10 * 60);
        model->refresh();
        QCOMPARE(model->rows().at(0).dateLabel, "11:40 AM");
        // The row is updated in place. A model reset would make an attached view drop and rebuild
        // its rows at such a tick.
        QVERIFY(!changed.isEmpty());
        QCOMPARE(reset.size(), 0);
    }

    void theCalendarSection()
    {
        auto model = picker(true);
        QSignalSpy picked(model.get(), &TimePickerModel::picked);
        const QDateTime first = ReminderTime::presets(now, calendar).first().date;
        QCOMPARE(model->customDate(), first);
        // This index is used twice. It still fits the second time because the query is empty again
        // and `now` has not moved, so the rows are the same. Running the row toggles the section.
        const int custom = int(ids(*model).indexOf("custom"));
        model->run(custom);
        QVERIFY(model->isPickingDate());
        // It stays open while typing, though its row is hidden.
        model->setQuery("fri");
        QVERIFY(model->isPickingDate());
        model->setQuery("");
        model->run(custom);
        QVERIFY(!model->isPickingDate());
        QCOMPARE(picked.size(), 0);

        model->setCustomDay(2026, 3, 20);
        model->setCustomTime(15, 30);
        // 15:30 in New York is 19:30 UTC, as 20 March is also in daylight time.
        QCOMPARE(model->customDate(), QDateTime(QDate(2026, 3, 20), QTime(19, 30), QTimeZone::utc()));
        QCOMPARE(model->customLabel(), "Mar 20 at 3:30 PM");
        model->confirmCustom();
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.at(0).at(0).toDateTime(), model->customDate());
    }

    void theCalendarAcceptsNothingBeforeNow_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::newRow("yesterday") << 10 << 12;
        QTest::newRow("earlier today") << 11 << 8;
    }
    void theCalendarAcceptsNothingBeforeNow()
    {
        QFETCH(int, day);
        QFETCH(int, hour);
        auto model = picker(true);
        model->setCustomTime(hour, 0);
        model->setCustomDay(2026, 3, day);
        QVERIFY(model->customDate() >= now);
        QVERIFY(model->isPastDay(2026, 3, 10));
        // Today is not a past day although part of it is over; the hours already gone are ruled
        // out by the lower bound on customDate().
        QVERIFY(!model->isPastDay(2026, 3, 11));
        // A chosen time the clock overtakes moves with the lower bound.
        model->setCustomDay(2026, 3, 11);
        // 10:05 is five minutes ahead of `now`, so it can be chosen. An hour later it is 11:00,
        // and refresh() has to raise the date to that.
        model->setCustomTime(10, 5);
        now = wednesday.addSecs(3600);
        model->refresh();
        QCOMPARE(model->customDate(), now);
    }

    void escapeOnlyCloses()
    {
        auto model = picker(true);
        QSignalSpy closed(model.get(), &TimePickerModel::closeRequested);
        QSignalSpy picked(model.get(), &TimePickerModel::picked);
        QSignalSpy removed(model.get(), &TimePickerModel::removeRequested);
        model->close();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(picked.size() + removed.size(), 0);
    }
};

QH_TEST(TimePickerModelTests)

#include "TimePickerModelTests.moc"
