/*
 * Drives the application's menu commands by their text ids and checks both directions of the link.
 * State flows from the accounts, the active store, the zoom and the updater into the menus, where
 * it decides titles, shortcuts, check marks and enabled items; a trigger flows back and changes
 * that state or calls a hook. CommandsFixture builds the accounts and the MailCommands on top of
 * them, and addThread writes conversations straight into a store's database. Store queries deliver
 * such writes later, so tests wait with settle before they look at the menus. The item model
 * behind the menu bar is compared with the same menus row by row.
 */
#include "AccountsTestSupport.h"
#include "TestHttpServer.h"
#include "TestMain.h"

#include "shell/AppUpdater.h"
#include "shell/InterfaceZoom.h"
#include "shell/MailCommands.h"
#include "shell/Onboarding.h"

#include <QSignalSpy>

namespace {

// Every item that needs an account, and those that stay enabled without one.
const QStringList storeItems = {"newMessage", "backToList", "getToZero",  "openAttachments", "markDone",
                                "remindMe",   "moveToTrash", "reportSpam", "toggleUnread",    "toggleStar"};
// Includes the mailbox items: they stay enabled without an account, but triggering them then
// changes nothing.
const QStringList alwaysEnabled = {"toggleSidebar", "commandPalette", "searchMail", "getNewMail",
                                   "mailbox.inbox", "mailbox.archive", "mailbox.trash"};
// The order matters: enabledOf keeps it, and the rows of messageItemsFollowTheTargets list their
// expected ids in the same order.
const QStringList messageItems = {"reply",    "replyAll",   "forward",    "openAttachments", "markDone",
                                  "remindMe", "moveToTrash", "reportSpam", "toggleUnread",    "toggleStar"};

// An id that is in no menu counts as disabled, so a misspelled id looks the same as an item that
// is off.
bool isEnabled(const MailCommands &commands, const QString &id)
{
    const std::optional<MenuCommand> item = commands.command(id);
    return item && item->enabled;
}

// Keeps the order of ids, which lets a test compare the result directly with an expected list.
QStringList enabledOf(const MailCommands &commands, const QStringList &ids)
{
    QStringList on;
    for (const QString &id : ids) {
        if (isEnabled(commands, id))
            on << id;
    }
    return on;
}

// Packs title, check mark and shortcut of each account item into one text, such as "Account 1 (on)
// Alt+1", so that one comparison covers all three. The divider before the accounts is left out, as
// its id doesn't start with "account.".
QStringList accountTitles(const MailCommands &commands)
{
    QStringList titles;
    for (const CommandMenu &menu : commands.menus()) {
        for (const MenuCommand &item : menu.items) {
            if (item.id.startsWith("account."))
                titles << item.title + (item.checked ? " (on)" : "") + " " + item.shortcut;
        }
    }
    return titles;
}

// Gives null when no menu has the title. The pointer leads into the list held by commands, so
// fetch it again after anything that may rebuild the menus.
const CommandMenu *menuNamed(const MailCommands &commands, const QString &title)
{
    for (const CommandMenu &menu : commands.menus()) {
        if (menu.title == title)
            return &menu;
    }
    return nullptr;
}

// Whether the menu model shows exactly the menus, row for row.
bool modelShowsTheMenus(MailCommands &commands)
{
    CommandMenuModel *menus = commands.menuModel();
    // Sizes are compared before any row is read, here and for the items below, so that the indexes
    // stay inside both lists.
    if (menus->rowCount() != commands.menus().size())
        return false;
    // Role numbers are looked up by name, the way QML reaches them, so the check doesn't depend on
    // their values.
    const QHash<int, QByteArray> itemRoles = CommandItemModel().roleNames();
    // QHash::key searches by value and gives 0 for a name that isn't there; 0 is Qt::DisplayRole,
    // so a renamed role reads the wrong data and doesn't crash.
    auto role = [&](const char *name) { return itemRoles.key(name); };
    for (int m = 0; m < menus->rowCount(); ++m) {
        const CommandMenu &menu = commands.menus()[m];
        if (menus->data(menus->index(m), menus->roleNames().key("menuTitle")).toString() != menu.title)
            return false;
        // The "items" role carries a nested model as a QObject pointer. The cast gives null for
        // anything else, and that counts as a mismatch.
        auto *items = qobject_cast<CommandItemModel *>(
            menus->data(menus->index(m), menus->roleNames().key("items")).value<QObject *>());
        if (!items || items->rowCount() != menu.items.size())
            return false;
        for (int i = 0; i < items->rowCount(); ++i) {
            const MenuCommand &item = menu.items[i];
            const QModelIndex at = items->index(i);
            if (items->data(at, role("commandId")).toString() != item.id
                || items->data(at, role("title")).toString() != item.title
                || items->data(at, role("shortcut")).toString() != item.shortcut
                || items->data(at, role("isEnabled")).toBool() != item.enabled
                || items->data(at, role("isCheckable")).toBool() != item.checkable
                || items->data(at, role("isChecked")).toBool() != item.checked
                || items->data(at, role("isDivider")).toBool() != item.isDivider())
                return false;
        }
    }
    return true;
}

// One conversation in an account's database; `attachment` adds a file to
// its message.
void addThread(MailStore &store, const QString &thread, const QStringList &labels, bool attachment = false)
{
    // The message id is derived from the thread: "mail" gets "mail-m1", which the reply test
    // compares with. The subject is the thread id too, hence "Re: mail" there. The epoch is in
    // seconds and internalDate in milliseconds, so it is multiplied by 1000.
    ParsedMessage p;
    p.message.id = thread + "-m1";
    p.message.threadId = thread;
    p.message.internalDate = qint64(accountsEpoch) * 1000;
    p.message.fromEmail = QStringLiteral("ann@example.com");
    p.message.subject = thread;
    p.labelIds = labels;
    if (attachment)
        p.attachments.append(AttachmentRecord{std::nullopt, p.message.id, "a1", "report.pdf", "application/pdf", 10});
    // save runs first and hands its result to refresh, both inside one write, so no reader sees
    // the message without its updated thread. The call blocks until the write is done, but the
    // live queries report it later.
    store.backend()->database()->pool().writeBlocking(
        [&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, {p})); });
}

