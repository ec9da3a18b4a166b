/*
 * Builds the application's menus as plain data and, beside them, a table from command id to
 * action. Changes in the accounts, the stores, the zoom or the updater lead to rebuild(), which
 * computes everything afresh from the current state and announces the menus when they differ.
 * trigger() looks an id up in the last built menus and runs its action. Actions capture the
 * targets and conversation of the rebuild that made them, so state that affects a command has to
 * be followed by a signal connected here.
 */
#include "MailCommands.h"

#include "shell/AccountsStore.h"
#include "shell/AppUpdater.h"
#include "shell/InterfaceZoom.h"
#include "store/MailStore.h"
#include "ui/kit/KeyForms.h"

#include "message/Mailbox.h"

namespace {

// Separate bits, so that modifiers can be combined with | and tested one by one in keys().
enum Modifier { commandKey = 1, shiftKey = 2, controlKey = 4 };

QString keys(int modifiers, const QString &key)
{
    KeyForms::Shortcut shortcut;
    shortcut.command = modifiers & commandKey;
    shortcut.shift = modifiers & shiftKey;
    shortcut.control = modifiers & controlKey;
    shortcut.key = key;
    return KeyForms::text(shortcut);
}

// Matched to Mailbox::allCases() by index, so the two orders must change together; an index past
// the end gives an empty title.
const QList<QString> &mailboxTitles()
{
    // In the order of Mailbox's cases.
    static const QList<QString> titles = {QStringLiteral("Inbox"),  QStringLiteral("Starred"), QStringLiteral("Reminders"),
                                          QStringLiteral("Sent"),   QStringLiteral("Drafts"),  QStringLiteral("Done"),
                                          QStringLiteral("Spam"),   QStringLiteral("Trash")};
    return titles;
}

// Account shortcuts are Control with a single digit, 1 to 9.
constexpr int maximumAccountItems = 9;

} // namespace

MailCommands::MailCommands(AccountsStore &accounts, AppUpdater *updater, InterfaceZoom &zoom, Hooks hooks,
                           QObject *parent)
    : QObject(parent), accounts_(accounts), updater_(updater), zoom_(zoom), hooks_(std::move(hooks))
{
    connect(&accounts_, &AccountsStore::activeChanged, this, &MailCommands::rebuild);
    connect(&accounts_, &AccountsStore::isOnboardingChanged, this, &MailCommands::rebuild);
    // A changed set of stores needs new connections before the rebuild, or later changes in an
    // added store would go unnoticed.
    connect(&accounts_, &AccountsStore::storesChanged, this, [this] {
        watchStores();
        rebuild();
    });
    connect(&zoom_, &InterfaceZoom::scaleChanged, this, &MailCommands::rebuild);
    if (updater_)
        connect(updater_, &AppUpdater::canCheckForUpdatesChanged, this, &MailCommands::rebuild);
    watchStores();
    rebuild();
}

void MailCommands::setPrint(std::function<void(const ThreadDetail &)> print)
{
    hooks_.print = std::move(print);
    // Print is enabled by the hook's presence and its action holds a copy of the hook, so both
    // have to be made again.
    rebuild();
}

void MailCommands::watchStores()
{
    // The old connections go first; otherwise a store that stays in the list would be connected
    // again and trigger several rebuilds for one change.
    for (const QMetaObject::Connection &connection : std::as_const(storeConnections_))
        disconnect(connection);
    storeConnections_.clear();
    // Every store: the account items' titles. Any store may become the
    // shown one, so each one's state is followed; a change of a store that
    // is not shown rebuilds to equal menus and tells nobody.
    const auto followed = {&MailStore::accountChanged,        &MailStore::pathChanged,
                          &MailStore::openThreadChanged,     &MailStore::composeChanged,
                          &MailStore::composeStateChanged,   &MailStore::selectedThreadIDsChanged,
                          &MailStore::cursorIDChanged,       &MailStore::countsChanged,
                          &MailStore::isSidebarVisibleChanged, &MailStore::threadsChanged,
                          &MailStore::selectionChanged,      &MailStore::isSearchActiveChanged,
                          &MailStore::searchTextChanged};
    // The signals fit in one list because their member pointers have the same type; one with a
    // different signature needs its own connect().
    for (MailStore *store : accounts_.stores()) {
        for (auto signal : followed)
            storeConnections_.append(connect(store, signal, this, &MailCommands::rebuild));
    }
}

