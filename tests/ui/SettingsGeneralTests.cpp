/*
 * Checks what the general and account settings models show, without a desktop service or an
 * account. A permission service whose answer the test sets is handed to the shared
 * MailNotifications, and the general model is then driven through shown() and through changes of
 * the shared AppSettings; its checked signal tells when a check has ended. The other tests are
 * tables that pair an input with the text a static function returns for it. Settings outlive a
 * single test, so they are cleared before each one.
 */
#include "TestMain.h"

#include "shell/MailNotifications.h"
#include "ui/kit/AppSettings.h"
#include "ui/settings/AccountSettingsModel.h"
#include "ui/settings/GeneralSettingsModel.h"

#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {
// The desktop's notification service with a permission the test sets.
class PermissionCenter final : public NotificationCenter {
public:
    void add(const NotificationRequest &) override {}
    QCoro::Task<QList<NotificationRequest>> deliveredNotifications() override
    {
        co_return QList<NotificationRequest>();
    }
    void removeDelivered(const QStringList &) override {}
    QCoro::Task<void> requestAuthorization() override
    {
        ++requests;
        co_return;
    }
    QCoro::Task<AuthorizationStatus> authorizationStatus() override
    {
        ++checks;
        // Read when the call is made, so a test that changes status decides what the next check
        // finds.
        co_return status;
    }

    AuthorizationStatus status = AuthorizationStatus::denied;
    int requests = 0;
    int checks = 0;
};

SyncStatus status(SyncStatus::Phase phase, qint64 processed = 0, qint64 total = 0,
                  std::optional<QString> error = std::nullopt)
{
    // Starts from the idle value so that fields not set below keep a valid state.
    SyncStatus s = SyncStatus::idle;
    s.phase = phase;
    s.processed = processed;
    s.total = total;
    s.errorMessage = std::move(error);
    return s;
}
} // namespace

// Lets a SyncStatus be a column of a test table. It stands at global scope because the macro
// specialises a Qt template.
Q_DECLARE_METATYPE(SyncStatus)

class SettingsGeneralTests : public QObject {
    Q_OBJECT

private slots:
    // The expected texts group digits the American way, as in 1,500, so the result must not depend
    // on the machine's locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init() { QSettings().clear(); }

    void versionLine_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<QString>("line");
        QTest::newRow("both") << QJsonObject{{"BundleVersion", "1.4"}, {"BuildNumber", "57"}} << "1.4 (57)";
        QTest::newRow("no build number") << QJsonObject{{"BundleVersion", "1.4"}} << "1.4 (?)";
        // The number 57 is not turned into text: it counts as missing and gives a question mark,
        // unlike the string in the first row.
        QTest::newRow("build number not text")
            << QJsonObject{{"BundleVersion", "1.4"}, {"BuildNumber", 57}} << "1.4 (?)";
        QTest::newRow("no information") << QJsonObject() << "? (?)";
    }
    void versionLine()
    {
        QFETCH(QJsonObject, info);
        QFETCH(QString, line);
        QCOMPARE(GeneralSettingsModel::versionLine(info), line);
    }

    // The permission is checked when the tab is shown and after each change
    // of the scope (asked for first), never for the value it starts with.
    void deniedNotificationsShowTheFooter()
    {
        PermissionCenter center;
        MailNotifications::shared().setCenter(&center);
        AppSettings::shared().setNotifications(NotificationScope::primary);
        GeneralSettingsModel model;
        // Gives a check queued by the constructor the chance to run; without it the next
        // comparison would prove little.
        QCoreApplication::processEvents();
        QCOMPARE(center.requests, 0);
        QVERIFY(!model.isDenied());

        QSignalSpy checked(&model, &GeneralSettingsModel::checked);
        model.shown();
        QTRY_COMPARE(checked.count(), 1);
        QCOMPARE(center.requests, 0);
        QVERIFY(model.isDenied());
        QVERIFY(model.showsDeniedFooter());

        AppSettings::shared().setNotifications(NotificationScope::off);
        // The footer needs both a denied permission and a scope other than off, so it goes at
        // once, before the second check ends, while isDenied() stays true.
        QVERIFY(!model.showsDeniedFooter());
        QTRY_COMPARE(checked.count(), 2);
        QVERIFY(model.isDenied());

        // Must come before the scope changes, as that change starts the check that reads it.
        center.status = NotificationCenter::AuthorizationStatus::authorized;
        AppSettings::shared().setNotifications(NotificationScope::inbox);
        QTRY_COMPARE(checked.count(), 3);
        // One request for the change to off and one for the change to inbox; shown() added none.
        QCOMPARE(center.requests, 2);
        QVERIFY(!model.isDenied());
        QVERIFY(!model.showsDeniedFooter());
        // The center is a local of this test, so the shared object must let go of it before it is
        // destroyed.
        MailNotifications::shared().setCenter(nullptr);
    }

    void syncDescription_data()
    {
        QTest::addColumn<SyncStatus>("sync");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("text");
        // Being offline wins over a running sync and its figures.
        QTest::newRow("offline first") << status(SyncStatus::Phase::full, 1500, 12000) << false << "Offline";
        QTest::newRow("full, grouped") << status(SyncStatus::Phase::full, 1500, 12000) << true
                                       << "Syncing 1,500 of 12,000";
        QTest::newRow("partial") << status(SyncStatus::Phase::partial) << true << "Checking for mail";
        QTest::newRow("error with text") << status(SyncStatus::Phase::error, 0, 0, QStringLiteral("Gmail refused"))
                                         << true << "Gmail refused";
        // Without a message the text falls back to a fixed word; with one, the row above shows it
        // unchanged.
        QTest::newRow("error without text") << status(SyncStatus::Phase::error) << true << "Error";
        QTest::newRow("idle") << status(SyncStatus::Phase::idle) << true << "Up to date";
    }
    void syncDescription()
    {
        QFETCH(SyncStatus, sync);
        QFETCH(bool, online);
        QFETCH(QString, text);
        QCOMPARE(AccountSettingsModel::syncDescription(sync, online), text);
    }

    void accountNames_data()
    {
        QTest::addColumn<std::optional<Account>>("account");
        QTest::addColumn<QString>("name");
        Account named;
        named.name = QStringLiteral("Ada Lovelace");
        named.email = QStringLiteral("ada@example.com");
        Account unnamed;
        unnamed.email = QStringLiteral("ada@example.com");
        QTest::newRow("name") << std::optional<Account>(named) << "Ada Lovelace";
        QTest::newRow("address") << std::optional<Account>(unnamed) << "ada@example.com";
        // The last step of the fallback: the name, then the address, then a fixed word when there
        // is no account yet.
        QTest::newRow("not loaded") << std::optional<Account>() << "Account";
    }
    void accountNames()
    {
        QFETCH(std::optional<Account>, account);
        QFETCH(QString, name);
        QCOMPARE(AccountRowsModel::displayName(account), name);
    }
};

QH_TEST(SettingsGeneralTests)
#include "SettingsGeneralTests.moc"
