/*
 * Checks ZeroStepModel with a fixed clock, a UTC calendar and a loader whose reads end only when
 * the test ends them. The static rules for syncing, faces and summary text are run from tables.
 * The other tests tell the step its sync status, make it active, complete or fail the pending read
 * and then wait for the step to take it up. One test joins the step to an OnboardingModel over
 * fake services and follows the cutoff and the dates between the two.
 */
#include "OnboardingFakes.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/onboarding/OnboardingModel.h"
#include "ui/onboarding/ZeroStepModel.h"

#include "runtime/Completion.h"
#include "runtime/Tasks.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Every age below is measured from this instant, which the step also gets as its clock. With the
// real time, the clock would move between building a date and comparing it, and the exact-boundary
// cases would fail.
const QDateTime now(QDate(2026, 3, 20), QTime(12, 0), QTimeZone::utc());

// Gives seconds since the epoch as a double, so parts of a day work: daysAgo(0.5) lies 43,200
// seconds before now, and daysAgo(1) lies exactly on the one-day cutoff.
double daysAgo(double days)
{
    return double(now.toSecsSinceEpoch()) - days * 86400;
}

// Leaves the phase idle, so isInitialSync alone decides: as the table of synced() shows, an idle
// status is synced just when the first sync is over.
SyncStatus syncedStatus(bool synced)
{
    SyncStatus s = SyncStatus::idle;
    s.isInitialSync = !synced;
    return s;
}

// A step over fixed dates read by a loader the test controls.
struct Fixture {
    ZeroStepModel step;
    int reads = 0;
    // Holds one entry for each read in the order they began. An entry shares its result with the
    // copy the loader waits on, so setting or failing the entry ends that read.
    QList<Completion<QList<double>>> pending;

    Fixture()
    {
        step.setNow([] { return now; });
        step.setCalendar(Calendar(QStringLiteral("UTC"), QStringLiteral("en_US")));
        // The task runs at once up to its first wait, so reads and pending are already updated
        // when the call that started the read returns. The lambda keeps a pointer to this fixture,
        // which therefore must not be copied or moved.
        step.setLoader([this]() -> QCoro::Task<QList<double>> {
            ++reads;
            Completion<QList<double>> done;
            pending.append(done);
            co_return co_await done.wait();
        });
    }
};

} // namespace

Q_DECLARE_METATYPE(SyncStatus)

