#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/MailCommands.h"
#include "shell/QuernholdApp.h"
#include "shell/SignInFlow.h"
#include "shell/SingleInstance.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ShortcutHints.h"
#include "ui/mainwindow/ThreadPrinter.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>

namespace {

bool browse(const QUrl &page)
{
    auto *network = new QNetworkAccessManager;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply] {
        const QString location = QString::fromUtf8(reply->rawHeader("Location"));
        if (location.startsWith(QLatin1String("quernhold:")))
            QProcess::startDetached(QStringLiteral(QH_APP_EXE), {location});
        reply->deleteLater();
        network->deleteLater();
    });
    return true;
}

QQuickItem *find(QQuickItem *in, const QString &name)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = find(child, name))
            return found;
    }
    return nullptr;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool key(const QString &keys)
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")}
                   + keys.split(u' ', Qt::SkipEmptyParts));
}

} // namespace

// The hint bar, the command palette and printing in the real main window
// against the stand-in, driven by keys and clicks through the X server.
class PaletteViewTests : public QObject {
    Q_OBJECT

    FakeCloud m_cloud{[] {
        FakeCloud::Options o;
        o.userId = QStringLiteral("u1");
        o.messages = 30;
        return o;
    }()};
    std::unique_ptr<QuernholdApp> m_app;
    std::unique_ptr<SingleInstance> m_instance;
    QQuickWindow *m_window = nullptr;
    QTemporaryDir m_printed;

    QQuickItem *item(const QString &name) { return find(m_window->contentItem(), name); }
    MailStore *store() { return m_app->accounts()->active(); }
    QObject *commands()
    {
        return item("paletteResults") ? item("paletteResults")->property("model").value<QObject *>() : nullptr;
    }
    QStringList rowIds()
    {
        auto *model = qobject_cast<QAbstractItemModel *>(commands());
        QStringList ids;
        for (int row = 0; model && row < model->rowCount(); ++row)
            ids << model->data(model->index(row, 0), model->roleNames().key("commandId")).toString();
        return ids;
    }
    int highlighted() { return commands()->property("highlighted").toInt(); }
    QStringList hintTitles()
    {
        QStringList titles;
        QQuickItem *bar = item("shortcutHintBar");
        if (!bar)
            return titles;
        const QVariantList hints = bar->property("model").value<QObject *>()->property("hints").toList();
        const int shown = bar->property("shownCount").toInt();
        for (int i = 0; i < shown && i < hints.size(); ++i)
            titles << hints[i].toMap().value("title").toString();
        return titles;
    }
    void activate()
    {
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    void click(QQuickItem *target, QPointF offset = {})
    {
        const QPointF at =
            target->mapToScene(offset.isNull() ? QPointF(target->width() / 2, target->height() / 2) : offset);
        QTest::mouseClick(m_window, Qt::LeftButton, {}, at.toPoint());
    }
    void shoot(const QString &name)
    {
        QTest::qWait(250);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), name);
    }
    void openPalette()
    {
        QVERIFY(key("ctrl+k"));
        QTRY_VERIFY(store()->isCommandPaletteVisible() && item("paletteQuery"));
        QTRY_VERIFY(item("paletteQuery")->hasActiveFocus());
    }
    void backToTheList()
    {
        store()->setCommandPaletteVisible(false);
        store()->setPath({});
        QTRY_VERIFY(item("listLayer") && item("listLayer")->isEnabled());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_printed.isValid());
        AppTestSupport::clearSettings();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/app.quernhold.Quernhold")
            .removeRecursively();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        Appearance::shared().setReduceMotion(true);
        QVERIFY(m_cloud.start());
        // The account went through its first-run setup elsewhere: the mail
        // view shows at once.
        m_cloud.setOnboarded(true);
        m_cloud.addIncoming(6);
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.keychain = std::make_shared<MemoryKeychain>();
        accounts.root->cloudBaseURL = m_cloud.baseUrl();
        m_app = std::make_unique<QuernholdApp>(nullptr, accounts, &browse);
        // "Print…" writes the conversation to a file here, as the print dialog would.
        m_app->commands()->setPrint([this](const ThreadDetail &detail) {
            ThreadPrinter::printToPdf(detail, m_printed.filePath(QStringLiteral("printed.pdf")));
        });
        m_instance = std::make_unique<SingleInstance>(SingleInstance::defaultSocketPath());
        QVERIFY(m_instance->claim({}));
        connect(m_instance.get(), &SingleInstance::activated, m_app.get(), &QuernholdApp::handleArguments);
        m_window = m_app->windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
        m_cloud.setNextSignInUser(QStringLiteral("u1"));
        m_app->signIn()->start(SignIn::Source::welcome);
        QTRY_VERIFY_WITH_TIMEOUT(store() && store()->isListLoaded() && store()->threads().size() > 3, 30000);
        m_window->resize(1600, 900);
        activate();
        QTRY_VERIFY(item("shortcutHintBar"));
        // The view started the hint period when it appeared.
        QVERIFY(AppSettings::shared().shortcutHintsSince().value_or(0) > 0);
    }

    void cleanupTestCase() { m_app.reset(); }

    void init()
    {
        activate();
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }

    void hintBarPerContext()
    {
        QTRY_COMPARE(hintTitles(),
                     QStringList({"Done", "Remind Me", "Compose", "Search", "Commands", "Move", "Select"}));
        shoot(QStringLiteral("hint-bar-list"));
        const QString first = store()->threads().first().record.id;
        store()->open(first);
        QTRY_VERIFY(item("reader"));
        QTRY_COMPARE(hintTitles(),
                     QStringList({"Done", "Remind Me", "Reply", "Reply All", "Forward", "Next / Previous", "Back"}));
        shoot(QStringLiteral("hint-bar-conversation"));
        backToTheList();
    }

    // At zoom 2.0 hints leave from the end as the window narrows; three stay.
    void hintsDropFromTheEnd()
    {
        InterfaceZoom::shared().setScale(2.0);
        QStringList last = hintTitles();
        const QStringList all = {"Done", "Remind Me", "Compose", "Search", "Commands", "Move", "Select"};
        QCOMPARE(item("shortcutHintBar")->height(), 64.0);
        for (int width : {2500, 2000, 1700, 1400, 1024}) {
            m_window->resize(width, 900);
            QTest::qWait(200);
            const QStringList now = hintTitles();
            QVERIFY2(now.size() >= 3 && now.size() <= last.size(), qPrintable(now.join(',')));
            QCOMPARE(now, all.mid(0, now.size()));
            last = now;
        }
        QCOMPARE(last.size(), 3);
        shoot(QStringLiteral("hint-bar-narrow-2.0"));
        m_window->resize(1600, 900);
    }
};

QH_TEST(PaletteViewTests)
#include "PaletteViewTests.moc"
