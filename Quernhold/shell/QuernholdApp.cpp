/*
 * Builds the application's long-lived objects, connects them and takes them down in order.
 * prepareProcess comes before the application object, then the constructor makes the accounts,
 * sign-in, engine, windows and commands. Once the main window's content is up, mainContentShown
 * starts the accounts, and the arguments of later starts arrive through handleArguments. QML and
 * C++ reach the same instance through one file-level pointer.
 */
#include "QuernholdApp.h"

#include "shell/AccountsStore.h"
#include "shell/DesktopAppearance.h"
#include "shell/DesktopNotificationCenter.h"
#include "shell/InterfaceZoom.h"
#include "shell/MailNotifications.h"
#include "shell/WindowManager.h"
#include "ui/kit/MessageBodyProfile.h"
#include "ui/kit/ShadowImageProvider.h"
#include "ui/kit/SymbolImageProvider.h"

#include "runtime/Log.h"
#include "runtime/Tasks.h"

#include "account/ForwardedArguments.h"
#include "account/SignInCallbackServer.h"

#include <QDesktopServices>
#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace {
// Set by the constructor and cleared by the destructor; it does not own the object.
QuernholdApp *current = nullptr;
}

void QuernholdApp::prepareProcess()
{
    MessageBodyProfile::registerSchemes();
    // Qt 6.4's web engine needs the OpenGL context it shares with the windows
    // made with the application object; this picks OpenGL and arranges that
    // context. Chromium itself starts only with the first message body.
    QtWebEngineQuick::initialize();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Without a graphics device (no DRM render node) Chromium composites its
    // pages on the processor; the windows still draw them through OpenGL.
    const QStringList renderNodes =
        QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System);
    // Flags already set in the environment, even to an empty value, are left as they are.
    if (renderNodes.isEmpty() && !qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

// Members are built in the header's order, and later ones take references to earlier ones: the
// sign-in flow needs the accounts and callbacks, the windows need the engine, and the commands
// need the accounts and updater. Reordering the declarations would hand out members not yet built.
// The print hook starts empty, so its item is disabled until setPrint is called.
QuernholdApp::QuernholdApp(QObject *parent, AccountsStore::Options accounts, BrowserSignIn::Opener open)
    : QObject(parent), m_updater(std::make_unique<AppUpdater>(std::make_unique<UpdateChecker>(UpdateChecker::Options{
                           UpdateChecker::bundleFeed(),
                           BundleInfo::main().values.value(QStringLiteral("BundleVersion")).toString(), nullptr}))),
      m_notifications(std::make_unique<DesktopNotificationCenter>()),
      m_accounts(std::make_unique<AccountsStore>(accounts)), m_callbacks(std::make_unique<SignInCallbackServer>()),
      m_signIn(std::make_unique<SignInFlow>(*m_accounts, *m_callbacks,
                                            open ? std::move(open) : BrowserSignIn::Opener([](const QUrl &url) {
                                                return QDesktopServices::openUrl(url);
                                            }),
                                            accounts.clock)),
      m_engine(std::make_unique<QQmlEngine>()), m_windows(std::make_unique<WindowManager>(*m_engine)),
      m_commands(std::make_unique<MailCommands>(
          *m_accounts, m_updater.get(), InterfaceZoom::shared(),
          MailCommands::Hooks{
              [this] { m_windows->openSettingsWindow(); },
              [this] { m_windows->openMainWindow(); },
              [] { QCoreApplication::quit(); },
              {},
              [this](MailStore &, const ThreadDetail &, const QString &) { m_windows->openMainWindow(); }})),
      m_desktop(std::make_unique<DesktopAppearance>())
{
    current = this;
    QString problem;
    // A failure here is only logged: the application still starts, but sign-in callbacks cannot
    // arrive.
    if (!m_callbacks->listen(&problem))
        qWarning("Quernhold: cannot receive sign-in callbacks: %s", qPrintable(problem));
    MailNotifications::shared().setCenter(m_notifications.get());
    m_accounts->openMainWindow = [this] { m_windows->openMainWindow(); };
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of image providers, so they are not deleted here.
    m_engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    m_engine->addImageProvider(QStringLiteral("shadow"), new ShadowImageProvider);
    m_desktop->start();
}

QuernholdApp::~QuernholdApp()
{
    // Windows first: their content refers to the accounts.
    m_windows.reset();
    // The commands' hooks call into the windows, and the engine goes after the windows that were
    // built on it. The accounts and the other members follow when this body ends.
    m_commands.reset();
    m_engine.reset();
    // The shared notifications object outlives this one. Its centre is taken away only if it is
    // still this application's, so one set since then stays.
    if (MailNotifications::shared().center() == m_notifications.get())
        MailNotifications::shared().setCenter(nullptr);
    if (current == this)
        current = nullptr;
}

QuernholdApp *QuernholdApp::instance()
{
    return current;
}

QuernholdApp *QuernholdApp::create(QQmlEngine *, QJSEngine *)
{
    // QML would otherwise take ownership of the singleton and could delete an object that C++
    // still owns.
    QQmlEngine::setObjectOwnership(current, QQmlEngine::CppOwnership);
    return current;
}

void QuernholdApp::handleArguments(const QStringList &arguments)
{
    // Callbacks are handed over before the window opens; arguments without any simply bring the
    // main window up.
    for (const QUrl &callback : ForwardedArguments::callbacks(arguments))
        m_callbacks->offer(callback);
    m_windows->openMainWindow();
}

void QuernholdApp::mainContentShown()
{
    if (m_accounts->phase() == AccountsStore::Phase::Launching)
        spawnDetached(m_accounts->launch(), Log::auth(), QStringLiteral("launching the accounts"));
}
