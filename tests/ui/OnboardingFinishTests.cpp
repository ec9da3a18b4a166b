#include "OnboardingFakes.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/onboarding/OnboardingModel.h"

#include <QTest>

#include <memory>

namespace {

const QString markDoneCall = QStringLiteral("markDone 2026-03-04T12:00:00+00:00");

QString createCall(const OnboardingLabel &label)
{
    return QStringLiteral("create %1 | %2 | %3").arg(label.name, label.description, label.gmailColor.backgroundColor);
}

QStringList coreCreates()
{
    QStringList calls;
    for (const OnboardingLabel &label : OnboardingLabel::core())
        calls.append(createCall(label));
    return calls;
}

// A model on the last step with the given choices; `finished` counts the
// calls of onFinish.
struct Flow {
    FakeOnboardingServices fake;
    std::unique_ptr<OnboardingModel> model = std::make_unique<OnboardingModel>();
    int finished = 0;

    explicit Flow(bool labelsContinued, int oldConversations = 3)
    {
        model->setServices(fake.services());
        model->onFinish = [this] { ++finished; };
        model->skip();
        model->skip();
        if (labelsContinued) {
            model->continueStep();
            QVERIFY(spinUntil([&] { return model->step() == OnboardingStep::notifications; }));
        } else {
            model->skip();
        }
        model->skip();
        const double at = double(fake.cutoff.toSecsSinceEpoch());
        QList<double> dates;
        for (int i = 0; i < oldConversations; ++i)
            dates.append(at - 100 - i);
        dates.append(at + 100);
        model->setInboxDates(dates);
        SyncStatus synced = SyncStatus::idle;
        synced.isInitialSync = false;
        model->setSyncStatus(synced);
    }

    // Presses the button and waits for the sequence to end.
    void press(bool continuing)
    {
        continuing ? model->continueStep() : model->skip();
        QVERIFY(spinUntil([&] { return !model->isSaving(); }));
    }
};

} // namespace

// The end of the onboarding: clearing old inbox mail, making the chosen
// labels, the sorting, and handing over to the mail view.
class OnboardingFinishTests : public QObject {
    Q_OBJECT

private slots:
    void theSequence_data()
    {
        QTest::addColumn<bool>("continuing");      // Continue, or Skip
        QTest::addColumn<bool>("labelsContinued"); // the labels step was left by Continue
        QTest::addColumn<int>("oldConversations");
        QTest::addColumn<bool>("allOff");
        QTest::addColumn<QStringList>("calls");
        const QStringList made = coreCreates() << "sort 100";
        QTest::newRow("continue clears, makes the four in order and sorts")
            << true << true << 3 << false << (QStringList{markDoneCall} + made);
        QTest::newRow("skip never clears") << false << true << 3 << false << made;
        QTest::newRow("nothing old: no clearing") << true << true << 0 << false << made;
        QTest::newRow("labels skipped: none made, no sorting")
            << true << false << 3 << false << QStringList{markDoneCall};
        QTest::newRow("every proposal off: none made") << true << true << 3 << true << QStringList{markDoneCall};
    }
    void theSequence()
    {
        QFETCH(bool, continuing);
        QFETCH(bool, labelsContinued);
        QFETCH(int, oldConversations);
        QFETCH(bool, allOff);
        QFETCH(QStringList, calls);
        Flow flow(labelsContinued, oldConversations);
        if (allOff)
            for (const OnboardingLabel &label : OnboardingLabel::core())
                flow.model->setLabelOn(label.name, false);
        QCOMPARE(flow.model->footer().continueTitle, oldConversations > 0 ? "Get Me to Zero" : "Open Inbox");
        flow.press(continuing);
        QCOMPARE(flow.fake.calls, calls);
        QCOMPARE(flow.finished, 1);
        QVERIFY(!flow.model->error());
        QCOMPARE(flow.model->didClearInbox(), calls.contains(markDoneCall));
    }

    void labelsContinuedThenSkippedMakeNone()
    {
        Flow flow(true);
        flow.model->back();
        flow.model->back();
        QCOMPARE(flow.model->step(), OnboardingStep::labels);
        flow.model->skip();
        flow.model->skip();
        flow.press(false);
        QVERIFY(flow.fake.calls.isEmpty());
        QCOMPARE(flow.finished, 1);
    }

