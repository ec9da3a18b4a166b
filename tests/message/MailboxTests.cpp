/*
 * Checks the small value types for mailboxes, inbox categories, thread filters and reminders. Most
 * tests go through the text form: labels are mapped to a category, raw values are read and written
 * back, and the lists of cases are compared in order. The others check equality and hashing, which
 * matter because filters are used as hash keys.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "message/Mailbox.h"
#include "database/ThreadFilter.h"

class MailboxTests : public QObject {
    Q_OBJECT
private slots:
    // The first two rows list the weaker label first, so the result must follow a fixed priority
    // rather than the order of the labels. Labels that name no known category, including one in
    // lower case, fall back to primary.
    void categoryFromLabels_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("expected");
        QTest::newRow("social beats forums") << QStringList{"CATEGORY_FORUMS", "CATEGORY_SOCIAL"} << "social";
        QTest::newRow("promotions beats updates") << QStringList{"CATEGORY_UPDATES", "CATEGORY_PROMOTIONS"}
                                                  << "promotions";
        QTest::newRow("forums") << QStringList{"CATEGORY_FORUMS", "INBOX"} << "forums";
        QTest::newRow("empty") << QStringList{} << "primary";
        QTest::newRow("no category") << QStringList{"INBOX", "UNREAD"} << "primary";
        QTest::newRow("lower case") << QStringList{"category_social"} << "primary";
        QTest::newRow("other category label") << QStringList{"CATEGORY_PERSONAL"} << "primary";
    }

    void categoryFromLabels()
    {
        QFETCH(QStringList, labels);
        QFETCH(QString, expected);
        QCOMPARE(InboxCategory::from(labels).rawValue(), expected);
    }

    // Raw values are matched exactly, so Inbox and noreply are unknown although they differ from
    // real values just in case.
    void rawValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::newRow("mailbox reminders") << "mailbox" << "reminders" << true;
        QTest::newRow("mailbox Inbox") << "mailbox" << "Inbox" << false;
        QTest::newRow("mailbox empty") << "mailbox" << "" << false;
        QTest::newRow("category forums") << "category" << "forums" << true;
        QTest::newRow("category Primary") << "category" << "Primary" << false;
        QTest::newRow("kind noReply") << "kind" << "noReply" << true;
        QTest::newRow("kind noreply") << "kind" << "noreply" << false;
    }

    void rawValues()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(bool, known);
        std::optional<QString> back;
        if (type == QLatin1String("mailbox")) {
            if (auto m = Mailbox::fromRawValue(text))
                back = m->rawValue();
        } else if (type == QLatin1String("category")) {
            if (auto c = InboxCategory::fromRawValue(text))
                back = c->rawValue();
        } else if (auto k = ReminderKind::fromRawValue(text)) {
            back = k->rawValue();
        }
        // An unknown text must give no value, not a default case.
        QCOMPARE(back.has_value(), known);
        if (known)
            QCOMPARE(*back, text);
    }

    void allCasesInOrder()
    {
        QStringList mailboxes, categories;
        for (Mailbox m : Mailbox::allCases())
            mailboxes << m.rawValue();
        for (InboxCategory c : InboxCategory::allCases())
            categories << c.rawValue();
        // The order is part of the expectation, so moving a case breaks the test even if the set
        // stays the same.
        QCOMPARE(mailboxes, (QStringList{"inbox", "starred", "reminders", "sent", "drafts", "archive", "spam", "trash"}));
        QCOMPARE(categories, (QStringList{"primary", "social", "promotions", "updates", "forums"}));
    }

    // Everything is inserted before the first lookup, so two filters that wrongly compared equal
    // would overwrite each other and show the later number. The closest pair is a mailbox without
    // a category and the same mailbox with primary, which must stay separate entries.
    void filtersAreDistinctKeys()
    {
        QHash<ThreadFilter, int> cache;
        cache.insert(ThreadFilter::mailbox(Mailbox::sent), 1);
        cache.insert(ThreadFilter::mailbox(Mailbox::sent, InboxCategory::primary), 2);
        cache.insert(ThreadFilter::mailbox(Mailbox::inbox), 3);
        cache.insert(ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::primary), 4);
        cache.insert(ThreadFilter::label(QStringLiteral("Label_1")), 5);
        cache.insert(ThreadFilter::search(SearchQuery(QStringLiteral("from:ann"))), 6);
        QCOMPARE(cache.value(ThreadFilter::mailbox(Mailbox::sent)), 1);
        QCOMPARE(cache.value(ThreadFilter::mailbox(Mailbox::sent, InboxCategory::primary)), 2);
        QCOMPARE(cache.value(ThreadFilter::mailbox(Mailbox::inbox)), 3);
        QCOMPARE(cache.value(ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::primary)), 4);
        QCOMPARE(cache.value(ThreadFilter::label(QStringLiteral("Label_1"))), 5);
        // The default of -1 marks a missing entry, since a plain lookup would return 0. Label ids
        // that differ in case are different keys.
        QCOMPARE(cache.value(ThreadFilter::label(QStringLiteral("label_1")), -1), -1);
        QCOMPARE(cache.value(ThreadFilter::search(SearchQuery(QStringLiteral("from:ann")))), 6);
        QCOMPARE(cache.value(ThreadFilter::search(SearchQuery(QStringLiteral("from:bob"))), -1), -1);
        QCOMPARE(ThreadFilter::mailbox(Mailbox::inbox, InboxCategory::social).category()->rawValue(),
                 QStringLiteral("social"));
    }

    void reminderPendingAndEquality()
    {
        const Reminder waiting{ReminderKind::snooze, 100, std::nullopt};
        // The second value lies far beyond that of the waiting reminder, yet this one is not
        // pending: what decides is that the third value is set.
        const Reminder fired{ReminderKind::snooze, 4'000'000'000.0, 50};
        QVERIFY(waiting.isPending());
        QVERIFY(!fired.isPending());
        // Each comparison changes one value, first the third field and then the kind, so equality
        // has to look at both.
        QVERIFY(!(waiting == Reminder{ReminderKind::snooze, 100, 100.0}));
        QVERIFY(!(waiting == Reminder{ReminderKind::noReply, 100, std::nullopt}));
        QCOMPARE(qHash(waiting), qHash(Reminder{ReminderKind::snooze, 100, std::nullopt}));
    }
};

QH_TEST(MailboxTests)
#include "MailboxTests.moc"
