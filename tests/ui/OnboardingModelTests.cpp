/*
 * Checks the onboarding's state apart from its final sequence and its profile lookup: the order of
 * steps, the saving on Continue, the loading of stored settings, the label list, the inbox count
 * and the sync state. Most tests drive an OnboardingModel through its public calls and compare its
 * getters, its list signals and the calls the fake services recorded. Saves run as coroutines, so
 * a test spins the event loop until the model or the fake shows the awaited state. A gate in the
 * fake keeps a save or read open while the test presses again, swaps the services or destroys the
 * model.
 */
#include "OnboardingFakes.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/onboarding/OnboardingModel.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Step = OnboardingStep;

// The names in row order, so a comparison also checks the order of the list.
QStringList names(const OnboardingModel &model)
{
    QStringList result;
    for (const OnboardingLabel &label : model.labelOptions()->labels())
        result.append(label.name);
    return result;
}

// The name has to be in the list, in its exact case. The reference points into the list, so use it
// before the next change there.
const OnboardingLabel &labelNamed(const OnboardingModel &model, const QString &name)
{
    const OnboardingLabelList &list = *model.labelOptions();
    return list.labels().at(list.indexOf(name));
}

} // namespace

// The onboarding's state: its steps, moving between them, what Continue
// saves, the stored settings read once, and the proposed labels.
class OnboardingModelTests : public QObject {
    Q_OBJECT

private slots:
    void steps_data()
    {
        QTest::addColumn<int>("raw");
        // The -1 is a mark of this table alone; the functions under test return an empty optional
        // at either end.
        QTest::addColumn<int>("next");     // -1: none
        QTest::addColumn<int>("previous"); // -1: none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("heard");
        QTest::newRow("theme") << 0 << 1 << -1 << "Theme"
                               << "Step 1 of 5, Theme";
        QTest::newRow("drafts") << 1 << 2 << 0 << "Auto Drafts"
                                << "Step 2 of 5, Auto Drafts";
        QTest::newRow("labels") << 2 << 3 << 1 << "Smart Labels"
                                << "Step 3 of 5, Smart Labels";
        QTest::newRow("notifications") << 3 << 4 << 2 << "Notifications"
                                       << "Step 4 of 5, Notifications";
        QTest::newRow("zero") << 4 << -1 << 3 << "Inbox Zero"
                              << "Step 5 of 5, Inbox Zero";
    }
    void steps()
    {
        QFETCH(int, raw);
        QFETCH(int, next);
        QFETCH(int, previous);
        QFETCH(QString, name);
        QFETCH(QString, heard);
        // Dereferenced without a check, so the raw column must stay within 0 to 4.
        const Step step = *OnboardingSteps::fromRawValue(raw);
        // The raw value doubles as the position in allCases(), so reordering the steps changes
        // both.
        QCOMPARE(OnboardingSteps::allCases().at(raw), step);
        auto rawOf = [](std::optional<Step> s) { return s ? OnboardingSteps::rawValue(*s) : -1; };
        QCOMPARE(rawOf(OnboardingSteps::next(step)), next);
        QCOMPARE(rawOf(OnboardingSteps::previous(step)), previous);
        QCOMPARE(OnboardingSteps::name(step), name);
        // Raw values start at 0 and the counter at 1: the step with raw value 3 shows "4 of 5".
        QCOMPARE(OnboardingSteps::counter(step), QStringLiteral("%1 of 5").arg(raw + 1));
        QCOMPARE(OnboardingSteps::accessibleLabel(step), heard);
    }

    void rawValuesOutsideTheStepsGiveNone()
    {
        // The last step has the raw value 4, so 5 is the first value past the end, and -1 the
        // first before the start.
        QVERIFY(!OnboardingSteps::fromRawValue(5));
        QVERIFY(!OnboardingSteps::fromRawValue(-1));
        QCOMPARE(OnboardingSteps::allCases().size(), 5);
    }

