/*
 * Checks the miniature desktop of the onboarding from its plain rules up to its models. Functions
 * in PreviewContent turn a step and the enabled labels into a sidebar, rows, a window and a mail
 * thread; PreviewModel exposes these and recomputes them from inputs set by hand or from an
 * attached flow and store. PreviewTyping reveals the draft token by token and runs here on a
 * virtual clock, so the tests move time forward themselves and wait for a sleeper first.
 * PreviewBannerModel counts the deliveries of a sample banner as the settings change.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "StoreTestSupport.h"

#include "ui/kit/AppSettings.h"
#include "ui/onboarding/OnboardingModel.h"
#include "ui/onboarding/PreviewBannerModel.h"
#include "ui/onboarding/PreviewContent.h"
#include "ui/onboarding/PreviewModel.h"
#include "ui/onboarding/PreviewTyping.h"

#include "runtime/Clock.h"
#include "runtime/Tasks.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace PreviewContent;

namespace {

// The order matters, as chosen labels are expected in it. The colour of "Travel" cannot be read,
// which the test for the grey fallback relies on.
const QList<LabelOption> fiveOptions{
    {"Needs reply", "#3c78d8"}, {"Newsletters", "#e66550"}, {"Receipts", "#16a766"},
    {"Travel", "not a colour"}, {"Family", "#8e63ce"},
};

QStringList names(const QList<Label> &labels)
{
    QStringList result;
    for (const Label &label : labels)
        result.append(label.name);
    return result;
}

// A row without a label becomes a dash, so the result keeps one entry per row and shows where the
// labels sit.
QStringList rowLabels(const QList<PreviewContent::Row> &rows)
{
    QStringList result;
    for (const PreviewContent::Row &row : rows)
        result.append(row.label ? row.label->name : QStringLiteral("-"));
    return result;
}

} // namespace

// What the onboarding's miniature desktop shows for the flow's choices.
class PreviewTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so values kept in the
    // default QSettings do not carry over to the next one.
    void init() { QSettings().clear(); }

    // The sidebar and the rows' chips on each step for the enabled labels.
    void labelsAndRowsPerStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("sidebar");
        QTest::addColumn<QStringList>("rows"); // the ten rows' chips
        const QStringList none{"-", "-", "-", "-", "-", "-", "-", "-", "-", "-"};
        const QStringList all{"Needs reply", "Newsletters", "Receipts", "Travel", "Family"};
        QTest::newRow("theme shows none whatever is enabled") << "theme" << all << QStringList() << none;
        QTest::newRow("drafts shows none") << "drafts" << all << QStringList() << none;
        // The names are enabled in reverse, yet the sidebar follows the options. Of the five
        // labels, the first three go one by one to the first three rows.
        QTest::newRow("labels: five in the options' order, three on the rows")
            << "labels" << QStringList{"Family", "Travel", "Receipts", "Newsletters", "Needs reply"} << all
            << QStringList{"Needs reply", "Newsletters", "Receipts", "-", "-", "-", "-", "-", "-", "-"};
        QTest::newRow("one label lands on the first row only")
            << "notifications" << QStringList{"Receipts"} << QStringList{"Receipts"}
            << QStringList{"Receipts", "-", "-", "-", "-", "-", "-", "-", "-", "-"};
        QTest::newRow("a name matching no option is ignored")
            << "labels" << QStringList{"Unknown", "Travel"} << QStringList{"Travel"}
            << QStringList{"Travel", "-", "-", "-", "-", "-", "-", "-", "-", "-"};
        QTest::newRow("an unknown step reads as theme") << "nonsense" << all << QStringList() << none;
    }
    void labelsAndRowsPerStep()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, sidebar);
        QFETCH(QStringList, rows);
        // The set drops the order of the enabled names, so the order of the result can only come
        // from the options.
        const QList<Label> chosen =
            chosenLabels(stepFrom(step), fiveOptions, QSet<QString>(enabled.begin(), enabled.end()));
        QCOMPARE(names(sidebarFor(stepFrom(step), chosen)), sidebar);
        QCOMPARE(rowLabels(rowsFor(stepFrom(step), chosen)), rows);
    }

    void zeroStepIsEmptyAndWindowsPerStep()
    {
        const QSet<QString> enabled{"Receipts"};
        // The labels are chosen for a step that shows them, so the empty results below are due to
        // the zero step and not to a lack of labels.
        const QList<Label> chosen = chosenLabels(Step::labels, fiveOptions, enabled);
        QVERIFY(sidebarFor(Step::zero, chosen).isEmpty());
        QVERIFY(rowsFor(Step::zero, chosen).isEmpty());
        QCOMPARE(windowFor(Step::theme), Window::shared);
        QCOMPARE(windowFor(Step::labels), Window::shared);
        QCOMPARE(windowFor(Step::notifications), Window::shared);
        QCOMPARE(windowFor(Step::drafts), Window::drafts);
        QCOMPARE(windowFor(Step::zero), Window::zero);
        QVERIFY(showsBanner(Step::notifications));
        QVERIFY(!showsBanner(Step::labels));
    }

    void labelColoursFallBackToGrey()
    {
        const QList<Label> chosen = chosenLabels(Step::labels, fiveOptions, {"Needs reply", "Travel"});
        QCOMPARE(chosen.at(0).color, QColor(0x3c, 0x78, 0xd8));
        // "Travel" comes second because the options list it after "Needs reply".
        QCOMPARE(chosen.at(1).color, QColor(0x8e, 0x8e, 0x93));
    }

    void sampleInbox()
    {
        // Bound as a reference, since the last check compares the address of the list.
        const QList<PreviewContent::Row> &rows = fauxRows();
        QCOMPARE(rows.size(), 10);
        QCOMPARE(rows[0].from, sampleSender);
        QCOMPARE(rows[0].subject, QStringLiteral("Design review moved to Thursday"));
        QVERIFY(rows[0].isUnread && rows[1].isUnread && !rows[2].isUnread);
        QCOMPARE(rows[1].subject, QStringLiteral("Lunch next week?"));
        QCOMPARE(rows[2].subject, QStringLiteral("Contract draft v2, comments welcome"));
        QCOMPARE(rows[3].bars, PreviewContent::Row::Bars({84, 260}));
        QCOMPARE(rows[9].bars, PreviewContent::Row::Bars({80, 270}));
        // Labels show only on what rowsFor returns; the shared sample itself must stay without
        // them, or one step's labels would leak into the next.
        for (const PreviewContent::Row &row : rows)
            QVERIFY(!row.label);
        // The same object on every read.
        QCOMPARE(&fauxRows(), &rows);
    }

    // The signer is the first word of the account's name, else the default.
    void signer_data()
    {
        // An invalid QVariant stands for an account without a name and becomes an empty optional
        // in the test. This keeps it apart from the row with an empty string.
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("signer");
        QTest::newRow("no name") << QVariant() << defaultSignerName;
        QTest::newRow("first word") << QVariant("Ada Lovelace") << "Ada";
        QTest::newRow("leading spaces") << QVariant("   Grace  Hopper") << "Grace";
        QTest::newRow("spaces only") << QVariant("    ") << defaultSignerName;
        QTest::newRow("empty") << QVariant("") << defaultSignerName;
    }
    void signer()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, signer);
        const std::optional<QString> given = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
        QCOMPARE(signerFirstName(given), signer);
        // The same name goes through the whole draft, which must close with the signer on a line
        // of its own.
        const Thread thread = draftThread(true, given);
        QVERIFY(thread.draft->endsWith(QStringLiteral("\nBest,\n") + signer));
    }

    void replyIsExact()
    {
        const Thread off = draftThread(false, QStringLiteral("Ada Lovelace"));
        // With drafts off there is no draft at all, not an empty one, while the received message
        // is still there.
        QVERIFY(!off.draft);
        QCOMPARE(off.body, QStringLiteral("Hi! Can we move the design review to Thursday at 3? Two people are out on "
                                          "Wednesday, and I\u2019d like everyone there for the new flows."));
        const Thread on = draftThread(true, QStringLiteral("Ada Lovelace"));
        // The greeting takes the first word of the sample sender, and the signature the first word
        // of the account's name.
        const QString expected = QStringLiteral("Hi ") + sampleSender.split(' ').front()
                                 + QStringLiteral(",\n\nThursday at 3 works for me. I\u2019ll move the invite and "
                                                  "bring the updated flows.\n\nBest,\nAda");
        QCOMPARE(*on.draft, expected);
        // Two words of greeting, six and nine in the two sentences and two in the closing make 19.
        // The blank lines add none, as they belong to the word before them.
        QCOMPARE(PreviewTyping::tokens(*on.draft).size(), 19);
    }

    void sceneScale_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("scale");
        // The rows fit 0.85 * min(1, width / (700 * zoom)): here 350 / 700 = 0.5, which gives
        // 0.425. At 2000 wide the ratio is held at 1.
        QTest::newRow("350 wide at 1.0") << 350.0 << 1.0 << 0.425;
        QTest::newRow("1400 wide at 2.0") << 1400.0 << 2.0 << 0.85;
        QTest::newRow("wider than 700 z stays") << 2000.0 << 1.0 << 0.85;
        QTest::newRow("700 wide at 2.0 halves") << 700.0 << 2.0 << 0.425;
        QTest::newRow("no width") << 0.0 << 1.0 << 0.0;
    }
    void sceneScale()
    {
        QFETCH(double, width);
        QFETCH(double, zoom);
        QFETCH(double, scale);
        // qFuzzyCompare works relative to its operands and is of no use against zero, so 1 is
        // added to both sides for the row without width.
        QVERIFY(qFuzzyCompare(1 + PreviewContent::sceneScale(width, zoom), 1 + scale));
    }

    void miniWindowLengths_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("sidebar");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("lights");
        QTest::addColumn<double>("senderBar");
        // Lengths grow by 1.3 times the zoom: 150 becomes 195, 14 becomes 18.2, 12 becomes 15.6
        // and 84 becomes 109.2.
        QTest::newRow("1.0") << 1.0 << 195.0 << 18.2 << 15.6 << 109.2;
        QTest::newRow("2.0") << 2.0 << 390.0 << 36.4 << 31.2 << 218.4;
    }
    void miniWindowLengths()
    {
        QFETCH(double, zoom);
        QFETCH(double, sidebar);
        QFETCH(double, radius);
        QFETCH(double, lights);
        QFETCH(double, senderBar);
        QVERIFY(qFuzzyCompare(windowLength(150, zoom), sidebar));
        QVERIFY(qFuzzyCompare(windowLength(14, zoom), radius));
        QVERIFY(qFuzzyCompare(windowLength(12, zoom), lights));
        QVERIFY(qFuzzyCompare(windowLength(84, zoom), senderBar));
    }

    // The model QML binds: its outputs follow every input.
    void modelFollowsInputs()
    {
        PreviewModel model;
        QSignalSpy changed(&model, &PreviewModel::changed);
        // One option names its colour "backgroundColor" and the other "color"; both keys are read,
        // as the check on the label of the second row shows.
        model.setLabelOptions({QVariantMap{{"name", "Needs reply"}, {"backgroundColor", "#3c78d8"}},
                               QVariantMap{{"name", "Receipts"}, {"color", "#16a766"}}});
        model.setEnabledLabels({"Receipts", "Needs reply"});
        // The labels are set, but the model's starting step shows none until the step changes.
        QCOMPARE(model.sidebar().size(), 0);
        model.setStep("labels");
        QCOMPARE(model.sidebar().size(), 2);
        QCOMPARE(model.sidebar().at(1).toMap().value("name").toString(), QStringLiteral("Receipts"));
        QCOMPARE(model.rows().at(1).toMap().value("labelColor").value<QColor>(), QColor(0x16, 0xa7, 0x66));
        // There is a thread only on the drafts step.
        QVERIFY(model.thread().isEmpty());
        model.setStep("drafts");
        QCOMPARE(model.window(), QStringLiteral("drafts"));
        // Drafts are off in a new model, so the thread comes without one until the switch is set.
        QCOMPARE(model.thread().value("hasDraft").toBool(), false);
        model.setDraftsEnabled(true);
        model.setAccountName(QStringLiteral("Ada Lovelace"));
        QVERIFY(model.thread().value("draft").toString().endsWith("\nAda"));
        // An invalid QVariant takes the name away again, and the signature returns to the default.
        model.setAccountName(QVariant());
        QVERIFY(model.thread().value("draft").toString().endsWith("\n" + defaultSignerName));
        // Seven setters ran above. The check asks for a minimum of signals, not for an exact
        // count.
        QVERIFY(changed.count() >= 5);
    }

    // On the onboarding screen the picture follows the flow and the
    // account: its step, its proposals as switched and edited, the
    // auto-draft switch and the account holder's first name; inputs set by
    // hand are then ignored.
    void followsTheFlowAndTheAccount()
    {
        StoreFixture fixture;
        MailStore &store = fixture.launched();
        OnboardingModel flow;
        flow.setServices(OnboardingServices{});
        PreviewModel model;
        // From here on the model takes its step, labels and draft switch from the flow, and with
        // the store set it takes the name from the account.
        model.setFlow(&flow);
        model.setStore(&store);
        const QList<OnboardingLabel> &core = OnboardingLabel::core();
        QCOMPARE(model.window(), QStringLiteral("shared"));
        QVERIFY(model.sidebar().isEmpty());

        // The first skip leads to the drafts step. No account is stored yet, so the default name
        // signs, and the flow has drafts switched on from the start.
        flow.skip();
        QCOMPARE(model.window(), QStringLiteral("drafts"));
        QVERIFY(model.thread().value("draft").toString().endsWith("\n" + defaultSignerName));
        fixture.sql(QStringLiteral("INSERT INTO account (id, user_id, email, name, session_state) "
                                   "VALUES (1, 'u1', 'ada@example.com', 'Ada Lovelace', 'active')"));
        // The inserted row reaches the model through the store with some delay, so the test polls
        // for the new signature up to a limit instead of checking at once.
        QVERIFY(spinUntil([&] { return model.thread().value("draft").toString().endsWith("\nAda"); }, 5000));
        flow.setDraftsEnabled(false);
        QCOMPARE(model.thread().value("hasDraft").toBool(), false);
        // Both setters are ignored now: the flow still has drafts off, so no draft may come back.
        model.setAccountName(QStringLiteral("Grace Hopper"));
        model.setDraftsEnabled(true);
        QCOMPARE(model.thread().value("hasDraft").toBool(), false);

        flow.skip();
        // If this were obeyed, the sidebar would be empty, as the zero step shows none. It holds
        // all core labels instead, because the flow is on its labels step.
        model.setStep(QStringLiteral("zero"));
        QCOMPARE(model.sidebar().size(), core.size());
        // Three edits follow: one proposal is switched off, one is added and one is renamed. Each
        // must show in the sidebar without a further call on the model.
        flow.setLabelOn(core[1].name, false);
        QVERIFY(flow.addLabel(QStringLiteral("Travel"), QStringLiteral("Trips and tickets"),
                              LabelColor{QStringLiteral("#16a766"), QStringLiteral("#ffffff")}));
        QVERIFY(flow.updateLabel(core[0].name, QStringLiteral("Answer"), core[0].description, core[0].gmailColor));
        QStringList sidebar;
        for (const QVariant &label : model.sidebar())
            sidebar.append(label.toMap().value("name").toString());
        // The renamed label keeps the first place, the one at index 1 is missing, the others
        // follow in order and the added one comes last.
        QStringList expected{QStringLiteral("Answer")};
        for (int i = 2; i < core.size(); ++i)
            expected.append(core[i].name);
        expected.append(QStringLiteral("Travel"));
        QCOMPARE(sidebar, expected);
        // The second row takes the second label that is still on, which is the one at index 2 as
        // index 1 is off.
        QCOMPARE(model.rows().at(1).toMap().value("labelName").toString(), core[2].name);
        QCOMPARE(model.sidebar().last().toMap().value("color").value<QColor>(), QColor(0x16, 0xa7, 0x66));

        // The next two skips lead to the notifications step with its banner and then to the zero
        // step without rows.
        flow.skip();
        QVERIFY(model.showsBanner());
        flow.skip();
        QCOMPARE(model.window(), QStringLiteral("zero"));
        QVERIFY(model.rows().isEmpty());
    }

    // Tokens: each word with the space after it; leading space belongs to none.
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("spaces only") << " \n\t " << QStringList();
        QTest::newRow("leading space dropped, trailing kept") << "  Hi there \n" << QStringList{"Hi ", "there \n"};
        // Line breaks count as space, so both stay with "Hi," and "Best" starts clean. Joined
        // again, the tokens give the text from its first word on.
        QTest::newRow("blank line goes with the word before") << "Hi,\n\nBest" << QStringList{"Hi,\n\n", "Best"};
        // Words are split at white space only, so the two Chinese characters form one token.
        QTest::newRow("non-Latin words") << "Grüße 你好" << QStringList{"Grüße ", "你好"};
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tokens);
        QCOMPARE(PreviewTyping::tokens(text), tokens);
    }

    // The timeline on a virtual clock: 1.1 s reading, one token per 35-75 ms,
    // done 0.25 s after the last.
    void typingTimeline_data()
    {
        // A token's delay is 35 ms plus the random value, which is held to 40: 0 gives 35 ms,
        // while 40 and 99 both give 75 ms.
        QTest::addColumn<int>("randomValue");
        QTest::newRow("shortest delays") << 0;
        QTest::newRow("longest delays") << 40;
        QTest::newRow("out-of-range random is held to the range") << 99;
    }
    void typingTimeline()
    {
        QFETCH(int, randomValue);
        VirtualClock clock;
        PreviewTyping typing;
        typing.setClock(&clock);
        QList<int> asked;
        // The callback is given the highest value it may return. It records this, so that the end
        // of the test can check how often and with which limit it was asked.
        typing.setRandom([&](int most) {
            asked.append(most);
            return randomValue;
        });
        typing.setText(QStringLiteral("One two three"));
        typing.start();
        // Time may move only once the run is waiting on the clock; an advance before that would
        // pass without the run noticing.
        QVERIFY(clock.waitForSleepers(1));
        QCOMPARE(typing.phase(), PreviewTyping::Phase::reading);
        QVERIFY(typing.isPulsing());
        QCOMPARE(typing.shown(), 0);
        // Half-millisecond margins keep the checks clear of rounding.
        clock.advance(1.0995);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::reading);
        // This brings the total to 1.1005 s, just past the reading time.
        clock.advance(0.001);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::writing);
        QVERIFY(!typing.isPulsing());
        const double delay = (35 + std::min(randomValue, 40)) / 1000.0;
        // Stops 2 ms short of a full delay and then adds them, so the first token may appear
        // neither early nor late.
        clock.advance(delay - 0.002);
        QCOMPARE(typing.shown(), 0);
        clock.advance(0.002);
        QCOMPARE(typing.shown(), 1);
        QCOMPARE(typing.visibleText(), QStringLiteral("One "));
        // Two more delays bring the last two tokens. The phase stays at writing until the closing
        // pause of 0.25 s has passed too.
        clock.advance(2 * delay);
        QCOMPARE(typing.shown(), 3);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::writing);
        clock.advance(0.25);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::done);
        QCOMPARE(typing.visibleText(), QStringLiteral("One two three"));
        // One request per token, each with the limit 40 that separates the shortest delay from the
        // longest.
        QCOMPARE(asked, QList<int>({40, 40, 40}));
    }

    void reduceMotionShowsAllAtOnce()
    {
        VirtualClock clock;
        PreviewTyping typing;
        typing.setClock(&clock);
        typing.setReduceMotion(true);
        typing.setText(QStringLiteral("One two"));
        typing.start();
        // The clock is never advanced, so the run can only get to its end if it does not wait on
        // it at all.
        QVERIFY(spinUntil([&] { return typing.phase() == PreviewTyping::Phase::done; }, 2000));
        QCOMPARE(typing.shown(), 2);
        QVERIFY(!typing.isPulsing());
        QCOMPARE(clock.sleepers(), 0);
    }

    // The draft is signed with the account's name: markup in it is escaped
    // in the styled text, and only the cursor is styled.
    void draftMarkupShowsAsWritten()
    {
        VirtualClock clock;
        PreviewTyping typing;
        typing.setClock(&clock);
        // Zero gives the shortest delay, so each token takes exactly 35 ms.
        typing.setRandom([](int) { return 0; });
        typing.setText(QStringLiteral("Hi <img src=\"http://127.0.0.1:9/x\"> &amp;\nBest"));
        typing.start();
        QVERIFY(clock.waitForSleepers(1));
        // The reading time, two tokens and 1 ms of margin: the text shown ends after the opening
        // of the image tag, in the middle of the markup.
        clock.advance(1.1 + 0.035 * 2 + 0.001);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::writing);
        const QString writing = typing.styledText(QColor(0x19, 0x9f, 0x43));
        QVERIFY(writing.startsWith(QStringLiteral("Hi &lt;img ")));
        // While writing, a cursor block in the given colour closes the text. It is the only styled
        // part, so the colour must not reach the text itself.
        QVERIFY(writing.endsWith(QStringLiteral("<font color=\"#199f43\">\u258D</font>")));
        // Three of the five tokens are left: 3 * 35 ms and the pause of 250 ms make 355 ms, well
        // within the second.
        clock.advance(1);
        const QString done = typing.styledText(Qt::green);
        QVERIFY(!done.contains(QStringLiteral("<img")) && !done.contains(QStringLiteral("<font")));
        // An entity that was typed as text has its ampersand escaped again, so it shows as typed.
        // The line break turns into a break tag, since rich text would otherwise fold it into a
        // space.
        QVERIFY(done.contains(QStringLiteral("&amp;amp;<br>Best")));
    }

    void emptyTextRevealsNothingThenEnds()
    {
        VirtualClock clock;
        PreviewTyping typing;
        typing.setClock(&clock);
        typing.setRandom([](int) { return 0; });
        // Spaces alone give no tokens, yet the run still passes through reading and writing
        // instead of going straight to done.
        typing.setText(QStringLiteral("   "));
        typing.start();
        QVERIFY(clock.waitForSleepers(1));
        clock.advance(1.1);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::writing);
        clock.advance(0.035);
        QCOMPARE(typing.visibleText(), QString());
        clock.advance(0.25);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::done);
    }

    // A changed text restarts from the placeholder; the old run's waits
    // ending later change nothing, nor do those of a card that went.
    void lateRunsChangeNothing()
    {
        VirtualClock clock;
        PreviewTyping typing;
        typing.setClock(&clock);
        typing.setRandom([](int) { return 0; });
        typing.setText(QStringLiteral("a b c d e f"));
        typing.start();
        QVERIFY(clock.waitForSleepers(1));
        // The reading time, three tokens and 1 ms of margin stop the run halfway through its six
        // tokens.
        clock.advance(1.1 + 0.035 * 3 + 0.001);
        QCOMPARE(typing.shown(), 3);
        // The new text restarts the run by itself; start is not called again.
        typing.setText(QStringLiteral("x y"));
        QCOMPARE(typing.phase(), PreviewTyping::Phase::reading);
        QCOMPARE(typing.shown(), 0);
        // Created after the reset, so that the signals of the restart are not counted.
        QSignalSpy shown(&typing, &PreviewTyping::shownChanged);
        clock.advance(0.5); // the old run's next token would have come here
        QCOMPARE(shown.count(), 0);
        // Together with the 0.5 s above this covers the 1.1 s of reading, then two tokens, the
        // closing pause and 10 ms of margin.
        clock.advance(0.6 + 0.035 * 2 + 0.25 + 0.01);
        QCOMPARE(typing.phase(), PreviewTyping::Phase::done);
        QCOMPARE(typing.visibleText(), QStringLiteral("x y"));

        // Held by a unique_ptr so that it can be destroyed while its run is still waiting.
        auto gone = std::make_unique<PreviewTyping>();
        gone->setClock(&clock);
        gone->setText(QStringLiteral("one two"));
        gone->start();
        QVERIFY(clock.waitForSleepers(1));
        gone.reset();
        clock.advance(5); // nothing may touch the freed card
        // The run of the destroyed card must not leave a wait behind on the clock, which outlives
        // it.
        QCOMPARE(clock.sleepers(), 0);
    }

    // The sample banner is delivered again on each scope change and on the
    // sound turning on, never on turning it off.
    void bannerDeliveries()
    {
        AppSettings settings{nullptr};
        PreviewBannerModel banner;
        banner.setSettings(&settings);
        // With cleared settings the banner starts visible, as a single card without detail text
        // and with no delivery counted.
        QVERIFY(banner.isVisible());
        QVERIFY(!banner.showsStack());
        QCOMPARE(banner.detail(), QString());
        QCOMPARE(banner.delivery(), 0);
        settings.setNotifications(NotificationScope::inbox);
        QCOMPARE(banner.delivery(), 1);
        QCOMPARE(banner.detail(), QStringLiteral("2 more from your inbox"));
        QVERIFY(banner.showsStack());
        // Switching notifications off is a change of scope as well, so the count grows although
        // the banner is hidden.
        settings.setNotifications(NotificationScope::off);
        QCOMPARE(banner.delivery(), 2);
        QVERIFY(!banner.isVisible());
        settings.setNotifications(NotificationScope::primary);
        QCOMPARE(banner.delivery(), 3);
        // The sound has to go off first for the next call to be a change. The count goes 3, 3, 4.
        settings.setNotificationSound(false);
        QCOMPARE(banner.delivery(), 3);
        settings.setNotificationSound(true);
        QCOMPARE(banner.delivery(), 4);
        // The banner announces the same mail that stands first in the sample inbox.
        QCOMPARE(banner.from(), sampleSender);
        QCOMPARE(banner.subject(), QStringLiteral("Design review moved to Thursday"));
    }
};

QH_TEST(PreviewTests)
#include "PreviewTests.moc"
