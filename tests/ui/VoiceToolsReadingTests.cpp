/*
 * Runs the voice tools that report on the window and the mail, and those that move the window to a
 * mailbox, conversation or search. Tests write messages into a fixture's database, wait for the
 * store's list where the tool depends on it, then call a tool by name and compare its JSON answer.
 * For the tools that steer, the store's selection, category, path or search state is checked as
 * well. Functions ending in _data supply the rows for the function of the same name, which starts
 * from a new fixture for each row.
 */
#include "TestMain.h"
#include "VoiceToolsFixture.h"

#include <QTest>

namespace {

// Keeps the answer's order, so tests can check sorting as well as size. An answer without
// "threads", such as an error, gives an empty list.
QStringList threadIds(const QJsonObject &answer)
{
    QStringList ids;
    for (const QJsonValue &thread : answer.value("threads").toArray())
        ids << thread.toObject().value("id").toString();
    return ids;
}

// Thirty inbox conversations "t0" (oldest) .. "t29"; the even ones unread.
void putThirty(VoiceToolsFixture &f)
{
    // All thirty are collected first and saved in one write, instead of one write per conversation
    // as put() does.
    QList<ParsedMessage> page;
    for (int i = 0; i < 30; ++i) {
        ParsedMessage p;
        p.message.id = QStringLiteral("t%1-m1").arg(i);
        p.message.threadId = QStringLiteral("t%1").arg(i);
        // One minute apart, so that the order by date is strict and "t29" is the latest.
        p.message.internalDate = storeEpoch + qint64(i) * 60'000;
        p.message.fromEmail = QStringLiteral("ann@example.com");
        p.message.subject = QStringLiteral("Subject %1").arg(i);
        p.labelIds = {SystemLabel::inbox};
        // Gives fifteen unread conversations, t0, t2 and so on up to t28.
        if (i % 2 == 0)
            p.labelIds << SystemLabel::unread;
        page.append(p);
    }
    f.backend->database()->pool().writeBlocking(
        [&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, page)); });
}

} // namespace

