/*
 * Checks which commands the palette offers in a given state of the store, and what running,
 * filtering and highlighting them does. CommandCatalog builds a list from the store as it is at
 * that moment; CommandListModel holds such a list, narrows it by the query and keeps a highlighted
 * row. The tests bring a real MailStore into some state, then look entries up by id or run them
 * and check the store. Zoom, appearance and settings are shared by the whole process, so init()
 * resets them before every test.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "shell/InterfaceZoom.h"
#include "ui/kit/AppSettings.h"
#include "ui/kit/Appearance.h"
#include "ui/mainwindow/CommandCatalog.h"
#include "ui/mainwindow/CommandListModel.h"

#include <QTest>

namespace {

QStringList ids(const QList<PaletteCommand> &commands)
{
    QStringList list;
    for (const PaletteCommand &c : commands)
        list << c.id;
    return list;
}

// Returns a pointer into the given list, or nullptr when no entry has that id. It is valid as long
// as the list: with a temporary, as in find(catalog(s), "undo")->run(), that is until the end of
// the statement.
const PaletteCommand *find(const QList<PaletteCommand> &commands, const QString &id)
{
    for (const PaletteCommand &c : commands) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Builds a new list on every call, so two calls around a change show the state before and after
// it, while a list kept in a variable stays as it was.
QList<PaletteCommand> catalog(MailStore &s)
{
    return CommandCatalog::build(s, CommandCatalog::current());
}

// Listed in the order the palette shows them, which nothingTargetedOffersTheFixedEntries()
// compares exactly. "go-trash" is the eighth and carries ⌘8.
const QStringList mailboxEntries = {"go-inbox",  "go-starred", "go-reminders", "go-sent",
                                    "go-drafts", "go-archive", "go-spam",      "go-trash"};
// The order matters here too: highlightWrapsAndResets() relies on "zoom-out" following "zoom-in".
const QStringList settingEntries = {"theme-system", "theme-light", "theme-dark", "shortcut-hints",
                                    "zoom-in",      "zoom-out",    "zoom-reset"};

// A command list of fixed titles, for the filter alone.
QList<PaletteCommand> titled(const QStringList &titles)
{
    // Id and title are the same text and there is no shortcut. The shared section "Actions" lets
    // the filter row "title only" show that section names are not searched.
    QList<PaletteCommand> list;
    for (const QString &title : titles)
        list.append({title, title, QStringLiteral("tag"), std::nullopt, QStringLiteral("Actions"), {}});
    return list;
}

// Inbox rows A (newest), B and C, a draft-only D in Drafts, and S in Spam.
MailStore &mailbox(StoreFixture &f)
{
    // The third argument orders the list, highest first, so the inbox reads A, B, C. Tests that
    // need drafts or spam add them to the fixture before calling this, because launched() starts
    // the store.
    f.addThread("C", {SystemLabel::inbox}, 1);
    f.addThread("B", {SystemLabel::inbox}, 2);
    f.addThread("A", {SystemLabel::inbox}, 3);
    return f.launched();
}

} // namespace

// The palette's commands over a real store, its filter and its highlight.
class CommandPaletteTests : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Stored settings go first, then the live objects are put back. Expected titles such as
        // "Reset Zoom (100%)" and the check mark on "Appearance: System" depend on it.
        QSettings().clear();
        InterfaceZoom::shared().setScale(1.0);
        Appearance::shared().setSetting(AppAppearance::system);
    }

    // No thread is selected and there is no cursor, so entries that act on threads are absent and
    // the whole list can be compared, order included.
    void nothingTargetedOffersTheFixedEntries()
    {
        StoreFixture f;
        f.sql("INSERT INTO labels (id, name, type, label_list_visibility) VALUES "
              "('L1', 'Work', 'user', 'labelShow'), ('L2', 'Trips/2024', 'user', 'labelShow')");
        MailStore &s = mailbox(f);
        // Counts and labels load after the launch. Built too early, the list could lack the two
        // label entries.
        QVERIFY(spinUntil([&] { return s.counts().inboxTotal > 0 && s.userLabels().size() == 2; }));
        const QList<PaletteCommand> list = catalog(s);
        QCOMPARE(ids(list), QStringList({"compose", "get-to-zero", "refresh"}) + mailboxEntries
                                + QStringList({"label-L2", "label-L1"}) + settingEntries); // the store's name order
        QCOMPARE(find(list, "go-archive")->title, "Go to Done");
        QCOMPARE(find(list, "go-trash")->shortcut, std::optional<QString>("⌘8"));
        QCOMPARE(find(list, "label-L2")->title, "Go to Trips/2024");
        QCOMPARE(find(list, "label-L2")->shortcut, std::optional<QString>());
        QCOMPARE(find(list, "theme-system")->title, "Appearance: System  ✓");
        QCOMPARE(find(list, "theme-dark")->title, "Appearance: Dark");
        QCOMPARE(find(list, "shortcut-hints")->title, "Hide Shortcut Hints");
        QCOMPARE(find(list, "zoom-reset")->title, "Reset Zoom (100%)");

        // A label entry goes to the label and closes the palette.
        s.setCommandPaletteVisible(true);
        // The entry was built before the palette was shown; running it changes the selection and
        // hides the palette in the same call.
        find(list, "label-L1")->run();
        QCOMPARE(s.selection(), SidebarItem::label("L1"));
        QVERIFY(!s.isCommandPaletteVisible());
    }

    // Three cases: mail gets the full set, threads all known to be spam get "not-spam" in place of
    // "spam", and threads that are nothing but drafts can just be discarded. One unknown thread,
    // "gone", is enough to lose "not-spam".
    void targetEntries_data()
    {
        QTest::addColumn<int>("shown"); // the mailbox listed
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("trashTitle");
        const QStringList mail = {"archive", "remind", "trash", "spam", "star", "unread"};
        QTest::newRow("one mail thread") << int(Mailbox::inbox) << QStringList{"A"} << mail << "Move to Trash";
        QTest::newRow("spam only") << int(Mailbox::spam) << QStringList{"S1", "S2"}
                                   << QStringList{"archive", "remind", "trash", "not-spam", "star", "unread"}
                                   << "Move to Trash";
        QTest::newRow("spam and an unknown thread")
            << int(Mailbox::spam) << QStringList{"S1", "gone"} << mail << "Move to Trash";
        QTest::newRow("one draft") << int(Mailbox::drafts) << QStringList{"D1"} << QStringList{"trash"}
                                   << "Discard Draft";
        QTest::newRow("two drafts") << int(Mailbox::drafts) << QStringList{"D1", "D2"} << QStringList{"trash"}
                                    << "Discard Drafts";
        // A sent reply with a draft is mail; the Drafts list offers no reminder.
        QTest::newRow("draft and mail") << int(Mailbox::drafts) << QStringList{"D1", "R"}
                                        << QStringList{"archive", "trash", "spam", "star", "unread"} << "Move to Trash";
    }

    // What the targets get, between "New Message" and the further actions.
    void targetEntries()
    {
        QFETCH(int, shown);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, expected);
        QFETCH(QString, trashTitle);
        StoreFixture f;
        f.addThread("S1", {SystemLabel::spam}, 4);
        f.addThread("S2", {SystemLabel::spam}, 5);
        f.addThread("D1", {SystemLabel::draft}, 6);
        f.addThread("D2", {SystemLabel::draft}, 7);
        // Carries the sent label besides the draft label, so it appears in the Drafts list without
        // counting as a mere draft.
        f.addThread("R", {SystemLabel::draft, SystemLabel::sent}, 8);
        MailStore &s = mailbox(f);
        s.select(SidebarItem::mailbox(Mailbox::Value(shown)));
        // The first selected thread is on the new page only.
        QVERIFY(spinUntil([&] { return s.isListLoaded() && s.summary(selected.first()); }));
        QSet<QString> targets;
        for (const QString &id : selected)
            targets.insert(id);
        s.setSelectedThreadIDs(targets);
        const QList<PaletteCommand> list = catalog(s);
        // The target entries lie between "compose" at 0 and the first of "get-to-zero" and
        // "refresh". With six of them and "get-to-zero" at 7, further is 7 and mid(1, 6) takes
        // positions 1 to 6; a lone "trash" gives further 2 and mid(1, 1).
        qsizetype further = ids(list).indexOf("refresh");
        if (const qsizetype zero = ids(list).indexOf("get-to-zero"); zero >= 0)
            further = std::min(further, zero);
        QCOMPARE(ids(list).mid(1, further - 1), expected);
        QCOMPARE(find(list, "trash")->title, trashTitle);
        // Not every row has these entries, so a shortcut is checked just where its entry exists:
        // "!" marks as spam, and the way back has no key.
        if (const PaletteCommand *notSpam = find(list, "not-spam"))
            QCOMPARE(notSpam->shortcut, std::optional<QString>());
        if (const PaletteCommand *spam = find(list, "spam"))
            QCOMPARE(spam->shortcut, std::optional<QString>("!"));
    }

    // The cursor alone makes A a target, with nothing selected. It is set again after the change
    // of mailbox, so that a missing "remind" is due to Drafts and not to a missing target.
    void noRemindInDraftsWithoutSearch()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        s.setCursorID(QStringLiteral("A"));
        QVERIFY(find(catalog(s), "remind"));
        s.select(SidebarItem::mailbox(Mailbox::drafts));
        s.setCursorID(QStringLiteral("A"));
        QVERIFY(!find(catalog(s), "remind"));
    }

    // Entries act on the targets of the moment they were built.
    void entriesKeepTheirTargets()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        s.setCursorID(QStringLiteral("A"));
        const QList<PaletteCommand> list = catalog(s);
        // Moves the cursor after the list was built. Had the entries read it when run, the spam
        // request would name B, and archiving would leave A and C.
        s.setCursorID(QStringLiteral("B"));
        s.setCommandPaletteVisible(true);
        find(list, "spam")->run();
        QVERIFY(!s.isCommandPaletteVisible());
        // Running "spam" leaves the request pending and moves nothing yet; it is cleared so that
        // the archive below is the one change to the list.
        QCOMPARE(s.pendingSpam(), std::optional<QSet<QString>>({"A"}));
        s.setPendingSpam(std::nullopt);
        find(list, "archive")->run();
        QVERIFY(spinUntil([&] { return idsOf(s.threads()) == QStringList({"B", "C"}); }));
    }

    // "Undo" comes with a toast that undoes, never with the failed send's "Open".
    void undoOnlyForAnUndoToast()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        QVERIFY(!find(catalog(s), "undo"));
        s.archive({QStringLiteral("A")});
        // Waits until A has left the list before the next catalog is built; the undo entry then
        // sits directly before "refresh".
        QVERIFY(spinUntil([&] { return idsOf(s.threads()) == QStringList({"B", "C"}); }));
        const QList<PaletteCommand> undoable = catalog(s);
        QVERIFY(find(undoable, "undo"));
        QCOMPARE(ids(undoable).indexOf("undo") + 1, ids(undoable).indexOf("refresh"));

        s.handle(DraftEvent{DraftEvent::Kind::failed, QStringLiteral("D"), std::nullopt, QStringLiteral("Refused")});
        QCOMPARE(s.toast()->actionTitle, QStringLiteral("Open"));
        // The failed send's toast also has its undo action set, for "Open". The catalog therefore
        // cannot go by that alone when it decides on the entry.
        QVERIFY(s.toast()->undo);
        QVERIFY(!find(catalog(s), "undo"));

        // A new undoable toast brings the entry back; it closes the palette and undoes.
        s.archive({QStringLiteral("B")});
        QVERIFY(spinUntil([&] { return idsOf(s.threads()) == QStringList({"C"}); }));
        s.setCommandPaletteVisible(true);
        find(catalog(s), "undo")->run();
        QVERIFY(!s.isCommandPaletteVisible());
        // Takes back the latest archive alone: B returns, while A, archived earlier, stays away.
        QVERIFY(spinUntil([&] { return idsOf(s.threads()) == QStringList({"B", "C"}); }));
    }

    void openConversationEntries()
    {
        StoreFixture f;
        // Added ahead of mailbox(f), which launches the store.
        f.addThread("D1", {SystemLabel::draft}, 6);
        MailStore &s = mailbox(f);
        s.open(QStringLiteral("A"));
        // The conversation loads after open(). Comparing its id matters for the second wait below,
        // where the old conversation could still be the open one.
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "A"; }));
        QStringList list = ids(catalog(s));
        // Position 0 is "compose", so the entries for the open conversation start at 1. For a
        // draft, "trash" takes that place and there is no reply.
        QCOMPARE(list.mid(1, 3), QStringList({"reply", "reply-all", "forward"}));
        // No quotes and no attachments in this conversation.
        QVERIFY(!list.contains("toggle-quote"));
        QVERIFY(!list.contains("open-attachments"));

        s.select(SidebarItem::mailbox(Mailbox::drafts));
        QVERIFY(spinUntil([&] { return s.threads().size() == 1; }));
        s.open(QStringLiteral("D1"));
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "D1"; }));
        list = ids(catalog(s));
        QVERIFY(!list.contains("reply"));
        QCOMPARE(list.mid(1, 1), QStringList({"trash"}));
        QCOMPARE(find(catalog(s), "trash")->title, "Discard Draft");
    }

    // Zooming moves along a ladder of fixed scales, not by an equal amount: 1.0 goes up to 1.1,
    // and 1.25 comes down to 1.1. At 2.0 and 0.75 the ladder ends and the scale stays.
    void zoomEntries_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("resetTitle");
        QTest::newRow("in at the top keeps 2.0") << 2.0 << "zoom-in" << 2.0 << "Reset Zoom (200%)";
        QTest::newRow("out at the bottom keeps 0.75") << 0.75 << "zoom-out" << 0.75 << "Reset Zoom (75%)";
        QTest::newRow("in from 1.0") << 1.0 << "zoom-in" << 1.1 << "Reset Zoom (110%)";
        QTest::newRow("out from 1.25") << 1.25 << "zoom-out" << 1.1 << "Reset Zoom (110%)";
        QTest::newRow("reset") << 1.75 << "zoom-reset" << 1.0 << "Reset Zoom (100%)";
    }

    // The zoom entries leave the palette open and its reset entry follows.
    void zoomEntries()
    {
        QFETCH(double, scale);
        QFETCH(QString, entry);
        QFETCH(double, after);
        QFETCH(QString, resetTitle);
        StoreFixture f;
        MailStore &s = mailbox(f);
        InterfaceZoom::shared().setScale(scale);
        CommandListModel model;
        model.setStore(&s);
        s.setCommandPaletteVisible(true);
        // With no query the rows match commands(), so the position of an id there is the row to
        // run.
        model.run(int(ids(model.commands()).indexOf(entry)));
        QCOMPARE(InterfaceZoom::shared().scale(), after);
        QVERIFY(s.isCommandPaletteVisible());
        QCOMPARE(find(model.commands(), "zoom-reset")->title, resetTitle);
        // The title is checked twice, in the command list and through data(), because a view reads
        // the second.
        QCOMPARE(model.data(model.index(int(ids(model.commands()).indexOf("zoom-reset"))), CommandListModel::TitleRole)
                     .toString(),
                 resetTitle);
    }

    void appearanceAndHintEntriesStayOpen()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        CommandListModel model;
        model.setStore(&s);
        s.setCommandPaletteVisible(true);
        model.run(int(ids(model.commands()).indexOf("theme-dark")));
        QVERIFY(s.isCommandPaletteVisible());
        QCOMPARE(Appearance::shared().setting(), AppAppearance::dark);
        // The check mark moves with the setting: the model has rebuilt its entries after the run,
        // without being given the store again.
        QCOMPARE(find(model.commands(), "theme-dark")->title, "Appearance: Dark  ✓");
        QCOMPARE(find(model.commands(), "theme-system")->title, "Appearance: System");

        model.run(int(ids(model.commands()).indexOf("shortcut-hints")));
        QVERIFY(!AppSettings::shared().showsShortcutHints());
        QCOMPARE(find(model.commands(), "shortcut-hints")->title, "Show Shortcut Hints");
        // The second run turns the hints back on, which must also leave a start time in
        // shortcutHintsSince().
        model.run(int(ids(model.commands()).indexOf("shortcut-hints")));
        QVERIFY(AppSettings::shared().showsShortcutHints());
        QVERIFY(AppSettings::shared().shortcutHintsSince().has_value());
        QVERIFY(s.isCommandPaletteVisible());
    }

    // A blank query gives the whole list and no search row; any other adds the search row at the
    // end. That row shows ↩ just when no command matches. Matching ignores case but not accents:
    // "CAFÉ" finds "Go to Café" and "cafe" does not.
    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("searchTitle");    // empty: no search row
        QTest::addColumn<QString>("searchShortcut"); // empty: none
        const QStringList all = {"Mark Done", "Mark Read / Unread", "Go to Café", "Star / Unstar"};
        QTest::newRow("only spaces") << "   " << all << ""
                                     << "";
        QTest::newRow("no match") << "zzz" << QStringList{} << "Search mail for “zzz”"
                                  << "↩";
        QTest::newRow("upper case finds both")
            << "MARK" << QStringList{"Mark Done", "Mark Read / Unread"} << "Search mail for “MARK”"
            << "";
        QTest::newRow("spaces and tabs trimmed")
            << " \t done\t " << QStringList{"Mark Done"} << "Search mail for “done”"
            << "";
        QTest::newRow("accent counts") << "cafe" << QStringList{} << "Search mail for “cafe”"
                                       << "↩";
        QTest::newRow("accent typed") << "CAFÉ" << QStringList{"Go to Café"} << "Search mail for “CAFÉ”"
                                      << "";
        // Trimming takes spaces and tabs but not line breaks, so the query remains "Mark\n", which
        // is in no title.
        QTest::newRow("a line break stays") << "Mark\n"
                                            << QStringList{} << "Search mail for “Mark\n”"
                                            << "↩";
        QTest::newRow("title only") << "Actions" << QStringList{} << "Search mail for “Actions”"
                                    << "↩";
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(QString, searchTitle);
        QFETCH(QString, searchShortcut);
        QString searched;
        // The locale is passed in, so the result does not hang on the language of the machine. The
        // callback stands in for the store's search and keeps the text it is given.
        const QList<PaletteCommand> result =
            CommandListModel::filter(titled({"Mark Done", "Mark Read / Unread", "Go to Café", "Star / Unstar"}), query,
                                     QLocale(QStringLiteral("en_US")), [&](const QString &t) { searched = t; });
        QStringList titles;
        for (const PaletteCommand &c : result)
            titles << c.title;
        // Without a search row the titles must match exactly, and the checks on the last row below
        // would not apply.
        if (searchTitle.isEmpty()) {
            QCOMPARE(titles, expected);
            return;
        }
        QCOMPARE(titles, expected + QStringList{searchTitle});
        const PaletteCommand &search = result.last();
        QCOMPARE(search.id, "search");
        QCOMPARE(search.section, "Search");
        QCOMPARE(search.shortcut.value_or(QString()), searchShortcut);
        // Running the row must pass on the trimmed query: for " \t done\t " the callback receives
        // "done".
        search.run();
        QCOMPARE(searched, CommandListModel::trimmedQuery(query));
    }

    // The search row closes the palette and searches for the trimmed text.
    void searchRowSearches()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        CommandListModel model;
        model.setStore(&s);
        s.setCommandPaletteVisible(true);
        model.setQuery(QStringLiteral("  qwerty  "));
        // No command title contains "qwerty", so the search row is the single row and already
        // highlighted; runHighlighted() needs no move first.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0), CommandListModel::ShortcutRole).toString(), "↩");
        model.runHighlighted();
        QVERIFY(!s.isCommandPaletteVisible());
        QVERIFY(s.isSearchActive());
        QCOMPARE(s.searchText(), "qwerty");
    }

    void highlightWrapsAndResets()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        CommandListModel model;
        model.setStore(&s);
        model.setQuery(QStringLiteral("zoom"));
        QCOMPARE(model.rowCount(), 4); // three zoom entries and the search row
        // The highlight starts at 0 and wraps at both ends: with 4 rows, one up from 0 is 3, and
        // one down from 3 is 0.
        model.move(-1);
        QCOMPARE(model.highlighted(), 3);
        model.move(1);
        QCOMPARE(model.highlighted(), 0);
        model.setHighlighted(2);
        // "zoo" finds the same four rows, so the return to 0 comes from the change of query and
        // not from a shorter list.
        model.setQuery(QStringLiteral("zoo"));
        QCOMPARE(model.highlighted(), 0);
        // Out of range after the list shrank under it: Return does nothing,
        // the next arrow brings it back.
        model.setHighlighted(9);
        // Row 9 of 4 is accepted as the highlight but runs nothing, hence the unchanged scale. The
        // next step down wraps by the row count: 9 + 1 = 10, and 10 modulo 4 is 2.
        const double before = InterfaceZoom::shared().scale();
        model.runHighlighted();
        QCOMPARE(InterfaceZoom::shared().scale(), before);
        model.move(1);
        QCOMPARE(model.highlighted(), 2);
        // A row runs itself, not the highlighted one.
        model.setHighlighted(0);
        // Row 1 is "zoom-out", which takes 1.0 to 0.9. Running the highlighted row 0, "zoom-in",
        // would have given 1.1.
        model.run(1);
        QCOMPARE(InterfaceZoom::shared().scale(), 0.9);
    }

    // A section that comes back after another gets its header again.
    void headersPerRunOfASection()
    {
        StoreFixture f;
        MailStore &s = mailbox(f);
        // An open draft adds a "Message" run between entries of "Actions", which splits that
        // section in two.
        s.replaceCompose(ComposeDraft{});
        CommandListModel model;
        model.setStore(&s);
        QStringList headed;
        for (int row = 0; row < model.rowCount(); ++row) {
            // A header belongs to the first row of a run, so collecting the headed rows in order
            // gives the sequence of runs, repeats included.
            if (model.data(model.index(row), CommandListModel::ShowsHeaderRole).toBool())
                headed << model.data(model.index(row), CommandListModel::SectionRole).toString();
        }
        QCOMPARE(headed, QStringList({"Actions", "Message", "Actions", "Navigation", "Appearance"}));
        // The list follows the store: the draft's entries go with it.
        s.setCompose(std::nullopt);
        // Checked right after the draft is closed and with no second setStore(), so the model has
        // to refresh by itself when the store changes.
        QVERIFY(!ids(model.commands()).contains("attach"));
    }
};

QH_TEST(CommandPaletteTests)
#include "CommandPaletteTests.moc"
