#include "AccountsTestSupport.h"
#include "TestMain.h"

#include "shell/DockBadge.h"
#include "shell/Onboarding.h"

class DockBadgeTests : public QObject {
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    void storedSetting_data()
    {
        QTest::addColumn<QVariant>("scope"); // "dockBadgeScope"; invalid = absent
        QTest::addColumn<QVariant>("older"); // "dockBadge"
        QTest::addColumn<DockBadge>("expected");
        QTest::newRow("fresh") << QVariant() << QVariant() << DockBadge::account;
        QTest::newRow("older key off") << QVariant() << QVariant(false) << DockBadge::off;
        QTest::newRow("older key on") << QVariant() << QVariant(true) << DockBadge::account;
        QTest::newRow("older key not a Bool") << QVariant() << QVariant("maybe") << DockBadge::account;
        QTest::newRow("scope wins") << QVariant("allAccounts") << QVariant(false) << DockBadge::allAccounts;
        QTest::newRow("unknown scope falls back") << QVariant("All") << QVariant(false) << DockBadge::off;
    }
    void storedSetting()
    {
        QFETCH(QVariant, scope);
        QFETCH(QVariant, older);
        QFETCH(DockBadge, expected);
        if (scope.isValid())
            QSettings().setValue("dockBadgeScope", scope);
        if (older.isValid())
            QSettings().setValue("dockBadge", older);
        QCOMPARE(DockBadges::current(), expected);
    }

    void theLauncherFollowsCountsAccountsAndTheSetting()
    {
        AccountsFixture f;
        f.addUser("u2");
        f.registerAccounts({"u1", "u2"}, QStringLiteral("u1"), {"u1", "u2"});
        Onboarding::setState(Onboarding::State::done);
        AccountsStore &a = f.make();
        QCOMPARE(a.dockBadge(), DockBadge::account);
        // Nothing is set before the accounts are open.
        f.launch();
        QCOMPARE(f.launcher.labels.size(), 1);
        QCOMPARE(f.launcher.last(), std::nullopt);

        f.addUnread(*a.store("u2"), 4);
        QTRY_COMPARE(a.store("u2")->counts().inboxUnread, 4);
        QCOMPARE(f.launcher.last(), std::nullopt); // the shown account has none
        a.switchTo("u2");
        QCOMPARE(f.launcher.last(), std::optional<QString>("4"));

        f.addUnread(*a.store("u1"), 3);
        QTRY_COMPARE(a.store("u1")->counts().inboxUnread, 3);
        QCOMPARE(f.launcher.last(), std::optional<QString>("4"));
        a.setDockBadge(DockBadge::allAccounts);
        QCOMPARE(f.launcher.last(), std::optional<QString>("7"));
        a.switchTo("u1");
        QCOMPARE(f.launcher.last(), std::optional<QString>("7"));
        a.setDockBadge(DockBadge::off);
        QCOMPARE(f.launcher.last(), std::nullopt);
        a.setDockBadge(DockBadge::account);
        QCOMPARE(f.launcher.last(), std::optional<QString>("3"));

        // Every assignment is stored, also an unchanged one.
        QSettings().remove("dockBadgeScope");
        a.setDockBadge(DockBadge::account);
        QCOMPARE(QSettings().value("dockBadgeScope").toString(), QStringLiteral("account"));

        // Reading the last unread conversation removes the count.
        a.store("u1")->backend()->database()->pool().writeBlocking([](Database &tx) {
            tx.execute("DELETE FROM message_labels WHERE label_id = 'UNREAD'");
            ThreadIndexer::refresh(tx, {"u1-t0", "u1-t1", "u1-t2"});
        });
        QTRY_COMPARE(f.launcher.last(), std::nullopt);

        // After the last account signs out there is no count.
        a.setDockBadge(DockBadge::allAccounts);
        QCOMPARE(f.launcher.last(), std::optional<QString>("4"));
        await(a.signOut(a.store("u1"), false));
        await(a.signOut(a.store("u2"), false));
        QCOMPARE(f.launcher.last(), std::nullopt);
    }
};

QH_TEST(DockBadgeTests)
#include "DockBadgeTests.moc"
