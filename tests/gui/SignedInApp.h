#pragma once

#include "MemoryKeychain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "runtime/Tasks.h"
#include "shell/AccountsStore.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"

#include <QQuickWindow>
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
    QQuickWindow *main = nullptr;

    // The accounts end before their connectivity and windows go.
    ~SignedInApp()
    {
        if (app)
            blockOn(app->accounts()->close(), 30000);
    }

    bool start()
    {
        if (!cloud.start())
            return false;
        // The accounts went through their first-run setup elsewhere: the mail
        // view shows at once.
        cloud.setOnboarded(true);
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.root->cloudBaseURL = cloud.baseUrl();
        accounts.keychain = keychain;
        app = std::make_unique<QuernholdApp>(nullptr, accounts);
        main = app->windows()->openMainWindow();
        return QTest::qWaitForWindowExposed(main)
               && QTest::qWaitFor([&] { return app->accounts()->phase() != AccountsStore::Phase::Launching; });
    }
    bool signIn(const QString &userId)
    {
        TaskHandle<void> adding(app->accounts()->addAccount(Session{cloud.issueToken(userId), userId}));
        return QTest::qWaitFor([&] { return adding.isFinished(); }, 30000) && app->accounts()->active()
               && app->accounts()->active()->userId() == userId;
    }
    QQuickWindow *openSettings()
    {
        QQuickWindow *window = app->windows()->openSettingsWindow();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }
};
