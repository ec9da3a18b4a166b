/*
 * Checks which date title DateGrouping::rows puts on each row of a thread list. The data rows
 * spell out Berlin wall-clock times; these become ThreadSummary objects plus a context holding the
 * current moment, zone and locale, and the returned titles are compared one by one, an empty
 * string meaning that the row shows none. Later tests call bucket directly and vary the options
 * for fired reminders and for a list without groups. The current moment comes from the data, so
 * results don't depend on the day the tests run.
 */
#include "TestMain.h"

#include "store/DateGrouping.h"

#include <QTest>

// The date titles of the thread list, by calendar days in the user's zone.
class DateGroupingTests : public QObject {
    Q_OBJECT

    static QDateTime local(const QString &text)
    {
        // The text carries no offset, so Qt reads it as a time in the machine's own zone. Only the
        // date and clock time are taken from it and paired with Berlin, which makes the row mean
        // that wall-clock time in Berlin.
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
        return QDateTime(parsed.date(), parsed.time(), QTimeZone("Europe/Berlin"));
    }

    static DateLabels::Context at(const QString &text) { return {local(text), QTimeZone("Europe/Berlin"), "en_US"}; }

    static ThreadSummary thread(const QString &id, const QDateTime &last)
    {
        ThreadSummary summary;
        summary.record.id = id;
        // The summary holds milliseconds, while bucket and the reminder fields below are given
        // seconds.
        summary.record.lastMessageAt = last.toMSecsSinceEpoch();
        return summary;
    }

private slots:
    // Each row: the current moment, the threads' local times (newest first)
    // and the title each row carries ("" for none).
    void titles_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QStringList>("titles");

