/*
 * Checks which date and time DateDetector::firstDate finds in a typed phrase, given a fixed now
 * and a locale. firstDate_data fills a table through row, and Qt Test then calls firstDate once
 * per table row, so a new case needs only one more row call. Results are compared as ISO text with
 * the UTC offset, which catches a wrong daylight saving offset as well as a wrong day. A phrase
 * that holds no date must come out as the text none.
 */
#include "TestMain.h"
#include "TimeTestSupport.h"

#include "timephrases/DateDetector.h"

#include <QTest>

namespace {

// Monday 2 February 2026, 10:00 in New York.
const QString monday = QStringLiteral("2026-02-02 10:00");

// The row name joins locale, phrase and now, because one phrase can appear under several locales:
// 3/4 is tried in en_US and en_GB, and the name tells which of the two failed.
void row(const char *typed, const QString &expected, const QString &locale = QStringLiteral("en_US"),
         const QString &now = monday)
{
    QTest::newRow(qPrintable(locale + u' ' + QString::fromUtf8(typed) + u' ' + now))
        << locale << now << QString::fromUtf8(typed) << expected;
}

} // namespace

class DateDetectorTests : public QObject {
    Q_OBJECT

private slots:
    void firstDate_data()
    {
        // The column order must match the order in which row streams its values. All four are
        // QString, so Qt Test's type check cannot notice two of them swapped.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");

        // Weekdays: 1 to 7 days ahead, or after "this" 0 to 6.
        row("friday", "2026-02-06T00:00:00-05:00");
        row("on friday", "2026-02-06T00:00:00-05:00");
        row("Fri", "2026-02-06T00:00:00-05:00");
        row("thur", "2026-02-05T00:00:00-05:00");
        row("next friday", "2026-02-06T00:00:00-05:00");
        row("monday", "2026-02-09T00:00:00-05:00");
        row("this monday", "2026-02-02T00:00:00-05:00");
        row("this friday", "2026-02-06T00:00:00-05:00");
        // The word "next" adds no extra week: this is the same 9 February that plain "monday"
        // gives.
        row("next monday at 10am", "2026-02-09T10:00:00-05:00");
        // Weekday and time in either order.
        row("3pm friday", "2026-02-06T15:00:00-05:00");
        row("friday 3pm", "2026-02-06T15:00:00-05:00");
        row("friday, 3 pm", "2026-02-06T15:00:00-05:00");
        row("friday at 3:30pm", "2026-02-06T15:30:00-05:00");
        row("at 3:30 PM on Friday", "2026-02-06T15:30:00-05:00");
        // After "at" a bare number is an hour on the 24-hour clock, so 5 is 05:00 and not the
        // afternoon. Without "at", "friday 5" is among the phrases that give nothing.
        row("friday at 5", "2026-02-06T05:00:00-05:00");
        row("friday 17:45", "2026-02-06T17:45:00-05:00");
        // Days by name.
        row("today", "2026-02-02T00:00:00-05:00");
        row("tomorrow", "2026-02-03T00:00:00-05:00");
        row("tomorrow at noon", "2026-02-03T12:00:00-05:00");
        row("tomorrow morning", "2026-02-03T09:00:00-05:00");
        row("tomorrow night", "2026-02-03T20:00:00-05:00");
        row("tonight", "2026-02-02T20:00:00-05:00");
        // The part of the day decides which half a bare hour belongs to: 9 with "tonight" is
        // 21:00, and 7 with "evening" is 19:00.
        row("at 9 tonight", "2026-02-02T21:00:00-05:00");
        row("11pm tonight", "2026-02-02T23:00:00-05:00");
        row("this afternoon", "2026-02-02T14:00:00-05:00");
        row("friday evening", "2026-02-06T18:00:00-05:00");
        row("friday in the evening", "2026-02-06T18:00:00-05:00");
        row("friday at night", "2026-02-06T20:00:00-05:00");
        row("9:30 in the morning", "2026-02-02T09:30:00-05:00");
        row("tomorrow at 7 in the evening", "2026-02-03T19:00:00-05:00");
        // Month and day in every order, with or without a year.
        row("march 3", "2026-03-03T00:00:00-05:00");
        row("Mar 3rd", "2026-03-03T00:00:00-05:00");
        row("sept 9", "2026-09-09T00:00:00-04:00");
        row("3 march", "2026-03-03T00:00:00-05:00");
        row("3rd march", "2026-03-03T00:00:00-05:00");
        row("the 3rd of march", "2026-03-03T00:00:00-05:00");
        row("march the 3rd", "2026-03-03T00:00:00-05:00");
        row("march 3, 2027", "2027-03-03T00:00:00-05:00");
        row("3 march 2027", "2027-03-03T00:00:00-05:00");
        row("march 3 at 9:30", "2026-03-03T09:30:00-05:00");
        row("at 9:30 on march 3", "2026-03-03T09:30:00-05:00");
        row("march 3 2027 9am", "2027-03-03T09:00:00-05:00");
        // Without a year, the first year counts in which the date exists and is not before today.
        // 2 February is today and stays in 2026, 1 February moves to 2027, and 29 February waits
        // for the leap year 2028.
        row("feb 2", "2026-02-02T00:00:00-05:00");
        row("feb 1", "2027-02-01T00:00:00-05:00");
        row("feb 29", "2028-02-29T00:00:00-05:00");
        row("jan 2", "2027-01-02T00:00:00-05:00", "en_US", "2026-12-31 10:00");
        // A day of the month alone: from today on.
        row("the 3rd", "2026-02-03T00:00:00-05:00");
        row("on the 2nd", "2026-02-02T00:00:00-05:00");
        row("the 1st", "2026-03-01T00:00:00-05:00");
        // February has no 31st, so the search goes on to March, where daylight saving already
        // gives -04:00.
        row("on the 31st at 5pm", "2026-03-31T17:00:00-04:00");
        row("the 22nd", "2026-02-22T00:00:00-05:00");
        row("the 11th", "2026-02-11T00:00:00-05:00");
        // Numeric dates in the locale's order.
        row("3/4", "2026-03-04T00:00:00-05:00");
        row("3/4", "2026-04-03T00:00:00-04:00", "en_GB");
        row("3/4/2027", "2027-03-04T00:00:00-05:00");
        row("3/4/27", "2027-03-04T00:00:00-05:00");
        row("3/4/27", "2027-04-03T00:00:00-04:00", "en_GB");
        row("3.4.2027", "2027-04-03T00:00:00-04:00", "de_DE");
        row("2027-03-04", "2027-03-04T00:00:00-05:00");
        row("2027-03-04", "2027-03-04T00:00:00-05:00", "en_GB");
        row("on 3/4 at 5pm", "2026-03-04T17:00:00-05:00");
        // Read day first, 15 would be the month. The two numbers are not swapped to rescue the
        // date.
        row("1/15", "none", "en_GB");
        row("1/15", "2027-01-15T00:00:00-05:00");
        // Times alone are today.
        row("3pm", "2026-02-02T15:00:00-05:00");
        row("3 pm", "2026-02-02T15:00:00-05:00");
        row("3:30pm", "2026-02-02T15:30:00-05:00");
        row("15:00", "2026-02-02T15:00:00-05:00");
        // A time already past is still reported for today: now is 10:00 and the result is 09:30.
        row("9:30", "2026-02-02T09:30:00-05:00");
        row("at 15:30", "2026-02-02T15:30:00-05:00");
        row("noon", "2026-02-02T12:00:00-05:00");
        // "midnight" closes the day it belongs to, so today's is 3 February 00:00 and Friday's
        // falls on Saturday the 7th. "12am" below opens the day instead.
        row("midnight", "2026-02-03T00:00:00-05:00");
        row("friday midnight", "2026-02-07T00:00:00-05:00");
        row("12am", "2026-02-02T00:00:00-05:00");
        row("12pm", "2026-02-02T12:00:00-05:00");
        row("12:30am", "2026-02-02T00:30:00-05:00");

        // Garbage and contradictions give nothing.
        for (const char *typed :
             {"", "   ", "asdf", "32 march", "march 32", "march 0", "25pm", "13pm", "0am", "9:60", "9:5", "24:00",
              "friday friday", "today tomorrow", "3pm 4pm", "noon 3pm", "feb 30", "april 31", "feb 29 2027", "at", "on",
              "next", "next week", "next weekend", "friday 5", "3th march", "the 3", "the 32nd", "march", "2027",
              "3/4/5/6", "3/4/202", "3-4/2027", "9am tonight", "noon tonight", "12 tonight", "15:00 in the morning",
              "remind me friday", "fri!", "in 2 days", "friday at", "the 3rd of", "of march", "pm", "3 p.m.",
              "\xF0\x9F\x8E\x89", "friday \xF0\x9F\x8E\x89", "vendredi", "fr", "this", "this week"})
            row(typed, "none");
    }

    void firstDate()
    {
        QFETCH(QString, locale);
        QFETCH(QString, now);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const Calendar calendar(QStringLiteral("America/New_York"), locale);
        const QDateTime at = wallTime(calendar, now);
        // An unreadable now stops the row here, so that it does not look like a wrong answer from
        // the detector.
        QVERIFY(at.isValid());
        QCOMPARE(isoText(calendar, DateDetector::firstDate(typed, at, calendar)), expected);
    }
};

QH_TEST(DateDetectorTests)
#include "DateDetectorTests.moc"
