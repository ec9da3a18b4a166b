#include "AppTestSupport.h"
#include "MemoryKeychain.h"
#include "TestMain.h"
#include "MailWindowSupport.h"
#include "SignedInApp.h"

#include "FakeCloud.h"

#include "account/AppConfig.h"
#include "runtime/Tasks.h"
#include "shell/AccountsStore.h"
#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "shell/SignInFlow.h"
#include "shell/WindowManager.h"
#include "store/MailStore.h"
#include "store/SidebarItem.h"
#include "ui/compose/ComposeForm.h"
#include "ui/editor/ComposeTextView.h"
#include "ui/kit/Appearance.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace MailWindowSupport;

namespace {

void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, at.toPoint());
}

// Drags local files over an item of the window, as a file manager does, and
// drops them there unless told to stop hovering.
void dragFiles(QQuickWindow *window, QQuickItem *over, const QList<QUrl> &urls, bool drop)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2)).toPoint();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    if (drop) {
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &dropped);
    } else {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
    }
}

// The open panel's row of a file (its delegates carry the file's URL).
QQuickItem *findFileRow(QQuickItem *in, const QUrl &file)
{
    for (QQuickItem *child : in->childItems()) {
        if (child->isVisible() && child->property("file").toUrl() == file)
            return child;
        if (QQuickItem *found = findFileRow(child, file))
            return found;
    }
    return nullptr;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// A sent message as a mail reader reads it (Python's email package).
QJsonObject readMail(const QByteArray &raw, const QTemporaryDir &dir)
{
    const QString path = writeFile(dir, QStringLiteral("sent.eml"), raw);
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(QH_TEST_DATA_DIR "/compose_mail_check.py"), path});
    if (!python.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The controls under `node` (buttons, fields, boxes) that a screen reader
// would announce without a name, by object name.
QStringList unnamedControls(QAccessibleInterface *node)
{
    static const QList<QAccessible::Role> controls = {
        QAccessible::Button,       QAccessible::PushButton, QAccessible::CheckBox, QAccessible::RadioButton,
        QAccessible::EditableText, QAccessible::ComboBox,   QAccessible::Link,     QAccessible::ToolBar};
    QStringList unnamed;
    if (!node || node->state().invisible)
        return unnamed;
    if (controls.contains(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << (node->object()
                        ? node->object()->objectName() + u'(' + node->object()->metaObject()->className() + u')'
                        : QStringLiteral("?"));
    for (int i = 0; i < node->childCount(); ++i)
        unnamed << unnamedControls(node->child(i));
    return unnamed;
}

QStringList unnamedControls(QQuickItem *item)
{
    return unnamedControls(QAccessible::queryAccessibleInterface(item));
}

// Whether the footer's key hints, when shown, run into its buttons or its
// error line on the left.
bool hintsOverlapButtons(QQuickItem *form)
{
    QQuickItem *hints = findShown(form, QStringLiteral("keyHints"));
    if (!hints)
        return false;
    const qreal hintsLeft = hints->mapToScene(QPointF(0, 0)).x();
    for (const QString &name : {QStringLiteral("attachButton"), QStringLiteral("errorLine")}) {
        if (QQuickItem *left = findShown(form, name);
            left && left->mapToScene(QPointF(left->width(), 0)).x() > hintsLeft)
            return true;
    }
    return false;
}

} // namespace

// The compose form in the real application against the stand-in, driven by
// keys typed into the X server: a new message written, sent, undone, edited
// and sent; a reply popped out into its window and sent from there; and what
// a person sees of page, card, window, drop target, error line and notice.
class ComposeViewTests : public QObject {
    Q_OBJECT

    SignedInApp m_running{12};
    // The application's parts by the names the tests use.
    FakeCloud &m_cloud = m_running.cloud;
    std::unique_ptr<QuernholdApp> &m_app = m_running.app;
    QQuickWindow *&m_window = m_running.main;
    QTemporaryDir m_files;

    QQuickItem *item(const QString &name) { return findShown(m_window->contentItem(), name); }
    MailStore *store() { return m_app->accounts()->active(); }
    ComposeForm *pageForm()
    {
        QQuickItem *page = item(QStringLiteral("composePage"));
        return page ? page->property("form").value<ComposeForm *>() : nullptr;
    }
    int sentCount()
    {
        return m_cloud.withMailbox([](FakeMailbox &mailbox) { return int(mailbox.sentIds().size()); });
    }
    void activate(QQuickWindow *window)
    {
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void openFirstConversation()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!store()->threads().isEmpty(), 20000);
        store()->open(store()->threads().first().record.id);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("reader")) && store()->openThread(), 20000);
    }
    void closeConversation()
    {
        if (store()->openThread()) {
            activate(m_window);
            QVERIFY(key(QStringLiteral("Escape")));
            QTRY_VERIFY(!store()->openThread());
        }
    }
    // The id of the conversation with this subject in a mailbox, once a sync
    // has brought it. Asks for a sync again every few seconds: on a loaded
    // machine one request to the stand-in can stall until its time runs out,
    // and the account would only catch up at its next push.
    QString syncedThread(Mailbox mailbox, const QString &subject)
    {
        store()->select(SidebarItem::mailbox(mailbox));
        QElapsedTimer waited;
        waited.start();
        qint64 lastAsked = -1;
        while (waited.elapsed() < 90000) {
            if (lastAsked < 0 || waited.elapsed() - lastAsked > 5000) {
                store()->refresh();
                lastAsked = waited.elapsed();
            }
            for (const auto &row : store()->threads())
                if (row.record.subject == subject)
                    return row.record.id;
            QTest::qWait(50);
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        SignedInApp::forgetEverything();
        Appearance::shared().setSettingText(QStringLiteral("light"));
        Appearance::shared().setReduceMotion(true);
        m_running.browserSignIn = true;
        QVERIFY(m_running.start());
        QTRY_COMPARE_WITH_TIMEOUT(m_app->accounts()->phase(), AccountsStore::Phase::SignedOut, 10000);
        // One conversation of three messages.
        const QStringList incoming = m_cloud.addIncoming(4);
        m_cloud.addIncoming(2, FakeCloud::defaultIncomingLabels(), incoming.first());
        QVERIFY(m_running.signInThroughBrowser(QStringLiteral("u1")));
        QTRY_VERIFY_WITH_TIMEOUT(store() && store()->isListLoaded() && !store()->threads().isEmpty(), 30000);
        activate(m_window);
        QVERIFY2(xdotool({QStringLiteral("version")}), "xdotool is missing: run scripts/setup.sh");
    }

    void cleanupTestCase() { m_running.quit(); }

    // A failed step leaves no form, conversation or mailbox for the next.
    void cleanup()
    {
        for (const QString &host : {QStringLiteral("composePage"), QStringLiteral("inlineCompose")}) {
            if (QQuickItem *shown = item(host))
                shown->property("form").value<ComposeForm *>()->discard();
        }
        for (QQuickWindow *window : m_app->windows()->composeWindows())
            window->close();
        QTRY_VERIFY(!store()->compose());
        QTRY_VERIFY(m_app->windows()->composeWindows().isEmpty());
        if (store()->openThread()) {
            activate(m_window);
            closeConversation();
        }
        store()->select(SidebarItem::mailbox(Mailbox::inbox));
    }

    // Ctrl+N, the fields, a bold word, a file through the panel and one by
    // drop, Ctrl+Return, Undo, an edit, Ctrl+Return: one message reaches the
    // stand-in with the editor's HTML and the files' bytes.
    void newMessageSendsOnceAfterUndo()
    {
        activate(m_window);
        QVERIFY(key(QStringLiteral("ctrl+n")));
        QTRY_VERIFY(pageForm());
        QTRY_COMPARE(pageForm()->focusField(), ComposeForm::Field::To);
        QTRY_VERIFY(item(QStringLiteral("toField"))->hasActiveFocus());
        // The keys reach the window while the event loop runs: each field
        // has its text before the next one is clicked.
        QVERIFY(type(QStringLiteral("\"Doe, Jane\" <jane@x.test>")));
        QTRY_COMPARE(pageForm()->to(), QStringLiteral("\"Doe, Jane\" <jane@x.test>"));
        click(m_window, item(QStringLiteral("subjectField")));
        QVERIFY(type(QStringLiteral("Lunch plans")));
        QTRY_COMPARE(pageForm()->subject(), QStringLiteral("Lunch plans"));
        click(m_window, item(QStringLiteral("editorArea")));
        QVERIFY(type(QStringLiteral("See you at ")));
        QTRY_COMPARE(pageForm()->draft().body, QStringLiteral("See you at "));
        QVERIFY(key(QStringLiteral("ctrl+b")));
        QVERIFY(type(QStringLiteral("noon")));
        QVERIFY(key(QStringLiteral("ctrl+b")));
        QTRY_COMPARE(pageForm()->draft().body, QStringLiteral("See you at noon"));
        QCOMPARE(pageForm()->to(), QStringLiteral("\"Doe, Jane\" <jane@x.test>"));
        QCOMPARE(pageForm()->subject(), QStringLiteral("Lunch plans"));

        // A file through the panel the attach key opens.
        QDir(m_files.path()).mkdir(QStringLiteral("panel"));
        const QString panelFile = writeFile(m_files, QStringLiteral("panel/agenda.txt"), "agenda bytes\n");
        QVERIFY(key(QStringLiteral("ctrl+shift+u")));
        QObject *dialog = m_window->findChild<QObject *>(QStringLiteral("attachDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        // The panel's folder holds the one file: clicked, then opened.
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_files.filePath(QStringLiteral("panel"))));
        QQuickItem *fileRow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (fileRow = findFileRow(m_window->contentItem()->parentItem() ? m_window->contentItem()->parentItem()
                                                                         : m_window->contentItem(),
                                   QUrl::fromLocalFile(panelFile))),
            10000);
        click(m_window, fileRow);
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QTRY_COMPARE(pageForm()->draft().attachments.size(), 1);
        QTRY_VERIFY(!pageForm()->isPickingFiles());

        // One by drop; a drag of a web address shows no target and adds nothing.
        const QString droppedFile = writeFile(m_files, QStringLiteral("photo.bin"), QByteArray("\x00\x01\x02\xff", 4));
        QQuickItem *formItem = item(QStringLiteral("composePage"));
        dragFiles(m_window, formItem, {QUrl(QStringLiteral("https://x.test/a.png"))}, false);
        QVERIFY(!pageForm()->isDropTargeted());
        dragFiles(m_window, formItem, {QUrl::fromLocalFile(droppedFile)}, true);
        QTRY_COMPARE(pageForm()->draft().attachments.size(), 2);
        QVERIFY(!pageForm()->isDropTargeted());

        activate(m_window);
        click(m_window, item(QStringLiteral("editorArea")));
        QVERIFY(key(QStringLiteral("ctrl+Return")));
        QTRY_VERIFY(!store()->compose());
        QTRY_COMPARE(store()->toastsPart()->message(), QStringLiteral("Sending…"));
        // Undo within the hold brings the draft back.
        QVERIFY(key(QStringLiteral("z")));
        QTRY_VERIFY_WITH_TIMEOUT(pageForm(), 10000);
        QCOMPARE(pageForm()->draft().attachments.size(), 2);
        QTRY_VERIFY(item(QStringLiteral("editorArea")));
        click(m_window, item(QStringLiteral("editorArea")));
        QVERIFY(key(QStringLiteral("ctrl+End")));
        QVERIFY(type(QStringLiteral("!")));
        QTRY_COMPARE(pageForm()->draft().body, QStringLiteral("See you at noon!"));
        QVERIFY(key(QStringLiteral("ctrl+Return")));
        QTRY_VERIFY(!store()->compose());
        QTRY_COMPARE_WITH_TIMEOUT(sentCount(), 1, 30000);
        QTest::qWait(1000);
        QCOMPARE(sentCount(), 1);

        const QByteArray raw =
            m_cloud.withMailbox([](FakeMailbox &mailbox) { return mailbox.rawMessage(mailbox.sentIds().first()); });
        const QJsonObject mail = readMail(raw, m_files);
        QCOMPARE(mail.value("to").toArray().size(), 1);
        QCOMPARE(mail.value("to").toArray().first().toObject().value("name").toString(), QStringLiteral("Doe, Jane"));
        QCOMPARE(mail.value("to").toArray().first().toObject().value("address").toString(),
                 QStringLiteral("jane@x.test"));
        QCOMPARE(mail.value("subject").toString(), QStringLiteral("Lunch plans"));
        // The "!" typed at the bold word's end carries its bold on.
        QVERIFY2(mail.value("html").toString().contains(QStringLiteral("See you at <b>noon!</b>")),
                 qPrintable(mail.value("html").toString()));
        const QJsonObject files = mail.value("attachments").toObject();
        QCOMPARE(files.value("agenda.txt").toString(), QString::fromLatin1(QByteArray("agenda bytes\n").toBase64()));
        QCOMPARE(files.value("photo.bin").toString(),
                 QString::fromLatin1(QByteArray("\x00\x01\x02\xff", 4).toBase64()));
        // In the stand-in's SENT, and in the account's after the next sync.
        const QString sentId = m_cloud.withMailbox([](FakeMailbox &mailbox) { return mailbox.sentIds().first(); });
        QVERIFY(m_cloud.withMailbox(
            [&](FakeMailbox &mailbox) { return mailbox.message(sentId)->labels.contains(QStringLiteral("SENT")); }));
        QVERIFY(!syncedThread(Mailbox::sent, QStringLiteral("Lunch plans")).isEmpty());
        store()->select(SidebarItem::mailbox(Mailbox::inbox));
    }

    // The trash button throws the draft away; Undo on its toast brings it
    // back into the page as it was.
    void discardUndoBringsTheDraftBack()
    {
        activate(m_window);
        QVERIFY(key(QStringLiteral("ctrl+n")));
        QTRY_VERIFY(pageForm());
        QTRY_VERIFY(item(QStringLiteral("toField")) && item(QStringLiteral("toField"))->hasActiveFocus());
        QVERIFY(type(QStringLiteral("bob@example.com")));
        QTRY_COMPARE(pageForm()->to(), QStringLiteral("bob@example.com"));
        click(m_window, item(QStringLiteral("editorArea")));
        QVERIFY(type(QStringLiteral("Not sure yet")));
        QTRY_COMPARE(pageForm()->draft().body, QStringLiteral("Not sure yet"));
        const QUuid id = pageForm()->draft().id;
        click(m_window, item(QStringLiteral("discardButton")));
        QTRY_VERIFY(!store()->compose());
        QTRY_COMPARE(store()->toastsPart()->message(), QStringLiteral("Draft discarded"));
        QVERIFY(key(QStringLiteral("z")));
        QTRY_VERIFY_WITH_TIMEOUT(pageForm(), 10000);
        QCOMPARE(pageForm()->draft().id, id);
        QCOMPARE(pageForm()->draft().body, QStringLiteral("Not sure yet"));
        QCOMPARE(pageForm()->to(), QStringLiteral("bob@example.com"));
        pageForm()->discard();
        QTRY_VERIFY(!store()->compose());
    }

    // A draft written elsewhere reopens from its conversation's edit button
    // in the page, with its recipients, subject and text.
    void gmailDraftReopensInThePage()
    {
        m_cloud.withMailbox([](FakeMailbox &mailbox) {
            return mailbox.createDraft(QJsonObject{{"to", QJsonArray{"carol@example.com"}},
                                                   {"cc", QJsonArray{}},
                                                   {"bcc", QJsonArray{}},
                                                   {"subject", "Plans for Friday"},
                                                   {"body", "Half written on the phone"},
                                                   {"isHtml", false}});
        });
        const QString threadId = syncedThread(Mailbox::drafts, QStringLiteral("Plans for Friday"));
        QVERIFY(!threadId.isEmpty());
        store()->open(threadId);
        QQuickItem *edit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((edit = item(QStringLiteral("editDraft"))), 20000);
        activate(m_window);
        QTest::qWait(500);
        click(m_window, edit);
        // A draft of the open conversation opens as its card.
        QQuickItem *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = item(QStringLiteral("inlineCompose"))), 10000);
        auto *form = card->property("form").value<ComposeForm *>();
        QCOMPARE(form->subject(), QStringLiteral("Plans for Friday"));
        QCOMPARE(form->to(), QStringLiteral("carol@example.com"));
        QTRY_COMPARE(form->draft().body, QStringLiteral("Half written on the phone"));
        QVERIFY(!item(QStringLiteral("placeholder")));
        QTest::qWait(300);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), QStringLiteral("compose-draft-reopened"));
        form->close();
        QTRY_VERIFY(!store()->compose());
        closeConversation();
        store()->select(SidebarItem::mailbox(Mailbox::inbox));
    }

    // Ctrl+R in an open conversation shows the card; its "Open in New Window"
    // moves the reply into a window, whose Ctrl+Return sends it and closes it.
    void replyPoppedOutSendsFromItsWindow()
    {
        const int before = sentCount();
        activate(m_window);
        openFirstConversation();
        QVERIFY(key(QStringLiteral("ctrl+r")));
        QQuickItem *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = item(QStringLiteral("inlineCompose"))), 10000);
        QQuickItem *popOut = nullptr;
        QTRY_VERIFY((popOut = item(QStringLiteral("inlinePopOutButton"))));
        click(m_window, popOut);
        QTRY_COMPARE(m_app->windows()->composeWindows().size(), 1);
        QVERIFY(!store()->compose());
        QQuickWindow *window = m_app->windows()->composeWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        activate(window);
        QQuickItem *editor = nullptr;
        QTRY_VERIFY((editor = findShown(window->contentItem(), QStringLiteral("editorArea"))));
        click(window, editor);
        QVERIFY(type(QStringLiteral("Thanks")));
        QVERIFY(key(QStringLiteral("ctrl+Return")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->windows()->composeWindows().isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sentCount(), before + 1, 30000);
        closeConversation();
    }

    // A reply's card is built once: focus and keys given to it as soon as it
    // shows are not lost to a second card built over it. There Ctrl+K opens
    // the bar's link field with the keyboard in it, Escape closes only the
    // field, and Return makes the link and gives the keys back to the text.
    void replyCardLinkField()
    {
        activate(m_window);
        // A conversation of several messages, where the card goes under the last.
        QTRY_VERIFY_WITH_TIMEOUT(!store()->threads().isEmpty(), 20000);
        const auto fullest =
            std::max_element(store()->threads().begin(), store()->threads().end(), [](const auto &a, const auto &b) {
                return a.record.messageCount < b.record.messageCount;
            });
        QVERIFY(fullest->record.messageCount >= 2);
        store()->open(fullest->record.id);
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("reader")) && store()->openThread(), 20000);
        // What Ctrl+R does, with the card looked for as soon as it can be.
        store()->reply(*store()->openThread());
        QQuickItem *found = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((found = item(QStringLiteral("inlineCompose"))), 10000);
        const QPointer<QQuickItem> card = found;
        const QPointer<ComposeForm> form = card->property("form").value<ComposeForm *>();
        QVERIFY(form);
        ComposeTextView *text = card->findChild<ComposeTextView *>();
        QVERIFY(text);
        text->forceActiveFocus();
        QVERIFY(key(QStringLiteral("ctrl+k")));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = item(QStringLiteral("linkField"))) && field->hasActiveFocus());
        QVERIFY(card && form && card->window() == m_window);
        QCOMPARE(item(QStringLiteral("inlineCompose")), card.data());
        QVERIFY(form->editor()->isEditingLink());
        QVERIFY(form->editor()->hasAnchor());
        // The field lies in the window's sight.
        const QRectF shown = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        QVERIFY2(QRectF(0, 0, m_window->width(), m_window->height()).contains(shown.center()),
                 qPrintable(QStringLiteral("field at %1, %2").arg(shown.x()).arg(shown.y())));
        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY(!form->editor()->isEditingLink());
        QTRY_VERIFY(text->hasActiveFocus());
        QVERIFY(store()->compose());
        QCOMPARE(item(QStringLiteral("inlineCompose")), card.data());

        // Over a typed word, Return in the field links it.
        QVERIFY(type(QStringLiteral("See the notes")));
        QTRY_COMPARE(form->draft().body, QStringLiteral("See the notes"));
        QVERIFY(key(QStringLiteral("shift+ctrl+Left ctrl+k")));
        QTRY_VERIFY((field = item(QStringLiteral("linkField"))) && field->hasActiveFocus());
        QVERIFY(type(QStringLiteral("example.com")));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_VERIFY(!form->editor()->isEditingLink());
        QTRY_VERIFY(text->hasActiveFocus());
        QVERIFY(form->editor()->format().hasLink);
        // Only the word is linked.
        text->select(10, 10);
        QVERIFY(form->editor()->format().hasLink);
        text->select(2, 2);
        QVERIFY(!form->editor()->format().hasLink);
        QCOMPARE(form->draft().body, QStringLiteral("See the notes"));
    }

    // Subjects and names from mail are plain text: markup in them loads nothing.
    void subjectMarkupIsPlainText()
    {
        ComposeDraft draft;
        draft.subject = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><b>Hi</b>");
        store()->replaceCompose(draft);
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = item(QStringLiteral("composeTitle"))));
        QVERIFY2(store()->compose() && pageForm(), "no page");
        QCOMPARE(store()->compose()->subject, draft.subject);
        QCOMPARE(pageForm()->subject(), draft.subject);
        QTRY_COMPARE(title->property("text").toString(), draft.subject);
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(title->property("lineCount").toInt(), 1);
        activate(m_window);
        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY(!store()->compose());
    }

    void screenshots_data() { AppTestSupport::zoomsAndAppearances(); }
    void screenshots()
    {
        QFETCH(double, zoom);
        QFETCH(QString, appearance);
        Appearance::shared().setSettingText(appearance);
        InterfaceZoom::shared().setScale(zoom);
        const QString suffix = QStringLiteral("%1-%2").arg(zoom).arg(appearance);
        activate(m_window);

        // The page, with the drop target, then with an error line.
        ComposeDraft draft;
        draft.to = QStringLiteral("Ann <ann@example.com>");
        draft.subject = QStringLiteral("Quarterly numbers");
        draft.body = QStringLiteral("The figures are attached.");
        store()->replaceCompose(draft);
        QTRY_VERIFY(pageForm());
        QTest::qWait(300);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), "compose-page-" + suffix);
        QVERIFY(item(QStringLiteral("composePage")));
        QVERIFY(!hintsOverlapButtons(item(QStringLiteral("composePage"))));
        QVERIFY2(unnamedControls(item(QStringLiteral("composePage"))).isEmpty(),
                 qPrintable(unnamedControls(item(QStringLiteral("composePage"))).join(u' ')));
        const QString file = writeFile(m_files, QStringLiteral("numbers.csv"), "a,b\n1,2\n");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QQuickItem *page = item(QStringLiteral("composePage"));
        const QPoint at = page->mapToScene(QPointF(page->width() / 2, page->height() / 2)).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &enter);
        QTRY_VERIFY(item(QStringLiteral("dropTarget")));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), "compose-drop-target-" + suffix);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(m_window, &leave);
        OutgoingAttachment big;
        big.id = QUuid::createUuid();
        big.filename = QStringLiteral("archive.zip");
        big.sizeBytes = OutgoingAttachment::maxTotalBytes + 1;
        big.source = QUrl::fromLocalFile(m_files.filePath(QStringLiteral("archive.zip")));
        pageForm()->include({big});
        QTRY_VERIFY(item(QStringLiteral("errorLine")));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), "compose-error-line-" + suffix);
        QVERIFY(item(QStringLiteral("composePage")));
        QVERIFY(!hintsOverlapButtons(item(QStringLiteral("composePage"))));
        pageForm()->close();
        QTRY_VERIFY(!store()->compose());

        // The card under a conversation, once its bodies have their heights, then its window.
        openFirstConversation();
        QTest::qWait(1500);
        QVERIFY(key(QStringLiteral("ctrl+r")));
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("inlineCompose")), 10000);
        // The conversation scrolls the new card into view.
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("inlinePopOutButton"))
                                         ->mapToScene(QPointF(0, item(QStringLiteral("inlinePopOutButton"))->height()))
                                         .y()
                                     < m_window->height(),
                                 5000);
        QTest::qWait(300);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(m_window), "compose-card-" + suffix);
        QVERIFY2(unnamedControls(item(QStringLiteral("inlineCompose"))).isEmpty(),
                 qPrintable(unnamedControls(item(QStringLiteral("inlineCompose"))).join(u' ')));
        click(m_window, item(QStringLiteral("inlinePopOutButton")));
        QTRY_COMPARE(m_app->windows()->composeWindows().size(), 1);
        QQuickWindow *window = m_app->windows()->composeWindows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::qWait(300);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), "compose-window-" + suffix);
        QVERIFY(!hintsOverlapButtons(window->contentItem()));
        QVERIFY2(unnamedControls(window->contentItem()).isEmpty(),
                 qPrintable(unnamedControls(window->contentItem()).join(u' ')));
        window->close();
        QTRY_VERIFY(m_app->windows()->composeWindows().isEmpty());
        closeConversation();

        // A window whose account is not signed in.
        ComposeWindowRequest request{QStringLiteral("nobody"), ComposeDraft{}};
        QQuickWindow *notice = m_app->windows()->openComposeWindow(request.toJson());
        QVERIFY(notice && QTest::qWaitForWindowExposed(notice));
        QTest::qWait(200);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(notice), "compose-signed-out-" + suffix);
        QVERIFY(!findShown(notice->contentItem(), QStringLiteral("composeForm")));
        notice->close();
        QTRY_VERIFY(m_app->windows()->composeWindows().isEmpty());

        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSettingText(QStringLiteral("light"));
    }
};

