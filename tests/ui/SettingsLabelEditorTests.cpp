/*
 * Tests the sheet that edits one smart label and the dialog that lists suggested ones, both
 * connected to a scripted service. A test sets the answers, fills in the model's inputs, starts an
 * action and waits with the QTRY macros, which run the event loop until the result shows. Where
 * the state during an action matters, a gate is placed first, the model is examined while the call
 * hangs, and the gate is then set. The recorded calls show which text reached the service and that
 * nothing was sent twice.
 */
#include "SettingsSmartLabelFake.h"
#include "TestMain.h"

#include "ui/settings/SmartLabelSheetModel.h"
#include "ui/settings/SuggestionsDialogModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

namespace {
LabelRecord userLabel(QString id, QString name, std::optional<QString> color = std::nullopt)
{
    LabelRecord label;
    label.id = std::move(id);
    label.name = std::move(name);
    label.type = QStringLiteral("user");
    label.backgroundColor = std::move(color);
    return label;
}

// Builds a trial result whose first match has an empty subject, to exercise the replacement text.
// For example, trial(3) holds t0 without a subject, t1 with Invoice 1 and t2 with Invoice 2, out
// of 50 checked conversations.
SmartLabelTest trial(int matches, qint64 checked = 50)
{
    SmartLabelTest test;
    test.checked = checked;
    for (int i = 0; i < matches; ++i)
        test.matches.append({QStringLiteral("t%1").arg(i),
                             i == 0 ? QString() : QStringLiteral("Invoice %1").arg(i),
                             QStringLiteral("Billing <bills@example.com>"),
                             0.9,
                             {}});
    return test;
}

// A sheet model joined to its own fake service. The callbacks capture the address of this struct
// and of the fake in it, so a Sheet must stay where it was built. The fake is declared before the
// model and so is destroyed after it.
struct Sheet {
    FakeSmartLabels labels;
    int saves = 0;
    // Held by pointer so that a test can destroy the model while a save is running and the fake
    // lives on.
    std::unique_ptr<SmartLabelSheetModel> model = std::make_unique<SmartLabelSheetModel>();

    explicit Sheet(SmartLabelSheetModel::Options options = {})
    {
        // Replaces a callback already in the options, so that the count of saves belongs to this
        // struct and survives the model.
        options.onSaved = [this] { ++saves; };
        model->setUp(std::move(options), labels.service());
    }
    // Options for a label that exists already; a Sheet built without them creates a new label.
    static SmartLabelSheetModel::Options editing(SmartLabel label, bool activating = false,
                                                 std::optional<QString> suggested = std::nullopt)
    {
        SmartLabelSheetModel::Options options;
        options.editing = std::move(label);
        options.activating = activating;
        options.suggestedDescription = std::move(suggested);
        return options;
    }
};
} // namespace

class SettingsLabelEditorTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The label's own description wins over a suggested one, which only fills an empty field.
    // Activating makes the sheet start switched on although the stored label is off.
    void startingValues_data()
    {
        QTest::addColumn<SmartLabel>("label");
        QTest::addColumn<bool>("activating");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("active");
        QTest::newRow("own description") << smartLabel("L", "Bills", "Mine", true) << false << "Theirs"
                                         << "Mine" << true;
        QTest::newRow("suggested") << smartLabel("L", "Bills", "", false) << false << "Theirs"
                                   << "Theirs" << false;
        QTest::newRow("off, activating") << smartLabel("L", "Bills", "x", false) << true << ""
                                         << "x" << true;
    }
    void startingValues()
    {
        QFETCH(SmartLabel, label);
        QFETCH(bool, activating);
        QFETCH(QString, suggested);
        QFETCH(QString, description);
        QFETCH(bool, active);
        // The column holds plain strings, so an empty cell is turned into an absent suggestion
        // here.
        Sheet sheet(
            Sheet::editing(label, activating, suggested.isEmpty() ? std::nullopt : std::optional<QString>(suggested)));
        QCOMPARE(sheet.model->description(), description);
        QCOMPARE(sheet.model->isActive(), active);
    }

    // Saving needs a name that is more than spaces. A trial is content with either text, so a
    // blank name with a description can be tested but not saved.
    void nameHintsAndButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<bool>("canTest");
        QTest::newRow("only spaces") << "   "
                                     << ""
                                     << "" << false << false;
        QTest::newRow("spaces, described") << "   "
                                           << "Bills"
                                           << "" << false << true;
        // The name is compared without outer spaces and without regard to case, so it finds the
        // user label Invoices set up below.
        QTest::newRow("existing, other case and spaces") << "  invoices "
                                                         << ""
                                                         << "Uses your existing Gmail label" << true << true;
        // Only the user labels handed to the sheet count as existing, and the single one here is
        // Invoices.
        QTest::newRow("built-in is new") << "INBOX"
                                         << ""
                                         << "Creates a new Gmail label" << true << true;
    }
    void nameHintsAndButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, hint);
        QFETCH(bool, canSave);
        QFETCH(bool, canTest);
        SmartLabelSheetModel::Options options;
        options.userLabels = {userLabel("Label_1", "Invoices")};
        Sheet sheet(options);
        sheet.model->setName(name);
        sheet.model->setDescription(description);
        QCOMPARE(sheet.model->nameHint(), hint);
        QCOMPARE(sheet.model->canSave(), canSave);
        QCOMPARE(sheet.model->canTest(), canTest);
    }

    // At most six matches get a row and the rest are summed up: 7 gives six rows and "and 1 more",
    // while 6 is the limit at which that line stays empty. No match has a sentence of its own.
    void trialResults_data()
    {
        QTest::addColumn<int>("matches");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("more");
        QTest::newRow("seven") << 7 << "7 of 50 conversations match" << 6 << "and 1 more";
        QTest::newRow("six") << 6 << "6 of 50 conversations match" << 6 << "";
        QTest::newRow("none") << 0 << "No match in 50 conversations." << 0 << "";
    }
    void trialResults()
    {
        QFETCH(int, matches);
        QFETCH(QString, summary);
        QFETCH(int, rows);
        QFETCH(QString, more);
        Sheet sheet;
        sheet.labels.testResult = trial(matches);
        // Must be in place before runTest(), because the fake looks for the gate while handling
        // the call.
        sheet.labels.testGate.emplace();
        sheet.model->setName(QStringLiteral(" Invoices "));
        sheet.model->setDescription(QStringLiteral("Bills "));
        sheet.model->runTest();
        QVERIFY(sheet.model->isTesting());
        // Both texts are filled in, so only the running trial can turn the button off.
        QVERIFY(!sheet.model->canTest());
        sheet.labels.testGate->set();
        QTRY_VERIFY(!sheet.model->isTesting());
        // Name and description reach the service without their outer spaces, together with a limit
        // of 50 conversations.
        QCOMPARE(sheet.labels.calls, QStringList{"test \"Invoices\" \"Bills\" 50"});
        QCOMPARE(sheet.model->testSummary(), summary);
        QCOMPARE(sheet.model->testRows().size(), rows);
        QCOMPARE(sheet.model->testMore(), more);
        // The front row is t0, the one built without a subject.
        if (rows > 0)
            QCOMPARE(sheet.model->testRows().front().toMap().value("subject").toString(),
                     QStringLiteral("(no subject)"));
        // Spaces at the ends change nothing; another text makes it stale.
        sheet.model->setDescription(QStringLiteral(" Bills\n"));
        QVERIFY(sheet.model->isTestCurrent());
        QCOMPARE(sheet.model->testSummary(), summary);
        sheet.model->setDescription(QStringLiteral("Bills and receipts"));
        QVERIFY(!sheet.model->isTestCurrent());
        // Old figures stay visible and are marked as stale, as in "7 of 50 conversations match
        // (before your last change)". The sentence for no match is left without the mark.
        QCOMPARE(sheet.model->testSummary(), matches ? summary + " (before your last change)" : summary);
    }

    void aTrialEndedByClosingIsDropped()
    {
        Sheet sheet;
        sheet.labels.testResult = trial(3);
        sheet.labels.testGate.emplace();
        sheet.model->setDescription(QStringLiteral("Bills"));
        sheet.model->runTest();
        // Closing comes before the gate opens, so the trial's answer arrives at a sheet that has
        // ended it.
        sheet.model->close();
        sheet.labels.testGate->set();
        // Lets the late answer get through to the model. A waiting macro would not do, since the
        // expected state holds from the start.
        QCoreApplication::processEvents();
        QVERIFY(!sheet.model->hasTest());
    }

    // An update sends the id, description and switch but not the name typed into the sheet. A new
    // label's name is passed on with its outer spaces, unlike in a trial. Saving a label that is
    // off closes the sheet without calling onSaved, hence the 0.
    void savingCallsOnSaved_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("saves");
        QTest::newRow("existing, active") << false << true << "update L \"Bills\" on" << 1;
        QTest::newRow("existing, off") << false << false << "update L \"Bills\" off" << 0;
        QTest::newRow("new") << true << true << "create \" Invoices \" \"Bills\"" << 1;
    }
    void savingCallsOnSaved()
    {
        QFETCH(bool, isNew);
        QFETCH(bool, active);
        QFETCH(QString, call);
        QFETCH(int, saves);
        Sheet sheet(isNew ? SmartLabelSheetModel::Options{} : Sheet::editing(smartLabel("L", "Bills", "Bills", true)));
        QSignalSpy dismissed(sheet.model.get(), &SmartLabelSheetModel::dismissRequested);
        sheet.model->setName(QStringLiteral(" Invoices "));
        sheet.model->setDescription(QStringLiteral("Bills"));
        sheet.model->setActive(active);
        sheet.model->save();
        // Looked at before the event loop runs, so that a second click straight after the first
        // cannot send the label again.
        QVERIFY(!sheet.model->canSave());
        QTRY_COMPARE(dismissed.count(), 1);
        QCOMPARE(sheet.labels.calls, QStringList{call});
        QCOMPARE(sheet.saves, saves);
    }

    // A failure keeps the input and makes the buttons usable again; a save
    // still ends after the sheet is gone and tells the pane.
    void failuresKeepTheInput()
    {
        Sheet sheet;
        sheet.labels.failsChanges = true;
        sheet.model->setName(QStringLiteral("Invoices"));
        sheet.model->save();
        QTRY_COMPARE(sheet.model->error(), QStringLiteral("You are offline."));
        QCOMPARE(sheet.model->name(), QStringLiteral("Invoices"));
        QVERIFY(sheet.model->canSave());
        // The failed attempt must not tell the pane that something was saved.
        QCOMPARE(sheet.saves, 0);

        sheet.labels.failsChanges = false;
        // Holds the second save open, so that the model can be destroyed in the middle of it.
        sheet.labels.changeGate.emplace();
        sheet.model->save();
        sheet.model.reset();
        sheet.labels.changeGate->set();
        // The running save must carry what it needs, onSaved included, because the model it began
        // in is already gone here.
        QTRY_COMPARE(sheet.saves, 1);
    }

    // Both comparisons ignore case. Invoices is dropped because invoices is a smart label already,
    // travel is joined to the existing label Travel with its id, and Receipts has no label yet, so
    // two of three suggestions remain.
    void suggestionsAreFilteredAndColoured()
    {
        FakeSmartLabels labels;
        labels.suggestions =
            QList<SmartLabelSuggestion>{{"Invoices", "Bills"}, {"travel", "Trips"}, {"Receipts", "Purchases"}};
        SuggestionsDialogModel dialog;
        dialog.setUp({userLabel("Label_7", "Travel", QStringLiteral("#16a766"))}, {"invoices"}, labels.service());
        dialog.open();
        QTRY_VERIFY(!dialog.isLoading());
        // Opening sends no request text and accepts cached suggestions; the suggest button, tested
        // below, asks for fresh ones.
        QCOMPARE(labels.calls, QStringList{"suggest none cached"});
        const QList<SuggestionRowsModel::Row> &rows = dialog.rows()->rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).suggestion.name, QStringLiteral("travel"));
        QCOMPARE(rows.at(0).existing->id, QStringLiteral("Label_7"));
        QVERIFY(!rows.at(1).existing);
        QCOMPARE(dialog.emptyText(), QString());
    }

    // A blank request is sent as an empty text, not as an absent one, and names the button
    // differently. A typed request is trimmed for the service.
    void suggestionLoads_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("call");
        QTest::newRow("blank") << "  \n"
                               << "Suggest Again"
                               << "suggest \"\" refresh";
        QTest::newRow("typed") << " finance mail "
                               << "Suggest"
                               << "suggest \"finance mail\" refresh";
    }
    void suggestionLoads()
    {
        QFETCH(QString, request);
        QFETCH(QString, button);
        QFETCH(QString, call);
        FakeSmartLabels labels;
        labels.suggestions = QList<SmartLabelSuggestion>{{"Invoices", "Bills"}};
        labels.suggestionsGate.emplace();
        SuggestionsDialogModel dialog;
        dialog.setUp({}, {"invoices"}, labels.service());
        dialog.setRequest(request);
        QCOMPARE(dialog.buttonTitle(), button);
        dialog.suggest();
        // A second request while one runs is dropped.
        dialog.suggest();
        // Opening while a load runs starts none either, which the single recorded call further
        // down confirms.
        dialog.open();
        QVERIFY(dialog.isLoading());
        // While the answer is awaited the list is empty too, but that must not yet be announced as
        // having no suggestions.
        QCOMPARE(dialog.emptyText(), QString());
        labels.suggestionsGate->set();
        QTRY_VERIFY(!dialog.isLoading());
        QCOMPARE(labels.calls, QStringList{call});
        // Trimming applies to the call only; the field keeps what was typed.
        QCOMPARE(dialog.request(), request);
        // Everything offered is a smart label already.
        QCOMPARE(dialog.emptyText(), QStringLiteral("No suggestions. Ask for the labels you want."));
    }

    void aFailureShowsOnlyWithNothingListed()
    {
        FakeSmartLabels labels;
        labels.suggestions = QList<SmartLabelSuggestion>{{"Travel", "Trips"}};
        SuggestionsDialogModel dialog;
        dialog.setUp({}, {}, labels.service());
        dialog.open();
        QTRY_VERIFY(!dialog.isLoading());
        // An absent list makes the fake's next answer a failure.
        labels.suggestions.reset();
        dialog.suggest();
        QTRY_VERIFY(!dialog.isLoading());
        QVERIFY(dialog.hasFailed());
        // The suggestion from the first load survives the failed one, so the dialog notes the
        // failure without putting a text in place of the list.
        QCOMPARE(dialog.rows()->rows().size(), 1);
        QCOMPARE(dialog.emptyText(), QString());

        // A second dialog meets the same failure with nothing loaded before, and here the text
        // appears.
        SuggestionsDialogModel fresh;
        fresh.setUp({}, {}, labels.service());
        fresh.open();
        QTRY_VERIFY(!fresh.isLoading());
        QCOMPARE(fresh.emptyText(), QStringLiteral("Suggestions are not available at the moment."));
    }
};

QH_TEST(SettingsLabelEditorTests)
#include "SettingsLabelEditorTests.moc"
