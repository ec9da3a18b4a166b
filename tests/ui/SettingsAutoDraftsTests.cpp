/*
 * Checks how AutoDraftsPaneModel loads settings, gathers edits and stores them, using a fake
 * service and a clock moved by hand. An edit shows in the pane at once and restarts a delay; when
 * that runs out, the whole settings value goes to update(), unless nothing differs from what is
 * saved. The fake records each request before it waits or fails, so tests can tell what was asked
 * for from what was stored. A test calls show() before editing, since edits made without a loaded
 * value are dropped, and moves time with pass().
 */
#include "TestMain.h"

#include "ui/settings/AutoDraftsPaneModel.h"

#include "runtime/Clock.h"
#include "runtime/Completion.h"

#include <QSignalSpy>
#include <QTest>

namespace {
class DiskFull final : public Error {
public:
    QString message() const override { return QStringLiteral("The disk is full."); }
};

// The account's auto drafts as the pane sees them: what is stored, every
// update asked for, and, when closed, a gate every update waits at.
struct FakeAutoDrafts {
    AutoDraftSettings stored;
    // Appended to before the gate and before a failure, so its size counts attempts, not
    // successful stores.
    QList<AutoDraftSettings> updates;
    // While empty, updates run straight through. Only update() waits here; load() ignores it.
    std::optional<Completion<void>> gate;
    bool failsLoad = false;
    bool failsUpdates = false;

    QCoro::Task<AutoDraftSettings> load()
    {
        if (failsLoad)
            throw DiskFull();
        co_return stored;
    }
    QCoro::Task<void> update(AutoDraftSettings value)
    {
        updates.append(value);
        if (gate)
            co_await gate->wait();
        if (failsUpdates)
            throw DiskFull();
        stored = value;
    }
    AutoDraftsPaneModel::Service service()
    {
        // Both callables keep a pointer to this object, so it must stay in place for as long as
        // the model may call them.
        return {[this] { return load(); }, [this](AutoDraftSettings value) { return update(std::move(value)); }};
    }
};

struct Pane {
    FakeAutoDrafts drafts;
    VirtualClock clock;
    // Declared last and so destroyed first, while the drafts and clock it was given still exist.
    // Holding it by pointer lets a test destroy the model alone.
    std::unique_ptr<AutoDraftsPaneModel> model = std::make_unique<AutoDraftsPaneModel>();

    explicit Pane(AutoDraftSettings stored = {})
    {
        drafts.stored = std::move(stored);
        model->setService(drafts.service(), clock);
    }
    bool show()
    {
        model->appear();
        // A failed load also ends the wait with true, so the caller must look at isLoaded() or
        // error() to tell the two apart; false means the wait timed out.
        return QTest::qWaitFor([&] { return model->isLoaded() || !model->error().isEmpty(); });
    }
    // Lets the clock pass and what it woke run.
    void pass(double seconds)
    {
        clock.advance(seconds);
        QCoreApplication::processEvents();
    }
};
} // namespace

class SettingsAutoDraftsTests : public QObject {
    Q_OBJECT

private slots:
    // Edits of one burst store once, 0.4 s after the last, and a burst that
    // ends where it began stores nothing.
    void editsStoreOnceAfterTheDelay_data()
    {
        QTest::addColumn<QStringList>("excludedBefore");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<int>("updates");
        QTest::addColumn<QString>("about");
        QTest::addColumn<QStringList>("excludedAfter");
        QTest::newRow("typing") << QStringList() << QStringList{"about=H", "about=He", "about=Hel"} << 1 << "Hel"
                                << QStringList();
        QTest::newRow("typed and erased")
            << QStringList() << QStringList{"about=H", "about="} << 0 << "" << QStringList();
        QTest::newRow("switched on and off") << QStringList() << QStringList{"on", "off"} << 0 << "" << QStringList();
        // A label switched on joins the end of the list, so stored "y" becomes "y", "x".
        QTest::newRow("label on, off, on")
            << QStringList{"y"} << QStringList{"x+", "x-", "x+"} << 1 << "" << QStringList{"y", "x"};
        // Switching a label off drops both of its entries, not just the first.
        QTest::newRow("label listed twice off")
            << QStringList{"x", "y", "x"} << QStringList{"x-"} << 1 << "" << QStringList{"y"};
        QTest::newRow("unknown ids stay")
            << QStringList{"gone"} << QStringList{"x+"} << 1 << "" << QStringList{"gone", "x"};
    }
    void editsStoreOnceAfterTheDelay()
    {
        QFETCH(QStringList, excludedBefore);
        QFETCH(QStringList, edits);
        QFETCH(int, updates);
        QFETCH(QString, about);
        QFETCH(QStringList, excludedAfter);
        Pane pane(AutoDraftSettings{false, {}, excludedBefore});
        QVERIFY(pane.show());
        for (const QString &edit : edits) {
            // Edits are coded as text after the 6 characters of "about=", as "on" or "off", or as
            // a label id followed by + to exclude it or - to stop excluding it.
            if (edit.startsWith("about="))
                pane.model->setAbout(edit.mid(6));
            else if (edit == "on" || edit == "off")
                pane.model->setEnabled(edit == "on");
            else
                pane.model->setExcluded(edit.chopped(1), edit.endsWith('+'));
            // Shorter than the delay, so each edit restarts it. In the typing row edits come at 0,
            // 0.3 and 0.6 s, and the checks fall at 0.99 s, just before the update is due at 1.0,
            // and at 1.01 s, just after.
            pane.pass(0.3);
        }
        pane.pass(0.09);
        QCOMPARE(pane.drafts.updates.size(), 0);
        pane.pass(0.02);
        QTRY_COMPARE(pane.drafts.updates.size(), updates);
        // Where no update is expected, the check above passes at once; this longer wait is what
        // shows that none comes late.
        pane.pass(5);
        QCOMPARE(pane.drafts.updates.size(), updates);
        QCOMPARE(pane.drafts.stored.about, about);
        QCOMPARE(pane.drafts.stored.excludedLabelIds, excludedAfter);
    }

