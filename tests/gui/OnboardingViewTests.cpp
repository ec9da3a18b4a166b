#include "AppTestSupport.h"
#include "TestMain.h"
#include "MailWindowSupport.h"
#include "SignedInApp.h"
#include "TestSupport.h"

#include "FakeCloud.h"

#include "account/Backend.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "store/SidebarItem.h"
#include "ui/kit/Appearance.h"
#include "ui/onboarding/OnboardingModel.h"
#include "ui/triage/GetToZeroCutoff.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

using namespace MailWindowSupport;

// The onboarding in the main window against the stand-in: signed in through
// its browser flow, walked step by step with clicks and keys, finished into
// the mail view.
class OnboardingViewTests : public QObject {
    Q_OBJECT

    SignedInApp m_running{40};
    // The application's parts by the names the tests use.
    FakeCloud &m_cloud = m_running.cloud;
    std::unique_ptr<QuernholdApp> &m_app = m_running.app;
    QQuickWindow *&m_window = m_running.main;
    // A loopback server that must never be asked: markup in a reply is text.
    QTcpServer m_trap;
    // The stand-in's inbox before finishing, the cutoff in milliseconds and
    // how many conversations were older.
    QHash<QString, qint64> m_inboxBefore;
    qint64 m_cutoff = 0;
    qint64 m_older = 0;

    // The application as a launch makes it: everything it knows is read
    // from the settings, the folders, the keychain and the stand-in.
    bool launch()
    {
        if (!m_running.launch())
            return false;
        m_window->requestActivate();
        return QTest::qWaitForWindowActive(m_window);
    }
    // Quits as Ctrl+Q does (the accounts close, the windows go) and
    // launches again.
    bool restart()
    {
        m_running.quit();
        QTest::qWait(100);
        return launch()
               && QTest::qWaitFor([&] { return m_app->accounts()->phase() == AccountsStore::Phase::Ready; }, 30000);
    }

