/*
 * Table tests for the rules that decide what the reader expands, shows, marks and answers. Each
 * slot ending in _data fills rows, and Qt Test runs its partner once per row. The rows describe a
 * conversation and a compose as short strings, which conversation() and draftOf() turn into plain
 * values, so the rules run without a store or a window. Results are brought back to strings or
 * lists, with "-" for no value, to compare them with the table.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/reader/ReaderRules.h"

#include <QTest>

namespace {

// A conversation written as "id[:flags]" entries, oldest first: u unread,
// d draft, q a quote matching the message before it, a1/a3 attachments.
ThreadDetail conversation(const QStringList &entries, const QString &thread = QStringLiteral("t"))
{
    ThreadDetail detail;
    detail.summary.record.id = thread;
    QString previous;
    for (const QString &entry : entries) {
        // "b:qa2" splits into the id "b" and the flags "qa2"; an entry without a colon has empty
        // flags.
        const QString id = entry.section(u':', 0, 0);
        const QString flags = entry.section(u':', 1);
        MessageDetail m;
        m.message.id = id;
        m.message.threadId = thread;
        if (flags.contains(u'u'))
            m.labelIds << SystemLabel::unread;
        if (flags.contains(u'd'))
            m.labelIds << SystemLabel::draft;
        // The first entry has no message before it, so a q there gives an unmatched quote instead
        // of one that names an earlier message.
        if (flags.contains(u'q'))
            m.quotedReply = previous.isEmpty() ? QuotedReply::unmatched() : QuotedReply::earlier({previous});
        // Reads the single digit after the a: "qa2" has its a at index 1 and gives two
        // attachments. Without an a the index is -1 and the loop does not start.
        const qsizetype at = flags.indexOf(u'a');
        for (int i = 0; at >= 0 && i < flags.mid(at + 1, 1).toInt(); ++i) {
            AttachmentRecord a;
            // Ids follow from the length of the message id: "m" with a3 gets 100, 101 and 102,
            // which previewStartIndex relies on. Messages whose ids are equally long share the
            // same numbers.
            a.id = id.size() * 100 + i;
            a.messageId = id;
            a.filename = QStringLiteral("file%1").arg(i);
            m.attachments << a;
        }
        detail.messages << m;
        previous = id;
    }
    return detail;
}

// The draft of a reply ("reply:c"), a forward ("forward") or a draft
// opened from another conversation ("elsewhere"); none for "".
std::optional<ComposeDraft> draftOf(const QString &form)
{
    if (form.isEmpty())
        return std::nullopt;
    ComposeDraft draft;
    // "t" has to equal the default thread of conversation(); that is what ties the draft to the
    // conversation under test.
    draft.sourceThreadId = form == u"elsewhere" ? QStringLiteral("other") : QStringLiteral("t");
    // Only a reply gets a thread and an answered message; a forward keeps both unset. The 6 skips
    // "reply:", so "reply:c" yields "c".
    if (form.startsWith(u"reply:")) {
        draft.threadId = draft.sourceThreadId;
        draft.replyToMessageId = form.mid(6);
    }
    return draft;
}

// Keeps the order of the list, so a comparison also checks the order of the messages.
QStringList ids(const QList<MessageDetail> &messages)
{
    QStringList out;
    for (const MessageDetail &m : messages)
        out << m.id();
    return out;
}

// A QSet has no fixed iteration order, so the list is sorted before comparing; expected ids in the
// tables must therefore be in ascending order.
QStringList sorted(QSet<QString> set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// Shows a missing value as "-", which keeps it distinct from an empty string.
QString text(const std::optional<QString> &value)
{
    return value.value_or(QStringLiteral("-"));
}

} // namespace

// Lets the enum be a column type, since Qt Test stores and fetches cells by metatype. The macro
// has to stand at global scope.
Q_DECLARE_METATYPE(ReaderRules::EndSlot)

class ReaderRulesTests : public QObject {
    Q_OBJECT
private slots:
    // Across these rows opensAtLast is false for up to two messages and true from three on,
    // whatever is expanded.
    void initialExpansion_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<bool>("opensAtLast");
        QTest::addColumn<QStringList>("unreadWhenOpened");

        QTest::newRow("one read message") << QStringList{"a"} << QStringList{"a"} << false << QStringList{};
        QTest::newRow("one unread message") << QStringList{"a:u"} << QStringList{"a"} << false << QStringList{};
        QTest::newRow("two read") << QStringList{"a", "b"} << QStringList{"b"} << false << QStringList{};
        // The unread b opens along with c, the last one.
        QTest::newRow("unread in the middle")
            << QStringList{"a", "b:u", "c"} << QStringList{"b", "c"} << true << QStringList{};
        // A trailing draft does not replace the newest received message: d and e are both
        // expanded.
        QTest::newRow("five read, the last a draft")
            << QStringList{"a", "b", "c", "d", "e:d"} << QStringList{"d", "e"} << true << QStringList{};
        // With no received message, only the last draft opens.
        QTest::newRow("only drafts") << QStringList{"a:d", "b:d", "c:d"} << QStringList{"c"} << true << QStringList{};
        QTest::newRow("empty") << QStringList{} << QStringList{} << false << QStringList{};
        // None of the messages is unread any more, but b and c were when the conversation opened,
        // so they stay expanded beside the last one, d.
        QTest::newRow("read since it opened")
            << QStringList{"a", "b", "c", "d"} << QStringList{"b", "c", "d"} << true << QStringList{"b", "c"};
        // An id that is no longer in the conversation must not appear in the result.
        QTest::newRow("an unread message gone since it opened")
            << QStringList{"a", "b"} << QStringList{"b"} << false << QStringList{"gone"};
    }
    void initialExpansion()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, expanded);
        QFETCH(bool, opensAtLast);
        QFETCH(QStringList, unreadWhenOpened);
        const ThreadDetail detail = conversation(messages);
        const QSet<QString> earlier(unreadWhenOpened.cbegin(), unreadWhenOpened.cend());
        QCOMPARE(sorted(ReaderRules::initialExpansion(detail, earlier)), expanded);
        QCOMPARE(ReaderRules::opensAtLastMessage(detail), opensAtLast);
    }

    // When the draft belongs to this conversation it has one place: below the message it answers,
    // with Nothing in the end slot, or in the end slot, with no anchor.
    void composerPlacement_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("compose");
        QTest::addColumn<bool>("isDraftOnly");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<ReaderRules::EndSlot>("endSlot");

        using E = ReaderRules::EndSlot;
        // Here d is the newest received message and e a saved draft, which is shown only while no
        // compose of this conversation is open.
        const QStringList five{"a", "b", "c", "d", "e:d"};
        QTest::newRow("no compose: reply prompt")
            << QStringList{"a", "b"} << "" << false << QStringList{"a", "b"} << "-" << E::ReplyPrompt;
        // A conversation that ends with a draft gets no reply prompt.
        QTest::newRow("no compose, ends with a draft")
            << five << "" << false << QStringList{"a", "b", "c", "d", "e"} << "-" << E::Nothing;
        QTest::newRow("reply to the third of five hides the drafts")
            << five << "reply:c" << false << QStringList{"a", "b", "c", "d"} << "c" << E::Nothing;
        QTest::newRow("reply to the newest")
            << five << "reply:d" << false << QStringList{"a", "b", "c", "d"} << "d" << E::Nothing;
        QTest::newRow("forward takes the end slot")
            << five << "forward" << false << QStringList{"a", "b", "c", "d"} << "-" << E::Composer;
        // The answered message e is itself a draft and is hidden while composing, so there is
        // nothing to anchor to and the composer falls back to the end slot.
        QTest::newRow("answered message not shown")
            << five << "reply:e" << false << QStringList{"a", "b", "c", "d"} << "-" << E::Composer;
        QTest::newRow("answered message unknown")
            << QStringList{"a"} << "reply:zz" << false << QStringList{"a"} << "-" << E::Composer;
        // A draft whose source is another thread hides nothing here and takes no slot; b stays
        // visible.
        QTest::newRow("draft of another conversation")
            << QStringList{"a", "b:d"} << "elsewhere" << false << QStringList{"a", "b"} << "-" << E::Nothing;
        // Draft-only is handed to endSlot() as an argument, so the row states it rather than
        // leaving it to the messages.
        QTest::newRow("only drafts") << QStringList{"a:d", "b:d"} << "" << true << QStringList{"a", "b"} << "-"
                                     << E::Nothing;
    }
    void composerPlacement()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, compose);
        QFETCH(bool, isDraftOnly);
        QFETCH(QStringList, shown);
        QFETCH(QString, anchor);
        QFETCH(ReaderRules::EndSlot, endSlot);
        const ThreadDetail detail = conversation(messages);
        const std::optional<ComposeDraft> draft = draftOf(compose);
        QCOMPARE(ids(ReaderRules::shownMessages(detail, draft)), shown);
        QCOMPARE(text(ReaderRules::composeAnchorID(detail, draft)), anchor);
        QCOMPARE(ReaderRules::endSlot(detail, draft, isDraftOnly), endSlot);
    }

    void repliesOnR_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("compose");
        QTest::addColumn<QStringList>("replying");

        QTest::newRow("every message") << QStringList{"a", "b", "c"} << "" << QStringList{"a", "b", "c"};
        // The newest received message, b, is left out while a and the draft c stay in; compare the
        // row above, where no draft follows and c, the newest, is included.
        QTest::newRow("last is a draft: not the newest received")
            << QStringList{"a", "b", "c:d"} << "" << QStringList{"a", "c"};
        // Unlike the composer's placement, this rule does not look at which conversation the draft
        // belongs to.
        QTest::newRow("any compose open, even elsewhere") << QStringList{"a", "b"} << "elsewhere" << QStringList{};
        QTest::newRow("only drafts") << QStringList{"a:d", "b:d"} << "" << QStringList{"a", "b"};
    }
    void repliesOnR()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, compose);
        QFETCH(QStringList, replying);
        const ThreadDetail detail = conversation(messages);
        // Asks the rule about each message in turn, so a row checks both who is included and who
        // is not.
        QStringList actual;
        for (const MessageDetail &m : detail.messages) {
            if (ReaderRules::repliesOnR(detail, draftOf(compose), m))
                actual << m.id();
        }
        QCOMPARE(actual, replying);
    }

    void markedMessage_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("marked");

        QTest::newRow("none selected") << QStringList{"a", "b"} << "-"
                                       << "-";
        QTest::newRow("an older message") << QStringList{"a", "b"} << "a"
                                          << "a";
        QTest::newRow("the newest is never marked") << QStringList{"a", "b"} << "b"
                                                    << "-";
        // Newest means newest received: b stays unmarked although the draft c comes after it.
        QTest::newRow("newest received before a draft") << QStringList{"a", "b", "c:d"} << "b"
                                                        << "-";
        // The draft is last but not the newest received message, so selecting it does mark it.
        QTest::newRow("a draft after the newest") << QStringList{"a", "b", "c:d"} << "c"
                                                  << "c";
        // With no received message there is no newest one to leave out, so even the last message
        // can be marked.
        QTest::newRow("only drafts: the selection itself") << QStringList{"a:d"} << "a"
                                                           << "a";
    }
    void markedMessage()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, selected);
        QFETCH(QString, marked);
        // The table writes no selection as "-", and text() writes no result the same way.
        const std::optional<QString> selection = selected == u"-" ? std::nullopt : std::optional<QString>(selected);
        QCOMPARE(text(ReaderRules::markedMessageID(conversation(messages), selection)), marked);
    }

    void requestTargets_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("quoteTarget");
        QTest::addColumn<QString>("previewTarget");

        // The current message wins whenever it has what is asked for, though a has an attachment
        // too.
        QTest::newRow("current has both") << QStringList{"a:a1", "b:qa2", "c"} << "b"
                                          << "b"
                                          << "b";
        // Quote and preview are searched separately: d has neither, c is the newest with a quote,
        // and b is the newest with attachments, ahead of a.
        QTest::newRow("current has neither: newest with one") << QStringList{"a:a1", "b:qa2", "c:q", "d"} << "d"
                                                              << "c"
                                                              << "b";
        QTest::newRow("nothing anywhere: a beep") << QStringList{"a", "b"} << "b"
                                                  << "-"
                                                  << "-";
        // The q on the first entry is an unmatched quote, so this row also shows that such a quote
        // counts as a target.
        QTest::newRow("no current message") << QStringList{"a:qa1", "b"} << "-"
                                            << "a"
                                            << "a";
    }
    void requestTargets()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, current);
        QFETCH(QString, quoteTarget);
        QFETCH(QString, previewTarget);
        const ThreadDetail detail = conversation(messages);
        // "-" equals no message id, so the loop leaves this empty for the row without a current
        // message.
        std::optional<MessageDetail> now;
        for (const MessageDetail &m : detail.messages) {
            if (m.id() == current)
                now = m;
        }
        const auto id = [](const std::optional<MessageDetail> &m) { return m ? m->id() : QStringLiteral("-"); };
        QCOMPARE(id(ReaderRules::quoteTarget(detail, now)), quoteTarget);
        QCOMPARE(id(ReaderRules::previewTarget(detail, now)), previewTarget);
    }

    void previewStartIndex_data()
    {
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<int>("index");
        QTest::newRow("none") << QVariant() << 0;
        // The attachments of "m" have the ids 100, 101 and 102, so 102 is at index 2.
        QTest::newRow("the third") << QVariant(qint64(102)) << 2;
        // An unknown id falls back to the first attachment, just as no id does.
        QTest::newRow("not among them") << QVariant(qint64(999)) << 0;
    }
    void previewStartIndex()
    {
        QFETCH(QVariant, start);
        QFETCH(int, index);
        const ThreadDetail detail = conversation({"m:a3"});
        // An invalid QVariant is the table's way to say that no starting attachment was asked for.
        const std::optional<qint64> id = start.isValid() ? std::optional<qint64>(start.toLongLong()) : std::nullopt;
        QCOMPARE(ReaderRules::previewStartIndex(detail.messages.first().attachments, id), index);
    }

    void ownMessage_data()
    {
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<QVariant>("account");
        QTest::addColumn<bool>("own");
        QTest::newRow("same address, other case") << QVariant("Me@Example.com") << QVariant("me@example.com") << true;
        QTest::newRow("another sender") << QVariant("ann@example.com") << QVariant("me@example.com") << false;
        // A missing address on either side means the message is not one's own.
        QTest::newRow("no sender address") << QVariant() << QVariant("me@example.com") << false;
        QTest::newRow("account without address") << QVariant("me@example.com") << QVariant() << false;
    }
    void ownMessage()
    {
        QFETCH(QVariant, from);
        QFETCH(QVariant, account);
        MessageRecord m;
        if (from.isValid())
            m.fromEmail = from.toString();
        const std::optional<QString> email =
            account.isValid() ? std::optional<QString>(account.toString()) : std::nullopt;
        // QTEST compares with the named column directly, so that column needs no QFETCH.
        QTEST(ReaderRules::isOwnMessage(m, email), "own");
    }
};

QH_TEST(ReaderRulesTests)

#include "ReaderRulesTests.moc"