// The last step: its faces, counts and summary, and when it reads.
class ZeroStepTests : public QObject {
    Q_OBJECT

private slots:
    // The summary texts contain grouped numbers such as "12,345", so the locale is fixed before
    // any test runs and the results do not depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    // While the first sync runs, even an idle phase is not synced. Afterwards idle and partial
    // count as synced, but error and another full sync do not.
    void synced_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("synced");
        QTest::newRow("first sync running, idle") << true << int(SyncStatus::Phase::idle) << false;
        QTest::newRow("first sync over, idle") << false << int(SyncStatus::Phase::idle) << true;
        QTest::newRow("first sync over, partial") << false << int(SyncStatus::Phase::partial) << true;
        QTest::newRow("first sync over, error") << false << int(SyncStatus::Phase::error) << false;
        QTest::newRow("first sync over, full again") << false << int(SyncStatus::Phase::full) << false;
    }
    void synced()
    {
        QFETCH(bool, initial);
        QFETCH(int, phase);
        QFETCH(bool, synced);
        SyncStatus s = SyncStatus::idle;
        s.isInitialSync = initial;
        s.phase = SyncStatus::Phase::Value(phase);
        QCOMPARE(ZeroStepModel::isSynced(s), synced);
    }

    // Not being synced outranks the rest: the first row has loaded dates and still shows progress.
    // Loading and "nothing old" share a title and are told apart by their content, "panel" against
    // "none".
    void faces_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::newRow("syncing") << false << true << false << "Getting your inbox ready"
                                 << "progress";
        QTest::newRow("loading") << true << false << false << "Welcome to your inbox"
                                 << "panel";
        QTest::newRow("old mail") << true << true << false << "Now let\u2019s get you to inbox zero"
                                  << "panel";
        QTest::newRow("nothing old") << true << true << true << "Welcome to your inbox"
                                     << "none";
    }
    void faces()
    {
        QFETCH(bool, synced);
        QFETCH(bool, loaded);
        QFETCH(bool, empty);
        QFETCH(QString, title);
        QFETCH(QString, content);
        const ZeroStepModel::Face face = ZeroStepModel::faceFor(synced, loaded, empty);
        QCOMPARE(face.title, title);
        QCOMPARE(face.content, content);
        // The message is checked in both directions: it must speak of no old mail in the last row
        // and must not do so in the other three.
        QCOMPARE(face.message.contains(QStringLiteral("no old mail")), empty && synced && loaded);
    }

    // The number that stays is total minus moving, so 12 of 15 leaves 3. Each half of the sentence
    // takes its own singular or plural, and zero counts as plural.
    void summary_data()
    {
        QTest::addColumn<int>("moving");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("loading") << -1 << 0 << "Counting your inbox\u2026";
        QTest::newRow("one and one") << 1 << 2 << "1 conversation moves to Done; 1 stays in your inbox.";
        QTest::newRow("none move") << 0 << 5 << "0 conversations move to Done; 5 stay in your inbox.";
        QTest::newRow("twelve and three") << 12 << 15 << "12 conversations move to Done; 3 stay in your inbox.";
        QTest::newRow("grouped") << 12345 << 12346 << "12,345 conversations move to Done; 1 stays in your inbox.";
        QTest::newRow("all move") << 4 << 4 << "4 conversations move to Done; 0 stay in your inbox.";
    }
    void summary()
    {
        QFETCH(int, moving);
        QFETCH(int, total);
        QFETCH(QString, text);
        // A moving count of -1 cannot be real, so the table uses it for "not known yet", which
        // becomes an empty optional here.
        QCOMPARE(ZeroStepModel::summaryFor(moving < 0 ? std::nullopt : std::optional<qint64>(moving), total), text);
    }

    // Counts are strictly earlier than each cutoff; the one-day boundary
    // itself is not old mail.
    void countsAndBoundary()
    {
        Fixture f;
        f.step.setStatus(syncedStatus(true));
        f.step.setActive(true);
        // Making a synced step active starts the read inside the call, before any event is
        // processed.
        QCOMPARE(f.reads, 1);
        QCOMPARE(f.step.summary(), QStringLiteral("Counting your inbox\u2026"));
        // Until the dates arrive a count is plain 0, so only the summary tells "not counted yet"
        // from "nothing to move".
        QCOMPARE(f.step.count(GetToZeroCutoff::week), 0);
        QCOMPARE(f.step.title(), QStringLiteral("Welcome to your inbox"));
        // Neither date is older than one day: the first equals the cutoff and the comparison is
        // strict. The step is therefore empty although the inbox holds two conversations;
        // isEmpty() speaks of old mail, not of the inbox.
        f.pending.takeFirst().set(QList<double>{daysAgo(1), daysAgo(0.5)});
        QVERIFY(spinUntil([&] { return f.step.loaded(); }, 2000));
        QVERIFY(f.step.isEmpty());
        QCOMPARE(f.step.content(), QStringLiteral("none"));

        Fixture g;
        g.step.setStatus(syncedStatus(true));
        g.step.setActive(true);
        // Unsorted on purpose: the step sorts what it reads.
        g.pending.takeFirst().set(
            QList<double>{daysAgo(100), daysAgo(7), daysAgo(0.1), daysAgo(8), daysAgo(1.0001), daysAgo(40)});
        QVERIFY(spinUntil([&] { return g.step.loaded(); }, 2000));
        QVERIFY(!g.step.isEmpty());
        // Only the date 0.1 days back is too young. The one at 1.0001 days is about 8.6 seconds
        // past the cutoff and counts.
        QCOMPARE(g.step.count(GetToZeroCutoff::day), 5);
        QCOMPARE(g.step.count(GetToZeroCutoff::week), 3); // exactly 7 days is not older
        QCOMPARE(g.step.count(GetToZeroCutoff::quarter), 1);
        // Nothing has been chosen yet, so this also shows that week is the starting cutoff: 100, 8
        // and 40 days move, and the other 3 of the 6 stay.
        QCOMPARE(g.step.summary(), QStringLiteral("3 conversations move to Done; 3 stay in your inbox."));
        const QModelIndex week = g.step.index(2);
        QCOMPARE(g.step.data(week, ZeroStepModel::LabelRole).toString(), QStringLiteral("1 week"));
        QVERIFY(g.step.data(week, ZeroStepModel::IsPopularRole).toBool());
        QVERIFY(g.step.data(week, ZeroStepModel::IsSelectedRole).toBool());
        // The spy is made after loading, so it sees only the change of choice. Week loses the
        // selection and day gains it, yet one signal is expected.
        QSignalSpy rows(&g.step, &QAbstractItemModel::dataChanged);
        g.step.choose(QStringLiteral("day"));
        QCOMPARE(rows.count(), 1);
        QVERIFY(g.step.data(g.step.index(0), ZeroStepModel::IsSelectedRole).toBool());
        QCOMPARE(g.step.summary(), QStringLiteral("5 conversations move to Done; 1 stays in your inbox."));
        QCOMPARE(g.step.rowCount(), 6); // everything is not offered
    }

    // The step chooses for the flow: the cutoff goes both ways, a finished
    // read becomes the flow's dates (what its buttons and its finishing
    // count), and once the flow cleared the inbox nothing moves.
    void choosesForTheFlow()
    {
        // Declared before the flow and the step's fixture, and so destroyed after both; the flow
        // in turn outlives the step that keeps a pointer to it.
        FakeOnboardingServices fake;
        OnboardingModel flow;
        flow.setServices(fake.services());
        // Four skips lead from the first step to the zero step; the check below catches a change
        // in the number of steps before it.
        for (int i = 0; i < 4; ++i)
            flow.skip();
        QCOMPARE(flow.step(), OnboardingStep::zero);
        // Set before the flow is attached, so the next check proves that setFlow() takes over the
        // flow's cutoff and does not push the step's own "week" into it.
        flow.setZeroCutoffText(QStringLiteral("month"));
        Fixture f;
        f.step.setFlow(&flow);
        QCOMPARE(f.step.cutoffText(), QStringLiteral("month"));
        f.step.choose(QStringLiteral("day"));
        QCOMPARE(flow.zeroCutoffText(), QStringLiteral("day"));
        flow.setZeroCutoffText(QStringLiteral("week"));
        QVERIFY(f.step.data(f.step.index(2), ZeroStepModel::IsSelectedRole).toBool());

        f.step.setStatus(syncedStatus(true));
        f.step.setActive(true);
        // While the read is pending the flow has no dates at all, which is different from having
        // an empty list.
        QVERIFY(!flow.inboxDates());
        // The dates are placed a few seconds around the cutoff of the fake services. Those 5 and
        // 20 seconds before it count, the equal one does not, so zeroCount() is 2 of 4.
        const double cutoff = double(fake.cutoff.toSecsSinceEpoch());
        f.pending.takeFirst().set(QList<double>{cutoff + 10, cutoff - 5, cutoff, cutoff - 20});
        QVERIFY(spinUntil([&] { return flow.inboxDates().has_value(); }, 2000));
        // The flow receives the dates in ascending order, although the loader gave them unsorted.
        QCOMPARE(*flow.inboxDates(), (QList<double>{cutoff - 20, cutoff - 5, cutoff, cutoff + 10}));
        QCOMPARE(flow.zeroCount(), 2);
        QCOMPARE(f.step.summary(), QStringLiteral("2 conversations move to Done; 2 stay in your inbox."));
        SyncStatus synced = SyncStatus::idle;
        synced.isInitialSync = false;
        flow.setSyncStatus(synced);
        QCOMPARE(flow.continueTitle(), QStringLiteral("Get Me to Zero"));
        flow.continueStep();
        // Saving can go on after continueStep() returns, so the outcome is read only once
        // isSaving() is false.
        QVERIFY(spinUntil([&] { return !flow.isSaving(); }, 2000));
        QVERIFY(flow.didClearInbox());
        // The four dates are still there, but after clearing all of them count as staying.
        QCOMPARE(f.step.summary(), QStringLiteral("0 conversations move to Done; 4 stay in your inbox."));
    }

    // Nothing is read while not synced; becoming synced reads; a failed read
    // is an empty inbox.
    void readsOnlyWhenSynced()
    {
        Fixture f;
        f.step.setStatus(syncedStatus(false));
        f.step.setActive(true);
        QCOMPARE(f.reads, 0);
        QCOMPARE(f.step.content(), QStringLiteral("progress"));
        // The step is already active, so the change of status alone has to start the read.
        f.step.setStatus(syncedStatus(true));
        QCOMPARE(f.reads, 1);
        // The exception leaves the loader at its wait and reaches the step, which must still
        // become loaded; otherwise it would go on counting for ever.
        f.pending.takeFirst().fail(std::make_exception_ptr(std::runtime_error("database is locked")));
        QVERIFY(spinUntil([&] { return f.step.loaded(); }, 2000));
        QVERIFY(f.step.isEmpty());
        // Shown again while synced: read again.
        f.step.setActive(false);
        f.step.setActive(true);
        QCOMPARE(f.reads, 2);
    }

    // A read superseded by a newer one, or ending after the step went or the
    // sync failed, changes nothing.
    void lateReadsChangeNothing()
    {
        Fixture f;
        f.step.setStatus(syncedStatus(true));
        f.step.setActive(true);
        // Leaving and returning does not end the first read. Two are now in flight: pending[0] is
        // the older, pending[1] the newer.
        f.step.setActive(false);
        f.step.setActive(true);
        QCOMPARE(f.reads, 2);
        QSignalSpy loaded(&f.step, &ZeroStepModel::datesLoaded);
        f.pending[1].set(QList<double>{daysAgo(30)});
        // QSignalSpy::wait() notices only signals sent after it is called, so this relies on the
        // result arriving through the event loop and not inside set().
        QVERIFY(loaded.wait(2000));
        // The older read ends last and with three dates. Had it been accepted, there would be a
        // second signal and three dates in place of one.
        f.pending[0].set(QList<double>{daysAgo(30), daysAgo(40), daysAgo(50)});
        // A dropped result sends nothing to wait for, so the event loop gets a short time to
        // deliver it. Without this the checks would run before the late read could do any harm.
        QTest::qWait(20);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(f.step.dates()->size(), 1);

        f.step.setActive(false);
        f.step.setActive(true);
        f.step.setActive(false); // the step went
        // Entries are not taken out of pending in this test, so the third read is at index 2. It
        // ends while the step is inactive, and the single date from before must remain.
        f.pending[2].set(QList<double>{daysAgo(30), daysAgo(40)});
        QTest::qWait(20);
        QCOMPARE(f.step.dates()->size(), 1);

        auto gone = std::make_unique<Fixture>();
        // Kept outside the fixture, because it has to complete the read after the fixture and its
        // own pending list are gone.
        Completion<QList<double>> last;
        gone->step.setLoader([&]() -> QCoro::Task<QList<double>> { co_return co_await last.wait(); });
        gone->step.setStatus(syncedStatus(true));
        gone->step.setActive(true);
        gone.reset();
        last.set(QList<double>{daysAgo(3)}); // must not touch the freed step
        QTest::qWait(20);
    }
};

QH_TEST(ZeroStepTests)
#include "ZeroStepTests.moc"
