#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "account/Backend.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/SignInFlow.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/Appearance.h"
#include "ui/onboarding/OnboardingModel.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

namespace {

// The user's browser on the stand-in's sign-in page: it follows the redirect
// to the "quernhold:" address, which the desktop hands to the executable.
bool browse(const QUrl &page)
{
    auto *network = new QNetworkAccessManager;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply] {
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        if (location.startsWith(QLatin1String("quernhold:")))
            QProcess::startDetached(QStringLiteral(QH_APP_EXE), {location});
        reply->deleteLater();
        network->deleteLater();
    });
    return true;
}

QQuickItem *find(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Keys one after the other, separated by spaces ("Return", "ctrl+a").
bool key(const QString &keys)
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")}
                   + keys.split(u' ', Qt::SkipEmptyParts));
}

bool type(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
}

} // namespace

// The onboarding in the main window against the stand-in: signed in through
// its browser flow, walked step by step with clicks and keys, finished into
// the mail view.
class OnboardingViewTests : public QObject {
    Q_OBJECT

    FakeCloud m_cloud{[] {
        FakeCloud::Options o;
        o.userId = QStringLiteral("u1");
        o.messages = 40;
        return o;
    }()};
    std::shared_ptr<MemoryKeychain> m_keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<QuernholdApp> m_app;
    std::unique_ptr<SingleInstance> m_instance;
    QQuickWindow *m_window = nullptr;
    // A loopback server that must never be asked: markup in a reply is text.
    QTcpServer m_trap;

    QQuickItem *item(const QString &name) { return find(m_window->contentItem(), name); }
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
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        QVERIFY(m_trap.listen(QHostAddress::LocalHost));
        QVERIFY(m_cloud.start());
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.keychain = m_keychain;
        accounts.root->cloudBaseURL = m_cloud.baseUrl();
        m_app = std::make_unique<QuernholdApp>(nullptr, accounts, &browse);
        m_instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
        QVERIFY(m_instance->claim({}));
        connect(m_instance.get(), &SingleInstance::activated, m_app.get(), &QuernholdApp::handleArguments);
        m_window = m_app->windows()->openMainWindow();
        m_window->resize(1400, 900);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
    }

    void cleanupTestCase() { m_app.reset(); }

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

    // Dark turns every window dark at once; Return continues.
    void theThemeStep()
    {
        QVERIFY(click("themeTile-dark"));
        QCOMPARE(Appearance::shared().settingText(), "dark");
        QTRY_VERIFY(Appearance::shared().isDark());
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
};

QH_TEST(OnboardingViewTests)

#include "OnboardingViewTests.moc"
