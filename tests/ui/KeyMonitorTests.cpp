/*
 * Checks two pure functions of KeyMonitor from tables. route decides whether a key goes to the
 * handler or on to the widget, from the event, a flag telling that the handler has captured the
 * key, and a Situation describing window and focus. textIgnoringModifiers recovers the character
 * of a key whose event text was changed by the modifiers. The situations all start from a focused
 * list or from one where everything is false, so no real window is needed.
 */
#include "TestMain.h"

#include "ui/kit/KeyMonitor.h"

#include <QKeyEvent>
#include <QTest>

using Route = KeyMonitor::Route;
using Situation = KeyMonitor::Situation;
Q_DECLARE_METATYPE(KeyMonitor::Route)
Q_DECLARE_METATYPE(KeyMonitor::Situation)

namespace {
Situation listFocused()
{
    // The members are filled by position and are all bool, so reordering them in Situation would
    // change the meaning with no compile error. The first tells of a modal window, the fourth of
    // an active window and the last of text focus.
    return {false, true, true, true, false};
}
Situation textFocused()
{
    Situation s = listFocused();
    s.focusIsText = true;
    return s;
}
Situation otherWindow()
{
    Situation s = listFocused();
    s.eventInMonitorWindow = false;
    return s;
}
// Starts from text focus, where a captured Space would reach the handler, so it is the modal
// window alone that turns the key away.
Situation modal()
{
    Situation s = textFocused();
    s.hasModalWindow = true;
    return s;
}
Situation gone()
{
    // Everything is false, as when the monitor's window no longer exists. Even a captured key must
    // then pass through.
    return {false, false, false, false, false};
}
} // namespace

class KeyMonitorTests : public QObject {
    Q_OBJECT

private slots:
    void route_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("captured");
        QTest::addColumn<Situation>("situation");
        QTest::addColumn<Route>("route");
        // Kept as int because the column is int. route() turns them back into
        // Qt::KeyboardModifiers.
        const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier, meta = Qt::MetaModifier;
        QTest::newRow("J in the list") << "j" << none << false << listFocused() << Route::toHandler;
        // Shift alone does not stop a key, since it is needed to type "#" or "!" on many
        // keyboards.
        QTest::newRow("Shift-J in the list") << "J" << shift << false << listFocused() << Route::toHandler;
        QTest::newRow("J in a text field") << "j" << none << false << textFocused() << Route::passThrough;
        QTest::newRow("Ctrl+A in the list") << "a" << ctrl << false << listFocused() << Route::toHandler;
        QTest::newRow("Ctrl+A in a text field") << "a" << ctrl << false << textFocused() << Route::passThrough;
        QTest::newRow("Ctrl+C") << "c" << ctrl << false << listFocused() << Route::passThrough;
        // Shift beside Ctrl is refused, although Ctrl+A and Shift+J each get through.
        QTest::newRow("Ctrl+Shift+A") << "A" << (ctrl | shift) << false << listFocused() << Route::passThrough;
        QTest::newRow("Meta+A (Control)") << "a" << meta << false << listFocused() << Route::passThrough;
        QTest::newRow("Alt+J (Option)") << "j" << alt << false << listFocused() << Route::passThrough;
        QTest::newRow("Ctrl+Alt+A") << "a" << (ctrl | alt) << false << listFocused() << Route::passThrough;
        QTest::newRow("another window") << "j" << none << false << otherWindow() << Route::passThrough;
        QTest::newRow("inactive window") << "j" << none << false << Situation{false, true, true, false, false}
                                         << Route::passThrough;
        // Capture outranks text focus and the window check, so a running conversation keeps Space
        // wherever the user types.
        QTest::newRow("Space captured in a text field") << " " << none << true << textFocused() << Route::toHandler;
        QTest::newRow("Space captured in another window") << " " << none << true << otherWindow() << Route::toHandler;
        QTest::newRow("captured, but a modal window is up") << " " << none << true << modal() << Route::passThrough;
        // A menu or modal popup of the monitor's own window, the window still active.
        QTest::newRow("J under a modal popup")
            << "j" << none << false << Situation{true, true, true, true, false} << Route::passThrough;
        QTest::newRow("Ctrl+A under a modal popup")
            << "a" << ctrl << false << Situation{true, true, true, true, false} << Route::passThrough;
        // Capture covers the bare key only. With Ctrl held the key goes on, even though the
        // captured flag is set.
        QTest::newRow("Ctrl+Space is not claimed") << " " << ctrl << true << textFocused() << Route::passThrough;
        QTest::newRow("monitor gone") << " " << none << true << gone() << Route::passThrough;
    }
    void route()
    {
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(bool, captured);
        QFETCH(Situation, situation);
        QFETCH(Route, route);
        // The key code is 0 in every row, so the routes here rest on text, modifiers, capture and
        // situation.
        const KeyMonitor::Event event{0, text, Qt::KeyboardModifiers(modifiers), true};
        QCOMPARE(KeyMonitor::route(event, captured, situation), route);
    }

    void textWithoutModifiers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("eventText");
        QTest::addColumn<QString>("text");
        // Ctrl turns the event text into a control character, here \x01 for A, so the letter has
        // to come from the key code.
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier) << QStringLiteral("\x01") << "a";
        // The event text is the same as for Ctrl+A. Only the Shift flag tells that the result is
        // "A" and not "a".
        QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                      << QStringLiteral("\x01") << "A";
        QTest::newRow("plain j") << int(Qt::Key_J) << 0 << "j" << "j";
        // The event may have no text at all. The key code still gives the character.
        QTest::newRow("Ctrl+/") << int(Qt::Key_Slash) << int(Qt::ControlModifier) << QString() << "/";
        // Shift is already part of the character, so the text stays as it is.
        QTest::newRow("plain ?") << int(Qt::Key_Question) << int(Qt::ShiftModifier) << "?" << "?";
    }
    void textWithoutModifiers()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, eventText);
        QFETCH(QString, text);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), eventText);
        QCOMPARE(KeyMonitor::textIgnoringModifiers(event), text);
    }
};

QH_TEST(KeyMonitorTests)
#include "KeyMonitorTests.moc"