QH_TEST(ComposeViewTests)

namespace {

// The body of the last autosaved row of the draft being written, if any.
std::optional<QString> savedBody(MailStore *store, const QUuid &id)
{
    for (const DraftRecord &row : store->savedDrafts()) {
        if (row.id == ComposeDraft::uuidText(id)) {
            if (const std::optional<ComposeDraft> draft = ComposeDraft::fromRecord(row))
                return draft->body;
        }
    }
    return std::nullopt;
}

const char *const writerEnvironment = "QH_COMPOSE_WRITER_CLOUD";

} // namespace

// The application's earlier run for ComposeRestartTests, started by it as a
// process of its own in its folders: signs in with the session it is given,
// writes a new message by keys, and once the autosave has kept the latest
// words, prints the keychain's items and "saved", then waits to be killed.
class ComposeDraftWriter : public QObject {
    Q_OBJECT

private slots:
    void writeUntilKilled()
    {
        if (!qEnvironmentVariableIsSet(writerEnvironment))
            QSKIP("started only by ComposeRestartTests");
        auto keychain = std::make_shared<MemoryKeychain>();
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.root->cloudBaseURL = QUrl(qEnvironmentVariable(writerEnvironment));
        accounts.keychain = keychain;
        QuernholdApp app(nullptr, accounts);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(app.accounts()->phase() != AccountsStore::Phase::Launching, 10000);
        TaskHandle<void> adding(
            app.accounts()->addAccount(Session{qEnvironmentVariable("QH_COMPOSE_WRITER_TOKEN"), QStringLiteral("u1")}));
        QTRY_VERIFY_WITH_TIMEOUT(adding.isFinished(), 30000);
        MailStore *store = app.accounts()->active();
        QVERIFY(store);
        QTRY_VERIFY_WITH_TIMEOUT(store->isListLoaded(), 30000);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        QVERIFY(key(QStringLiteral("ctrl+n")));
        QTRY_VERIFY(store->compose());
        const QUuid id = store->compose()->id;
        QTRY_VERIFY(findShown(window->contentItem(), QStringLiteral("toField"))
                    && findShown(window->contentItem(), QStringLiteral("toField"))->hasActiveFocus());
        QVERIFY(type(QStringLiteral("ann@example.com")));
        QTRY_COMPARE(store->composeLive() ? store->composeLive()->to : QString(), QStringLiteral("ann@example.com"));
        click(window, findShown(window->contentItem(), QStringLiteral("subjectField")));
        QVERIFY(type(QStringLiteral("Before the crash")));
        QTRY_COMPARE(store->composeLive() ? store->composeLive()->subject : QString(),
                     QStringLiteral("Before the crash"));
        click(window, findShown(window->contentItem(), QStringLiteral("editorArea")));
        QVERIFY(type(QStringLiteral("First words")));
        QTRY_COMPARE_WITH_TIMEOUT(savedBody(store, id), std::optional<QString>(QStringLiteral("First words")), 10000);
        QVERIFY(type(QStringLiteral(" and the last ones")));
        QTRY_COMPARE_WITH_TIMEOUT(savedBody(store, id),
                                  std::optional<QString>(QStringLiteral("First words and the last ones")), 10000);
        for (auto it = keychain->items.cbegin(); it != keychain->items.cend(); ++it)
            std::printf("keychain %s %s\n", qPrintable(it.key().toUtf8().toBase64()),
                        it.value().toBase64().constData());
        std::printf("saved %s\n", qPrintable(ComposeDraft::uuidText(id)));
        std::fflush(stdout);
        QTest::qWait(120000);
        QFAIL("not killed");
    }
};
static const int composeDraftWriter =
    TestRegistry::add("ComposeDraftWriter", [] { return std::make_unique<ComposeDraftWriter>(); });

