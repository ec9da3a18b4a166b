/*
 * Checks how a compose draft is stored and reopened: as JSON, as part of a window request, and as
 * a database row. Most tests take one full draft, change a single thing and compare the result. A
 * row carries the draft twice, in plain columns and as JSON; reading prefers the JSON, falls back
 * to the columns if the JSON is unusable, and takes attachments from the column in either case.
 * The remaining tests cover the quoted text in plain and HTML form and the conversion of HTML rows
 * to text.
 */
#include "OutgoingTestSupport.h"
#include "TestMain.h"

#include "outgoing/ComposeDraft.h"

#include <QJsonDocument>
#include <QTest>

// Qt Test needs these registrations to carry the types through data columns and fetch them again.
Q_DECLARE_METATYPE(ComposeDraft)
Q_DECLARE_METATYPE(ComposeQuote)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Written in upper case without braces because that is the form in which drafts write their id, so
// it can be compared directly with a row's id.
const QString draftId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

AttachmentRecord stored()
{
    AttachmentRecord r;
    r.id = 7;
    r.messageId = QStringLiteral("m1");
    r.attachmentId = QStringLiteral("att-1");
    r.filename = QStringLiteral("plan.pdf");
    r.mimeType = QStringLiteral("application/pdf");
    r.sizeBytes = 2048;
    return r;
}

// Every optional field is set, so a field lost in storage shows up as a difference. Tests also use
// it as the valid starting point from which they remove or damage one thing.
ComposeDraft fullDraft()
{
    ComposeDraft d;
    d.id = QUuid::fromString(draftId);
    d.to = QStringLiteral("\"Doe, Jane\" <jane@example.com>, bob@example.com");
    d.cc = QStringLiteral("carol@example.com");
    d.bcc = QStringLiteral("dave@example.com");
    d.subject = QStringLiteral("Re: Plans – Grüße");
    d.body = QStringLiteral("Sounds good.\nSee you");
    // The length is passed explicitly because the first byte is zero, which would otherwise end
    // the data at once. The bytes are also not valid UTF-8, so they cannot be stored as ordinary
    // JSON text.
    d.richBody = QByteArray("\x00\x01\xFFrich\xC3\xA9", 10);
    d.quote = ComposeQuote{QStringLiteral("On Jan 5, Ann wrote:"), QStringLiteral("Lunch?"), false};
    d.threadId = QStringLiteral("t1");
    d.replyToMessageId = QStringLiteral("m1");
    d.sourceThreadId = QStringLiteral("t1");
    d.noReplyReminderDays = 3;
    d.attachments = {OutgoingAttachment::fromOriginal(stored()), fileAttachment()};
    d.revision = 7;
    return d;
}

// Input that does not parse yields an empty object, so a later check for a key fails instead of
// crashing.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Thread and message ids differ from those of the full draft, so a test can tell whether a value
// came from the columns or from the JSON. The body already includes quoted lines, as a plain row
// stores them.
DraftRecord columnsRow()
{
    DraftRecord row = DraftRecord::make(draftId, QStringLiteral("t-column"), QStringLiteral("m-column"),
                                        QStringLiteral("to@example.com"), QStringLiteral("cc@example.com"),
                                        QStringLiteral("bcc@example.com"), QStringLiteral("Subject"),
                                        QStringLiteral("Body as stored\n\n> quoted"), false,
                                        {OutgoingAttachment::fromOriginal(stored())}, std::nullopt, qint64(2));
    return row;
}

} // namespace

