/*
 * Checks the hint bar in three layers: which hints a context lists, how many of them fit a width,
 * and whether the bar is shown at a given time. The first two call static functions of
 * ShortcutHintModel with plain values. The period tests pass a fixed clock to ShortcutHints and
 * read the outcome back from AppSettings. That state lives in QSettings and is shared by the whole
 * process, so it is wiped before each test.
 */
#include "TestMain.h"

#include "ui/kit/AppSettings.h"
#include "ui/kit/ShortcutHints.h"
#include "ui/mainwindow/ShortcutHintModel.h"

#include <QSettings>
#include <QTest>

namespace {

// "E Done, J K Move": each hint as its keys and title.
QString texts(const QList<ShortcutHintModel::Hint> &hints)
{
    // Keys of one hint are joined by a space and hints by a comma, so a wrong order, key or title
    // shows up as one readable string difference.
    QStringList parts;
    for (const ShortcutHintModel::Hint &hint : hints)
        parts << hint.keys.join(u' ') + u' ' + hint.title;
    return parts.join(QStringLiteral(", "));
}

// Times here are seconds held in doubles, the form in which the period's start is stored and
// compared.
constexpr double day = 86'400;
constexpr double now = 1'700'000'000;

} // namespace

// The hint bar's lists, how many of them fit, and the 14-day period behind it.
class ShortcutHintTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and again before each data row, so a start time
    // stored by one row can't leak into the next.
    void init() { QSettings().clear(); }

    void hintsPerContext_data()
    {
        QTest::addColumn<bool>("threadOpen");
        QTest::addColumn<bool>("remind");
        QTest::addColumn<bool>("draftOpen");
        QTest::addColumn<QString>("expected");
        // The static list keeps the key as written, ⌘K. The change to this desktop's form happens
        // later, in hintMaps, and has its own test below.
        const QString list =
            QStringLiteral("E Done, H Remind Me, C Compose, / Search, ⌘K Commands, J K Move, X Select");
        const QString conversation =
            QStringLiteral("E Done, H Remind Me, R Reply, ↩ Reply All, F Forward, J K Next / Previous, esc Back");
        const QString drafts = QStringLiteral("↩ Edit, # Discard, J K Next / Previous, esc Back");
        QTest::newRow("list") << false << true << false << list;
        // The removed text includes its trailing comma and space, so what is left is exactly the
        // same list with one hint fewer: "E Done, C Compose, ...".
        QTest::newRow("list without remind")
            << false << false << false << QString(list).remove(QStringLiteral("H Remind Me, "));
        QTest::newRow("conversation") << true << true << false << conversation;
        QTest::newRow("conversation without remind")
            << true << false << false << QString(conversation).remove(QStringLiteral("H Remind Me, "));
        QTest::newRow("drafts ignore remind") << true << true << true << drafts;
        QTest::newRow("drafts without remind") << true << false << true << drafts;
        // Drafts matter only with an open conversation.
        QTest::newRow("draft flag in the list") << false << true << true << list;
    }

    void hintsPerContext()
    {
        QFETCH(bool, threadOpen);
        QFETCH(bool, remind);
        QFETCH(bool, draftOpen);
        QFETCH(QString, expected);
        QCOMPARE(texts(ShortcutHintModel::hints(threadOpen, remind, draftOpen)), expected);
    }

    // The bar shows this desktop's key names; the others as written.
    void capsInThisDesktopsForm()
    {
        ShortcutHintModel model;
        QStringList caps;
        // Flattens the keys of all hints into one list. J and K belong to a single hint, so seven
        // hints give eight caps.
        for (const QVariant &hint : model.hintMaps())
            caps << hint.toMap().value(QStringLiteral("keys")).toStringList();
        QCOMPARE(caps, QStringList({"E", "H", "C", "/", "Ctrl+K", "J", "K", "X"}));
        model.setThreadOpen(true);
        model.setShowsRemind(false);
        // With a thread open the list is the conversation one, and esc belongs to its last hint.
        QCOMPARE(model.hintMaps().last().toMap().value(QStringLiteral("keys")).toStringList(), QStringList({"esc"}));
        // Without the remind hint the conversation starts E, R, ↩, so Reply All sits at index 2.
        // With it, index 2 would be R.
        QCOMPARE(model.hintMaps().at(2).toMap().value(QStringLiteral("keys")).toStringList(), QStringList({"↩"}));
    }

    void fitCount_data()
    {
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<int>("expected");
        const QList<qreal> five = {10, 20, 10, 30, 10};
        // Spacing 2: all five need 88, four 76, three 44.
        QTest::newRow("all fit exactly") << five << qreal(88) << 5;
        // Half a unit short of 88 is enough to drop a hint: widths are compared as fractions and
        // not rounded.
        QTest::newRow("last drops") << five << qreal(87.5) << 4;
        QTest::newRow("four exactly") << five << qreal(76) << 4;
        QTest::newRow("two drop") << five << qreal(75) << 3;
        // Three hints need 44 and only 5 are available, yet three stay: the minimum wins over the
        // width.
        QTest::newRow("never fewer than three") << five << qreal(5) << 3;
        QTest::newRow("no room at all") << five << qreal(0) << 3;
        // Both hints need 50 + 2 + 50 = 102. The minimum of three is capped by the length of the
        // list, so the result is 2 and not 3.
        QTest::newRow("short list shows all") << QList<qreal>{50, 50} << qreal(10) << 2;
    }

    void fitCount()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(qreal, available);
        QFETCH(int, expected);
        QCOMPARE(ShortcutHintModel::fitCount(widths, 2, available), expected);
    }

    void startOrExpire_data()
    {
        QTest::addColumn<QVariant>("since");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("sinceAfter");
        // An invalid QVariant stands for a key that was never stored. This row and the next two
        // show that a missing, zero or negative start counts as no start, and the period begins at
        // now.
        QTest::newRow("absent starts now") << QVariant() << true << now;
        QTest::newRow("0 starts now") << QVariant(0.0) << true << now;
        QTest::newRow("negative starts now") << QVariant(-5.0) << true << now;
        QTest::newRow("a day ago") << QVariant(now - day) << true << now - day;
        // The limit is inclusive: at exactly 14 days the hints are still shown, and one second
        // more, in the next row, hides them.
        QTest::newRow("exactly 14 days") << QVariant(now - 14 * day) << true << now - 14 * day;
        // Expiry switches the hints off but leaves the old start in place, so a later call still
        // sees an expired period.
        QTest::newRow("14 days and a second") << QVariant(now - 14 * day - 1) << false << now - 14 * day - 1;
    }

    void startOrExpire()
    {
        QFETCH(QVariant, since);
        QFETCH(bool, shown);
        QFETCH(double, sinceAfter);
        // The absent case must leave the key out altogether, which init has already ensured, so
        // nothing is written for it.
        if (since.isValid())
            QSettings().setValue(QStringLiteral("shortcutHintsSince"), since);
        ShortcutHints::startOrExpire(now);
        QCOMPARE(AppSettings::shared().showsShortcutHints(), shown);
        QCOMPARE(AppSettings::shared().shortcutHintsSince(), std::optional<double>(sinceAfter));
    }

    // Expired, the hints stay off at every appearance until turned on,
    // which starts a fresh period.
    void turningOnRestartsThePeriod()
    {
        QSettings().setValue(QStringLiteral("shortcutHintsSince"), now - 20 * day);
        ShortcutHints::startOrExpire(now);
        QVERIFY(!AppSettings::shared().showsShortcutHints());
        AppSettings::shared().setShowsShortcutHints(true); // a stray write does not restart it
        // The stored start is still 20 days old, so the next check switches the hints off again in
        // spite of the setting just written.
        ShortcutHints::startOrExpire(now + 1);
        QVERIFY(!AppSettings::shared().showsShortcutHints());

        // Unlike the plain setter, setShown(true, ...) also stores its time as the new start. 14
        // days after that time is the last moment at which the hints still show.
        ShortcutHints::setShown(true, now + 2);
        QCOMPARE(AppSettings::shared().shortcutHintsSince(), std::optional<double>(now + 2));
        ShortcutHints::startOrExpire(now + 2 + 14 * day);
        QVERIFY(AppSettings::shared().showsShortcutHints());
    }

    // The close button hides the bar and keeps the start, so the period runs on.
    void closingKeepsTheStart()
    {
        ShortcutHints::startOrExpire(now);
        ShortcutHintModel::close();
        QVERIFY(!AppSettings::shared().showsShortcutHints());
        QCOMPARE(AppSettings::shared().shortcutHintsSince(), std::optional<double>(now));
        // One day in, the period is still running, but startOrExpire doesn't switch closed hints
        // back on, nor does it move the start.
        ShortcutHints::startOrExpire(now + day);
        QVERIFY(!AppSettings::shared().showsShortcutHints());
        QCOMPARE(AppSettings::shared().shortcutHintsSince(), std::optional<double>(now));
    }
};

QH_TEST(ShortcutHintTests)
#include "ShortcutHintTests.moc"
