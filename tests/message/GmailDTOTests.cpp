/*
 * Checks that Gmail replies decode into their DTO structs, that bad replies fail with a message
 * naming the type and the key path, and that the structs have the expected JSON form. Decoding
 * tests start from a JSON literal and look at single fields, while the failure rows all pass
 * through one test that picks the type by name and compares the start of the message. The wire
 * form rows go the other way: they build structs by hand and state the JSON for them. Absent, null
 * and empty values are kept apart throughout, since a present empty list or string is written and
 * an absent one is not. The last tests cover header lookup, quote bodies and label colours.
 */
#include "TestMain.h"
#include "TestSupport.h"
#include "WireTestSupport.h"

#include "message/GmailDTO.h"

#include <QSet>
#include <QTest>

// Decodes `json` as `T` and returns the failure text, or the empty text when it
// decoded.
template<typename T>
static QString failureOf(const QByteArray &json)
{
    // Only a JsonDecodeError becomes text; another exception would escape into the calling test.
    // The decoded value is dropped, because callers want to know just whether and how decoding
    // failed.
    try {
        Wire::decode<T>(json);
        return {};
    } catch (const JsonDecodeError &e) {
        return e.message();
    }
}

class GmailDTOTests : public QObject {
    Q_OBJECT
private slots:
    // Only the two ids are required. A null value and a missing key both end as an absent
    // optional: labelIds and quoteTrim are null here, while snippet, payload and the rest are not
    // there at all. The unknown key x must not make the decode fail.
    void minimalMessageHasEveryOtherFieldAbsent()
    {
        const GmailMessage m = Wire::decode<GmailMessage>(J("{'id':'m1','threadId':'t1','labelIds':null,'quoteTrim':null,'x':1}"));
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.threadId, QStringLiteral("t1"));
        QVERIFY(!m.labelIds);
        QVERIFY(!m.snippet);
        QVERIFY(!m.historyId);
        QVERIFY(!m.internalDate);
        QVERIFY(!m.sizeEstimate);
        QVERIFY(!m.payload);
        QVERIFY(!m.quoteTrim);
    }

    // Nested parts, headers and bodies are decoded along with the message. The reply holds two
    // child parts, one with inline data and one that carries just an attachment id, so both shapes
    // of body are reached.
    void fullMessageDecodesEveryField()
    {
        const GmailMessage m = Wire::decode<GmailMessage>(J("{"
            "'id':'m1','threadId':'t1','labelIds':['INBOX','UNREAD'],'snippet':'a &amp; b',"
            "'historyId':'991','internalDate':'1700000000000','sizeEstimate':2048,"
            "'quoteTrim':{},"
            "'payload':{'partId':'','mimeType':'multipart/mixed','filename':'',"
            "'headers':[{'name':'From','value':'A <a@x.org>'}],"
            "'parts':[{'partId':'0','mimeType':'text/plain','body':{'size':3,'data':'aGk'}},"
            "{'partId':'1','mimeType':'image/png','filename':'p.png',"
            "'body':{'size':10,'attachmentId':'ATT'}}]}}"));
        QCOMPARE(*m.labelIds, (QStringList{"INBOX", "UNREAD"}));
        // Decoding leaves the text as sent: the entity in the snippet is not turned into an
        // ampersand here. Likewise the history id and the internal date remain strings although
        // they hold digits, and the body data further down stays in its encoded form.
        QCOMPARE(*m.snippet, QStringLiteral("a &amp; b"));
        QCOMPARE(*m.historyId, QStringLiteral("991"));
        QCOMPARE(*m.internalDate, QStringLiteral("1700000000000"));
        QCOMPARE(*m.sizeEstimate, 2048);
        // An empty object is present, not absent. So quoteTrim itself has a value while its
        // trimmed text has none, which is a different state from the null quoteTrim of the minimal
        // message.
        QVERIFY(m.quoteTrim);
        QVERIFY(!m.quoteTrim->trimmed);
        QCOMPARE(m.payload->parts->size(), 2);
        QCOMPARE(*m.payload->parts->at(0).body->data, QStringLiteral("aGk"));
        QCOMPARE(*m.payload->parts->at(1).body->attachmentId, QStringLiteral("ATT"));
        QCOMPARE(*m.payload->parts->at(1).body->size, 10);
        // The reply spells the header From, so this lookup in lower case works only if names are
        // compared without regard to case.
        QCOMPARE(*m.payload->header(u"from"), QStringLiteral("A <a@x.org>"));
    }

    // Each row gives a type name, a broken reply and the start of the message it must cause. Paths
    // join object keys with dots and put array positions in brackets counted from zero, so the
    // second entry of labelIds is reported as labelIds[1].
    void malformedRepliesFailWithTypeName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        QTest::newRow("size estimate as string") << "GmailMessage" << J("{'id':'a','threadId':'t','sizeEstimate':'12'}")
                                                 << "GmailMessage: key \"sizeEstimate\": expected an integer, found a string";
        QTest::newRow("history id as number") << "GmailMessage" << J("{'id':'a','threadId':'t','historyId':12}")
                                              << "GmailMessage: key \"historyId\"";
        // A number with a fraction is refused rather than cut to 1. The fault sits two objects
        // deep, so the row also pins the full path payload.body.size.
        QTest::newRow("fractional size") << "GmailMessage"
                                         << J("{'id':'a','threadId':'t','payload':{'body':{'size':1.5}}}")
                                         << "GmailMessage: key \"payload.body.size\": expected an integer";
        // For a required key, null counts as missing and gives the same wording as a key that is
        // not there.
        QTest::newRow("null required id") << "GmailMessage" << J("{'id':null,'threadId':'t'}")
                                          << "GmailMessage: key \"id\": required value is missing";
        QTest::newRow("header without value") << "GmailMessage"
                                              << J("{'id':'a','threadId':'t','payload':{'headers':[{'name':'X'}]}}")
                                              << "GmailMessage: key \"payload.headers[0].value\"";
        QTest::newRow("parts as object") << "GmailMessage" << J("{'id':'a','threadId':'t','payload':{'parts':{}}}")
                                         << "GmailMessage: key \"payload.parts\": expected an array, found an object";
        QTest::newRow("label id as number") << "GmailMessage" << J("{'id':'a','threadId':'t','labelIds':['A',3]}")
                                            << "GmailMessage: key \"labelIds[1]\"";
        // One bad entry makes the whole reply fail instead of being skipped: the first message is
        // complete, and the error names index 1.
        QTest::newRow("batch message without thread") << "MessageBatchResponse"
                                                      << J("{'messages':[{'id':'a','threadId':'t'},{'id':'b'}]}")
                                                      << "MessageBatchResponse: key \"messages[1].threadId\": required value is missing";
        // The change has label ids but no message. The message object is required in a change,
        // even though the thread id inside it may be left out, as the history page test shows.
        QTest::newRow("history change without message")
            << "HistoryResponse" << J("{'history':[{'id':'5','labelsAdded':[{'labelIds':['X']}]}]}")
            << "HistoryResponse: key \"history[0].labelsAdded[0].message\": required value is missing";
        QTest::newRow("profile without history id") << "GmailProfile" << J("{'emailAddress':'a@b.c'}")
                                                    << "GmailProfile: key \"historyId\": required value is missing";
        QTest::newRow("label without name") << "LabelsResponse" << J("{'labels':[{'id':'L'}]}")
                                            << "LabelsResponse: key \"labels[0].name\": required value is missing";
        QTest::newRow("label color as text") << "GmailLabel" << J("{'id':'L','name':'n','color':'#fff'}")
                                             << "GmailLabel: key \"color\": expected an object";
        QTest::newRow("list ref without thread") << "MessageListResponse" << J("{'messages':[{'id':'a'}]}")
                                                 << "MessageListResponse: key \"messages[0].threadId\"";
        // Text that is no JSON at all has no key to name, so the message goes straight from the
        // type to the fault. In the next row the JSON is valid but its top level is an array, and
        // the word value stands where a key path would be.
        QTest::newRow("not json") << "HistoryResponse" << QByteArray("{") << "HistoryResponse: invalid JSON";
        QTest::newRow("top level array") << "LabelsResponse" << QByteArray("[]") << "LabelsResponse: value: expected an object";
    }

    // A test row can hold a type's name but not the type, so this chain maps the name to a
    // template instance. A new type in the rows needs a branch here: without one the failure text
    // stays empty and cannot start with the expected text.
    void malformedRepliesFailWithTypeName()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString failure;
        if (type == u"GmailMessage")
            failure = failureOf<GmailMessage>(json);
        else if (type == u"MessageBatchResponse")
            failure = failureOf<MessageBatchResponse>(json);
        else if (type == u"HistoryResponse")
            failure = failureOf<HistoryResponse>(json);
        else if (type == u"GmailProfile")
            failure = failureOf<GmailProfile>(json);
        else if (type == u"LabelsResponse")
            failure = failureOf<LabelsResponse>(json);
        else if (type == u"GmailLabel")
            failure = failureOf<GmailLabel>(json);
        else if (type == u"MessageListResponse")
            failure = failureOf<MessageListResponse>(json);
        // Comparing the start only lets a row stop after the key path where the rest of the
        // wording doesn't matter. A reply that decodes by mistake gives an empty text and fails
        // here too.
        QVERIFY2(failure.startsWith(expected), qPrintable(failure));
    }

    // A batch in which no message could be fetched has no messages key. That must leave the list
    // absent and still deliver the failures, each with its id and error text.
    void batchWithErrorsOnlyDecodes()
    {
        const auto r = Wire::decode<MessageBatchResponse>(J("{'errors':[{'id':'m9','error':'Not Found'}]}"));
        QVERIFY(!r.messages);
        QCOMPARE(*r.errors, (QList<MessageBatchResponse::Failure>{{"m9", "Not Found"}}));
    }

    // A page can mix kinds of change: the first record only adds a message, the second only
    // removes labels, and the lists a record does not name stay absent.
    void historyPageDecodes()
    {
        const auto r = Wire::decode<HistoryResponse>(J("{'historyId':'120','nextPageToken':'p2','history':["
            "{'id':'101','messagesAdded':[{'message':{'id':'m1','threadId':'t1','labelIds':['INBOX']}}]},"
            "{'id':'102','labelsRemoved':[{'message':{'id':'m1'}}]}]}"));
        QCOMPARE(*r.historyId, QStringLiteral("120"));
        QCOMPARE(*r.nextPageToken, QStringLiteral("p2"));
        QCOMPARE(r.history->size(), 2);
        // Label ids occur at two levels, on the message and on the change itself. Here they are on
        // the message alone, so the change's own list must stay absent rather than be filled from
        // the message.
        const auto &added = r.history->at(0).messagesAdded->at(0);
        QCOMPARE(*added.message.labelIds, QStringList{"INBOX"});
        QVERIFY(!added.labelIds);
        const auto &removed = r.history->at(1).labelsRemoved->at(0);
        QVERIFY(!removed.labelIds);
        // A message inside a history change may come with nothing but its id, unlike a
        // GmailMessage, which fails to decode without a thread id.
        QVERIFY(!removed.message.threadId);
        QVERIFY(!r.history->at(1).messagesAdded);
    }

    // Partly filled replies: the profile has one of its two totals, and the label has one
    // visibility setting and one of two colours. The fields left out must be absent, not zero or
    // empty.
    void profileAndLabelsDecode()
    {
        const auto p = Wire::decode<GmailProfile>(J("{'emailAddress':'me@x.org','messagesTotal':5,'historyId':'77'}"));
        QCOMPARE(*p.messagesTotal, 5);
        QVERIFY(!p.threadsTotal);

        const auto l = Wire::decode<LabelsResponse>(J("{'labels':[{'id':'Label_1','name':'Work','type':'user',"
            "'labelListVisibility':'labelHide','color':{'backgroundColor':'#000000'}}]}"));
        const GmailLabel &label = l.labels->at(0);
        QCOMPARE(*label.labelListVisibility, QStringLiteral("labelHide"));
        QVERIFY(!label.messageListVisibility);
        QCOMPARE(*label.color->backgroundColor, QStringLiteral("#000000"));
        QVERIFY(!label.color->textColor);
    }

    void headerLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // "-" for absent
        QTest::newRow("lower case finds Content-Type") << "content-type" << "text/html";
        // Both x-dup and X-DUP match this name when case is ignored, and the value of the earlier
        // one in the list, one, is returned.
        QTest::newRow("first of two wins") << "X-Dup" << "one";
        // A Subject header does exist, but in the child part built by the test. The lookup reads a
        // part's own headers and doesn't descend into its parts, so it finds nothing.
        QTest::newRow("missing") << "Subject" << "-";
    }

    void headerLookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        GmailPart part;
        part.headers = QList<GmailHeader>{{"Content-Type", "text/html"}, {"x-dup", "one"}, {"X-DUP", "two"}};
        GmailPart child;
        child.headers = QList<GmailHeader>{{"Subject", "inner"}};
        part.parts = QList<GmailPart>{child};
        const auto value = part.header(name);
        QCOMPARE(value.value_or(QStringLiteral("-")), expected);
        // A part whose header list is absent must answer with no value, so callers need not test
        // for headers before they look one up.
        QVERIFY(!GmailPart{}.header(u"Content-Type"));
    }

    // Each row pairs a hand-built value with its JSON. Keys in the expected text stand in
    // alphabetical order at every level, whatever order the struct's fields have, so a new field
    // has to be put in at its sorted place.
    void wireForms_data()
    {
        addWireFormColumns();

        GmailPart text;
        text.partId = QStringLiteral("0");
        text.mimeType = QStringLiteral("text/plain");
        text.body = GmailBody{3, QStringLiteral("aGk"), std::nullopt};
        GmailPart image;
        image.partId = QStringLiteral("1");
        image.mimeType = QStringLiteral("image/png");
        image.filename = QStringLiteral("p.png");
        image.body = GmailBody{10, std::nullopt, QStringLiteral("ATT")};
        GmailPart payload;
        // Assigning a null QString still gives the optional a value. The key is therefore written
        // with an empty string, as the expected JSON shows for partId and filename, while the text
        // part, whose filename was never assigned, has no such key.
        payload.partId = QString();
        payload.mimeType = QStringLiteral("multipart/mixed");
        payload.filename = QString();
        payload.headers = QList<GmailHeader>{{"From", "A <a@x.org>"}};
        payload.parts = QList<GmailPart>{text, image};
        GmailMessage full{"m1", "t1", QStringList{"INBOX", "UNREAD"}, "a &amp; b", "991", "1700000000000", 2048,
                          payload, QuoteTrim{}};
        addWireForm("message with every field", full,
                    "{'historyId':'991','id':'m1','internalDate':'1700000000000','labelIds':['INBOX','UNREAD'],"
                    "'payload':{'filename':'','headers':[{'name':'From','value':'A <a@x.org>'}],"
                    "'mimeType':'multipart/mixed','partId':'','parts':["
                    "{'body':{'data':'aGk','size':3},'mimeType':'text/plain','partId':'0'},"
                    "{'body':{'attachmentId':'ATT','size':10},'filename':'p.png','mimeType':'image/png','partId':'1'}]},"
                    "'quoteTrim':{},'sizeEstimate':2048,'snippet':'a &amp; b','threadId':'t1'}");
        addWireForm("message with only its ids", GmailMessage{"m2", "t2"}, "{'id':'m2','threadId':'t2'}");
        // The empty braces leave the optional fields between the ids and the quote without a
        // value. They are needed because aggregate initialisation goes by position, so a field
        // added to GmailMessage before quoteTrim would shift this row.
        addWireForm("trimmed quote", GmailMessage{"m3", "t3", {}, {}, {}, {}, {}, {}, QuoteTrim{"Hi"}},
                    "{'id':'m3','quoteTrim':{'trimmed':'Hi'},'threadId':'t3'}");

        GmailLabel work{"Label_1", "Work", "user", std::nullopt, "labelHide", GmailLabel::Color{"#000000", std::nullopt}};
        addWireForm("labels", LabelsResponse{QList<GmailLabel>{work, GmailLabel{"INBOX", "INBOX", "system"}}},
                    "{'labels':[{'color':{'backgroundColor':'#000000'},'id':'Label_1','labelListVisibility':'labelHide',"
                    "'name':'Work','type':'user'},{'id':'INBOX','name':'INBOX','type':'system'}]}");
        addWireForm("no labels", LabelsResponse{}, "{}");
        addWireForm("label colour", LabelColor::red, "{'backgroundColor':'#e66550','textColor':'#ffffff'}");
        addWireForm("profile", GmailProfile{"me@x.org", 5, std::nullopt, "77"},
                    "{'emailAddress':'me@x.org','historyId':'77','messagesTotal':5}");

        addWireForm("list page", MessageListResponse{QList<MessageListResponse::Ref>{{"a", "t"}, {"b", "t"}}, "p2"},
                    "{'messages':[{'id':'a','threadId':'t'},{'id':'b','threadId':'t'}],'nextPageToken':'p2'}");
        // A list that is present but empty is written as an empty array, in contrast to the row
        // without labels above, where the list is absent and the key disappears.
        addWireForm("empty list page", MessageListResponse{QList<MessageListResponse::Ref>{}, std::nullopt},
                    "{'messages':[]}");
        addWireForm("batch", MessageBatchResponse{QList<GmailMessage>{{"m1", "t1"}},
                                                  QList<MessageBatchResponse::Failure>{{"m9", "Not Found"}}},
                    "{'errors':[{'error':'Not Found','id':'m9'}],'messages':[{'id':'m1','threadId':'t1'}]}");

        HistoryRecord added{"101"};
        // In each change the inner braces build the message and the value after them is the
        // change's own label list. INBOX therefore lands inside the message, whereas UNREAD in the
        // next record lands beside it.
        added.messagesAdded = QList<HistoryRecord::Change>{{{"m1", "t1", QStringList{"INBOX"}}, std::nullopt}};
        HistoryRecord relabelled{"102"};
        relabelled.labelsRemoved = QList<HistoryRecord::Change>{{{"m1"}, QStringList{"UNREAD"}}};
        relabelled.labelsAdded = QList<HistoryRecord::Change>{{{"m1"}, QStringList{}}};
        relabelled.messagesDeleted = QList<HistoryRecord::Change>{{{"m2"}, std::nullopt}};
        addWireForm("history page", HistoryResponse{QList<HistoryRecord>{added, relabelled}, "120", "p2"},
                    "{'history':[{'id':'101','messagesAdded':[{'message':{'id':'m1','labelIds':['INBOX'],'threadId':'t1'}}]},"
                    "{'id':'102','labelsAdded':[{'labelIds':[],'message':{'id':'m1'}}],"
                    "'labelsRemoved':[{'labelIds':['UNREAD'],'message':{'id':'m1'}}],"
                    "'messagesDeleted':[{'message':{'id':'m2'}}]}],'historyId':'120','nextPageToken':'p2'}");
    }

    void wireForms() { checkWireForm(); }

    // An absent body drops its key, but a null QString given as the html body is a value and is
    // written as an empty string. The receiver can thus tell an empty body from one that was not
    // supplied.
    void quoteBodyLeavesAbsentBodiesOut()
    {
        QCOMPARE(Wire::encode(QuoteBody{"m1", std::nullopt, std::nullopt}), J("{'id':'m1'}"));
        QCOMPARE(Wire::encode(QuoteBody{"m1", "<p>x</p>", std::nullopt}), J("{'html':'<p>x</p>','id':'m1'}"));
        QCOMPARE(Wire::encode(QuoteBody{"m1", QString(), "x"}), J("{'html':'','id':'m1','plain':'x'}"));
    }

    // The palette's size, ends and full order are pinned, so adding or moving a preset means
    // changing this test as well.
    void labelColorPresetsAndEquality()
    {
        QCOMPARE(LabelColor::palette.size(), 8);
        QCOMPARE(LabelColor::palette.first(), LabelColor("#3c78d8", "#ffffff"));
        QCOMPARE(LabelColor::palette.last(), LabelColor("#666666", "#ffffff"));
        const QList<LabelColor> named{LabelColor::blue, LabelColor::red,   LabelColor::orange, LabelColor::purple,
                                      LabelColor::green, LabelColor::teal, LabelColor::pink,   LabelColor::gray};
        QCOMPARE(LabelColor::palette, named);
        QVERIFY(LabelColor("#3C78D8", "#ffffff") != LabelColor::blue);
        // The first two entries are the same colour and collapse into one. The third differs just
        // in the case of its hex digits and counts as another colour, because the text is compared
        // as it stands, so the set holds 2.
        QSet<LabelColor> used{LabelColor::blue, LabelColor("#3c78d8", "#ffffff"), LabelColor("#3C78D8", "#ffffff")};
        QCOMPARE(used.size(), 2);
        QVERIFY(failureOf<LabelColor>(J("{'backgroundColor':'#fff'}")).startsWith("LabelColor: key \"textColor\""));
    }
};

QH_TEST(GmailDTOTests)
#include "GmailDTOTests.moc"
