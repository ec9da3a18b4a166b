/*
 * Drives the thread list with simulated mouse and keyboard input in a real window, then checks
 * both the items shown and what reached the store, the database or the fake cloud. Each test fills
 * a fixture, launches its store and opens ThreadListHost.qml over it through show(); find() and
 * named() locate items by objectName, and centre() turns them into click positions. Zoom,
 * appearance and the application are shared by the tests, so cleanup() resets the first two after
 * each. Most steps change the data, let the fixture settle, then wait with a QTRY macro for the
 * view to follow.
 */
#include "AppTestSupport.h"
#include "CloudStoreFixture.h"
#include "FrameCounter.h"
#include "TestMain.h"

#include "MessageGenerator.h"
#include "ui/list/AttachmentChipModel.h"

#include "shell/InterfaceZoom.h"
#include "shell/QuernholdApp.h"
#include "ui/kit/Appearance.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The thread list pane in a real window over a store: date titles, clicks
// with their modifiers, the bulk bar, the menu, hover actions, search,
// tabs, scrolling to the cursor and the empty states.
class ThreadListViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<QuernholdApp> m_app;

    // One day in minutes, the unit the fixtures date mail in. Negative values lie in the past:
    // -day - 30 is -1470, a day and half an hour ago.
    static constexpr int day = 24 * 60;

    // The caller owns the window and must let it go before the store named in `properties`, which
    // the window's bindings read; declaring it after the fixture is enough.
    std::unique_ptr<QQuickWindow> show(const char *file, QVariantMap properties)
    {
        QQmlComponent component(&m_app->engine(),
                                QUrl::fromLocalFile(QStringLiteral(QH_TEST_DATA_DIR "/") + QString::fromLatin1(file)));
        // Errors in the file itself show up here, before anything is created; those that arise
        // while creating the object are reported further down.
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        std::unique_ptr<QQuickWindow> window(
            qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        if (!window)
            qWarning().noquote() << component.errorString();
        return window;
    }

    // Lets the window lay out and draw what just appeared (a menu, the tabs)
    // before a click aims at it: positions are settled only once polished.
    static void waitForFrame(QQuickWindow &window) { QVERIFY(nextFrame(&window)); }

    // Also called with a single row as root: names such as "subject", "hoverStar" and "done" recur
    // from row to row, and a search from the window's root would return whichever comes first.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }

    static QQuickItem *named(QQuickWindow &window, const QString &name) { return find(window.contentItem(), name); }

    // Mouse events take window positions, so the item's middle is mapped to the scene. `dx` moves
    // the point sideways, so that the pointer can return to an item at a slightly different place.
    // The result is only good until the next layout: compute it right before the click.
    static QPoint centre(QQuickItem *item, qreal dx = 0)
    {
        return item->mapToScene(QPointF(item->width() / 2 + dx, item->height() / 2)).toPoint();
    }

    static void shoot(QQuickWindow &window, const QString &name)
    {
        // Keeps the event loop running for 50 ms, so that what the last step changed can be drawn
        // before the picture is taken.
        QTest::qWait(50);
        AppTestSupport::saveScreenshot(AppTestSupport::grab(&window), name);
    }

    // A mailbox across the date groups; "img" has a subject of markup.
    static void mailbox(StoreFixture &f)
    {
        // The offsets decide the date groups that rowsClicksAndTheBar() expects. "yday2" is 1470
        // minutes back and must still be yesterday, so the fixture's time of day can't be before
        // 00:30. "october" is 20 days back and must fall in October, so the fixture's date has to
        // lie between 21 October and 20 November.
        f.addThread("today", {SystemLabel::inbox, SystemLabel::unread}, -10, "Lunch on Friday?");
        f.addThread("yday1", {SystemLabel::inbox}, -day, "Quarterly figures");
        f.addThread("yday2", {SystemLabel::inbox, SystemLabel::starred, "L1"}, -day - 30, "Starred and labelled");
        f.addThread("week", {SystemLabel::inbox, SystemLabel::unread}, -3 * day, "A week ago");
        f.addThread("img", {SystemLabel::inbox}, -4 * day,
                    QStringLiteral("<img src=\"http://127.0.0.1:9/pixel.png\"> <b>bold</b>"));
        // Too wide for any row and with a line break as well, so a subject that wrapped or kept
        // its second line would make the row taller.
        f.addThread("long", {SystemLabel::inbox}, -5 * day,
                    QString(5000, QLatin1Char('w')) + QStringLiteral("\nsecond line"));
        f.addThread("october", {SystemLabel::inbox}, -20 * day, "Autumn plans");
        // "yday2" carries the label id L1; this row gives that id its name. The SQL runs before
        // the callers launch the store, so the store starts with it.
        f.sql("INSERT INTO labels (id, name, type) VALUES ('L1', 'Work', 'user')");
        // Row 1 may exist already, hence OR REPLACE. With the status idle and both counts zero, no
        // first sync is under way that the list could report.
        f.sql("INSERT OR REPLACE INTO sync_state (id, last_history_id, status, full_sync_processed, full_sync_total) "
              "VALUES (1, '1', 'idle', 0, 0)");
    }

    // Finds a chip by the file name it shows. The class test passes over other items that have a
    // `filename` property too but aren't the button to click; it goes by the class name as a
    // string because that class is private to Qt Quick.
    static QQuickItem *chipNamed(QQuickItem *root, const QString &filename)
    {
        if (root->property("filename").toString() == filename && root->inherits("QQuickAbstractButton"))
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = chipNamed(child, filename))
                return found;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        AppTestSupport::clearSettings();
        // The tests compare English titles such as "October", so the computer's own locale must
        // not decide them. It is set before the application is made.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_app = std::make_unique<QuernholdApp>(nullptr);
    }
    void cleanupTestCase() { m_app.reset(); }
    void cleanup()
    {
        // Both objects are shared by the whole process. QTest calls cleanup() after a failed test
        // as well, so a looks() row that stops halfway doesn't leave the next test at zoom 2.0 or
        // in dark.
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setApplied(false);
    }

    void rowsClicksAndTheBar()
    {
        StoreFixture f;
        mailbox(f);
        MailStore &s = f.launched();
        auto window = show("ThreadListHost.qml", {{"store", QVariant::fromValue(&s)}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The oldest thread's row is at the bottom, so once it exists the rows above it can be
        // looked up without further waiting.
        QTRY_VERIFY(named(*window, "row-october"));

        // Titles group the rows.
        QCOMPARE(named(*window, "row-today")->property("header").toString(), QString());
        // Only the first row of a group carries the title: "yday1" has it, "yday2" below it has an
        // empty one. The newest group, today's, goes without a title.
        QCOMPARE(named(*window, "row-yday1")->property("header").toString(), "Yesterday");
        QCOMPARE(named(*window, "row-yday2")->property("header").toString(), QString());
        QCOMPARE(named(*window, "row-week")->property("header").toString(), "Last 7 days");
        QCOMPARE(named(*window, "row-october")->property("header").toString(), "October");

        // Mail's text is shown as typed, one line, never as markup.
        QQuickItem *imgSubject = find(named(*window, "row-img"), "subject");
        QVERIFY(imgSubject->property("text").toString().startsWith("<img src="));
        // Plain text has to be set explicitly: by default a Text item guesses the format from the
        // content and would render this subject's tags, image included.
        QCOMPARE(imgSubject->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem *longRow = named(*window, "row-long");
        // 5000 letters and a line break take no more height than a short subject.
        QCOMPARE(longRow->height(), named(*window, "row-img")->height());

        // A plain click opens.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(named(*window, "row-week")));
        QCOMPARE(s.path(), QStringList{"week"});
        // Closes the conversation again, so that the selection steps start from the bare list.
        s.setPath({});

        // Ctrl-click and Shift-click select; the bar counts them.
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::ControlModifier, centre(named(*window, "row-today")));
        // The Ctrl-click sets the anchor and the Shift-click extends from there: "yday1" lies
        // between the two and gets selected without being clicked.
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::ShiftModifier, centre(named(*window, "row-yday2")));
        QCOMPARE(s.selectedThreadIDs(), (QSet<QString>{"today", "yday1", "yday2"}));
        QQuickItem *bar = named(*window, "bulkBar");
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(named(*window, "bulkCount")->property("text").toString(), "3 selected");
        QVERIFY(named(*window, "row-yday1")->property("isSelected").toBool());
        shoot(*window, "thread-list-selection");

        // Right-click inside the selection: the menu acts on all three.
        QTest::mouseClick(window.get(), Qt::RightButton, {}, centre(named(*window, "row-yday1")));
        QTRY_VERIFY(named(*window, "menu-toggleUnread"));
        shoot(*window, "thread-list-menu-selection");
        QTest::keyClick(window.get(), Qt::Key_Escape);
        // A closed menu may be destroyed or just hidden, and either will do. The order of the two
        // tests matters, since named() returns null once the item is gone.
        QTRY_VERIFY(!named(*window, "menu-toggleUnread") || !named(*window, "menu-toggleUnread")->isVisible());

        // Deselect empties it and the bar goes.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(named(*window, "bulk-deselect")));
        // The store has to be empty of selections as soon as the click returns, while the bar gets
        // time to disappear.
        QVERIFY(s.selectedThreadIDs().isEmpty());
        QTRY_VERIFY(!bar->isVisible());

        // Right-click on a row outside the selection: the row alone, Star.
        QTest::mouseClick(window.get(), Qt::RightButton, {}, centre(named(*window, "row-october")));
        // The item of the earlier menu may still exist hidden, so finding it isn't enough: it must
        // be visible before it can be clicked.
        QTRY_VERIFY(named(*window, "menu-toggleStar") && named(*window, "menu-toggleStar")->isVisible());
        QCOMPARE(named(*window, "menu-toggleStar")->property("text").toString(), "Star");
        waitForFrame(*window);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(named(*window, "menu-toggleStar")));
        f.settle();
        // The view is left out here: the label is read from the fixture's data, which shows that
        // the menu's action went all the way through.
        QVERIFY(spinUntil([&] { return f.labelsOf("october").contains(SystemLabel::starred); }));
    }

    void hoverStarSearchTabsAndScrolling()
    {
        StoreFixture f;
        mailbox(f);
        // Enough rows to push the oldest far below the window's edge, which the scrolling step
        // relies on. The highest number is the newest thread, so "bulk59" is near the top and
        // "bulk0" is the last of the sixty.
        f.addInboxThreads(60, "bulk");
        MailStore &s = f.launched();
        auto window = show("ThreadListHost.qml", {{"store", QVariant::fromValue(&s)}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(named(*window, "row-bulk59"));

        // The hover star acts on its row alone.
        QQuickItem *row = named(*window, "row-bulk59");
        QTest::mouseMove(window.get(), centre(row));
        // The star is looked up inside the row and may be missing until the pointer is over it, so
        // the move must come first and the lookup has to be repeated.
        QTRY_VERIFY(find(row, "hoverStar"));
        shoot(*window, "thread-list-hover");
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(find(row, "hoverStar")));
        f.settle();
        QVERIFY(spinUntil([&] { return f.labelsOf("bulk59").contains(SystemLabel::starred); }));

        // Offline, the hover Done shows the store's toast and changes nothing.
        f.connectivity.report(false);
        // The click must wait until the store knows that it is offline; otherwise Done would
        // really archive the thread.
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        // One unit beside the first hover position, so this is a fresh movement onto the row after
        // the click on its star.
        QTest::mouseMove(window.get(), centre(row, 1));
        QTRY_VERIFY(find(row, "done"));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(find(row, "done")));
        QCOMPARE(s.toastsPart()->message(), QStringLiteral("You’re offline. This needs a connection."));
        // The inbox label is what Done would have removed, so its presence proves that nothing was
        // changed.
        QVERIFY(f.labelsOf("bulk59").contains(SystemLabel::inbox));
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return s.isOnline(); }));

        // A cursor moved off screen scrolls into view.
        QQuickItem *list = named(*window, "threadList");
        // The list is still at its top. A ListView's content needn't begin at 0, so contentY is
        // compared with originY.
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        // Places the cursor one row before the end, so that a single step reaches "bulk0", whose
        // row isn't on screen yet.
        s.setCursorID(QStringLiteral("bulk1"));
        s.moveCursor(1);
        QCOMPARE(s.cursorID(), std::optional<QString>("bulk0"));
        QTRY_VERIFY(named(*window, "row-bulk0"));
        QQuickItem *last = named(*window, "row-bulk0");
        const QPointF top = last->mapToItem(list, QPointF(0, 0));
        QVERIFY(top.y() >= 0);
        // The row must lie wholly inside the list, not just exist, since a view also keeps items a
        // little outside its edges. The extra unit allows for rounding.
        QVERIFY(top.y() + last->height() <= list->height() + 1);

        // Typing searches; Escape closes the search.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(named(*window, "search")));
        QTRY_VERIFY(named(*window, "searchField")->hasActiveFocus());
        QVERIFY(!named(*window, "categoryTabs")->isVisible());
        for (const char key : QByteArrayLiteral("Lunch"))
            QTest::keyClick(window.get(), key);
        // The typed text is in the store at once, but the results are expected only after the
        // fixture's clock has moved on and the queued work is done. "Lunch" occurs in one subject,
        // that of "today", which leaves one row.
        QCOMPARE(s.searchText(), "Lunch");
        f.clock.advance(1);
        f.settle();
        QTRY_COMPARE(s.threadModel()->rowCount(), 1);
        shoot(*window, "thread-list-search");
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(!s.isSearchActive());
        QVERIFY(s.searchText().isEmpty());
        // Without giving up the focus, the closed field would go on swallowing the list's keys.
        QVERIFY(!named(*window, "searchField")->hasActiveFocus());
        QTRY_VERIFY(named(*window, "categoryTabs")->isVisible());
        waitForFrame(*window);

        // A tab changes the list.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(named(*window, "tab-Social")));
        QCOMPARE(s.category(), InboxCategory(InboxCategory::social));
        f.settle();
        // No thread of this fixture is labelled as social, so the tab has nothing to show.
        QTRY_VERIFY(named(*window, "emptyState")->isVisible());
    }

    // Rows that leave the view serve the threads that come into it; the list
    // still pages in from them to its very end, and each row shows its own
    // thread.
    void jumpingToTheEndPagesEveryThreadIn()
    {
        StoreFixture f;
        f.addInboxThreads(450, "p");
        MailStore &s = f.launched();
        auto window = show("ThreadListHost.qml", {{"store", QVariant::fromValue(&s)}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(named(*window, "row-p449"));
        // The first page holds 200 of the 450 threads, so the rest can only come by scrolling.
        QCOMPARE(s.threads().size(), 200);
        QQuickItem *list = named(*window, "threadList");
        const auto rowAt = [&](int index) {
            QQuickItem *item = nullptr;
            // itemAtIndex is called by name because the list view's C++ class is private to Qt. It
            // returns null for an index that has no item at the moment, as for rows far outside
            // the visible part.
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
            return item;
        };
        // Each jump to the present end makes the list ask for more. With further pages of 200 it
        // goes 200, 400, 450, so two jumps do; the limit of ten ends the loop if paging stalls.
        for (int jump = 0; jump < 10 && s.threads().size() < 450; ++jump) {
            const qsizetype before = s.threads().size();
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            f.settle();
            QTRY_VERIFY(s.threads().size() > before || s.threads().size() == 450);
            waitForFrame(*window);
        }
        QCOMPARE(s.threads().size(), 450);
        // The store's own count came first; this one shows that the view's model has taken in the
        // same rows.
        QTRY_COMPARE(list->property("count").toInt(), 450);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        waitForFrame(*window);
        QQuickItem *last = nullptr;
        // The assignment sits inside the retried condition, so each try asks the list afresh. A
        // pointer fetched earlier could belong to a row that has since been given to another
        // thread.
        QTRY_VERIFY((last = rowAt(449)));
        // Newest first, index i holds thread p(449 - i), so index 449 is "p0". Id, object name and
        // subject are checked separately, because a reused row could update one of them and keep
        // another from its former thread.
        QCOMPARE(last->property("threadId").toString(), "p0");
        QCOMPARE(last->objectName(), "row-p0");
        QCOMPARE(find(last, "subject")->property("text").toString(), "Subject 0");

        // Back at the top, the first row is the newest thread again.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        waitForFrame(*window);
        QQuickItem *first = nullptr;
        QTRY_VERIFY((first = rowAt(0)));
        // The same rule at the other end: index 0 is p(449 - 0), the newest.
        QCOMPARE(first->property("threadId").toString(), "p449");
        QCOMPARE(find(first, "subject")->property("text").toString(), "Subject 449");
    }

    // Signed in to the stand-in: the hover star reaches it, and a row's chip
    // opens the file it serves in the preview.
    void standInStarAndChip()
    {
        // This fixture syncs with a fake cloud, unlike StoreFixture in the other tests. Messages
        // are added on the cloud's side and reach the store only through a refresh.
        CloudStoreFixture f;
        const QString withFile = f.addMessageWithFile();
        QVERIFY(!withFile.isEmpty());
        const QString plain = f.fake->addIncoming(1).first();
        await(f.backend->refresh(), 30000);
        MailStore &s = *f.store;
        // The fake cloud gives out message ids, but rows are named after threads, so the thread is
        // looked up in the synced database. Empty when the message hasn't been stored.
        const auto threadOf = [&](const QString &message) {
            return f.backend->database()->pool().readBlocking([&](Database &db) {
                return db.fetchOne<QString>(QStringLiteral("SELECT thread_id FROM messages WHERE id = ?"), message)
                    .value_or(QString());
            });
        };
        const QString fileThread = threadOf(withFile);
        const QString plainThread = threadOf(plain);
        // A finished refresh means the database has the mail; the store's summaries may follow a
        // little later, and the code below reads them without testing for null.
        QTRY_VERIFY(s.summary(fileThread) && s.summary(plainThread));
        auto window = show("ThreadListHost.qml", {{"store", QVariant::fromValue(&s)}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(named(*window, "row-" + plainThread) && named(*window, "row-" + fileThread));

        // The hover star's change reaches the stand-in.
        QQuickItem *row = named(*window, "row-" + plainThread);
        QTest::mouseMove(window.get(), centre(row));
        QTRY_VERIFY(find(row, "hoverStar"));
        waitForFrame(*window);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(find(row, "hoverStar")));
        // Reads the labels as the cloud sees them. A message it doesn't know gives an empty list,
        // so the wait below simply tries again instead of reading through a null pointer.
        const auto fakeLabels = [&](const QString &id) {
            return f.fake->withMailbox(f.fake->userId(), [&](FakeMailbox &m) {
                const FakeMailbox::Message *message = m.message(id);
                return message ? message->labels : QStringList();
            });
        };
        // The change has to travel from the store to the cloud, hence 20 seconds instead of the
        // usual 5 of QTRY_VERIFY.
        QTRY_VERIFY_WITH_TIMEOUT(fakeLabels(plain).contains(SystemLabel::starred), 20000);
        // The local summary must have the star as well, so that both sides agree in the end.
        QTRY_VERIFY(s.summary(plainThread)->labelIds.contains(SystemLabel::starred));

        // The chip fetches the file from the stand-in and opens it.
        const AttachmentRecord file = s.summary(fileThread)->attachments.first();
        QQuickItem *chip = nullptr;
        QTRY_VERIFY((chip = chipNamed(named(*window, "row-" + fileThread), file.filename)));
        shoot(*window, "thread-list-chips");
        QTest::mouseMove(window.get(), centre(chip));
        waitForFrame(*window);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(chip));
        // The download's state lives in a model object that is a child of the chip, so it is read
        // there and not from the chip's looks.
        auto *chipModel = chip->findChild<AttachmentChipModel *>();
        QVERIFY(chipModel);
        QTRY_VERIFY_WITH_TIMEOUT(chipModel->hasPreview(), 20000);
        QFile local(chipModel->previewUrl().toLocalFile());
        QVERIFY(local.open(QIODevice::ReadOnly));
        // The generator produces the expected bytes from the attachment's id alone, which makes
        // the comparison independent of the download. For an id it doesn't know, "none" is
        // compared instead.
        QCOMPARE(local.readAll(), MessageGenerator::attachmentContent(file.attachmentId).value_or("none"));
        QVERIFY(!chipModel->isDownloading());
    }

    // Every look at both zooms, light and dark.
    void looks_data()
    {
        // The four rows are each pairing of two zooms and two appearances; looks() runs once for
        // each.
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1.0 light") << 1.0 << false;
        QTest::newRow("1.0 dark") << 1.0 << true;
        QTest::newRow("2.0 light") << 2.0 << false;
        QTest::newRow("2.0 dark") << 2.0 << true;
    }

    void looks()
    {
        QFETCH(double, zoom);
        QFETCH(bool, dark);
        // Zoom and appearance are set before any window exists, so the windows are laid out and
        // coloured that way from their first frame.
        InterfaceZoom::shared().setScale(zoom);
        Appearance::shared().setApplied(dark);
        // Keeps the pictures of the four runs apart: zoom 2.0 in dark gives "-2.0-dark".
        const QString suffix = QStringLiteral("-%1-%2").arg(zoom, 0, 'f', 1).arg(dark ? "dark" : "light");

        StoreFixture f;
        mailbox(f);
        // Has only the draft label, so it shows up in Drafts and not among the inbox rows.
        f.addThread("d1", {SystemLabel::draft}, -2 * day, "Draft only");
        MailStore &s = f.launched();
        auto window = show("ThreadListHost.qml", {{"store", QVariant::fromValue(&s)}});
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(named(*window, "row-october"));
        // The cursor is on a row outside the selection, so one picture shows a cursor row,
        // selected rows and plain ones.
        s.setCursorID(QStringLiteral("week"));
        s.setSelectedThreadIDs({"today", "yday1"});
        QTRY_VERIFY(named(*window, "bulkBar")->isVisible());
        shoot(*window, "thread-list-rows" + suffix);

        // The drafts group of the bar.
        s.select(SidebarItem::mailbox(Mailbox::drafts));
        f.settle();
        QTRY_VERIFY(named(*window, "row-d1"));
        // Added while Drafts is already open, so its row has to arrive in the running list. It is
        // five minutes older than "d1".
        f.addThread("d2", {SystemLabel::draft}, -2 * day - 5, "Second draft");
        f.settle();
        QTRY_VERIFY(named(*window, "row-d2"));
        // Selecting drafts changes what the bar offers; its trash button is the sign that it has
        // switched.
        s.setSelectedThreadIDs({"d1", "d2"});
        QTRY_VERIFY(named(*window, "bulk-trash"));
        shoot(*window, "thread-list-drafts-bar" + suffix);

        // Empty states: the Trash, then a search without results.
        s.select(SidebarItem::mailbox(Mailbox::trash));
        f.settle();
        QTRY_VERIFY(named(*window, "emptyState")->isVisible());
        QCOMPARE(named(*window, "emptyTitle")->property("text").toString(), "Trash is empty");
        shoot(*window, "thread-list-empty-trash" + suffix);
        s.beginSearch(QStringLiteral("zebra"));
        // As with typed searches, the results and so the empty title come only once the fixture's
        // clock has moved on.
        f.clock.advance(1);
        f.settle();
        QTRY_COMPARE(named(*window, "emptyTitle")->property("text").toString(),
                     QStringLiteral("No Results for “zebra”"));
        shoot(*window, "thread-list-empty-search" + suffix);

        // Draft cards of an open conversation.
        f.addMessage("m1", "conv", {SystemLabel::inbox}, -60, "Trip");
        f.addMessage("m2", "conv", {SystemLabel::draft}, -30, "Sounds good, see you there");
        // A draft with nothing but a quote after an empty line, so the card has no words of the
        // writer's own to show.
        f.addMessage("m3", "conv", {SystemLabel::draft}, -20, "\n> quoted only");
        s.open(QStringLiteral("conv"));
        f.settle();
        // The gallery looks its messages up in the open conversation, so all three, "m1" to "m3",
        // must be loaded before it is made.
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->messages.size() == 3; }));
        auto gallery =
            show("DraftCardGallery.qml", {{"store", QVariant::fromValue(&s)}, {"messageIds", QStringList{"m2", "m3"}}});
        QVERIFY(gallery);
        QVERIFY(QTest::qWaitForWindowExposed(gallery.get()));
        QTRY_VERIFY(named(*gallery, "card-m3"));
        shoot(*gallery, "draft-cards" + suffix);
        // The first gallery goes before the store opens another conversation, in which its
        // messages "m2" and "m3" don't exist.
        gallery.reset();

        // An untouched auto draft and a draft scheduled for tomorrow, each
        // with the saved row of its own Gmail message.
        f.addMessage("m6", "conv2", {SystemLabel::inbox}, -60, "Venue");
        // The same text is used for the Gmail message "m4" and for the saved row, so the two agree
        // as they do for a draft nobody has edited.
        const QString reply = QStringLiteral("Hi Ann,\n\nThursday works for me. I will bring the slides.\n\nBest,\nMe");
        f.addMessage("m4", "conv2", {SystemLabel::draft}, -10, reply);
        f.addMessage("m5", "conv2", {SystemLabel::draft}, -5, "See you on Thursday.");
        // Read once, so that all times below are equal or exactly a day apart.
        const double now = f.clock.wallTime();
        // The seven placeholders are, in order, id, status, gmail_message_id, body, send_at,
        // created_at and updated_at; both inserts below must pass their values in that order.
        const QString row = QStringLiteral(
            "INSERT INTO drafts (id, status, gmail_message_id, thread_id, to_recipients, cc_recipients, "
            "bcc_recipients, subject, body, is_html, attachments, send_at, cloud_scheduled, attempts, next_attempt_at, "
            "created_at, updated_at) VALUES (?, ?, ?, 'conv2', 'Ann Lee <ann@example.com>', '', '', 'Re: Venue', ?, 0, "
            "'[]', ?, 0, 0, 0, ?, ?)");
        f.sql(row, QStringLiteral("AUTO"), QStringLiteral("editing"), QStringLiteral("m4"), reply, now, now, now);
        // Ties the draft AUTO to "m6", the message it answers. draft_updated_at gets the same
        // `now` as the draft's own updated_at, so the two rows show no edit since it was written.
        f.sql("INSERT INTO auto_drafts (message_id, thread_id, draft_id, draft_updated_at, outcome, created_at) "
              "VALUES ('m6', 'conv2', 'AUTO', ?, 'drafted', ?)",
              now, now);
        // Scheduled 86400 seconds, one day, after `now`. It gets no row in auto_drafts, which is
        // why its card is expected to say "Draft".
        f.sql(row, QStringLiteral("LATER"), QStringLiteral("scheduled"), QStringLiteral("m5"),
              QStringLiteral("See you on Thursday."), now + 86400, now, now);
        s.open(QStringLiteral("conv2"));
        f.settle();
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->messages.size() == 3; }));
        // The ids of auto drafts are awaited separately from the messages: without them the card
        // of "m4" couldn't be told from an ordinary draft.
        QVERIFY(spinUntil([&] { return s.autoDraftIds().contains("AUTO"); }));
        gallery =
            show("DraftCardGallery.qml", {{"store", QVariant::fromValue(&s)}, {"messageIds", QStringList{"m4", "m5"}}});
        QVERIFY(gallery);
        QVERIFY(QTest::qWaitForWindowExposed(gallery.get()));
        QTRY_VERIFY(named(*gallery, "card-m5"));
        QCOMPARE(find(named(*gallery, "card-m4"), "kind")->property("text").toString(), "Auto draft");
        QCOMPARE(find(named(*gallery, "card-m5"), "kind")->property("text").toString(), "Draft");
        // Only the start is compared, as the rest depends on the fixture's clock and on how the
        // time is written.
        QVERIFY(find(named(*gallery, "card-m5"), "timeText")->property("text").toString().startsWith("Sends "));
        shoot(*gallery, "draft-cards-auto-scheduled" + suffix);
    }
};

QH_TEST(ThreadListViewTests)
#include "ThreadListViewTests.moc"
