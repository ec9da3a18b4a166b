/*
 * Tests the sync line of the main window: its label, dot colour, retry flag and tooltip.
 * SyncStatusText::evaluate is a function of its input, a time and a locale, so most cases pass in
 * fixed values and compare the output. relative, which words the age of the last sync, is tested
 * separately near its unit limits. The last test runs a live object on a store with a clock of its
 * own, to show that the label ages by itself.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/mainwindow/SyncStatusText.h"

#include <QSignalSpy>

using Dot = SyncStatusText::Dot;
using Input = SyncStatusText::Input;
Q_DECLARE_METATYPE(SyncStatusText::Input)
Q_DECLARE_METATYPE(SyncStatusText::Dot)

namespace {

// One fixed moment, in UTC, used as the present throughout. The literal 1'700'000'000 in the data
// is the same instant in seconds.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());

// Sets the four values that decide precedence and leaves the time of the last sync unset, which is
// the never synced case.
Input status(SyncStatus::Phase phase, bool online = true, qint64 pending = 0, bool signedOut = false)
{
    Input in;
    in.status.phase = phase;
    in.isOnline = online;
    in.pendingActions = pending;
    in.isSignedOut = signedOut;
    return in;
}

// Takes the input by value, changes the copy and returns it, so a data row can set extra fields
// within a single expression.
template<typename F>
Input with(Input in, F change)
{
    change(in);
    return in;
}

} // namespace

class SyncStatusTextTests : public QObject {
    Q_OBJECT

private slots:
    void precedence_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("label");
        QTest::addColumn<Dot>("dot");
        QTest::addColumn<bool>("retry");
        using P = SyncStatus::Phase;
        QTest::newRow("never synced") << status(P::idle) << "Waiting to sync" << Dot::Green << false;
        // 90 seconds are one and a half minutes, and the half is dropped: 1 minute, not 2.
        QTest::newRow("synced 90 s ago") << with(status(P::idle),
                                                 [](Input &i) { i.status.lastSyncedAt = 1'700'000'000 - 90; })
                                         << "Synced 1 minute ago" << Dot::Green << false;
        QTest::newRow("synced just now") << with(status(P::idle), [](Input &i) {
            i.status.lastSyncedAt = 1'700'000'000;
        }) << "Synced now" << Dot::Green << false;
        // One day and one minute ago. At a distance of one day the wording is "yesterday" and not
        // "1 day ago".
        QTest::newRow("synced yesterday")
            << with(status(P::idle), [](Input &i) { i.status.lastSyncedAt = 1'700'000'000 - 86400 - 60; })
            << "Synced yesterday" << Dot::Green << false;
        // Progress numbers are grouped by the locale, 1,200 of 4,000, whereas the pending count
        // further down is written without a separator, as 1500.
        QTest::newRow("full with total") << with(status(P::full),
                                                 [](Input &i) {
                                                     i.status.processed = 1200;
                                                     i.status.total = 4000;
                                                 })
                                         << "Syncing 1,200 of 4,000" << Dot::Accent << false;
        QTest::newRow("full without total") << status(P::full) << "Syncing…" << Dot::Accent << false;
        QTest::newRow("partial") << status(P::partial) << "Checking for mail…" << Dot::Accent << false;
        QTest::newRow("error online") << status(P::error) << "Sync failed" << Dot::Red << true;
        // The same failure while offline reads as offline and loses its retry; the row above,
        // online, is the one that offers it.
        QTest::newRow("error offline") << status(P::error, false) << "Offline" << Dot::Orange << false;
        QTest::newRow("offline 12 pending")
            << status(P::idle, false, 12) << "Offline · 12 pending" << Dot::Orange << false;
        QTest::newRow("offline 1500 pending")
            << status(P::idle, false, 1500) << "Offline · 1500 pending" << Dot::Orange << false;
        // Signed out is tested before everything else: this input is also offline, syncing and has
        // 3 pending actions, and none of that shows.
        QTest::newRow("signed out wins") << status(P::full, false, 3, true) << "Signed out" << Dot::Orange << false;
        QTest::newRow("signed out, failed") << status(P::error, true, 0, true) << "Signed out" << Dot::Orange << false;
    }
    void precedence()
    {
        QFETCH(Input, input);
        QFETCH(QString, label);
        QFETCH(Dot, dot);
        QFETCH(bool, retry);
        // The time and the locale are passed in, so the expected English wording doesn't depend on
        // the machine's clock or language.
        const SyncStatusText::Output out =
            SyncStatusText::evaluate(input, now, QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(out.label, label);
        QCOMPARE(out.dot, dot);
        QCOMPARE(out.canRetry, retry);
    }

    // The wording of a time before or after now, near the edges of its
    // units, where the number and the plural must agree.
    void relativeWording_data()
    {
        QTest::addColumn<double>("secondsAgo");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        // Fractions are cut and not rounded: 0.4 s becomes 0 and reads "now", and 1.9 s below is
        // still "1 second ago", in the singular.
        QTest::newRow("under a second") << 0.4 << us << "now";
        QTest::newRow("one second") << 1.0 << us << "1 second ago";
        QTest::newRow("just under two seconds") << 1.9 << us << "1 second ago";
        QTest::newRow("two seconds") << 2.0 << us << "2 seconds ago";
        QTest::newRow("59 seconds") << 59.0 << us << "59 seconds ago";
        QTest::newRow("one minute") << 60.0 << us << "1 minute ago";
        QTest::newRow("one hour") << 3600.0 << us << "1 hour ago";
        QTest::newRow("one second ahead") << -1.0 << us << "in 1 second";
        // Times ahead are cut towards zero too: 1.5 s ahead is "in 1 second". Rounding down on the
        // number line would give 2.
        QTest::newRow("a second and a half ahead") << -1.5 << us << "in 1 second";
        // A session without a language setting runs in the C locale.
        QTest::newRow("C, one second") << 1.0 << QLocale::c() << "1 second ago";
        QTest::newRow("C, one minute") << 60.0 << QLocale::c() << "1 minute ago";
        QTest::newRow("C, two seconds") << 2.0 << QLocale::c() << "2 seconds ago";
    }
    void relativeWording()
    {
        QFETCH(double, secondsAgo);
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // Converts to milliseconds so that fractions of a second survive, then steps back from
        // now. A negative value steps forward: -1.5 gives a time 1500 ms ahead.
        const QDateTime then = now.addMSecs(-qint64(secondsAgo * 1000));
        QCOMPARE(SyncStatusText::relative(then, now, locale), text);
    }

    void errorMessageIsTheTooltip()
    {
        Input in = status(SyncStatus::Phase::error);
        QCOMPARE(SyncStatusText::evaluate(in, now, QLocale::c()).tooltip, QString());
        // The backend's text must arrive in the tooltip unchanged, tags included. Without a
        // message, as checked above, the tooltip is empty.
        in.status.errorMessage = "<b>HTTP 500</b>";
        QCOMPARE(SyncStatusText::evaluate(in, now, QLocale::c()).tooltip, "<b>HTTP 500</b>");
    }

    // The text moves on with the clock, on the 30 s tick, without a store change.
    void relativeTimeAdvancesOnTheTick()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        // Replaces row 1 if it is already there, so the insert can't fail on the id. The stored
        // sync time is 90 s before the fixed now.
        f.sql("INSERT OR REPLACE INTO sync_state (id, status, last_synced_at, full_sync_processed, full_sync_total) "
              "VALUES (1, 'idle', ?, 0, 0)",
              double(now.toSecsSinceEpoch() - 90));
        SyncStatusText footer;
        QDateTime clock = now;
        // The lambda holds clock by reference, so moving the variable later moves the footer's
        // idea of now without any real waiting.
        footer.setNow([&] { return clock; });
        footer.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // The store is attached after the clock and the locale, so the first label is already
        // worked out with both.
        footer.setStore(&s);
        QVERIFY(spinUntil([&] { return footer.label() == "Synced 1 minute ago"; }));
        // The normal interval is checked before the next line shortens it to 20 ms, which keeps
        // the test fast.
        QCOMPARE(footer.tickInterval(), SyncStatusText::refreshSeconds * 1000);
        footer.setTickInterval(20);
        QSignalSpy changed(&footer, &SyncStatusText::changed);
        // 90 + 31 = 121 seconds, just past two minutes. The database isn't touched, so the new
        // label can come only from the tick.
        clock = clock.addSecs(31);
        QVERIFY(changed.wait(2000));
        QCOMPARE(footer.label(), "Synced 2 minutes ago");
    }
};

QH_TEST(SyncStatusTextTests)
#include "SyncStatusTextTests.moc"
