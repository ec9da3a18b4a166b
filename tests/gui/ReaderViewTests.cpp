#include "AppTestSupport.h"
#include "CloudStoreFixture.h"
#include "TestMain.h"

#include "../ui/ReaderFixture.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/Appearance.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The conversation reader in a real window, over a store of its own: what
// opens expanded and where it scrolls, clicks on rows, toolbar and prompt,
// quote folding and jumps, the attachment preview, and how it looks at two
// zooms in light and dark.
class ReaderViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;
    BeepCounter m_workspace;

    std::unique_ptr<QQuickWindow> show(MailStore &store, AttachmentSource *source = nullptr)
    {
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/ReaderHost.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("store"), QVariant::fromValue(&store)},
             {QStringLiteral("attachmentSource"), QVariant::fromValue(source)}})));
        if (!window)
            qWarning().noquote() << component.errorString();
        return window;
    }

    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        // The web engine's own items below a web view come from a library
        // whose types the sanitizer's checks cannot see; nothing of ours is there.
        if (root->inherits("QQuickWebEngineView"))
            return nullptr;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    static QQuickItem *named(QQuickWindow &window, const QString &name) { return find(window.contentItem(), name); }
    static QQuickItem *within(QQuickWindow &window, const QString &outer, const QString &name)
    {
        QQuickItem *item = named(window, outer);
        return item ? find(item, name) : nullptr;
    }
    static ThreadReaderController *controller(QQuickWindow &window)
    {
        QQuickItem *reader = named(window, QStringLiteral("threadDetail"));
        return reader ? reader->property("controller").value<ThreadReaderController *>() : nullptr;
    }
    static QQuickItem *scroller(QQuickWindow &window) { return named(window, QStringLiteral("readerScroll")); }
    static void click(QQuickWindow &window, QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY(item->isVisible());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }
    // Where the entry of that message starts in the scrolling content, and
    // the position a scroll to its top ends at.
    static double topOf(QQuickWindow &window, const QString &messageId)
    {
        QQuickItem *entry = named(window, QStringLiteral("entry-") + messageId);
        QQuickItem *flick = scroller(window);
        const double top = entry->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF()).y();
        const double bottom = flick->property("contentHeight").toDouble() - flick->height();
        return std::max(0.0, std::min(top, bottom));
    }
    static double contentY(QQuickWindow &window) { return scroller(window)->property("contentY").toDouble(); }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        m_app = std::make_unique<QuernholdApp>(nullptr);
        Workspace::setShared(&m_workspace);
    }
    void cleanupTestCase()
    {
        Workspace::setShared(nullptr);
        m_app.reset();
    }
    void init()
    {
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    // Signed in to the stand-in: a conversation of twelve messages built
    // from its replies.
    void standInConversation()
    {
        CloudStoreFixture f;
        const QString root = f.fake->addIncoming(1).first();
        f.fake->addIncoming(11, FakeCloud::defaultIncomingLabels(), root);
        f.fake->addIncoming(1); // a neighbour in the list
        await(f.backend->refresh(), 30000);
        const QString thread = f.backend->database()->pool().readBlocking([&](Database &db) {
            return db.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM messages WHERE id = ?"), root)
                .value_or(QString());
        });
        QVERIFY(!thread.isEmpty());
        MailStore &s = *f.store;
        QTRY_VERIFY(s.summary(thread));
        auto window = show(s);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        s.open(thread);
        QTRY_VERIFY(controller(*window) && controller(*window)->messages()->rowCount() == 12);
        ThreadReaderController &reader = *controller(*window);
        const QList<MessageDetail> messages = s.openThread()->messages;
        const QString last = messages.last().id();
        // Opens with the last message at the top, and keeps it there while
        // the bodies above it grow.
        QTRY_VERIFY(contentY(*window) > 0);
        QTRY_COMPARE(qRound(contentY(*window)), qRound(topOf(*window, last)));
        QTest::qWait(300);
        QCOMPARE(qRound(contentY(*window)), qRound(topOf(*window, last)));
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), QStringLiteral("reader-standin-open"));

        // A click on a collapsed row expands it.
        const QString second = messages[10].id();
        QVERIFY(!reader.expanded().contains(second));
        click(*window, within(*window, QStringLiteral("message-") + second, QStringLiteral("collapsedRow")));
        QTRY_VERIFY(reader.expanded().contains(second));

        // The keyboard selection (from the message under the pointer) expands
        // and scrolls.
        qsizetype from = messages.size() - 1;
        for (qsizetype i = 0; s.hoveredMessageID() && i < messages.size(); ++i) {
            if (messages[i].id() == *s.hoveredMessageID())
                from = i;
        }
        s.moveMessageSelection(-4);
        const QString selected = messages[from - 4].id();
        QCOMPARE(s.selectedMessageID(), std::optional<QString>(selected));
        QVERIFY(reader.expanded().contains(selected));
        QTRY_COMPARE(qRound(contentY(*window)), qRound(topOf(*window, selected)));
        s.setSelectedMessageID(std::nullopt);

        // The reply prompt opens the reply under the last message.
        QQuickItem *flick = scroller(*window);
        flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
        click(*window, named(*window, QStringLiteral("replyPrompt")));
        QTRY_VERIFY(s.compose());
        QCOMPARE(s.compose()->replyToMessageId, std::optional<QString>(last));
        QTRY_VERIFY(within(*window, QStringLiteral("entry-") + last, QStringLiteral("composer")));
        QVERIFY(!named(*window, QStringLiteral("replyPrompt"))->isVisible());
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), QStringLiteral("reader-standin-reply"));
        s.closeCompose(ComposeEnd::SavedAsDraft);

        // Star reaches the stand-in.
        const auto fakeLabels = [&](const QString &id) {
            return f.fake->withMailbox(f.fake->userId(), [&](FakeMailbox &m) {
                const FakeMailbox::Message *message = m.message(id);
                return message ? message->labels : QStringList();
            });
        };
        click(*window, named(*window, QStringLiteral("star")));
        QTRY_VERIFY_WITH_TIMEOUT(fakeLabels(last).contains(SystemLabel::starred), 20000);
        QTRY_VERIFY(reader.toolbar()->isStarred());

        // Next goes to the neighbouring conversation, Back to the list.
        QVERIFY(reader.toolbar()->showsPosition());
        QQuickItem *next = named(*window, QStringLiteral("next"));
        const bool hasNext = next->isEnabled();
        click(*window, hasNext ? next : named(*window, QStringLiteral("previous")));
        QTRY_VERIFY(s.path().size() == 1 && s.path().last() != thread);
        click(*window, named(*window, QStringLiteral("back")));
        QTRY_VERIFY(s.path().isEmpty());
    }

    void quotesJumpsAndTiles()
    {
        QTemporaryDir folder;
        FolderSource source(folder.path());
        ReaderFixture f;
        f.put("t", {QStringLiteral("m1"),
                    1,
                    {SystemLabel::inbox},
                    QStringLiteral("Ann"),
                    QStringLiteral("ann@example.com"),
                    QStringLiteral("me@example.com"),
                    annText()});
        FixtureMessage reply{QStringLiteral("m2"), 2};
        reply.fromName = QStringLiteral("Bob");
        reply.fromEmail = QStringLiteral("bob@example.com");
        reply.plain = QStringLiteral("Thursday works for me.\n\nOn Monday Ann wrote:\n") + quoted(annText());
        reply.trimmed = QStringLiteral("Thursday works for me.");
        reply.attachments = {QStringLiteral("agenda.txt"), QStringLiteral("venue.txt")};
        f.put("t", reply);
        MailStore &s = f.opened("t");
        QVERIFY(s.openThread()->messages[1].quotedReply);
        auto window = show(s, &source);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(controller(*window) && controller(*window)->messages()->rowCount() == 2);
        ThreadReaderController &reader = *controller(*window);

        QQuickItem *toggle = nullptr;
        QTRY_VERIFY((toggle = within(*window, QStringLiteral("message-m2"), QStringLiteral("quoteToggle"))));
        QCOMPARE(toggle->property("text").toString(), "Show quote");
        click(*window, toggle);
        QTRY_COMPARE(toggle->property("text").toString(), "Hide quote");
        QVERIFY(reader.shownQuotes().contains("m2"));
        click(*window, toggle);
        QTRY_COMPARE(toggle->property("text").toString(), "Show quote");

        // A commit to the conversation (a star) leaves the bodies as they are.
        QObject *body = nullptr;
        QTRY_VERIFY((body = within(*window, QStringLiteral("message-m2"), QStringLiteral("bodyLoader"))
                                ->property("item")
                                .value<QObject *>()));
        auto *bodyController = body->property("controller").value<QObject *>();
        QTRY_VERIFY(!bodyController->property("documentUrl").toUrl().isEmpty());
        const QUrl document = bodyController->property("documentUrl").toUrl();
        s.toggleStar({QStringLiteral("t")});
        f.commit();
        QTRY_VERIFY(reader.toolbar()->isStarred());
        QCOMPARE(bodyController->property("documentUrl").toUrl(), document);

        // The link goes to the quoted message and flashes it.
        QQuickItem *jump = within(*window, QStringLiteral("message-m2"), QStringLiteral("quoteJump"));
        QCOMPARE(jump->property("text").toString(), "Quotes an earlier message");
        click(*window, jump);
        QTRY_VERIFY(reader.expanded().contains("m1"));
        QCOMPARE(reader.flashedID(), std::optional<QString>("m1"));
        QCOMPARE(within(*window, QStringLiteral("message-m1"), QStringLiteral("flash"))->opacity(), 1.0);
        f.clock.advance(ThreadReaderController::flashDuration);
        QTRY_VERIFY(!reader.flashedID());

        // A tile opens the preview.
        QQuickItem *tiles = within(*window, QStringLiteral("message-m2"), QStringLiteral("tiles"));
        QVERIFY(tiles && tiles->isVisible());
        QQuickItem *tile = tiles->childItems().first();
        QCOMPARE(tile->width(), 230.0);
        click(*window, tile);
        QTRY_VERIFY(!tile->property("model").value<QObject *>()->property("previewUrl").toUrl().isEmpty());
        QCOMPARE(source.requests(), 1);

        // The store's preview request opens the message's files from the start one.
        s.setAttachmentPreviewID(s.openThread()->messages[1].attachments[1].id);
        s.requestAttachmentPreview();
        QTRY_COMPARE(reader.previewURL().fileName(), QStringLiteral("venue.txt"));
    }

    void looks_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("dark");
        for (double scale : {1.0, 2.0}) {
            for (bool dark : {false, true})
                QTest::newRow(
                    qPrintable(QStringLiteral("zoom%1-%2").arg(scale, 0, 'f', 1).arg(dark ? "dark" : "light")))
                    << scale << dark;
        }
    }
    void looks()
    {
        QFETCH(double, scale);
        QFETCH(bool, dark);
        InterfaceZoom::shared().setScale(scale);
        Appearance::shared().setApplied(dark);
        QTemporaryDir folder;
        FolderSource source(folder.path());
        ReaderFixture f;
        f.sql(QStringLiteral("INSERT INTO labels (id, name, type, background_color) VALUES ('Label_1', 'Trips/Lisbon', "
                             "'user', '#16a765')"));
        f.sql(QStringLiteral(
                  "INSERT INTO reminders (thread_id, kind, remind_at, created_at) VALUES ('t', 'noReply', ?, ?)"),
              f.clock.wallTime() + 86400, f.clock.wallTime());
        const QStringList labels{SystemLabel::spam, QStringLiteral("Label_1")};
        FixtureMessage first{QStringLiteral("m1"), 1, labels};
        first.plain = annText();
        f.put("t", first, QStringLiteral("Launch moves to Thursday"));
        FixtureMessage second{QStringLiteral("m2"), 2, labels, QStringLiteral("<img src=http://127.0.0.1:9/x.png>"),
                              QStringLiteral("bob@example.com")};
        second.plain = QStringLiteral("Thursday works for me.\n\n") + quoted(annText());
        second.trimmed = QStringLiteral("Thursday works for me.");
        second.attachments = {QStringLiteral("agenda.pdf"), QStringLiteral("photo.jpg"), QStringLiteral("notes.txt")};
        f.put("t", second, QStringLiteral("Launch moves to Thursday"));
        MailStore &s = f.opened("t");
        auto window = show(s, &source);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(controller(*window) && controller(*window)->messages()->rowCount() == 2);
        QTRY_VERIFY(named(*window, QStringLiteral("spamBanner"))->isVisible());
        QTRY_VERIFY(named(*window, QStringLiteral("reminderChip"))->isVisible());
        QCOMPARE(find(named(*window, QStringLiteral("reminderChip")), QStringLiteral("reminderText"))
                     ->property("text")
                     .toString()
                     .left(24),
                 "If no reply, tomorrow at");
        // Markup in a sender's name is text, never loaded.
        QCOMPARE(
            within(*window, QStringLiteral("message-m2"), QStringLiteral("senderName"))->property("text").toString(),
            "<img src=http://127.0.0.1:9/x.png>");
        QVERIFY(named(*window, QStringLiteral("star"))->isVisible());
        QVERIFY(!named(*window, QStringLiteral("done"))->isVisible());
        QCOMPARE(named(*window, QStringLiteral("moveToInbox"))->property("help").toString(), "Not Spam");
        QQuickItem *tiles = within(*window, QStringLiteral("message-m2"), QStringLiteral("tiles"));
        QCOMPARE(tiles->childItems().first()->width(), 230.0 * scale);
        QTest::qWait(1500); // the bodies report their heights
        const QString name = QStringLiteral("reader-%1-%2").arg(scale, 0, 'f', 1).arg(dark ? "dark" : "light");
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), name);
        // Collapsed: the first message as a row.
        controller(*window)->toggle(QStringLiteral("m1"));
        controller(*window)->toggle(QStringLiteral("m1"));
        QTest::qWait(100);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), name + QStringLiteral("-rows"));
    }

private:
    static QString annText()
    {
        return QStringLiteral("Hi all, the launch moves to Thursday because the venue cancelled on us. "
                              "Please update your calendars and let your teams know.");
    }
    static QString quoted(const QString &text)
    {
        QString out;
        QString line;
        for (const QString &word : text.split(u' ')) {
            if (line.size() + word.size() > 24) {
                out += QStringLiteral("> ") + line.trimmed() + u'\n';
                line.clear();
            }
            line += word + u' ';
        }
        return out + QStringLiteral("> ") + line.trimmed() + u'\n';
    }
};

QH_TEST(ReaderViewTests)

#include "ReaderViewTests.moc"
