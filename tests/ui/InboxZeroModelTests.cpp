/*
 * Checks the title, message, button and details line shown for an empty inbox category. The table
 * tests call the static content() with counts made by hand, a fixed now and a UTC calendar, so
 * they need no store. The last test attaches an InboxZeroModel to a real store and follows it
 * through a reminder, a change of day and a switch of category.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/triage/InboxZeroModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace {

using Totals = QList<QPair<QString, qint64>>;

// Makes the counts that a store would supply. A category not named in totals gets no entry at all,
// which is a different case from an entry of 0, and a misspelt name would dereference an empty
// optional.
MailboxCounts counts(qint64 inboxTotal, const Totals &totals, std::optional<double> nextReminderAt = std::nullopt)
{
    MailboxCounts c;
    c.inboxTotal = inboxTotal;
    for (const auto &[category, n] : totals)
        c.categoryTotal.insert(*InboxCategory::fromRawValue(category), n);
    c.nextReminderAt = nextReminderAt;
    return c;
}

// Wednesday 11 March 2026, 15:00 UTC; the next morning at 9:00.
const QDateTime now(QDate(2026, 3, 11), QTime(15, 0), QTimeZone::utc());
// Reminder times are seconds since the epoch held in a double, unlike the QDateTime used for now.
const double tomorrowNine = double(QDateTime(QDate(2026, 3, 12), QTime(9, 0), QTimeZone::utc()).toSecsSinceEpoch());

} // namespace

// What the inbox shows when its category's list is empty.
class InboxZeroModelTests : public QObject {
    Q_OBJECT

    Calendar calendar{QStringLiteral("UTC"), QStringLiteral("en_US")};

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void titleMessageAndButton_data()
    {
        QTest::addColumn<qint64>("inboxTotal");
        QTest::addColumn<Totals>("totals");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button"); // empty: none
        // Only an inbox total of 0 earns this title; the other rows have mail somewhere and name
        // the current category instead.
        QTest::newRow("whole inbox empty") << qint64(0) << Totals{} << "primary"
                                           << "Inbox zero"
                                           << "Nothing needs you right now."
                                           << "";
        // The button offers the fullest of the other categories: Promotions with 12 goes before
        // Social with 3.
        QTest::newRow("other categories hold mail")
            << qint64(15) << Totals{{"social", 3}, {"promotions", 12}} << "primary"
            << "All done in Primary"
            << "Nothing left to read here."
            << "12 in Promotions";
        // All four messages are in the current category, so the inbox is not at zero, yet there is
        // nowhere else to send the reader and no button.
        QTest::newRow("only the current category counts") << qint64(4) << Totals{{"updates", 4}} << "updates"
                                                          << "All done in Updates"
                                                          << "Nothing left to read here."
                                                          << "";
        QTest::newRow("zero counts are left out")
            << qint64(2) << Totals{{"social", 0}, {"forums", 0}, {"primary", 2}} << "primary"
            << "All done in Primary"
            << "Nothing left to read here."
            << "";
        // Forums is listed first in this row, but Social wins at 5 each, so the order of the
        // categories decides and not the order of insertion.
        QTest::newRow("a tie goes to the first category")
            << qint64(10) << Totals{{"forums", 5}, {"social", 5}} << "primary"
            << "All done in Primary"
            << "Nothing left to read here."
            << "5 in Social";
        // Social has the higher count, 20 against 10, but it is the one already on screen.
        QTest::newRow("the current category is not offered")
            << qint64(30) << Totals{{"social", 20}, {"primary", 10}} << "social"
            << "All done in Social"
            << "Nothing left to read here."
            << "10 in Primary";
        QTest::newRow("grouped digits") << qint64(1234) << Totals{{"updates", 1234}} << "forums"
                                        << "All done in Forums"
                                        << "Nothing left to read here."
                                        << "1,234 in Updates";
    }
    void titleMessageAndButton()
    {
        QFETCH(qint64, inboxTotal);
        QFETCH(Totals, totals);
        QFETCH(QString, current);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, button);
        const InboxZeroModel::Content c = InboxZeroModel::content(
            counts(inboxTotal, totals), *InboxCategory::fromRawValue(current), 0, now, calendar);
        QCOMPARE(c.title, title);
        QCOMPARE(c.message, message);
        QCOMPARE(c.buttonTitle, button);
        // The button's text and its target go together: remaining is set exactly when there is a
        // title to show.
        QCOMPARE(c.remaining.has_value(), !button.isEmpty());
    }

    void details_data()
    {
        QTest::addColumn<int>("doneToday");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<QString>("details");
        QTest::newRow("nothing") << 0 << false << "";
        QTest::newRow("only a reminder") << 0 << true << "Next reminder tomorrow at 9:00 AM";
        QTest::newRow("only done") << 3 << false << "3 done today";
        // The separator belongs only between two parts; with one of them missing, as in the rows
        // above, no dot is left over.
        QTest::newRow("both") << 3 << true << "3 done today  ·  Next reminder tomorrow at 9:00 AM";
        QTest::newRow("grouped digits") << 1200 << false << "1,200 done today";
    }
    void details()
    {
        QFETCH(int, doneToday);
        QFETCH(bool, reminder);
        QFETCH(QString, details);
        // The inbox counts stay empty here, so just the done counter and the reminder shape the
        // details line.
        const InboxZeroModel::Content c =
            InboxZeroModel::content(counts(0, {}, reminder ? std::optional(tomorrowNine) : std::nullopt),
                                    InboxCategory::primary, doneToday, now, calendar);
        QCOMPARE(c.details, details);
    }

    // Over a store: the button switches the category; at midnight the done
    // counter and "tomorrow" move on without any write to the store.
    void followsTheStoreAndTheDay()
    {
        StoreFixture f;
        f.addThread("p", {SystemLabel::inbox}, 1);
        f.addThread("promo", {SystemLabel::inbox, "CATEGORY_PROMOTIONS"}, 2);
        MailStore &s = f.launched();
        InboxZeroModel model;
        model.setStore(&s);
        // The model describes the category as done even though "p" is still in it: it does not
        // check whether the list is empty, that is up to whoever shows it.
        QCOMPARE(model.title(), "All done in Primary");
        QCOMPARE(model.buttonTitle(), "1 in Promotions");
        QCOMPARE(model.details(), "");

        // 22:13 UTC: a reminder for 9:00 tomorrow clears "p".
        s.remind({"p"}, QDateTime::fromSecsSinceEpoch(1'700'038'800, QTimeZone::utc()));
        // Setting a reminder takes "p" out of the inbox and counts as one done, so both parts of
        // the line appear from a single action.
        QVERIFY(spinUntil([&] { return model.details() == "1 done today  ·  Next reminder tomorrow at 9:00 AM"; }));
        QSignalSpy changed(&model, &InboxZeroModel::contentChanged);
        model.refresh();
        // A refresh that finds the same content stays silent, so a repeated refresh costs the view
        // nothing.
        QCOMPARE(changed.size(), 0);

        // Two hours after 22:13 it is 00:13 on the next day: the reminder's "tomorrow" becomes
        // "today", and the one done belongs to yesterday.
        f.clock.advance(2 * 3600);
        model.refresh();
        QCOMPARE(model.details(), "Next reminder today at 9:00 AM");
        // Title, button and details may all be worked out anew, but the change is announced once.
        QCOMPARE(changed.size(), 1);

        model.showRemaining();
        QCOMPARE(s.category(), InboxCategory::promotions);
        f.settle();
        QCOMPARE(model.title(), "All done in Promotions");
        // "promo" is now in the current category and "p" has left the inbox, so no other category
        // has anything to offer.
        QCOMPARE(model.hasButton(), false);
    }
};

QH_TEST(InboxZeroModelTests)

#include "InboxZeroModelTests.moc"
