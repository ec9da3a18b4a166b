/*
 * Filters the application's key events and decides for each whether a handler may consume it. The
 * event filter drops lone modifiers and answers repeats from the set of held keys, then gathers
 * the window's state and asks the static route(), which depends on its arguments alone. Events
 * routed to the handler go to a C++ function if one is set, else to the QML one. The handler's
 * answer becomes the filter's result, and a consumed press is remembered until that key's release.
 */
#include "KeyMonitor.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {
// Shift is left out, so a shifted key still counts as a plain key.
constexpr Qt::KeyboardModifiers commandKeys = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isTextObject(const QQuickItem *item)
{
    // The check goes by class name because these Qt Quick types have no public header; it also
    // matches controls derived from them.
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// An open menu or modal popup of the window (a dialog, a sheet, an alert)
// stands for a modal window: its keys are its own. Tool tips and other
// modeless popups do not count.
bool hasBlockingPopup(const QQuickWindow *window)
{
    const auto objects = window->findChildren<QObject *>();
    for (const QObject *object : objects) {
        if (!object->inherits("QQuickPopup") || object->inherits("QQuickToolTip"))
            continue;
        // While a popup animates in or out it is visible but not yet, or no longer, "opened", so
        // either property counts.
        if (!object->property("opened").toBool() && !object->property("visible").toBool())
            continue;
        // A menu blocks even when it is not modal.
        if (object->inherits("QQuickMenu") || object->property("modal").toBool())
            return true;
    }
    return false;
}
} // namespace

KeyMonitor::Route KeyMonitor::route(const Event &event, bool captured, const Situation &situation)
{
    const Qt::KeyboardModifiers held = event.modifiers & commandKeys;
    // Ctrl+Shift+A arrives here as "A", not "a", and passes through. Ctrl+A itself falls to the
    // focus rule below and cannot be claimed by `captured`.
    if (held == Qt::ControlModifier) {
        if (event.text != QLatin1String("a"))
            return Route::passThrough;
    } else if (held != Qt::NoModifier) {
        return Route::passThrough;
    } else if (!situation.hasModalWindow && situation.monitorInWindow && captured) {
        // A captured key skips the checks for the active window, the event's window and text
        // focus; a modal window still stops it.
        return Route::toHandler;
    }
    const bool focusRule = !situation.hasModalWindow && situation.monitorInWindow && situation.eventInMonitorWindow
                           && situation.windowIsActive && !situation.focusIsText;
    return focusRule ? Route::toHandler : Route::passThrough;
}

QString KeyMonitor::textIgnoringModifiers(const QKeyEvent &event)
{
    // Letters are taken from the key code because with Ctrl held the event's own text is a control
    // character. Only Shift decides the case here, so Caps Lock has no effect on it.
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter = QChar(u'a' + (key - Qt::Key_A));
        return (event.modifiers() & Qt::ShiftModifier) ? QString(letter.toUpper()) : QString(letter);
    }
    // Printable ASCII key codes equal their characters; other keys held with Ctrl, Alt or Meta
    // give an empty text.
    if (event.modifiers() & commandKeys)
        return key >= 0x20 && key < 0x7F ? QString(QChar(key)) : QString();
    return event.text();
}

KeyMonitor::KeyMonitor(QQuickItem *parent) : QQuickItem(parent)
{
    // A filter on the application object sees events before their receivers do, which is what lets
    // the handler act ahead of the focused control.
    qApp->installEventFilter(this);
}

KeyMonitor::~KeyMonitor()
{
    qApp->removeEventFilter(this);
}

void KeyMonitor::setHandler(const QJSValue &handler)
{
    m_jsHandler = handler;
    emit handlerChanged();
}

void KeyMonitor::setCapturesEverywhere(const QJSValue &captures)
{
    m_jsCaptures = captures;
    emit handlerChanged();
}

KeyMonitor::Situation KeyMonitor::situation(QObject *eventWindow) const
{
    // Without a window of its own the monitor reports the last four fields as false, and route()
    // then lets the event through.
    Situation s;
    QQuickWindow *own = window();
    s.hasModalWindow = QGuiApplication::modalWindow() != nullptr || (own && hasBlockingPopup(own));
    s.monitorInWindow = own != nullptr;
    s.eventInMonitorWindow = own && eventWindow == own;
    s.windowIsActive = own && QGuiApplication::focusWindow() == own;
    s.focusIsText = own && isTextObject(own->activeFocusItem());
    return s;
}

bool KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A key event reaches the window first, then its items: look at it once.
    if (!watched->isWindowType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // A modifier pressed on its own is no key of its own.
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
        return false;
    default:
        break;
    }
    const bool isPress = event->type() == QEvent::KeyPress;
    // Repeats leave the set unchanged: those of a key whose press was taken are swallowed, the
    // others go on to the focused control.
    if (key->isAutoRepeat())
        return m_consumedHeld.contains(key->key());

    const Event input{key->key(), textIgnoringModifiers(*key), key->modifiers(), isPress};
    // The capture function is asked before the situation is known, so it also runs while a modal
    // window is open, and for releases as well as presses.
    const bool captured = (input.modifiers & commandKeys) == Qt::NoModifier && captures(input);
    bool consumed = false;
    if (route(input, captured, situation(watched)) == Route::toHandler)
        consumed = offer(input);
    // A release forgets the key whether or not the handler took the release, so the next press
    // starts afresh.
    if (isPress && consumed)
        m_consumedHeld.insert(input.key);
    else if (!isPress)
        m_consumedHeld.remove(input.key);
    return consumed;
}

// Calls a QML function with the event; an error counts as false.
bool KeyMonitor::callScript(const QJSValue &function, const Event &event)
{
    QJSEngine *engine = qjsEngine(this);
    if (!function.isCallable() || !engine)
        return false;
    QJSValue object = engine->newObject();
    object.setProperty(QStringLiteral("key"), event.key);
    object.setProperty(QStringLiteral("text"), event.text);
    object.setProperty(QStringLiteral("modifiers"), int(event.modifiers));
    object.setProperty(QStringLiteral("isPress"), event.isPress);
    const QJSValue result = QJSValue(function).call({object});
    if (result.isError()) {
        qWarning("Quernhold: key handler failed: %s", qPrintable(result.toString()));
        return false;
    }
    // The result is read by JavaScript truthiness: a handler that returns nothing gives undefined,
    // hence false, and the key goes on.
    return result.toBool();
}

bool KeyMonitor::offer(const Event &event)
{
    return m_handler ? m_handler(event) : callScript(m_jsHandler, event);
}

bool KeyMonitor::captures(const Event &event)
{
    return m_captures ? m_captures(event) : callScript(m_jsCaptures, event);
}
