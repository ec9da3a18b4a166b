/*
 * Table-driven tests that build Gmail messages in memory and check what GmailParser and CidURL
 * make of them. Small helpers assemble a MIME tree with bodies in unpadded base64url; the parser
 * turns it into a message record, attachment records and label ids, and the tests compare those
 * with the expected columns. Optional results become text first, so that a missing value and an
 * empty string look different in a table. Qt Test runs a slot whose name ends in _data before its
 * namesake, which then fetches each row by column name. Besides the tables, one test checks inline
 * image rewriting against a plain reference loop on seeded random input, and the last ones use
 * extreme depths and sizes.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/GmailParser.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

namespace {

// Padding is left off, so the single byte "x" becomes "eA" and not "eA==". Latin-1 is enough for
// the result because the base64 alphabet is ASCII.
QString b64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The tests fill this aggregate by position, so the order of the fields matters. attachmentId and
// filename have the same type; swapping them would still compile and quietly change what many rows
// test.
struct PartSpec {
    QString mimeType;
    QList<GmailHeader> headers = {};
    std::optional<QByteArray> data = std::nullopt;     // raw bytes, encoded here
    std::optional<QString> attachmentId = std::nullopt;
    std::optional<QString> filename = std::nullopt;
    QList<GmailPart> children = {};
    std::optional<qint64> size = std::nullopt;
};

GmailPart part(const PartSpec &shape)
{
    GmailPart p;
    p.mimeType = shape.mimeType;
    if (!shape.headers.isEmpty())
        p.headers = shape.headers;
    // A body exists only when there is data or an attachment id. A size given alone is dropped,
    // because it is copied inside this branch.
    if (shape.data || shape.attachmentId) {
        GmailBody body;
        if (shape.data)
            body.data = b64url(*shape.data);
        body.attachmentId = shape.attachmentId;
        body.size = shape.size;
        p.body = body;
    }
    // Copied as it is, so an empty name stays present but empty. That differs from no name at all,
    // and some rows depend on the difference.
    p.filename = shape.filename;
    if (!shape.children.isEmpty())
        p.parts = shape.children;
    return p;
}

// The three empty values stand for data, attachment id and file name, so a container built here
// has children and perhaps headers, but no body of its own.
GmailPart multipart(const QString &type, const QList<GmailPart> &children, const QList<GmailHeader> &headers = {})
{
    return part({type, headers, std::nullopt, std::nullopt, std::nullopt, children});
}

// The default id "m1" also appears as the host in the expected image URLs and as the messageId of
// attachment records, so changing it breaks those rows.
GmailMessage message(std::optional<GmailPart> payload, const QString &id = QStringLiteral("m1"))
{
    GmailMessage m;
    m.id = id;
    m.threadId = QStringLiteral("t1");
    m.payload = std::move(payload);
    return m;
}

// An absent value becomes "<absent>" while a present empty string stays empty, so a comparison
// fails if the parser confuses the two.
QString orAbsent(const std::optional<QString> &v)
{
    return v.value_or(QStringLiteral("<absent>"));
}

// MIME trees as table columns. Wrapped, because the meta-type system cannot
// inspect a type that contains a list of itself.
struct Tree {
    GmailPart root;
};
struct Parts {
    QList<GmailPart> list;
};

} // namespace

// QTest::addColumn and QFETCH pass values through the meta-type system, which needs these
// declarations. They specialise a Qt template, so they stand outside the namespace, after the
// types are complete.
Q_DECLARE_METATYPE(Tree)
Q_DECLARE_METATYPE(Parts)

class GmailParserTests : public QObject {
    Q_OBJECT
private slots:
    void bodyChoice_data()
    {
        QTest::addColumn<Tree>("payload");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");

        const GmailPart plain = part({"text/plain", {}, QByteArray("plain text")});
        const GmailPart html = part({"text/html", {}, QByteArray("<p>html <b>text</b></p>")});

        // The plain column expects the text/plain part's own words. Text derived from the HTML
        // would read "html text", so this row shows that a real plain part takes precedence.
        QTest::newRow("alternative with both") << Tree{multipart("multipart/alternative", {plain, html})} << "<p>html <b>text</b></p>"
                                               << "plain text";
        // With no text/plain part the plain body is made from the HTML by removing its tags:
        // "<p>html <b>text</b></p>" gives "html text".
        QTest::newRow("html only gives stripped plain") << Tree{multipart("multipart/alternative", {html})}
                                                        << "<p>html <b>text</b></p>" << "html text";
        QTest::newRow("single plain root") << Tree{plain} << "<absent>" << "plain text";
        // The walk goes depth first. The related container is the first child, so the HTML inside
        // it is reached before its shallower sibling.
        QTest::newRow("first html in walk order wins, even nested deeper")
            << Tree{multipart("multipart/mixed", {multipart("multipart/related", {part({"text/html", {}, QByteArray("<i>deep</i>")})}),
                                                  part({"text/html", {}, QByteArray("<i>shallow</i>")})})}
            << "<i>deep</i>" << "deep";
        // The attachment marking takes the HTML part out of the choice entirely: it gives neither
        // an HTML body nor stripped text, and the plain sibling is used.
        QTest::newRow("html marked attachment is no body")
            << Tree{multipart("multipart/mixed",
                              {part({"text/html", {{"Content-Disposition", "attachment"}}, QByteArray("<b>att</b>")}), plain})}
            << "<absent>" << "plain text";
        // The upper-case type also shows that MIME types are matched without regard to case.
        QTest::newRow("inline disposition is still a body")
            << Tree{part({"TEXT/PLAIN", {{"Content-Disposition", "inline"}}, QByteArray("inline body")})} << "<absent>" << "inline body";
        QTest::newRow("data with file name is no body")
            << Tree{multipart("multipart/mixed", {part({"text/plain", {}, QByteArray("file"), std::nullopt, QString("a.txt")})})}
            << "<absent>" << "<absent>";
        QTest::newRow("text by attachment id is no body")
            << Tree{multipart("multipart/mixed", {part({"text/plain", {}, std::nullopt, QString("ATT")})})} << "<absent>" << "<absent>";
        // The counterpart of the file name row above: only a name with at least one character
        // turns a text part into a file.
        QTest::newRow("empty file name counts as none")
            << Tree{part({"text/plain", {}, QByteArray("x"), std::nullopt, QString("")})} << "<absent>" << "x";
        // The type is compared as a whole, so a parameter after it prevents the match. A charset
        // is read from the Content-Type header instead, as charsetOfPartIsUsed() shows.
        QTest::newRow("mime type with parameters is no body")
            << Tree{part({"text/plain; charset=utf-8", {}, QByteArray("x")})} << "<absent>" << "<absent>";
    }

    void bodyChoice()
    {
        QFETCH(Tree, payload);
        QFETCH(QString, html);
        QFETCH(QString, plain);
        const ParsedMessage parsed = GmailParser::parse(message(payload.root));
        QCOMPARE(orAbsent(parsed.message.bodyHtml), html);
        QCOMPARE(orAbsent(parsed.message.bodyPlain), plain);
    }

    void undecodableBodyLeavesRoomForALaterPart()
    {
        GmailPart broken = part({"text/html"});
        // Five base64 characters cannot be valid: four make three bytes, and the fifth carries
        // only six bits, less than a byte. The failed part must not claim the HTML slot, or the
        // second part would be ignored.
        broken.body = GmailBody{std::nullopt, QStringLiteral("abcde"), std::nullopt};
        const auto parsed = GmailParser::parse(
            message(multipart("multipart/alternative", {broken, part({"text/html", {}, QByteArray("<p>second</p>")})})));
        QCOMPARE(orAbsent(parsed.message.bodyHtml), QStringLiteral("<p>second</p>"));
    }

    void charsetOfPartIsUsed()
    {
        // The three bytes spell the expected word in KOI8-R but are not valid UTF-8, so the right
        // text appears only if the charset in the part's header is applied.
        const auto parsed = GmailParser::parse(
            message(part({"text/plain", {{"Content-Type", "text/plain; charset=koi8-r"}}, QByteArray("\xf0\xd2\xc9")})));
        QCOMPARE(orAbsent(parsed.message.bodyPlain), QStringLiteral("При"));
    }

    void internalDate_data()
    {
        // The accepted form is an optional sign followed by ASCII digits that fit in 64 bits.
        // Everything else gives 0, with no partial reading: "12.5" does not become 12.
        QTest::addColumn<QString>("text"); // "-" for absent
        QTest::addColumn<qint64>("millis");

        QTest::newRow("thirteen digits") << "1700000000123" << qint64(1700000000123);
        QTest::newRow("leading plus") << "+42" << qint64(42);
        QTest::newRow("negative") << "-42" << qint64(-42);
        QTest::newRow("64-bit maximum") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("64-bit minimum") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
        // One above the 64-bit maximum. The result is 0, neither wrapped to a negative number nor
        // held at the maximum.
        QTest::newRow("overflow") << "9223372036854775808" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("lone sign") << "+" << qint64(0);
        QTest::newRow("exponent") << "1e12" << qint64(0);
        QTest::newRow("fraction") << "12.5" << qint64(0);
        QTest::newRow("space") << " 12" << qint64(0);
        QTest::newRow("absent") << "-" << qint64(0);
        // QChar::isDigit() accepts these characters, so a check built on it would let them
        // through; the expected 0 pins the rule to ASCII digits.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << qint64(0);
    }

    void internalDate()
    {
        QFETCH(QString, text);
        QFETCH(qint64, millis);
        // No payload is needed, since the date belongs to the message and not to its MIME tree.
        GmailMessage m = message(std::nullopt);
        // A dash marks the absent case because the empty string is itself one of the inputs under
        // test.
        if (text != u"-")
            m.internalDate = text;
        QCOMPARE(GmailParser::parse(m).message.internalDate, millis);
    }

    // One attachment-candidate part under a multipart root.
    void attachmentRules_data()
    {
        // Two questions are asked of each part: whether it is recorded at all, and whether it
        // counts as inline. A file name, a Content-ID or an inline disposition is enough to record
        // it; the inline flag depends on type, disposition and Content-ID together.
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("filename");    // "" for none
        QTest::addColumn<QString>("disposition"); // "" for none
        QTest::addColumn<QString>("contentId");   // "-" for no header
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("recordedName");
        QTest::addColumn<bool>("isInline");

        QTest::newRow("plain attachment") << "application/pdf" << "a.pdf" << "attachment" << "-" << true << "a.pdf" << false;
        QTest::newRow("no file name, no content id: dropped") << "application/pdf" << "" << "" << "-" << false << "" << false;
        // The angle brackets are removed before the Content-ID serves as a name, so "<part1>" is
        // recorded as "part1".
        QTest::newRow("content id, no file name: inline, named by id")
            << "application/octet-stream" << "" << "" << "<part1>" << true << "part1" << true;
        // With neither a file name nor a Content-ID to use, the recorded name is the word
        // "inline".
        QTest::newRow("disposition inline, no name or id") << "image/png" << "" << "inline" << "-" << true << "inline" << true;
        QTest::newRow("disposition Inline with parameters")
            << "application/pdf" << "x.pdf" << "Inline; filename=x.pdf" << "-" << true << "x.pdf" << true;
        // No disposition is given here. An image with a Content-ID counts as inline even though it
        // has a file name, while the PDF of the same shape further down does not.
        QTest::newRow("image with id and name") << "image/png" << "p.png" << "" << "<p>" << true << "p.png" << true;
        // An explicit attachment disposition outweighs the Content-ID. The tree has no HTML body
        // that could refer to the image and make it inline after all.
        QTest::newRow("image with id, name, marked attachment")
            << "IMAGE/PNG" << "p.png" << "Attachment" << "<p>" << true << "p.png" << false;
        QTest::newRow("pdf with id and name") << "application/pdf" << "d.pdf" << "" << "<d>" << true << "d.pdf" << false;
        // The header's presence decides, not its content: "< >" loses its brackets and the blank,
        // leaving an empty name, yet the part is still recorded and inline.
        QTest::newRow("content id of blanks trims to empty name")
            << "application/pdf" << "" << "" << "< >" << true << "" << true;
        QTest::newRow("image with name only") << "image/gif" << "g.gif" << "" << "-" << true << "g.gif" << false;
    }

    void attachmentRules()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, filename);
        QFETCH(QString, disposition);
        QFETCH(QString, contentId);
        QFETCH(bool, recorded);
        QFETCH(QString, recordedName);
        QFETCH(bool, isInline);

        QList<GmailHeader> headers;
        if (!disposition.isEmpty())
            headers.append({"Content-Disposition", disposition});
        if (contentId != u"-")
            headers.append({"Content-ID", contentId});
        PartSpec shape{mimeType, headers, std::nullopt, QString("ATT-1")};
        // Rows without a name pass a present but empty string here, so they also rely on the
        // parser treating an empty file name as none.
        shape.filename = filename;
        shape.size = 1234;
        const auto parsed = GmailParser::parse(message(multipart("multipart/mixed", {part(shape)})));
        QCOMPARE(parsed.attachments.size(), recorded ? 1 : 0);
        // Stop here for dropped parts, because first() on an empty list is not allowed.
        if (!recorded) {
            QVERIFY(!parsed.message.hasAttachments);
            return;
        }
        const AttachmentRecord &a = parsed.attachments.first();
        // The record's own id stays unset after parsing; the id that came with the Gmail part is
        // in attachmentId.
        QVERIFY(!a.id);
        QCOMPARE(a.messageId, QStringLiteral("m1"));
        QCOMPARE(a.attachmentId, QStringLiteral("ATT-1"));
        QCOMPARE(a.filename, recordedName);
        // The type is kept as it was written. The "IMAGE/PNG" row expects upper case here although
        // the inline rule ignores case.
        QCOMPARE(orAbsent(a.mimeType), mimeType);
        QCOMPARE(a.sizeBytes, 1234);
        QCOMPARE(a.isInline, isInline);
        // Only attachments that are not inline set the message's flag, so with a single part it is
        // the exact opposite of isInline.
        QCOMPARE(parsed.message.hasAttachments, !isInline);
        if (contentId == u"-")
            QVERIFY(!a.contentId);
    }

    // The outer part is an attachment and a container at once. It is recorded first, then its
    // child, then its sibling, giving A, B, C; a level-by-level walk would give A, C, B.
    void attachmentChildrenAreWalkedInTreeOrder()
    {
        const GmailPart inner = part({"image/png", {{"Content-ID", "<b>"}}, std::nullopt, QString("B")});
        GmailPart outer = part({"message/rfc822", {}, std::nullopt, QString("A"), QString("fwd.eml")});
        outer.parts = QList<GmailPart>{inner};
        const auto parsed = GmailParser::parse(
            message(multipart("multipart/mixed", {outer, part({"application/zip", {}, std::nullopt, QString("C"), QString("c.zip")})})));
        QStringList order;
        for (const auto &a : parsed.attachments)
            order << a.attachmentId;
        QCOMPARE(order, (QStringList{"A", "B", "C"}));
    }

    void inlineImages_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<Parts>("attachments");
        QTest::addColumn<QString>("rewritten");
        QTest::addColumn<QList<bool>>("inlineFlags");
        QTest::addColumn<bool>("hasAttachments");

        // The disposition defaults to "attachment", which by itself keeps an image from being
        // inline. When such a row expects true, only a reference in the HTML can have caused it.
        const auto image = [](const QString &name, const QString &cid, const QString &disposition = QStringLiteral("attachment")) {
            return part({"image/png", {{"Content-Disposition", disposition}, {"Content-ID", cid}}, std::nullopt, "att-" + name, name});
        };
        QTest::newRow("image marked attachment but shown becomes inline")
            << "<img src=\"CID:logo\">" << Parts{{image("logo.png", "<logo>")}}
            << "<img src=\"quernhold-cid://m1/logo\">" << QList<bool>{true} << false;
        QTest::newRow("unreferenced image stays an attachment")
            << "<p>no image</p>" << Parts{{image("logo.png", "<logo>")}} << "<p>no image</p>" << QList<bool>{false} << true;
        // Rewriting and the inline flag are separate rules. Any part whose Content-ID is
        // referenced gets its URL rewritten, but only images become inline through a reference.
        QTest::newRow("pdf referenced: rewritten but not inline")
            << "<a href=\"cid:doc\">doc</a>"
            << Parts{{part({"application/pdf", {{"Content-ID", "<doc>"}}, std::nullopt, QString("d"), QString("d.pdf")})}}
            << "<a href=\"quernhold-cid://m1/doc\">doc</a>" << QList<bool>{false} << true;
        // Dots and the at sign are encoded as well, so "." becomes %2E and "@" becomes %40.
        QTest::newRow("punctuation is percent-encoded")
            << "<img src=\"cid:image001.png@01D9A.B0\">" << Parts{{image("i.png", "<image001.png@01D9A.B0>", "inline")}}
            << "<img src=\"quernhold-cid://m1/image001%2Epng%4001D9A%2EB0\">" << QList<bool>{true} << false;
        QTest::newRow("shorter id first does not take the longer reference")
            << "<img src=\"cid:logo\"><img src=\"cid:logo2\">"
            << Parts{{image("a.png", "<logo>", "inline"), image("b.png", "<logo2>", "inline")}}
            << "<img src=\"quernhold-cid://m1/logo\"><img src=\"quernhold-cid://m1/logo2\">" << QList<bool>{true, true} << false;
        QTest::newRow("longer id first, shorter reference still found")
            << "<img src=\"cid:logo2\"><img src=\"cid:logo\">"
            << Parts{{image("b.png", "<logo2>", "inline"), image("a.png", "<logo>", "inline")}}
            << "<img src=\"quernhold-cid://m1/logo2\"><img src=\"quernhold-cid://m1/logo\">" << QList<bool>{true, true} << false;
        // References are found in the text of the body, not just in attributes, and the "cid:"
        // prefix matches in either case.
        QTest::newRow("every occurrence, in text too")
            << "cid:x and CID:X" << Parts{{image("x.png", "<x>", "inline")}}
            << "quernhold-cid://m1/x and quernhold-cid://m1/x" << QList<bool>{true} << false;
        QTest::newRow("non-ASCII letters stay, space encoded")
            << "<img src=\"cid:bild ä\">" << Parts{{image("x.png", "<bild ä>", "inline")}}
            << "<img src=\"quernhold-cid://m1/bild%20ä\">" << QList<bool>{true} << false;
        // At the first "cid:" the longest match is the Content-ID "cid:x", so the whole
        // "cid:cid:x" becomes one URL and the inner "cid:x" is not rewritten separately. The
        // second image still counts as shown, because its id follows a "cid:" in the original
        // text.
        QTest::newRow("a Content-ID that holds a reference: both images shown")
            << "<img src=\"cid:cid:x\">" << Parts{{image("a.png", "<cid:x>"), image("b.png", "<x>")}}
            << "<img src=\"quernhold-cid://m1/cid%3Ax\">" << QList<bool>{true, true} << false;
        // The URL takes its spelling from the matching Content-ID, not from the body: "cid:logo"
        // becomes "Logo" because that record comes first. Both images match the reference and so
        // both become inline.
        QTest::newRow("Content-IDs equal but for case: the first one's URL, both shown")
            << "<img src=\"cid:logo\">" << Parts{{image("a.png", "<Logo>"), image("b.png", "<LOGO>")}}
            << "<img src=\"quernhold-cid://m1/Logo\">" << QList<bool>{true, true} << false;
        // Capital and small sharp s fold to the same letter, one character for one, so the match
        // has the same length as the Content-ID.
        QTest::newRow("letters that fold alike match")
            << "<img src=\"cid:STRAẞE\">" << Parts{{image("a.png", "<straße>")}}
            << "<img src=\"quernhold-cid://m1/straße\">" << QList<bool>{true} << false;
        // The body ends after "lo", so the id "logo" never matches in full. The text stays
        // unchanged and the image remains an attachment.
        QTest::newRow("a reference cut short by the end of the body")
            << "<img src=\"cid:lo" << Parts{{image("a.png", "<logo>")}} << "<img src=\"cid:lo" << QList<bool>{false} << true;
        // An empty id would match after any "cid:" at all, so it has to be left out of the search.
        QTest::newRow("Content-ID present but empty: never a reference")
            << "<img src=\"cid:\">" << Parts{{image("a.png", "<>")}} << "<img src=\"cid:\">" << QList<bool>{false} << true;
    }

    void inlineImages()
    {
        QFETCH(QString, html);
        QFETCH(Parts, attachments);
        QFETCH(QString, rewritten);
        QFETCH(QList<bool>, inlineFlags);
        QFETCH(bool, hasAttachments);

        QList<GmailPart> children{part({"text/html", {}, html.toUtf8()})};
        children += attachments.list;
        GmailMessage m = message(multipart("multipart/related", children));
        // The trimmed body is the same HTML with a tail, so each row checks that the same
        // rewriting is applied to both bodies.
        m.quoteTrim = QuoteTrim{html + QStringLiteral("<p>trimmed</p>")};
        const auto parsed = GmailParser::parse(m);
        QCOMPARE(orAbsent(parsed.message.bodyHtml), rewritten);
        QCOMPARE(orAbsent(parsed.message.bodyTrimmed), rewritten + QStringLiteral("<p>trimmed</p>"));
        QList<bool> flags;
        for (const auto &a : parsed.attachments)
            flags << a.isInline;
        QCOMPARE(flags, inlineFlags);
        QCOMPARE(parsed.message.hasAttachments, hasAttachments);
    }

    // The rules written out the direct way, each image searched for in the
    // whole body and each "cid:" compared with every Content-ID, against the
    // parser on random bodies and Content-IDs made of letters that fold alike
    // (ASCII, sharp s, the Kelvin sign, a Deseret pair, lone surrogates), of
    // "cid:" itself and of Content-IDs that begin with one another.
    void inlineImagesFollowTheDirectRules()
    {
        // The pair piece U+10400 is D801 DC00 in UTF-16, so the two lone surrogates can join into
        // that very letter when they land side by side. Matches may then begin or end inside a
        // letter.
        const QStringList pieces{"c", "C", "i", "I", "d", "D", ":", "a", "A", "b", "\u00DF", "\u1E9E", "\u212A", "k",
                                 "K", QString::fromUtf16(u"\U00010400"), QString::fromUtf16(u"\U00010428"),
                                 QString(QChar(0xD801)), QString(QChar(0xDC00)), "cid:", "CID:"};
        // The fixed seed makes each run produce the same rounds, so the round number in a failure
        // message identifies a case that can be repeated.
        QRandomGenerator random(20251216);
        const auto word = [&](int maxPieces) {
            QString out;
            for (int n = 1 + int(random.bounded(maxPieces)); n > 0; --n)
                out += pieces.at(random.bounded(int(pieces.size())));
            return out;
        };
        for (int round = 0; round < 3000; ++round) {
            QList<AttachmentRecord> attachments;
            for (int n = int(random.bounded(6)); n > 0; --n) {
                AttachmentRecord a;
                a.messageId = QStringLiteral("m1");
                // Now and then an id that begins with, or equals, an earlier one.
                if (!attachments.isEmpty() && random.bounded(3) == 0)
                    a.contentId = *attachments.at(random.bounded(int(attachments.size()))).contentId
                        + (random.bounded(2) ? word(2) : QString());
                else
                    a.contentId = word(4);
                attachments.append(a);
            }
            QString html;
            for (int n = int(random.bounded(12)); n > 0; --n) {
                // Purely random text would seldom contain a whole Content-ID, so about half the
                // steps insert a reference to an existing one. toUpper() can turn sharp s into
                // "SS", which one-to-one folding does not match, so not every inserted reference
                // is a hit.
                if (!attachments.isEmpty() && random.bounded(2) == 0) {
                    QString id = *attachments.at(random.bounded(int(attachments.size()))).contentId;
                    html += QStringLiteral("cid:") + (random.bounded(2) ? id.toUpper() : id);
                } else {
                    html += word(3);
                }
            }

            // The reference loop reads the body once from left to right and, at each "cid:", takes
            // the longest Content-ID that follows. With ids "a" and "ab", the body "cid:abc"
            // matches "ab", moves on by 4 + 2 and then copies "c".
            QString expected;
            qsizetype at = 0;
            while (at < html.size()) {
                const AttachmentRecord *best = nullptr;
                if (QStringView(html).mid(at).startsWith(u"cid:", Qt::CaseInsensitive)) {
                    for (const AttachmentRecord &a : attachments) {
                        // The strict comparison of lengths keeps the earlier record when two ids
                        // are equally long, which is the rule that the first one's spelling goes
                        // into the URL.
                        if (!a.contentId->isEmpty() && (!best || a.contentId->size() > best->contentId->size())
                            && QStringView(html).mid(at + 4).startsWith(*a.contentId, Qt::CaseInsensitive))
                            best = &a;
                    }
                }
                if (best) {
                    expected += CidURL::make(QStringLiteral("m1"), *best->contentId);
                    // Skipping the whole match keeps a "cid:" inside a Content-ID from starting
                    // another replacement.
                    at += 4 + best->contentId->size();
                } else {
                    // Copying goes by UTF-16 unit, so lone surrogates reach the expected text
                    // unchanged.
                    expected += html.at(at++);
                }
            }
            const QString context = QStringLiteral("round %1: html %2").arg(round).arg(html);
            // This call works on the QString directly, so surrogates are compared here that would
            // not survive the UTF-8 step below.
            QVERIFY2(GmailParser::rewriteInlineImages(html, QStringLiteral("m1"), attachments) == expected,
                     qPrintable(context));

            // Through the parser: every image is an attachment that becomes
            // inline exactly when the body names it after some "cid:".
            QList<GmailPart> children{part({"text/html", {}, html.toUtf8()})};
            for (qsizetype i = 0; i < attachments.size(); ++i) {
                children.append(part({"image/png", {{"Content-Disposition", "attachment"},
                                                    {"Content-ID", *attachments.at(i).contentId}},
                                      std::nullopt, QStringLiteral("att-%1").arg(i), QStringLiteral("f%1.png").arg(i)}));
            }
            // UTF-8 cannot carry lone surrogates, so the body the parser sees may differ from
            // html. Parsing the HTML part without any images returns that decoded text with
            // nothing rewritten, which is the right text to search for references.
            const QString decodedHtml = *GmailParser::parse(message(multipart("multipart/related", {children.first()}))).message.bodyHtml;
            const auto parsed = GmailParser::parse(message(multipart("multipart/related", children)));
            QCOMPARE(parsed.attachments.size(), attachments.size());
            for (qsizetype i = 0; i < attachments.size(); ++i) {
                // The id is read back from the record, because it too has passed through the
                // parser and may differ from the generated one.
                const QString id = *parsed.attachments.at(i).contentId;
                // Unlike the rewriting, this does not ask for the longest match: an image counts
                // as shown even where a longer Content-ID takes over the same reference.
                const bool shown = !id.isEmpty() && decodedHtml.contains(QStringLiteral("cid:") + id, Qt::CaseInsensitive);
                QVERIFY2(parsed.attachments.at(i).isInline == shown, qPrintable(context + QStringLiteral(", image %1").arg(i)));
            }
        }
    }

    void cidUrlParse_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("messageId"); // "-" when absent
        QTest::addColumn<QString>("contentId");

        QTest::newRow("encoded plus") << "quernhold-cid://abc/a%2Bb" << "abc" << "a+b";
        QTest::newRow("round trip of encoded dot") << "quernhold-cid://18c0f2/logo%2Epng" << "18c0f2" << "logo.png";
        // Slashes are trimmed at both ends of the path, so "//x//" gives "x".
        QTest::newRow("slashes trimmed") << "quernhold-cid://abc//x//" << "abc" << "x";
        // The message id sits where a URL has its host, and QUrl lower-cases hosts. The letter
        // case must survive, or the id would no longer name the same message.
        QTest::newRow("letter case of id kept") << "quernhold-cid://ABC/Logo" << "ABC" << "Logo";
        // Once the slash is trimmed nothing is left, and an empty Content-ID is refused just like
        // a missing path.
        QTest::newRow("path of slash only") << "quernhold-cid://abc/" << "-" << "";
        QTest::newRow("no path") << "quernhold-cid://abc" << "-" << "";
        QTest::newRow("other scheme") << "https://abc/x" << "-" << "";
        QTest::newRow("empty host") << "quernhold-cid:///x" << "-" << "";
        QTest::newRow("broken escape") << "quernhold-cid://abc/%zz" << "-" << "";
        // The byte FF never occurs in UTF-8, so the whole URL is refused and no replacement
        // character is put in its place.
        QTest::newRow("escape of invalid UTF-8") << "quernhold-cid://abc/%FF" << "-" << "";
        QTest::newRow("UTF-8 escapes") << "quernhold-cid://abc/%C3%A4" << "abc" << "ä";
    }

    void cidUrlParse()
    {
        QFETCH(QString, url);
        QFETCH(QString, messageId);
        QFETCH(QString, contentId);
        const auto parsed = CidURL::parse(url);
        if (messageId == u"-") {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->messageId, messageId);
        QCOMPARE(parsed->contentId, contentId);
    }

    void cidUrlRoundTrip_data()
    {
        QTest::addColumn<QString>("contentId");
        QTest::newRow("mail client id") << "image001.png@01D9A5B0.4F0C2D10";
        QTest::newRow("emoji") << QString::fromUtf8("pic\U0001F600");
        // The percent sign must itself be encoded. Left alone, "%2F" would come back as a slash
        // and the id would change.
        QTest::newRow("percent and slash") << "a%2F/b";
        QTest::newRow("letters of other scripts") << QString::fromUtf8("图像١");
    }

    void cidUrlRoundTrip()
    {
        QFETCH(QString, contentId);
        const QString url = CidURL::make(QStringLiteral("m9"), contentId);
        QVERIFY(url.startsWith(u"quernhold-cid://m9/"));
        const auto parsed = CidURL::parse(url);
        QVERIFY(parsed);
        QCOMPARE(parsed->contentId, contentId);
        // The same address given as a QUrl must yield the same result, so whatever QUrl normalises
        // may not alter either id.
        QCOMPARE(*CidURL::parse(QUrl(url)), *parsed);
    }

    void headersAndFields()
    {
        // The header names "from" and "CC" are spelt in unusual case to show that lookup ignores
        // it, and Subject occurs twice to show that the first one wins.
        GmailMessage m = message(part({"text/plain",
                                       {{"from", "\"Ann Example\" <ann@example.org>"},
                                        {"To", "b@x.org, C <c@x.org>"},
                                        {"CC", ""},
                                        {"Subject", "=?UTF-8?B?SGk=?= there "},
                                        {"Reply-To", "r@x.org"},
                                        {"Message-ID", "<id1@x>"},
                                        {"In-Reply-To", "<id0@x>"},
                                        {"References", "<a@x> <id0@x>"},
                                        {"Subject", "second subject"}},
                                       QByteArray("body")}));
        m.historyId = QStringLiteral("555");
        m.snippet = QStringLiteral("Tom &amp; Jerry &#39;s");
        m.sizeEstimate = 777;
        m.labelIds = QStringList{"INBOX", "UNREAD"};
        const auto parsed = GmailParser::parse(m);
        const MessageRecord &r = parsed.message;
        QCOMPARE(r.id, QStringLiteral("m1"));
        QCOMPARE(r.threadId, QStringLiteral("t1"));
        QCOMPARE(orAbsent(r.historyId), QStringLiteral("555"));
        QCOMPARE(orAbsent(r.fromName), QStringLiteral("Ann Example"));
        QCOMPARE(orAbsent(r.fromEmail), QStringLiteral("ann@example.org"));
        QCOMPARE(orAbsent(r.toRecipients), QStringLiteral("b@x.org, C <c@x.org>"));
        // An empty Cc header gives a present, empty value, while the missing Bcc below gives an
        // absent one.
        QCOMPARE(orAbsent(r.ccRecipients), QString());
        QCOMPARE(orAbsent(r.bccRecipients), QStringLiteral("<absent>"));
        // The encoded word and the trailing blank are both kept: the subject is stored as
        // received, neither decoded nor trimmed.
        QCOMPARE(orAbsent(r.subject), QStringLiteral("=?UTF-8?B?SGk=?= there "));
        QCOMPARE(orAbsent(r.replyTo), QStringLiteral("r@x.org"));
        // Message-ID, In-Reply-To and References keep their angle brackets, unlike Content-ID,
        // which loses them.
        QCOMPARE(orAbsent(r.rfcMessageId), QStringLiteral("<id1@x>"));
        QCOMPARE(orAbsent(r.inReplyTo), QStringLiteral("<id0@x>"));
        QCOMPARE(orAbsent(r.referencesHeader), QStringLiteral("<a@x> <id0@x>"));
        // HTML entities in the snippet are decoded, both named ones and numeric ones: "&#39;"
        // becomes an apostrophe.
        QCOMPARE(orAbsent(r.snippet), QStringLiteral("Tom & Jerry 's"));
        QCOMPARE(r.sizeBytes, 777);
        QCOMPARE(parsed.labelIds, (QStringList{"INBOX", "UNREAD"}));
        // The message has no quoteTrim, so it counts as not yet examined, which is different from
        // examined with nothing to trim.
        QVERIFY(!r.quoteChecked);
        QVERIFY(!r.bodyTrimmed);
    }

    void messageWithoutPayload()
    {
        GmailMessage m = message(std::nullopt);
        const auto parsed = GmailParser::parse(m);
        QVERIFY(!parsed.message.bodyHtml);
        QVERIFY(!parsed.message.bodyPlain);
        QVERIFY(!parsed.message.fromEmail);
        QVERIFY(!parsed.message.subject);
        QVERIFY(!parsed.message.snippet);
        QVERIFY(parsed.attachments.isEmpty());
        QVERIFY(parsed.labelIds.isEmpty());
        QVERIFY(!parsed.message.hasAttachments);
        // Numbers that the message does not give become 0, whereas missing texts stay absent.
        QCOMPARE(parsed.message.sizeBytes, 0);
        QCOMPARE(parsed.message.internalDate, 0);
    }

    // Three input states map onto two fields: quoteChecked tells whether the message was examined,
    // and bodyTrimmed holds a text only if something was trimmed.
    void quoteTrimStates_data()
    {
        QTest::addColumn<int>("state"); // 0 no key, 1 empty object, 2 text
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("not examined") << 0 << true << false << "<absent>";
        QTest::newRow("examined, nothing to trim") << 1 << true << true << "<absent>";
        // The HTML body itself is "<p>x</p>" and never names the image, so the trimmed text is
        // searched for references in its own right.
        QTest::newRow("trimmed html rewritten") << 2 << true << true << "<img src=\"quernhold-cid://m1/c\">";
        // References are rewritten only for a message with an HTML body. Here the body is plain
        // text, so the "cid:" stays although an image with that Content-ID exists.
        QTest::newRow("trimmed text without html unchanged") << 2 << false << true << "<img src=\"cid:c\">";
    }

    void quoteTrimStates()
    {
        QFETCH(int, state);
        QFETCH(bool, html);
        QFETCH(bool, checked);
        QFETCH(QString, trimmed);
        const GmailPart body = html ? part({"text/html", {}, QByteArray("<p>x</p>")}) : part({"text/plain", {}, QByteArray("x")});
        const GmailPart image = part({"image/png", {{"Content-ID", "<c>"}}, std::nullopt, QString("A"), QString("c.png")});
        GmailMessage m = message(multipart("multipart/related", {body, image}));
        if (state == 1)
            m.quoteTrim = QuoteTrim{};
        else if (state == 2)
            m.quoteTrim = QuoteTrim{QStringLiteral("<img src=\"cid:c\">")};
        const auto parsed = GmailParser::parse(m);
        QCOMPARE(parsed.message.quoteChecked, checked);
        QCOMPARE(orAbsent(parsed.message.bodyTrimmed), trimmed);
    }

    void senderFallback_data()
    {
        QTest::addColumn<QString>("from"); // "-" no header
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::newRow("no header") << "-" << "<absent>" << "<absent>";
        // A header of blanks is treated like a missing one and must not give an empty name or
        // address.
        QTest::newRow("blank header") << "  " << "<absent>" << "<absent>";
        // The name stays absent for a bare address; the address is not repeated as a name.
        QTest::newRow("bare address") << "a@x.org" << "<absent>" << "a@x.org";
    }

    void senderFallback()
    {
        QFETCH(QString, from);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QList<GmailHeader> headers;
        if (from != u"-")
            headers.append({"From", from});
        const auto parsed = GmailParser::parse(message(part({"text/plain", headers, QByteArray("x")})));
        QCOMPARE(orAbsent(parsed.message.fromName), name);
        QCOMPARE(orAbsent(parsed.message.fromEmail), email);
    }

    // Hostile shapes: none may crash or take long.
    void veryDeepTree()
    {
        GmailPart leaf = part({"text/plain", {}, QByteArray("deep")});
        GmailPart tree = leaf;
        // A parser that called itself for each level would need 20,000 nested frames here.
        // Building the tree stays cheap because QList shares its data, so each wrap does not copy
        // the levels below it.
        for (int depth = 0; depth < 20000; ++depth)
            tree = multipart("multipart/mixed", {tree});
        const auto parsed = GmailParser::parse(message(tree));
        QCOMPARE(orAbsent(parsed.message.bodyPlain), QStringLiteral("deep"));
    }

    void deeplyNestedJsonFailsCleanly()
    {
        QByteArray json = "{\"id\":\"m\",\"threadId\":\"t\",\"payload\":";
        // Each step opens an object and an array, so the payload ends up about 10,000 levels deep.
        // The second loop closes them in reverse order, which keeps the text well-formed and
        // leaves depth as the only reason to refuse it.
        for (int i = 0; i < 5000; ++i)
            json += "{\"parts\":[";
        json += "{}";
        for (int i = 0; i < 5000; ++i)
            json += "]}";
        json += "}";
        try {
            Wire::decode<GmailMessage>(json);
            // Reached only if decoding did not throw; without it the test would pass on success as
            // well.
            QFAIL("decoded a reply nested beyond the JSON reader's limit");
        } catch (const JsonDecodeError &e) {
            // The message must begin with the name of the type being decoded, so a failure shows
            // which reply was concerned.
            QVERIFY(e.message().startsWith(u"GmailMessage: "));
        }
    }

    void hugeHeadersAndManyReferences()
    {
        const QString huge = QStringLiteral("x").repeated(2'000'000);
        // This makes 100,000 adjacent references and then 50,000 "<style" openings that never
        // close, 800,000 characters in all. There is no text/plain part, so the HTML must also be
        // stripped, and searching to the end from each opening would take quadratic time.
        QString html = QStringLiteral("cid:a").repeated(100'000) + QStringLiteral("<style").repeated(50'000);
        GmailMessage m = message(multipart(
            "multipart/related",
            {part({"text/html", {{"Content-Type", "text/html; charset=" + huge}}, html.toUtf8()}),
             part({"image/png", {{"Content-ID", "<" + huge + ">"}}, std::nullopt, QString("A"), QString("a.png")}),
             part({"image/png", {{"Content-ID", "<a>"}}, std::nullopt, QString("B"), QString("b.png")})},
            {{"Subject", huge}, {"From", huge + "<"}}));
        QElapsedTimer timer;
        timer.start();
        const auto parsed = GmailParser::parse(m);
        // The limit is ten seconds times wallClockAllowance. It is meant to catch time that grows
        // with the square of the input, not small slowdowns.
        QVERIFY2(timer.elapsed() < 10000 * wallClockAllowance, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(parsed.message.subject->size(), huge.size());
        // Two rewritten URLs directly after one another show that adjacent references are each
        // found. The unusable charset name also has not spoilt the ASCII text.
        QVERIFY(parsed.message.bodyHtml->startsWith(u"quernhold-cid://m1/aquernhold-cid://m1/a"));
        // The image with the two-million-character Content-ID is recorded like the other one.
        QCOMPARE(parsed.attachments.size(), 2);
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file; the
// code moc generates must be compiled where that class is visible.
QH_TEST(GmailParserTests)
#include "GmailParserTests.moc"
