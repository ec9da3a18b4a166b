#include "TestMain.h"
#include "TimeTestSupport.h"

#include "timephrases/ReminderLabels.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class ReminderLabelsTests : public QObject {
    Q_OBJECT

private slots:
    void labels_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shortcut");

        const auto row = [](const char *locale, const char *date, const char *label, const char *shortcut) {
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(locale, date))) << locale << date << label << shortcut;
        };
        // Now is Monday 3 March 2025, 10:00.
        row("en_US", "2025-03-03 15:00", "today at 3:00 PM", "3:00 PM");
        row("en_US", "2025-03-03 08:00", "today at 8:00 AM", "8:00 AM");
        row("en_US", "2025-03-04 09:30", "tomorrow at 9:30 AM", "Tomorrow 9 AM");
        row("en_US", "2025-03-07 09:00", "Friday at 9:00 AM", "Fri 9 AM");
        // Daylight saving starts on 9 March 2025 in New York: still six days.
        row("en_US", "2025-03-09 23:59", "Sunday at 11:59 PM", "Sun 11 PM");
        row("en_US", "2025-03-10 00:00", "Mar 10 at 12:00 AM", "Mar 10");
        row("en_US", "2025-03-02 15:00", "Sunday at 3:00 PM", "Sun 3 PM");
        row("en_US", "2025-02-01 09:00", "Saturday at 9:00 AM", "Sat 9 AM");
        row("en_US", "2026-03-12 08:00", "Mar 12 at 8:00 AM", "Mar 12");
        // A 24-hour clock has no marker; the fixed English words stay.
        row("en_GB", "2025-03-03 15:00", "today at 15:00", "15:00");
        row("en_GB", "2025-03-04 09:30", "tomorrow at 09:30", "Tomorrow 09");
        row("en_GB", "2025-03-07 09:00", "Friday at 09:00", "Fri 09");
        row("en_GB", "2025-03-10 00:00", "10 Mar at 00:00", "10 Mar");
        row("de_DE", "2025-03-07 09:00", "Freitag at 09:00", "Fr 09 Uhr");
    }

    // The labels carry an ordinary space before AM and PM where the locale
    // data has a narrow no-break space: the exact texts above pin it.
    void labels()
    {
        QFETCH(QString, locale);
        QFETCH(QString, date);
        QFETCH(QString, label);
        QFETCH(QString, shortcut);
        const Calendar calendar(QStringLiteral("America/New_York"), locale);
        const QDateTime now = wallTime(calendar, QStringLiteral("2025-03-03 10:00"));
        const QDateTime at = wallTime(calendar, date);
        QCOMPARE(reminderLabel(at, now, calendar), label);
        QCOMPARE(reminderShortcutLabel(at, now, calendar), shortcut);
    }

    void daysCountInTheCalendarsZone()
    {
        // 23:30 on Monday in New York is already Tuesday in Berlin.
        const Calendar newYork(QStringLiteral("America/New_York"), QStringLiteral("en_US"));
        const Calendar berlin(QStringLiteral("Europe/Berlin"), QStringLiteral("en_US"));
        const QDateTime now = wallTime(newYork, QStringLiteral("2025-03-03 10:00"));
        const QDateTime date = wallTime(newYork, QStringLiteral("2025-03-03 23:30"));
        QCOMPARE(reminderLabel(date, now, newYork), QStringLiteral("today at 11:30 PM"));
        QCOMPARE(reminderLabel(date, now, berlin), QStringLiteral("tomorrow at 5:30 AM"));
    }

    // One calendar serves several threads at once: its formatters are built
    // and used one caller at a time.
    void sharedAcrossThreads()
    {
        const Calendar calendar(QStringLiteral("America/New_York"), QStringLiteral("en_US"));
        const QDateTime now = wallTime(calendar, QStringLiteral("2025-03-03 10:00"));
        const QDateTime friday = wallTime(calendar, QStringLiteral("2025-03-07 09:00"));
        std::atomic<int> wrong = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    if (reminderLabel(friday, now, calendar) != u"Friday at 9:00 AM"
                        || reminderShortcutLabel(friday, now, calendar) != u"Fri 9 AM")
                        ++wrong;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QH_TEST(ReminderLabelsTests)
#include "ReminderLabelsTests.moc"