    void editedAndAddedLabelsAreMadeAsEdited()
    {
        Flow flow(true);
        QVERIFY(flow.model->updateLabel("Follow Up", "Later", "Mail for later", LabelColor::pink));
        QVERIFY(flow.model->addLabel("Receipts", "Receipts and invoices", LabelColor::green));
        flow.model->setLabelOn("Urgent", false);
        flow.press(false);
        const QList<OnboardingLabel> &core = OnboardingLabel::core();
        QCOMPARE(flow.fake.calls,
                 QStringList({createCall(core.at(0)), createCall(core.at(2)), "create Later | Mail for later | #e07798",
                              "create Receipts | Receipts and invoices | #16a766", "sort 100"}));
    }

    // The second of four fails: the first stays made, the rest are not
    // tried, the error line says so; the next press finishes without any
    // label and without clearing again.
    void aFailingLabelStopsTheSequence_data()
    {
        QTest::addColumn<bool>("thenContinuing");
        QTest::newRow("then Continue") << true;
        QTest::newRow("then Skip") << false;
    }
    void aFailingLabelStopsTheSequence()
    {
        QFETCH(bool, thenContinuing);
        Flow flow(true);
        flow.fake.failingLabel = 1;
        flow.press(true);
        QCOMPARE(flow.fake.calls, (QStringList{markDoneCall} + coreCreates().mid(0, 2)));
        QCOMPARE(flow.model->errorText(),
                 "Your labels could not be made (“Inbox” is a built-in Gmail label. Choose another name.). Continue "
                 "opens the inbox; make them in Settings → Smart Labels.");
        QCOMPARE(flow.model->step(), OnboardingStep::zero);
        QVERIFY(flow.model->labelsFailed());
        QCOMPARE(flow.finished, 0);
        QCOMPARE(flow.model->zeroCount(), 0);
        QCOMPARE(flow.model->footer().continueTitle, "Open Inbox");
        flow.fake.calls.clear();
        flow.press(thenContinuing);
        QVERIFY(flow.fake.calls.isEmpty());
        QVERIFY(!flow.model->error());
        QCOMPARE(flow.finished, 1);
    }

    void aSecondPressWhileRunningDoesNothing()
    {
        Flow flow(true);
        flow.fake.gate.emplace();
        flow.model->continueStep();
        QVERIFY(spinUntil([&] { return flow.fake.calls.size() == 1; }));
        flow.model->continueStep();
        flow.model->skip();
        QTest::qWait(20);
        QCOMPARE(flow.fake.calls, QStringList{markDoneCall});
        QVERIFY(!flow.model->footer().continueEnabled);
        QVERIFY(!flow.model->footer().buttonsEnabled);
        flow.fake.gate->set();
        QVERIFY(spinUntil([&] { return !flow.model->isSaving(); }));
        QCOMPARE(flow.finished, 1);
        QCOMPARE(flow.fake.calls.count(markDoneCall), 1);
    }

    // Offline, mark done refuses: nothing is cleared, no label is made and
    // the screen stays, saying why; online again, Continue does it all.
    void offlineClearingStopsTheSequence()
    {
        Flow flow(true);
        flow.fake.online = false;
        flow.press(true);
        QCOMPARE(flow.fake.calls, QStringList{markDoneCall});
        QCOMPARE(flow.model->errorText(), "You’re offline. This needs a connection.");
        QVERIFY(!flow.model->didClearInbox());
        QVERIFY(!flow.model->labelsFailed());
        QCOMPARE(flow.model->zeroCount(), 3);
        QCOMPARE(flow.finished, 0);
        flow.fake.online = true;
        flow.fake.calls.clear();
        flow.press(true);
        QCOMPARE(flow.fake.calls, (QStringList{markDoneCall} + coreCreates() << "sort 100"));
        QCOMPARE(flow.finished, 1);
    }

    // The screen went while a label was being made: the rest is not made,
    // nothing finishes and nothing of the model is touched.
    void aFinishResumingAfterTheScreenWentStops()
    {
        Flow flow(true);
        flow.fake.gate.emplace();
        flow.model->skip();
        QVERIFY(spinUntil([&] { return flow.fake.calls.size() == 1; }));
        flow.model.reset();
        flow.fake.gate->set();
        QTest::qWait(30);
        QCOMPARE(flow.fake.calls, coreCreates().mid(0, 1));
        QCOMPARE(flow.finished, 0);
    }

    // The onFinish that ends the onboarding may take the screen's model
    // with it; the sequence must not touch the model afterwards.
    void finishingMayReleaseTheModel()
    {
        Flow flow(false);
        flow.model->onFinish = [&flow] {
            ++flow.finished;
            flow.model.reset();
        };
        flow.model->skip();
        QVERIFY(spinUntil([&] { return flow.finished == 1; }));
        QTest::qWait(10);
        QVERIFY(!flow.model);
    }
};

QH_TEST(OnboardingFinishTests)

#include "OnboardingFinishTests.moc"
