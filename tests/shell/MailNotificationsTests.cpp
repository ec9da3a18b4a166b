/*
 * Follows new mail from a batch to the notifications it causes and back through a click. Most
 * tests lend the shared MailNotifications a MemoryNotificationCenter, which records what was added
 * and removed, while those with an AccountsFixture read the fixture's own center. The scope
 * setting picks the mails, small batches give one notification each and larger ones a summary.
 * Identifiers begin with the user id, which is how clearing finds a conversation or an account. A
 * click carries the user, the conversation and the category back to the accounts.
 */
#include "AccountsTestSupport.h"
#include "TestMain.h"

#include "shell/DockBadge.h"
#include "shell/Onboarding.h"
#include "store/MailEvents.h"

namespace {

// "Name:category" per mail, oldest last in the list's order of dates given.
NewMail mail(int index, const QString &name, InboxCategory category = InboxCategory::primary,
             std::optional<QString> subject = QStringLiteral("Hello"))
{
    NewMail m;
    m.messageId = QStringLiteral("m%1").arg(index);
    m.threadId = QStringLiteral("t%1").arg(index);
    m.from = EmailAddress{name, name.toLower() + QStringLiteral("@example.com")};
    m.subject = std::move(subject);
    m.snippet = QStringLiteral("Snippet %1").arg(index);
    m.date = QDateTime::fromSecsSinceEpoch(qint64(accountsEpoch) + index * 60, QTimeZone::utc());
    m.category = category;
    return m;
}

// The first name belongs to the oldest mail, as indexes count up from 0.
QList<NewMail> fromSenders(const QStringList &names)
{
    QList<NewMail> mails;
    for (int i = 0; i < names.size(); ++i)
        mails.append(mail(i, names[i]));
    return mails;
}

// Reads one text member from every request, picked by a member pointer, so that a column of the
// table is compared in one go.
QStringList field(const QList<NotificationRequest> &requests, QString NotificationRequest::*member)
{
    QStringList values;
    for (const NotificationRequest &r : requests)
        values.append(r.*member);
    return values;
}

// The counterpart of field for the sound, which is a bool and not a text.
QList<bool> sounds(const QList<NotificationRequest> &requests)
{
    QList<bool> values;
    for (const NotificationRequest &r : requests)
        values.append(r.sound);
    return values;
}

} // namespace

// MailNotifications::shared() is one object for all tests. A test that lends it a center on the
// stack must take it back with setCenter(nullptr) before that center goes away.
class MailNotificationsTests : public QObject {
    Q_OBJECT

private slots:
    // Settings of one row, such as a scope or a muted sound, must not reach the next.
    void init() { QSettings().clear(); }

    void posting_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QList<NewMail>>("batch");
        QTest::addColumn<QStringList>("identifiers");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("subtitles");
        QTest::addColumn<QStringList>("bodies");
        QTest::addColumn<QList<bool>>("sound");