// The stand-in's accounts, registered without sessions, so that their
// stores open and read their databases but start no sync.
struct CommandsFixture : AccountsFixture {
    // Names the users u1, u2 and so on and makes u1 the active one; with a count of 0 there is no
    // active account. Pass launching as false to build the MailCommands before the accounts are
    // launched.
    explicit CommandsFixture(int accountCount, bool onboarding = false, bool launching = true)
    {
        QStringList ids;
        for (int i = 1; i <= accountCount; ++i)
            ids << QStringLiteral("u%1").arg(i);
        registerAccounts(ids, ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.first()), ids);
        // Written before the launch, so the accounts start with the onboarding state the test
        // asked for.
        Onboarding::setState(onboarding ? Onboarding::State::pending : Onboarding::State::done);
        if (launching)
            launch();
    }

    // Replaces the MailCommands of an earlier call, so references from that call are dead
    // afterwards. The updater is read here: set it first. The accounts object must exist too,
    // which is why tests that don't launch at once call make() before this.
    MailCommands &commands(MailCommands::Hooks hooks = {})
    {
        made = std::make_unique<MailCommands>(*accounts, updater, zoom, std::move(hooks));
        return *made;
    }

    // Dereferences the active store, so it may be called only when at least one account is
    // registered and launched.
    MailStore &store() { return *accounts->active(); }

    // Lets the store's live queries deliver what the last writes changed.
    bool settle(const std::function<bool()> &done) { return spinUntil(done, 10000); }

    InterfaceZoom zoom{1.0};
    AppUpdater *updater = nullptr;
    // Declared last so that it is destroyed first: it was given the zoom above and the accounts of
    // the base class, and both must outlive it.
    std::unique_ptr<MailCommands> made;
};

} // namespace

