/*
 * Tests the online flag and the subscriptions that deliver its changes. Most tests switch the
 * system monitor off and feed the flag through report, so the expected sequence is fixed; the last
 * one uses the real monitor and checks just that an answer comes. Where a sequence is checked, a
 * collecting coroutine appends values to a list while the test runs the event loop, and it is
 * cancelled before the locals it points to go away.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "runtime/Connectivity.h"

namespace {
// Collects what a subscription yields until told to stop.
QCoro::Task<void> collect(Subscription<bool> *subscription, QList<bool> *out, CancellationToken token)
{
    // Runs until next yields no value, which is how the cancelled token ends it. The subscription
    // and the list are held by pointer, so the caller must keep both alive until then.
    for (;;) {
        auto value = co_await subscription->next(token);
        if (!value)
            co_return;
        out->append(*value);
    }
}
} // namespace

class ConnectivityTests : public QObject {
    Q_OBJECT
private slots:
    void onlineUntilTheFirstReport()
    {
        Connectivity connectivity(Connectivity::Monitor::None);
        QVERIFY(connectivity.isOnline());
        auto subscription = connectivity.updates();
        QCOMPARE(await(subscription.next()), std::optional<bool>(true));
    }

    void updatesYieldCurrentValueFirstThenEachChange()
    {
        Connectivity connectivity(Connectivity::Monitor::None);
        // Reported before subscribing, so the first value delivered is false and not the initial
        // true.
        connectivity.report(false);
        auto subscription = connectivity.updates();
        QList<bool> seen;
        CancellationSource stop;
        collect(&subscription, &seen, stop.token());
        connectivity.report(false); // a repeat delivers nothing
        connectivity.report(true);
        connectivity.report(true);
        connectivity.report(false);
        QVERIFY(spinUntil([&] { return seen.size() >= 3; }));
        // A further round of events gives a wrongly delivered repeat the chance to arrive;
        // stopping at three values would hide it.
        QCoreApplication::processEvents();
        QCOMPARE(seen, (QList<bool>{false, true, false}));
        stop.cancel();
        // Lets the cancelled collector finish while the list and the subscription still exist.
        QCoreApplication::processEvents();
    }

    void eachSubscriberStartsWithTheValueAtItsOwnSubscription()
    {
        Connectivity connectivity(Connectivity::Monitor::None);
        // Subscribed while online, so it sees true, false, true. The second joins after the first
        // report and sees false, true. Neither is read until all reports are made, so the values
        // have to wait in the subscription.
        auto first = connectivity.updates();
        connectivity.report(false);
        auto second = connectivity.updates();
        connectivity.report(true);
        QList<bool> a, b;
        CancellationSource stop;
        collect(&first, &a, stop.token());
        collect(&second, &b, stop.token());
        QVERIFY(spinUntil([&] { return a.size() == 3 && b.size() == 2; }));
        QCOMPARE(a, (QList<bool>{true, false, true}));
        QCOMPARE(b, (QList<bool>{false, true}));
        stop.cancel();
        QCoreApplication::processEvents();
    }

    void releasedSubscriptionIsForgotten()
    {
        Connectivity connectivity(Connectivity::Monitor::None);
        {
            // The inner scope destroys the subscription, which must bring the count back to zero.
            auto subscription = connectivity.updates();
            QCOMPARE(connectivity.subscriberCount(), 1);
        }
        QCOMPARE(connectivity.subscriberCount(), 0);
        connectivity.report(false); // nobody to deliver to
        QVERIFY(!connectivity.isOnline());
    }

    void systemMonitorAnswersAtOnce()
    {
        // Whatever network backend this machine has (or none), the flag is
        // readable at once and a subscription answers without a report.
        Connectivity connectivity;
        auto subscription = connectivity.updates();
        const auto first = await(subscription.next(), 2000);
        QVERIFY(first.has_value());
        QCOMPARE(*first, connectivity.isOnline());
    }
};

QH_TEST(ConnectivityTests)
#include "ConnectivityTests.moc"
