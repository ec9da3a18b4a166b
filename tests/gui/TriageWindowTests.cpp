#include "AppTestSupport.h"
#include "SignedInApp.h"
#include "TestMain.h"

#include "store/ComposeState.h"

#include <QDir>
#include <QLocale>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

QQuickItem *findShown(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findShown(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// The triage views where the main window hosts them, signed in to the
// stand-in and driven by keys and clicks: the send-later popup, and the
// get-to-zero sheet with inbox zero and the toast.
class TriageWindowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedInApp> m_running;
    QQuickWindow *m_window = nullptr;

    MailStore *store() { return m_running->app->accounts()->active(); }
    QQuickItem *named(const QString &name) { return findShown(m_window->contentItem(), name); }
    QString text(const QString &name)
    {
        QQuickItem *item = named(name);
        return item ? item->property("text").toString() : QStringLiteral("<absent>");
    }
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        // One more frame drawn: what just appeared is laid out where it is clicked.
        QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
        m_window->update();
        swapped.wait(1000);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }
    QStringList inbox()
    {
        QStringList ids;
        for (const ThreadSummary &t : store()->threads())
            ids << t.record.id;
        return ids;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void init()
    {
        AppTestSupport::clearSettings();
        // Each test signs in to a stand-in of its own: no account of the last one.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
        m_running = std::make_unique<SignedInApp>(40);
        QVERIFY(m_running->start());
        QVERIFY(m_running->signIn("u1"));
        m_window = m_running->main;
        QTRY_VERIFY_WITH_TIMEOUT(store()->isListLoaded() && !store()->threads().isEmpty(), 30000);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    void cleanup()
    {
        m_window = nullptr;
        m_running.reset();
    }

    // The send-later popup is the time picker without calendar or remove
    // row; a picked time goes to the request, Escape ends it with none.
    void theSendLaterPopupPicksATime()
    {
        std::optional<QDateTime> picked;
        SendLaterRequest request;
        request.pick = [&](const QDateTime &at) {
            picked = at;
            store()->setSendLaterRequest(std::nullopt);
        };
        store()->setSendLaterRequest(request);
        QTRY_VERIFY(named("sendLaterPicker") && named("panel"));
        QTRY_VERIFY(named("query") && named("query")->hasActiveFocus());
        QVERIFY(!named("option-custom"));
        QVERIFY(!named("option-remove"));
        type(QStringLiteral("tomorrow 8am"));
        QTRY_VERIFY(named("option-parsed"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(picked.has_value());
        const QDateTime local = picked->toLocalTime();
        QCOMPARE(local.date(), QDate::currentDate().addDays(1));
        QCOMPARE(local.time(), QTime(8, 0));
        QTRY_VERIFY(!named("panel"));

        picked.reset();
        store()->setSendLaterRequest(request);
        QTRY_VERIFY(named("query") && named("query")->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!store()->sendLaterRequest());
        QTRY_VERIFY(!named("panel"));
        QVERIFY(!picked);
    }

    // "Get Me to Zero…", "Everything", Return: inbox zero shows; the toast's
    // Undo brings the inbox back.
    void getToZeroEmptiesTheInboxAndUndoes()
    {
        const int before = int(inbox().size());
        store()->setGetToZeroVisible(true);
        QTRY_VERIFY(named("sheet"));
        click(named("scopeWhole"));
        click(named("cutoff-everything"));
        QTRY_VERIFY(text("markDone").startsWith(QLatin1String("Mark ")));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!named("sheet"));
        QTRY_VERIFY_WITH_TIMEOUT(named("inboxZero"), 10000);
        QTRY_COMPARE(text("title"), QStringLiteral("Inbox zero"));
        click(named("action"));
        QTRY_VERIFY_WITH_TIMEOUT(inbox().size() == before, 10000);
    }
};

QH_TEST(TriageWindowTests)
#include "TriageWindowTests.moc"
