/*
 * Checks the texts and shortcuts of the account menu from tables of inputs and expected strings.
 * Qt Test pairs a slot with the one of the same name plus `_data`: the data slot fills the table,
 * then the test slot runs once for every row and fetches its values by column name. The calls
 * under test are static and take everything as arguments, so no menu or window is built and the
 * rows can run in any order.
 */
#include "TestMain.h"

#include "ui/mainwindow/AccountMenuModel.h"

#include <QTest>

namespace {

// An empty argument leaves that field unset instead of storing an empty string. The result always
// holds an account, so `account("", "")` is a known row with no details, which differs from the
// empty optional used in "no row yet".
std::optional<Account> account(const QString &name, const QString &email, bool expired = false)
{
    Account a;
    // The id is the same in every row and appears in no expected text: with nothing else known,
    // the face reads "Account", not "u".
    a.userId = "u";
    if (!name.isEmpty())
        a.name = name;
    if (!email.isEmpty())
        a.email = email;
    a.isSessionExpired = expired;
    return a;
}

} // namespace

// Lets the optional travel through a test table as a column type. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<Account>)

class AccountMenuTests : public QObject {
    Q_OBJECT

private slots:
    // Values are streamed in the order the columns are added, and their types must match. That is
    // why the counts are written `qsizetype(1)`: a plain `1` is an int and would not fit the
    // column.
    void texts_data()
    {
        QTest::addColumn<std::optional<Account>>("row");
        QTest::addColumn<qsizetype>("accounts");
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("signOut");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("one, named") << account("Ann Lee", "ann@example.com") << qsizetype(1) << "Ann Lee"
                                    << ""
                                    << "ann@example.com"
                                    << "Sign Out…"
                                    << "Account, Ann Lee, ann@example.com";
        QTest::newRow("one, address only") << account("", "ann@example.com") << qsizetype(1) << "ann@example.com"
                                           << ""
                                           << "ann@example.com"
                                           << "Sign Out…"
                                           << "Account, ann@example.com";
        // A second account brings in the address twice: as the subtitle, and in the sign-out text
        // to say which account is meant.
        QTest::newRow("two, named") << account("Ann Lee", "ann@example.com") << qsizetype(2) << "Ann Lee"
                                    << "ann@example.com"
                                    << "ann@example.com"
                                    << "Sign Out of ann@example.com…"
                                    << "Account, Ann Lee, ann@example.com";
        // The address is already the face here, so the subtitle stays empty even with two
        // accounts.
        QTest::newRow("two, address only") << account("", "ann@example.com") << qsizetype(2) << "ann@example.com"
                                           << ""
                                           << "ann@example.com"
                                           << "Sign Out of ann@example.com…"
                                           << "Account, ann@example.com";
        // A name alone stands in for the address in the item, but not in the sign-out text, which
        // falls back to "This Account".
        QTest::newRow("two, name only") << account("Ann Lee", "") << qsizetype(2) << "Ann Lee"
                                        << ""
                                        << "Ann Lee"
                                        << "Sign Out of This Account…"
                                        << "Account, Ann Lee";
        QTest::newRow("two, nothing known") << account("", "") << qsizetype(2) << "Account"
                                            << ""
                                            << "Account"
                                            << "Sign Out of This Account…"
                                            << "Account, ";
        QTest::newRow("no row yet") << std::optional<Account>() << qsizetype(2) << "Account"
                                    << ""
                                    << "Account"
                                    << "Sign Out of This Account…"
                                    << "Account, ";
        // An expired session changes the item text only; the other four match "two, named".
        QTest::newRow("expired") << account("Ann Lee", "ann@example.com", true) << qsizetype(2) << "Ann Lee"
                                 << "ann@example.com"
                                 << "ann@example.com — signed out"
                                 << "Sign Out of ann@example.com…"
                                 << "Account, Ann Lee, ann@example.com";
        // Names are text: markup in one is shown as typed.
        QTest::newRow("markup") << account("<b>Ann</b>", "") << qsizetype(1) << "<b>Ann</b>"
                                << ""
                                << "<b>Ann</b>"
                                << "Sign Out…"
                                << "Account, <b>Ann</b>";
    }
    void texts()
    {
        QFETCH(std::optional<Account>, row);
        QFETCH(qsizetype, accounts);
        QFETCH(QString, face);
        QFETCH(QString, subtitle);
        QFETCH(QString, item);
        QFETCH(QString, signOut);
        QFETCH(QString, spoken);
        // A failed comparison leaves the slot, so the later ones are not run for that row. Only
        // the subtitle and the sign-out text depend on the number of accounts.
        QCOMPARE(AccountMenuModel::faceTitle(row), face);
        QCOMPARE(AccountMenuModel::faceSubtitle(row, accounts), subtitle);
        QCOMPARE(AccountMenuModel::itemTitle(row), item);
        QCOMPARE(AccountMenuModel::signOutTitle(row, accounts), signOut);
        QCOMPARE(AccountMenuModel::accessibleName(row), spoken);
    }

    // Rows count from zero and the keys from one: row 8 gives "Alt+9", and row 9 gives an empty
    // string because it has no digit left.
    void shortcutsForTheFirstNine_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("first") << 0 << "Alt+1";
        QTest::newRow("ninth") << 8 << "Alt+9";
        QTest::newRow("tenth") << 9 << "";
    }
    void shortcutsForTheFirstNine()
    {
        QFETCH(int, row);
        QFETCH(QString, shortcut);
        QCOMPARE(AccountMenuModel::shortcut(row), shortcut);
    }
};

QH_TEST(AccountMenuTests)
#include "AccountMenuTests.moc"