class ComposeDraftTests : public QObject {
    Q_OBJECT

private slots:
    // Each row names the keys that must be missing from the JSON. A blank draft leaves out all six
    // optional ones, and the full draft none.
    void roundTrip_data()
    {
        QTest::addColumn<ComposeDraft>("draft");
        QTest::addColumn<QStringList>("absentKeys");
        QTest::newRow("blank") << ComposeDraft{}
                               << QStringList{"richBody",         "quote",          "threadId",
                                              "replyToMessageId", "sourceThreadId", "noReplyReminderDays"};
        QTest::newRow("every field") << fullDraft() << QStringList{};
        ComposeDraft forward = fullDraft();
        forward.quote = ComposeQuote{QStringLiteral("---------- Forwarded message ----------"), QString(), true};
        // An empty rich body is another case than no rich body: richBody is not among this row's
        // absent keys, whereas the blank draft lists it.
        forward.richBody = QByteArray();
        forward.threadId.reset();
        forward.noReplyReminderDays.reset();
        QTest::newRow("forward, empty rich body") << forward << QStringList{"threadId", "noReplyReminderDays"};
    }
    void roundTrip()
    {
        QFETCH(ComposeDraft, draft);
        QFETCH(QStringList, absentKeys);
        const QByteArray json = draft.encode();
        const QJsonObject written = object(json);
        for (const QString &key : absentKeys)
            QVERIFY2(!written.contains(key), qPrintable(key));
        // Required keys are written even for a blank draft. They have to be, because reading
        // refuses a draft in which one of them is missing.
        for (const char *key : {"id", "to", "cc", "bcc", "subject", "body", "attachments", "revision"})
            QVERIFY2(written.contains(QLatin1String(key)), key);
        QVERIFY(written.value("id").toString() == draft.id.toString(QUuid::WithoutBraces).toUpper());
        const std::optional<ComposeDraft> read = ComposeDraft::decode(json);
        QVERIFY(read);
        QCOMPARE(*read, draft);
        // Equal drafts must have equal hashes, or a draft that was read back would not be found
        // under its original in a hash.
        QCOMPARE(qHash(*read), qHash(draft));

        const ComposeWindowRequest request{QStringLiteral("user-1"), draft};
        const auto readRequest = ComposeWindowRequest::decode(request.encode());
        QVERIFY(readRequest);
        QCOMPARE(*readRequest, request);
    }

