#pragma once

#include "shell/AccountsStore.h"
#include "shell/AppUpdater.h"
#include "shell/MailCommands.h"
#include "shell/SignInFlow.h"
#include "shell/WindowManager.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class DesktopAppearance;
class DesktopNotificationCenter;
class SignInCallbackServer;
class QQmlEngine;
class QJSEngine;

// The application for the whole run: the accounts store, the windows and the
// QML engine they share. Views reach it as the singleton `App`.
class QuernholdApp : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(AccountsStore *accounts READ accounts CONSTANT)
    Q_PROPERTY(WindowManager *windows READ windows CONSTANT)
    Q_PROPERTY(SignInFlow *signIn READ signIn CONSTANT)
    Q_PROPERTY(AppUpdater *updater READ updater CONSTANT)
    Q_PROPERTY(MailCommands *commands READ commands CONSTANT)

public:
    // What must happen before the application object exists: the schemes of
    // message bodies, and how windows draw. Every window draws through Qt
    // Quick's OpenGL path (the web engine shares its context); a machine
    // without a graphics device runs it on Mesa's software rasterizer, so
    // shaders draw there as on any screen.
    static void prepareProcess();

    // Not default-constructible: QML must take the one instance from create().
    // Throws FolderError when the data folders cannot be made.
    // `open` opens the sign-in page; the user's browser when absent.
    explicit QuernholdApp(QObject *parent, AccountsStore::Options accounts = {}, BrowserSignIn::Opener open = {});
    ~QuernholdApp() override;

    static QuernholdApp *instance();
    static QuernholdApp *create(QQmlEngine *, QJSEngine *);

    AccountsStore *accounts() const { return m_accounts.get(); }
    WindowManager *windows() const { return m_windows.get(); }
    SignInFlow *signIn() const { return m_signIn.get(); }
    AppUpdater *updater() const { return m_updater.get(); }
    MailCommands *commands() const { return m_commands.get(); }
    SignInCallbackServer &callbacks() const { return *m_callbacks; }

    // The arguments of a later start (or of the desktop's scheme handler):
    // a "quernhold:" address goes to the waiting sign-in; the main window
    // comes to the front.
    void handleArguments(const QStringList &arguments);
    QQmlEngine &engine() const { return *m_engine; }

    // The main window's start task: launches the accounts only while they are
    // launching, so reopening the window never launches them twice.
    Q_INVOKABLE void mainContentShown();

private:
    std::unique_ptr<AppUpdater> m_updater;
    std::unique_ptr<DesktopNotificationCenter> m_notifications;
    std::unique_ptr<AccountsStore> m_accounts;
    std::unique_ptr<SignInCallbackServer> m_callbacks;
    std::unique_ptr<SignInFlow> m_signIn;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<WindowManager> m_windows;
    std::unique_ptr<MailCommands> m_commands;
    std::unique_ptr<DesktopAppearance> m_desktop;
};
