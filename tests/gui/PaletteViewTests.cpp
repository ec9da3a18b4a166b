#include "AppTestSupport.h"
#include "TestMain.h"
#include "MailWindowSupport.h"
#include "SignedInApp.h"

#include "FakeCloud.h"

#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/MailCommands.h"
#include "shell/QuernholdApp.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ShortcutHints.h"
#include "ui/mainwindow/ThreadPrinter.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTest>

using namespace MailWindowSupport;

namespace {

QQuickItem *findClass(QQuickItem *in, const char *className)
{
    // The web engine's own items below a web view come from a library whose
    // types the sanitizer's checks cannot see; nothing of ours is there.
    if (in->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem *child : in->childItems()) {
        if (child->isVisible() && QByteArray(child->metaObject()->className()).contains(className))
            return child;
        if (QQuickItem *found = findClass(child, className))
            return found;
    }
    return nullptr;
}

// Text with every run of white space as one space, as a PDF's text comes
// out with its own line breaks, and ligatures ("ﬁ") as their letters.
QString flattened(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).simplified();
}

// The text a message's body prints as: its HTML's text when there is some,
// else its plain text, else its snippet.
QString printedBody(const MessageRecord &m)
{
    if (m.bodyHtml) {
        const QString text = QTextDocumentFragment::fromHtml(*m.bodyHtml).toPlainText();
        if (!text.simplified().isEmpty())
            return text;
    }
    return m.bodyPlain.value_or(m.snippet.value_or(QString()));
}

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace

// The hint bar, the command palette and printing in the real main window
// against the stand-in, driven by keys and clicks through the X server.
class PaletteViewTests : public QObject {
    Q_OBJECT

    SignedInApp m_running{30};
    // The application's parts by the names the tests use.
    FakeCloud &m_cloud = m_running.cloud;
    std::unique_ptr<QuernholdApp> &m_app = m_running.app;
    QQuickWindow *&m_window = m_running.main;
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
    static QRectF sceneRect(QQuickItem *target)
    {
        return target ? target->mapRectToScene(QRectF(0, 0, target->width(), target->height())) : QRectF();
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
        SignedInApp::forgetEverything();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        Appearance::shared().setReduceMotion(true);
        m_running.browserSignIn = true;
        QVERIFY(m_running.start());
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
        // "Print…" writes the conversation to a file here, as the print dialog would.
        m_app->commands()->setPrint([this](const ThreadDetail &detail) {
            ThreadPrinter::printToPdf(detail, m_printed.filePath(QStringLiteral("printed.pdf")));
        });
        const QStringList incoming = m_cloud.addIncoming(6);
        // Two answers make one conversation of three messages to print.
        m_cloud.addIncoming(2, FakeCloud::defaultIncomingLabels(), incoming.first());
        QVERIFY(m_running.signInThroughBrowser(QStringLiteral("u1")));
        QTRY_VERIFY_WITH_TIMEOUT(store() && store()->isListLoaded() && store()->threads().size() > 3, 30000);
        m_window->resize(1600, 900);
        activate();
        QTRY_VERIFY(item("shortcutHintBar"));
        // The view started the hint period when it appeared.
        QVERIFY(AppSettings::shared().shortcutHintsSince().value_or(0) > 0);
    }