    // The defaults a user sees before any service has answered; no services are set here, so none
    // may be needed to build the model.
    void aNewModel()
    {
        OnboardingModel model;
        QCOMPARE(model.step(), Step::theme);
        QVERIFY(model.draftsEnabled());
        QCOMPARE(model.about(), QString());
        QVERIFY(model.drafts().excludedLabelIds.isEmpty());
        QCOMPARE(names(model), QStringList({"To Do", "Urgent", "Waiting for Reply", "Follow Up"}));
        QCOMPARE(model.enabledLabels(), QSet<QString>({"To Do", "Urgent", "Waiting for Reply", "Follow Up"}));
        QCOMPARE(model.zeroCutoff(), GetToZeroCutoff::week);
        // Dates that have not arrived are kept apart from an inbox known to be empty, which is a
        // list without entries.
        QVERIFY(!model.inboxDates());
        QVERIFY(!model.error());
        QVERIFY(!model.isSaving());
        QCOMPARE(model.lookupState(), OnboardingModel::Idle);
    }

    void theBuiltInProposals()
    {
        const QList<OnboardingLabel> &core = OnboardingLabel::core();
        QCOMPARE(core.size(), 4);
        // In the order of core(): To Do, Urgent, Waiting for Reply, Follow Up. nextLabelColor()
        // leaves these four out because they are taken from the start.
        const QList<LabelColor> colors{LabelColor::blue, LabelColor::red, LabelColor::orange, LabelColor::purple};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(core.at(i).gmailColor, colors.at(i));
            // A proposal has a short summary besides the description; a label the user adds has
            // the same text in both.
            QVERIFY(core.at(i).summary != core.at(i).description);
        }
        // Made once per run: two reads, two models, the same ids.
        QCOMPARE(OnboardingLabel::core().at(2).id, core.at(2).id);
        OnboardingModel a;
        OnboardingModel b;
        QCOMPARE(a.labelOptions()->labels().first().id, b.labelOptions()->labels().first().id);
    }

    // Continue on drafts keeps the stored exclusions, stores the About
    // trimmed and the switch as shown; the About and switch read are unused.
    void continueOnDraftsStoresTheChoice()
    {
        FakeOnboardingServices fake;
        OnboardingModel model;
        model.setServices(fake.services());
        // Skip leaves the first step without saving, so the calls recorded below come from the
        // drafts step alone.
        model.skip();
        QCOMPARE(model.step(), Step::drafts);
        model.setDraftsEnabled(false);
        model.setAbout(QStringLiteral("  \n I run a bakery.\t\n"));
        model.continueStep();
        QVERIFY(spinUntil([&] { return !model.isSaving(); }));
        QCOMPARE(model.step(), Step::labels);
        // The read comes first because the update writes the whole settings value: the exclusions
        // have to be fetched to be written back unchanged.
        QCOMPARE(fake.calls, QStringList({"settings", "update"}));
        QCOMPARE(fake.updates.size(), 1);
        // The labels are those the fake had stored, while the text is the typed one without the
        // white space around it.
        QCOMPARE(fake.updates.first(),
                 (AutoDraftSettings{false, QStringLiteral("I run a bakery."), {"Label_7", "Label_9"}}));
    }

    void aThrowingSaveKeepsTheStepAndShowsTheError_data()
    {
        // A save is a read followed by a write, and a failure of either must have the same effect
        // on the screen.
        QTest::addColumn<bool>("readFails");
        QTest::newRow("the read") << true;
        QTest::newRow("the write") << false;
    }
    void aThrowingSaveKeepsTheStepAndShowsTheError()
    {
        QFETCH(bool, readFails);
        FakeOnboardingServices fake;
        (readFails ? fake.readFailure : fake.updateFailure) = QStringLiteral("The database is locked.");
        OnboardingModel model;
        model.setServices(fake.services());
        model.skip();
        model.continueStep();
        QVERIFY(spinUntil([&] { return !model.isSaving(); }));
        QCOMPARE(model.step(), Step::drafts);
        QCOMPARE(model.errorText(), "The database is locked.");
        // A second Continue saves again, and succeeds this time.
        fake.readFailure.reset();
        fake.updateFailure.reset();
        model.continueStep();
        QVERIFY(!model.error()); // cleared as the save starts
        QVERIFY(spinUntil([&] { return !model.isSaving(); }));
        QCOMPARE(model.step(), Step::labels);
        // The failed attempt left no entry: a failing read stops the save before the write, and a
        // failing write throws before the fake records the value.
        QCOMPARE(fake.updates.size(), 1);
    }

    void continueWhileSavingStartsNothing()
    {
        FakeOnboardingServices fake;
        // Holds the save at its first call, the read of the settings, so that isSaving() stays
        // true for the second press.
        fake.gate.emplace();
        OnboardingModel model;
        model.setServices(fake.services());
        model.skip();
        model.continueStep();
        // Only once the call is recorded is the save known to be waiting at the gate.
        QVERIFY(spinUntil([&] { return fake.calls.size() == 1; }));
        model.continueStep();
        // Gives a second save, if one had wrongly begun, the time to record its own "settings".
        QTest::qWait(20);
        QCOMPARE(fake.calls, QStringList({"settings"}));
        QVERIFY(!model.footer().continueEnabled);
        // The gate stays open once set: the update that follows the read waits on the same
        // completion and passes straight through.
        fake.gate->set();
        QVERIFY(spinUntil([&] { return !model.isSaving(); }));
        QCOMPARE(model.step(), Step::labels);
        QCOMPARE(fake.updates.size(), 1);
    }

    // Continue on the other steps stores nothing of the account; on
    // notifications it asks for the permission, whose answer is unused.
    void continueThroughTheSteps()
    {
        FakeOnboardingServices fake;
        OnboardingModel model;
        model.setServices(fake.services());
        model.continueStep();
        // Continue runs as a save even where nothing is stored, so the test spins for the new step
        // instead of reading it at once.
        QVERIFY(spinUntil([&] { return model.step() == Step::drafts; }));
        QVERIFY(fake.calls.isEmpty());
        // Skipping drafts keeps "settings" and "update" out of the list compared at the end.
        model.skip();
        QCOMPARE(model.step(), Step::labels);
        model.continueStep();
        QVERIFY(spinUntil([&] { return model.step() == Step::notifications; }));
        // Leaving the labels step by Continue only notes that labels are wanted. No create is
        // recorded by the end of this test; the making belongs to the last step.
        QVERIFY(model.makesLabels());
        model.continueStep();
        QVERIFY(spinUntil([&] { return model.step() == Step::zero; }));
        QCOMPARE(fake.calls, QStringList({"permission"}));
    }

    void backAndSkipSaveNothingAndClearTheError()
    {
        FakeOnboardingServices fake;
        // Stays set for the whole test, so both presses of Continue on drafts fail and leave an
        // error to clear.
        fake.updateFailure = QStringLiteral("Disk full.");
        OnboardingModel model;
        model.setServices(fake.services());
        model.skip();
        model.setAbout(QStringLiteral("Kept"));
        model.continueStep();
        // Spins on the error itself, as that is what back() and skip() have to remove.
        QVERIFY(spinUntil([&] { return model.error().has_value(); }));
        model.back();
        QCOMPARE(model.step(), Step::theme);
        QVERIFY(!model.error());
        // Going back drops the error but not the typed text.
        QCOMPARE(model.about(), "Kept");
        model.back(); // nothing before the first step
        QCOMPARE(model.step(), Step::theme);
        model.skip();
        model.continueStep();
        QVERIFY(spinUntil([&] { return model.error().has_value(); }));
        // Four calls by now: each of the two failed saves read the settings and tried the update.
        // Skip must add none.
        const int callsBefore = int(fake.calls.size());
        model.skip();
        QCOMPARE(model.step(), Step::labels);
        QVERIFY(!model.error());
        QCOMPARE(fake.calls.size(), callsBefore);
    }

    void theStoredSettingsAreReadOnce_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("about");
        QTest::addColumn<QStringList>("excluded");
        // The stored text fills the field only when the field is empty as the read ends well.
        QTest::newRow("an empty About takes the stored one") << false << ""
                                                             << "Stored about" << QStringList({"Label_7", "Label_9"});
        // The two parts are decided apart: typed text keeps the stored About out, but the
        // exclusions are taken over anyway.
        QTest::newRow("typed text stays, the exclusions come") << false << "Mine"
                                                               << "Mine" << QStringList({"Label_7", "Label_9"});
        // The check for an empty field does not trim, unlike the save, so a single space is enough
        // to keep the stored text out.
        QTest::newRow("white space counts as typed") << false << " "
                                                     << " " << QStringList({"Label_7", "Label_9"});
        QTest::newRow("a failed read changes nothing") << true << ""
                                                       << "" << QStringList();
    }
    void theStoredSettingsAreReadOnce()
    {
        QFETCH(bool, readFails);
        QFETCH(QString, typed);
        QFETCH(QString, about);
        QFETCH(QStringList, excluded);
        FakeOnboardingServices fake;
        if (readFails)
            fake.readFailure = QStringLiteral("Locked.");
        OnboardingModel model;
        model.setServices(fake.services());
        model.setAbout(typed);
        model.loadDrafts();
        // Set when the read starts and not when it succeeds, so a read that fails is not tried
        // again by the second call below.
        QVERIFY(model.didLoadDrafts());
        QVERIFY(spinUntil([&] { return fake.calls.size() == 1; }));
        // The call is recorded before the answer reaches the model, so the test waits a little
        // more for the text and exclusions to land.
        QTest::qWait(10);
        model.loadDrafts();
        QTest::qWait(10);
        // One read for two calls of loadDrafts(), in the row with the failing read as well.
        QCOMPARE(fake.calls, QStringList({"settings"}));
        QCOMPARE(model.about(), about);
        QCOMPARE(model.drafts().excludedLabelIds, excluded);
        // The switch stays on whatever was stored.
        QVERIFY(model.draftsEnabled());
    }

    void addLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("added");
        // Both texts are stored trimmed; the checks at the end of the test expect them without the
        // spaces and the line break.
        QTest::newRow("a new name") << "  Receipts\n"
                                    << " Receipts and invoices " << true;
        // Names that differ only in case count as the same label, so "urgent" is refused beside
        // "Urgent".
        QTest::newRow("a built-in name in other case") << "urgent"
                                                       << "Anything" << false;
        // The name is trimmed before it is compared, so spaces cannot make a second "To Do".
        QTest::newRow("a built-in name with spaces around") << "  To Do  "
                                                            << "Anything" << false;
        QTest::newRow("an empty description") << "Receipts"
                                              << "" << false;
        QTest::newRow("a blank description") << "Receipts"
                                             << " \t\n"
                                             << false;
        QTest::newRow("a blank name") << "\n \t"
                                      << "Receipts" << false;
    }
    void addLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, added);
        OnboardingModel model;
        // Attached before the call, to show that a refused label leaves the view without any
        // signal.
        QSignalSpy inserted(model.labelOptions(), &QAbstractItemModel::rowsInserted);
        QCOMPARE(model.addLabel(name, description, LabelColor::green), added);
        QCOMPARE(model.labelOptions()->count(), added ? 5 : 4);
        QCOMPARE(inserted.count(), added ? 1 : 0);
        if (!added)
            return;
        const OnboardingLabel &label = model.labelOptions()->labels().last();
        QCOMPARE(label.name, "Receipts");
        QCOMPARE(label.description, "Receipts and invoices");
        QCOMPARE(label.summary, label.description);
        QCOMPARE(label.gmailColor, LabelColor::green);
        // An added label starts switched on.
        QVERIFY(model.enabledLabels().contains("Receipts"));
        // Argument 1 of rowsInserted is the first new row: the four proposals fill rows 0 to 3, so
        // the new label is row 4.
        QCOMPARE(inserted.first().at(1).toInt(), 4);
    }

    void updateLabel_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("summary"); // of the changed entry
        // Position 1 is Urgent, the label that the changing rows edit.
        const QString urgentDescription = OnboardingLabel::core().at(1).description;
        const QString urgentSummary = OnboardingLabel::core().at(1).summary;
        // A label's own entry does not count as a duplicate; otherwise changing the case of its
        // name would be refused.
        QTest::newRow("only the case of its own name") << "Urgent"
                                                       << "URGENT" << urgentDescription << true << urgentSummary;
        // The description is compared after trimming, so the two added spaces do not count as a
        // change and the short summary survives.
        QTest::newRow("same description keeps the summary")
            << "Urgent"
            << " Today " << urgentDescription + "  " << true << urgentSummary;
        // The old summary would no longer fit the new description, so the description takes its
        // place.
        QTest::newRow("a new description replaces the summary") << "Urgent"
                                                                << "Urgent"
                                                                << "Fires" << true << "Fires";
        // Another entry's name is refused whatever its case, by the same rule as for adding.
        QTest::newRow("another label's name in other case") << "Urgent"
                                                            << "to do"
                                                            << "Fires" << false << "";
        // The label to change is looked up by its exact name, although the check for duplicates
        // ignores case.
        QTest::newRow("no label of that exact name") << "urgent"
                                                     << "Today"
                                                     << "Fires" << false << "";
        QTest::newRow("a blank name") << "Urgent"
                                      << "  "
                                      << "Fires" << false << "";
        QTest::newRow("a blank description") << "Urgent"
                                             << "Today"
                                             << "\n"
                                             << false << "";
    }
    void updateLabel()
    {
        QFETCH(QString, old);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, changed);
        QFETCH(QString, summary);
        OnboardingModel model;
        const QList<OnboardingLabel> before = model.labelOptions()->labels();
        // Counts changes of rows: none for a refused edit, one for an accepted edit.
        QSignalSpy rows(model.labelOptions(), &QAbstractItemModel::dataChanged);
        QCOMPARE(model.updateLabel(old, name, description, LabelColor::teal), changed);
        if (!changed) {
            QCOMPARE(model.labelOptions()->labels(), before);
            QCOMPARE(rows.count(), 0);
            return;
        }
        const OnboardingLabel &label = model.labelOptions()->labels().at(1);
        QCOMPARE(label.name, name.trimmed());
        QCOMPARE(label.summary, summary);
        QCOMPARE(label.description, description.trimmed());
        QCOMPARE(label.gmailColor, LabelColor::teal);
        // The id survives a rename, so it still points to the same label when the name no longer
        // does.
        QCOMPARE(label.id, before.at(1).id);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.first().at(0).toModelIndex().row(), 1);
        QVERIFY(model.enabledLabels().contains(name.trimmed()));
        // The set of enabled names is case-sensitive: after "Urgent" becomes "URGENT", the old
        // spelling must be gone. Only a row that keeps the exact name may still contain it.
        QVERIFY(name.trimmed() == old || !model.enabledLabels().contains(old));
    }

    // The switch is stored under the label's name, so a rename has to move the entry, and a label
    // that was off must not come back on.
    void aRenameCarriesTheSwitch_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("switched on") << true;
        QTest::newRow("switched off") << false;
    }
    void aRenameCarriesTheSwitch()
    {
        QFETCH(bool, on);
        OnboardingModel model;
        model.setLabelOn("Follow Up", on);
        QVERIFY(model.updateLabel("Follow Up", "Later", "Come back", LabelColor::purple));
        QCOMPARE(model.enabledLabels().contains("Later"), on);
        QVERIFY(!model.enabledLabels().contains("Follow Up"));
        // Row 3 is the renamed label. The role must agree with the set, or the view would show a
        // switch that differs from what gets made.
        QCOMPARE(model.labelOptions()->data(model.labelOptions()->index(3), OnboardingLabelList::IsOnRole).toBool(),
                 on);
        QCOMPARE(labelNamed(model, "Later").summary, "Come back");
    }

    void switchingALabelChangesOnlyItsRow()
    {
        OnboardingModel model;
        QSignalSpy rows(model.labelOptions(), &QAbstractItemModel::dataChanged);
        model.setLabelOn("Urgent", false);
        // Repeats the same value on purpose: the count of one below shows that a switch without
        // effect sends no signal.
        model.setLabelOn("Urgent", false);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.first().at(0).toModelIndex().row(), 1);
        QVERIFY(!model.enabledLabels().contains("Urgent"));
        model.setLabelOn("Urgent", true);
        QVERIFY(model.enabledLabels().contains("Urgent"));
    }

    void nextLabelColor()
    {
        OnboardingModel model;
        // Blue, red, orange and purple belong to the four proposals, so green is the first free
        // color.
        QCOMPARE(model.nextLabelColor(), LabelColor::green);
        QVERIFY(model.addLabel("One", "One", LabelColor::green));
        QCOMPARE(model.nextLabelColor(), LabelColor::teal);
        // Both strings count: a green background on another text is no green.
        QVERIFY(model.addLabel("Two", "Two", LabelColor(LabelColor::teal.backgroundColor, "#000000")));
        // Still teal: the label just added shares only teal's background, so teal itself counts as
        // free.
        QCOMPARE(model.nextLabelColor(), LabelColor::teal);
        QVERIFY(model.addLabel("Three", "Three", LabelColor::teal));
        QVERIFY(model.addLabel("Four", "Four", LabelColor::pink));
        // Green, teal and pink are now taken besides the four proposals, which leaves gray.
        QCOMPARE(model.nextLabelColor(), LabelColor::gray);
        QVERIFY(model.addLabel("Five", "Five", LabelColor::gray));
        // With gray taken too, gray is given again, so a label can be added even when no free
        // color is left.
        QCOMPARE(model.nextLabelColor(), LabelColor::gray);
    }

    void zeroCount()
    {
        FakeOnboardingServices fake;
        OnboardingModel model;
        model.setServices(fake.services());
        QCOMPARE(model.zeroCount(), 0); // no dates yet
        // Inbox dates are seconds since the epoch held as doubles, so the cutoff is converted to
        // the same unit.
        const double at = double(fake.cutoff.toSecsSinceEpoch());
        // Two dates before the cutoff, one exactly on it and one after it: only at - 60 and at - 1
        // count.
        model.setInboxDates(QList<double>{at - 60, at - 1, at, at + 5});
        // The one exactly at the cutoff is not older.
        QCOMPARE(model.zeroCount(), 2);
        // An inbox without mail gives 0, the same count as dates that have not arrived.
        model.setInboxDates(QList<double>{});
        QCOMPARE(model.zeroCount(), 0);
    }

    void isSynced_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("initial");
        QTest::addColumn<bool>("synced");
        // Idle alone is not enough: before the first sync has ended, the inbox is not complete.
        QTest::newRow("before anything") << "idle" << true << false;
        QTest::newRow("the first full sync") << "full" << true << false;
        // A full sync counts as not synced even when it is not the first, while a history sync,
        // two rows below, does count.
        QTest::newRow("a later full sync") << "full" << false << false;
        QTest::newRow("failed after the first") << "error" << false << false;
        QTest::newRow("a history sync") << "partial" << false << true;
        QTest::newRow("idle after the first") << "idle" << false << true;
    }
    void isSynced()
    {
        QFETCH(QString, phase);
        QFETCH(bool, initial);
        QFETCH(bool, synced);
        SyncStatus status = SyncStatus::idle;
        // Dereferenced without a check, so the phase column must hold names that fromRawValue()
        // knows.
        status.phase = *SyncStatus::Phase::fromRawValue(phase);
        status.isInitialSync = initial;
        QCOMPARE(OnboardingModel::isSynced(status), synced);
        OnboardingModel model;
        QSignalSpy footer(&model, &OnboardingModel::footerChanged);
        model.setSyncStatus(status);
        QCOMPARE(model.isSynced(), synced);
        // A new model is not synced, so only a status that turns the answer to true may announce a
        // new footer. An unsynced one changes nothing and must stay silent.
        QCOMPARE(footer.count(), synced ? 1 : 0);
    }

    // A save that ends after the screen's model, or the account it was
    // made for, went touches nothing.
    void aLateSaveTouchesNothing()
    {
        FakeOnboardingServices fake;
        fake.gate.emplace();
        auto model = std::make_unique<OnboardingModel>();
        model->setServices(fake.services());
        model->skip();
        model->continueStep();
        QVERIFY(spinUntil([&] { return fake.calls.size() == 1; }));
        // The model goes while its save waits in the read of the settings.
        model.reset();
        fake.gate->set();
        // The save still runs on to its write, so the user's choice is not lost with the screen.
        // For this the coroutine must not reach its services or values through the destroyed
        // model.
        QVERIFY(spinUntil([&] { return fake.updates.size() == 1; }));

        FakeOnboardingServices first;
        first.gate.emplace();
        // Makes the late save end in an error, which would show up in the model if its result were
        // not dropped.
        first.updateFailure = QStringLiteral("Late failure.");
        OnboardingModel switched;
        switched.setServices(first.services());
        switched.skip();
        switched.continueStep();
        // Starts a second late call beside the save, a read that would fill the empty About with
        // the stored text.
        switched.loadDrafts();
        // Two calls, the save's read and the loading of the drafts, both held at the same gate.
        QVERIFY(spinUntil([&] { return first.calls.size() == 2; }));
        FakeOnboardingServices second;
        switched.setServices(second.services());
        // The new services start with a clear state at once, although the save for the old ones is
        // still held.
        QVERIFY(!switched.isSaving());
        first.gate->set();
        // No change is expected, so there is nothing to spin on. The wait lets both old calls end
        // before the checks.
        QTest::qWait(20);
        // A late save must not move the new account's onboarding on to the labels step.
        QCOMPARE(switched.step(), Step::drafts);
        QVERIFY(!switched.error());
        // The late read found "Stored about" in the first fake; seeing it here would mix one
        // account's text into the other's.
        QCOMPARE(switched.about(), QString());
        QVERIFY(!switched.isSaving());
    }
};

QH_TEST(OnboardingModelTests)

#include "OnboardingModelTests.moc"