// What the model learns of the window and the mail, and how it steers the
// window: through the store, whose state is what the user sees.
class VoiceToolsReadingTests : public QObject {
    Q_OBJECT

private slots:
    // The keys are listed in alphabetical order because the test sorts the answer's keys before
    // comparing. The comparison is exact, so a key that does not apply must be left out, not sent
    // as null or empty.
    void theAppState_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("view");
        QTest::newRow("inbox, cursor on a row")
            << "cursor" << QStringList{"category", "highlighted_thread", "inbox_unread", "me", "now", "view"}
            << "Inbox";
        // An open conversation takes the place of the highlighted one, although the test sets the
        // cursor on the same row.
        QTest::newRow("a conversation open")
            << "open" << QStringList{"category", "inbox_unread", "me", "now", "open_thread", "view"} << "Inbox";
        // The inbox is still the mailbox underneath, but a search has no tab, so "category" is
        // gone.
        QTest::newRow("searching in the inbox")
            << "search" << QStringList{"inbox_unread", "me", "now", "search", "view"} << "Search";
        QTest::newRow("sent mailbox, writing")
            << "sent+draft" << QStringList{"draft", "inbox_unread", "me", "now", "view"} << "Sent";
    }
    // Brings the window into one of four situations and checks what the model is told about it.
    // The account row from signIn() is what fills "me".
    void theAppState()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, keys);
        QFETCH(QString, view);
        VoiceToolsFixture f;
        f.signIn();
        f.putThread("a", 1, {SystemLabel::inbox, SystemLabel::unread});
        QVERIFY(f.listShows({"a"}));
        MailStore &s = *f.store;
        if (situation == "cursor") {
            s.setCursorID("a");
        } else if (situation == "open") {
            s.setCursorID("a");
            s.open("a");
            QVERIFY(f.opened("a"));
        } else if (situation == "search") {
            s.beginSearch("plans");
        } else {
            s.select(SidebarItem::mailbox(Mailbox::sent));
            ComposeDraft draft;
            draft.to = "bob@example.com";
            draft.subject = "Lunch";
            s.replaceCompose(draft);
        }
        // Opening the conversation marks it read, which takes the only unread one out of the
        // count. The count follows the database later, so the test waits for 0 when open and 1
        // otherwise before it asks for the state.
        QVERIFY(spinUntil([&] { return s.counts().inboxUnread == (situation == "open" ? 0 : 1); }));
        const QJsonObject state = f.call("get_app_state");
        QStringList got = state.keys();
        got.sort();
        QCOMPARE(got, keys);
        QCOMPARE(state.value("view").toString(), view);
        QCOMPARE(state.value("now").toString(), "Tue 2023-11-14 22:13");
        QCOMPARE(state.value("me").toObject(), (QJsonObject{{"name", "Me"}, {"email", VoiceToolsFixture::me}}));
        if (situation == "cursor") {
            QCOMPARE(state.value("category").toString(), "primary");
            QCOMPARE(state.value("highlighted_thread").toObject().value("id").toString(), "a");
            QCOMPARE(state.value("highlighted_thread").toObject().value("unread").toBool(), true);
        }
        // The comparison covers the whole object: fields of the draft that were not filled in do
        // not appear.
        if (situation == "sent+draft")
            QCOMPARE(state.value("draft").toObject(), (QJsonObject{{"to", "bob@example.com"}, {"subject", "Lunch"}}));
        if (situation == "search")
            QCOMPARE(state.value("search").toString(), "plans");
    }

    // The rows are judged against a start in Sent, with the social tab chosen and a search active.
    // "social" in the last column therefore means the tab was left untouched, and "sent" after an
    // error that the mailbox was.
    void theMailboxTool_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("category");
        // Without a category the inbox opens on its primary tab, not on the tab used last.
        QTest::newRow("default") << QJsonObject{} << QJsonObject{{"opened", "Inbox"}} << "inbox"
                                 << "primary";
        QTest::newRow("Sent in any case")
            << QJsonObject{{"mailbox", "SeNt"}} << QJsonObject{{"opened", "Sent"}} << "sent"
            << "social";
        // The answer carries the title shown to the user, "Done", while the argument must be the
        // raw value "archive".
        QTest::newRow("Done is archive") << QJsonObject{{"mailbox", "archive"}} << QJsonObject{{"opened", "Done"}}
                                         << "archive"
                                         << "social";
        QTest::newRow("done is no raw value")
            << QJsonObject{{"mailbox", "Done"}} << QJsonObject{{"error", "Unknown mailbox done."}} << "sent"
            << "social";
        // A category alone is enough, since the mailbox defaults to the inbox.
        QTest::newRow("a tab") << QJsonObject{{"category", "Promotions"}} << QJsonObject{{"opened", "Inbox"}} << "inbox"
                               << "promotions";
        // A value that is not a string counts as absent and so leads to the primary tab, unlike an
        // unknown name, which is an error.
        QTest::newRow("a tab as a number")
            << QJsonObject{{"category", 3}} << QJsonObject{{"opened", "Inbox"}} << "inbox"
            << "primary";
        // The inbox is already selected when its tab turns out unknown.
        QTest::newRow("unknown tab") << QJsonObject{{"category", "Work"}}
                                     << QJsonObject{{"error", "Unknown category work."}} << "inbox"
                                     << "social";
        QTest::newRow("a tab outside the inbox is not read")
            << QJsonObject{{"mailbox", "trash"}, {"category", "Work"}} << QJsonObject{{"opened", "Trash"}} << "trash"
            << "social";
    }
    void theMailboxTool()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, selected);
        QFETCH(QString, category);
        VoiceToolsFixture f;
        MailStore &s = *f.store;
        // None of these three is what a plain call leads to, so a tool that changed nothing could
        // not pass the default row.
        s.setCategory(InboxCategory::social);
        s.select(SidebarItem::mailbox(Mailbox::sent));
        s.beginSearch("x");
        QCOMPARE(f.call("open_mailbox", arguments), answer);
        QCOMPARE(s.selection().mailboxValue().rawValue(), selected);
        QCOMPARE(s.category().rawValue(), category);
        // Opening a mailbox ends the search. The rows with an error make no statement about it.
        if (!answer.contains("error"))
            QVERIFY(!s.isSearchActive());
    }

    // The list tool's limit is held between 1 and 25; what is not an
    // integral number counts as absent.
    void theListLimits_data()
    {
        QTest::addColumn<QJsonValue>("limit");
        QTest::addColumn<int>("rows");
        // A null here stands for leaving the argument out altogether; the test does not insert it.
        QTest::newRow("absent") << QJsonValue() << 10;
        QTest::newRow("0") << QJsonValue(0) << 1;
        QTest::newRow("-3") << QJsonValue(-3) << 1;
        QTest::newRow("5") << QJsonValue(5) << 5;
        QTest::newRow("100") << QJsonValue(100) << 25;
        // Integral, though far beyond the range of an int, so it is held at the upper bound
        // instead of falling back to 10.
        QTest::newRow("1e300") << QJsonValue(1e300) << 25;
        QTest::newRow("\"5\"") << QJsonValue("5") << 10;
        QTest::newRow("2.5") << QJsonValue(2.5) << 10;
        QTest::newRow("true") << QJsonValue(true) << 10;
    }
    // Checks the same limit on two tools. Thirty conversations are more than the upper bound of
    // 25, so the number of rows comes from the limit and not from a shortage of mail.
    void theListLimits()
    {
        QFETCH(QJsonValue, limit);
        QFETCH(int, rows);
        VoiceToolsFixture f;
        putThirty(f);
        QJsonObject arguments;
        if (!limit.isNull())
            arguments.insert("limit", limit);
        const QStringList ids = threadIds(f.call("list_threads", arguments));
        QCOMPARE(ids.size(), rows);
        QCOMPARE(ids.first(), "t29"); // the inbox's own order: latest first
        // Matches the subject of all thirty, so again only the limit cuts the result.
        arguments.insert("query", "subject");
        QCOMPARE(threadIds(f.call("search_mail", arguments)).size(), rows);
    }

    // Unread ones are looked for among four times the limit only.
    void unreadOnlyLooksAtFourTimesTheLimit()
    {
        VoiceToolsFixture f;
        putThirty(f);
        // A limit of 3 reads twelve rows, t29 to t18. Six of them are unread, and the first three
        // of those are returned.
        QCOMPARE(threadIds(f.call("list_threads", {{"unread_only", true}, {"limit", 3}})),
                 (QStringList{"t28", "t26", "t24"}));
        // Twelve rows hold six unread ones although more exist further down.
        QCOMPARE(
            threadIds(f.call("list_threads", {{"unread_only", true}, {"limit", 3}, {"category", "primary"}})).size(),
            3);
        // Four times 25 is more than the thirty rows there are, so all fifteen unread ones are
        // found.
        QCOMPARE(threadIds(f.call("list_threads", {{"unread_only", true}, {"limit", 25}})).size(), 15);
        // Marks the six unread ones within the first twelve rows as read. t16 and the older even
        // ones stay unread but lie outside the twelve, so the answer is empty.
        f.sql("UPDATE threads SET unread_count = 0 WHERE id IN ('t28', 't26', 't24', 't22', 't20', 't18')");
        QCOMPARE(threadIds(f.call("list_threads", {{"unread_only", true}, {"limit", 3}})), QStringList{});
        // A string is not a boolean, so the filter stays off and three rows come back; with the
        // filter on there would be none, as the call before shows.
        QCOMPARE(threadIds(f.call("list_threads", {{"unread_only", "yes"}, {"limit", 3}})).size(), 3);
    }

    // Names are put into lower case before they are looked up, which is why the errors quote
    // "outbox" for "Outbox". Arguments of the wrong type give the same error as missing ones.
    void listAndSearchRefusals_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown mailbox") << "list_threads" << QJsonObject{{"mailbox", "Outbox"}}
                                         << "Unknown mailbox outbox.";
        QTest::newRow("unknown tab") << "list_threads" << QJsonObject{{"category", "bills"}}
                                     << "Unknown category bills.";
        QTest::newRow("no query") << "search_mail" << QJsonObject{} << "Missing query.";
        QTest::newRow("empty query") << "search_mail" << QJsonObject{{"query", ""}} << "Missing query.";
        QTest::newRow("query as a list") << "search_mail" << QJsonObject{{"query", QJsonArray{"a"}}}
                                         << "Missing query.";
        QTest::newRow("no name") << "find_contact" << QJsonObject{{"name", 7}} << "Missing name.";
    }
    // The account is empty here, so an error can only come from the arguments; valid ones would
    // give an empty list.
    void listAndSearchRefusals()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, error);
        VoiceToolsFixture f;
        QCOMPARE(f.call(tool, arguments), (QJsonObject{{"error", error}}));
    }

    // An empty account gives empty lists, and reading leaves the window alone.
    void anEmptyAccountGivesEmptyLists()
    {
        VoiceToolsFixture f;
        QCOMPARE(f.call("list_threads"), (QJsonObject{{"threads", QJsonArray{}}}));
        // Also shows that a query with an operator and a plain word may find nothing without
        // becoming an error.
        QCOMPARE(f.call("search_mail", {{"query", "from:nobody budget"}}), (QJsonObject{{"threads", QJsonArray{}}}));
        QCOMPARE(f.call("find_contact", {{"name", "ann"}}), (QJsonObject{{"contacts", QJsonArray{}}}));
        // A conversation asked for by id is different from a search: not finding it is an error.
        QCOMPARE(f.call("read_thread", {{"thread_id", "nope"}}),
                 (QJsonObject{{"error", "No conversation has the id nope."}}));
        QVERIFY(f.store->path().isEmpty());
        QVERIFY(!f.store->isSearchActive());
    }

    // Builds one conversation from two messages and checks which fields come from the latest
    // message and which from the whole conversation.
    void theThreadObject()
    {
        VoiceToolsFixture f;
        VoiceMessage m;
        m.id = "a-m1";
        m.thread = "a";
        m.at = 7;
        m.subject = "Quarterly budget";
        m.body = "Numbers inside";
        m.labels = {SystemLabel::inbox, SystemLabel::unread, SystemLabel::starred};
        m.files = {{"sheet.xlsx"}, {"logo.png", true}};
        f.put(m);
        // The same object is reused, so the second message keeps the subject, body and labels of
        // the first.
        m.id = "a-m2";
        m.at = 8;
        // Empty, not null: an empty name must also give way to the address, as "last_from" shows
        // below.
        m.fromName = "";
        m.fromEmail = "cy@example.com";
        m.files = {};
        f.put(m);
        const QJsonObject thread =
            f.call("search_mail", {{"query", "budget"}}).value("threads").toArray().first().toObject();
        QCOMPARE(thread.value("id").toString(), "a");
        QCOMPARE(thread.value("subject").toString(), "Quarterly budget");
        // The date of the later message: minute 8 after 22:13.
        QCOMPARE(thread.value("date").toString(), "Tue 2023-11-14 22:21");
        QCOMPARE(thread.value("message_count").toInt(), 2);
        QCOMPARE(thread.value("unread").toBool(), true);
        QCOMPARE(thread.value("starred").toBool(), true);
        // The older message has two files, but the inline logo is not counted, and the later
        // message has none.
        QCOMPARE(thread.value("attachments").toInt(), 1);
        QCOMPARE(thread.value("last_from").toString(), "cy@example.com");
        // Ann wrote only the older message, so the people are gathered from the whole
        // conversation.
        QVERIFY(thread.value("people").toArray().contains("Ann"));
    }

    // Thirty long messages: the newest five get 4,000 characters and "…",
    // the sixth what is left of 24,000, the rest only their snippets; the
    // answer runs from the oldest.
    void readThreadSpendsABudget()
    {
        VoiceToolsFixture f;
        f.signIn();
        for (int i = 0; i < 30; ++i) {
            VoiceMessage m;
            // Padded to two digits, giving m00 to m29, so that the ids read in the same order as
            // the dates.
            m.id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
            m.thread = "long";
            m.at = i;
            m.body = QString(5000, QLatin1Char('a' + i % 26));
            // The newest message is the user's own, with the address in another case than the
            // account's, so "from_me" depends on a comparison that ignores case.
            if (i == 29) {
                m.fromName = std::nullopt;
                m.fromEmail = "ME@example.com";
            }
            f.put(m);
        }
        // The latest message of the conversation, yet it must neither be counted nor use up any of
        // the budget meant for the thirty others.
        VoiceMessage draft;
        draft.id = "draft";
        draft.thread = "long";
        draft.at = 40;
        draft.labels = {SystemLabel::draft};
        f.put(draft);

        const QJsonObject answer = f.call("read_thread", {{"thread_id", "long"}});
        QCOMPARE(answer.value("thread_id").toString(), "long");
        QCOMPARE(answer.value("message_count").toInt(), 30);
        const QJsonArray messages = answer.value("messages").toArray();
        QCOMPARE(messages.size(), 30);
        QCOMPARE(messages.first().toObject().value("message_id").toString(), "m00");
        QCOMPARE(messages.last().toObject().value("message_id").toString(), "m29");
        for (int i = 0; i < 30; ++i) {
            const QJsonObject m = messages[i].toObject();
            // Rank counted from the newest message, which is 0; the array itself runs the other
            // way.
            const int newest = 29 - i;
            // The "…" counts against the budget. Five messages of 4,000 characters plus the mark
            // use 5 × 4,001 = 20,005 of 24,000, which leaves 3,995 for the sixth; with its own
            // mark that makes 3,996. The snippets are 40 long because put() cuts them there.
            if (newest < 5)
                QCOMPARE(m.value("text").toString().size(), 4001);
            else if (newest == 5)
                QCOMPARE(m.value("text").toString().size(), 3996);
            else
                QCOMPARE(m.value("snippet").toString().size(), 40);
            QCOMPARE(m.contains("text"), newest <= 5);
            QCOMPARE(m.contains("snippet"), newest > 5);
            QCOMPARE(m.value("to").toString(), VoiceToolsFixture::me);
        }
        // Index 24 has rank 5, the message cut to the remainder: it gets the mark too.
        QVERIFY(messages[24].toObject().value("text").toString().endsWith(QChar(0x2026)));
        QCOMPARE(messages.last().toObject().value("from").toString(), "ME@example.com");
        QCOMPARE(messages.last().toObject().value("from_me").toBool(), true);
        QCOMPARE(messages.first().toObject().value("from").toString(), "Ann <ann@example.com>");
        // The key is left out for other people's messages, not set to false.
        QVERIFY(!messages.first().toObject().contains("from_me"));
    }

    // Covers senders with a part missing, and a conversation that holds nothing but a draft. The
    // first message has a name without an address and keeps the empty brackets; the second has
    // neither, so its sender is an empty string.
    void readThreadOfOddMessages()
    {
        VoiceToolsFixture f;
        VoiceMessage m;
        m.thread = "odd";
        m.id = "no-address";
        m.fromEmail = std::nullopt;
        m.files = {{"report.pdf"}, {"inline.png", true}};
        f.put(m);
        m.id = "nobody";
        m.at = 1;
        m.fromName = std::nullopt;
        m.files = {};
        f.put(m);
        VoiceMessage draft;
        draft.id = "only-draft";
        draft.thread = "drafts";
        draft.labels = {SystemLabel::draft};
        f.put(draft);

        const QJsonArray messages = f.call("read_thread", {{"thread_id", "odd"}}).value("messages").toArray();
        QCOMPARE(messages[0].toObject().value("from").toString(), "Ann <>");
        QCOMPARE(messages[0].toObject().value("attachments").toArray(), QJsonArray{"report.pdf"});
        QCOMPARE(messages[1].toObject().value("from").toString(), "");
        // A message without files has no "attachments" key at all, rather than an empty array.
        QVERIFY(!messages[1].toObject().contains("attachments"));
        // The conversation exists, so this is an answer and not an error, but its only message is
        // a draft and drafts are not read out.
        QCOMPARE(f.call("read_thread", {{"thread_id", "drafts"}}), (QJsonObject{{"thread_id", "drafts"},
                                                                                {"subject", "Plans"},
                                                                                {"message_count", 0},
                                                                                {"messages", QJsonArray{}}}));
        // For this tool an empty id counts as missing and is not looked up.
        QCOMPARE(f.call("read_thread", {{"thread_id", ""}}), (QJsonObject{{"error", "Missing thread_id."}}));
        QCOMPARE(f.call("read_thread", {{"thread_id", 12}}), (QJsonObject{{"error", "Missing thread_id."}}));
    }

    // A row of the list shown opens in place; an inbox conversation of
    // another tab is revealed there; anything else opens over the list.
    void openThreadRevealsOrOpensInPlace_data()
    {
        QTest::addColumn<QString>("thread");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("category");
        QTest::newRow("a row of the list") << "sent-row"
                                           << "sent"
                                           << "primary";
        QTest::newRow("social inbox") << "social"
                                      << "inbox"
                                      << "social";
        QTest::newRow("archived") << "done"
                                  << "sent"
                                  << "primary";
    }
    // Starts in Sent on the primary tab, so a change of mailbox or tab can only come from the tool
    // revealing the conversation.
    void openThreadRevealsOrOpensInPlace()
    {
        QFETCH(QString, thread);
        QFETCH(QString, selected);
        QFETCH(QString, category);
        VoiceToolsFixture f;
        f.putThread("sent-row", 1, {SystemLabel::sent});
        f.putThread("social", 2, {SystemLabel::inbox, SystemLabel::unread, "CATEGORY_SOCIAL"});
        // No labels at all: the conversation is in neither the inbox nor Sent, so there is no row
        // in the current list for it.
        f.putThread("done", 3, {});
        MailStore &s = *f.store;
        s.select(SidebarItem::mailbox(Mailbox::sent));
        QVERIFY(f.listShows({"sent-row"}));
        // The answer comes before the conversation has loaded. The path is already set at this
        // point, while the wait for the loaded conversation follows below.
        const QJsonObject answer = f.call("open_thread", {{"thread_id", thread}});
        QCOMPARE(answer.value("opened").toObject().value("id").toString(), thread);
        QCOMPARE(s.path(), QStringList{thread});
        QCOMPARE(s.selection().mailboxValue().rawValue(), selected);
        QCOMPARE(s.category().rawValue(), category);
        QVERIFY(f.opened(thread));
        if (thread == "social") {
            // Described as it was before opening marked it read.
            QCOMPARE(answer.value("opened").toObject().value("unread").toBool(), true);
            // Marking as read reaches the database only after the answer, so the test has to wait
            // for the label to go.
            QVERIFY(spinUntil([&] { return !f.labelsOf("social").contains(SystemLabel::unread); }));
        }
    }

    // Twelve senders match "Ann", but ten is the most the tool returns, and a larger "limit" does
    // not raise that.
    void findContact()
    {
        VoiceToolsFixture f;
        for (int i = 0; i < 12; ++i) {
            VoiceMessage m;
            m.id = QStringLiteral("c%1").arg(i);
            m.thread = m.id;
            m.fromName = QStringLiteral("Ann %1").arg(i);
            m.fromEmail = QStringLiteral("ann%1@example.com").arg(i);
            f.put(m);
        }
        QCOMPARE(f.call("find_contact", {{"name", "Ann"}}).value("contacts").toArray().size(), 10);
        QCOMPARE(f.call("find_contact", {{"name", "Ann"}, {"limit", 50}}).value("contacts").toArray().size(), 10);
        // The text is looked for in addresses too: no name here contains an "@", and only one
        // address contains "ann3@".
        QCOMPARE(
            f.call("find_contact", {{"name", "ann3@"}}),
            (QJsonObject{{"contacts", QJsonArray{QJsonObject{{"name", "Ann 3"}, {"email", "ann3@example.com"}}}}}));
    }

    // The list runs from newest to oldest, c, b, a. From "b", next therefore leads to the older
    // "a" and previous to the newer "c".
    void navigate_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("next") << "b"
                              << "next" << QJsonObject{{"opened", "a"}} << QStringList{"a"};
        QTest::newRow("previous") << "b"
                                  << "previous" << QJsonObject{{"opened", "c"}} << QStringList{"c"};
        // Only the known words have their own meaning; other text is taken as next, while an empty
        // string is refused.
        QTest::newRow("anything else moves on") << "b"
                                                << "onwards" << QJsonObject{{"opened", "a"}} << QStringList{"a"};
        // At the end of the list nothing wraps around, and the open conversation stays open.
        QTest::newRow("nothing after the last")
            << "a"
            << "next" << QJsonObject{{"error", "There is no next conversation in this list."}} << QStringList{"a"};
        QTest::newRow("back to the list") << "a"
                                          << "list" << QJsonObject{{"showing", "Inbox"}} << QStringList{};
        QTest::newRow("the list with nothing open") << ""
                                                    << "list" << QJsonObject{{"showing", "Inbox"}} << QStringList{};
        QTest::newRow("nothing open") << ""
                                      << "next" << QJsonObject{{"error", "No conversation is open."}} << QStringList{};
        QTest::newRow("no direction") << "a"
                                      << "" << QJsonObject{{"error", "Missing to."}} << QStringList{"a"};
    }
    void navigate()
    {
        QFETCH(QString, open);
        QFETCH(QString, to);
        QFETCH(QJsonObject, answer);
        QFETCH(QStringList, path);
        VoiceToolsFixture f;
        f.putThread("a", 1);
        f.putThread("b", 2);
        f.putThread("c", 3);
        // Next and previous are taken from the list the store shows, so it must hold all three
        // before the tool is called.
        QVERIFY(f.listShows({"c", "b", "a"}));
        if (!open.isEmpty())
            f.store->open(open);
        QJsonObject got = f.call("navigate", {{"to", to}});
        // The tool describes the opened conversation as an object; only its id is kept, so that
        // the rows can state it as a plain string.
        if (got.contains("opened"))
            got["opened"] = got.value("opened").toObject().value("id");
        QCOMPARE(got, answer);
        QCOMPARE(f.store->path(), path);
    }

    // The search is shown in the window; the open conversation is closed
    // first, even when the query is missing.
    void showSearch()
    {
        VoiceToolsFixture f;
        f.putThread("a", 1, {SystemLabel::inbox}, "Offsite agenda");
        f.putThread("b", 2);
        QVERIFY(f.listShows({"b", "a"}));
        f.store->open("b");
        // The call fails, and still the path is empty afterwards: closing comes before the check
        // of the query.
        QCOMPARE(f.call("show_search", {{"query", ""}}), (QJsonObject{{"error", "Missing query."}}));
        QVERIFY(f.store->path().isEmpty());
        QCOMPARE(f.call("show_search", {{"query", "offsite"}}),
                 (QJsonObject{{"showing", "Search results for offsite"}}));
        QVERIFY(f.store->isSearchActive());
        QCOMPARE(f.store->listTitle(), "Search");
        // The search starts only after a delay on the store's clock, which the test moves by hand.
        // Until then the list has not been narrowed to "a", the one conversation with "Offsite" in
        // its subject.
        f.clock.advance(MailStore::searchDelay);
        QVERIFY(f.listShows({"a"}));
    }
};

QH_TEST(VoiceToolsReadingTests)

#include "VoiceToolsReadingTests.moc"
