/*
 * Checks that a MailAction survives storage as the two strings of an outbox row, its kind and its
 * payload, and that broken rows give no action. The _data slots fill tables, and Qt Test runs the
 * slot of the same name once per row. A round trip goes from action to kind and payload, then
 * through fromOutbox back to an equal action with an equal hash. The label change made locally is
 * checked apart from the stored form, since some kinds don't carry it in the payload.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "outgoing/MailAction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

// Lets QVariant hold a MailAction, which addColumn and QFETCH need. It has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(MailAction)

namespace {
// Text that isn't JSON, or has an array at the top, gives an empty object here, so a bad payload
// shows up as a failed comparison in the caller.
QJsonObject object(const QString &payload)
{
    return QJsonDocument::fromJson(payload.toUtf8()).object();
}
} // namespace

class MailActionTests : public QObject {
    Q_OBJECT
private slots:
    void outboxFormRoundTrips_data()
    {
        QTest::addColumn<MailAction>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("deltaAdd");
        QTest::addColumn<QStringList>("deltaRemove");
        const QStringList none;
        QTest::newRow("archive") << MailAction::archive << "modify" << none << QStringList{"INBOX"};
        QTest::newRow("moveToInbox") << MailAction::moveToInbox << "modify" << QStringList{"INBOX"} << none;
        QTest::newRow("markRead") << MailAction::markRead << "modify" << none << QStringList{"UNREAD"};
        QTest::newRow("markUnread") << MailAction::markUnread << "modify" << QStringList{"UNREAD"} << none;
        QTest::newRow("star") << MailAction::star << "modify" << QStringList{"STARRED"} << none;
        QTest::newRow("unstar") << MailAction::unstar << "modify" << none << QStringList{"STARRED"};
        QTest::newRow("reportSpam") << MailAction::reportSpam << "modify" << QStringList{"SPAM"} << QStringList{"INBOX"};
        QTest::newRow("notSpam") << MailAction::notSpam << "modify" << QStringList{"INBOX"} << QStringList{"SPAM"};
        QTest::newRow("empty lists") << MailAction::modifyLabels({}, {}) << "modify" << none << none;
        // Lists aren't treated as sets. The second list checks that a non-ASCII letter and quotes
        // survive JSON escaping and UTF-8.
        QTest::newRow("order and repeats kept")
            << MailAction::modifyLabels({"Label_2", "Label_1", "Label_2"}, {"ü \"q\""}) << "modify"
            << QStringList{"Label_2", "Label_1", "Label_2"} << QStringList{"ü \"q\""};
        // Trash and untrash have kinds of their own: the payload stays {} and the labels appear in
        // localDelta alone.
        QTest::newRow("trash") << MailAction::trash() << "trash" << QStringList{"TRASH"} << QStringList{"INBOX"};
        QTest::newRow("untrash") << MailAction::untrash() << "untrash" << QStringList{"INBOX"} << QStringList{"TRASH"};
    }
    void outboxFormRoundTrips()
    {
        QFETCH(MailAction, action);
        QFETCH(QString, kind);
        QFETCH(QStringList, deltaAdd);
        QFETCH(QStringList, deltaRemove);
        QCOMPARE(action.kind(), kind);
        QCOMPARE(action.localDelta(), (MailAction::Delta{deltaAdd, deltaRemove}));
        const QString payload = action.payload();
        if (kind == QLatin1String("modify")) {
            const QJsonObject json = object(payload);
            // QJsonObject sorts its keys and Compact adds no spaces, so this pins the exact text:
            // archive must give {"add":[],"remove":["INBOX"]}.
            QCOMPARE(payload, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
            QCOMPARE(json.keys(), (QStringList{"add", "remove"}));
            QCOMPARE(json.value("add").toArray().toVariantList(), QVariant(deltaAdd).toList());
            QCOMPARE(json.value("remove").toArray().toVariantList(), QVariant(deltaRemove).toList());
        } else {
            QCOMPARE(payload, QStringLiteral("{}"));
        }
        const std::optional<MailAction> back = MailAction::fromOutbox(kind, payload);
        // QVERIFY leaves the slot on failure, so the dereferences below run with a value present.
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
        // The payload is valid here, so the capital letter alone must cause the refusal.
        QTest::newRow("kind in other case") << "Modify" << R"({"add":[],"remove":[]})";
        // An archive is stored with kind "modify"; its name is not a kind.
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
        QCOMPARE(MailAction::modifyLabels({"STARRED"}, {}), MailAction::star);
        // Unknown keys beside the two are ignored.
        QCOMPARE(*MailAction::fromOutbox("modify", R"({"remove":["INBOX"],"add":[],"x":1})"), MailAction::archive);
        // The repeated star collapses, which needs qHash and equality to agree: three entries, two
        // members.
        QCOMPARE(QSet<MailAction>({MailAction::star, MailAction::star, MailAction::unstar}).size(), 2);
    }
};

QH_TEST(MailActionTests)
#include "MailActionTests.moc"