    void nothingIsEditableBeforeTheLoad()
    {
        Pane pane;
        // Set after the constructor has handed over the service, so the test relies on the load
        // starting no sooner than appear().
        pane.drafts.failsLoad = true;
        QVERIFY(pane.show());
        QCOMPARE(pane.model->error(), QStringLiteral("The disk is full."));
        QVERIFY(!pane.model->isLoaded());
        pane.model->setAbout(QStringLiteral("Sales lead"));
        pane.pass(1);
        QCOMPARE(pane.model->about(), QString());
        QVERIFY(pane.drafts.updates.isEmpty());
    }

    // An update that lands while the pane shows another value (changed back
    // meanwhile) is followed by the shown value.
    void aValueRevertedDuringAnUpdateIsSentAgain()
    {
        Pane pane(AutoDraftSettings{false, QStringLiteral("Writer"), {}});
        QVERIFY(pane.show());
        pane.drafts.gate.emplace();
        pane.model->setEnabled(true);
        pane.pass(0.4);
        QTRY_COMPARE(pane.drafts.updates.size(), 1);
        // Goes back to the saved value while the update with true is held at the gate. A
        // comparison with the saved value alone would find nothing to send, yet true is about to
        // land.
        pane.model->setEnabled(false);
        pane.pass(1);
        QCOMPARE(pane.drafts.updates.size(), 1);
        // The first update now stores true, and the second, which has no gate to wait at, stores
        // false again.
        pane.drafts.gate->set();
        pane.drafts.gate.reset();
        QTRY_COMPARE(pane.drafts.updates.size(), 2);
        QTRY_COMPARE(pane.drafts.stored.isEnabled, false);
        QCOMPARE(*pane.model->saved(), pane.model->settings());
    }

    // An edit younger than the delay is stored when the pane goes away, and
    // its result touches nothing of a pane that is gone.
    void aWaitingEditIsStoredWhenThePaneGoesAway_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("hidden") << false;
        QTest::newRow("destroyed") << true;
    }
    void aWaitingEditIsStoredWhenThePaneGoesAway()
    {
        QFETCH(bool, destroyed);
        Pane pane;
        QVERIFY(pane.show());
        // Holds the update open so that, in the destroyed case, it finishes only after the model
        // is gone.
        pane.drafts.gate.emplace();
        pane.model->setAbout(QStringLiteral("Head of sales"));
        pane.pass(0.1);
        if (destroyed)
            pane.model.reset();
        else
            pane.model->disappear();
        QTRY_COMPARE(pane.drafts.updates.size(), 1);
        QCOMPARE(pane.drafts.updates.front().about, QStringLiteral("Head of sales"));
        pane.drafts.gate->set();
        pane.pass(1);
        QTRY_COMPARE(pane.drafts.stored.about, QStringLiteral("Head of sales"));
        // The second that passed is longer than the delay, so a timer left running would have sent
        // the edit twice.
        QCOMPARE(pane.drafts.updates.size(), 1);
        if (!destroyed)
            QCOMPARE(pane.model->saved()->about, QStringLiteral("Head of sales"));
    }

    void aFailedSaveKeepsTheEditAndSendsItWholeWithTheNextChange()
    {
        Pane pane;
        QVERIFY(pane.show());
        pane.drafts.failsUpdates = true;
        pane.model->setAbout(QStringLiteral("Teacher"));
        pane.pass(0.4);
        QTRY_COMPARE(pane.model->error(), QStringLiteral("The disk is full."));
        QCOMPARE(pane.model->about(), QStringLiteral("Teacher"));
        QVERIFY(!pane.model->saved()->about.size());
        // A failed update is not retried on its own: five more seconds add no second attempt.
        pane.pass(5);
        QCOMPARE(pane.drafts.updates.size(), 1);

        pane.drafts.failsUpdates = false;
        // Only the switch changes here, but the update carries the whole settings value, so the
        // text that failed to save goes with it.
        pane.model->setEnabled(true);
        pane.pass(0.4);
        QTRY_COMPARE(pane.model->error(), QString());
        QCOMPARE(pane.drafts.stored, (AutoDraftSettings{true, QStringLiteral("Teacher"), {}}));
    }
};

QH_TEST(SettingsAutoDraftsTests)
#include "SettingsAutoDraftsTests.moc"