// A draft being written survives the application being killed: the next run
// has its last autosaved words, and they reopen in the form.
class ComposeRestartTests : public QObject {
    Q_OBJECT

    FakeCloud m_cloud{[] {
        FakeCloud::Options o;
        o.userId = QStringLiteral("u1");
        o.messages = 6;
        return o;
    }()};

private slots:
    void draftSurvivesAKill()
    {
        AppTestSupport::clearSettings();
        QVERIFY(m_cloud.start());
        m_cloud.setOnboarded(true);

        // The earlier run, killed once it has saved.
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QH_TEST_INHERIT_FOLDERS"), QStringLiteral("1"));
        environment.insert(QString::fromLatin1(writerEnvironment), m_cloud.baseUrl().toString());
        environment.insert(QStringLiteral("QH_COMPOSE_WRITER_TOKEN"), m_cloud.issueToken(QStringLiteral("u1")));
        writer.setProcessEnvironment(environment);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("ComposeDraftWriter"), QStringLiteral("writeUntilKilled")});
        QVERIFY(writer.waitForStarted());
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT((output += writer.readAllStandardOutput()).contains("\nsaved ")
                                      || writer.state() == QProcess::NotRunning,
                                  output.constData(), 120000);
        if (writer.state() != QProcess::Running)
            writer.waitForFinished();
        output += writer.readAllStandardOutput();
        QVERIFY2(writer.state() == QProcess::Running, output.constData());
        QTest::qWait(200);
        output += writer.readAllStandardOutput();
        writer.kill();
        QVERIFY(writer.waitForFinished());
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        // The keychain keeps the session across runs, as the desktop's does.
        auto keychain = std::make_shared<MemoryKeychain>();
        QString draftId;
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "keychain")
                keychain->items.insert(QString::fromUtf8(QByteArray::fromBase64(words[1])),
                                       QByteArray::fromBase64(words[2]));
            if (words.size() == 2 && words[0] == "saved")
                draftId = QString::fromLatin1(words[1]);
        }
        QVERIFY(!keychain->items.isEmpty());
        QVERIFY(!draftId.isEmpty());

        // The next run: the draft is there with its last words and reopens in the form.
        AccountsStore::Options accounts;
        accounts.root = AppConfig::standard();
        accounts.root->cloudBaseURL = m_cloud.baseUrl();
        accounts.keychain = keychain;
        QuernholdApp app(nullptr, accounts);
        QQuickWindow *window = app.windows()->openMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(app.accounts()->active() && app.accounts()->active()->isListLoaded(), 30000);
        MailStore *store = app.accounts()->active();
        const QUuid id = *ComposeDraft::uuid(draftId);
        QTRY_COMPARE_WITH_TIMEOUT(savedBody(store, id),
                                  std::optional<QString>(QStringLiteral("First words and the last ones")), 10000);
        store->composePart()->editDraft(draftId);
        QQuickItem *page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = findShown(window->contentItem(), QStringLiteral("composePage"))), 10000);
        auto *form = page->property("form").value<ComposeForm *>();
        QVERIFY(form);
        QCOMPARE(form->draft().id, id);
        QCOMPARE(form->draft().body, QStringLiteral("First words and the last ones"));
        QCOMPARE(form->subject(), QStringLiteral("Before the crash"));
        QCOMPARE(form->to(), QStringLiteral("ann@example.com"));
        QTest::qWait(300);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window), QStringLiteral("compose-after-restart"));
        blockOn(app.accounts()->close(), 30000);
    }
};

QH_TEST(ComposeRestartTests)
#include "ComposeViewTests.moc"
