#pragma once

#include "AppTestSupport.h"
#include "MailWindowSupport.h"
#include "MemoryKeychain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "runtime/Tasks.h"
#include "shell/AccountsStore.h"
#include "shell/QuernholdApp.h"
#include "shell/SignInFlow.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"

#include <QDir>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// The application with the stand-in behind it, its main window open.
// Its first user is "u1" with `messages` generated messages.
struct SignedInApp {
    explicit SignedInApp(qint64 messages = 5) : cloud(options(messages)) {}
    static FakeCloud::Options options(qint64 messages)
    {
        FakeCloud::Options o;
        o.userId = QStringLiteral("u1");
        o.messages = messages;
        return o;
    }

    FakeCloud cloud;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<QuernholdApp> app;
    // With `browserSignIn`: this process is the running instance, which the
    // executable launched with the sign-in page's answer hands it to.
    std::unique_ptr<SingleInstance> instance;
    QQuickWindow *main = nullptr;

    // Set before launching. Sign-ins through the user's browser, as a person
    // signs in; without, only `signIn` adds accounts.
    bool browserSignIn = false;
    // The main window's size from its first frame on, when valid.
    QSize windowSize;

    // The accounts end before their connectivity and windows go.
    ~SignedInApp() { quit(); }

    // Settings and the application's data as on a computer it never ran on.
    static void forgetEverything()
    {
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
    }

    bool start()
    {
        if (!cloud.start())
            return false;
        // The accounts went through their first-run setup elsewhere: the mail
        // view shows at once.
        cloud.setOnboarded(true);
        return launch();
    }
    // Quits and starts the application again over the same stand-in, keychain
    // and files: the signed-in accounts come back by themselves.
    bool restart()
    {
        quit();
        return launch();
    }
    // As Ctrl+Q does: the accounts close, the windows go.
    void quit()
    {
        if (app)
            blockOn(app->accounts()->close(), 30000);
        main = nullptr;
        instance.reset();
        app.reset();
    }
    bool launch()
    {
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.root->cloudBaseURL = cloud.baseUrl();
        accounts.keychain = keychain;
        app = std::make_unique<QuernholdApp>(nullptr, accounts,
                                             browserSignIn ? BrowserSignIn::Opener(&MailWindowSupport::browse)
                                                           : BrowserSignIn::Opener());
        if (browserSignIn) {
            instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
            if (!instance->claim({}))
                return false;
            QObject::connect(instance.get(), &SingleInstance::activated, app.get(), &QuernholdApp::handleArguments);
        }
        main = app->windows()->openMainWindow();
        if (windowSize.isValid())
            main->resize(windowSize);
        return QTest::qWaitForWindowExposed(main)
               && QTest::qWaitFor([&] { return app->accounts()->phase() != AccountsStore::Phase::Launching; }, 10000);
    }
    bool signIn(const QString &userId)
    {
        TaskHandle<void> adding(app->accounts()->addAccount(Session{cloud.issueToken(userId), userId}));
        return QTest::qWaitFor([&] { return adding.isFinished(); }, 30000) && app->accounts()->active()
               && app->accounts()->active()->userId() == userId;
    }
    // Through the browser (`browserSignIn`), from where a person starts it;
    // waits until the account is the one shown.
    bool signInThroughBrowser(const QString &userId, SignIn::Source source = SignIn::Source::welcome)
    {
        cloud.setNextSignInUser(userId);
        app->signIn()->start(source);
        return QTest::qWaitFor([&] { return app->accounts()->activeUserIdText() == userId; }, 30000);
    }
    QQuickWindow *openSettings()
    {
        QQuickWindow *window = app->windows()->openSettingsWindow();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
};
