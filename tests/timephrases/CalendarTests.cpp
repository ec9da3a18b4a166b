/*
 * Checks Calendar's date arithmetic, locale data and failure results with Qt Test. Where a slot
 * has a partner ending in _data, Qt Test runs the partner first to fill a table, then runs the
 * slot once per row, fetching columns by name. Inputs are wall times read in a calendar's zone.
 * Most results are compared as ISO text with the UTC offset, so two instants with the same clock
 * reading stay distinct, and a result holding no value reads "none".
 */
#include "TestMain.h"
#include "TimeTestSupport.h"

#include <QTest>

namespace {

const QString newYork = QStringLiteral("America/New_York");

// Only the zone varies; the locale stays en_US even for Santiago or Kolkata.
Calendar usCalendar(const QString &zone = newYork)
{
    return Calendar(zone, QStringLiteral("en_US"));
}

} // namespace

// Qt Test finds the private slots through the meta-object, so Q_OBJECT and the .moc include at the
// end of the file are both needed.
class CalendarTests : public QObject {
    Q_OBJECT

private slots:
    // Daylight-saving changes: a skipped wall time moves past the gap, a
    // repeated one takes its first occurrence.
    void settingTime_data()
    {
        // Names and types here must match the QFETCH calls in settingTime(), and each row must
        // stream its values in this column order.
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary") << newYork << "2026-03-07 15:20" << 8 << "2026-03-07T08:00:00-05:00";
        // New York clocks jump from 02:00 to 03:00 on this day, so hour 2 gives the same instant
        // as hour 3 in the next row.
        QTest::newRow("skipped 02:00") << newYork << "2026-03-08 12:00" << 2 << "2026-03-08T03:00:00-04:00";
        QTest::newRow("after the gap") << newYork << "2026-03-08 12:00" << 3 << "2026-03-08T03:00:00-04:00";
        QTest::newRow("repeated 01:00") << newYork << "2026-11-01 12:00" << 1 << "2026-11-01T01:00:00-04:00";
        // At 23:00 the offset is already -05:00, yet the result must be the first 01:00, at
        // -04:00. Reusing the input's offset would pick the second one.
        QTest::newRow("repeated 01:00 from the evening") << newYork << "2026-11-01 23:00" << 1 << "2026-11-01T01:00:00-04:00";
        QTest::newRow("skipped midnight") << "America/Santiago" << "2026-09-06 12:00" << 0 << "2026-09-06T01:00:00-03:00";
    }

    void settingTime()
    {
        QFETCH(QString, zone);
        QFETCH(QString, day);
        QFETCH(int, hour);
        QFETCH(QString, expected);
        const Calendar calendar = usCalendar(zone);
        QCOMPARE(isoText(calendar, calendar.settingTime(wallTime(calendar, day), hour)), expected);
    }

    void startOfDayWhenMidnightIsSkipped()
    {
        const Calendar calendar = usCalendar(QStringLiteral("America/Santiago"));
        const QDateTime noon = wallTime(calendar, QStringLiteral("2026-09-06 12:00"));
        QCOMPARE(calendar.isoText(calendar.startOfDay(noon)), QStringLiteral("2026-09-06T01:00:00-03:00"));
    }

