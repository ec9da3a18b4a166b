/*
 * Pins the text that ThreadSummary::senderLine() gives for a thread's participants. Each data row
 * writes the participants as text, people() turns them into addresses, and the summary is filled
 * by hand, so no database is opened.
 */
#include "TestMain.h"

#include "database/ViewModels.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// "Name <address>" or a bare address per entry, joined by "|".
QList<EmailAddress> people(const QString &text)
{
    // Every entry has to be one that parse() accepts. Empty text gives an empty list, which the
    // rows without participants rely on.
    QList<EmailAddress> out;
    for (const QString &entry : text.split(u'|', Qt::SkipEmptyParts))
        out << *EmailAddress::parse(entry);
    return out;
}

} // namespace

class SenderLineTests : public QObject {
    Q_OBJECT

private slots:
    void senderLine_data()
    {
        QTest::addColumn<QString>("participants");
        QTest::addColumn<bool>("hasDraft");
        QTest::addColumn<std::optional<QString>>("myEmail");
        QTest::addColumn<QString>("line");
        const std::optional<QString> me(QStringLiteral("me@x.org"));
        QTest::newRow("only me, other case") << "Me Myself <ME@X.org>" << false << me << "me";
        QTest::newRow("me without my address")
            << "Me Myself <me@x.org>" << false << std::optional<QString>() << "Me Myself";
        QTest::newRow("one participant: whole name") << "Ann Lee <ann@x.org>" << false << me << "Ann Lee";
        // With several participants each is cut to its first word, a bare address to the part
        // before the at sign, and a repeated sender stays repeated.
        QTest::newRow("several: first words")
            << "Ann Lee <ann@x.org>|me@x.org|bob@y.org|Ann Lee <ann@x.org>" << false << me << "Ann, me, bob, Ann";
        // A name of three spaces has no first word to take, so it is kept whole.
        QTest::newRow("several, a name of spaces")
            << "\"   \" <sp@x.org>|Cy Young <cy@x.org>" << false << me << "   , Cy";
        QTest::newRow("no participants, a draft") << "" << true << me << "Draft";
        QTest::newRow("no participants") << "" << false << me << "(Unknown)";
    }
    void senderLine()
    {
        QFETCH(QString, participants);
        QFETCH(bool, hasDraft);
        QFETCH(std::optional<QString>, myEmail);
        QFETCH(QString, line);
        ThreadSummary summary;
        summary.participants = people(participants);
        summary.record.hasDraft = hasDraft;
        QCOMPARE(summary.senderLine(myEmail), line);
    }
};

QH_TEST(SenderLineTests)
#include "SenderLineTests.moc"
