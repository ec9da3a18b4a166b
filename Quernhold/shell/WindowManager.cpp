#include "WindowManager.h"

#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {
const QString qmlFolder = QStringLiteral("qrc:/qt/qml/Quernhold/qml/");

// Two requests with equal content are one window: the key is the request's
// JSON with its keys in a fixed order.
QByteArray requestKey(const QJsonObject &request)
{
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}
} // namespace

WindowManager::WindowManager(QQmlEngine &engine, QObject *parent) : QObject(parent), m_engine(engine) {}

WindowManager::~WindowManager()
{
    const QList<QQuickWindow *> compose = composeWindows();
    for (QQuickWindow *window : compose)
        delete window;
    delete m_settings;
    delete m_main;
}

QQuickWindow *WindowManager::openMainWindow()
{
    if (m_main) {
        raise(m_main);
        return m_main;
    }
    m_main = create(QStringLiteral("MainWindow.qml"), {});
    if (m_main)
        emit mainWindowOpened();
    return m_main;
}

QQuickWindow *WindowManager::openComposeWindow(const QJsonObject &request)
{
    const QByteArray key = requestKey(request);
    if (QPointer<QQuickWindow> open = m_compose.value(key)) {
        raise(open);
        return open;
    }
    QQuickWindow *window = create(QStringLiteral("ComposeWindow.qml"), {{QStringLiteral("request"), request}});
    if (window) {
        m_compose.insert(key, window);
        connect(window, &QObject::destroyed, this, [this, key] { m_compose.remove(key); });
    }
    return window;
}

QQuickWindow *WindowManager::openSettingsWindow()
{
    if (m_settings) {
        raise(m_settings);
        return m_settings;
    }
    m_settings = create(QStringLiteral("SettingsWindow.qml"), {});
    return m_settings;
}

QList<QQuickWindow *> WindowManager::composeWindows() const
{
    QList<QQuickWindow *> windows;
    for (const QPointer<QQuickWindow> &window : m_compose) {
        if (window)
            windows.append(window);
    }
    return windows;
}

QQuickWindow *WindowManager::create(const QString &file, const QVariantMap &properties)
{
    QQmlComponent component(&m_engine, QUrl(qmlFolder + file));
    QObject *object = component.createWithInitialProperties(properties);
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        qWarning("Quernhold: cannot open %s: %s", qPrintable(file), qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // Closing a window ends its content; opening it again starts afresh.
    // (By name: the signal's argument type is private to Qt Quick.)
    connect(window, SIGNAL(closing(QQuickCloseEvent *)), window, SLOT(deleteLater()));
    raise(window);
    return window;
}

void WindowManager::raise(QQuickWindow *window)
{
    if (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden)
        window->showNormal();
    window->show();
    window->raise();
    window->requestActivate();
}
