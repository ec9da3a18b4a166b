#include "QuernholdApp.h"

#include "shell/AccountsStore.h"
#include "shell/DesktopAppearance.h"
#include "shell/WindowManager.h"
#include "ui/ShadowImageProvider.h"
#include "ui/SymbolImageProvider.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>

namespace {
QuernholdApp *current = nullptr;
}

void QuernholdApp::chooseRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    const QStringList renderNodes = QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System);
    if (renderNodes.isEmpty())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

bool QuernholdApp::makeDataFolder(QString *error)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) {
        *error = QStringLiteral("no folder for application data is known");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    return true;
}

QuernholdApp::QuernholdApp(QObject *parent)
    : QObject(parent), m_accounts(std::make_unique<AccountsStore>()), m_engine(std::make_unique<QQmlEngine>()),
      m_windows(std::make_unique<WindowManager>(*m_engine)), m_desktop(std::make_unique<DesktopAppearance>())
{
    current = this;
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    m_engine->addImageProvider(QStringLiteral("shadow"), new ShadowImageProvider);
    m_desktop->start();
}

QuernholdApp::~QuernholdApp()
{
    // Windows first: their content refers to the accounts.
    m_windows.reset();
    m_engine.reset();
    if (current == this)
        current = nullptr;
}

QuernholdApp *QuernholdApp::instance()
{
    return current;
}

QuernholdApp *QuernholdApp::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(current, QQmlEngine::CppOwnership);
    return current;
}

void QuernholdApp::mainContentShown()
{
    if (m_accounts->phase() == AccountsStore::Phase::launching)
        m_accounts->launch();
}
