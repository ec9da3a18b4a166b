#include "TestMain.h"
#include "TestSupport.h"

#include "database/ViewModels.h"

namespace {

ThreadSummary summary(qint64 unread)
{
    ThreadSummary s;
    s.record.id = QStringLiteral("t1");
    s.record.subject = QStringLiteral("Hello");
    s.record.unreadCount = unread;
    s.labelIds = {QStringLiteral("INBOX")};
    s.participants = {EmailAddress{QStringLiteral("Ann"), QStringLiteral("ann@x.org")}};
    return s;
}

MessageDetail messageDetail(const QString &id, QStringList labels = {})
{
    MessageDetail d;
    d.message.id = id;
    d.message.threadId = QStringLiteral("t1");
    d.labelIds = labels;
    return d;
}

} // namespace

class ViewModelTests : public QObject {
    Q_OBJECT
private slots:
    void unreadAndDraftFlags_data()
    {
        QTest::addColumn<qint64>("unreadCount");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("threadUnread");
        QTest::addColumn<bool>("messageUnread");
        QTest::addColumn<bool>("messageDraft");
        QTest::newRow("read") << qint64(0) << QStringList{"INBOX"} << false << false << false;
        QTest::newRow("unread") << qint64(1) << QStringList{"UNREAD"} << true << true << false;
        QTest::newRow("many unread") << qint64(7) << QStringList{"DRAFT", "UNREAD"} << true << true << true;
        QTest::newRow("lower-case labels") << qint64(0) << QStringList{"unread", "draft"} << false << false << false;
    }

    void unreadAndDraftFlags()
    {
        QFETCH(qint64, unreadCount);
        QFETCH(QStringList, labels);
        QFETCH(bool, threadUnread);
        QFETCH(bool, messageUnread);
        QFETCH(bool, messageDraft);
        QCOMPARE(summary(unreadCount).isUnread(), threadUnread);
        const MessageDetail d = messageDetail(QStringLiteral("m1"), labels);
        QCOMPARE(d.isUnread(), messageUnread);
        QCOMPARE(d.isDraft(), messageDraft);
    }

    void equalityCoversEveryField()
    {
        ThreadSummary a = summary(0);
        ThreadSummary b = summary(0);
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        b.attachmentCount = 4;
        QCOMPARE(a.id(), b.id());
        QVERIFY(!(a == b));

        b = a;
        b.record.snippet = QStringLiteral("changed");
        QVERIFY(!(a == b));
        b = a;
        b.reminder = Reminder{ReminderKind::snooze, 10, std::nullopt};
        QVERIFY(!(a == b));
        b = a;
        b.participants.first().name.reset();
        QVERIFY(!(a == b));

        MessageDetail plain = messageDetail(QStringLiteral("m1"));
        MessageDetail unmatched = plain;
        unmatched.quotedReply = QuotedReply::unmatched();
        QVERIFY(!(plain == unmatched));
        MessageDetail earlier = plain;
        earlier.quotedReply = QuotedReply::earlier({QStringLiteral("m0")});
        QVERIFY(!(earlier == unmatched));

        ThreadDetail one{a, {messageDetail(QStringLiteral("m1")), messageDetail(QStringLiteral("m2"))}};
        ThreadDetail swapped{a, {messageDetail(QStringLiteral("m2")), messageDetail(QStringLiteral("m1"))}};
        QVERIFY(!(one == swapped));
        ThreadDetail same = one;
        QVERIFY(one == same);
        QCOMPARE(qHash(one), qHash(same));
        same.messages[1].message.bodyTrimmed = QStringLiteral("trimmed");
        QVERIFY(!(one == same));
    }

    void countsCompareMapsByContent()
    {
        QVERIFY(MailboxCounts() == MailboxCounts());
        MailboxCounts withZero;
        withZero.categoryUnread.insert(InboxCategory::social, 0);
        QVERIFY(!(withZero == MailboxCounts()));

        MailboxCounts a, b;
        a.labels.insert(QStringLiteral("L1"), 1);
        a.labels.insert(QStringLiteral("L2"), 2);
        a.categoryTotal.insert(InboxCategory::primary, 3);
        a.categoryTotal.insert(InboxCategory::forums, 1);
        b.categoryTotal.insert(InboxCategory::forums, 1);
        b.categoryTotal.insert(InboxCategory::primary, 3);
        b.labels.insert(QStringLiteral("L2"), 2);
        b.labels.insert(QStringLiteral("L1"), 1);
        QVERIFY(a == b);
        b.nextReminderAt = 5;
        QVERIFY(!(a == b));
    }

    void syncStatus()
    {
        const SyncStatus idle = SyncStatus::idle;
        QVERIFY(idle.phase == SyncStatus::Phase::idle);
        QVERIFY(idle.isInitialSync);
        QCOMPARE(idle.processed, 0);
        QVERIFY(!idle.errorMessage && !idle.lastSyncedAt);
        QCOMPARE(SyncStatus::Phase::fromRawValue(QStringLiteral("partial"))->rawValue(), QStringLiteral("partial"));
        QVERIFY(!SyncStatus::Phase::fromRawValue(QStringLiteral("Idle")));
        SyncStatus other = idle;
        other.isInitialSync = false;
        QVERIFY(!(other == idle));
    }
};

QH_TEST(ViewModelTests)
#include "ViewModelTests.moc"
