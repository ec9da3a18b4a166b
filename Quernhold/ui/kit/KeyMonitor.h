#pragma once

#include <QJSValue>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QKeyEvent;

// Lets a view see the keyboard before the focused control does. While it is in
// a window it watches every key press and release of the application; an event
// that passes the filter is offered to `handler`, which returns true when it
// consumed it (the event then goes no further). By default only plain keys and
// Ctrl+A reach the handler, and only in this item's active window while no text
// field has the focus; `capturesEverywhere` may claim chosen plain keys
// regardless of the focus. A held key's auto-repeat is one press: repeats never
// reach the handler, and are swallowed when the handler took the press.
class KeyMonitor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // function(event) -> bool; event: {key, text, modifiers, isPress}
    Q_PROPERTY(QJSValue handler READ handler WRITE setHandler NOTIFY handlerChanged)
    Q_PROPERTY(QJSValue capturesEverywhere READ capturesEverywhere WRITE setCapturesEverywhere NOTIFY handlerChanged)

public:
    // One key event as the handler sees it.
    struct Event {
        int key = 0;
        QString text; // the characters without Ctrl/Alt/Meta applied ("a", "A", "j", " ")
        Qt::KeyboardModifiers modifiers;
        bool isPress = true;
    };

    // Where an event stands when it arrives.
    struct Situation {
        bool hasModalWindow = false;
        bool monitorInWindow = false;   // the monitor's item is in a window
        bool eventInMonitorWindow = false;
        bool windowIsActive = false;    // that window has the keyboard
        bool focusIsText = false;       // a text field or text area has the focus
    };
    enum class Route { passThrough, toHandler };

    // The filter: whether an event goes to the handler. `captured` is what
    // capturesEverywhere answered for it.
    static Route route(const Event &event, bool captured, const Situation &situation);
    // The characters of a key event without the modifiers other than Shift.
    static QString textIgnoringModifiers(const QKeyEvent &event);

    explicit KeyMonitor(QQuickItem *parent = nullptr);
    ~KeyMonitor() override;

    QJSValue handler() const { return m_jsHandler; }
    void setHandler(const QJSValue &handler);
    QJSValue capturesEverywhere() const { return m_jsCaptures; }
    void setCapturesEverywhere(const QJSValue &captures);

    // The same two, from C++.
    void setHandler(std::function<bool(const Event &)> handler) { m_handler = std::move(handler); }
    void setCapturesEverywhere(std::function<bool(const Event &)> captures) { m_captures = std::move(captures); }

signals:
    void handlerChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool offer(const Event &event);
    bool captures(const Event &event);
    bool callScript(const QJSValue &function, const Event &event);
    Situation situation(QObject *eventWindow) const;

    QJSValue m_jsHandler;
    QJSValue m_jsCaptures;
    std::function<bool(const Event &)> m_handler;
    std::function<bool(const Event &)> m_captures;
    QSet<int> m_consumedHeld; // keys whose press the handler took, until released
};
