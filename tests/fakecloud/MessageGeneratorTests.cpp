/*
 * Checks generated mail directly in its JSON form, without the application's parser. Small helpers
 * walk the tree of parts and read headers, charsets and text; the tests draw messages with next()
 * until atEnd() and judge each one. A generator acts as a cursor that next() advances and skipTo()
 * places, while attachment content comes from a static call that needs only the id. Features that
 * no single message can show are gathered in sets, flags and counters and checked after the loop.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "MessageGenerator.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

// Header names match in any letter case and the first match wins. A missing header gives an empty
// string, so callers cannot tell it from a header with an empty value.
QString headerValue(const QJsonObject &part, const QString &name)
{
    for (const auto &h : part.value(QStringLiteral("headers")).toArray()) {
        const auto o = h.toObject();
        if (o.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return o.value(QStringLiteral("value")).toString();
    }
    return {};
}

// Lists a part before its children, containers included. A multipart/mixed with an alternative of
// plain and HTML plus a PDF gives mixed, alternative, plain, HTML, PDF.
void collectParts(const QJsonObject &part, QList<QJsonObject> &out)
{
    out.append(part);
    for (const auto &child : part.value(QStringLiteral("parts")).toArray())
        collectParts(child.toObject(), out);
}

// The payload itself is the first entry, so the result has at least one element.
QList<QJsonObject> partsOf(const QJsonObject &message)
{
    QList<QJsonObject> out;
    collectParts(message.value(QStringLiteral("payload")).toObject(), out);
    return out;
}

QString charsetOf(const QJsonObject &part)
{
    // Accepts the value with or without quotes and stops at a quote or semicolon: charset="UTF-8";
    // format=flowed gives utf-8 once lowered.
    static const QRegularExpression re(QStringLiteral("charset=\"?([^\";]+)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(headerValue(part, QStringLiteral("Content-Type")));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

// The first text part of the given type, decoded the way a reader of the wire
// form decodes it (UTF-8 when valid, else Latin-1).
QString textOf(const QJsonObject &message, const QString &type)
{
    for (const auto &part : partsOf(message)) {
        if (part.value(QStringLiteral("mimeType")).toString() != type)
            continue;
        const auto body = part.value(QStringLiteral("body")).toObject();
        // A body may carry an attachmentId in place of data. The search goes on, since a later
        // part of the same type may hold the text.
        if (!body.contains(QStringLiteral("data")))
            continue;
        const QByteArray bytes = MimeJson::fromBase64Url(body.value(QStringLiteral("data")).toString());
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // back for a further call.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion happens when the result is assigned to a QString, so hasError() means
        // something only after this line. A lone byte E9 before a space sets the error and is then
        // read as Latin-1 é.
        const QString text = decoder(bytes);
        return decoder.hasError() ? QString::fromLatin1(bytes) : text;
    }
    return {};
}

// An empty string fails too, because at least one digit is required.
bool isDigits(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+$"));
    return re.match(text).hasMatch();
}

} // namespace

// Every test that draws messages builds its own generator with its own seed, so no test depends on
// what another has already drawn.
class MessageGeneratorTests : public QObject {
    Q_OBJECT
private slots:
    void sameSeedGivesSameMailboxAndOtherSeedsDiffer()
    {
        // Joining the compact bytes of all 300 messages lets one comparison cover every field and
        // the order of the messages.
        auto serialise = [](quint64 seed) {
            QByteArray out;
            MessageGenerator gen(seed, 300);
            while (!gen.atEnd())
                out += QJsonDocument(gen.next()).toJson(QJsonDocument::Compact) + '\n';
            return out;
        };
        const QByteArray a = serialise(42);
        QCOMPARE(serialise(42), a);
        QVERIFY(serialise(43) != a);
    }

    void producesExactlyTheCountAsked_data()
    {
        QTest::addColumn<qint64>("count");
        // With a count of zero, atEnd() must be true before the first next().
        QTest::newRow("none") << qint64(0);
        QTest::newRow("one") << qint64(1);
        QTest::newRow("ten") << qint64(10);
        QTest::newRow("odd") << qint64(137);
    }

    void producesExactlyTheCountAsked()
    {
        QFETCH(qint64, count);
        MessageGenerator gen(5, count);
        qint64 produced = 0;
        while (!gen.atEnd()) {
            // Each message up to the count has to have content, so an empty object can serve as
            // the sign of the end.
            QVERIFY(!gen.next().isEmpty());
            ++produced;
        }
        QCOMPARE(produced, count);
        // Calling next() past the end is allowed and gives an empty object.
        QVERIFY(gen.next().isEmpty());
    }

    void anySegmentCanBeProducedOnItsOwn_data()
    {
        // Segments count from 0, so 1 is the second full one and 2 is the remainder of 300
        // messages.
        QTest::addColumn<qint64>("segment");
        QTest::newRow("second") << qint64(1);
        QTest::newRow("last, shorter") << qint64(2);
    }

    void anySegmentCanBeProducedOnItsOwn()
    {
        QFETCH(qint64, segment);
        const qint64 count = 2 * MessageGenerator::kSegment + 300;
        // The full run is the reference. The generator below gets the same seed and count, so that
        // only the starting point differs.
        const QList<QJsonObject> whole = MessageGenerator::generate(12, count);
        MessageGenerator gen(12, count);
        // The skip comes first on a fresh generator, so nothing before the segment has been drawn
        // through next().
        gen.skipTo(segment * MessageGenerator::kSegment);
        // std::min ends the last segment at `count`, where the full list ends as well; whole[i]
        // would otherwise run past it.
        for (qint64 i = segment * MessageGenerator::kSegment; i < std::min(count, (segment + 1) * MessageGenerator::kSegment); ++i)
            QCOMPARE(gen.next(), whole[i]);
    }

    // Checks the JSON type of each field as well as its value, because a strict decoder refuses a
    // number where it expects a string. historyId and internalDate are digits in a string, while
    // the sizes are JSON numbers.
    void messagesFollowTheWireTypes()
    {
        MessageGenerator gen(11, 3000);
        QSet<QString> ids;
        // Filled from the label list first, so that a message cannot carry a label the mailbox
        // does not offer.
        QSet<QString> knownLabels;
        for (const auto &l : gen.labels())
            knownLabels.insert(l.toObject().value(QStringLiteral("id")).toString());
        while (!gen.atEnd()) {
            const QJsonObject m = gen.next();
            const QString id = m.value(QStringLiteral("id")).toString();
            // Ids must be unique over the whole mailbox, not just within a segment.
            QVERIFY2(!id.isEmpty() && !ids.contains(id), qPrintable(id));
            ids.insert(id);
            QVERIFY(m.value(QStringLiteral("threadId")).isString());
            QVERIFY(isDigits(m.value(QStringLiteral("historyId")).toString()));
            QVERIFY(isDigits(m.value(QStringLiteral("internalDate")).toString()));
            QVERIFY(m.value(QStringLiteral("sizeEstimate")).isDouble());
            QVERIFY(m.value(QStringLiteral("snippet")).isString());
            // Gmail delivers snippets HTML-escaped, so a bare apostrophe would show that the
            // escaping was left out.
            QVERIFY(!m.value(QStringLiteral("snippet")).toString().contains(u'\''));
            for (const auto &l : m.value(QStringLiteral("labelIds")).toArray())
                QVERIFY2(knownLabels.contains(l.toString()), qPrintable(l.toString()));
            for (const auto &part : partsOf(m)) {
                QVERIFY(part.value(QStringLiteral("mimeType")).isString());
                const auto body = part.value(QStringLiteral("body")).toObject();
                // This holds for every part, including containers and parts that have only an
                // attachmentId.
                QVERIFY(body.value(QStringLiteral("size")).isDouble());
                for (const auto &h : part.value(QStringLiteral("headers")).toArray()) {
                    QVERIFY(h.toObject().value(QStringLiteral("name")).isString());
                    QVERIFY(h.toObject().value(QStringLiteral("value")).isString());
                }
                if (body.contains(QStringLiteral("data"))) {
                    bool ok = false;
                    // The size counts decoded bytes, not base64 characters: the three bytes "abc"
                    // travel as "YWJj" and have size 3.
                    const QByteArray bytes = MimeJson::fromBase64Url(body.value(QStringLiteral("data")).toString(), &ok);
                    QVERIFY(ok);
                    QCOMPARE(qint64(bytes.size()), body.value(QStringLiteral("size")).toInteger());
                }
            }
            const QDateTime date = QDateTime::fromString(headerValue(m.value(QStringLiteral("payload")).toObject(),
                                                                     QStringLiteral("Date")),
                                                         Qt::RFC2822Date);
            QVERIFY(date.isValid());
            // The Date header has whole seconds and internalDate has milliseconds. Dividing both
            // by 1000 drops the part the header cannot hold, so 1704067200999 still matches
            // 1704067200000.
            QCOMPARE(date.toMSecsSinceEpoch() / 1000,
                     m.value(QStringLiteral("internalDate")).toString().toLongLong() / 1000);
        }
    }

    // The id is all that attachmentContent() receives, so the content has to follow from it and
    // still have the size that the message announced.
    void attachmentContentMatchesTheAdvertisedSize()
    {
        MessageGenerator gen(3, 1500);
        // Serves twice: it skips types already checked, and at the end it proves that PDF and PNG
        // both turned up.
        QSet<QString> seenTypes;
        while (!gen.atEnd()) {
            const QJsonObject m = gen.next();
            for (const auto &part : partsOf(m)) {
                const auto body = part.value(QStringLiteral("body")).toObject();
                if (!body.contains(QStringLiteral("attachmentId")))
                    continue;
                const QString type = part.value(QStringLiteral("mimeType")).toString();
                if (seenTypes.contains(type) && type != QLatin1String("image/png"))
                    continue; // one of each kind is enough, apart from images
                seenTypes.insert(type);
                const auto content = MessageGenerator::attachmentContent(body.value(QStringLiteral("attachmentId")).toString());
                QVERIFY(content.has_value());
                QCOMPARE(qint64(content->size()), body.value(QStringLiteral("size")).toInteger());
                if (type == QLatin1String("image/png")) {
                    // After the 8-byte signature come the header chunk's length and type, 4 bytes
                    // each. That puts the width at byte 16 and the height at byte 20, both
                    // big-endian.
                    QVERIFY(content->startsWith("\x89PNG\r\n\x1a\n"));
                    // The image data inflates to exactly one filter byte plus
                    // three bytes per pixel for every row.
                    const quint32 w = (quint8((*content)[16]) << 24) | (quint8((*content)[17]) << 16)
                                      | (quint8((*content)[18]) << 8) | quint8((*content)[19]);
                    const quint32 h = (quint8((*content)[20]) << 24) | (quint8((*content)[21]) << 16)
                                      | (quint8((*content)[22]) << 8) | quint8((*content)[23]);
                    // The header chunk's 13 data bytes begin at 16 and end at 29. Its 4-byte
                    // checksum ends at 33, where the next chunk starts with its length.
                    const qsizetype idatLength = (quint8((*content)[33]) << 24) | (quint8((*content)[34]) << 16)
                                                 | (quint8((*content)[35]) << 8) | quint8((*content)[36]);
                    // The image data must follow the header directly. Only this chunk is inflated,
                    // so it has to hold the whole image.
                    QCOMPARE(content->mid(37, 4), QByteArray("IDAT"));
                    QByteArray zlib = content->mid(41, idatLength);
                    // An image 2 pixels wide and 3 high needs 3 * (1 + 3 * 2) = 21 bytes.
                    const quint32 expected = h * (1 + 3 * w);
                    QByteArray prefixed;
                    // qUncompress wants the expected length as four big-endian bytes in front of
                    // the zlib stream, which a PNG does not store.
                    prefixed.append(char(expected >> 24)).append(char(expected >> 16)).append(char(expected >> 8))
                        .append(char(expected));
                    // A stream that fails to inflate gives an empty array, so damaged data shows
                    // up here as size 0.
                    QCOMPARE(quint32(qUncompress(prefixed + zlib).size()), expected);
                } else if (type == QLatin1String("application/pdf")) {
                    QVERIFY(content->startsWith("%PDF-1.4"));
                }
            }
        }
        // Guards against a mailbox without these types, for which the format checks above would
        // never run.
        QVERIFY(seenTypes.contains(QStringLiteral("application/pdf")));
        QVERIFY(seenTypes.contains(QStringLiteral("image/png")));
    }

    void foreignOrDamagedAttachmentIdsHaveNoContent_data()
    {
        QTest::addColumn<QString>("attachmentId");
        QTest::newRow("empty") << QString();
        QTest::newRow("other backend") << QStringLiteral("ANGjdJ9xYz-this-is-not-ours");
        QTest::newRow("no prefix") << QStringLiteral("abc");
        // Starts with the same six characters as the row "other backend", so a familiar beginning
        // alone must not produce content.
        QTest::newRow("truncated") << QStringLiteral("ANGjdJUQEAoAAwAAAAAAAAWnQA");
    }

    void foreignOrDamagedAttachmentIdsHaveNoContent()
    {
        QFETCH(QString, attachmentId);
        // An id that cannot be used has to come back as an empty optional, which differs from a
        // file of zero bytes.
        QVERIFY(!MessageGenerator::attachmentContent(attachmentId).has_value());
    }

    void repliesQuoteTheMessageTheyAnswer()
    {
        MessageGenerator gen(21, 2000);
        // Holds only messages already drawn. Looking up In-Reply-To here therefore also checks
        // that the answered message came earlier.
        QHash<QString, QJsonObject> byRfcId;
        QHash<QString, QString> threadOfFirst;
        int replies = 0;
        while (!gen.atEnd()) {
            const QJsonObject m = gen.next();
            const QJsonObject payload = m.value(QStringLiteral("payload")).toObject();
            const QString inReplyTo = headerValue(payload, QStringLiteral("In-Reply-To"));
            if (!inReplyTo.isEmpty()) {
                QVERIFY2(byRfcId.contains(inReplyTo), "a reply comes after the message it answers");
                const QJsonObject earlier = byRfcId.value(inReplyTo);
                QCOMPARE(m.value(QStringLiteral("threadId")), earlier.value(QStringLiteral("threadId")));
                // The dates are strings in the JSON and are compared as numbers. Equal times are
                // allowed.
                QVERIFY(m.value(QStringLiteral("internalDate")).toString().toLongLong()
                        >= earlier.value(QStringLiteral("internalDate")).toString().toLongLong());
                // References lists the chain of a thread with the direct parent last, so it has to
                // end in the same id as In-Reply-To.
                QVERIFY(headerValue(payload, QStringLiteral("References")).endsWith(inReplyTo));
                const QString earlierPlain = textOf(earlier, QStringLiteral("text/plain"));
                const QString plain = textOf(m, QStringLiteral("text/plain"));
                // A message with only HTML on either side has no plain text to compare. Such
                // replies are not counted below either.
                if (!earlierPlain.isEmpty() && !plain.isEmpty()) {
                    // The two encodings compared below agree only for pure ASCII, as any other
                    // character takes one byte in Latin-1 but at least two in UTF-8.
                    const QString firstLine = earlierPlain.section(u'\n', 0, 0);
                    // Characters that the reply's charset lacks turn into "?".
                    if (firstLine.toLatin1() == firstLine.toUtf8())
                        QVERIFY2(plain.contains(QStringLiteral("> ") + firstLine), qPrintable(plain));
                    ++replies;
                }
                // quoteTrim may be present without a trimmed text, and then there is nothing to
                // check.
                const QJsonObject trim = m.value(QStringLiteral("quoteTrim")).toObject();
                if (trim.contains(QStringLiteral("trimmed")))
                    QVERIFY(!trim.value(QStringLiteral("trimmed")).toString().contains(QLatin1String("wrote:")));
            } else {
                // A message that answers nothing opens a thread, and the thread takes that
                // message's id.
                QCOMPARE(m.value(QStringLiteral("threadId")), m.value(QStringLiteral("id")));
            }
            // Stored after the checks, so a message that names itself in In-Reply-To would not be
            // found.
            byRfcId.insert(headerValue(payload, QStringLiteral("Message-ID")), m);
        }
        // Shows that enough replies with plain text on both sides went through the quote check.
        QVERIFY(replies > 50);
    }

    void mailboxHasTheVarietyAClientMeets()
    {
        MessageGenerator gen(8, 4000);
        QSet<QString> labels, charsets, shapes;
        // Each flag stays true once a message has set it, so one example in the mailbox is enough.
        bool inlineReferenced = false, promotedImage = false, nonUtf8Body = false, encodedWord = false;
        while (!gen.atEnd()) {
            const QJsonObject m = gen.next();
            for (const auto &l : m.value(QStringLiteral("labelIds")).toArray())
                labels.insert(l.toString());
            const QJsonObject payload = m.value(QStringLiteral("payload")).toObject();
            // Only the outermost type is recorded, so each shape in the list below must occur as
            // the root of some message, not merely nested in one.
            shapes.insert(payload.value(QStringLiteral("mimeType")).toString());
            // A From header that starts this way carries its display name as a base64 encoded
            // word, the mail form for names outside ASCII.
            encodedWord = encodedWord || headerValue(payload, QStringLiteral("From")).startsWith(QLatin1String("=?UTF-8?B?"));
            // Read once per message, before the loop over its parts, because an image counts only
            // if this HTML refers to it.
            const QString html = textOf(m, QStringLiteral("text/html"));
            for (const auto &part : partsOf(m)) {
                const QString cs = charsetOf(part);
                if (!cs.isEmpty())
                    charsets.insert(cs);
                const auto body = part.value(QStringLiteral("body")).toObject();
                // UTF-8 and ASCII bodies are left out because they decode without error. A part
                // that names no charset passes this test too.
                if (body.contains(QStringLiteral("data")) && cs != QLatin1String("utf-8")
                    && cs != QLatin1String("us-ascii")) {
                    const QByteArray bytes = MimeJson::fromBase64Url(body.value(QStringLiteral("data")).toString());
                    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                    // The text is not needed, but assigning it to a QString runs the decoder, and
                    // hasError() would report nothing without that.
                    const QString decoded = decoder(bytes);
                    Q_UNUSED(decoded);
                    nonUtf8Body = nonUtf8Body || decoder.hasError();
                }
                // The header wraps the id in angle brackets while the HTML refers to it without
                // them.
                const QString cid = headerValue(part, QStringLiteral("Content-ID")).remove(u'<').remove(u'>');
                if (cid.isEmpty() || !html.contains(QStringLiteral("cid:") + cid))
                    continue;
                const QString disposition = headerValue(part, QStringLiteral("Content-Disposition"));
                // The HTML can show an image whether its part is marked inline or attachment. The
                // mailbox must have both kinds, so each sets its own flag.
                if (disposition.startsWith(QLatin1String("inline")))
                    inlineReferenced = true;
                if (disposition.startsWith(QLatin1String("attachment")))
                    promotedImage = true;
            }
        }
        for (const char *label : {"INBOX", "UNREAD", "SENT", "DRAFT", "SPAM", "TRASH", "STARRED", "IMPORTANT",
                                  "CATEGORY_PERSONAL", "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS", "CATEGORY_UPDATES",
                                  "CATEGORY_FORUMS"})
            QVERIFY2(labels.contains(QLatin1String(label)), label);
        // Only the first four user labels have to occur. mid() takes fewer if the list is shorter.
        for (const QString &user : gen.userLabelIds().mid(0, 4))
            QVERIFY2(labels.contains(user), qPrintable(user));
        for (const char *cs : {"utf-8", "iso-8859-1", "windows-1252", "us-ascii"})
            QVERIFY2(charsets.contains(QLatin1String(cs)), cs);
        for (const char *shape : {"text/plain", "text/html", "multipart/alternative", "multipart/mixed",
                                  "multipart/related"})
            QVERIFY2(shapes.contains(QLatin1String(shape)), shape);
        QVERIFY(inlineReferenced);
        QVERIFY(promotedImage);
        QVERIFY(nonUtf8Body);
        QVERIFY(encodedWord);
    }

    // The long letters: plain text alone of 6-7 KB each (replies with their
    // short quote included), in a vocabulary of hundreds of words, a tenth
    // of the messages with attachments; segments still stand on their own.
    void longLettersHoldSixToSevenKilobytesOfPlainText()
    {
        // Exactly two full segments, so the second can be compared with one produced on its own.
        constexpr qint64 count = 2 * MessageGenerator::kSegment;
        MessageGenerator gen(9, count, MessageGenerator::Text::long6k);
        qint64 withAttachments = 0;
        qint64 replies = 0;
        QSet<QString> words;
        QList<QJsonObject> secondSegment;
        while (!gen.atEnd()) {
            // Read before next(), so it is the index of the message about to be drawn; afterwards
            // it would be one too high.
            const qint64 index = gen.produced();
            const QJsonObject m = gen.next();
            // Fifty messages from the start of the second segment are kept for the comparison at
            // the end of the test.
            if (index >= MessageGenerator::kSegment && secondSegment.size() < 50)
                secondSegment << m;
            QVERIFY2(textOf(m, QStringLiteral("text/html")).isEmpty(), qPrintable(QString::number(index)));
            const QString plain = textOf(m, QStringLiteral("text/plain"));
            QVERIFY2(plain.size() >= 6000 && plain.size() <= 7000,
                     qPrintable(QStringLiteral("message %1: %2 characters").arg(index).arg(plain.size())));
            replies += plain.contains(QLatin1String("> wrote:")) ? 1 : 0;
            bool attached = false;
            for (const auto &part : partsOf(m)) {
                // Both a file name and an attachmentId are required. The flag is kept per message,
                // so two files still count as one message with attachments.
                attached =
                    attached
                    || (!part.value(QStringLiteral("filename")).toString().isEmpty()
                        && part.value(QStringLiteral("body")).toObject().contains(QStringLiteral("attachmentId")));
            }
            withAttachments += attached ? 1 : 0;
            // The first 200 letters are enough to measure the vocabulary. Words are lowered, so
            // "The" and "the" count once.
            if (index < 200) {
                static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
                for (auto it = word.globalMatch(plain); it.hasNext();)
                    words.insert(it.next().captured().toLower());
            }
        }
        QVERIFY2(replies > count / 4, qPrintable(QString::number(replies)));
        // Allows 8 to 12 percent around the intended tenth. Multiplying before the division keeps
        // the integer result exact enough for small shares.
        QVERIFY2(withAttachments >= count * 8 / 100 && withAttachments <= count * 12 / 100,
                 qPrintable(QString::number(withAttachments)));
        QVERIFY2(words.size() > 300, qPrintable(QString::number(words.size())));
        // Seed, count and text kind must equal those of the first generator, as the comparison is
        // of complete messages.
        MessageGenerator segment(9, count, MessageGenerator::Text::long6k);
        segment.skipTo(MessageGenerator::kSegment);
        for (const QJsonObject &expected : std::as_const(secondSegment))
            QCOMPARE(segment.next(), expected);
    }

    void labelListCarriesColouredUserLabels()
    {
        MessageGenerator gen(1, 10);
        // Exactly six hexadecimal digits in lower case, so a short form or capital letters would
        // fail.
        static const QRegularExpression hex(QStringLiteral("^#[0-9a-f]{6}$"));
        int coloured = 0;
        for (const auto &value : gen.labels()) {
            const QJsonObject label = value.toObject();
            QVERIFY(!label.value(QStringLiteral("id")).toString().isEmpty());
            QVERIFY(!label.value(QStringLiteral("name")).toString().isEmpty());
            // A label may have no colour, but one that has it must be a user label with both a
            // background and a text colour.
            if (!label.contains(QStringLiteral("color")))
                continue;
            QCOMPARE(label.value(QStringLiteral("type")).toString(), QStringLiteral("user"));
            const QJsonObject colour = label.value(QStringLiteral("color")).toObject();
            QVERIFY(hex.match(colour.value(QStringLiteral("backgroundColor")).toString()).hasMatch());
            QVERIFY(hex.match(colour.value(QStringLiteral("textColor")).toString()).hasMatch());
            ++coloured;
        }
        QVERIFY(coloured > 0);
    }

    void dateHeaderForm_data()
    {
        QTest::addColumn<qint64>("ms");
        // The offset is in minutes east of UTC, negative to the west.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("epoch") << qint64(0) << 0 << QStringLiteral("Thu, 1 Jan 1970 00:00:00 +0000");
        // The instant is midnight UTC on 29 February 2000. Sixty minutes move the clock to 01:00
        // and give the suffix +0100.
        QTest::newRow("leap day ahead of UTC") << qint64(951782400000) << 60
                                               << QStringLiteral("Tue, 29 Feb 2000 01:00:00 +0100");
        // Midnight UTC on 1 January 2024 less 300 minutes is 19:00 the day before, so weekday,
        // day, month and year all have to change with the offset.
        QTest::newRow("behind UTC crosses the year") << qint64(1704067200000) << -300
                                                     << QStringLiteral("Sun, 31 Dec 2023 19:00:00 -0500");
        // 330 minutes are 5 hours and 30 minutes, written +0530. The day of the month has no
        // leading zero.
        QTest::newRow("half-hour zone") << qint64(1704067200000) << 330
                                        << QStringLiteral("Mon, 1 Jan 2024 05:30:00 +0530");
    }

    void dateHeaderForm()
    {
        QFETCH(qint64, ms);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        QCOMPARE(MimeJson::rfc2822Date(ms, offset), expected);
    }

    void charsetEncodingReplacesWhatTheCharsetLacks_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // Latin-1 has é as E9 but no euro sign, which turns into a question mark.
        QTest::newRow("latin-1") << QStringLiteral("iso-8859-1") << QStringLiteral("café €") << QByteArray("caf\xe9 ?");
        // This charset does have the euro sign, at 80, and curly quotes at 93 and 94. The literal
        // is split because a hex escape would otherwise take in the digits 4 and 5.
        QTest::newRow("cp1252") << QStringLiteral("windows-1252") << QStringLiteral("“45 €”")
                                << QByteArray("\x93" "45 \x80\x94");
        // One character is replaced by one question mark, although ï takes two bytes in UTF-8.
        QTest::newRow("ascii") << QStringLiteral("us-ascii") << QStringLiteral("naïve") << QByteArray("na?ve");
        // The capital letters show that charset names are matched in any case.
        QTest::newRow("utf-8") << QStringLiteral("UTF-8") << QStringLiteral("é") << QByteArray("\xc3\xa9");
    }

    void charsetEncodingReplacesWhatTheCharsetLacks()
    {
        QFETCH(QString, charset);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(MimeJson::encode(text, charset), expected);
    }

    void incomingReplyJoinsTheThreadItAnswers()
    {
        MessageGenerator gen(9, 50);
        QJsonObject first;
        // The loop runs on after a candidate is found, so the generator has reached its end when
        // incoming() is called.
        while (!gen.atEnd()) {
            const QJsonObject m = gen.next();
            if (first.isEmpty() && !textOf(m, QStringLiteral("text/plain")).isEmpty())
                first = m;
        }
        const QStringList labels{QStringLiteral("INBOX"), QStringLiteral("UNREAD")};
        // The mailbox used the indices 0 to 49, so 50 is the next free one, and the time lies one
        // second past endTimeMs().
        const QJsonObject reply = gen.incoming(50, MessageGenerator::endTimeMs() + 1000, labels, first);
        QCOMPARE(reply.value(QStringLiteral("threadId")), first.value(QStringLiteral("threadId")));
        QCOMPARE(reply.value(QStringLiteral("labelIds")).toArray(), QJsonArray::fromStringList(labels));
        const QJsonObject payload = reply.value(QStringLiteral("payload")).toObject();
        // The link to the answered message is its Message-ID header, not the id in the JSON.
        QCOMPARE(headerValue(payload, QStringLiteral("In-Reply-To")),
                 headerValue(first.value(QStringLiteral("payload")).toObject(), QStringLiteral("Message-ID")));
        QVERIFY(headerValue(payload, QStringLiteral("To")).contains(gen.accountAddress()));
        // The reply shares the thread but must still be a message with its own id.
        QVERIFY(reply.value(QStringLiteral("id")) != first.value(QStringLiteral("id")));

        // Without a message to answer, the new mail opens its own thread and has no In-Reply-To
        // header.
        const QJsonObject fresh = gen.incoming(51, MessageGenerator::endTimeMs() + 2000, labels);
        QCOMPARE(fresh.value(QStringLiteral("threadId")), fresh.value(QStringLiteral("id")));
        QVERIFY(headerValue(fresh.value(QStringLiteral("payload")).toObject(), QStringLiteral("In-Reply-To")).isEmpty());
    }
};

QH_TEST(MessageGeneratorTests)
#include "MessageGeneratorTests.moc"
