/*
 * Checks how a typed mail search line becomes a SearchQuery, and how that query becomes SQL
 * conditions with their bound arguments. Most tests come in pairs: Qt Test runs the function
 * ending in _data first to fill a table, then runs the function of the same name once per row. The
 * rows feed text through SearchQuery::parse, and for the SQL tests on through
 * MailQueries::appendSearchConditions, or go straight to the date and size readers. Time-dependent
 * rows share one frozen Berlin clock, so the expected dates do not depend on the day or the
 * machine's time zone. Two further tests cover equality with hashing and very long input.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/MailQueries.h"
#include "database/SearchQuery.h"

#include <QTimeZone>

namespace {

// Expected in every condition list except those for in:trash and in:spam. It follows the other
// thread terms and precedes the mailbox term, and the lists are compared in order, so its place in
// each row matters.
const QString exclusion = QStringLiteral("NOT t.is_trashed AND NOT t.is_spam");

// A named zone rather than a fixed offset, because the rows need both winter time (UTC+1) and
// summer time (UTC+2).
QTimeZone berlin()
{
    return QTimeZone("Europe/Berlin");
}

// Sunday 31 March 2024, 10:30 in Berlin: the morning after the clocks went
// forward, and the last day of a 31-day month.
QDateTime fixedNow()
{
    return QDateTime(QDate(2024, 3, 31), QTime(10, 30), berlin());
}

// With the default arguments this is midnight in Berlin, which is what an absolute date such as
// 2024/01/15 must mean. Relative dates pass 10:30, because they keep the time of day of
// fixedNow().
QDateTime berlinTime(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), berlin());
}

// Builds the subquery that holds all terms about a single message. The text is compared character
// by character: without full text the empty join leaves two spaces between "m" and "WHERE", and
// tidying that here would fail the rows that pass false.
QString messageTerms(const QString &terms, bool fullText)
{
    return QStringLiteral("t.id IN (SELECT m.thread_id FROM messages m ")
        + (fullText ? QStringLiteral("JOIN messages_fts ON messages_fts.rowid = m.rowid") : QString())
        + QStringLiteral(" WHERE ") + terms + QStringLiteral(")");
}

// Renders every field for a failure message, with "-" for an unset optional, so that an unset
// value can be told apart from an empty string, false or 0.
QString describe(const SearchQuery &q)
{
    // The return type is spelled out because the branches yield different string expression types.
    auto opt = [](const auto &v) -> QString {
        if (!v)
            return QStringLiteral("-");
        using T = std::decay_t<decltype(*v)>;
        // Dereferencing the const optional gives a const reference. The decay above strips that,
        // otherwise none of these type comparisons would match and every value would reach
        // QString::number.
        if constexpr (std::is_same_v<T, QString>)
            return QLatin1Char('"') + *v + QLatin1Char('"');
        else if constexpr (std::is_same_v<T, QDateTime>)
            return v->toString(Qt::ISODateWithMs);
        else if constexpr (std::is_same_v<T, bool>)
            return *v ? QStringLiteral("true") : QStringLiteral("false");
        else
            return QString::number(*v);
    };
    // The first arg call fills %1 to %9. The second continues at %10, since arg replaces the
    // lowest-numbered markers still present, so the argument order must follow the numbering.
    return QStringLiteral("from=%1 to=%2 subject=%3 label=%4 category=%5 mailbox=%6 after=%7 before=%8 "
                          "unread=%9 starred=%10 attachment=%11 filename=%12 larger=%13 smaller=%14 free=\"%15\"")
        .arg(opt(q.from), opt(q.to), opt(q.subject), opt(q.label), opt(q.category), opt(q.mailbox), opt(q.after),
             opt(q.before), opt(q.isUnread))
        .arg(opt(q.isStarred), q.hasAttachment ? QStringLiteral("true") : QStringLiteral("false"), opt(q.filename),
             opt(q.largerThan), opt(q.smallerThan), q.freeText);
}

// Names the stored type along with the value, so a failure shows the difference between integer
// 1024 and text "1024". A type not listed falls through to "blob".
QString describe(const SqlValue &value)
{
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QStringLiteral("NULL");
            else if constexpr (std::is_same_v<T, qint64>)
                return QStringLiteral("integer %1").arg(v);
            else if constexpr (std::is_same_v<T, double>)
                return QStringLiteral("real %1").arg(v);
            else if constexpr (std::is_same_v<T, QString>)
                return QStringLiteral("text \"%1\"").arg(v);
            else
                return QStringLiteral("blob");
        },
        value.storage());
}

// Builds an expected query from a default one, so a row names just the fields it expects to be set
// and all others must stay at their defaults. The rows join several assignments with the comma
// operator to keep the lambda on one line.
SearchQuery query(std::function<void(SearchQuery &)> fill)
{
    SearchQuery q;
    fill(q);
    return q;
}

} // namespace

// Test table columns travel through QVariant, so these types must be registered as metatypes
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(SearchQuery)
Q_DECLARE_METATYPE(SqlValue)
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class SearchQueryTests : public QObject {
    Q_OBJECT
private slots:
    // An expected SearchQuery() means that the whole text was consumed without setting a field,
    // which differs from text that was not recognised and so stays in freeText.
    void parsesTheSearchLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SearchQuery>("expected");

        QTest::newRow("empty") << QString() << SearchQuery();
        // The no-break space U+00A0 and the ideographic space U+3000 must count as white space
        // too, or they would survive as free text.
        QTest::newRow("white space only") << QStringLiteral(" \t\n\u00a0\u3000 ") << SearchQuery();
        QTest::newRow("operator and free word")
            << QStringLiteral("from:news invoice") << query([](auto &q) { q.from = "news", q.freeText = "invoice"; });
        // Case is folded for the operator word alone. The category and in operators are the
        // exceptions that also lower-case their value, as a later row shows.
        QTest::newRow("operator word in any case keeps the value's case")
            << QStringLiteral("FROM:News Subject:Hello LABEL:Work FileName:Report.PDF")
            << query([](auto &q) { q.from = "News", q.subject = "Hello", q.label = "Work", q.filename = "Report.PDF"; });
        QTest::newRow("quoted value keeps inner spaces")
            << QStringLiteral("subject:\"quarterly report\" draft")
            << query([](auto &q) { q.subject = "quarterly report", q.freeText = "draft"; });
        QTest::newRow("parenthesised value keeps inner spaces")
            << QStringLiteral("subject:(quarterly report)") << query([](auto &q) { q.subject = "quarterly report"; });
        QTest::newRow("quoted value is trimmed of horizontal space")
            << QStringLiteral("subject:\" \tplan\u00a0 \"") << query([](auto &q) { q.subject = "plan"; });
        // Without a closing quote the value is read up to the next space, so the opening quote
        // becomes part of the subject and "report" is left as free text.
        QTest::newRow("open quote falls back to the bare form")
            << QStringLiteral("subject:\"quarterly report")
            << query([](auto &q) { q.subject = "\"quarterly", q.freeText = "report"; });
        // The closing quote ends the value even without a space after it, so "extra" starts the
        // free text.
        QTest::newRow("text right after a closing quote is free text")
            << QStringLiteral("from:\"Ann Lee\"extra") << query([](auto &q) { q.from = "Ann Lee", q.freeText = "extra"; });
        QTest::newRow("space after the colon is no token")
            << QStringLiteral("from: news") << query([](auto &q) { q.freeText = "from: news"; });
        // Negation is not turned into an exclusion: the token is dropped and leaves neither a
        // field nor free text.
        QTest::newRow("negated token vanishes")
            << QStringLiteral("-from:news report") << query([](auto &q) { q.freeText = "report"; });
        // The minus may start a token in the middle of a word, so "foo" is kept and "-from:bar" is
        // removed.
        QTest::newRow("minus glued to a word still negates")
            << QStringLiteral("foo-from:bar") << query([](auto &q) { q.freeText = "foo"; });
        // Compare the row for unknown is and has values: without the minus, is:important is kept
        // as free text, but with it the token is removed before its value matters.
        QTest::newRow("negated unknown operator vanishes too")
            << QStringLiteral("-is:important x") << query([](auto &q) { q.freeText = "x"; });
        // The value is empty after trimming, so the token is consumed but subject stays unset
        // rather than becoming an empty string.
        QTest::newRow("empty quoted value vanishes")
            << QStringLiteral("subject:\"   \" x") << query([](auto &q) { q.freeText = "x"; });
        // The two spaces between the words also shrink to one in freeText.
        QTest::newRow("unknown is and has values stay free text")
            << QStringLiteral("is:important  has:drive") << query([](auto &q) { q.freeText = "is:important has:drive"; });
        QTest::newRow("unknown operator stays with its quotes")
            << QStringLiteral("xyz:\"a b\"") << query([](auto &q) { q.freeText = "xyz:\"a b\""; });
        // "http:" has the shape of an operator but is not a known one, so the text must come
        // through unchanged.
        QTest::newRow("address-like free text")
            << QStringLiteral("http://example.com/x") << query([](auto &q) { q.freeText = "http://example.com/x"; });
        // The shared field is why the SQL for it looks in the to, cc and bcc columns alike. The
        // earlier "sales" is replaced, not combined.
        QTest::newRow("cc, bcc and to share one field, last wins")
            << QStringLiteral("cc:sales to:support") << query([](auto &q) { q.to = "support"; });
        QTest::newRow("bcc writes to")
            << QStringLiteral("to:a bcc:b") << query([](auto &q) { q.to = "b"; });
        QTest::newRow("later token replaces earlier")
            << QStringLiteral("from:a from:b") << query([](auto &q) { q.from = "b"; });
        QTest::newRow("is and has values")
            << QStringLiteral("is:UNREAD is:starred has:Attachment")
            << query([](auto &q) { q.isUnread = true, q.isStarred = true, q.hasAttachment = true; });
        QTest::newRow("read and unstarred")
            << QStringLiteral("is:read is:unstarred") << query([](auto &q) { q.isUnread = false, q.isStarred = false; });
        QTest::newRow("category and in are lower-cased")
            << QStringLiteral("category:Social in:Inbox")
            << query([](auto &q) { q.category = "social", q.mailbox = "inbox"; });
        QTest::newRow("dates in every format")
            << QStringLiteral("after:2024/01/15 before:01/20/2024")
            << query([](auto &q) { q.after = berlinTime(2024, 1, 15), q.before = berlinTime(2024, 1, 20); });
        QTest::newRow("newer and older are date operators")
            << QStringLiteral("newer:2024-01-15 older:2024/1/5")
            << query([](auto &q) { q.after = berlinTime(2024, 1, 15), q.before = berlinTime(2024, 1, 5); });
        // Last wins even when the last value cannot be read: the second token resets after to
        // unset instead of leaving 15 January in place.
        QTest::newRow("unreadable date is consumed and clears the field")
            << QStringLiteral("after:2024/01/15 after:yesterday") << SearchQuery();
        // Counted back from 31 March 10:30, seven days give 24 March 10:30. One month would give
        // 31 February, which is pulled back to the 29th.
        QTest::newRow("relative dates")
            << QStringLiteral("newer_than:7d older_than:1m")
            << query([](auto &q) { q.after = berlinTime(2024, 3, 24, 10, 30), q.before = berlinTime(2024, 2, 29, 10, 30); });
        // Units are lower case for dates, so 7D is rejected, while sizes accept both cases. The
        // rejected tokens do not fall back to free text.
        QTest::newRow("relative date with capital unit is consumed")
            << QStringLiteral("newer_than:7D older_than:d") << SearchQuery();
        // Units are powers of 1024: 10m is 10 * 1024 * 1024 = 10485760. A plain number is a count
        // of bytes.
        QTest::newRow("sizes")
            << QStringLiteral("larger:10m smaller:2048")
            << query([](auto &q) { q.largerThan = 10485760, q.smallerThan = 2048; });
        QTest::newRow("size is a larger operator")
            << QStringLiteral("size:1G") << query([](auto &q) { q.largerThan = 1073741824; });
        QTest::newRow("two-letter size unit is consumed")
            << QStringLiteral("larger:10MB") << SearchQuery();
        QTest::newRow("filename keeps its case")
            << QStringLiteral("filename:Invoice.PDF") << query([](auto &q) { q.filename = "Invoice.PDF"; });
        QTest::newRow("non-ascii operator word is free text")
            << QStringLiteral("größe:10 ünd") << query([](auto &q) { q.freeText = "größe:10 ünd"; });
        // A run of white space that includes line breaks becomes one space, and the run before the
        // token is trimmed away.
        QTest::newRow("emoji and line breaks")
            << QStringLiteral("🎉\nparty\r\n  from:😀") << query([](auto &q) { q.freeText = "🎉 party", q.from = "😀"; });
        // 0xD800 is half of a UTF-16 pair and no valid text by itself, so it must arrive as the
        // replacement character U+FFFD.
        QTest::newRow("lone surrogate is replaced, not kept")
            << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral(" from:b"))
            << query([](auto &q) { q.freeText = QStringLiteral("a\uFFFD"), q.from = "b"; });
    }

    void parsesTheSearchLine()
    {
        QFETCH(QString, text);
        QFETCH(SearchQuery, expected);
        const SearchQuery parsed = SearchQuery::parse(text, fixedNow());
        QVERIFY2(parsed == expected, qPrintable(describe(parsed) + "\n   expected " + describe(expected)));
        // Parsing and hand-filling must give the same hash when they compare equal, otherwise a
        // hash table keyed by SearchQuery would miss entries.
        QCOMPARE(qHash(parsed), qHash(expected));
        // isEmpty() must agree with comparison to a default query for every row, including those
        // whose tokens were consumed without effect.
        QCOMPARE(parsed.isEmpty(), expected == SearchQuery());
    }

    // Conditions are matched as exact SQL text, and the arguments must stand in the order of the
    // question marks across the whole list.
    void buildsConditionsAndArguments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("conditions");
        QTest::addColumn<SqlArguments>("arguments");

        // Date bounds are bound as milliseconds since the epoch. The after bound is inclusive (>=)
        // and the before bound exclusive (<), so a message at midnight on 1 February does not
        // match before:2024/02/01.
        const qint64 jan15 = berlinTime(2024, 1, 15).toMSecsSinceEpoch();
        const qint64 feb1 = berlinTime(2024, 2, 1).toMSecsSinceEpoch();
        const qint64 week = berlinTime(2024, 3, 24, 10, 30).toMSecsSinceEpoch();

        QTest::newRow("empty") << QString() << QStringList{exclusion} << SqlArguments{};
        // Free text and from share one subquery, so the same message has to satisfy both. The
        // match term comes first although it was typed last, and the from value is bound twice,
        // for address and name.
        QTest::newRow("free text and from")
            << QStringLiteral("from:news invoice")
            << QStringList{messageTerms("messages_fts MATCH ? AND (m.from_email LIKE ? OR m.from_name LIKE ?)", true),
                           exclusion}
            << SqlArguments{"invoice*", "%news%", "%news%"};
        // Without free text the join to messages_fts must be absent.
        QTest::newRow("message terms without free text")
            << QStringLiteral("from:x")
            << QStringList{messageTerms("(m.from_email LIKE ? OR m.from_name LIKE ?)", false), exclusion}
            << SqlArguments{"%x%", "%x%"};
        QTest::newRow("space after colon is all free text")
            << QStringLiteral("from: news") << QStringList{messageTerms("messages_fts MATCH ?", true), exclusion}
            << SqlArguments{"from* news*"};
        // "Re:" is no known operator, so the whole text is free text. Each piece is lower-cased
        // and gets a star, which makes it a prefix search: budget* also finds "budgets".
        QTest::newRow("ascii tokens fold case and split at punctuation")
            << QStringLiteral("Re:Budget-2024 O'Brien") << QStringList{messageTerms("messages_fts MATCH ?", true), exclusion}
            << SqlArguments{"re* budget* 2024* o* brien*"};
        // AND, OR, NOT and NEAR, as well as quotes, carets and braces, have a meaning in a MATCH
        // expression. Lower-cased, split and starred they are ordinary search words, so typed text
        // cannot produce a syntax error there.
        QTest::newRow("full-text syntax is plain words")
            << QStringLiteral("a AND b OR NOT \"c\" NEAR(d) e* ^f {g}:h")
            << QStringList{messageTerms("messages_fts MATCH ?", true), exclusion}
            << SqlArguments{"a* and* b* or* not* c* near* d* e* f* g* h*"};
        // The emoji does not split its token, unlike ASCII punctuation.
        QTest::newRow("non-ascii is kept inside tokens")
            << QStringLiteral("Grüße café😀x") << QStringList{messageTerms("messages_fts MATCH ?", true), exclusion}
            << SqlArguments{"grüße* café😀x*"};
        // The query does have free text here, but no token is left of it, so the message subquery
        // must be left out altogether rather than match an empty string.
        QTest::newRow("punctuation only makes no full-text term")
            << QStringLiteral("?!... ,, --") << QStringList{exclusion} << SqlArguments{};
        QTest::newRow("percent in free text is a separator")
            << QStringLiteral("50%") << QStringList{messageTerms("messages_fts MATCH ?", true), exclusion}
            << SqlArguments{"50*"};
        QTest::newRow("percent in a LIKE value is not escaped")
            << QStringLiteral("subject:50%") << QStringList{messageTerms("m.subject LIKE ?", false), exclusion}
            << SqlArguments{"%50%%"};
        // The tokens are typed in the reverse of the expected order, which shows that the SQL
        // order is fixed by field and not by typing. Both size bounds are strict: larger:1k does
        // not match a message of exactly 1024 bytes.
        QTest::newRow("every message term in order")
            << QStringLiteral("filename:pdf smaller:2K larger:1k before:2024/02/01 after:2024/01/15 subject:c to:b "
                              "from:a invoice")
            << QStringList{messageTerms("messages_fts MATCH ? AND (m.from_email LIKE ? OR m.from_name LIKE ?) AND "
                                        "(m.to_recipients LIKE ? OR m.cc_recipients LIKE ? OR m.bcc_recipients LIKE ?) "
                                        "AND m.subject LIKE ? AND m.internal_date >= ? AND m.internal_date < ? AND "
                                        "m.size_bytes > ? AND m.size_bytes < ? AND EXISTS (SELECT 1 FROM attachments a "
                                        "WHERE a.message_id = m.id AND a.filename LIKE ?)",
                                        true),
                           exclusion}
            << SqlArguments{"invoice*", "%a%", "%a%", "%b%", "%b%", "%b%", "%c%", jan15, feb1,
                            qint64(1024), qint64(2048), "%pdf%"};
        QTest::newRow("relative date binds milliseconds")
            << QStringLiteral("newer_than:1w")
            << QStringList{messageTerms("m.internal_date >= ?", false), exclusion} << SqlArguments{week};
        // A label may be given as an id or as a name, so its value is bound twice, and the name is
        // compared without regard to case. Category precedes label, hence "social" comes first in
        // the arguments.
        QTest::newRow("thread terms in order")
            << QStringLiteral("label:Work category:Social has:attachment is:starred is:unread")
            << QStringList{"t.unread_count > 0", "t.is_starred", "t.has_attachments", "t.category = ?",
                           "EXISTS (SELECT 1 FROM thread_labels x LEFT JOIN labels lb ON lb.id = x.label_id WHERE "
                           "x.thread_id = t.id AND (x.label_id = ? OR lower(lb.name) = lower(?)))",
                           exclusion}
            << SqlArguments{"social", "Work", "Work"};
        QTest::newRow("read and unstarred")
            << QStringLiteral("is:read is:unstarred")
            << QStringList{"t.unread_count = 0", "NOT t.is_starred", exclusion} << SqlArguments{};
        // The mailbox is parsed to lower case and then mapped to an upper-case label id, which is
        // bound as an argument.
        QTest::newRow("in:Inbox")
            << QStringLiteral("in:Inbox")
            << QStringList{exclusion, "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)"}
            << SqlArguments{"INBOX"};
        QTest::newRow("in:sent")
            << QStringLiteral("in:sent")
            << QStringList{exclusion, "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)"}
            << SqlArguments{"SENT"};
        QTest::newRow("in:draft")
            << QStringLiteral("in:draft")
            << QStringList{exclusion, "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)"}
            << SqlArguments{"DRAFT"};
        // The singular and the plural lead to the same DRAFT label.
        QTest::newRow("in:drafts")
            << QStringLiteral("in:drafts")
            << QStringList{exclusion, "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)"}
            << SqlArguments{"DRAFT"};
        QTest::newRow("in:starred")
            << QStringLiteral("in:STARRED")
            << QStringList{exclusion, "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = ?)"}
            << SqlArguments{"STARRED"};
        // Archived means the absence of the INBOX label. The id is written into the SQL here, so
        // nothing is bound.
        QTest::newRow("in:archive")
            << QStringLiteral("in:archive")
            << QStringList{exclusion, "NOT EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND "
                                      "x.label_id = 'INBOX')"}
            << SqlArguments{};
        // Keeping the exclusion would rule out the trashed threads being asked for. Other thread
        // terms still apply and come before the mailbox term.
        QTest::newRow("in:trash replaces the exclusion")
            << QStringLiteral("in:trash is:unread")
            << QStringList{"t.unread_count > 0",
                           "EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'TRASH')"}
            << SqlArguments{};
        QTest::newRow("in:spam replaces the exclusion")
            << QStringLiteral("in:Spam")
            << QStringList{"EXISTS (SELECT 1 FROM thread_labels x WHERE x.thread_id = t.id AND x.label_id = 'SPAM')"}
            << SqlArguments{};
        // An unknown mailbox name is consumed by the parser but yields no condition, so the search
        // is not narrowed.
        QTest::newRow("in:elsewhere gives only the exclusion")
            << QStringLiteral("in:elsewhere") << QStringList{exclusion} << SqlArguments{};
        // The negated in:trash must not lift the exclusion either.
        QTest::newRow("negated tokens add nothing")
            << QStringLiteral("-in:trash -is:unread -from:x") << QStringList{exclusion} << SqlArguments{};
    }

    void buildsConditionsAndArguments()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, conditions);
        QFETCH(SqlArguments, arguments);
        QStringList gotConditions;
        SqlArguments gotArguments;
        MailQueries::appendSearchConditions(SearchQuery::parse(text, fixedNow()), gotConditions, gotArguments);
        QCOMPARE(gotConditions, conditions);
        // A failed QCOMPARE leaves the function, so the loop below never indexes past the end of a
        // shorter gotArguments.
        QCOMPARE(gotArguments.size(), arguments.size());
        // Numbers must be bound as 64-bit integers, texts as texts.
        for (qsizetype i = 0; i < arguments.size(); ++i)
            QVERIFY2(gotArguments[i] == arguments[i], qPrintable(QStringLiteral("argument %1: %2, expected %3")
                                                                     .arg(i)
                                                                     .arg(describe(gotArguments[i]),
                                                                          describe(arguments[i]))));
    }

    void readsDates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        // Midnight on this day is at UTC+1 while the given now is at UTC+2, so the offset has to
        // be that of the date read, not the one in force now.
        QTest::newRow("slashes") << "2024/01/15" << std::optional(berlinTime(2024, 1, 15));
        QTest::newRow("dashes") << "2024-01-15" << std::optional(berlinTime(2024, 1, 15));
        QTest::newRow("month first") << "01/15/2024" << std::optional(berlinTime(2024, 1, 15));
        QTest::newRow("short month and day") << "2024/1/5" << std::optional(berlinTime(2024, 1, 5));
        QTest::newRow("summer time day") << "2024/07/01" << std::optional(berlinTime(2024, 7, 1));
        QTest::newRow("leap day") << "2024/02/29" << std::optional(berlinTime(2024, 2, 29));
        // 2023 is no leap year. The reader must give nothing instead of rolling over to 1 March.
        QTest::newRow("no such day") << "2023/02/29" << std::optional<QDateTime>();
        QTest::newRow("month 13") << "2024/13/01" << std::optional<QDateTime>();
        QTest::newRow("word") << "yesterday" << std::optional<QDateTime>();
        // The whole text has to be a date; a valid beginning is not enough.
        QTest::newRow("trailing text") << "2024/01/15x" << std::optional<QDateTime>();
        QTest::newRow("empty") << "" << std::optional<QDateTime>();
    }

    void readsDates()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<QDateTime>, expected);
        const auto got = SearchQuery::readDate(value, fixedNow());
        // Comparing presence first means got holds a value whenever expected does, which the
        // dereference below relies on.
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(got->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch());
    }

    void readsRelativeDates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        // One calendar day back crosses the switch to summer time: 23 hours.
        QTest::newRow("day across the clock change") << "1d" << std::optional(berlinTime(2024, 3, 30, 10, 30));
        // Two weeks are 14 calendar days, so the clock time stays 10:30 although the change to
        // summer time lies in between.
        QTest::newRow("weeks") << "2w" << std::optional(berlinTime(2024, 3, 17, 10, 30));
        QTest::newRow("month from the 31st ends in February") << "1m" << std::optional(berlinTime(2024, 2, 29, 10, 30));
        QTest::newRow("years from a leap day") << "+1y" << std::optional(berlinTime(2023, 3, 31, 10, 30));
        // The count is subtracted, so minus two days from 31 March lands on 2 April.
        QTest::newRow("negative count is the future") << "-2d" << std::optional(berlinTime(2024, 4, 2, 10, 30));
        QTest::newRow("zero") << "0d" << std::optional(fixedNow());
        QTest::newRow("capital unit") << "7D" << std::optional<QDateTime>();
        QTest::newRow("unit only") << "d" << std::optional<QDateTime>();
        QTest::newRow("other unit") << "7h" << std::optional<QDateTime>();
        QTest::newRow("sign only") << "-d" << std::optional<QDateTime>();
        QTest::newRow("fraction") << "1.5d" << std::optional<QDateTime>();
        QTest::newRow("spaces inside") << "1 d" << std::optional<QDateTime>();
        // U+0663 is the Arabic-Indic digit three. Unicode regards it as a digit, but the count
        // must be written in ASCII digits.
        QTest::newRow("non-ascii digits") << "\u0663d" << std::optional<QDateTime>();
        QTest::newRow("empty") << "" << std::optional<QDateTime>();
        QTest::newRow("count beyond 64 bits") << "99999999999999999999d" << std::optional<QDateTime>();
        // This count still fits in 64 bits, but the day it leads to lies far outside the range of
        // dates, so the result is nothing.
        QTest::newRow("largest count") << "9223372036854775807d" << std::optional<QDateTime>();
        // Subtracting means negating the count, and the smallest 64-bit value has no positive
        // counterpart, so this must be caught before the negation.
        QTest::newRow("smallest count") << "-9223372036854775808y" << std::optional<QDateTime>();
        // The count itself fits, but 2000000000000000000 * 7 is above the 64-bit maximum of about
        // 9.22e18. A wrapped product could pass for a plausible date.
        QTest::newRow("weeks that overflow when multiplied") << "2000000000000000000w" << std::optional<QDateTime>();
        // This is 2^32 + 1. Cut down to 32 bits it would become 1 and be read as one month ago.
        QTest::newRow("months beyond a 32-bit count") << "4294967297m" << std::optional<QDateTime>();
    }

    void readsRelativeDates()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<QDateTime>, expected);
        const auto got = SearchQuery::readRelativeDate(value, fixedNow());
        QCOMPARE(got.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(got->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch());
    }

    void readsSizes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("bytes") << "2048" << std::optional<qint64>(2048);
        QTest::newRow("kilobytes") << "1k" << std::optional<qint64>(1024);
        QTest::newRow("megabytes upper") << "10M" << std::optional<qint64>(10485760);
        QTest::newRow("megabytes lower") << "10m" << std::optional<qint64>(10485760);
        // Above the 32-bit signed range, so the arithmetic has to be done in 64 bits.
        QTest::newRow("gigabytes") << "3G" << std::optional<qint64>(3221225472LL);
        QTest::newRow("signed") << "+5K" << std::optional<qint64>(5120);
        // Negative sizes are read as numbers like any other; the reader does not reject them.
        QTest::newRow("negative") << "-1" << std::optional<qint64>(-1);
        QTest::newRow("two-letter unit") << "10MB" << std::optional<qint64>();
        QTest::newRow("unit only") << "K" << std::optional<qint64>();
        QTest::newRow("fraction") << "1.5M" << std::optional<qint64>();
        QTest::newRow("largest") << "9223372036854775807" << std::optional<qint64>(std::numeric_limits<qint64>::max());
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << std::optional<qint64>();
        // 8589934592 is 2^33 and G is 2^30, so the product is 2^63, one more than the largest
        // 64-bit value.
        QTest::newRow("unit overflows") << "8589934592G" << std::optional<qint64>();
        // The negative range reaches one further, so -2^63 fits exactly. An overflow check based
        // on the absolute value would wrongly refuse it.
        QTest::newRow("smallest with unit") << "-8589934592G" << std::optional<qint64>(std::numeric_limits<qint64>::min());
        QTest::newRow("empty") << "" << std::optional<qint64>();
    }

    void readsSizes()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(SearchQuery::readSize(value), expected);
    }

    void equalQueriesHashAlikeAndFieldsMatter()
    {
        // Both lines hold the same tokens in different order and spacing. The shared fixed time
        // matters: with a moving clock the two relative dates could differ by milliseconds.
        const SearchQuery a = SearchQuery::parse(QStringLiteral("from:a newer_than:2d x"), fixedNow());
        const SearchQuery b = SearchQuery::parse(QStringLiteral("x   from:a newer_than:2d"), fixedNow());
        QVERIFY(a == b);
        // The hash takes a seed, and equality of hashes has to hold for a seed other than the
        // default as well.
        QCOMPARE(qHash(a, 7), qHash(b, 7));
        SearchQuery c = a;
        c.hasAttachment = true;
        QVERIFY(!(a == c));
        SearchQuery d = a;
        // One millisecond is enough to make two queries unequal.
        d.after = d.after->addMSecs(1);
        QVERIFY(!(a == d));
        // The no-argument parse reads relative dates against the real clock.
        const SearchQuery live(QStringLiteral("newer_than:1d"));
        QVERIFY(live.after.has_value());
        // A calendar day lasts 23 or 25 hours when the clocks change, so up to 3600 seconds of
        // difference from 86400 are allowed, plus 5 seconds for a slow run.
        QVERIFY(qAbs(live.after->secsTo(QDateTime::currentDateTime()) - 86400) <= 3600 + 5);
    }

    void hugeInputKeepsItsTokens()
    {
        // A long run of word characters followed by many colons, quotes and
        // parentheses: the shape that makes a backtracking token search slow.
        QString text;
        // Gives one word of 200000 letters, which must come back whole as the free text.
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("abcdefghij");
        text += QStringLiteral(" from:");
        // The value starts with a letter, so it is a bare one and runs to the next space: 20000
        // repeats of 5 characters. The colons, quotes and parentheses inside it must not start new
        // tokens.
        for (int i = 0; i < 20000; ++i)
            text += QStringLiteral("a:\"b(");
        // Placed last to show that the search still finds a token after the long stretch.
        text += QStringLiteral(" is:starred");
        const SearchQuery q = SearchQuery::parse(text, fixedNow());
        QVERIFY(q.from.has_value());
        QCOMPARE(q.from->size(), qsizetype(20000 * 5));
        QCOMPARE(q.isStarred, std::optional<bool>(true));
        QCOMPARE(q.freeText.size(), qsizetype(200000));
    }
};

// The class is declared in a .cpp file and uses Q_OBJECT, so the moc output included below has to
// come after its definition.
QH_TEST(SearchQueryTests)
#include "SearchQueryTests.moc"