    void cleanupTestCase() { m_running.quit(); }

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
            // The close button stays whole on screen, and no hint reaches under it.
            const QRectF close = sceneRect(item("hintBarClose"));
            QVERIFY(close.right() <= m_window->width());
            QVERIFY(sceneRect(item("hintsArea")).right() <= close.left());
            last = now;
        }
        QCOMPARE(last.size(), 3);
        shoot(QStringLiteral("hint-bar-narrow-2.0"));
        m_window->resize(1600, 900);
    }

    // The palette as a person drives it: typing filters, the arrows wrap,
    // Return runs the highlighted row and closes, a look stays open.
    void paletteFiltersAndRuns()
    {
        openPalette();
        QVERIFY(rowIds().contains("go-starred"));
        QCOMPARE(highlighted(), 0);
        QVERIFY(xdotool({"type", "--delay", "40", "starred"}));
        QTRY_COMPARE(rowIds(), QStringList({"go-starred", "search"}));
        QVERIFY(key("Up"));
        QTRY_COMPARE(highlighted(), 1);
        QVERIFY(key("Down"));
        QTRY_COMPARE(highlighted(), 0);
        QVERIFY(key("Return"));
        QTRY_VERIFY(!store()->isCommandPaletteVisible());
        QTRY_VERIFY(store()->selection().isMailbox(Mailbox::starred));
        QTRY_VERIFY(!item("commandPalette"));

        // The dark look is applied under the palette, which stays for the next command.
        openPalette();
        QVERIFY(xdotool({"type", "--delay", "40", "dark"}));
        QTRY_COMPARE(rowIds().value(0), QStringLiteral("theme-dark"));
        QVERIFY(key("Return"));
        QTRY_VERIFY(Appearance::shared().isDark());
        QTest::qWait(200);
        QVERIFY(store()->isCommandPaletteVisible());
        QVERIFY(item("paletteQuery")->hasActiveFocus());
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!store()->isCommandPaletteVisible());
        store()->select(SidebarItem::mailbox(Mailbox::inbox));
    }

    // Text that names no command searches the mail for it.
    void paletteStartsASearch()
    {
        openPalette();
        QVERIFY(xdotool({"type", "--delay", "40", "zqxv"}));
        QTRY_COMPARE(rowIds(), QStringList({"search"}));
        QVERIFY(key("Return"));
        QTRY_VERIFY(!store()->isCommandPaletteVisible());
        QTRY_VERIFY(store()->isSearching());
        QCOMPARE(store()->searchText(), QStringLiteral("zqxv"));
        store()->endSearch();
        QTRY_VERIFY(!store()->isSearching());
    }

    void paletteCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("Ctrl+K") << "ctrl+k";
        QTest::newRow("backdrop") << "";
    }
    void paletteCloses()
    {
        QFETCH(QString, how);
        openPalette();
        if (how.isEmpty()) {
            QQuickItem *backdrop = item("paletteBackdrop");
            QVERIFY(backdrop);
            click(backdrop, {20, backdrop->height() - 60});
        } else {
            QVERIFY(key(how));
        }
        QTRY_VERIFY(!store()->isCommandPaletteVisible());
        QTRY_VERIFY(!item("commandPalette"));
    }

    // What a person sees, at both zooms in both looks.
    void paletteAndBarLooks_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("look");
        for (double zoom : {1.0, 2.0}) {
            for (const char *look : {"light", "dark"}) {
                const QString tag = QStringLiteral("%1-%2").arg(look).arg(zoom, 0, 'f', 1);
                QTest::newRow(qPrintable(tag)) << zoom << QString::fromLatin1(look);
            }
        }
    }
    void paletteAndBarLooks()
    {
        QFETCH(double, zoom);
        QFETCH(QString, look);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        InterfaceZoom::shared().setScale(zoom);
        Appearance::shared().setSettingText(look);
        m_window->resize(zoom > 1.5 ? 2400 : 1400, zoom > 1.5 ? 1500 : 860);
        QTRY_COMPARE(hintTitles().size(), 7);
        shoot(QStringLiteral("hint-bar-") + tag);
        openPalette();
        shoot(QStringLiteral("palette-") + tag);
        QVERIFY(xdotool({"type", "--delay", "40", "go to"}));
        QTRY_VERIFY(rowIds().size() > 3 && rowIds().first().startsWith("go-"));
        shoot(QStringLiteral("palette-filtered-") + tag);
        // Every row a screen reader can name.
        QQuickItem *results = item("paletteResults");
        QVERIFY(results);
        QQuickItem *row = find(results, QStringLiteral("paletteRow.go-inbox"));
        QVERIFY(row);
        QCOMPARE(accessibleName(row), QStringLiteral("Go to Inbox, Ctrl+1"));
        const QStringList ids = rowIds();
        for (const QString &id : ids) {
            QQuickItem *shown = find(results, QStringLiteral("paletteRow.") + id);
            if (!shown)
                continue; // not laid out: scrolled out of the list
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(shown);
            QVERIFY2(face && face->role() == QAccessible::ListItem, qPrintable(id));
            QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(id));
        }
        for (const char *control : {"paletteQuery", "paletteBackdrop", "hintBarClose", "shortcutHintBar"})
            QVERIFY2(!accessibleName(item(control)).isEmpty(), control);
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!store()->isCommandPaletteVisible());
        m_window->resize(1600, 900);
    }

    // Ctrl+P on an open conversation prints all of it.
    void printsTheOpenConversation()
    {
        QString fullest;
        qint64 most = 0;
        for (const ThreadSummary &thread : store()->threads()) {
            if (thread.record.messageCount > most) {
                most = thread.record.messageCount;
                fullest = thread.record.id;
            }
        }
        store()->open(fullest);
        QTRY_VERIFY(store()->openThread() && store()->openThread()->summary.record.id == fullest);
        QTRY_VERIFY(item("reader"));
        const ThreadDetail detail = *store()->openThread();
        QVERIFY2(detail.messages.size() >= 2, "the stand-in's fullest conversation has one message");
        const QString path = m_printed.filePath(QStringLiteral("printed.pdf"));
        QFile::remove(path);
        QVERIFY(key("ctrl+p"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 10000);
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"),
                        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
        QVERIFY(pdftotext.waitForFinished(30000));
        QCOMPARE(pdftotext.exitCode(), 0);
        const QString text = flattened(QString::fromUtf8(pdftotext.readAllStandardOutput()));
        QVERIFY2(text.contains(flattened(detail.summary.record.subject)), qPrintable(text.left(400)));
        for (const MessageDetail &m : detail.messages) {
            const QString from =
                QStringLiteral("From: ") + ThreadPrinter::formatted(m.message.fromName, m.message.fromEmail);
            QVERIFY2(text.contains(flattened(from)), qPrintable(from));
            const QString body = flattened(printedBody(m.message));
            QVERIFY(!body.isEmpty());
            QVERIFY2(text.contains(body), qPrintable(body.left(200)));
        }
        // Over the open conversation the palette offers its commands.
        openPalette();
        QVERIFY(rowIds().contains("reply"));
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!store()->isCommandPaletteVisible());
        QVERIFY(item("reader"));

        // In a reply the message editor keeps Ctrl+K, as it makes a link
        // there (the palette's own field shows Qt's text fields leaving it to
        // the palette: paletteCloses).
        store()->reply(detail);
        QQuickItem *editor = nullptr;
        QTRY_VERIFY((editor = findClass(m_window->contentItem(), "ComposeTextView")));
        editor->forceActiveFocus();
        QTRY_COMPARE(m_window->activeFocusItem(), editor);
        const QPointer<QObject> controller = editor->property("controller").value<QObject *>();
        QVERIFY(controller);
        QVERIFY(key("ctrl+k"));
        QTRY_VERIFY(controller->property("isEditingLink").toBool());
        QVERIFY(!store()->isCommandPaletteVisible());
        store()->setCompose(std::nullopt);
        backToTheList();
    }

    // The close button hides the bar and keeps the period's start.
    void hintBarCloseButton()
    {
        QTRY_VERIFY(item("hintBarClose"));
        const std::optional<double> since = AppSettings::shared().shortcutHintsSince();
        click(item("hintBarClose"));
        QTRY_VERIFY(!item("shortcutHintBar"));
        QVERIFY(!AppSettings::shared().showsShortcutHints());
        QCOMPARE(AppSettings::shared().shortcutHintsSince(), since);
        // The list reaches down to the bottom edge again.
        QTRY_COMPARE(item("contentArea")->height(), item("mailView")->height());
    }
};

QH_TEST(PaletteViewTests)
#include "PaletteViewTests.moc"