    QQuickItem *item(const QString &name) { return findShown(m_window->contentItem(), name); }
    MailStore *store() { return m_app->accounts()->active(); }
    OnboardingModel *flow()
    {
        QQuickItem *view = item(QStringLiteral("onboardingView"));
        return view ? view->property("model").value<OnboardingModel *>() : nullptr;
    }
    bool click(const QString &name)
    {
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = item(name)) && target->isEnabled(); }, 10000))
            return false;
        QTest::qWait(350); // a step that just came in settles
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    bool onStep(OnboardingStep step)
    {
        return QTest::qWaitFor([&] { return flow() && flow()->step() == step; }, 10000);
    }
    // The panel's colour at its left edge, halfway down.
    QColor panelColour()
    {
        const QImage image = AppTestSupport::grab(m_window);
        return image.pixelColor(4, image.height() / 2);
    }
    // The state as it is now, at both zoom levels in both looks.
    void shoot(const QString &name)
    {
        const QString before = Appearance::shared().settingText();
        Appearance::shared().setReduceMotion(true);
        for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
            for (const double zoom : {1.0, 2.0}) {
                Appearance::shared().setSettingText(look);
                InterfaceZoom::shared().setScale(zoom);
                QTest::qWait(450);
                AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window),
                                               QStringLiteral("onboarding-%1-%2-%3").arg(name).arg(zoom).arg(look));
            }
        }
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(before);
        Appearance::shared().setReduceMotion(false);
        QTest::qWait(450);
    }
    static QString objectNameOf(QObject *object) { return object ? object->objectName() : QString(); }
    // From Theme to the notifications step with the label choices of the
    // first walk (Urgent off, Follow Up renamed "Check Back" in the sixth
    // colour), and a label `extra` added when given.
    bool walkToNotifications(const QString &extra = {})
    {
        if (!onStep(OnboardingStep::theme) || !key(QStringLiteral("Return")) || !onStep(OnboardingStep::drafts)
            || !click(QStringLiteral("continueButton")) || !onStep(OnboardingStep::labels)
            || !click(QStringLiteral("labelSwitch-Urgent")) || !click(QStringLiteral("labelRow-Follow Up")))
            return false;
        if (!QTest::qWaitFor([&] { return objectNameOf(m_window->activeFocusItem()) == u"labelNameField"; }, 10000)
            || !key(QStringLiteral("ctrl+a")) || !type(QStringLiteral("Check Back"))
            || !click(QStringLiteral("swatch-5")) || !click(QStringLiteral("labelSaveButton")))
            return false;
        if (!QTest::qWaitFor([&] { return flow()->enabledLabels().contains(QStringLiteral("Check Back")); }, 10000))
            return false;
        if (!extra.isEmpty()) {
            if (!click(QStringLiteral("newLabelButton"))
                || !QTest::qWaitFor([&] { return objectNameOf(m_window->activeFocusItem()) == u"labelNameField"; },
                                    10000)
                || !type(extra) || !key(QStringLiteral("Return"))
                || !QTest::qWaitFor(
                    [&] { return objectNameOf(m_window->activeFocusItem()) == u"labelDescriptionField"; }, 10000)
                || !type(QStringLiteral("Filings due each quarter")) || !key(QStringLiteral("Return"))
                || !QTest::qWaitFor([&] { return flow()->enabledLabels().contains(extra); }, 10000))
                return false;
        }
        return click(QStringLiteral("continueButton")) && onStep(OnboardingStep::notifications);
    }
    // The notification choices as the step shows them.
    bool showsNotificationChoices(const QString &scopeTitle, bool sound)
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem *picker = item(QStringLiteral("notificationScopePicker"));
                QQuickItem *toggle = item(QStringLiteral("notificationSoundSwitch"));
                return picker && toggle && picker->property("displayText").toString() == scopeTitle
                       && toggle->property("checked").toBool() == sound;
            },
            10000);
    }
    // The stand-in's inbox: each thread holding INBOX with its latest
    // message's time.
    QHash<QString, qint64> inboxThreads()
    {
        return m_cloud.withMailbox(QStringLiteral("u1"), [](FakeMailbox &mailbox) {
            QHash<QString, qint64> latest;
            QSet<QString> inbox;
            for (const QString &id : mailbox.messageIds()) {
                const FakeMailbox::Message *message = mailbox.message(id);
                if (!message || !message->alive || message->labels.contains(QStringLiteral("DRAFT")))
                    continue;
                latest[message->threadId] = std::max(latest.value(message->threadId), message->internalDate);
                if (message->labels.contains(QStringLiteral("INBOX")))
                    inbox.insert(message->threadId);
            }
            QHash<QString, qint64> result;
            for (const QString &thread : inbox)
                result.insert(thread, latest.value(thread));
            return result;
        });
    }
    QJsonArray cloudLabels()
    {
        return m_cloud.withMailbox(QStringLiteral("u1"), [](FakeMailbox &mailbox) {
            return QJsonDocument::fromJson(mailbox.labels().body).object().value(QStringLiteral("labels")).toArray();
        });
    }
    QJsonObject cloudLabel(const QString &name)
    {
        for (const QJsonValue &label : cloudLabels())
            if (label.toObject().value(QStringLiteral("name")).toString() == name)
                return label.toObject();
        return {};
    }