        // Given newest first: notified oldest first, the sound on the last.
        QTest::newRow("three mails") << "primary" << QList<NewMail>{mail(3, "Cy"), mail(1, "Ann"), mail(2, "Bo")}
                                     << QStringList{"u1/m1", "u1/m2", "u1/m3"} << QStringList{"Ann", "Bo", "Cy"}
                                     << QStringList{"Hello", "Hello", "Hello"}
                                     << QStringList{"Snippet 1", "Snippet 2", "Snippet 3"}
                                     << QList<bool>{false, false, true};
        // The subject is present but empty and the snippet is missing. With no name either, the
        // title falls back to the domain of "@example.com".
        QTest::newRow("no subject, no snippet")
            << "primary" << QList<NewMail>{[] {
                   NewMail m = mail(1, "", InboxCategory::primary, QString());
                   m.snippet.reset();
                   return m;
               }()}
            << QStringList{"u1/m1"} << QStringList{"example.com"} << QStringList{"(no subject)"} << QStringList{""}
            << QList<bool>{true};
        // Mails 2 and 4 are the primary ones. The sound goes to the last notification that is
        // posted, not to the last mail of the batch.
        QTest::newRow("primary scope keeps primary mail")
            << "primary"
            << QList<NewMail>{mail(1, "A", InboxCategory::social), mail(2, "B"), mail(3, "C", InboxCategory::updates),
                              mail(4, "D"), mail(5, "E", InboxCategory::promotions)}
            << QStringList{"u1/m2", "u1/m4"} << QStringList{"B", "D"} << QStringList{"Hello", "Hello"}
            << QStringList{"Snippet 2", "Snippet 4"} << QList<bool>{false, true};
        // The same five mails, but all of them count in this scope. E is the newest and D the
        // next, which leaves 3 others.
        QTest::newRow("inbox scope sums up four or more")
            << "inbox"
            << QList<NewMail>{mail(1, "A", InboxCategory::social), mail(2, "B"), mail(3, "C", InboxCategory::updates),
                              mail(4, "D"), mail(5, "E", InboxCategory::promotions)}
            << QStringList{"u1/summary/"} << QStringList{"5 new messages"} << QStringList{""}
            << QStringList{"E, D and 3 others"} << QList<bool>{true};
        QTest::newRow("off") << "off" << QList<NewMail>{mail(1, "A")} << QStringList{} << QStringList{}
                             << QStringList{} << QStringList{} << QList<bool>{};
        // The scope text is case sensitive: "Primary" isn't known and falls back to primary, so
        // the social mail is dropped.
        QTest::newRow("unknown scope text is primary")
            << "Primary" << QList<NewMail>{mail(1, "A", InboxCategory::social), mail(2, "B")}
            << QStringList{"u1/m2"} << QStringList{"B"} << QStringList{"Hello"} << QStringList{"Snippet 2"}
            << QList<bool>{true};
    }
    void posting()
    {
        QFETCH(QString, scope);
        QFETCH(QList<NewMail>, batch);
        QFETCH(QStringList, identifiers);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, subtitles);
        QFETCH(QStringList, bodies);
        QFETCH(QList<bool>, sound);
        QSettings().setValue("notifications", scope);
        MemoryNotificationCenter center;
        MailNotifications::shared().setCenter(&center);
        MailNotifications::shared().post(batch, "u1");
        // Taken back before the checks, because a failing QCOMPARE leaves the function at once and
        // the shared object would keep a pointer to a dead center.
        MailNotifications::shared().setCenter(nullptr);

        QStringList ids = field(center.added, &NotificationRequest::identifier);
        for (QString &id : ids) {
            if (id.startsWith("u1/summary/")) {
                // "u1/summary/" is 11 characters long, and the rest must be a UUID. It differs on
                // each run, so it is verified here and then cut off for the comparison with the
                // table.
                QVERIFY(!QUuid::fromString(id.mid(11)).isNull());
                id = "u1/summary/";
            }
        }
        QCOMPARE(ids, identifiers);
        QCOMPARE(field(center.added, &NotificationRequest::title), titles);
        QCOMPARE(field(center.added, &NotificationRequest::subtitle), subtitles);
        QCOMPARE(field(center.added, &NotificationRequest::body), bodies);
        QCOMPARE(sounds(center.added), sound);
        for (const NotificationRequest &r : std::as_const(center.added)) {
            QCOMPARE(r.userInfo.value("userId"), QVariant("u1"));
            // A summary stands for several conversations, so it names none and is grouped under
            // the inbox; the others are grouped by user and conversation.
            if (r.identifier.contains("/summary/")) {
                QCOMPARE(r.threadIdentifier, QStringLiteral("u1/inbox"));
                QVERIFY(!r.userInfo.contains("threadId"));
                QCOMPARE(r.userInfo.value("category"), QVariant("promotions")); // the newest mail's
            } else {
                QCOMPARE(r.threadIdentifier, "u1/" + r.userInfo.value("threadId").toString());
            }
        }
    }

    void soundCanBeTurnedOff()
    {
        QSettings().setValue("notificationSound", false);
        MemoryNotificationCenter center;
        MailNotifications::shared().setCenter(&center);
        MailNotifications::shared().post({mail(1, "A"), mail(2, "B")}, "u1");
        MailNotifications::shared().postTest();
        MailNotifications::shared().setCenter(nullptr);
        // Two mails and the test notification, and all of them silent; normally the last mail
        // would have the sound.
        QCOMPARE(sounds(center.added), QList<bool>({false, false, false}));
        QCOMPARE(center.added.last().identifier, QStringLiteral("notifications-test"));
        QCOMPARE(center.added.last().title, QStringLiteral("Notifications are on"));
        QCOMPARE(center.added.last().body, QStringLiteral("New mail from your inbox shows here."));
        // The test notification belongs to no conversation or account, so it has no group.
        QVERIFY(center.added.last().threadIdentifier.isEmpty());
    }

    void senders_data()
    {
        QTest::addColumn<QStringList>("names"); // oldest first
        QTest::addColumn<QString>("expected");
        // Read from the newest, the names are D, C, A, B, A. The second A is a repeat, so four
        // names remain: two are shown and 2 others counted.
        QTest::newRow("repeats keep the newest place") << QStringList{"A", "B", "A", "C", "D"} << "D, C and 2 others";
        // Newest first this is A, B, A, B, which leaves A and B.
        QTest::newRow("two names") << QStringList{"B", "A", "B", "A"} << "A and B";
        QTest::newRow("one name") << QStringList{"A", "A", "A", "A", "A"} << "A";
        QTest::newRow("three names") << QStringList{"A", "B", "C", "C"} << "C, B and 1 other";
        // Names that differ only in case stay two senders, and the newest comes first.
        QTest::newRow("case counts") << QStringList{"ann", "Ann", "ann", "Ann"} << "Ann and ann";
    }
    void senders()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        // The expected texts are English, so the default locale is fixed and not taken from the
        // machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(MailNotifications::senders(fromSenders(names)), expected);
    }

    void clearingRemovesByConversationAndByAccount()
    {
        MemoryNotificationCenter center;
        MailNotifications::shared().setCenter(&center);
        MailNotifications &n = MailNotifications::shared();
        n.post({mail(1, "A"), mail(2, "B")}, "u1");
        n.post(fromSenders({"A", "B", "C", "D"}), "u1");
        // "u11" begins with the text "u1" and uses the same conversation t1, so clearing for u1
        // must match the whole user id to leave it alone.
        n.post({mail(1, "A")}, "u11");
        n.postTest();
        // Two single mails, one summary for the four, one mail for u11 and the test notification
        // make 5.
        QCOMPARE(center.delivered.size(), 5);

        n.clear("t1", "u1");
        // The removal may arrive later than the call, so the test waits for it.
        QTRY_COMPARE(center.removals.size(), 1);
        QCOMPARE(center.removals.front(), QStringList({"u1/m1"}));

        n.clearAll("u1");
        QTRY_COMPARE(center.removals.size(), 2);
        QCOMPARE(center.removals.back().size(), 2); // the other mail and the summary
        QCOMPARE(field(center.delivered, &NotificationRequest::identifier),
                 QStringList({"u11/m1", "notifications-test"}));
        MailNotifications::shared().setCenter(nullptr);
    }

    // The stores do not know the notifications: what they report reaches them.
    void theStoresReportsPostAndWithdraw()
    {
        MemoryNotificationCenter center;
        MailNotifications::shared().setCenter(&center);
        // Emits the signal as a store would, without calling post; the additions are checked right
        // away, with no wait.
        emit MailEvents::shared().newMail({mail(1, "A"), mail(2, "B")}, "u1");
        QCOMPARE(field(center.added, &NotificationRequest::identifier), QStringList({"u1/m1", "u1/m2"}));

        // Opening t2 withdraws only its own notification, and that of t1 stays delivered.
        emit MailEvents::shared().conversationOpened("t2", "u1");
        QTRY_COMPARE(center.removals.size(), 1);
        QCOMPARE(center.removals.front(), QStringList({"u1/m2"}));
        QCOMPARE(field(center.delivered, &NotificationRequest::identifier), QStringList({"u1/m1"}));
        MailNotifications::shared().setCenter(nullptr);
    }

    void theShownAccountIsQuietWhileTheAppIsInFront_data()
    {
        QTest::addColumn<bool>("inFront");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("shown");
        // The only combination that stays quiet; another account, or an application in the
        // background, lets the notification through.
        QTest::newRow("in front, shown account") << true << "u1" << false;
        QTest::newRow("in front, other account") << true << "u2" << true;
        QTest::newRow("behind, shown account") << false << "u1" << true;
    }
    void theShownAccountIsQuietWhileTheAppIsInFront()
    {
        QFETCH(bool, inFront);
        QFETCH(QString, account);
        QFETCH(bool, shown);
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"), {"u1", "u2"});
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        // Set after the launch and just before the post, so the batch is judged by this value.
        f.appActive = inFront;
        MailNotifications::shared().post({mail(1, "A")}, account);
        QCOMPARE(f.notifications.added.size(), shown ? 1 : 0);
    }

    void withTwoAccountsTheSubtitleNamesTheAccount()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"));
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        MailStore *second = f.accounts->store("u2");
        // The subtitle is made from the address, so the test waits until the store of u2 has it.
        QTRY_VERIFY(second->account() && second->account()->email);
        const QString address = *second->account()->email;
        MailNotifications &n = MailNotifications::shared();
        n.post({mail(1, "A", InboxCategory::primary, QString())}, "u2");
        n.post(fromSenders({"A", "B", "C", "D"}), "u2");
        // For a single mail the address follows the subject; the summary has no subject, so the
        // address stands alone.
        QCOMPARE(field(f.notifications.added, &NotificationRequest::subtitle),
                 QStringList({"(no subject) · " + address, address}));

        // With one account left there is no account to name.
        await(f.accounts->signOut(f.accounts->store("u1"), false));
        // The same batch as before, so the empty subtitle can only come from the number of
        // accounts.
        n.post(fromSenders({"A", "B", "C", "D"}), "u2");
        QCOMPARE(f.notifications.added.last().subtitle, QString());
    }

    void aClickRevealsItsConversation()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"), {"u1", "u2"});
        Onboarding::setState(Onboarding::State::done);
        f.launch();
        // The mails below are in updates and forums, which the primary scope would drop before
        // there was anything to click.
        QSettings().setValue("notifications", "inbox");
        MailNotifications &n = MailNotifications::shared();
        n.post({mail(7, "A", InboxCategory::updates)}, "u2");
        QCOMPARE(f.notifications.added.size(), 1);
        f.notifications.click(f.notifications.added.last());
        // The click switches from u1 to u2, opens the conversation and selects the category of the
        // mail.
        QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u2"));
        QCOMPARE(f.accounts->active()->path(), QStringList({"t7"}));
        QCOMPARE(f.accounts->active()->category(), InboxCategory::updates);

        // A summary opens the inbox at the newest mail's category.
        QList<NewMail> batch = fromSenders({"A", "B", "C"});
        // Index 9 makes this the newest mail, after 0 to 2, so its category goes into the summary.
        // It is also the fourth mail, and from four on a batch is summed up.
        batch.append(mail(9, "D", InboxCategory::forums));
        n.post(batch, "u1");
        f.notifications.click(f.notifications.added.last());
        QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u1"));
        // A summary carries no conversation, so none is opened.
        QVERIFY(f.accounts->active()->path().isEmpty());
        QCOMPARE(f.accounts->active()->category(), InboxCategory::forums);

        // Without a string user id, or for an unknown category, nothing / primary.
        f.notifications.click(NotificationRequest{"x", "", "", "", "", {{"userId", 5}}, false});
        // The user id 5 is a number and not a text, so the click is ignored and u1 stays active.
        QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u1"));
        // u2 was left at updates by the first click, so ending at primary shows that an unknown
        // category resets it and doesn't keep the old one.
        f.notifications.click(NotificationRequest{"y", "", "", "", "", {{"userId", "u2"}, {"category", "nope"}}, false});
        QCOMPARE(f.accounts->active()->userId(), QStringLiteral("u2"));
        QCOMPARE(f.accounts->active()->category(), InboxCategory::primary);
    }

    void permissionIsAskedUnlessEverythingIsOff_data()
    {
        QTest::addColumn<QString>("notifications");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<int>("requests");
        QTest::newRow("both off") << "off" << "off" << 0;
        QTest::newRow("badge on") << "off" << "account" << 1;
        QTest::newRow("notifications on") << "inbox" << "off" << 1;
        // Empty texts mean that the settings are left unwritten, so this row tests the defaults,
        // under which permission is asked.
        QTest::newRow("defaults") << "" << "" << 1;
    }
    void permissionIsAskedUnlessEverythingIsOff()
    {
        QFETCH(QString, notifications);
        QFETCH(QString, badge);
        QFETCH(int, requests);
        if (!notifications.isEmpty())
            QSettings().setValue("notifications", notifications);
        if (!badge.isEmpty())
            QSettings().setValue("dockBadgeScope", badge);
        MemoryNotificationCenter center;
        MailNotifications::shared().setCenter(&center);
        // The request is asynchronous, so it is awaited before the center is taken back and its
        // count is read.
        await(MailNotifications::shared().requestAuthorization());
        MailNotifications::shared().setCenter(nullptr);
        QCOMPARE(center.authorizationRequests, requests);
    }
};

QH_TEST(MailNotificationsTests)
#include "MailNotificationsTests.moc"
