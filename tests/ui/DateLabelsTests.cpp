/*
 * Checks the day count behind the date labels and the two label styles, the short one for the mail
 * list and the longer one for a message. Each case passes its own current moment, with New York as
 * the viewer's zone, so neither the machine's clock nor its zone matters. The labels are compared
 * as exact strings, which ties them to the wording and spacing of the locale data.
 */
#include "TestMain.h"

#include "ui/kit/DateLabels.h"

#include <QTest>

namespace {
// Wednesday 2 January 2025, 09:00 in New York.
const QTimeZone newYork("America/New_York");
QDateTime at(int year, int month, int day, int hour, int minute, const QTimeZone &zone = newYork)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), zone);
}
DateLabels::Context context(const QDateTime &now, const QByteArray &locale = "en_US")
{
    return {now, newYork, locale};
}
// It looks like an ordinary space but is a different character, so an expected string typed with a
// normal space would not match.
const QString nnbsp = QString(QChar(0x202F)); // ICU's space before the day period
} // namespace

class DateLabelsTests : public QObject {
    Q_OBJECT

private slots:
    void calendarDaysAgo_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("days");
        QTest::newRow("same day") << at(2025, 1, 2, 0, 1) << at(2025, 1, 2, 23, 59) << 0;
        // Only three minutes pass, yet the date changes once, so the answer is 1.
        QTest::newRow("late yesterday, just after midnight") << at(2025, 1, 1, 23, 58) << at(2025, 1, 2, 0, 1) << 1;
        QTest::newRow("across the year") << at(2024, 12, 30, 12, 0) << at(2025, 1, 2, 9, 0) << 3;
        // The count is signed: a future date gives a negative number, not zero.
        QTest::newRow("tomorrow") << at(2025, 1, 3, 8, 0) << at(2025, 1, 2, 9, 0) << -1;
        // 01:30 UTC on the 2nd is still the 1st in New York.
        QTest::newRow("day of the viewer's zone") << QDateTime(QDate(2025, 1, 2), QTime(1, 30), QTimeZone(QByteArray("UTC")))
                                                  << at(2025, 1, 2, 9, 0) << 1;
        // 9 March 2025 has 23 hours in New York, so exactly 24 hours lie between these moments.
        // Dividing elapsed time by 24 hours would give 1; the calendar gives 2.
        QTest::newRow("over a daylight-saving change")
            << at(2025, 3, 8, 23, 30) << at(2025, 3, 10, 0, 30) << 2;
    }
    void calendarDaysAgo()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(int, days);
        QCOMPARE(DateLabels::calendarDaysAgo(date, now, newYork), days);
    }

    void labels_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("message");
        const QDateTime now = at(2025, 1, 2, 15, 43);
        QTest::newRow("a minute ago") << at(2025, 1, 2, 15, 42) << now << "3:42" + nnbsp + "PM" << "3:42" + nnbsp + "PM";
        // The word "Yesterday" appears only in the list label; the message label spells out the
        // date and time.
        QTest::newRow("yesterday just after midnight")
            << at(2025, 1, 1, 23, 58) << at(2025, 1, 2, 0, 1) << QStringLiteral("Yesterday")
            << "Jan 1, 11:58" + nnbsp + "PM";
        // 27 December is 6 days before 2 January, so the list shows the weekday even across the
        // year. The message label adds the year because it differs from the current one.
        QTest::newRow("6 days ago, last year") << at(2024, 12, 27, 10, 0) << now << QStringLiteral("Friday")
                                               << "Dec 27, 2024, 10:00" + nnbsp + "AM";
        QTest::newRow("3 days ago, last year") << at(2024, 12, 30, 10, 0) << now << QStringLiteral("Monday")
                                               << "Dec 30, 2024, 10:00" + nnbsp + "AM";
        // Less than seven full days have passed, since 9:05 is later in the day than 9:00, but the
        // calendar count is 7 and the weekday gives way to the date. A weekday here would be the
        // same as today's.
        QTest::newRow("7 days ago, same year") << at(2025, 3, 3, 9, 5) << at(2025, 3, 10, 9, 0)
                                               << QStringLiteral("Mar 3") << "Mar 3, 9:05" + nnbsp + "AM";
        QTest::newRow("6 days ago, same year") << at(2025, 3, 4, 9, 5) << at(2025, 3, 10, 9, 0)
                                               << QStringLiteral("Tuesday") << "Mar 4, 9:05" + nnbsp + "AM";
        QTest::newRow("older, last year") << at(2024, 12, 20, 18, 0) << now << QStringLiteral("Dec 20, 2024")
                                          << "Dec 20, 2024, 6:00" + nnbsp + "PM";
        // A future date has a negative day count, which passes as fewer than 7, so the list shows
        // a weekday however far ahead the date is.
        QTest::newRow("far in the future") << at(2025, 6, 5, 8, 0) << now << QStringLiteral("Thursday")
                                           << "Jun 5, 8:00" + nnbsp + "AM";
        QTest::newRow("future, next year") << at(2026, 2, 3, 8, 0) << now << QStringLiteral("Tuesday")
                                           << "Feb 3, 2026, 8:00" + nnbsp + "AM";
    }
    void labels()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QString, list);
        QFETCH(QString, message);
        QCOMPARE(DateLabels::mailListLabel(date, context(now)), list);
        QCOMPARE(DateLabels::messageLabel(date, context(now)), message);
    }

    void localeDecidesOrderAndLanguage()
    {
        const QDateTime now = at(2025, 1, 2, 15, 43);
        // German uses the 24-hour clock, so there is no day period and no narrow space before it.
        QCOMPARE(DateLabels::mailListLabel(at(2025, 1, 2, 15, 42), context(now, "de_DE")), QStringLiteral("15:42"));
        QCOMPARE(DateLabels::mailListLabel(at(2024, 12, 30, 10, 0), context(now, "de_DE")), QStringLiteral("Montag"));
        // 13 days back is past the weekday range, so this row shows the German order of day, month
        // and year.
        QCOMPARE(DateLabels::mailListLabel(at(2024, 12, 20, 10, 0), context(now, "de_DE")),
                 QStringLiteral("20. Dez. 2024"));
        // "Yesterday" is not translated.
        QCOMPARE(DateLabels::mailListLabel(at(2025, 1, 1, 10, 0), context(now, "de_DE")), QStringLiteral("Yesterday"));
    }
};

QH_TEST(DateLabelsTests)
#include "DateLabelsTests.moc"
