/*
 * Checks how QuoteMatcher finds, for a message with a trimmed body, which earlier messages of the
 * list it quotes. Each data row describes messages as Body values, which record() turns into
 * MessageRecords for quotedReplies(); the result is compared by message id, kind and order of the
 * quoted ids. Further tests cover key(), which reduces text to comparable letters and digits, and
 * the equality and hash of QuotedReply.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/Records.h"
#include "database/QuoteMatcher.h"

namespace {

// An absent field and an empty one mean different things: a message without a trimmed body gets no
// entry in the result, while one with an empty trimmed body does.
struct Body {
    QString id;
    std::optional<QString> html;
    std::optional<QString> plain;
    std::optional<QString> trimmed;
};

MessageRecord record(const Body &body)
{
    MessageRecord m;
    m.id = body.id;
    m.threadId = QStringLiteral("t1");
    m.bodyHtml = body.html;
    m.bodyPlain = body.plain;
    m.bodyTrimmed = body.trimmed;
    return m;
}

Body plain(const QString &id, const QString &full, std::optional<QString> trimmed = std::nullopt)
{
    return {id, std::nullopt, full, std::move(trimmed)};
}

Body html(const QString &id, const QString &full, std::optional<QString> trimmed = std::nullopt)
{
    return {id, full, std::nullopt, std::move(trimmed)};
}

using Replies = QHash<QString, QuotedReply>;

// The row about the first 60 characters cuts this text at "moves" and "update", so changing the
// wording can change what that row tests.
const QString annText = QStringLiteral("Hi all, the launch moves to Thursday because the venue cancelled on us. "
                                       "Please update your calendars and let your teams know.");
const QString bobText = QStringLiteral("Thursday works for me. I will tell the caterers about the new date today.");

// The way mail programs quote: "> " markers and lines wrapped at new places.
QString quoted(const QString &text, int width = 24)
{
    QString out;
    QString line;
    // Splitting at spaces leaves line breaks inside the words. When an already quoted text is
    // quoted again, the outer markers therefore land at new places among the inner ones, and a
    // match has to look past both.
    for (const QString &word : text.split(u' ')) {
        // line ends with a space that is trimmed on output. At width 24, "Thursday works for me. "
        // has 23 characters, so "I" still fits and "will" starts the next line.
        if (line.size() + word.size() > width) {
            out += QStringLiteral("> ") + line.trimmed() + u'\n';
            line.clear();
        }
        line += word + u' ';
    }
    return out + QStringLiteral("> ") + line.trimmed() + u'\n';
}

} // namespace

// Qt Test stores the cells of a data table through Qt's meta-type system, so these types are
// declared to it. The alias Replies also keeps the comma of the QHash type out of the macro
// argument.
Q_DECLARE_METATYPE(QList<Body>)
Q_DECLARE_METATYPE(Replies)

class QuoteMatcherTests : public QObject {
    Q_OBJECT
private slots:
    void matchesQuotedHistory_data()
    {
        QTest::addColumn<QList<Body>>("messages");
        QTest::addColumn<Replies>("expected");

        const QString carolOwn = QStringLiteral("Great, see you all on Thursday then.");

        QTest::newRow("no messages") << QList<Body>{} << Replies{};
        QTest::newRow("first message with a trimmed quote")
            << QList<Body>{plain("a", annText + "\n\n" + quoted("something older from elsewhere"), annText)}
            << Replies{{"a", QuotedReply::unmatched()}};
        // The quote in c holds Bob's text and, nested in it, Ann's. The ids run from the newest
        // message back, so b comes before a.
        QTest::newRow("two earlier messages quoted, newest first")
            << QList<Body>{plain("a", annText), plain("b", bobText + "\n\n" + quoted(annText), bobText),
                           plain("c", carolOwn + "\n\nOn Tue Bob wrote:\n" + quoted(bobText + "\n\n" + quoted(annText), 31),
                                 carolOwn)}
            << Replies{{"b", QuotedReply::earlier({"a"})}, {"c", QuotedReply::earlier({"b", "a"})}};
        QTest::newRow("untrimmed messages get no entry but are found")
            << QList<Body>{plain("a", annText), plain("b", bobText),
                           plain("c", carolOwn + "\n" + quoted(annText), carolOwn)}
            << Replies{{"c", QuotedReply::earlier({"a"})}};
        // Without spaces and punctuation this leaves "thanksalot", ten letters. The next two rows
        // fix the limit: 15 letters are too few and 16 will do.
        QTest::newRow("short message is never reported")
            << QList<Body>{plain("a", QStringLiteral("Thanks a lot!!")),
                           plain("b", bobText + "\n" + quoted(QStringLiteral("Thanks a lot!!")), bobText)}
            << Replies{{"b", QuotedReply::unmatched()}};
        QTest::newRow("fifteen letters are not enough")
            << QList<Body>{plain("a", QStringLiteral("ABCDE FGHIJ KLMNO")),
                           plain("b", bobText + "\n" + quoted(QStringLiteral("abcde-fghij-klmno")), bobText)}
            << Replies{{"b", QuotedReply::unmatched()}};
        QTest::newRow("sixteen letters are enough")
            << QList<Body>{plain("a", QStringLiteral("Sixteen letters, ok?")),
                           plain("b", bobText + "\n" + quoted(QStringLiteral("SIXTEEN-LETTERS OK")), bobText)}
            << Replies{{"b", QuotedReply::earlier({"a"})}};
        // With the whole body taken as own text, nothing is left to search, so Ann's quoted words
        // are not found.
        QTest::newRow("trimmed body equal to the full body")
            << QList<Body>{plain("a", annText), plain("b", bobText + "\n" + quoted(annText), bobText + "\n" + quoted(annText))}
            << Replies{{"b", QuotedReply::unmatched()}};
        // The own text repeats Ann's message; only the part after it is the
        // quote, so nothing is found when the trimmed body leads the full one.
        QTest::newRow("own text is not searched when it leads the body")
            << QList<Body>{plain("a", annText), plain("b", annText + "\n-- \nBob", annText)}
            << Replies{{"b", QuotedReply::unmatched()}};
        QTest::newRow("whole body is searched when the trimmed text does not lead it")
            << QList<Body>{plain("a", annText), plain("b", quoted(annText) + "\nAgreed.", QStringLiteral("Agreed."))}
            << Replies{{"b", QuotedReply::earlier({"a"})}};
        // The order of the list decides what counts as earlier: a stands after b here, so it is
        // not considered although b quotes it.
        QTest::newRow("later messages are never matched")
            << QList<Body>{plain("b", bobText + "\n" + quoted(annText), bobText), plain("a", annText)}
            << Replies{{"b", QuotedReply::unmatched()}};
        QTest::newRow("html compared by its text")
            << QList<Body>{html("a", "<div dir=ltr><p>Hi all, the <b>launch</b> moves to Thursday</p><p>because the "
                                     "venue&nbsp;cancelled on us.</p><p>Please update your calendars and let your teams "
                                     "know.</p></div>"),
                           html("b", "<p>" + bobText + "</p><blockquote class=q><span style='color:gray'>Hi all, the "
                                     "launch moves to</span><br>Thursday because the venue cancelled on us. Please update"
                                     "</blockquote>",
                                "<p>" + bobText + "</p>")}
            << Replies{{"b", QuotedReply::earlier({"a"})}};
        // The html field is present but empty, and that must count the same as having none.
        QTest::newRow("empty html body falls back to plain text")
            << QList<Body>{{"a", QString(), annText, std::nullopt},
                           {"b", QString(), bobText + "\n" + quoted(annText), bobText}}
            << Replies{{"b", QuotedReply::earlier({"a"})}};
        // The text kept in b has 63 letters up to "Please", enough for the 60 that are compared.
        // The quote in c is longer but lacks the opening "Hi all, the launch", so the start of
        // Ann's message is not in it.
        QTest::newRow("only the first 60 characters are looked for")
            << QList<Body>{plain("a", annText),
                           plain("b", bobText + "\n" + quoted(annText.left(annText.indexOf(u"update"))), bobText),
                           plain("c", carolOwn + "\n" + quoted(annText.mid(annText.indexOf(u"moves"))), carolOwn)}
            << Replies{{"b", QuotedReply::earlier({"a"})}, {"c", QuotedReply::unmatched()}};
        QTest::newRow("accents in either spelling")
            << QList<Body>{plain("a", QStringLiteral("Rendez-vous au café à Noël, près de l'église.")),
                           plain("b", bobText + "\n" + quoted(QStringLiteral("RENDEZ VOUS AU CAFE\u0301 A\u0300 NOE\u0308L, "
                                                                             "pre\u0300s de l'e\u0301glise")),
                                 bobText)}
            << Replies{{"b", QuotedReply::earlier({"a"})}};
        // b has an empty trimmed body and so gets an entry, though there is nothing to search; a
        // has none and gets no entry.
        QTest::newRow("absent bodies")
            << QList<Body>{{"a", std::nullopt, std::nullopt, std::nullopt}, {"b", std::nullopt, std::nullopt, QString()}}
            << Replies{{"b", QuotedReply::unmatched()}};
    }

    void matchesQuotedHistory()
    {
        QFETCH(QList<Body>, messages);
        QFETCH(Replies, expected);
        QList<MessageRecord> records;
        for (const Body &body : messages)
            records.append(record(body));
        const Replies got = QuoteMatcher::quotedReplies(records);
        QCOMPARE(got.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // value() returns a copy, which the const reference keeps alive to the end of the loop
            // body.
            const QuotedReply &reply = got.value(it.key(), QuotedReply::unmatched());
            QCOMPARE(int(reply.kind()), int(it.value().kind()));
            QCOMPARE(reply.ids(), it.value().ids());
        }
    }

    void keysIgnoreCaseSpacingAndPunctuation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("punctuation and spaces") << "Hello, World! (Again)" << "helloworldagain";
        QTest::newRow("quote markers and line breaks") << "> Re-wrapped\n>> line\r\n\tend" << "rewrappedlineend";
        // Dropping the comma and spaces joins neighbouring numbers, so 1234 and 50 become 123450.
        QTest::newRow("digits stay") << "Order #1234, 50% off" << "order123450off";
        QTest::newRow("other scripts and digits") << "Ωμέγα ٣٤ 東京" << "ωμέγα٣٤東京";
        QTest::newRow("decomposed accents compose") << "CAFE\u0301" << "café";
        // The trademark sign is dropped as a symbol and not spelled out as the letters tm.
        QTest::newRow("symbols and emoji dropped") << "a→b ★ 😀 c™" << "abc";
        QTest::newRow("only punctuation") << "--- ... !!!" << "";
    }

    void keysIgnoreCaseSpacingAndPunctuation()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(QuoteMatcher::key(text), key);
    }

    // The order of ids is part of the value, so {a, b} differs from {b, a}. Equal replies must
    // hash alike for the same seed, as QHash requires; unequal ones may collide, so that is not
    // tested.
    void repliesCompareByCaseAndIds()
    {
        QVERIFY(QuotedReply::earlier({"a", "b"}) == QuotedReply::earlier({"a", "b"}));
        QVERIFY(!(QuotedReply::earlier({"a", "b"}) == QuotedReply::earlier({"b", "a"})));
        QVERIFY(!(QuotedReply::unmatched() == QuotedReply::earlier({"a"})));
        QCOMPARE(qHash(QuotedReply::earlier({"a"}), 3), qHash(QuotedReply::earlier({"a"}), 3));
    }
};

QH_TEST(QuoteMatcherTests)
#include "QuoteMatcherTests.moc"