    void nextHour_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QString>("expected");
        const Calendar ny = usCalendar();
        // The result is strictly later than the input, so 10:00 gives 11:00, not itself.
        QTest::newRow("exactly on the hour") << newYork << wallTime(ny, "2026-02-02 10:00") << "2026-02-02T11:00:00-05:00";
        QTest::newRow("a millisecond past")
            << newYork << wallTime(ny, "2026-02-02 10:00").addMSecs(1) << "2026-02-02T11:00:00-05:00";
        QTest::newRow("just before") << newYork << wallTime(ny, "2026-02-02 10:59:59") << "2026-02-02T11:00:00-05:00";
        // 01:30 is taken at its first occurrence, -04:00. Thirty minutes later the clock falls
        // back to 01:00 at -05:00, so the next hour reads earlier than the input.
        QTest::newRow("repeated hour") << newYork << wallTime(ny, "2026-11-01 01:30") << "2026-11-01T01:00:00-05:00";
        QTest::newRow("over the gap") << newYork << wallTime(ny, "2026-03-08 01:30") << "2026-03-08T03:00:00-04:00";
        const Calendar kolkata = usCalendar(QStringLiteral("Asia/Kolkata"));
        // Hours are counted on the local clock. 10:15 here is 04:45 UTC, and rounding up in UTC
        // would give 05:00, which is 10:30 local.
        QTest::newRow("half-hour offset")
            << "Asia/Kolkata" << wallTime(kolkata, "2026-02-02 10:15") << "2026-02-02T11:00:00+05:30";
    }

    void nextHour()
    {
        QFETCH(QString, zone);
        QFETCH(QDateTime, after);
        QFETCH(QString, expected);
        const Calendar calendar = usCalendar(zone);
        QCOMPARE(isoText(calendar, calendar.nextHour(after)), expected);
    }

    void nextWeekdayIsStrictlyAfter()
    {
        const Calendar calendar = usCalendar();
        const QDateTime mondayStart = wallTime(calendar, "2026-02-02 00:00");
        QCOMPARE(isoText(calendar, calendar.nextWeekday(mondayStart, Calendar::Monday)), "2026-02-09T00:00:00-05:00");
        // One second before Monday's midnight is still Sunday, so the nearest Monday is 2
        // February; from midnight itself the search moves on a full week.
        QCOMPARE(isoText(calendar, calendar.nextWeekday(mondayStart.addSecs(-1), Calendar::Monday)),
                 "2026-02-02T00:00:00-05:00");
        QCOMPARE(isoText(calendar, calendar.nextWeekday(mondayStart, Calendar::Sunday)), "2026-02-08T00:00:00-05:00");
        // A weekday number out of range gives no result.
        QCOMPARE(isoText(calendar, calendar.nextWeekday(mondayStart, 8)), "none");
    }

    void adding_data()
    {
        QTest::addColumn<QString>("from");
        // The unit travels through the table as an int and is cast back to Calendar::Unit in
        // adding().
        QTest::addColumn<int>("unit");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("expected");
        // The typed parameters widen plain literals such as 1 to qint64, because Qt Test rejects a
        // streamed value whose type differs from its column's.
        const auto row = [](const char *name, const char *from, Calendar::Unit unit, qint64 amount, const char *expected) {
            QTest::newRow(name) << from << int(unit) << amount << expected;
        };
        // A day missing from the target month is clamped to that month's last day.
        row("month from the 31st", "2026-01-31 10:00", Calendar::Unit::Months, 1, "2026-02-28T10:00:00-05:00");
        row("month back from the 31st", "2026-03-31 10:00", Calendar::Unit::Months, -1, "2026-02-28T10:00:00-05:00");
        row("days keep the wall clock", "2026-03-07 10:00", Calendar::Unit::Days, 1, "2026-03-08T10:00:00-04:00");
        row("weeks", "2026-02-02 10:00", Calendar::Unit::Weeks, -2, "2026-01-19T10:00:00-05:00");
        // Crossing the spring change, 24 elapsed hours land on 11:00, whereas one day in the row
        // above keeps 10:00 and spans only 23 hours.
        row("hours are elapsed", "2026-03-07 10:00", Calendar::Unit::Hours, 24, "2026-03-08T11:00:00-04:00");
        // 95,675 months are 7,972 years and 11 months, which reaches January 9999. Twelve more, in
        // the next row, would need year 10000.
        row("last year reached", "2026-02-02 10:00", Calendar::Unit::Months, 95'675, "9999-01-02T10:00:00-05:00");
        row("past the last year", "2026-02-02 10:00", Calendar::Unit::Months, 95'687, "none");
        row("before the first year", "2026-02-02 10:00", Calendar::Unit::Days, -800'000, "none");
        row("weeks overflowing", "2026-02-02 10:00", Calendar::Unit::Weeks, std::numeric_limits<qint64>::max(), "none");
        row("hours overflowing", "2026-02-02 10:00", Calendar::Unit::Hours, std::numeric_limits<qint64>::min(), "none");
        // This is 2^32 + 1. Cut to 32 bits it would become 1 and give a believable 3 February
        // instead of none.
        row("days beyond int32", "2026-02-02 10:00", Calendar::Unit::Days, 4'294'967'297, "none");
    }

    void adding()
    {
        QFETCH(QString, from);
        QFETCH(int, unit);
        QFETCH(qint64, amount);
        QFETCH(QString, expected);
        const Calendar calendar = usCalendar();
        QCOMPARE(isoText(calendar, calendar.adding(wallTime(calendar, from), Calendar::Unit(unit), amount)), expected);
    }

    // Instants far outside the supported years give nothing rather than
    // overflowing on the way.
    void farInstants()
    {
        const Calendar calendar = usCalendar();
        // Each instant lies one second inside the qint64 range, so adding five minutes to the
        // upper one would overflow a plain millisecond sum.
        for (const qint64 ms : {std::numeric_limits<qint64>::max() - 1000, std::numeric_limits<qint64>::min() + 1000}) {
            const QDateTime far = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
            QVERIFY(!calendar.adding(far, Calendar::Unit::Minutes, 5));
            QVERIFY(!calendar.adding(far, Calendar::Unit::Days, 1));
            QVERIFY(!calendar.nextHour(far));
            QVERIFY(!calendar.nextWeekday(far, Calendar::Monday));
            QVERIFY(!calendar.settingTime(far, 8));
        }
    }

    void wholeDaysTruncateTowardZero()
    {
        const Calendar calendar = usCalendar();
        const QDateTime start = wallTime(calendar, "2025-03-03 00:00");
        // The fallback of -1000 matches no expected count, so an empty result fails the
        // comparison.
        QCOMPARE(calendar.wholeDays(start, wallTime(calendar, "2025-03-09 23:59")).value_or(-1000), 6);
        // Clocks go forward on 9 March 2025, so this span lasts 167 hours. Dividing by 24 would
        // give 6; calendar days give 7.
        QCOMPARE(calendar.wholeDays(start, wallTime(calendar, "2025-03-10 00:00")).value_or(-1000), 7);
        QCOMPARE(calendar.wholeDays(start, wallTime(calendar, "2025-03-02 15:00")).value_or(-1000), 0);
        // The gap is 29 days and 15 hours backwards, and rounding down would give -30.
        QCOMPARE(calendar.wholeDays(start, wallTime(calendar, "2025-02-01 09:00")).value_or(-1000), -29);
    }

    void localeData()
    {
        const Calendar us = usCalendar();
        const Calendar germany(QStringLiteral("Europe/Berlin"), QStringLiteral("de_DE"));
        const Calendar britain(QStringLiteral("Europe/London"), QStringLiteral("en_GB"));
        const Calendar japan(QStringLiteral("Asia/Tokyo"), QStringLiteral("ja_JP"));
        const Calendar israel(QStringLiteral("Asia/Jerusalem"), QStringLiteral("he_IL"));
        QCOMPARE(us.weekdayNames(), QStringList({"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}));
        // The list starts with Sunday here too, although German weeks begin on Monday.
        QCOMPARE(germany.weekdayNames().first(), QStringLiteral("Sonntag"));
        QCOMPARE(us.numericDateOrder(), Calendar::DateOrder::MonthDayYear);
        QCOMPARE(britain.numericDateOrder(), Calendar::DateOrder::DayMonthYear);
        QCOMPARE(germany.numericDateOrder(), Calendar::DateOrder::DayMonthYear);
        QCOMPARE(japan.numericDateOrder(), Calendar::DateOrder::YearMonthDay);
        // Friday 6 and Sunday 8 February 2026.
        QVERIFY(!us.isWeekend(wallTime(us, "2026-02-06 12:00")));
        QVERIFY(us.isWeekend(wallTime(us, "2026-02-08 12:00")));
        // Friday belongs to the weekend in Israel and Sunday does not, the reverse of the US
        // results.
        QVERIFY(israel.isWeekend(wallTime(israel, "2026-02-06 12:00")));
        QVERIFY(!israel.isWeekend(wallTime(israel, "2026-02-08 12:00")));
    }

    void unknownZoneIsInvalid()
    {
        const Calendar calendar(QStringLiteral("Mars/Olympus_Mons"), QStringLiteral("en_US"));
        QVERIFY(!calendar.isValid());
        QVERIFY(!calendar.date(2026, 2, 2));
        // Formatting with an invalid calendar yields empty text, even for a valid instant.
        QVERIFY(calendar.formatTime(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).isEmpty());
    }

    void impossibleDays()
    {
        const Calendar calendar = usCalendar();
        QVERIFY(!calendar.date(2027, 2, 29));
        QVERIFY(!calendar.date(2026, 4, 31));
        QVERIFY(!calendar.date(2026, 13, 1));
        QVERIFY(!calendar.date(10000, 1, 1));
        // 2028 is a leap year, unlike 2027 above, and a date resolves to local midnight.
        QCOMPARE(isoText(calendar, calendar.date(2028, 2, 29)), "2028-02-29T00:00:00-05:00");
    }
};

QH_TEST(CalendarTests)
#include "CalendarTests.moc"
