/*
 * Seeds one mail database with a dozen messages and checks the assistant's asynchronous lookups
 * against it: contacts, the thread of a message, thread lists and whole conversations. The seed
 * table fixes how often each address occurs, and the expected contact rankings follow from those
 * counts, so changing one row can shift several results. Each data function feeds its rows to the
 * test slot of the same name. The readable-text cases need no database, as they build a message
 * record in memory.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/AssistantQueries.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "database/MailWriter.h"
#include "database/ThreadIndexer.h"

#include <QTemporaryDir>

namespace {

struct Sender {
    QString messageId;
    QString threadId;
    std::optional<QString> name;
    QString email;
};

// The INBOX label puts each message in the list that listsAndConversationsMatchTheQueries() reads,
// and the id in the body keeps the bodies distinct.
ParsedMessage message(const Sender &s, qint64 at)
{
    ParsedMessage p;
    p.message.id = s.messageId;
    p.message.threadId = s.threadId;
    p.message.internalDate = at;
    p.message.fromName = s.name;
    p.message.fromEmail = s.email;
    p.message.subject = QStringLiteral("Hello");
    p.message.bodyPlain = QStringLiteral("Body of ") + s.messageId;
    p.labelIds = {QStringLiteral("INBOX")};
    return p;
}

// Renders a contact as name|address, with "-" for a missing name. Lower-casing the address makes
// the comparison independent of which stored spelling comes back, as ann@ and ANN@ count as one
// contact.
QStringList describe(const QList<EmailAddress> &contacts)
{
    QStringList out;
    for (const EmailAddress &c : contacts)
        out << c.name.value_or(QStringLiteral("-")) + QLatin1Char('|') + c.email.toLower();
    return out;
}

} // namespace

// QTest keeps column values as metatypes, so readableText_data() can declare optional columns only
// with this in place; the macro has to stand outside the anonymous namespace and the class.
Q_DECLARE_METATYPE(std::optional<QString>)

class AssistantQueriesTests : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after dir so that it is destroyed first, closing the database before its folder is
    // removed.
    std::unique_ptr<MailDatabase> db;

private slots:
    // Runs once before the tests, which only read, so they can share this data in any order. There
    // are four messages from me@, three from ann@ in two spellings, two from bob@, and one each
    // from carol@ and dan@.
    void initTestCase()
    {
        db = std::make_unique<MailDatabase>(dir.filePath(QStringLiteral("mail.sqlite")));
        const QList<Sender> senders = {
            {"a1", "t1", "Ann Lee", "ann@example.com"},
            {"a2", "t1", "Ann Lee", "ann@example.com"},
            {"a3", "t2", "Ann Lee", "ANN@example.com"},
            {"b1", "t3", "Bob Stone", "bob@example.org"},
            {"b2", "t3", "Bob Stone", "bob@example.org"},
            {"c1", "t4", std::nullopt, "carol@annex.net"},
            {"d1", "t5", "Dan 100% Real", "dan@example.com"},
            {"m1", "t6", "Me", "me@example.com"},
            {"m2", "t6", "Me", "me@example.com"},
            {"m3", "t7", "Me", "me@example.com"},
            {"m4", "t7", "Me", "me@example.com"},
        };
        QList<ParsedMessage> parsed;
        qint64 at = 1'700'000'000'000;
        for (const Sender &s : senders)
            parsed << message(s, at++);
        // Sender holds a plain string for the address, so the null address is made by resetting
        // the field afterwards; an empty string would be a different value.
        ParsedMessage noSender = message({"x1", "t8", "Nobody", ""}, at);
        noSender.message.fromEmail.reset();
        parsed << noSender;
        // save() runs first, as the argument of refresh(), and its result tells the indexer what
        // to refresh.
        db->pool().writeBlocking([&](Database &tx) { ThreadIndexer::refresh(tx, MailWriter::save(tx, parsed)); });
    }

    void contactsBySenderNameOrAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one address in any ASCII case is one contact")
            << "ann@" << 10 << QStringList{"Ann Lee|ann@example.com"};
        QTest::newRow("middle of a name") << "nn L" << 10 << QStringList{"Ann Lee|ann@example.com"};
        QTest::newRow("name in other case") << "BOB st" << 10 << QStringList{"Bob Stone|bob@example.org"};
        QTest::newRow("only in the address, no name stored")
            << "annex" << 10 << QStringList{"-|carol@annex.net"};
        // Ann Lee matches with three messages and carol, through annex.net, with one, which gives
        // the order.
        QTest::newRow("most frequent first")
            << "ann" << 10 << QStringList{"Ann Lee|ann@example.com", "-|carol@annex.net"};
        // The tab and the no-break space are trimmed as well as the plain spaces, leaving "bob".
        QTest::newRow("surrounding spaces are trimmed") << " \t bob \u00a0" << 10 << QStringList{"Bob Stone|bob@example.org"};
        QTest::newRow("a line break is kept and matches nothing") << "bob\n" << 10 << QStringList{};
        QTest::newRow("percent keeps its wildcard meaning") << "100%" << 10 << QStringList{"Dan 100% Real|dan@example.com"};
        QTest::newRow("underscore matches any one character") << "b_b@" << 10 << QStringList{"Bob Stone|bob@example.org"};
        // Four addresses contain the text, with 4, 3, 2 and 1 messages; the limit of 2 keeps the
        // first two.
        QTest::newRow("limit keeps the most frequent")
            << "example" << 2 << QStringList{"Me|me@example.com", "Ann Lee|ann@example.com"};
        QTest::newRow("empty text lists the top senders")
            << "" << 3 << QStringList{"Me|me@example.com", "Ann Lee|ann@example.com", "Bob Stone|bob@example.org"};
        QTest::newRow("sql in the text is only text") << "'; DROP TABLE messages; --" << 10 << QStringList{};
    }

    void contactsBySenderNameOrAddress()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        const QList<EmailAddress> got = await(AssistantQueries::contacts(*db, text, limit));
        QCOMPARE(describe(got), expected);
    }

    void threadOfAMessage()
    {
        QCOMPARE(await(AssistantQueries::threadID(*db, QStringLiteral("b2"))), std::optional<QString>("t3"));
        QCOMPARE(await(AssistantQueries::threadID(*db, QStringLiteral("nope"))), std::optional<QString>());
    }

    void listsAndConversationsMatchTheQueries()
    {
        const ThreadFilter inbox = ThreadFilter::mailbox(Mailbox::inbox);
        const QList<ThreadSummary> page = await(AssistantQueries::threads(*db, inbox, 3));
        const QList<ThreadSummary> direct =
            db->pool().readBlocking([&](Database &tx) { return MailQueries::threads(tx, inbox, 3); });
        // Checked on its own because two equally wrong lists would still compare equal below; the
        // seed holds eight threads, so it is the limit that cuts the list to three.
        QCOMPARE(page.size(), 3);
        QVERIFY(page == direct);

        const std::optional<ThreadDetail> detail = await(AssistantQueries::thread(*db, QStringLiteral("t1")));
        // Ends the test when the thread is missing, before the value is dereferenced.
        QVERIFY(detail.has_value());
        QCOMPARE(detail->messages.size(), 2);
        QVERIFY(*detail == *db->pool().readBlocking([](Database &tx) { return MailQueries::thread(tx, "t1"); }));
        QVERIFY(!await(AssistantQueries::thread(*db, QStringLiteral("none"))).has_value());
    }

    // With an HTML body present, the trimmed body is stripped of its tags; without one, it is kept
    // as it is. When there is no trimmed body the plain body is read, and after that the snippet.
    void readableText_data()
    {
        QTest::addColumn<std::optional<QString>>("html");
        QTest::addColumn<std::optional<QString>>("plain");
        QTest::addColumn<std::optional<QString>>("trimmed");
        QTest::addColumn<std::optional<QString>>("snippet");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        // Typed as the column is, since QTest checks the type of each streamed value against its
        // column.
        const std::optional<QString> none;
        const auto text = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        QTest::newRow("exactly the limit") << none << text("0123456789") << none << none << 10 << "0123456789";
        QTest::newRow("one over the limit") << none << text("0123456789A") << none << none << 10 << "0123456789…";
        QTest::newRow("html trimmed body is stripped")
            << text("<p>Full</p>") << text("Full plain") << text("<p>Hi <b>there</b></p><style>p{}</style>") << none << 50
            << "Hi there";
        QTest::newRow("plain trimmed body is kept as written")
            << none << text("Full plain") << text("Keep <b>this</b>") << none << 50 << "Keep <b>this</b>";
        QTest::newRow("no trimmed body reads the plain body")
            << text("<p>html</p>") << text("  \n Plain body \r\n") << none << text("snip") << 50 << "Plain body";
        QTest::newRow("no body reads the snippet") << none << none << none << text(" snip ") << 50 << "snip";
        QTest::newRow("nothing reads as empty") << none << none << none << none << 5 << "";
        // The first six characters are "hello " with its space; the ellipsis comes on top of the
        // limit.
        QTest::newRow("cut text keeps its trailing space") << none << text("hello world") << none << none << 6
                                                          << "hello …";
        // The family is four emoji joined into one visible character, so a limit of 2 keeps it
        // whole and the space after it.
        QTest::newRow("an emoji sequence is one character")
            << none << text("👨‍👩‍👧‍👦 family") << none << none << 2 << "👨‍👩‍👧‍👦 …";
        QTest::newRow("combining marks stay with their letter")
            << none << text("e\u0301e\u0301e\u0301") << none << none << 2 << "e\u0301e\u0301…";
        QTest::newRow("limit zero") << none << text("abc") << none << none << 0 << "…";
    }

    void readableText()
    {
        QFETCH(std::optional<QString>, html);
        QFETCH(std::optional<QString>, plain);
        QFETCH(std::optional<QString>, trimmed);
        QFETCH(std::optional<QString>, snippet);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        MessageRecord m;
        m.id = QStringLiteral("m");
        m.bodyHtml = html;
        m.bodyPlain = plain;
        m.bodyTrimmed = trimmed;
        m.snippet = snippet;
        QCOMPARE(AssistantQueries::readableText(m, limit), expected);
    }
};

QH_TEST(AssistantQueriesTests)
#include "AssistantQueriesTests.moc"
