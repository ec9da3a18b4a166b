#include "WindowManager.h"

#include <QJsonDocument>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
const QString qmlFolder = QStringLiteral("qrc:/qt/qml/Quernhold/qml/");

// Two requests with equal content are one window: the key is the request's
// JSON with its keys in a fixed order.
QByteArray requestKey(const QJsonObject &request)
{
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

// Ctrl+K is the main window's command palette key. Qt's own text fields
// claim it beforehand as "delete to the end of the line", which would leave
// the palette unreachable while one has the focus: their claim is turned
// down, so the key goes to the menu's command. The message editor keeps its
// claim, as Ctrl+K there makes a link.
class PaletteKeyGuard : public QObject {
public:
    explicit PaletteKeyGuard(QQuickWindow *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers held =
            key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        if (key->key() != Qt::Key_K || held != Qt::ControlModifier)
            return QObject::eventFilter(watched, event);
        const QQuickItem *focused = m_window->activeFocusItem();
        if (!focused || !(focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit")))
            return QObject::eventFilter(watched, event);
        event->ignore();
        return true;
    }

private:
    QQuickWindow *m_window;
};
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
    if (m_main) {
        m_main->installEventFilter(new PaletteKeyGuard(m_main));
        emit mainWindowOpened();
    }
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