private slots:
    void initTestCase()
    {
        SignedInApp::forgetEverything();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        QVERIFY(m_trap.listen(QHostAddress::LocalHost));
        QVERIFY(m_cloud.start());
        // The stand-in refuses every batch of the first sync (the run the
        // push channel asks for too), so the sync stops.
        FakeCloud::Fault refused;
        refused.route = QStringLiteral("api/gmail/sync/messages/batch");
        refused.status = 400;
        refused.body = R"({"error":"Mailbox paused"})";
        refused.times = -1;
        m_cloud.addFault(refused);
        // Not through the first-run setup yet: a sign-in shows it.
        m_running.browserSignIn = true;
        m_running.windowSize = QSize(1400, 900);
        QVERIFY(launch());
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
    }

    void cleanupTestCase() { m_running.quit(); }

    // "Continue with Google" signs in through the browser; the new account
    // is onboarding, so the setup shows on Theme instead of the mail view.
    void signingInShowsTheOnboarding()
    {
        QTRY_VERIFY(item("welcomeCard") && item("welcomeCard")->opacity() == 1.0);
        QVERIFY(click("signInButton"));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::Ready, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->accounts()->isOnboarding(), 10000);
        QVERIFY(onStep(OnboardingStep::theme));
        QVERIFY(!item("threadList"));
        QTRY_VERIFY(item("themeStep"));
        QCOMPARE(item("onboardingPanel")->width(), 480.0);
        shoot("theme");
    }

    // Skipped to the last step after the first sync stopped: the sync's
    // error, and Try Again syncs again; while that sync waits, its
    // progress and no finishing until it is over; Back returns to Theme.
    void theLastStepWhileSyncing()
    {
        QVERIFY(key("Return"));
        QVERIFY(onStep(OnboardingStep::drafts));
        for (const OnboardingStep next :
             {OnboardingStep::labels, OnboardingStep::notifications, OnboardingStep::zero}) {
            QVERIFY(click("skipButton"));
            QVERIFY(onStep(next));
        }
        QTRY_VERIFY_WITH_TIMEOUT(item("tryAgainButton"), 30000);
        QCOMPARE(item("syncProgressTitle")->property("text").toString(), QStringLiteral("Server error 400."));
        QVERIFY(!item("continueButton")->isEnabled());
        shoot("zero-stopped");

        m_cloud.clearFaults();
        FakeCloud::Fault batch;
        batch.route = QStringLiteral("api/gmail/sync/messages/batch");
        batch.hold = true;
        m_cloud.addFault(batch);
        QVERIFY(click("tryAgainButton"));
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.heldCount(), 1, 30000);
        QVERIFY(!item("tryAgainButton"));
        QTRY_VERIFY_WITH_TIMEOUT(item("syncingTitle"), 10000);
        QCOMPARE(item("syncingTitle")->property("text").toString(), QStringLiteral("Syncing your mail"));
        QVERIFY2(QRegularExpression(QStringLiteral("^[\\d,]+ of [\\d,]+$"))
                     .match(item("syncProgressCount")->property("text").toString())
                     .hasMatch(),
                 qPrintable(item("syncProgressCount")->property("text").toString()));
        QVERIFY(!flow()->isSynced());
        QCOMPARE(flow()->continueTitle(), QStringLiteral("Open Inbox"));
        QVERIFY(!item("continueButton")->isEnabled());
        shoot("zero-syncing");
        m_cloud.releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(flow()->isSynced(), 60000);
        QTRY_VERIFY(item("continueButton")->isEnabled());
        for (int i = 0; i < 4; ++i)
            QVERIFY(click("backButton"));
        QVERIFY(onStep(OnboardingStep::theme));
    }

    // Dark turns every window dark at once and is kept across a quit on
    // Theme; Return continues.
    void theThemeStep()
    {
        QVERIFY(click("themeTile-dark"));
        QCOMPARE(Appearance::shared().settingText(), "dark");
        QTRY_VERIFY(Appearance::shared().isDark());
        QTRY_VERIFY_WITH_TIMEOUT(qGray(panelColour().rgb()) < 64, 3000);
        QVERIFY(restart());
        QVERIFY(m_app->accounts()->isOnboarding());
        QVERIFY(onStep(OnboardingStep::theme));
        QCOMPARE(QSettings().value(QStringLiteral("appearance")).toString(), QStringLiteral("dark"));
        QTRY_VERIFY_WITH_TIMEOUT(qGray(panelColour().rgb()) < 64, 3000);
        QVERIFY(click("themeTile-light"));
        QTRY_VERIFY_WITH_TIMEOUT(qGray(panelColour().rgb()) > 200, 3000);
        m_window->requestActivate();
        QVERIFY2(key("Return"), "xdotool is missing: run scripts/setup.sh");
        QVERIFY(onStep(OnboardingStep::drafts));
    }

    // Return in the link field looks up (never continues); a fault's text is
    // shown as text and fetches nothing; the stand-in's profile fills the
    // About; Continue stores it.
    void theDraftsStep()
    {
        QTRY_VERIFY(item("draftsStep"));
        FakeCloud::Fault fault;
        fault.route = QStringLiteral("api/profile/enrich");
        fault.status = 503;
        fault.body = QStringLiteral("{\"error\":\"<img src=\\\"http://127.0.0.1:%1/x\\\">Paused\"}")
                         .arg(m_trap.serverPort())
                         .toUtf8();
        m_cloud.addFault(fault);
        QVERIFY(click("linkedinField"));
        QVERIFY(type(QStringLiteral("https://www.linkedin.com/in/ada")));
        QVERIFY(key("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(flow()->lookupState(), OnboardingModel::Failed, 10000);
        QCOMPARE(flow()->step(), OnboardingStep::drafts);
        QCOMPARE(flow()->aboutFooter(),
                 QStringLiteral("<img src=\"http://127.0.0.1:%1/x\">Paused.").arg(m_trap.serverPort()));
        shoot("lookup-failed");
        QTest::qWait(200);
        QVERIFY(!m_trap.hasPendingConnections());
        QVERIFY(click("fillInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(flow()->about().contains(u"Product Manager"), 10000);
        QCOMPARE(flow()->lookupState(), OnboardingModel::Idle);
        shoot("drafts");
        QVERIFY(click("continueButton"));
        QVERIFY(onStep(OnboardingStep::labels));
        const AutoDraftSettings stored = await(store()->backend()->autoDrafts().settings());
        QVERIFY(stored.isEnabled);
        QCOMPARE(stored.about, flow()->about().trimmed());
    }

    // Quit on the labels step: a new launch shows the onboarding again on
    // Theme, with the look and the stored About (read back on the drafts
    // step) kept.
    void quitOnTheLabelsStepStartsOnTheme()
    {
        QTRY_VERIFY(item("labelsStep"));
        const QString about = flow()->about().trimmed();
        QVERIFY(restart());
        QVERIFY(m_app->accounts()->isOnboarding());
        QVERIFY(onStep(OnboardingStep::theme));
        QTRY_VERIFY(item("themeStep"));
        QVERIFY(!item("threadList"));
        QCOMPARE(QSettings().value(QStringLiteral("appearance")).toString(), QStringLiteral("light"));
        QVERIFY(key("Return"));
        QVERIFY(onStep(OnboardingStep::drafts));
        QTRY_COMPARE_WITH_TIMEOUT(flow()->about(), about, 10000);
        QVERIFY(flow()->draftsEnabled());
        // Quit on the drafts step too: the same.
        QVERIFY(restart());
        QVERIFY(m_app->accounts()->isOnboarding());
        QVERIFY(onStep(OnboardingStep::theme));
        QVERIFY(key("Return"));
        QVERIFY(onStep(OnboardingStep::drafts));
        QTRY_COMPARE_WITH_TIMEOUT(flow()->about(), about, 10000);
        QVERIFY(click("continueButton"));
        QVERIFY(onStep(OnboardingStep::labels));
    }

    // A row opens its form with the name field focused; Urgent switched off,
    // Follow Up renamed with a new colour, a new label added by keys; Escape
    // cancels a form.
    void theLabelsStep()
    {
        QTRY_VERIFY(item("labelsStep"));
        QVERIFY(click("labelSwitch-Urgent"));
        QTRY_VERIFY(!flow()->enabledLabels().contains(QStringLiteral("Urgent")));

        QVERIFY(click("labelRow-Follow Up"));
        QTRY_VERIFY(item("labelNameField"));
        QTRY_COMPARE(objectNameOf(m_window->activeFocusItem()), QStringLiteral("labelNameField"));
        QVERIFY(key("ctrl+a"));
        QVERIFY(type(QStringLiteral("Check Back")));
        QVERIFY(click("swatch-5"));
        const QString purple = LabelColor::purple.backgroundColor;
        const QString chosen = LabelColor::palette.at(5).backgroundColor;
        QVERIFY(chosen != purple);
        QVERIFY(click("labelSaveButton"));
        QTRY_VERIFY(!item("labelNameField"));
        QVERIFY(flow()->enabledLabels().contains(QStringLiteral("Check Back")));
        QCOMPARE(flow()->labelOptions()->indexOf(QStringLiteral("Follow Up")), -1);

        // Escape cancels a new label's form and adds nothing.
        const int count = flow()->labelOptions()->count();
        QVERIFY(click("newLabelButton"));
        QTRY_COMPARE(objectNameOf(m_window->activeFocusItem()), QStringLiteral("labelNameField"));
        QVERIFY(type(QStringLiteral("Dropped")));
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!item("labelNameField"));
        QCOMPARE(flow()->labelOptions()->count(), count);
        QCOMPARE(flow()->step(), OnboardingStep::labels);

        // Return in the name moves to the description; Return there saves.
        QVERIFY(click("newLabelButton"));
        QTRY_COMPARE(objectNameOf(m_window->activeFocusItem()), QStringLiteral("labelNameField"));
        QVERIFY(type(QStringLiteral("Invoices")));
        QVERIFY(key("Return"));
        QTRY_COMPARE(objectNameOf(m_window->activeFocusItem()), QStringLiteral("labelDescriptionField"));
        QVERIFY(type(QStringLiteral("Bills and invoices to pay")));
        shoot("label-form");
        QVERIFY(key("Return"));
        QTRY_VERIFY(!item("labelNameField"));
        QCOMPARE(flow()->labelOptions()->count(), count + 1);
        QCOMPARE(flow()->step(), OnboardingStep::labels);
        shoot("labels");
        QVERIFY(click("continueButton"));
        QVERIFY(onStep(OnboardingStep::notifications));
    }

    // No notification server answers under the test's bus: the denied row.
    // "All Inbox" picked and the sound switched off are stored at once.
    void theNotificationsStep()
    {
        QTRY_VERIFY(item("permissionRow"));
        QVERIFY(showsNotificationChoices(QStringLiteral("Primary"), true));
        QVERIFY(click("notificationScopePicker"));
        QTest::qWait(300); // the list opens
        QVERIFY(key("Down Return"));
        QVERIFY(click("notificationSoundSwitch"));
        QVERIFY(showsNotificationChoices(QStringLiteral("All Inbox"), false));
        QCOMPARE(QSettings().value(QStringLiteral("notifications")).toString(), QStringLiteral("inbox"));
        QCOMPARE(QSettings().value(QStringLiteral("notificationSound")).toBool(), false);
        shoot("notifications");
        QVERIFY(click("continueButton"));
        QVERIFY(onStep(OnboardingStep::zero));
    }

    // Once synced, the counts are the stand-in's inbox; the last button
    // moves the older conversations to Done there. Quit while it makes the
    // labels (the second held at the stand-in, then made there anyway):
    // the onboarding shows again on Theme.
    void quitWhileFinishing()
    {
        QTRY_VERIFY_WITH_TIMEOUT(flow()->isSynced(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(flow()->inboxDates().has_value(), 10000);
        QVERIFY(click("cutoff_month"));
        QCOMPARE(flow()->zeroCutoffText(), QStringLiteral("month"));
        m_cutoff =
            GetToZeroCutoff(GetToZeroCutoff::month).date(store()->now(), store()->calendar()).toMSecsSinceEpoch();
        m_inboxBefore = inboxThreads();
        m_older = 0;
        for (const qint64 at : std::as_const(m_inboxBefore))
            m_older += at < m_cutoff ? 1 : 0;
        QVERIFY2(m_older > 0, "the stand-in's inbox has no old mail");
        QCOMPARE(flow()->zeroCount(), m_older);
        QCOMPARE(flow()->continueTitle(), QStringLiteral("Get Me to Zero"));
        shoot("zero");

        FakeCloud::Fault hold;
        hold.method = QStringLiteral("POST");
        hold.route = QStringLiteral("api/gmail/labels");
        hold.hold = true;
        hold.after = 1;
        m_cloud.addFault(hold);
        QVERIFY(click("continueButton"));
        QTRY_COMPARE_WITH_TIMEOUT(m_cloud.heldCount(), 1, 30000);
        QVERIFY(restart());
        m_cloud.applyHeld();
        QVERIFY(!cloudLabel(QStringLiteral("To Do")).isEmpty());
        QVERIFY(!cloudLabel(QStringLiteral("Waiting for Reply")).isEmpty());
        QVERIFY(m_app->accounts()->isOnboarding());
        QVERIFY(onStep(OnboardingStep::theme));
        QVERIFY(!item("threadList"));
        // The moves the quit interrupted reach the stand-in from the outbox.
        QTRY_COMPARE_WITH_TIMEOUT(inboxThreads().size(), m_inboxBefore.size() - m_older, 30000);
    }

    // Walked again with the same label choices: the notification choices
    // made before the quits are shown; quit on this step and on the last
    // one, each new launch starts on Theme with them kept.
    void quitOnTheLastStepsKeepsTheChoices()
    {
        QVERIFY(walkToNotifications());
        QVERIFY(showsNotificationChoices(QStringLiteral("All Inbox"), false));
        QVERIFY(restart());
        QVERIFY(m_app->accounts()->isOnboarding());
        QVERIFY(walkToNotifications());
        QVERIFY(showsNotificationChoices(QStringLiteral("All Inbox"), false));
        QVERIFY(click("continueButton"));
        QVERIFY(onStep(OnboardingStep::zero));
        QTRY_VERIFY_WITH_TIMEOUT(flow()->isSynced() && flow()->inboxDates().has_value(), 60000);
        QVERIFY(restart());
        QVERIFY(m_app->accounts()->isOnboarding());
        QVERIFY(!item("threadList"));
        QCOMPARE(QSettings().value(QStringLiteral("notifications")).toString(), QStringLiteral("inbox"));
        QCOMPARE(QSettings().value(QStringLiteral("notificationSound")).toBool(), false);
    }

    // The last walk adds "Quarterly Filings", which the stand-in refuses to make:
    // the error line, and the next press opens the mail view without it.
    // Nothing old is left ("Open Inbox"); the labels made before are taken
    // over. The confetti lets a click through to the sidebar beneath; quit
    // while it plays, the next launch shows the mail view alone.
    void finishingAfterAQuit()
    {
        QVERIFY(walkToNotifications(QStringLiteral("Quarterly Filings")));
        QVERIFY(click("continueButton"));
        QVERIFY(onStep(OnboardingStep::zero));
        QTRY_VERIFY_WITH_TIMEOUT(flow()->isSynced() && flow()->inboxDates().has_value(), 60000);
        QCOMPARE(flow()->zeroCount(), 0);
        QCOMPARE(flow()->continueTitle(), QStringLiteral("Open Inbox"));

        FakeCloud::Fault refused;
        refused.method = QStringLiteral("POST");
        refused.route = QStringLiteral("api/gmail/labels");
        refused.bodyContains = "Quarterly Filings";
        refused.status = 400;
        refused.body = R"({"error":"Label refused"})";
        m_cloud.addFault(refused);
        QVERIFY(click("continueButton"));
        QTRY_VERIFY_WITH_TIMEOUT(item("errorLine"), 30000);
        QCOMPARE(
            flow()->error().value_or(QString()),
            QStringLiteral("Your labels could not be made (Server error 400.). Continue opens the inbox; make them "
                           "in Settings \u2192 Smart Labels."));
        QVERIFY(m_app->accounts()->isOnboarding());
        QVERIFY(item("continueButton")->isEnabled());
        shoot("label-error");

        QVERIFY(click("continueButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->accounts()->isOnboarding(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(item("confetti"), 5000);
        QTest::qWait(1000);
        const QImage burst = AppTestSupport::grab(m_window);
        AppTestSupport::saveScreenshot(burst, QStringLiteral("onboarding-confetti-1-light"));
        QTRY_VERIFY_WITH_TIMEOUT(item("threadList"), 10000);
        // A click while the pieces fall reaches the sidebar beneath.
        QVERIFY(item("confetti"));
        QVERIFY(click("sidebarRow.mailbox.sent"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->selection() == SidebarItem::mailbox(Mailbox::sent), 3000);
        QVERIFY2(item("confetti"), "the confetti ended before the quit");
        QVERIFY(restart());
        QVERIFY(!m_app->accounts()->isOnboarding());
        QTRY_VERIFY_WITH_TIMEOUT(item("threadList"), 10000);
        QVERIFY(!item("onboardingView"));
        QVERIFY(!item("confetti"));
        if (!(store()->selection() == SidebarItem::mailbox(Mailbox::inbox)))
            QVERIFY(click("sidebarRow.mailbox.inbox"));
        QTest::qWait(1500); // the list and the reader settle

        QCOMPARE(inboxThreads().size(), m_inboxBefore.size() - m_older);
        QCOMPARE(m_cloud.requests(QStringLiteral("api/user/onboarded")).size(), 1);
        QCOMPARE(cloudLabel(QStringLiteral("Check Back")).value("color").toObject().value("backgroundColor").toString(),
                 LabelColor::palette.at(5).backgroundColor);
        QVERIFY(!cloudLabel(QStringLiteral("To Do")).isEmpty());
        QVERIFY(cloudLabel(QStringLiteral("Urgent")).isEmpty());
        QVERIFY(cloudLabel(QStringLiteral("Follow Up")).isEmpty());
        QVERIFY(cloudLabel(QStringLiteral("Quarterly Filings")).isEmpty());
        QSet<QString> names;
        for (const QJsonValue &label : cloudLabels())
            names.insert(label.toObject().value(QStringLiteral("name")).toString().toLower());
        QCOMPARE(names.size(), cloudLabels().size());
        // The pieces were over both lower corners of the mail view.
        const QImage calm = AppTestSupport::grab(m_window);
        const int side = burst.width() / 5;
        for (const int x : {0, burst.width() - side}) {
            const QRect corner(x, burst.height() - side, side, side);
            QVERIFY2(burst.copy(corner) != calm.copy(corner), qPrintable(QStringLiteral("corner at x %1").arg(x)));
        }
    }

    // Quit after finishing: the mail view, no onboarding. The burst (its
    // run after finishing ended by the quit above) removes itself from the
    // window by 4 s.
    void quitAfterFinishingShowsTheMailView()
    {
        QVERIFY(restart());
        QVERIFY(!m_app->accounts()->isOnboarding());
        QTRY_VERIFY_WITH_TIMEOUT(item("threadList"), 10000);
        QVERIFY(!item("onboardingView"));
        QVERIFY(!item("confetti"));
        QCOMPARE(m_cloud.requests(QStringLiteral("api/user/onboarded")).size(), 1);

        m_app->accounts()->setCelebratesOnboarding(true);
        QTRY_VERIFY_WITH_TIMEOUT(item("confetti"), 5000);
        // It plays its four seconds, then goes: timed from when it was seen,
        // which is at or after its start.
        QElapsedTimer playing;
        playing.start();
        QTRY_VERIFY_WITH_TIMEOUT(!item("confetti"), 10000);
        QVERIFY2(playing.elapsed() >= 3000, qPrintable(QString::number(playing.elapsed())));
        QVERIFY(!m_app->accounts()->celebratesOnboarding());
    }
};

QH_TEST(OnboardingViewTests)

#include "OnboardingViewTests.moc"