    // Each row replaces or removes one key of a full, readable draft, so the outcome depends on
    // that key alone. Required keys must be there and not null; for optional keys, missing and
    // null are both accepted. A value of the wrong type is refused even for an optional key.
    void readForms_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        QTest::addColumn<bool>("readable");
        const QJsonValue removed(QJsonValue::Undefined);
        for (const char *key : {"id", "to", "cc", "bcc", "subject", "body", "attachments", "revision"}) {
            QTest::addRow("%s missing", key) << key << removed << false;
            QTest::addRow("%s null", key) << key << QJsonValue(QJsonValue::Null) << false;
        }
        for (const char *key :
             {"richBody", "quote", "threadId", "replyToMessageId", "sourceThreadId", "noReplyReminderDays"}) {
            QTest::addRow("%s missing", key) << key << removed << true;
            QTest::addRow("%s null", key) << key << QJsonValue(QJsonValue::Null) << true;
        }
        // QUuid itself accepts an id in braces, so the reader has to be stricter than a plain
        // conversion. Lower case, tested below, is still allowed.
        QTest::newRow("id in braces") << "id" << QJsonValue("{" + draftId + "}") << false;
        QTest::newRow("id without hyphens") << "id" << QJsonValue(QString(draftId).remove(u'-')) << false;
        QTest::newRow("id not hexadecimal") << "id" << QJsonValue("0F8FAD5B-D9CB-469F-A165-70867728950G") << false;
        QTest::newRow("id in lower case") << "id" << QJsonValue(draftId.toLower()) << true;
        QTest::newRow("revision as text") << "revision" << QJsonValue("7") << false;
        // A fraction is refused, not rounded to 7 or 8.
        QTest::newRow("revision a fraction") << "revision" << QJsonValue(7.5) << false;
        QTest::newRow("to a number") << "to" << QJsonValue(1) << false;
        QTest::newRow("attachments an object") << "attachments" << QJsonValue(QJsonObject()) << false;
        QTest::newRow("attachment without source")
            << "attachments" << QJsonValue(QJsonArray{QJsonObject{{"id", draftId}, {"filename", "a"}}}) << false;
        QTest::newRow("rich body not base64") << "richBody" << QJsonValue("@@@@") << false;
        // Base64 is read strictly: a space inside the text is an error and not skipped. The next
        // row has six characters, which need two padding signs to reach a multiple of four, and is
        // refused without them.
        QTest::newRow("rich body with a space") << "richBody" << QJsonValue("QUJD RA==") << false;
        QTest::newRow("rich body without padding") << "richBody" << QJsonValue("QUJDRA") << false;
        QTest::newRow("rich body a number") << "richBody" << QJsonValue(3) << false;
        QTest::newRow("quote without isForward")
            << "quote" << QJsonValue(QJsonObject{{"header", "h"}, {"text", "t"}}) << false;
        QTest::newRow("quote isForward as text")
            << "quote" << QJsonValue(QJsonObject{{"header", "h"}, {"text", "t"}, {"isForward", "true"}}) << false;
        QTest::newRow("threadId a number") << "threadId" << QJsonValue(5) << false;
        // Unknown keys are ignored, so a draft with extra keys can still be opened.
        QTest::newRow("an unknown key") << "extra" << QJsonValue("ignored") << true;
    }
    void readForms()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, readable);
        QJsonObject json = fullDraft().toJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        const std::optional<ComposeDraft> read = ComposeDraft::decode(text(json));
        QCOMPARE(read.has_value(), readable);
        // A request whose draft cannot be read is unreadable as a whole.
        const QJsonObject request{{"userId", "user-1"}, {"draft", json}};
        QCOMPARE(ComposeWindowRequest::decode(text(request)).has_value(), readable);
    }

    // Documents that fail as a whole, from empty input to a request in which one of its two parts
    // is missing.
    void unreadableDocuments_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << fullDraft().encode().chopped(5);
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("request without userId") << text(QJsonObject{{"draft", fullDraft().toJson()}});
        QTest::newRow("request without draft") << QByteArray(R"({"userId":"u"})");
    }
    void unreadableDocuments()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!ComposeWindowRequest::decode(json));
        // All rows but the one that contains userId are tried as a bare draft as well. The request
        // that holds only a draft is among them, and must not be mistaken for the draft inside it.
        if (!json.contains("userId"))
            QVERIFY(!ComposeDraft::decode(json));
    }

    void equality()
    {
        ComposeDraft a = fullDraft();
        ComposeDraft b = a;
        QCOMPARE(a, b);
        // Drafts with the same content but another revision are different, and so are drafts that
        // differ in nothing but their id.
        b.revision = a.revision + 1;
        QVERIFY(a != b);
        b = a;
        b.id = QUuid::createUuid();
        QVERIFY(a != b);
        QVERIFY(ComposeDraft{} != ComposeDraft{}); // fresh ids
        const ComposeWindowRequest r1{QStringLiteral("u1"), a}, r2{QStringLiteral("u2"), a};
        QVERIFY(r1 != r2);
    }

    // A reply puts its header above the text and marks each line of the text; a forward has the
    // header, an empty line and the text unmarked. The HTML form has the same split: a reply wraps
    // the text in a blockquote, a forward puts everything in one block with line breaks.
    void quotes_data()
    {
        QTest::addColumn<ComposeQuote>("quote");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("html");
        const QString replyOpen = QStringLiteral("<div class=\"gmail_quote\"><div>");
        const QString replyMiddle =
            QStringLiteral("</div><blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;border-left:1px #ccc "
                           "solid;padding-left:1ex\">");
        const QString replyClose = QStringLiteral("</blockquote></div>");
        // The empty line in the middle also gets the marker and its trailing space, so the quote
        // is not broken in two.
        QTest::newRow("reply with an empty line")
            << ComposeQuote{"On Monday, Ann wrote:", "one\n\ntwo", false} << "On Monday, Ann wrote:\n> one\n> \n> two"
            << replyOpen + "On Monday, Ann wrote:" + replyMiddle + "one<br><br>two" + replyClose;
        QTest::newRow("reply of empty text")
            << ComposeQuote{"H", "", false} << "H\n> " << replyOpen + "H" + replyMiddle + replyClose;
        // The text is split at line feeds, so one at the end leaves an empty last line, which is
        // marked too. Empty text likewise gives one marked line.
        QTest::newRow("reply ending in a line feed")
            << ComposeQuote{"H", "a\n", false} << "H\n> a\n> " << replyOpen + "H" + replyMiddle + "a<br>" + replyClose;
        // Only the line feed separates lines. The carriage return stays at the end of its line in
        // the plain form and before the break in the HTML.
        QTest::newRow("reply with carriage returns") << ComposeQuote{"H", "a\r\nb", false} << "H\n> a\r\n> b"
                                                     << replyOpen + "H" + replyMiddle + "a\r<br>b" + replyClose;
        // The plain form is left as it is. In HTML the angle brackets and ampersands are escaped,
        // so an entity already in the text is shown literally, while double quotes are left alone.
        QTest::newRow("markup and entities escaped")
            << ComposeQuote{"Ann <ann@x> wrote:", "1 < 2 & 3 > 2, &amp; \"quoted\"", false}
            << "Ann <ann@x> wrote:\n> 1 < 2 & 3 > 2, &amp; \"quoted\""
            << replyOpen + "Ann &lt;ann@x&gt; wrote:" + replyMiddle + "1 &lt; 2 &amp; 3 &gt; 2, &amp;amp; \"quoted\""
                   + replyClose;
        QTest::newRow("forward with three header lines")
            << ComposeQuote{"---------- Forwarded message ----------\nFrom: ann@x\nDate: today", "Body\nline", true}
            << "---------- Forwarded message ----------\nFrom: ann@x\nDate: today\n\nBody\nline"
            << "<div class=\"gmail_quote\">---------- Forwarded message ----------<br>From: ann@x<br>Date: "
               "today<br><br>Body<br>line</div>";
    }
    void quotes()
    {
        QFETCH(ComposeQuote, quote);
        QFETCH(QString, plain);
        QFETCH(QString, html);
        QCOMPARE(quote.plain(), plain);
        QCOMPARE(quote.html(), html);
    }

    // The body column holds the draft's text or the given HTML, with the quote appended in the
    // same format. Plain text is joined to the quote by an empty line, HTML by a single break.
    void record_data()
    {
        QTest::addColumn<bool>("withQuote");
        QTest::addColumn<std::optional<QString>>("html");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("isHtml");
        const ComposeQuote quote = *fullDraft().quote;
        QTest::newRow("plain, no quote") << false << std::optional<QString>() << "Sounds good.\nSee you" << false;
        QTest::newRow("plain with quote")
            << true << std::optional<QString>() << "Sounds good.\nSee you\n\n" + quote.plain() << false;
        QTest::newRow("html, no quote") << false << std::optional<QString>("<b>Sounds</b> good.")
                                        << "<b>Sounds</b> good." << true;
        QTest::newRow("html with quote") << true << std::optional<QString>("<b>Sounds</b> good.")
                                         << "<b>Sounds</b> good.<br>" + quote.html() << true;
        // It is the presence of the HTML that selects the format, not its content: an empty HTML
        // text gives an empty HTML body and does not fall back to the plain one.
        QTest::newRow("empty html is still html") << false << std::optional<QString>("") << "" << true;
    }
    void record()
    {
        QFETCH(bool, withQuote);
        QFETCH(std::optional<QString>, html);
        QFETCH(QString, body);
        QFETCH(bool, isHtml);
        ComposeDraft draft = fullDraft();
        if (!withQuote)
            draft.quote.reset();
        const DraftRecord row = draft.record(html);
        QCOMPARE(row.id, draftId);
        QCOMPARE(row.body, body);
        QCOMPARE(row.isHtml, isHtml);
        QCOMPARE(row.status, DraftRecord::Status::editing);
        QCOMPARE(row.threadId, draft.threadId);
        QCOMPARE(row.inReplyToMessageId, draft.replyToMessageId);
        QCOMPARE(row.toRecipients, draft.to);
        QCOMPARE(row.ccRecipients, draft.cc);
        QCOMPARE(row.bccRecipients, draft.bcc);
        QCOMPARE(row.subject, draft.subject);
        QCOMPARE(row.attachments, draft.attachments);
        QCOMPARE(row.noReplyDays, draft.noReplyReminderDays);
        // A freshly made row has no link to a server draft, no sync time and no send time.
        QVERIFY(!row.gmailDraftId && !row.gmailMessageId && !row.syncedAt && !row.sendAt);
        QVERIFY(row.compose);
        // The row reopens as exactly the draft, quote and rich body included.
        QCOMPARE(ComposeDraft::fromRecord(row), std::optional<ComposeDraft>(draft));
    }

    // Each broken variant starts again from the good JSON, so one fault is tested at a time. Any
    // fault makes the reader ignore the whole JSON instead of using the fields that are still
    // readable.
    void fromRecord_data()
    {
        QTest::addColumn<std::optional<QString>>("compose"); // none: no JSON in the row
        QTest::addColumn<bool>("fromJson");
        const QJsonObject good = fullDraft().toJson();
        QTest::newRow("no JSON") << std::optional<QString>() << false;
        QTest::newRow("empty JSON column") << std::optional<QString>("") << false;
        QTest::newRow("readable JSON") << std::optional<QString>(QString::fromUtf8(text(good))) << true;
        QJsonObject broken = good;
        broken.remove("revision");
        QTest::newRow("JSON without revision") << std::optional<QString>(QString::fromUtf8(text(broken))) << false;
        broken = good;
        broken.remove("attachments");
        QTest::newRow("JSON without attachments") << std::optional<QString>(QString::fromUtf8(text(broken))) << false;
        broken = good;
        broken.insert("id", "{" + draftId + "}");
        QTest::newRow("JSON id in braces") << std::optional<QString>(QString::fromUtf8(text(broken))) << false;
        broken = good;
        broken.insert("richBody", "not*base64");
        QTest::newRow("JSON with bad base64") << std::optional<QString>(QString::fromUtf8(text(broken))) << false;
        QTest::newRow("not JSON") << std::optional<QString>("{\"id\":") << false;
    }
    void fromRecord()
    {
        QFETCH(std::optional<QString>, compose);
        QFETCH(bool, fromJson);
        DraftRecord row = columnsRow();
        // A row that has no JSON keeps the column as the helper left it, which is a different case
        // from an empty text in the column.
        if (compose)
            row.compose = compose->toUtf8();
        const std::optional<ComposeDraft> draft = ComposeDraft::fromRecord(row);
        QVERIFY(draft);
        // Attachments always come from the column.
        QCOMPARE(draft->attachments, row.attachments);
        if (fromJson) {
            ComposeDraft expected = fullDraft();
            expected.attachments = row.attachments;
            QCOMPARE(*draft, expected); // the JSON's thread wins over the column's
            return;
        }
        // The fallback fills what the columns hold; the other fields keep the values of a new
        // draft. The body is taken as stored, with the quoted lines still in it, since they are
        // not split off into a quote again.
        ComposeDraft expected;
        expected.id = QUuid::fromString(draftId);
        expected.to = row.toRecipients;
        expected.cc = row.ccRecipients;
        expected.bcc = row.bccRecipients;
        expected.subject = row.subject;
        expected.body = row.body;
        expected.threadId = row.threadId;
        expected.replyToMessageId = row.inReplyToMessageId;
        expected.noReplyReminderDays = row.noReplyDays;
        expected.attachments = row.attachments;
        QCOMPARE(*draft, expected);
    }

    void fromRecordThreadAndId()
    {
        DraftRecord row = columnsRow();
        ComposeDraft withoutThread = fullDraft();
        withoutThread.threadId.reset();
        row.compose = withoutThread.encode();
        // The column supplies the thread when readable JSON has none. If both have one, the JSON
        // wins, as the test above shows.
        QCOMPARE(ComposeDraft::fromRecord(row)->threadId, std::optional<QString>("t-column"));

        // A row id that is no UUID: only readable JSON gives a draft, with
        // the JSON's id.
        row.id = QStringLiteral("auto-1");
        // Readable JSON is enough on its own, so the row's unusable id does no harm. Once the JSON
        // is removed, the id must come from the row, and without a valid one there is no draft.
        QCOMPARE(ComposeDraft::fromRecord(row)->id, withoutThread.id);
        row.compose.reset();
        QVERIFY(!ComposeDraft::fromRecord(row));
        // The row's id follows the same rules as the id in JSON: braces are refused and lower case
        // is accepted.
        row.id = QStringLiteral("{") + draftId + QStringLiteral("}");
        QVERIFY(!ComposeDraft::fromRecord(row));
        row.id = draftId.toLower();
        QCOMPARE(ComposeDraft::fromRecord(row)->id, QUuid::fromString(draftId));
    }

    // A draft rebuilt from an HTML row reads as text: breaks and blocks become
    // line feeds and entities are decoded, instead of tags left in the text
    // or words run together.
    void fromHtmlRow_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("body");
        QTest::newRow("breaks and blocks") << "<div>Hello<br>world</div><div>Bye</div>"
                                           << "Hello\nworld\nBye";
        QTest::newRow("entities") << "Ann &amp; Bob &lt;3 &#65;"
                                  << "Ann & Bob <3 A";
        // The break and the closing div after the header become line feeds, and the blockquote
        // tags become spaces that are folded away. The quoted text thus returns without the marker
        // a plain quote would have.
        QTest::newRow("quote markup") << "Yes<br>" + ComposeQuote{"On Monday, Ann wrote:", "Lunch?", false}.html()
                                      << "Yes\nOn Monday, Ann wrote:\nLunch?";
        QTest::newRow("script and style dropped") << "<style>p{}</style><p>Hi</p><script>x()</script>"
                                                  << "Hi";
    }
    void fromHtmlRow()
    {
        QFETCH(QString, html);
        QFETCH(QString, body);
        DraftRecord row = columnsRow();
        // The flag marks the body as HTML. The row has no JSON added here, so the body must come
        // from the column and pass through the conversion to text.
        row.isHtml = true;
        row.body = html;
        QCOMPARE(ComposeDraft::fromRecord(row)->body, body);
    }
};

QH_TEST(ComposeDraftTests)
#include "ComposeDraftTests.moc"
