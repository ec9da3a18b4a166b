/*
 * Checks the cutoffs of the get-to-zero sheet and the model that counts and clears threads by
 * them. The cutoff tests run on fixed dates and need no store. The others launch a store on a
 * StoreFixture and attach a GetToZeroModel, which loads the thread dates in the background and
 * answers its counts from them. HeldReaders keeps those reads waiting inside a block, so a test
 * can look at the model before its dates arrive or change things under a running load.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/triage/GetToZeroModel.h"

#include <QLocale>
#include <QTest>

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// Reads a count the way a view does, through the row's role. The row is the cutoff's place in
// allCases(), and the raw value must be a valid one, as the optional is dereferenced unchecked.
QString countText(const GetToZeroModel &model, const QString &cutoff)
{
    const int row = int(GetToZeroCutoff::allCases().indexOf(*GetToZeroCutoff::fromRawValue(cutoff)));
    return model.data(model.index(row), GetToZeroModel::CountTextRole).toString();
}

} // namespace

// The ages of the get-to-zero sheet and the sheet over a store.
class GetToZeroModelTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // New York: daylight time from 8 March 2026 (UTC-5 before, UTC-4 after).
    void cutoffDates_data()
    {
        QTest::addColumn<QString>("cutoff");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("expected");
        // 16:00 UTC is noon in New York on 8 March. Noon the day before is still at UTC-5, so
        // 17:00 UTC, only 23 hours earlier.
        QTest::newRow("a day back over the change keeps the wall time")
            << "day" << utc(2026, 3, 8, 16, 0) << utc(2026, 3, 7, 17, 0);
        QTest::newRow("three days") << "threeDays" << utc(2026, 3, 20, 14, 0) << utc(2026, 3, 17, 14, 0);
        QTest::newRow("a week is seven days of wall time")
            << "week" << utc(2026, 3, 11, 14, 0) << utc(2026, 3, 4, 15, 0);
        QTest::newRow("two weeks") << "twoWeeks" << utc(2026, 3, 20, 14, 0) << utc(2026, 3, 6, 15, 0);
        // 31 February does not exist, so the day is cut to 28. The wall time of 14:30 stays, which
        // is 18:30 UTC in March and 19:30 UTC in February.
        QTest::newRow("31 March: the last day of February")
            << "month" << utc(2026, 3, 31, 18, 30) << utc(2026, 2, 28, 19, 30);
        QTest::newRow("three months from 31 May") << "quarter" << utc(2026, 5, 31, 16, 0) << utc(2026, 2, 28, 17, 0);
        // Counting is strict, so a cutoff equal to now would leave out a thread dated this very
        // second; the extra second takes it in.
        QTest::newRow("everything: one second after now")
            << "everything" << utc(2026, 3, 11, 14, 0) << utc(2026, 3, 11, 14, 0).addSecs(1);
    }
    void cutoffDates()
    {
        QFETCH(QString, cutoff);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, expected);
        // The time zone is given outright, so the results do not depend on the machine's own.
        const Calendar calendar(QStringLiteral("America/New_York"), QStringLiteral("en_US"));
        QCOMPARE(GetToZeroCutoff::fromRawValue(cutoff)->date(now, calendar), expected);
    }

    void rawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Each cutoff must survive the way to text and back, and one added to allCases() is
        // covered without a new row.
        for (const GetToZeroCutoff cutoff : GetToZeroCutoff::allCases())
            QTest::newRow(qPrintable(cutoff.rawValue())) << cutoff.rawValue() << true;
        QTest::newRow("case matters") << "Week" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a near miss") << "months" << false;
    }
    void rawValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<GetToZeroCutoff> cutoff = GetToZeroCutoff::fromRawValue(text);
        QCOMPARE(cutoff.has_value(), valid);
        if (cutoff)
            QCOMPARE(cutoff->rawValue(), text);
    }

    void countsAreStrict()
    {
        const QDateTime cutoff = utc(2026, 3, 11, 14, 0);
        const double at = double(cutoff.toSecsSinceEpoch());
        // Only the date half a second before the cutoff counts; the one exactly at it does not.
        QCOMPARE(GetToZeroCutoff::count({at - 0.5, at, at + 1}, cutoff), 1);
        QCOMPARE(GetToZeroCutoff::count({}, cutoff), 0);
    }

    void theSheetOverAStore()
    {
        StoreFixture f;
        // Ages are given in minutes. In Primary, "old" is eight days old and "new" one minute, so
        // a week or a day finds one thread and everything finds two; "promo" joins only with the
        // whole inbox.
        f.addThread("old", {SystemLabel::inbox}, -8 * 24 * 60);
        f.addThread("new", {SystemLabel::inbox}, -1);
        f.addThread("promo", {SystemLabel::inbox, "CATEGORY_PROMOTIONS"}, -9 * 24 * 60);
        MailStore &s = f.launched();
        // The first segment names the store's category, whatever the window shows.
        s.select(SidebarItem::mailbox(Mailbox::sent));
        s.setGetToZeroVisible(true);
        GetToZeroModel model;
        {
            // While the readers are held the load cannot finish, so the dash and the disabled
            // button can be checked without a race. The end of the block lets the load go on.
            HeldReaders held(f.backend->database()->pool());
            model.setStore(&s);
            QCOMPARE(model.choice(), GetToZeroCutoff::week);
            QCOMPARE(model.categoryTitle(), "Primary");
            QCOMPARE(countText(model, "everything"), "–");
            QCOMPARE(model.mainTitle(), "Nothing to Mark Done");
            QVERIFY(!model.mainEnabled());
        }
        QVERIFY(spinUntil([&] { return model.isLoaded(); }));
        QCOMPARE(countText(model, "week"), "1");
        QCOMPARE(countText(model, "everything"), "2");
        QCOMPARE(countText(model, "day"), "1");
        QCOMPARE(model.mainTitle(), "Mark 1 Done");
        QVERIFY(model.mainEnabled());

        // A cutoff with nothing to touch disables the button.
        model.choose("month");
        QCOMPARE(countText(model, "month"), "0");
        QCOMPARE(model.mainTitle(), "Nothing to Mark Done");
        QVERIFY(!model.mainEnabled());
        // markDone() itself does nothing at a count of 0, so the sheet stays open even if it is
        // called past the disabled button.
        model.markDone();
        QVERIFY(s.isGetToZeroVisible());

        // The entire inbox: the old counts stay until the new dates are in.
        {
            HeldReaders held(f.backend->database()->pool());
            model.setWholeInbox(true);
            QCOMPARE(countText(model, "everything"), "2");
        }
        // The count goes from 2 to 3 once the dates of "promo" are in.
        QVERIFY(spinUntil([&] { return countText(model, "everything") == "3"; }));
        model.choose("everything");
        QCOMPARE(model.mainTitle(), "Mark 3 Done");
        model.markDone();
        // The sheet closes at once, while the toast and the outbox rows are waited for.
        QVERIFY(!s.isGetToZeroVisible());
        QVERIFY(spinUntil([&] { return s.toastsPart()->message() == "3 conversations marked done"; }));
        QVERIFY(f.waitForOutboxRows(3));
        s.undo();
        // "promo" is looked at because it was reached only through the whole inbox: its return
        // shows that undo covers that scope too.
        QVERIFY(spinUntil([&] { return f.labelsOf("promo").contains(SystemLabel::inbox); }));

        // Shown again: it starts afresh.
        model.start();
        QVERIFY(!model.wholeInbox());
        QCOMPARE(model.choice(), GetToZeroCutoff::week);
        // Its counts are read again (the read may end before start() returns,
        // as the database answers on a thread of its own).
        QVERIFY(spinUntil([&] { return model.isLoaded(); }));
    }

    // Two scope changes while the reads wait: the sheet ends on the last
    // scope's dates.
    void theLastScopeWins()
    {
        StoreFixture f;
        f.addThread("p", {SystemLabel::inbox}, -1);
        f.addThread("u", {SystemLabel::inbox, "CATEGORY_UPDATES"}, -2);
        MailStore &s = f.launched();
        GetToZeroModel model;
        model.setStore(&s);
        QVERIFY(spinUntil([&] { return model.isLoaded(); }));
        {
            HeldReaders held(f.backend->database()->pool());
            model.setWholeInbox(true);
            model.setWholeInbox(false);
        }
        // The condition is never true, so this runs the event loop for the whole timeout and gives
        // a late result of either load the chance to arrive.
        spinUntil([] { return false; }, 300);
        // Primary holds one thread and the whole inbox two, so a 2 here would mean that the
        // dropped scope had overwritten the last one.
        QCOMPARE(countText(model, "everything"), "1");
    }

    // A load that ends after the sheet or the store is gone touches neither.
    void aLateLoadIsDropped_data()
    {
        QTest::addColumn<bool>("storeGoes");
        QTest::newRow("the sheet goes") << false;
        QTest::newRow("the store goes") << true;
    }
    void aLateLoadIsDropped()
    {
        QFETCH(bool, storeGoes);
        StoreFixture f;
        f.addThread("p", {SystemLabel::inbox}, -1);
        MailStore &s = f.launched();
        // Held by pointer so that the model can be destroyed in the middle of its load.
        auto model = std::make_unique<GetToZeroModel>();
        {
            HeldReaders held(f.backend->database()->pool());
            model->setStore(&s);
            if (storeGoes) {
                f.store.reset();
                QVERIFY(!model->store());
            } else {
                model.reset();
            }
        }
        spinUntil([] { return false; }, 300);
        // When the model is the one that went, there is nothing left to compare: the test then
        // only has to get through the wait above without touching freed memory.
        if (model)
            QVERIFY(!model->isLoaded());
    }

    void thousandsAreGrouped()
    {
        StoreFixture f;
        f.addInboxThreads(1200);
        // Past the newest of them.
        f.clock.advance(1300 * 60);
        MailStore &s = f.launched();
        GetToZeroModel model;
        model.setStore(&s);
        // The advanced clock matters for this load: "everything" ends one second after now, so
        // threads dated later than the clock would be missing from the 1,200.
        QVERIFY(spinUntil([&] { return model.isLoaded(); }));
        model.choose("everything");
        QCOMPARE(countText(model, "everything"), "1,200");
        QCOMPARE(model.mainTitle(), "Mark 1,200 Done");
    }
};

QH_TEST(GetToZeroModelTests)

#include "GetToZeroModelTests.moc"
