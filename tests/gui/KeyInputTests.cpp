/*
 * Drives one real window with synthesized key events and checks what the window records in its
 * "received" list against what its items show. The window is loaded from a QML file through the
 * app's engine once, before the first test, and every test and data row then uses it. The recorded
 * list is emptied before each of them, but field text stays as the previous test left it. A test
 * therefore moves the focus itself before it types.
 */
#include "AppTestSupport.h"
#include "TestMain.h"

#include "shell/QuernholdApp.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Keys typed into a real window: what the key monitor takes and what reaches
// text fields, and the combo box's completion.
class KeyInputTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    // Declared after m_app so that it is destroyed first; the window was created by the app's
    // engine.
    std::unique_ptr<QQuickWindow> m_window;

    QQuickItem *item(const QString &name)
    {
        // A std::function, because the lambda has to call itself. The search is depth first over
        // visual children and gives null when no name matches.
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *root) -> QQuickItem * {
            if (root->objectName() == name)
                return root;
            for (QQuickItem *child : root->childItems())
                if (QQuickItem *found = find(child))
                    return found;
            return nullptr;
        };
        return find(m_window->contentItem());
    }
    void typeText(const QString &text)
    {
        // Each character is sent as a Latin-1 char, so only Latin-1 text can be typed this way.
        for (QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }
    // Entries are "+" for a press or "-" for a release, followed by the key's text: a click on J
    // gives "+j", "-j".
    QStringList received() { return m_window->property("received").toStringList(); }
    void clear() { m_window->setProperty("received", QStringList()); }
    void focus(const QString &name)
    {
        item(name)->forceActiveFocus();
        QTRY_VERIFY(item(name)->hasActiveFocus() || item(name)->property("activeFocus").toBool());
    }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
        QQmlComponent component(&m_app->engine(), QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/KeyGallery.qml")));
        // A failed load, or a root that is not a window, leaves m_window null, which the next
        // check reports with the component's errors.
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        m_window->requestActivate();
        // Activation is asynchronous, and items get active focus only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_app.reset();
    }
    void init() { clear(); }

    void plainKeysReachTheMonitorOutsideTextFields()
    {
        focus(QStringLiteral("list"));
        QTest::keyClick(m_window.get(), Qt::Key_J);
        QTest::keyClick(m_window.get(), Qt::Key_J, Qt::ShiftModifier);
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(m_window.get(), Qt::Key_J, Qt::AltModifier);
        // Six clicks leave three pairs: Shift turns j into J, the three Ctrl clicks yield a single
        // pair for a, and Alt+J adds nothing.
        QCOMPARE(received(), (QStringList{"+j", "-j", "+J", "-J", "+a", "-a"}));
    }

    void textFieldKeepsItsKeysButSpaceIsCaptured()
    {
        focus(QStringLiteral("field"));
        typeText(QStringLiteral("jk"));
        QCOMPARE(item(QStringLiteral("field"))->property("text").toString(), QStringLiteral("jk"));
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(item(QStringLiteral("field"))->property("selectedText").toString(), QStringLiteral("jk"));
        QCOMPARE(received(), QStringList());
        // Space is claimed everywhere and, consumed, never reaches the field.
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QCOMPARE(received(), (QStringList{"+ ", "- "}));
        // The text is still fully selected here, so a space that got through would have replaced
        // "jk".
        QCOMPARE(item(QStringLiteral("field"))->property("text").toString(), QStringLiteral("jk"));
    }

    void heldKeyIsOnePress()
    {
        focus(QStringLiteral("list"));
        QTest::keyPress(m_window.get(), Qt::Key_Space);
        // The auto-repeat pairs the X server sends while the key is held.
        for (int i = 0; i < 3; ++i) {
            // The last argument marks the event as auto-repeat. With the outer press and release,
            // eight events must come out as one "+ " and one "- ".
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
            QCoreApplication::sendEvent(m_window.get(), &release);
            QCoreApplication::sendEvent(m_window.get(), &press);
        }
        QTest::keyRelease(m_window.get(), Qt::Key_Space);
        QCOMPARE(received(), (QStringList{"+ ", "- "}));
    }

    void unconsumedKeysGoOn()
    {
        m_window->setProperty("consume", false);
        focus(QStringLiteral("field"));
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QCOMPARE(received(), (QStringList{"+ ", "- "}));
        // Only the ending is checked, since the field may still hold text from an earlier test.
        QVERIFY(item(QStringLiteral("field"))->property("text").toString().endsWith(u' '));
        // The window is shared, so later tests need this switched back on.
        m_window->setProperty("consume", true);
    }

    void openMenusAndModalPopupsKeepTheKeys_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::addColumn<bool>("blocks");
        QTest::newRow("modal popup") << "modalPopup" << true;
        QTest::newRow("menu") << "menu" << true;
        QTest::newRow("tool tip") << "toolTip" << false;
    }
    void openMenusAndModalPopupsKeepTheKeys()
    {
        QFETCH(QString, surface);
        QFETCH(bool, blocks);
        focus(QStringLiteral("list"));
        // Looked up as a QObject, because a popup is not an item and item() walks items only.
        QObject *popup = m_window->findChild<QObject *>(surface);
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "open");
        QTRY_VERIFY(popup->property("opened").toBool());
        QTest::keyClick(m_window.get(), Qt::Key_J);
        // Space, captured everywhere otherwise, stays with the surface too.
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QMetaObject::invokeMethod(popup, "close");
        // Closing may take a transition, so the test waits until the popup is gone before it
        // expects keys to be reported again.
        QTRY_VERIFY(!popup->property("visible").toBool());
        QCOMPARE(received(), blocks ? QStringList() : (QStringList{"+j", "-j", "+ ", "- "}));
        // The tool tip row has four entries by now; without this the last comparison would see
        // six.
        clear();
        focus(QStringLiteral("list"));
        QTest::keyClick(m_window.get(), Qt::Key_J);
        QCOMPARE(received(), (QStringList{"+j", "-j"}));
    }

    void comboBoxCompletesAsYouType()
    {
        QQuickItem *combo = item(QStringLiteral("combo"));
        QQuickItem *field = nullptr;
        // The text input is matched by class name among the combo's direct children, since typing
        // needs the inner field to have focus.
        for (QQuickItem *child : combo->childItems())
            if (child->inherits("QQuickTextInput"))
                field = child;
        QVERIFY(field);
        field->forceActiveFocus();
        typeText(QStringLiteral("ne"));
        QCOMPARE(combo->property("text").toString(), QStringLiteral("newsletters"));
        // The filled-in part is kept selected: "ne" was typed and "wsletters" added.
        QCOMPARE(field->property("selectedText").toString(), QStringLiteral("wsletters"));
        // Typing on replaces the filled-in part.
        typeText(QStringLiteral("ws"));
        QCOMPARE(combo->property("text").toString(), QStringLiteral("newsletters"));
        // Deleting removes the filled-in part and fills nothing in.
        QTest::keyClick(m_window.get(), Qt::Key_Backspace);
        // By now "news" is typed and "letters" filled in, so one Backspace takes away seven
        // characters and no typed one.
        QCOMPARE(combo->property("text").toString(), QStringLiteral("news"));
        // A change from outside reaches the field.
        combo->setProperty("text", QStringLiteral("Travel"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("Travel"));
    }
};

QH_TEST(KeyInputTests)
#include "KeyInputTests.moc"