        QTest::newRow("all today") << "2024-06-20T15:00:00" << QStringList{"2024-06-20T14:00:00", "2024-06-20T00:01:00"}
                                   << QStringList{"", ""};
        // The clock shows one minute past midnight, so a thread only two minutes old already
        // belongs to yesterday. The second thread falls in the same group and therefore gets no
        // title of its own.
        QTest::newRow("yesterday once") << "2024-06-20T00:01:00"
                                        << QStringList{"2024-06-19T23:59:00", "2024-06-19T08:00:00"}
                                        << QStringList{"Yesterday", ""};
        // The threads are 2, 4 and 6 calendar days old, covering both ends of this group.
        QTest::newRow("two to six days") << "2024-06-20T12:00:00"
                                         << QStringList{"2024-06-18T12:00:00", "2024-06-16T12:00:00",
                                                        "2024-06-14T12:00:00"}
                                         << QStringList{"Last 7 days", "", ""};
        // 20 June minus 13 June is 7 days, the first count outside the last seven days, so the
        // month decides from here on.
        QTest::newRow("seven days in this month")
            << "2024-06-20T12:00:00" << QStringList{"2024-06-13T12:00:00"} << QStringList{"Earlier this month"};
        QTest::newRow("seven days in the month before")
            << "2024-06-05T12:00:00" << QStringList{"2024-05-29T12:00:00"} << QStringList{"May"};
        // 30 July is 4 days before 3 August and stays in the last seven days although its month
        // differs. 20 July is 14 days back and falls through to its month's name.
        QTest::newRow("day test before month test")
            << "2024-08-03T12:00:00" << QStringList{"2024-07-30T12:00:00", "2024-07-20T12:00:00"}
            << QStringList{"Last 7 days", "July"};
        QTest::newRow("another year has its year")
            << "2024-03-10T12:00:00" << QStringList{"2024-01-05T12:00:00", "2023-12-24T12:00:00", "2023-12-01T12:00:00"}
            << QStringList{"January", "December 2023", ""};
        QTest::newRow("future is today") << "2024-06-20T12:00:00" << QStringList{"2024-06-22T12:00:00"}
                                         << QStringList{""};
        // A title depends on the row directly above, not on titles already shown. Today's thread
        // has no title but still ends the first group, so the second thread from yesterday starts
        // a new one.
        QTest::newRow("older group again repeats")
            << "2024-06-20T12:00:00" << QStringList{"2024-06-19T12:00:00", "2024-06-20T10:00:00", "2024-06-19T09:00:00"}
            << QStringList{"Yesterday", "", "Yesterday"};
        // The clocks go forward on 31 March in Berlin: that day has 23 hours,
        // and a thread a minute before its midnight is still yesterday's.
        QTest::newRow("day the clocks change")
            << "2024-03-31T12:00:00"
            << QStringList{"2024-03-31T00:30:00", "2024-03-30T23:59:00", "2024-03-29T00:30:00", "2024-03-24T23:00:00"}
            << QStringList{"", "Yesterday", "Last 7 days", "Earlier this month"};
        // The clocks jump from 02:00 to 03:00, so these two threads are one real minute apart, on
        // either side of the change. Both still count as 31 March.
        QTest::newRow("day after the clocks change")
            << "2024-04-01T00:30:00" << QStringList{"2024-03-31T01:59:00", "2024-03-31T03:00:00"}
            << QStringList{"Yesterday", ""};
    }

    void titles()
    {
        QFETCH(QString, now);
        QFETCH(QStringList, times);
        QFETCH(QStringList, titles);
        const DateLabels::Context context = at(now);
        QList<ThreadSummary> threads;
        for (const QString &time : times)
            threads << thread(time, local(time));
        const QList<QString> got = DateGrouping::rows(threads, {}, context);
        QCOMPARE(QStringList(got.cbegin(), got.cend()), titles);
    }

    void sameMonthIsOneGroup()
    {
        const DateLabels::Context context = at("2024-06-20T12:00:00");
        // The two dates lie months before the current moment, so they reach the month group.
        // Equality must ignore day and time, or threads of one month would each get a title.
        const DateGrouping::Group a = DateGrouping::bucket(local("2024-02-03T12:00:00").toSecsSinceEpoch(), context);
        const DateGrouping::Group b = DateGrouping::bucket(local("2024-02-27T08:00:00").toSecsSinceEpoch(), context);
        QVERIFY(a == b);
        // The group is keyed by midnight on the first of the month in the user's zone.
        QCOMPARE(a.monthStart, local("2024-02-01T00:00:00"));
    }

    // In the inbox a fired reminder dates its thread; elsewhere, and for a
    // reminder that has not fired, the last message does.
    void firedReminders_data()
    {
        QTest::addColumn<bool>("inbox");
        QTest::addColumn<bool>("fired");
        QTest::addColumn<QString>("title");
        QTest::newRow("inbox, fired this morning") << true << true << "";
        QTest::newRow("label, fired this morning") << false << true << "Earlier this month";
        QTest::newRow("inbox, pending") << true << false << "Earlier this month";
    }

    void firedReminders()
    {
        QFETCH(bool, inbox);
        QFETCH(bool, fired);
        QFETCH(QString, title);
        const DateLabels::Context context = at("2024-06-25T12:00:00");
        // The last message is 20 days old, which gives "Earlier this month" unless the reminder's
        // date from this morning takes its place and makes the thread today's.
        ThreadSummary old = thread("a", local("2024-06-05T12:00:00"));
        Reminder reminder;
        reminder.remindAt = double(local("2024-06-25T08:00:00").toSecsSinceEpoch());
        // The reminder is attached in both cases and is already due at noon; only firedAt tells
        // the two apart. A due time in the past is thus not enough to move the thread.
        if (fired)
            reminder.firedAt = reminder.remindAt;
        old.reminder = reminder;
        DateGrouping::Options options;
        options.firedRemindersCount = inbox;
        QCOMPARE(DateGrouping::rows({old}, options, context).value(0), title);
    }

    void reminderListHasNoTitles()
    {
        const DateLabels::Context context = at("2024-06-25T12:00:00");
        DateGrouping::Options options;
        // With grouping on, these threads would be titled "Earlier this month" and "Yesterday".
        // With it off the result still has one entry per thread, each empty, so titles and rows
        // keep matching by index.
        options.grouped = false;
        const QList<QString> got = DateGrouping::rows(
            {thread("a", local("2024-06-01T12:00:00")), thread("b", local("2024-06-24T12:00:00"))}, options, context);
        QCOMPARE(got, (QList<QString>{QString(), QString()}));
    }
};

QH_TEST(DateGroupingTests)
#include "DateGroupingTests.moc"