// Computes the whole set of menus each time instead of patching it, so titles, enabled states and
// captured targets come from one moment.
void MailCommands::rebuild()
{
    // During onboarding there is no store to act on, even if an account is active.
    MailStore *store = accounts_.isOnboarding() ? nullptr : accounts_.active();
    const QPointer<MailStore> held(store);
    std::optional<ThreadDetail> thread;
    // An open thread counts while the path is not empty; on the list, thread commands such as
    // Print and Reply have nothing to work on.
    if (store && !store->path().isEmpty())
        thread = store->openThread();
    // A snapshot of the ids: the actions below act on these and do not ask again when triggered.
    const QSet<QString> targets = store ? store->actionTargetIDs() : QSet<QString>();
    const bool composing = store && store->compose().has_value();
    const bool canActOnThread = thread && !store->isDraftOnly(thread->summary.id());
    const QSet<QString> mailTargets = store ? store->mailOnly(targets) : QSet<QString>();

    QList<CommandMenu> menus;
    QHash<QString, std::function<void()>> actions;
    CommandMenu *menu = nullptr;
    auto open = [&](const QString &title) {
        // Appending can move the list's storage, so `menu` is pointed at the new last element each
        // time, and the items of one menu must be added before the next is opened.
        menus.append(CommandMenu{title, {}});
        menu = &menus.last();
    };
    auto add = [&](const QString &id, const QString &title, const QString &shortcut, bool enabled,
                   std::function<void()> action) {
        // The item and its action are stored under the same id. Ids must be unique across all
        // menus, as a repeated one would replace the earlier action.
        menu->items.append(MenuCommand{id, title, shortcut, enabled, false, false});
        actions.insert(id, std::move(action));
    };
    auto divider = [&] { menu->items.append(MenuCommand{}); };
    // Runs `act` on the store of this evaluation, while it lives.
    auto onStore = [held](std::function<void(MailStore &)> act) {
        // The pointer is null if there was no store, or once the store is destroyed. Items that
        // stay enabled without a store, such as Search Mail, then do nothing.
        return [held, act = std::move(act)] {
            if (held)
                act(*held);
        };
    };

    open(QStringLiteral("Quernhold"));
    add(QStringLiteral("checkForUpdates"), QStringLiteral("Check for Updates…"), {},
        updater_ && updater_->canCheckForUpdates(), [updater = updater_] {
            if (updater)
                updater->checkForUpdates();
        });
    divider();
    add(QStringLiteral("settings"), QStringLiteral("Settings…"), keys(commandKey, QStringLiteral(",")),
        bool(hooks_.openSettings), hooks_.openSettings);
    divider();
    add(QStringLiteral("quit"), QStringLiteral("Quit Quernhold"), keys(commandKey, QStringLiteral("Q")),
        bool(hooks_.quit), hooks_.quit);

    open(QStringLiteral("File"));
    add(QStringLiteral("newMessage"), QStringLiteral("New Message"), keys(commandKey, QStringLiteral("N")), store != nullptr,
        onStore([](MailStore &s) { s.replaceCompose(ComposeDraft{}); }));
    // Holds copies of the hook and the thread, so it prints the conversation as it stood at the
    // last rebuild and does not depend on the store.
    add(QStringLiteral("print"), QStringLiteral("Print…"), keys(commandKey, QStringLiteral("P")),
        thread.has_value() && bool(hooks_.print), [print = hooks_.print, thread] {
            if (print && thread)
                print(*thread);
        });

    open(QStringLiteral("View"));
    // Without a store the title falls back to "Hide Sidebar".
    const bool sidebarShown = !store || store->isSidebarVisible();
    add(QStringLiteral("toggleSidebar"), sidebarShown ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar"),
        keys(commandKey | controlKey, QStringLiteral("S")), true,
        onStore([](MailStore &s) { s.setSidebarVisible(!s.isSidebarVisible()); }));
    add(QStringLiteral("commandPalette"), QStringLiteral("Command Palette…"), keys(commandKey, QStringLiteral("K")), true,
        onStore([](MailStore &s) { s.setCommandPaletteVisible(!s.isCommandPaletteVisible()); }));
    add(QStringLiteral("searchMail"), QStringLiteral("Search Mail"), keys(commandKey, QStringLiteral("F")), true,
        onStore([](MailStore &s) { s.beginSearch(); }));
    divider();
    InterfaceZoom *zoom = &zoom_;
    // The limits below repeat the first and last of InterfaceZoom::steps and must follow them if
    // the steps change. At 2.0 Zoom In is disabled, at 0.75 Zoom Out, and at 1.0 Actual Size.
    const double scale = zoom_.scale();
    add(QStringLiteral("actualSize"), QStringLiteral("Actual Size"), keys(commandKey, QStringLiteral("0")), scale != 1.0,
        [zoom] { zoom->actualSize(); });
    add(QStringLiteral("zoomIn"), QStringLiteral("Zoom In"), keys(commandKey, QStringLiteral("=")), scale < 2.0,
        [zoom] { zoom->zoomIn(); });
    add(QStringLiteral("zoomOut"), QStringLiteral("Zoom Out"), keys(commandKey, QStringLiteral("-")), scale > 0.75,
        [zoom] { zoom->zoomOut(); });

    open(QStringLiteral("Mailbox"));
    add(QStringLiteral("backToList"), QStringLiteral("Back to List"), keys(commandKey, QStringLiteral("[")),
        store && !store->path().isEmpty(), onStore([](MailStore &s) { s.setPath({}); }));
    add(QStringLiteral("getNewMail"), QStringLiteral("Get New Mail"), keys(commandKey | shiftKey, QStringLiteral("N")), true,
        onStore([](MailStore &s) { s.refresh(); }));
    add(QStringLiteral("getToZero"), QStringLiteral("Get Me to Zero…"), {}, store && store->counts().inboxTotal != 0,
        onStore([](MailStore &s) {
            const SidebarItem inbox = SidebarItem::mailbox(Mailbox::inbox);
            // Selects the inbox just when something else is selected, and does so before the Get
            // Me to Zero view is shown.
            if (!(s.selection() == inbox))
                s.select(inbox);
            s.setGetToZeroVisible(true);
        }));
    divider();
    const QList<Mailbox> mailboxes = Mailbox::allCases();
    // Title and shortcut both come from the position: the first mailbox is "Inbox" with Command
    // and 1. The id comes from the mailbox itself and does not shift with the order.
    for (int i = 0; i < mailboxes.size(); ++i) {
        const Mailbox mailbox = mailboxes[i];
        add(QStringLiteral("mailbox.") + mailbox.rawValue(), mailboxTitles().value(i),
            keys(commandKey, QString::number(i + 1)), true,
            onStore([mailbox](MailStore &s) { s.select(SidebarItem::mailbox(mailbox)); }));
    }
    const QList<MailStore *> &stores = accounts_.stores();
    // With a single account there is nothing to switch between, so neither the divider nor the
    // items appear.
    if (stores.size() >= 2) {
        divider();
        // Ten stores give the items account.0 to account.8 with Control and 1 to 9; the tenth has
        // no item.
        for (int i = 0; i < std::min<int>(int(stores.size()), maximumAccountItems); ++i) {
            MailStore *account = stores[i];
            const std::optional<Account> row = account->account();
            const QString title = row && row->email ? *row->email : QStringLiteral("Account %1").arg(i + 1);
            const QString userId = account->userId();
            // Compared by user id with the shown store, so during onboarding no account is marked.
            const bool on = store && store->userId() == userId;
            const QString id = QStringLiteral("account.") + QString::number(i);
            // Appended directly because add() sets the last two fields to false, while an account
            // item needs them to carry whether it is the shown one.
            menu->items.append(MenuCommand{id, title, keys(controlKey, QString::number(i + 1)), true, true, on});
            AccountsStore *owner = &accounts_;
            // Captures the user id, not the store, so the action holds no pointer to a store that
            // may be gone by then. For the account already shown it does nothing.
            actions.insert(id, [owner, userId, on] {
                if (!on)
                    owner->switchTo(userId);
            });
        }
    }

    open(QStringLiteral("Message"));
    // A draft opens in the compose of this evaluation's store, unless one is
    // being sent: Reply through the store's Reply command (which may reopen
    // the conversation's unfinished reply), the others as new drafts; the
    // hook then shows the form.
    auto replyAction = [&](const QString &kind) -> std::function<void()> {
        return onStore([reply = hooks_.reply, thread, kind](MailStore &s) {
            // The compose state is read when the command runs, not when the menu is built: a
            // message being sent must not have its compose replaced, so the command then does
            // nothing.
            if (!reply || !thread || s.composeState().kind == MailStore::ComposeState::Sending)
                return;
            if (kind == QLatin1String("reply"))
                s.reply(*thread);
            else
                s.replaceCompose(
                    s.draft(kind == QLatin1String("replyAll") ? ReplyKind::replyAll : ReplyKind::forward, *thread));
            // Called last, once the store holds the draft that the form is to show.
            reply(s, *thread, kind);
        });
    };
    // A conversation that is only a draft has no message to answer, so the three reply commands
    // are disabled for it.
    const bool canReply = canActOnThread && bool(hooks_.reply);
    add(QStringLiteral("reply"), QStringLiteral("Reply"), keys(commandKey, QStringLiteral("R")), canReply,
        replyAction(QStringLiteral("reply")));
    add(QStringLiteral("replyAll"), QStringLiteral("Reply All"), keys(commandKey | shiftKey, QStringLiteral("R")), canReply,
        replyAction(QStringLiteral("replyAll")));
    add(QStringLiteral("forward"), QStringLiteral("Forward"), keys(commandKey | shiftKey, QStringLiteral("F")), canReply,
        replyAction(QStringLiteral("forward")));
    const bool hasAttachments = thread && std::any_of(thread->messages.begin(), thread->messages.end(),
                                                      [](const MessageDetail &m) { return !m.attachments.isEmpty(); });
    add(QStringLiteral("openAttachments"), QStringLiteral("Open Attachments"), keys(commandKey, QStringLiteral("O")),
        hasAttachments, onStore([](MailStore &s) { s.requestAttachmentPreview(); }));
    divider();
    const bool hasMailTargets = store && !mailTargets.isEmpty();
    // The mail-only subset decides whether the item is enabled, but archive() is given the whole
    // target set.
    add(QStringLiteral("markDone"), QStringLiteral("Mark Done"), keys(commandKey | controlKey, QStringLiteral("A")),
        hasMailTargets, onStore([targets](MailStore &s) { s.archive(targets); }));
    add(QStringLiteral("remindMe"), QStringLiteral("Remind Me…"), keys(commandKey | shiftKey, QStringLiteral("H")),
        store && store->canRemind(targets), onStore([](MailStore &s) { s.showReminderPicker(); }));
    add(QStringLiteral("moveToTrash"), QStringLiteral("Move to Trash"), keys(commandKey, QStringLiteral("Backspace")),
        !targets.isEmpty(), onStore([targets](MailStore &s) { s.trash(targets); }));
    // all_of() is true for an empty set, which hasMailTargets covers below. A target without a
    // summary counts as not spam, so one such id keeps Report Spam available.
    const bool allSpam = store && std::all_of(targets.begin(), targets.end(), [store](const QString &id) {
                             const std::optional<ThreadSummary> summary = store->summary(id);
                             return summary && summary->labelIds.contains(SystemLabel::spam);
                         });
    add(QStringLiteral("reportSpam"), QStringLiteral("Report Spam"), keys(commandKey | shiftKey, QStringLiteral("J")),
        hasMailTargets && !allSpam, onStore([mailTargets](MailStore &s) {
            // Access is asked for when the command runs, and the ids are handed over as pending
            // just when it is granted.
            if (!mailTargets.isEmpty() && s.requireGmailAccess())
                s.setPendingSpam(mailTargets);
        }));
    divider();
    add(QStringLiteral("toggleUnread"), QStringLiteral("Mark as Read/Unread"),
        composing ? QString() : keys(commandKey | shiftKey, QStringLiteral("U")), hasMailTargets,
        onStore([targets](MailStore &s) { s.toggleUnread(targets); }));
    add(QStringLiteral("toggleStar"), QStringLiteral("Star/Unstar"), keys(commandKey | shiftKey, QStringLiteral("L")),
        hasMailTargets, onStore([targets](MailStore &s) { s.toggleStar(targets); }));

    open(QStringLiteral("Window"));
    add(QStringLiteral("mainWindow"), QStringLiteral("Quernhold"), {}, bool(hooks_.openMainWindow),
        hooks_.openMainWindow);

    // Replaced before the comparison, because equal menus can need different actions: moving from
    // one conversation to another may leave each title and enabled state as it was while the
    // captured targets differ.
    actions_ = std::move(actions);
    if (menus == menus_)
        return;
    menus_ = std::move(menus);
    // The model is updated before the signal, so listeners find menus_ and the model in agreement.
    model_.setMenus(menus_);
    emit menusChanged();
}

// Searches the menus in order and returns a copy, which stays valid when a rebuild replaces them;
// an unknown id gives nullopt.
std::optional<MenuCommand> MailCommands::command(const QString &id) const
{
    for (const CommandMenu &menu : menus_) {
        for (const MenuCommand &item : menu.items) {
            if (item.id == id)
                return item;
        }
    }
    return std::nullopt;
}

void MailCommands::trigger(const QString &id)
{
    const std::optional<MenuCommand> item = command(id);
    // Checked here too, so a caller that still holds an id cannot run a command the last rebuild
    // disabled or left out.
    if (!item || !item->enabled)
        return;
    // Copied: the action may change what the menus hold.
    const std::function<void()> action = actions_.value(id);
    if (action)
        action();
}