class MailCommandsTests : public QObject {
    Q_OBJECT

private slots:
    void zoomItemsFollowTheScale_data()
    {
        QTest::addColumn<double>("scale");
        // Lists the ids in the order in which the test asks for them: actualSize, zoomIn, zoomOut.
        QTest::addColumn<QStringList>("enabled"); // of Actual Size, Zoom In, Zoom Out
        QTest::addColumn<double>("zoomedIn");
        QTest::addColumn<double>("zoomedOut");
        QTest::newRow("1.0") << 1.0 << QStringList{"zoomIn", "zoomOut"} << 1.1 << 0.9;
        QTest::newRow("1.25") << 1.25 << QStringList{"actualSize", "zoomIn", "zoomOut"} << 1.5 << 1.1;
        // At the largest step zoomIn is off, and triggering it anyway leaves 2.0; the 0.75 row
        // checks the same at the other end.
        QTest::newRow("2.0") << 2.0 << QStringList{"actualSize", "zoomOut"} << 2.0 << 1.75;
        QTest::newRow("0.75") << 0.75 << QStringList{"actualSize", "zoomIn"} << 0.8 << 0.75;
    }
    void zoomItemsFollowTheScale()
    {
        QFETCH(double, scale);
        QFETCH(QStringList, enabled);
        QFETCH(double, zoomedIn);
        QFETCH(double, zoomedOut);
        // No accounts are needed: the zoom items depend on the scale alone.
        CommandsFixture f(0);
        f.zoom.setScale(scale);
        MailCommands &commands = f.commands();
        QCOMPARE(enabledOf(commands, {"actualSize", "zoomIn", "zoomOut"}), enabled);
        QCOMPARE(commands.command("zoomIn")->shortcut, QStringLiteral("Ctrl+="));
        commands.trigger("zoomIn");
        QCOMPARE(f.zoom.scale(), zoomedIn);
        // The first trigger has moved the scale, so it is put back before the other direction is
        // tried.
        f.zoom.setScale(scale);
        commands.trigger("zoomOut");
        QCOMPARE(f.zoom.scale(), zoomedOut);
        // The menus follow a change of the scale made elsewhere.
        QSignalSpy changed(&commands, &MailCommands::menusChanged);
        // After zooming out, every row stands at a scale other than 1.0 (0.9, 1.1, 1.75 or 0.75),
        // so this is a real change and must be announced exactly once.
        f.zoom.setScale(1.0);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!isEnabled(commands, "actualSize"));
    }

    void withoutAnAccountItemsNeedingOneAreDisabled_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<bool>("onboarding");
        QTest::newRow("signed out") << 0 << false;
        // Accounts exist in this row, yet the items must be as disabled as when signed out.
        QTest::newRow("onboarding") << 2 << true;
    }
    void withoutAnAccountItemsNeedingOneAreDisabled()
    {
        QFETCH(int, accounts);
        QFETCH(bool, onboarding);
        CommandsFixture f(accounts, onboarding);
        QCOMPARE(f.accounts->isOnboarding(), onboarding);
        MailCommands &commands = f.commands();
        QCOMPARE(enabledOf(commands, storeItems), QStringList());
        QCOMPARE(enabledOf(commands, alwaysEnabled), alwaysEnabled);
        // Without a usable store the title is the one for a visible sidebar.
        QCOMPARE(commands.command("toggleSidebar")->title, QStringLiteral("Hide Sidebar"));
        // The menus are all there, only their items are off.
        QVERIFY(menuNamed(commands, "Mailbox") && menuNamed(commands, "Message"));
        // Items without an account do nothing, and say nothing.
        for (const QString &id : alwaysEnabled)
            commands.trigger(id);
        // Signed out there is no store to look at, and f.store() would dereference null.
        if (onboarding) {
            // The account behind the onboarding is left as it was.
            QVERIFY(f.store().isSidebarVisible());
            QVERIFY(!f.store().isCommandPaletteVisible());
            QVERIFY(!f.store().isSearchActive());
            // The loop above triggered the archive and trash items as well, so an unchanged inbox
            // shows that they never reached this store.
            QVERIFY(f.store().selection() == SidebarItem::mailbox(Mailbox::inbox));
            // No account item shows as on, and choosing one still switches.
            QCOMPARE(accountTitles(commands), (QStringList{"Account 1 Alt+1", "Account 2 Alt+2"}));
            commands.trigger("account.1");
            // Item ids count from 0 while titles, shortcuts and user ids count from 1: account.1
            // is "Account 2", Alt+2 and u2.
            QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u2"));
        }
    }

    void accountItems_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("one: none, and no divider") << 1 << QStringList();
        QTest::newRow("two") << 2 << QStringList{"ann@example.com (on) Alt+1", "Account 2 Alt+2"};
        // Only the first account shows an address, because the test writes one for u1 alone; the
        // others fall back to their number.
        QStringList nine{"ann@example.com (on) Alt+1"};
        for (int i = 2; i <= 9; ++i)
            nine << QStringLiteral("Account %1 Alt+%1").arg(i);
        // The shortcuts end at Alt+9, and a tenth account gets no item at all.
        QTest::newRow("ten: the tenth has none") << 10 << nine;
    }
    void accountItems()
    {
        QFETCH(int, accounts);
        QFETCH(QStringList, items);
        // Made before the launch, as the application makes them.
        CommandsFixture f(accounts, false, false);
        // Creates the accounts object without launching it, since commands() needs it to exist.
        f.make();
        MailCommands &commands = f.commands();
        f.launch();
        // Attached after the launch, so that it counts only the rebuild caused by the address
        // written below.
        QSignalSpy changed(&commands, &MailCommands::menusChanged);
        // The first account's address arrives with its row; the others have none.
        f.store().backend()->database()->pool().writeBlocking([](Database &tx) {
            // The upsert sets the address whether or not the account row exists already.
            tx.execute(QStringLiteral("INSERT INTO account (id, user_id, email, session_state) VALUES (1, 'u1', ?, "
                                      "'expired') ON CONFLICT (id) DO UPDATE SET email = excluded.email"),
                       QStringLiteral("ann@example.com"));
        });
        QVERIFY(f.settle([&] { return f.store().account() && f.store().account()->email; }));
        QCOMPARE(accountTitles(commands), items);
        // With one account no item shows the address, so its arrival must not rebuild the menus;
        // with more, it must do so once.
        QCOMPARE(changed.count(), accounts > 1 ? 1 : 0);
        const CommandMenu *mailbox = menuNamed(commands, "Mailbox");
        QVERIFY(mailbox);
        // "Trash" (Ctrl+8) ends the menu when there are no account items.
        QCOMPARE(mailbox->items.last().isDivider(), false);
        // Counts back over the account items to the row before them. With two accounts that is the
        // third row from the end, the divider; with one account items is empty and this is the
        // last row, "Trash".
        QCOMPARE(mailbox->items[mailbox->items.size() - 1 - items.size()].isDivider(), accounts > 1);
        QCOMPARE(commands.command("mailbox.trash")->shortcut, QStringLiteral("Ctrl+8"));
        if (accounts < 2)
            return;
        // Choosing the account shown changes nothing; another one is shown.
        QSignalSpy active(f.accounts.get(), &AccountsStore::activeChanged);
        // account.0 is the one already shown, so activeChanged must stay silent.
        commands.trigger("account.0");
        QCOMPARE(active.count(), 0);
        commands.trigger("account.1");
        QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u2"));
        QVERIFY(commands.command("account.1")->checked);
        QVERIFY(!commands.command("account.0")->checked);
    }

    // The menu bar's model changes only the rows that differ: accounts that
    // arrive add their items (and a divider) at the end of their menu, a
    // switch changes two rows in place; no menu is made anew.
    void menuModelChangesOnlyTheRowsThatDiffer()
    {
        CommandsFixture f(2, false, false);
        f.make();
        MailCommands &commands = f.commands();
        // Checked before the launch too, as the later row counts are measured against this state.
        QVERIFY(modelShowsTheMenus(commands));
        CommandMenuModel *menus = commands.menuModel();
        // The model is addressed by row, so the position of the Mailbox menu is worked out from
        // the list behind it.
        const int mailboxRow = int(std::find_if(commands.menus().begin(), commands.menus().end(),
                                                [](const CommandMenu &m) { return m.title == "Mailbox"; })
                                   - commands.menus().begin());
        // This pointer and the spies on it are kept through the launch and the switch. They see
        // the changes only if the menu keeps its nested model, which is part of what is tested.
        auto *mailbox = qobject_cast<CommandItemModel *>(
            menus->data(menus->index(mailboxRow), menus->roleNames().key("items")).value<QObject *>());
        QVERIFY(mailbox);
        const int before = mailbox->rowCount();
        QSignalSpy menusInserted(menus, &QAbstractItemModel::rowsInserted);
        QSignalSpy menusRemoved(menus, &QAbstractItemModel::rowsRemoved);
        QSignalSpy menusReset(menus, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(mailbox, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(mailbox, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(mailbox, &QAbstractItemModel::modelReset);
        QSignalSpy changed(mailbox, &QAbstractItemModel::dataChanged);

        f.launch();
        QVERIFY(f.settle([&] { return commands.command("account.1").has_value(); }));
        QVERIFY(modelShowsTheMenus(commands));
        // Three rows are new: the divider and the two accounts.
        QCOMPARE(mailbox->rowCount(), before + 3);
        QCOMPARE(inserted.count(), 1);
        // rowsInserted carries the parent, the first row and the last row. A single insertion from
        // before to before + 2 means that the rows arrived together at the end.
        QCOMPARE(inserted.first().at(1).toInt(), before);
        QCOMPARE(inserted.first().at(2).toInt(), before + 2);
        // Counts can't be negative, so a sum of 0 proves that none of these signals was sent.
        QCOMPARE(removed.count() + reset.count() + menusInserted.count() + menusRemoved.count() + menusReset.count(),
                 0);

        // Forgets the signals of the launch, so that the checks below see the switch only.
        inserted.clear();
        changed.clear();
        commands.trigger("account.1");
        QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u2"));
        QVERIFY(modelShowsTheMenus(commands));
        QCOMPARE(inserted.count() + removed.count() + reset.count(), 0);
        // Both account rows changed in place.
        QSet<int> changedRows;
        // dataChanged names a top left and a bottom right index, so one signal may cover several
        // rows. Spreading them out accepts one signal for both rows as well as one for each.
        for (const QList<QVariant> &signal : std::as_const(changed)) {
            for (int row = signal.at(0).toModelIndex().row(); row <= signal.at(1).toModelIndex().row(); ++row)
                changedRows.insert(row);
        }
        // Row before is the divider, so the two accounts stand at before + 1 and before + 2.
        QVERIFY(changedRows.contains(before + 1) && changedRows.contains(before + 2));
    }

    void messageItemsFollowTheTargets_data()
    {
        QTest::addColumn<QString>("mailbox");      // the list shown
        QTest::addColumn<QString>("open");         // the open conversation, or none
        QTest::addColumn<QStringList>("selected"); // the selected conversations
        QTest::addColumn<QStringList>("enabled");
        // "plain" is listed in the inbox only: elsewhere it has no summary.
        QTest::newRow("mail open") << "inbox" << "mail" << QStringList() << messageItems;
        // For drafts alone only the trash item remains.
        QTest::newRow("only drafts open") << "drafts" << "draft" << QStringList() << QStringList{"moveToTrash"};
        // One ordinary mail among the targets brings the other actions back, but remindMe stays
        // off while a draft is included. Reply, forward and attachments are missing because no
        // conversation is open.
        QTest::newRow("drafts and mail selected")
            << "drafts" << "" << QStringList{"draft", "plain"}
            << QStringList{"markDone", "moveToTrash", "reportSpam", "toggleUnread", "toggleStar"};
        QTest::newRow("only drafts selected") << "drafts" << "" << QStringList{"draft"} << QStringList{"moveToTrash"};
        // reportSpam goes off only when all targets are spam; the next row adds "plain" and has it
        // again.
        QTest::newRow("every target is spam")
            << "spam" << "" << QStringList{"spam1", "spam2"}
            << QStringList{"markDone", "remindMe", "moveToTrash", "toggleUnread", "toggleStar"};
        QTest::newRow("one target is not spam")
            << "spam" << "" << QStringList{"spam1", "plain"}
            << QStringList{"markDone", "remindMe", "moveToTrash", "reportSpam", "toggleUnread", "toggleStar"};
        QTest::newRow("nothing targeted") << "inbox" << "" << QStringList() << QStringList();
    }
    void messageItemsFollowTheTargets()
    {
        QFETCH(QString, mailbox);
        QFETCH(QString, open);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, enabled);
        CommandsFixture f(1);
        MailStore &store = f.store();
        addThread(store, "mail", {SystemLabel::inbox}, true);
        addThread(store, "plain", {SystemLabel::inbox});
        addThread(store, "draft", {SystemLabel::draft});
        addThread(store, "spam1", {SystemLabel::spam});
        addThread(store, "spam2", {SystemLabel::spam});
        // The dereference requires the row's text to be the raw value of a mailbox.
        store.select(SidebarItem::mailbox(*Mailbox::fromRawValue(mailbox)));
        // The enabled state depends on the summaries of the listed conversations, so the list must
        // be there before it is read.
        QVERIFY(f.settle([&] { return store.isListLoaded() && !store.threads().isEmpty(); }));
        // Hooks are filled by position: the fifth receives a conversation and the kind of reply,
        // and the four before it stay empty.
        MailCommands &commands = f.commands(MailCommands::Hooks{
            {}, {}, {}, {}, [](MailStore &, const ThreadDetail &, const QString &) {}});
        if (!open.isEmpty()) {
            store.open(open);
            QVERIFY(f.settle([&] { return store.openThread() && store.openThread()->summary.id() == open; }));
        }
        // The conversation at the cursor can be a target as well, so the cursor is cleared and
        // only the row's open or selected conversations count.
        store.setCursorID(std::nullopt);
        store.setSelectedThreadIDs(QSet<QString>(selected.begin(), selected.end()));
        QCOMPARE(enabledOf(commands, messageItems), enabled);
        QCOMPARE(isEnabled(commands, "backToList"), !open.isEmpty());
        // Printing needs an open conversation and a printer.
        QVERIFY(!isEnabled(commands, "print"));
    }

    void actionsReachTheStore()
    {
        CommandsFixture f(1);
        MailStore &store = f.store();
        // Stored as unread and with a file, for the toggleUnread and attachment checks further
        // down.
        addThread(store, "mail", {SystemLabel::inbox, SystemLabel::unread}, true);
        QVERIFY(f.settle([&] { return store.threads().size() == 1 && store.counts().inboxTotal == 1; }));
        QList<QString> replies;
        // Records kind and conversation of each call, such as "reply:mail", to be compared once
        // both kinds have been triggered.
        MailCommands &commands = f.commands(MailCommands::Hooks{
            {}, {}, {}, {}, [&](MailStore &, const ThreadDetail &detail, const QString &kind) {
                replies << kind + ":" + detail.summary.id();
            }});

        // View menu.
        commands.trigger("toggleSidebar");
        QVERIFY(!store.isSidebarVisible());
        QCOMPARE(commands.command("toggleSidebar")->title, QStringLiteral("Show Sidebar"));
        QCOMPARE(commands.command("toggleSidebar")->shortcut, QStringLiteral("Ctrl+Alt+S"));
        commands.trigger("commandPalette");
        QVERIFY(store.isCommandPaletteVisible());
        // The same command closes the palette again, so it acts as a switch.
        commands.trigger("commandPalette");
        QVERIFY(!store.isCommandPaletteVisible());
        commands.trigger("searchMail");
        QVERIFY(store.isSearchActive());
        QCOMPARE(store.searchText(), QString());

        // Mailbox menu.
        commands.trigger("mailbox.archive");
        QVERIFY(store.selection() == SidebarItem::mailbox(Mailbox::archive));
        // Choosing a mailbox ends the search that the step before started.
        QVERIFY(!store.isSearchActive());
        commands.trigger("getToZero");
        // The archive was shown until now, so getToZero has to return to the inbox as well as show
        // its view.
        QVERIFY(store.selection() == SidebarItem::mailbox(Mailbox::inbox));
        QVERIFY(store.isGetToZeroVisible());
        store.setGetToZeroVisible(false);

        // The open conversation: its attachments, its replies, then back to the list.
        QVERIFY(f.settle([&] { return store.threads().size() == 1; }));
        store.open("mail");
        QVERIFY(f.settle([&] { return store.openThread().has_value(); }));
        // The request is a running number, so the check is for one more than before and not for a
        // fixed value.
        const int previews = store.attachmentPreviewRequest();
        commands.trigger("openAttachments");
        QCOMPARE(store.attachmentPreviewRequest(), previews + 1);
        // Reply opens the store's reply, Forward its forward, then the hook
        // shows the form.
        commands.trigger("reply");
        QVERIFY(store.compose());
        // The id that addThread gave the only message of "mail".
        QCOMPARE(store.compose()->replyToMessageId, std::optional<QString>("mail-m1"));
        QCOMPARE(store.compose()->subject, "Re: mail");
        // The reply is still open and unedited, and the forward takes its place; the original's
        // file comes along.
        commands.trigger("forward");
        QCOMPARE(store.compose()->subject, "Fwd: mail");
        QCOMPARE(store.compose()->attachments.size(), 1);
        QCOMPARE(replies, (QList<QString>{"reply:mail", "forward:mail"}));
        store.closeCompose(MailStore::ComposeEnd(MailStore::ComposeEnd::Discarded));
        // The compose was closed first, so only the open conversation is left to leave.
        commands.trigger("backToList");
        QVERIFY(store.path().isEmpty());
        QVERIFY(!isEnabled(commands, "backToList"));

        // New Message opens an empty draft; while a compose is open, Mark as
        // Read/Unread has no key but still works from the menu.
        QCOMPARE(commands.command("toggleUnread")->shortcut, QStringLiteral("Ctrl+Shift+U"));
        commands.trigger("newMessage");
        QVERIFY(store.compose().has_value());
        QVERIFY(store.compose()->body.isEmpty() && !store.compose()->sourceThreadId);
        // The state matters for the next check: the shortcut disappears while a compose is being
        // edited.
        QCOMPARE(store.composeState(), MailStore::ComposeState::Editing);
        QCOMPARE(commands.command("toggleUnread")->shortcut, QString());
        // The list is showing again and nothing is selected, so the cursor provides the target for
        // toggleUnread.
        store.setCursorID(QStringLiteral("mail"));
        QVERIFY(isEnabled(commands, "toggleUnread"));
        commands.trigger("toggleUnread");
        // The change goes through the database and comes back with a live query, hence the wait.
        QVERIFY(f.settle([&] { return store.summary("mail") && !store.summary("mail")->isUnread(); }));
    }

    void nothingOpensWhileTheComposeIsSending()
    {
        CommandsFixture f(1);
        MailStore &store = f.store();
        addThread(store, "mail", {SystemLabel::inbox});
        QVERIFY(f.settle([&] { return store.threads().size() == 1; }));
        int replies = 0;
        MailCommands &commands = f.commands(
            MailCommands::Hooks{{}, {}, {}, {}, [&](MailStore &, const ThreadDetail &, const QString &) { ++replies; }});
        store.open("mail");
        QVERIFY(f.settle([&] { return store.openThread().has_value(); }));
        // A draft with a body of its own, so that replacing it with a new or reply draft would
        // show in the comparison at the end.
        ComposeDraft sending;
        sending.body = QStringLiteral("On its way");
        store.replaceCompose(sending);
        store.setComposeState(MailStore::ComposeState::Sending);
        // The items stay enabled during sending, and the trigger itself has to refuse. Each of
        // them would otherwise put another draft in the place of this one.
        for (const char *id : {"newMessage", "reply", "replyAll", "forward"}) {
            QVERIFY2(isEnabled(commands, id), id);
            commands.trigger(id);
        }
        // Compares the whole draft, so a change to any compared field would be noticed, not just a
        // missing compose.
        QCOMPARE(store.compose(), std::optional<ComposeDraft>(sending));
        QCOMPARE(replies, 0);
    }

    void checkForUpdatesFollowsTheUpdater()
    {
        TestHttpServer server;
        // The feed offers 0.1, which is older than the running 1.0, so the check ends without an
        // update to offer.
        server.script("/feed.json", {TestHttpServer::Reply::json(200, "{\"version\": \"0.1\", \"page\": \"https://x.test/\"}")});
        CommandsFixture f(0);
        // No automatic check at start: the first check is the menu's.
        QSettings().setValue("updatesCheckAutomatically", false);
        AppUpdater updater(std::make_unique<UpdateChecker>(
            UpdateChecker::Options{server.url("/feed.json"), QStringLiteral("1.0"), nullptr}));
        // Has to be set before commands(), which passes the pointer on when it builds the
        // MailCommands.
        f.updater = &updater;
        MailCommands &commands = f.commands();
        // Enabled from the first build, off while a check runs, on again after.
        QVERIFY(isEnabled(commands, "checkForUpdates"));
        commands.trigger("checkForUpdates");
        // The reply can arrive only once the event loop runs, so right after the trigger the check
        // is still under way; QTRY_VERIFY then runs the loop until it has ended.
        QVERIFY(!isEnabled(commands, "checkForUpdates"));
        QTRY_VERIFY(isEnabled(commands, "checkForUpdates"));
        QCOMPARE(server.requestsTo("/feed.json").size(), 1);

        // Without a feed no check can ever start.
        AppUpdater none(std::make_unique<UpdateChecker>(UpdateChecker::Options{QUrl(), QStringLiteral("1.0"), nullptr}));
        f.updater = &none;
        // Builds a new MailCommands for the updater without a feed; the commands reference above
        // is no longer valid from here on.
        QVERIFY(!isEnabled(f.commands(), "checkForUpdates"));
    }
};

QH_TEST(MailCommandsTests)
#include "MailCommandsTests.moc"
