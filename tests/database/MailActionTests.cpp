/*
 * Checks that a MailAction survives the trip through its stored form, a kind string plus a JSON
 * payload, and that bad stored rows give no action. The round-trip table fixes the exact kind,
 * label delta and payload text of an action, then hands the same two strings to fromOutbox and
 * expects an equal value with an equal hash. A second table holds rows that must decode to
 * nothing, and the last test pins down what equality means. Qt Test runs a slot once for each row
 * of the table filled by the slot of the same name ending in _data.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "database/MailAction.h"

#include <QSet>

Q_DECLARE_METATYPE(MailAction)

class MailActionTests : public QObject {
    Q_OBJECT
private slots:
    void outboxFormRoundTrips_data()
    {
        QTest::addColumn<MailAction>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("deltaAdd");
        QTest::addColumn<QStringList>("deltaRemove");
        QTest::addColumn<QString>("payload");
        const QStringList none;
        QTest::newRow("archive") << MailAction::archive << "modify" << none << QStringList{"INBOX"}
            << QStringLiteral("{\"add\":[],\"remove\":[\"INBOX\"]}");
        QTest::newRow("moveToInbox") << MailAction::moveToInbox << "modify" << QStringList{"INBOX"} << none
            << QStringLiteral("{\"add\":[\"INBOX\"],\"remove\":[]}");
        QTest::newRow("markRead") << MailAction::markRead << "modify" << none << QStringList{"UNREAD"}
            << QStringLiteral("{\"add\":[],\"remove\":[\"UNREAD\"]}");
        QTest::newRow("markUnread") << MailAction::markUnread << "modify" << QStringList{"UNREAD"} << none
            << QStringLiteral("{\"add\":[\"UNREAD\"],\"remove\":[]}");
        QTest::newRow("star") << MailAction::star << "modify" << QStringList{"STARRED"} << none
            << QStringLiteral("{\"add\":[\"STARRED\"],\"remove\":[]}");
        QTest::newRow("unstar") << MailAction::unstar << "modify" << none << QStringList{"STARRED"}
            << QStringLiteral("{\"add\":[],\"remove\":[\"STARRED\"]}");
        QTest::newRow("reportSpam") << MailAction::reportSpam << "modify" << QStringList{"SPAM"} << QStringList{"INBOX"}
            << QStringLiteral("{\"add\":[\"SPAM\"],\"remove\":[\"INBOX\"]}");
        QTest::newRow("notSpam") << MailAction::notSpam << "modify" << QStringList{"INBOX"} << QStringList{"SPAM"}
            << QStringLiteral("{\"add\":[\"INBOX\"],\"remove\":[\"SPAM\"]}");
        // Both keys are written even when both lists are empty, because a modify payload that
        // lacks one of them is not accepted back.
        QTest::newRow("empty lists") << MailAction::modifyLabels({}, {}) << "modify" << none << none
            << QStringLiteral("{\"add\":[],\"remove\":[]}");
        // The lists are not sets: the second Label_2 and its place survive. The other label shows
        // that ü is written as it is while a quote is escaped, so ü "q" becomes ü \"q\".
        QTest::newRow("order and repeats kept")
            << MailAction::modifyLabels({"Label_2", "Label_1", "Label_2"}, {"ü \"q\""}) << "modify"
            << QStringList{"Label_2", "Label_1", "Label_2"} << QStringList{"ü \"q\""}
            << QStringLiteral("{\"add\":[\"Label_2\",\"Label_1\",\"Label_2\"],\"remove\":[\"ü \\\"q\\\"\"]}");
        // For trash and untrash the kind alone decides the label change, so the payload stays an
        // empty object.
        QTest::newRow("trash") << MailAction::trash() << "trash" << QStringList{"TRASH"} << QStringList{"INBOX"}
            << QStringLiteral("{}");
        QTest::newRow("untrash") << MailAction::untrash() << "untrash" << QStringList{"INBOX"} << QStringList{"TRASH"}
            << QStringLiteral("{}");
    }
    void outboxFormRoundTrips()
    {
        QFETCH(MailAction, action);
        QFETCH(QString, kind);
        QFETCH(QStringList, deltaAdd);
        QFETCH(QStringList, deltaRemove);
        QFETCH(QString, payload);
        QCOMPARE(action.kind(), kind);
        // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        QCOMPARE(action.localDelta(), (MailAction::Delta{deltaAdd, deltaRemove}));
        QCOMPARE(action.payload(), payload);
        const std::optional<MailAction> back = MailAction::fromOutbox(kind, payload);
        // A failed QVERIFY leaves the slot, so the dereference below is not reached with an empty
        // optional.
        QVERIFY(back);
        QCOMPARE(*back, action);
        QCOMPARE(qHash(*back), qHash(action));
    }

    void rowsThatYieldNoAction_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("payload");
        QTest::newRow("modify with {}") << "modify" << "{}";
        QTest::newRow("modify, not JSON") << "modify" << "add INBOX";
        QTest::newRow("modify, remove missing") << "modify" << R"({"add":[]})";
        QTest::newRow("modify, wrong type") << "modify" << R"({"add":"INBOX","remove":[]})";
        QTest::newRow("modify, array at top") << "modify" << "[]";
        QTest::newRow("kind in other case") << "Modify" << R"({"add":[],"remove":[]})";
        // Archiving is stored as a modify that removes INBOX, so its name is not a valid kind.
        QTest::newRow("unknown kind") << "archive" << "{}";
    }
    void rowsThatYieldNoAction()
    {
        QFETCH(QString, kind);
        QFETCH(QString, payload);
        QVERIFY(!MailAction::fromOutbox(kind, payload));
    }

    void equalityFollowsCaseAndListOrder()
    {
        QVERIFY(MailAction::modifyLabels({"A", "B"}, {}) != MailAction::modifyLabels({"B", "A"}, {}));
        QVERIFY(MailAction::trash() != MailAction::untrash());
        // star has no identity of its own: it equals any modify that adds just STARRED and removes
        // nothing.
        QCOMPARE(MailAction::modifyLabels({"STARRED"}, {}), MailAction::star);
        // Unknown keys beside the two are ignored.
        QCOMPARE(*MailAction::fromOutbox("modify", R"({"remove":["INBOX"],"add":[],"x":1})"), MailAction::archive);
        QCOMPARE(QSet<MailAction>({MailAction::star, MailAction::star, MailAction::unstar}).size(), 2);
    }
};

QH_TEST(MailActionTests)
#include "MailActionTests.moc"
