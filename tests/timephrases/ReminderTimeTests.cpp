/*
 * Checks how ReminderTime turns a typed phrase into a reminder date and which ready-made presets
 * it offers at a given moment. Two tables drive the tests: parse_data feeds parse, and
 * presets_data feeds presets, with one call per row. Each row fixes zone, locale and now, so no
 * result depends on the machine's clock. Dates are compared as ISO text with the UTC offset,
 * because many rows differ only in how they cross a daylight saving change. A phrase that gives no
 * reminder is expected as the text none.
 */
#include "TestMain.h"
#include "TimeTestSupport.h"

#include "timephrases/ReminderTime.h"

#include <QTest>

namespace {

const QString newYork = QStringLiteral("America/New_York");
// Monday 2 February 2026, 10:00 in New York.
const QString monday = QStringLiteral("2026-02-02 10:00");

// The name is passed apart from the phrase, so blank phrases and those of 10,000 characters still
// have a short, readable name in the test output. Zone and locale come last because few rows
// change them.
void row(const char *name, const QString &now, const QString &typed, const QString &expected,
         const QString &zone = newYork, const QString &locale = QStringLiteral("en_US"))
{
    QTest::newRow(name) << zone << locale << now << typed << expected;
}

} // namespace

class ReminderTimeTests : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        // These columns are all QString and are filled by position in row, but read by name in
        // parse. Swapping two of them here alone would feed wrong values without a type error.
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");

        // Relative amounts count from now; days and longer land at 08:00.
        row("in 2 days", monday, "in 2 days", "2026-02-04T08:00:00-05:00");
        // The unit may follow the number directly and "in" may be left out. After "in", however, a
        // blank is required: "in2 days" below gives nothing.
        row("2d", monday, "2d", "2026-02-04T08:00:00-05:00");
        row("2 Days", monday, "2 Days", "2026-02-04T08:00:00-05:00");
        row("2days", monday, "2days", "2026-02-04T08:00:00-05:00");
        row("in, two spaces", monday, "in  2 days", "2026-02-04T08:00:00-05:00");
        // Minutes and hours are added to now itself, 10:00 plus 90 minutes being 11:30, and are
        // not moved to 08:00 as days are.
        row("in 90 min", monday, "in 90 min", "2026-02-02T11:30:00-05:00");
        row("3h", monday, "3h", "2026-02-02T13:00:00-05:00");
        row("in 3 hrs", monday, "in 3 hrs", "2026-02-02T13:00:00-05:00");
        row("5m", monday, "5m", "2026-02-02T10:05:00-05:00");
        row("1w", monday, "1w", "2026-02-09T08:00:00-05:00");
        row("2 weeks", monday, "2 weeks", "2026-02-16T08:00:00-05:00");
        // A month is a calendar month and not a number of days: 2 February becomes 2 March.
        row("1mo", monday, "1mo", "2026-03-02T08:00:00-05:00");
        row("1 month", monday, "1 month", "2026-03-02T08:00:00-05:00");
        // Amounts are not checked against now. Zero days means today at 08:00, which is two hours
        // ago here, and it is still returned, while the word "today" at the same moment gives
        // nothing.
        row("0d, already past", monday, "0d", "2026-02-02T08:00:00-05:00");
        row("0 min is now", "2026-02-02 10:00:30", "0 min", "2026-02-02T10:00:30-05:00");
        row("minutes keep the seconds", "2026-02-02 10:00:30", "5m", "2026-02-02T10:05:30-05:00");
        row("hours keep the seconds", "2026-02-02 10:00:30", "1 hour", "2026-02-02T11:00:30-05:00");
        row("days drop the seconds", "2026-02-02 10:00:30", "1d", "2026-02-03T08:00:00-05:00");
        // A lone m is minutes; months need at least "mo".
        row("1m is a minute", monday, "1m", "2026-02-02T10:01:00-05:00");
        row("1 min", monday, "1 min", "2026-02-02T10:01:00-05:00");
        // Every spelling of every unit.
        for (const char *unit : {"m", "min", "mins", "minute", "minutes"})
            row(qPrintable(QStringLiteral("2 ") + unit), monday, QStringLiteral("2 ") + unit, "2026-02-02T10:02:00-05:00");
        for (const char *unit : {"h", "hr", "hrs", "hour", "hours"})
            row(qPrintable(QStringLiteral("2 ") + unit), monday, QStringLiteral("2 ") + unit, "2026-02-02T12:00:00-05:00");
        for (const char *unit : {"d", "day", "days"})
            row(qPrintable(QStringLiteral("2 ") + unit), monday, QStringLiteral("2 ") + unit, "2026-02-04T08:00:00-05:00");
        for (const char *unit : {"w", "wk", "wks", "week", "weeks"})
            row(qPrintable(QStringLiteral("2 ") + unit), monday, QStringLiteral("2 ") + unit, "2026-02-16T08:00:00-05:00");
        // 2 April lies after the change to daylight saving, so the wall clock stays at 08:00 and
        // the offset becomes -04:00.
        for (const char *unit : {"mo", "month", "months"})
            row(qPrintable(QStringLiteral("2 ") + unit), monday, QStringLiteral("2 ") + unit, "2026-04-02T08:00:00-04:00");
        row("IN 2 DAYS", monday, "IN 2 DAYS", "2026-02-04T08:00:00-05:00");

        // Not an amount: the pattern must cover the whole phrase, and the date
        // detector makes nothing of these either.
        row("in 2 days please", monday, "in 2 days please", "none");
        row("2 days.", monday, "2 days.", "none");
        row("in2 days", monday, "in2 days", "none");
        row("2 mos", monday, "2 mos", "none");
        row("1.5h", monday, "1.5h", "none");
        row("minus", monday, "-2d", "none");
        // Only the digits 0 to 9 form an amount; a digit of another script does not match.
        row("other digits", monday, QString::fromUtf8("\u0662 days"), "none");
        // Amounts the calendar cannot reach give nothing instead of wrapping.
        row("999999999 days", monday, "in 999999999 days", "none");
        row("100000 months", monday, "100000 months", "none");
        // This count still fits a signed 64-bit integer, but turning it into seconds, times 60,
        // would not. The next row's number does not even fit before that step.
        row("int64 max minutes", monday, "9223372036854775807 min", "none");
        row("beyond int64", monday, "99999999999999999999d", "none");
        // A large amount is not refused for its size alone. 999999999 minutes are 694444 days and
        // 639 minutes, so 10:00 becomes 20:39 standard time, written as 21:39 in daylight time.
        row("huge but reachable", monday, "999999999 min", "3927-06-01T21:39:00-04:00");

        // Keywords.
        row("tonight", monday, "tonight", "2026-02-02T20:00:00-05:00");
        row("this evening", monday, "this evening", "2026-02-02T18:00:00-05:00");
        row("Tomorrow", monday, "Tomorrow", "2026-02-03T08:00:00-05:00");
        // The weekend starts on Saturday at 09:00, an hour later than the 08:00 used for other
        // days.
        row("weekend", monday, "weekend", "2026-02-07T09:00:00-05:00");
        row("this weekend", monday, "this weekend", "2026-02-07T09:00:00-05:00");
        row("next week", monday, "next week", "2026-02-09T08:00:00-05:00");
        row("next month", monday, "next month", "2026-03-02T08:00:00-05:00");
        row("trimmed blanks", monday, " \t tomorrow \t", "2026-02-03T08:00:00-05:00");
        // A keyword whose hour has passed gives nothing and does not roll over to the next day.
        row("tonight after 20:00", "2026-02-02 21:00", "tonight", "none");
        row("this evening after 18:00", "2026-02-02 19:00", "this evening", "none");
        row("weekend on a Friday", "2026-02-06 10:00", "weekend", "2026-02-07T09:00:00-05:00");
        // On a Saturday the keyword skips the weekend under way and means the one 7 days later,
        // even though the row below shows next week starting the day after a Sunday.
        row("weekend on a Saturday", "2026-02-07 10:00", "weekend", "2026-02-14T09:00:00-05:00");
        row("next week on a Sunday", "2026-02-08 10:00", "next week", "2026-02-09T08:00:00-05:00");
        row("next week on a Monday", monday, "next week", "2026-02-09T08:00:00-05:00");
        // Only whole phrases are keywords; the rest goes to the detector.
        row("tomorrow morning", monday, "tomorrow morning", "2026-02-03T09:00:00-05:00");
        row("next weekend", monday, "next weekend", "none");
        // Blanks and tabs are trimmed but a line break is not, so neither this nor the next row
        // matches a keyword. The detector knows no "next week" and gives nothing, but it does find
        // "tomorrow", which then gets the usual 08:00.
        row("line break is not trimmed", monday, "next week\n", "none");
        row("tomorrow with line break", "2026-02-02 10:00", "tomorrow\n", "2026-02-03T08:00:00-05:00");

        // Weekday names and their prefixes.
        for (const char *name : {"friday", "fri", "next fri", "next friday", "FRI", "next next fri"})
            row(name, monday, name, "2026-02-06T08:00:00-05:00");
        // A weekday name never means today, so on a Monday it is 7 days ahead.
        row("monday on a Monday", monday, "monday", "2026-02-09T08:00:00-05:00");
        row("mon", monday, "mon", "2026-02-09T08:00:00-05:00");
        row("tues", monday, "tues", "2026-02-03T08:00:00-05:00");
        row("thurs", monday, "thurs", "2026-02-05T08:00:00-05:00");
        row("sat", monday, "sat", "2026-02-07T08:00:00-05:00");
        row("sun", monday, "sun", "2026-02-08T08:00:00-05:00");
        // It is 07:00 and 08:00 is still to come on this Friday, yet the answer is a week later.
        // The weekday is chosen by date alone, before the hour plays a part.
        row("next friday on a Friday", "2026-02-06 07:00", "next friday", "2026-02-13T08:00:00-05:00");
        row("friday on a Friday", "2026-02-06 07:00", "friday", "2026-02-13T08:00:00-05:00");
        // Two letters are too few for a weekday, and "next" needs a name after it.
        for (const char *name : {"fr", "mo", "tu", "next"})
            row(name, monday, name, "none");
        row("weekday names of the locale", monday, "freitag", "2026-02-06T08:00:00+01:00", "Europe/Berlin", "de_DE");
        // "friday" is no German weekday name, so it is the detector that recognises it. The result
        // is the same 08:00 as for "freitag", in Berlin's offset.
        row("English names reach the detector", monday, "friday", "2026-02-06T08:00:00+01:00", "Europe/Berlin", "de_DE");

        // The detector, and whether the text carries a time.
        row("fri 3pm", monday, "fri 3pm", "2026-02-06T15:00:00-05:00");
        row("3pm friday", monday, "3pm friday", "2026-02-06T15:00:00-05:00");
        // The detector alone reads this as 05:00. Here a bare number does not count as a time in
        // the text, so the day is kept and the hour becomes 08:00. "9:30" and "3pm" do count.
        row("friday at 5 is no time", monday, "friday at 5", "2026-02-06T08:00:00-05:00");
        row("march 3", monday, "march 3", "2026-03-03T08:00:00-05:00");
        row("march 3 at 9:30", monday, "march 3 at 9:30", "2026-03-03T09:30:00-05:00");
        row("friday afternoon", monday, "friday afternoon", "2026-02-06T14:00:00-05:00");
        row("friday noon", monday, "friday at noon", "2026-02-06T12:00:00-05:00");
        // The detector would report 09:00 today, but now is 10:00, and a detected date that has
        // passed is dropped.
        row("9am already past", monday, "9am", "none");
        row("11am", monday, "11am", "2026-02-02T11:00:00-05:00");
        // With no time in the text, today means 08:00, which is past at 10:00. At 07:00 in the
        // next row it is still ahead and is returned.
        row("today is past 08:00", monday, "today", "none");
        row("today before 08:00", "2026-02-02 07:00", "today", "2026-02-02T08:00:00-05:00");

        // Month ends and leap years.
        row("1 month on 31 January", "2026-01-31 10:00", "in 1 month", "2026-02-28T08:00:00-05:00");
        row("1 month on 31 January, leap year", "2028-01-31 10:00", "1mo", "2028-02-29T08:00:00-05:00");
        row("next month on 31 January", "2026-01-31 10:00", "next month", "2026-02-28T08:00:00-05:00");
        row("next month on 31 March", "2026-03-31 10:00", "next month", "2026-04-30T08:00:00-04:00");
        // Year ends.
        row("tomorrow on 31 December", "2026-12-31 10:00", "tomorrow", "2027-01-01T08:00:00-05:00");
        row("1 day on 31 December", "2026-12-31 10:00", "in 1 day", "2027-01-01T08:00:00-05:00");
        row("fri on Thursday 31 December", "2026-12-31 10:00", "fri", "2027-01-01T08:00:00-05:00");
        row("weekend at year end", "2026-12-31 10:00", "weekend", "2027-01-02T09:00:00-05:00");
        row("next week at year end", "2026-12-31 10:00", "next week", "2027-01-04T08:00:00-05:00");
        row("jan 2 at year end", "2026-12-31 10:00", "jan 2", "2027-01-02T08:00:00-05:00");
        // Today's date does not move to the next year just because 08:00 has passed, so nothing is
        // left. With 3pm in the text the same day works.
        row("dec 31 at 08:00 has passed", "2026-12-31 10:00", "dec 31", "none");
        row("dec 31 3pm", "2026-12-31 10:00", "dec 31 3pm", "2026-12-31T15:00:00-05:00");
        row("1 week across the year end", "2026-12-28 10:00", "1w", "2027-01-04T08:00:00-05:00");

        // Daylight saving in New York: 8 March 2026 skips 02:00-03:00,
        // 1 November 2026 repeats 01:00-02:00.
        row("days keep the wall clock over spring forward", "2026-03-07 10:00", "1d", "2026-03-08T08:00:00-04:00");
        // 23:30 plus 3 elapsed hours is 02:30 standard time, which the clock shows as 03:30 after
        // the jump.
        row("hours are elapsed over spring forward", "2026-03-07 23:30", "3h", "2026-03-08T03:30:00-04:00");
        row("hours are elapsed over fall back", "2026-11-01 00:30", "1h", "2026-11-01T01:30:00-04:00");
        // Both this row and the one above read 01:30, and only the offset tells them apart: one
        // hour on is the first 01:30 at -04:00, two hours on is the second at -05:00.
        row("two hours over fall back", "2026-11-01 00:30", "2h", "2026-11-01T01:30:00-05:00");
        // 02:30 does not exist on this day. The result is the first moment after the gap, 03:00,
        // and not 03:30.
        row("skipped time moves past the gap", "2026-03-07 10:00", "march 8 2:30am", "2026-03-08T03:00:00-04:00");
        row("repeated time takes the first", "2026-10-31 10:00", "nov 1 1:30am", "2026-11-01T01:30:00-04:00");
        row("weekend over fall back", "2026-10-30 10:00", "weekend", "2026-10-31T09:00:00-04:00");
        row("next week over fall back", "2026-10-30 10:00", "next week", "2026-11-02T08:00:00-05:00");
        // Santiago skips midnight itself when daylight saving starts (6
        // September 2026): that day starts at 01:00.
        row("tomorrow when midnight is skipped", "2026-09-05 10:00", "tomorrow", "2026-09-06T08:00:00-03:00",
            "America/Santiago");
        row("sunday when midnight is skipped", "2026-09-05 10:00", "sunday", "2026-09-06T08:00:00-03:00",
            "America/Santiago");
        // Midnight is the start of the following day, and on 6 September that is 01:00. Code that
        // assumed each day has a 00:00 would fail here.
        row("midnight when midnight is skipped", "2026-09-05 10:00", "midnight", "2026-09-06T01:00:00-03:00",
            "America/Santiago");

        // Nothing, quickly.
        row("empty", monday, "", "none");
        row("blank", monday, " \t ", "none");
        row("emoji", monday, QString::fromUtf8("\U0001F389"), "none");
        row("emoji after a keyword", monday, QString::fromUtf8("tomorrow \U0001F389"), "none");
        row("10,000 letters", monday, QString(10000, u'a'), "none");
        // The phrase has the form of an amount, but its number is far too large for a 64-bit
        // integer, so it must give nothing, as the shorter overflow rows do.
        row("10,000 digits and a unit", monday, QString(10000, u'1') + u'd', "none");
        row("10,000 blanks", monday, QString(10000, u' '), "none");
        // Repeated "next" is accepted before a weekday, as "next next fri" shows, but without a
        // name at the end it gives nothing.
        row("2,000 nexts", monday, QStringLiteral("next ").repeated(2000), "none");
        row("2,000 fridays", monday, QStringLiteral("friday ").repeated(2000), "none");
    }

    void parse()
    {
        QFETCH(QString, zone);
        QFETCH(QString, locale);
        QFETCH(QString, now);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const Calendar calendar(zone, locale);
        QVERIFY(calendar.isValid());
        const QDateTime at = wallTime(calendar, now);
        // Both the calendar and now are checked first, so a bad zone name or an unreadable now
        // fails as such. Otherwise a row that expects none could pass for the wrong reason.
        QVERIFY(at.isValid());
        QCOMPARE(isoText(calendar, ReminderTime::parse(typed, at, calendar)), expected);
    }

    void presets_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("expected");

        // Each expected string is the id, title, symbol and date of one preset, joined by blanks
        // in the same way as presets builds them. The strings stand in the order in which the
        // presets are offered.
        const auto add = [](const char *name, const QString &now, const QStringList &expected,
                            const QString &zone = newYork, const QString &locale = QStringLiteral("en_US")) {
            QTest::newRow(name) << zone << locale << now << expected;
        };
        // All six presets appear here, since no two of them fall close together. Later is now plus
        // 4 hours, 14:00.
        add("Monday 10:00", monday,
            {"later Later today clock 2026-02-02T14:00:00-05:00", "evening This evening moon 2026-02-02T18:00:00-05:00",
             "tomorrow Tomorrow sunrise 2026-02-03T08:00:00-05:00", "weekend This weekend sofa 2026-02-07T09:00:00-05:00",
             "next-week Next week calendar.badge.clock 2026-02-09T08:00:00-05:00",
             "month In a month calendar 2026-03-02T08:00:00-05:00"});
        add("Monday 14:00: evening equals later", "2026-02-02 14:00",
            {"later Later today clock 2026-02-02T18:00:00-05:00", "tomorrow Tomorrow sunrise 2026-02-03T08:00:00-05:00",
             "weekend This weekend sofa 2026-02-07T09:00:00-05:00",
             "next-week Next week calendar.badge.clock 2026-02-09T08:00:00-05:00",
             "month In a month calendar 2026-03-02T08:00:00-05:00"});
        // Later is cut down to the full hour: 16:30 plus 4 hours is 20:30, shown as 20:00. It
        // stays in front of the evening although it is the later of the two, so the list is not
        // sorted by date.
        add("Friday 16:30: weekend an hour after tomorrow", "2026-02-06 16:30",
            {"later Later today clock 2026-02-06T20:00:00-05:00", "evening This evening moon 2026-02-06T18:00:00-05:00",
             "tomorrow Tomorrow sunrise 2026-02-07T08:00:00-05:00",
             "next-week Next week calendar.badge.clock 2026-02-09T08:00:00-05:00",
             "month In a month calendar 2026-03-06T08:00:00-05:00"});
        add("Saturday 11:00", "2026-02-07 11:00",
            {"later Later today clock 2026-02-07T15:00:00-05:00", "evening This evening moon 2026-02-07T18:00:00-05:00",
             "tomorrow Tomorrow sunrise 2026-02-08T08:00:00-05:00", "weekend Next weekend sofa 2026-02-14T09:00:00-05:00",
             "next-week Next week calendar.badge.clock 2026-02-09T08:00:00-05:00",
             "month In a month calendar 2026-03-07T08:00:00-05:00"});
        // Tomorrow is Monday at 08:00, the same moment as next week, so only the first of the two
        // is listed. On a Sunday the weekend is called next, as the current one is still running.
        add("Sunday 20:00", "2026-02-08 20:00",
            {"tomorrow Tomorrow sunrise 2026-02-09T08:00:00-05:00", "weekend Next weekend sofa 2026-02-14T09:00:00-05:00",
             "month In a month calendar 2026-03-08T08:00:00-04:00"});
        add("Monday 19:00", "2026-02-02 19:00",
            {"tomorrow Tomorrow sunrise 2026-02-03T08:00:00-05:00", "weekend This weekend sofa 2026-02-07T09:00:00-05:00",
             "next-week Next week calendar.badge.clock 2026-02-09T08:00:00-05:00",
             "month In a month calendar 2026-03-02T08:00:00-05:00"});
        // These presets are the same at any of the times on Tuesday 3 February used below, so the
        // rows differ only in what they put in front: later, the evening, both or neither.
        const QStringList fromTuesday{"tomorrow Tomorrow sunrise 2026-02-04T08:00:00-05:00",
                                      "weekend This weekend sofa 2026-02-07T09:00:00-05:00",
                                      "next-week Next week calendar.badge.clock 2026-02-09T08:00:00-05:00",
                                      "month In a month calendar 2026-03-03T08:00:00-05:00"};
        // 21:59:59 is cut to 21:00. The evening, only one second away, is not offered, although it
        // lies 3 hours from later.
        add("later today at 17:59:59 is 21:00", "2026-02-03 17:59:59",
            QStringList{"later Later today clock 2026-02-03T21:00:00-05:00"} + fromTuesday);
        add("no later today from 18:00", "2026-02-03 18:00", fromTuesday);
        add("just after midnight", "2026-02-03 00:30",
            QStringList{"later Later today clock 2026-02-03T04:00:00-05:00",
                        "evening This evening moon 2026-02-03T18:00:00-05:00"}
                + fromTuesday);
        // Later at 20:00 and the evening at 18:00 are two hours apart, and both stay. In the next
        // row they are one hour apart, 17:00 and 18:00, and the evening is dropped.
        add("16:00 keeps both", "2026-02-03 16:00",
            QStringList{"later Later today clock 2026-02-03T20:00:00-05:00",
                        "evening This evening moon 2026-02-03T18:00:00-05:00"}
                + fromTuesday);
        add("13:00 drops the evening", "2026-02-03 13:00",
            QStringList{"later Later today clock 2026-02-03T17:00:00-05:00"} + fromTuesday);
        // 31 January 2026 is a Saturday, so next week comes before the weekend offered, yet it
        // keeps its place after it. The month ends on the 28th.
        add("in a month from 31 January", "2026-01-31 19:00",
            {"tomorrow Tomorrow sunrise 2026-02-01T08:00:00-05:00", "weekend Next weekend sofa 2026-02-07T09:00:00-05:00",
             "next-week Next week calendar.badge.clock 2026-02-02T08:00:00-05:00",
             "month In a month calendar 2026-02-28T08:00:00-05:00"});
        add("in a month from 31 March", "2026-03-31 19:00",
            {"tomorrow Tomorrow sunrise 2026-04-01T08:00:00-04:00", "weekend This weekend sofa 2026-04-04T09:00:00-04:00",
             "next-week Next week calendar.badge.clock 2026-04-06T08:00:00-04:00",
             "month In a month calendar 2026-04-30T08:00:00-04:00"});
        // The 4 hours are elapsed time: 00:30 becomes 05:30 across the skipped hour and is cut to
        // 05:00. Counting on the wall clock would give 04:00.
        add("later today over spring forward", "2026-03-08 00:30",
            {"later Later today clock 2026-03-08T05:00:00-04:00", "evening This evening moon 2026-03-08T18:00:00-04:00",
             "tomorrow Tomorrow sunrise 2026-03-09T08:00:00-04:00", "weekend Next weekend sofa 2026-03-14T09:00:00-04:00",
             "month In a month calendar 2026-04-08T08:00:00-04:00"});
        // The weekend is the locale's: Friday and Saturday in Israel, so a
        // Sunday there looks ahead to this weekend, while the date stays the
        // first Saturday.
        add("Sunday is no weekend in Israel", "2026-02-08 20:00",
            {"tomorrow Tomorrow sunrise 2026-02-09T08:00:00+02:00", "weekend This weekend sofa 2026-02-14T09:00:00+02:00",
             "month In a month calendar 2026-03-08T08:00:00+02:00"},
            "Asia/Jerusalem", "he_IL");
    }

    // Comparing the whole list checks the number and order of the presets as well as their texts,
    // so a preset that is missing, extra or moved fails the row.
    void presets()
    {
        QFETCH(QString, zone);
        QFETCH(QString, locale);
        QFETCH(QString, now);
        QFETCH(QStringList, expected);
        const Calendar calendar(zone, locale);
        const QDateTime at = wallTime(calendar, now);
        QVERIFY(at.isValid());
        QStringList listed;
        for (const ReminderTime::Preset &preset : ReminderTime::presets(at, calendar))
            listed << QStringList{preset.id, preset.title, preset.symbol, calendar.isoText(preset.date)}.join(u' ');
        QCOMPARE(listed, expected);
    }
};

QH_TEST(ReminderTimeTests)
#include "ReminderTimeTests.moc"
