/*
 * Compares values derived for the onboarding screen with tables of expected results, then drives
 * the labels form against a real model. The footer, the measures and the colours are asked for
 * directly from their arguments. The form tests follow one path: give the form a model, open it
 * for a new or an existing label, set its fields, save or cancel, then read the outcome from the
 * form and from the model's label list. QTest runs a slot ending in _data before the slot of the
 * same name, and the column names must match the QFETCH names.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/onboarding/LabelsStepForm.h"
#include "ui/onboarding/OnboardingFooter.h"
#include "ui/onboarding/OnboardingModel.h"
#include "ui/onboarding/PanelColor.h"

#include "ui/kit/Appearance.h"

#include <QTest>

// What the onboarding screen derives from the model: the footer on every
// step, the panel's measures, the eyebrow, the colours and the labels form.
class OnboardingScreenTests : public QObject {
    Q_OBJECT

private slots:
    // The count of old mail matters at step 4: the notifications row passes 2 with the sync done
    // and still expects a plain Continue.
    void footer_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("saving");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<int>("old");
        QTest::addColumn<bool>("back");
        QTest::addColumn<QString>("skip"); // empty: none
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("returnKey");
        QTest::newRow("theme") << 0 << false << false << 0 << false << ""
                               << "Continue" << true << true;
        QTest::newRow("drafts") << 1 << false << false << 0 << true << "Skip"
                                << "Continue" << true << true;
        QTest::newRow("labels") << 2 << false << false << 0 << true << "Skip"
                                << "Continue" << true << true;
        QTest::newRow("notifications") << 3 << false << true << 2 << true << "Skip"
                                       << "Continue" << true << true;
        // Until the sync is done the count of 3 is not acted on, so step 4 keeps its plain title,
        // offers no skip and stays disabled.
        QTest::newRow("zero, not synced") << 4 << false << false << 3 << true << ""
                                          << "Open Inbox" << false << false;
        // With the sync done, 3 old messages change the title and bring a skip button; with 0, as
        // in the next row, there is nothing to put off and so no skip. Return does not continue in
        // either row, although the button is enabled.
        QTest::newRow("zero, old mail") << 4 << false << true << 3 << true << "Do This Later"
                                        << "Get Me to Zero" << true << false;
        QTest::newRow("zero, nothing old") << 4 << false << true << 0 << true << ""
                                           << "Open Inbox" << true << false;
        QTest::newRow("drafts, saving") << 1 << true << false << 0 << true << "Skip"
                                        << "Continue" << false << false;
        // Saving disables the button but leaves both titles alone, so the footer keeps its wording
        // while the work runs.
        QTest::newRow("zero, finishing") << 4 << true << true << 3 << true << "Do This Later"
                                         << "Get Me to Zero" << false << false;
    }
    void footer()
    {
        QFETCH(int, step);
        QFETCH(bool, saving);
        QFETCH(bool, synced);
        QFETCH(int, old);
        QFETCH(bool, back);
        QFETCH(QString, skip);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        QFETCH(bool, returnKey);
        // The table holds the step as a number and casts it here, so reordering OnboardingStep
        // would change which footer each row checks.
        const OnboardingFooter footer = OnboardingFooter::of(OnboardingStep(step), saving, synced, old);
        QCOMPARE(footer.showsBack, back);
        // A missing skip title and an empty one compare equal here, which lets the table write an
        // empty string for none.
        QCOMPARE(footer.skipTitle.value_or(QString()), skip);
        QCOMPARE(footer.continueTitle, title);
        QCOMPARE(footer.continueEnabled, enabled);
        // These two have no column because they follow from saving alone, whereas continueEnabled
        // also depends on the sync at step 4.
        QCOMPARE(footer.buttonsEnabled, !saving);
        QCOMPARE(footer.showsSpinner, saving);
        QCOMPARE(footer.returnContinues, returnKey);
        // A text field with the keyboard keeps Return for itself.
        QCOMPARE(footer.returnPressesContinue(false), returnKey);
        QVERIFY(!footer.returnPressesContinue(true));
    }

    // The rows fit 40% of the window held between 400 and 480, with both bounds multiplied by the
    // zoom but not the 40%. At 1100 that gives 440; at 900 it gives 360, raised to 400. A window
    // of 1400 gives 560, cut to 480 at zoom 1, kept at 1.25 (bounds 500 and 600) and raised to 800
    // at 2.0.
    void panelWidth_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("width");
        QTest::newRow("1400") << 1400.0 << 1.0 << 480.0;
        QTest::newRow("1200") << 1200.0 << 1.0 << 480.0;
        QTest::newRow("1100") << 1100.0 << 1.0 << 440.0;
        QTest::newRow("900") << 900.0 << 1.0 << 400.0;
        QTest::newRow("600") << 600.0 << 1.0 << 400.0;
        QTest::newRow("1400 at 1.25") << 1400.0 << 1.25 << 560.0;
        QTest::newRow("1400 at 2.0: the lower bound") << 1400.0 << 2.0 << 800.0;
    }
    void panelWidth()
    {
        QFETCH(double, window);
        QFETCH(double, zoom);
        QFETCH(double, width);
        // QCOMPARE allows doubles a tiny relative difference, so a product need not be exact to
        // the last bit.
        QCOMPARE(OnboardingModel::panelWidth(window, zoom), width);
    }

    // The rows fit 13% of the panel held between 24 and 140, again with zoomed bounds. A panel of
    // 1200 gives 156, cut to 140 at zoom 1 but kept at 2.0, where the upper bound is 280. A panel
    // of 150 gives 19.5, so the lower bound decides: 24, or 48 at 2.0.
    void topSpace_data()
    {
        QTest::addColumn<double>("panel");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("space");
        QTest::newRow("800") << 800.0 << 1.0 << 104.0;
        QTest::newRow("500") << 500.0 << 1.0 << 65.0;
        QTest::newRow("150: lower bound") << 150.0 << 1.0 << 24.0;
        QTest::newRow("1200: upper bound") << 1200.0 << 1.0 << 140.0;
        QTest::newRow("150 at 2.0") << 150.0 << 2.0 << 48.0;
        QTest::newRow("1200 at 2.0") << 1200.0 << 2.0 << 156.0;
    }
    void topSpace()
    {
        QFETCH(double, panel);
        QFETCH(double, zoom);
        QFETCH(double, space);
        QCOMPARE(OnboardingModel::topSpace(panel, zoom), space);
    }

    void panelColours()
    {
        QCOMPARE(PanelColor::line(false), QColor(0xE5, 0xE5, 0xE5));
        QCOMPARE(PanelColor::line(true), QColor(0x2E, 0x2E, 0x2E));
        QCOMPARE(PanelColor::background(false), QColor(0xFF, 0xFF, 0xFF));
        QCOMPARE(PanelColor::background(true), QColor(0x17, 0x17, 0x17));
        // The shared instance follows the look without reopening anything.
        Appearance &look = Appearance::shared();
        // The look is shared with other tests in the process, so its value is kept and put back at
        // the end. It is optional because having no look applied is a state of its own.
        const std::optional<bool> before = look.applied();
        // One object is read under both looks, which shows that the colour is not fixed when the
        // object is made.
        PanelColor colors;
        look.setApplied(false);
        QCOMPARE(colors.line(), QColor(0xE5, 0xE5, 0xE5));
        look.setApplied(true);
        QCOMPARE(colors.line(), QColor(0x2E, 0x2E, 0x2E));
        look.setApplied(before);
    }

    void theFormOpens()
    {
        OnboardingModel model;
        LabelsStepForm form;
        // The form is declared after the model and so destroyed first; the pointer it is given
        // stays valid for its whole life.
        form.setModel(&model);
        QCOMPARE(form.kind(), LabelsStepForm::Closed);
        form.openNew();
        QCOMPARE(form.kind(), LabelsStepForm::Adding);
        QCOMPARE(form.saveTitle(), "Add Label");
        QCOMPARE(form.color(), LabelColor::green);
        QCOMPARE(form.colorIndex(), 4);
        QCOMPARE(form.focusedField(), LabelsStepForm::NameField);
        QVERIFY(form.name().isEmpty());
        form.setName(QStringLiteral("Typed"));
        // Another form replaces this one, and its text is lost.
        form.openEdit(QStringLiteral("Urgent"));
        QCOMPARE(form.kind(), LabelsStepForm::Editing);
        QCOMPARE(form.editedName(), "Urgent");
        QCOMPARE(form.name(), "Urgent");
        QCOMPARE(form.description(), OnboardingLabel::core().at(1).description);
        QCOMPARE(form.color(), LabelColor::red);
        QCOMPARE(form.saveTitle(), "Save");
        // The lookup respects case. A name that is not found leaves the open form as it was, so it
        // still edits "Urgent".
        form.openEdit(QStringLiteral("urgent")); // no such exact name
        QCOMPARE(form.editedName(), "Urgent");
        form.cancel();
        QCOMPARE(form.kind(), LabelsStepForm::Closed);
        QCOMPARE(form.focusedField(), LabelsStepForm::NoField);
        // Opening, typing and cancelling leave the label list as it started; only a save may
        // change it.
        QCOMPARE(model.labelOptions()->labels(), OnboardingLabel::core());
    }

    void canSave_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("can");
        QTest::newRow("both") << "A"
                              << "B" << true;
        QTest::newRow("empty name") << ""
                                    << "B" << false;
        QTest::newRow("spaces and tabs") << " \t"
                                         << "B" << false;
        QTest::newRow("blank description") << "A"
                                           << "\t " << false;
        // The blank check covers spaces and tabs but not line breaks. A true canSave() is
        // therefore no promise that save() accepts the form: savingTheForm refuses a description
        // made of line breaks.
        QTest::newRow("a line break passes here") << "A"
                                                  << "\n"
                                                  << true;
    }
    void canSave()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, can);
        LabelsStepForm form;
        form.setName(name);
        form.setDescription(description);
        QCOMPARE(form.canSave(), can);
    }

    void savingTheForm_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a new label") << true << "Receipts"
                                     << "Receipts and invoices" << true;
        QTest::newRow("a line-break description is refused") << true << "Receipts"
                                                             << "\n\n"
                                                             << false;
        // Names clash without regard to case when saving, unlike the exact lookup in openEdit().
        QTest::newRow("a taken name in other case") << true << "to do"
                                                    << "Tasks" << false;
        QTest::newRow("a rename") << false << "Today"
                                  << "Fires" << true;
        QTest::newRow("a rename onto another label") << false << "Follow up"
                                                     << "Fires" << false;
    }
    void savingTheForm()
    {
        QFETCH(bool, adding);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, taken);
        OnboardingModel model;
        LabelsStepForm form;
        form.setModel(&model);
        // Renames start from "Urgent", which sits at index 1 of the core labels; the check on the
        // saved label relies on that position.
        adding ? form.openNew() : form.openEdit(QStringLiteral("Urgent"));
        form.setName(name);
        form.setDescription(description);
        // Index 5 is teal, different from the green at index 4 that a new form starts with, so the
        // saved colour must come from this call.
        form.setColorIndex(5);
        QCOMPARE(form.save(), taken);
        QCOMPARE(form.kind(),
                 taken ? LabelsStepForm::Closed : (adding ? LabelsStepForm::Adding : LabelsStepForm::Editing));
        // A refused form keeps its text.
        QCOMPARE(form.name(), name);
        // A refused save must leave the model's list unchanged, not just report false.
        if (!taken) {
            QCOMPARE(model.labelOptions()->labels(), OnboardingLabel::core());
            return;
        }
        // A new label is expected at index 4, while a renamed one keeps its place at index 1.
        const OnboardingLabel &label = model.labelOptions()->labels().at(adding ? 4 : 1);
        QCOMPARE(label.name, name);
        QCOMPARE(label.gmailColor, LabelColor::teal);
        // The saved label is enabled under its new name, after a rename as well as after adding.
        QVERIFY(model.enabledLabels().contains(name));
    }

    // Surrounding blanks, letter case and a missing # are accepted, but exactly six hexadecimal
    // digits must remain. Five digits, or a g among them, give the fallback grey instead of an
    // error.
    void labelColours_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("color");
        QTest::newRow("a preset") << "#3c78d8" << QColor(0x3c, 0x78, 0xd8);
        QTest::newRow("upper case, spaces, no #") << " \t3C78D8 " << QColor(0x3c, 0x78, 0xd8);
        QTest::newRow("too short: grey") << "#3c78d" << QColor(0x8e, 0x8e, 0x93);
        QTest::newRow("not hexadecimal: grey") << "#3c78dg" << QColor(0x8e, 0x8e, 0x93);
    }
    void labelColours()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, color);
        QCOMPARE(LabelsStepForm::colorOf(hex), color);
    }
};

QH_TEST(OnboardingScreenTests)

#include "OnboardingScreenTests.moc"
