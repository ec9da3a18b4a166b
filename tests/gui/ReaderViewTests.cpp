#include "AppTestSupport.h"
#include "CloudStoreFixture.h"
#include "TestMain.h"

#include "../ui/ReaderFixture.h"

#include "MessageGenerator.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/Appearance.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>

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
        // A view that does not load is reported, not made (which would crash).
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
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
    // The reader's window over the store with the conversation opened in it,
    // once its `rows` messages show.
    void openIn(MailStore &s, const QString &thread, int rows, std::unique_ptr<QQuickWindow> &window)
    {
        QVERIFY(!thread.isEmpty());
        QTRY_VERIFY(s.summary(thread));
        window = show(s);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        s.open(thread);
        QTRY_VERIFY(controller(*window) && controller(*window)->messages()->rowCount() == rows);
    }
    static double contentY(QQuickWindow &window) { return scroller(window)->property("contentY").toDouble(); }
    // Scrolls the reader until the item sits in the middle of its view (a
    // scroll of the reader's own, such as the hold on the last message, may
    // still be under way).
    static void reveal(QQuickWindow &window, QQuickItem *item)
    {
        QVERIFY(item);
        QQuickItem *flick = scroller(window);
        const auto inView = [&] {
            const double y = item->mapToItem(flick, QPointF(0, item->height() / 2)).y();
            return y > 0 && y < flick->height();
        };
        QElapsedTimer waited;
        waited.start();
        do {
            const double y = item->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF()).y();
            const double bottom = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
            flick->setProperty("contentY", std::clamp(y + item->height() / 2 - flick->height() / 2, 0.0, bottom));
            QTest::qWait(100);
        } while (!inView() && waited.elapsed() < 5000);
        QVERIFY(inView());
    }
    // A conversation at the stand-in of `read` read messages, then `unread`
    // unread ones, each replying to the one before (or, unless `chained`, to
    // the first, so that each quotes only that one); its thread id once synced.
    static QString standInThread(CloudStoreFixture &f, int read, int unread, bool chained = true)
    {
        QStringList readLabels = FakeCloud::defaultIncomingLabels();
        readLabels.removeAll(SystemLabel::unread);
        QStringList ids = f.fake->addIncoming(1, read > 0 ? readLabels : FakeCloud::defaultIncomingLabels());
        for (int i = 1; i < read + unread; ++i) {
            const QStringList &labels = i < read ? readLabels : FakeCloud::defaultIncomingLabels();
            if (chained)
                ids += f.fake->addIncoming(1, labels, ids.last());
            else
                ids += f.fake->addIncoming(1, labels, ids.first());
        }
        // The stand-in answers a burst of fetches with "rate limited", and the
        // client waits on the fixture's clock before it asks again.
        QTimer ticking;
        ticking.setInterval(20);
        QObject::connect(&ticking, &QTimer::timeout, [&f] { f.clock.advance(1); });
        ticking.start();
        await(f.backend->refresh(), 120000);
        ticking.stop();
        return f.backend->database()->pool().readBlocking([&](Database &db) {
            return db.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM messages WHERE id = ?"), ids.first())
                .value_or(QString());
        });
    }
    static QStringList fakeLabels(CloudStoreFixture &f, const QString &id)
    {
        return f.fake->withMailbox(f.fake->userId(), [&](FakeMailbox &m) {
            const FakeMailbox::Message *message = m.message(id);
            return message ? message->labels : QStringList();
        });
    }
    // The newest shown message whose quote footer links to another one.
    static QString newestQuoting(const ConversationModel &rows)
    {
        for (int row = rows.rowCount() - 1; row >= 0; --row) {
            const QModelIndex index = rows.index(row);
            if (!rows.data(index, ConversationModel::QuoteJumpIdRole).toString().isEmpty()
                && rows.data(index, ConversationModel::IsExpandedRole).toBool())
                return rows.data(index, ConversationModel::MessageIdRole).toString();
        }
        return {};
    }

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
    // from its replies, the last three unread.
    void standInConversation()
    {
        CloudStoreFixture f;
        const QString thread = standInThread(f, 9, 3);
        f.fake->addIncoming(1); // a neighbour in the list
        await(f.backend->refresh(), 30000);
        MailStore &s = *f.store;
        std::unique_ptr<QQuickWindow> window;
        openIn(s, thread, 12, window);
        if (QTest::currentTestFailed())
            return;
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

        // Opening online marks the conversation read, and the messages that
        // were unread still open expanded, the read ones as rows.
        QTRY_COMPARE(s.openThread()->summary.record.unreadCount, 0);
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QQuickItem *header =
                within(*window, QStringLiteral("message-") + messages[i].id(), QStringLiteral("header"));
            QCOMPARE(header && header->isVisible(), i >= 9);
        }

        // A click on a collapsed row expands it.
        const QString second = messages[7].id();
        QVERIFY(!reader.expanded().contains(second));
        QQuickItem *row = within(*window, QStringLiteral("message-") + second, QStringLiteral("collapsedRow"));
        reveal(*window, row);
        click(*window, row);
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
        click(*window, named(*window, QStringLiteral("star")));
        QTRY_VERIFY_WITH_TIMEOUT(fakeLabels(f, last).contains(SystemLabel::starred), 20000);
        QTRY_VERIFY(reader.toolbar()->isStarred());

        // Next goes to the neighbouring conversation, Back to the list.
        QVERIFY(reader.toolbar()->showsPosition());
        QQuickItem *next = named(*window, QStringLiteral("next"));
        const bool hasNext = next->isEnabled();
        click(*window, hasNext ? next : named(*window, QStringLiteral("previous")));
        QTRY_VERIFY(s.path().size() == 1 && s.path().last() != thread);
        click(*window, named(*window, QStringLiteral("back")));
        QTRY_VERIFY(s.path().isEmpty());

        // Done takes the conversation out of the inbox at the stand-in and
        // leaves it.
        s.open(thread);
        QTRY_VERIFY(controller(*window) && controller(*window)->messages()->rowCount() == 12);
        QTRY_VERIFY(named(*window, QStringLiteral("done")) && named(*window, QStringLiteral("done"))->isVisible());
        // The click waits for the opening scroll to reach the last message: a
        // click while it ran was lost in the slower sanitizer build.
        QTRY_VERIFY_WITH_TIMEOUT(contentY(*window) > 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(qRound(contentY(*window)), qRound(topOf(*window, last)), 20000);
        click(*window, named(*window, QStringLiteral("done")));
        // Done leaves the conversation at once, before the stand-in hears of it.
        QTRY_VERIFY(s.path().isEmpty() || s.path().last() != thread);
        const auto anyInInbox = [&] {
            for (const MessageDetail &m : messages) {
                if (fakeLabels(f, m.id()).contains(SystemLabel::inbox))
                    return true;
            }
            return false;
        };
        // A change waits behind an earlier one of its conversation that the
        // outbox holds for a retry on the fixture's clock: time passes.
        QTimer ticking;
        ticking.setInterval(50);
        // Under load the timer fires seldom: each tick is long enough that the
        // outbox's longest wait between retries passes within the test's wait.
        QObject::connect(&ticking, &QTimer::timeout, [&f] { f.clock.advance(5); });
        ticking.start();
        QTRY_VERIFY_WITH_TIMEOUT(!anyInInbox(), 40000);
        ticking.stop();
        QVERIFY(fakeLabels(f, last).contains(SystemLabel::starred)); // archived, the other labels kept
    }

    // The stand-in's own mail: the quote its replies carry folds and jumps to
    // the message it quotes, and an attachment it sent opens from a tile.
    void standInQuotesAndTiles()
    {
        CloudStoreFixture f;
        const QString thread = standInThread(f, 0, 12);
        const QString withFile = f.addMessageWithFile(thread);
        await(f.backend->refresh(), 30000);
        MailStore &s = *f.store;
        std::unique_ptr<QQuickWindow> window;
        openIn(s, thread, 13, window);
        if (QTest::currentTestFailed())
            return;
        ThreadReaderController &reader = *controller(*window);
        ConversationModel &rows = *reader.messages();
        const QList<MessageDetail> messages = s.openThread()->messages;

        // The newest reply whose footer links to an earlier message: every
        // reply quotes the one before it, whether the backend trimmed it or
        // the quote was matched here.
        QString quoting;
        QTRY_VERIFY_WITH_TIMEOUT(!(quoting = newestQuoting(rows)).isEmpty(), 20000);
        const QString target =
            rows.data(rows.index(rows.rowOf(quoting)), ConversationModel::QuoteJumpIdRole).toString();
        QVERIFY(target != quoting);
        QVERIFY(
            std::any_of(messages.begin(), messages.end(), [&](const MessageDetail &m) { return m.id() == target; }));

        QQuickItem *toggle = within(*window, QStringLiteral("message-") + quoting, QStringLiteral("quoteToggle"));
        QVERIFY(toggle);
        reveal(*window, toggle);
        QCOMPARE(toggle->property("text").toString(), "Show quote");
        click(*window, toggle);
        QTRY_COMPARE(toggle->property("text").toString(), "Hide quote");
        QVERIFY(reader.shownQuotes().contains(quoting));
        QTest::qWait(1500); // the bodies in view draw
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), QStringLiteral("reader-standin-quote"));
        reveal(*window, toggle);
        click(*window, toggle);
        QTRY_COMPARE(toggle->property("text").toString(), "Show quote");
        QVERIFY(!reader.shownQuotes().contains(quoting));

        QQuickItem *jump = within(*window, QStringLiteral("message-") + quoting, QStringLiteral("quoteJump"));
        reveal(*window, jump);
        click(*window, jump);
        QTRY_VERIFY(reader.expanded().contains(target));
        QCOMPARE(reader.flashedID(), std::optional<QString>(target));
        // Scrolled to its top, or as far as the content below it allows.
        QQuickItem *targetEntry = named(*window, QStringLiteral("entry-") + target);
        const auto targetTop = [&] { return targetEntry->mapToItem(scroller(*window), QPointF()).y(); };
        QTRY_VERIFY2(targetTop() >= -1 && targetTop() < scroller(*window)->height() / 2,
                     qPrintable(QString::number(targetTop())));
        QCOMPARE(within(*window, QStringLiteral("message-") + target, QStringLiteral("flash"))->opacity(), 1.0);
        f.clock.advance(ThreadReaderController::flashDuration);
        QTRY_VERIFY(!reader.flashedID());

        // A tile of an attachment the stand-in holds opens the preview on the
        // bytes it serves.
        const auto withFiles =
            std::find_if(messages.begin(), messages.end(), [&](const MessageDetail &m) { return m.id() == withFile; });
        QVERIFY(withFiles != messages.end() && !withFiles->attachments.isEmpty());
        if (!reader.expanded().contains(withFiles->id()))
            reader.toggle(withFiles->id());
        QQuickItem *tiles = nullptr;
        QTRY_VERIFY((tiles = within(*window, QStringLiteral("message-") + withFiles->id(), QStringLiteral("tiles")))
                    && tiles->isVisible() && !tiles->childItems().isEmpty());
        QQuickItem *tile = tiles->childItems().first();
        QCOMPARE(tile->width(), 230.0);
        reveal(*window, tile);
        click(*window, tile);
        QUrl preview;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(preview = tile->property("model").value<QObject *>()->property("previewUrl").toUrl()).isEmpty(), 20000);
        QFile file(preview.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const AttachmentRecord &first = withFiles->attachments.first();
        QCOMPARE(file.readAll(), MessageGenerator::attachmentContent(first.attachmentId).value_or(QByteArray("none")));
        QTest::qWait(1500); // the bodies in view draw
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), QStringLiteral("reader-standin-tiles"));
    }

    // A conversation of 500 messages, 200 of them unread: it opens at its
    // last message, and only bodies near the visible area keep a web view
    // while the others hold the height they had.
    void standInLongConversation()
    {
        CloudStoreFixture f;
        const QString thread = standInThread(f, 300, 200, false);
        MailStore &s = *f.store;
        QTRY_VERIFY_WITH_TIMEOUT(s.summary(thread), 30000);
        QCOMPARE(s.summary(thread)->record.unreadCount, 200);
        auto window = show(s);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Opened offline, the conversation is not marked read on the way in,
        // so its unread messages are still unread when the reader first sees
        // them and all 200 start expanded.
        f.connectivity.report(false);
        QTRY_VERIFY(!s.isOnline());
        s.open(thread);
        QTRY_VERIFY_WITH_TIMEOUT(controller(*window) && controller(*window)->messages()->rowCount() == 500, 30000);
        ThreadReaderController &reader = *controller(*window);
        const QList<MessageDetail> messages = s.openThread()->messages;
        QTRY_VERIFY2_WITH_TIMEOUT(reader.expanded().size() >= 200,
                                  qPrintable(QString::number(reader.expanded().size())), 20000);
        const QString last = messages.last().id();
        QTRY_VERIFY_WITH_TIMEOUT(contentY(*window) > 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(qRound(contentY(*window)), qRound(topOf(*window, last)), 20000);

        const auto activeBodies = [&] {
            QStringList active;
            for (const MessageDetail &m : messages) {
                QQuickItem *loader = within(*window, QStringLiteral("message-") + m.id(), QStringLiteral("bodyLoader"));
                if (loader && loader->property("active").toBool())
                    active << m.id();
            }
            return active;
        };
        QTRY_VERIFY(activeBodies().contains(last));
        QVERIFY2(activeBodies().size() <= 12, qPrintable(QString::number(activeBodies().size())));
        QTest::qWait(1500); // the bodies in view draw
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), QStringLiteral("reader-standin-500"));

        // Scrolled up to the first unread message, the last one's body gives
        // up its web view and keeps its height.
        QQuickItem *lastSlot =
            within(*window, QStringLiteral("message-") + last, QStringLiteral("bodyLoader"))->parentItem();
        QTRY_VERIFY(lastSlot->height() > 0);
        const double held = lastSlot->height();
        const QString firstUnread = messages[300].id();
        scroller(*window)->setProperty("contentY", topOf(*window, firstUnread));
        QTRY_VERIFY(activeBodies().contains(firstUnread));
        QTRY_VERIFY(!activeBodies().contains(last));
        QCOMPARE(lastSlot->height(), held);
        QVERIFY(activeBodies().size() <= 12);

        // And to the top, where the read messages are rows.
        scroller(*window)->setProperty("contentY", 0.0);
        QTRY_VERIFY(!activeBodies().contains(firstUnread));
        QVERIFY(named(*window, QStringLiteral("message-") + messages.first().id())->isVisible());
        QTest::qWait(1500); // the bodies in view draw
        AppTestSupport::saveScreenshot(AppTestSupport::grab(window.get()), QStringLiteral("reader-standin-500-top"));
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
        // Its window is made for the request, shows that file rather than the
        // first, and goes when the preview closes.
        const auto previewShown = [] {
            const QWindowList windows = QGuiApplication::topLevelWindows();
            return std::any_of(windows.begin(), windows.end(),
                               [](QWindow *w) { return w->isVisible() && w->title() == u"venue.txt"; });
        };
        QTRY_VERIFY(previewShown());
        reader.previewClosed();
        QTRY_VERIFY(!previewShown());

        // More opens the conversation's menu, made on the first click.
        QQuickItem *more = named(*window, QStringLiteral("more"));
        QQuickItem *menuSlot = named(*window, QStringLiteral("moreMenuLoader"));
        QVERIFY(more && menuSlot && !menuSlot->property("item").value<QObject *>());
        click(*window, more);
        QObject *menu = nullptr;
        QTRY_VERIFY((menu = menuSlot->property("item").value<QObject *>()) && menu->property("opened").toBool());
        QVERIFY(menu->property("count").toInt() > 0);
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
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
