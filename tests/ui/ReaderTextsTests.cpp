/*
 * Table tests for the strings and small display choices of the reader: recipient line, sender name
 * and picture, reply note, quote footer, reminder chip and toolbar help. Each slot ending in _data
 * lists inputs with the exact expected text, and its partner builds a record from the row and
 * compares. Optional fields travel as QVariant cells that opt() turns back into optionals. Time,
 * time zone and locale are fixed for the reminder texts, so those do not depend on the machine.
 */
#include "TestMain.h"
#include "TestSupport.h"

#include "ui/reader/ReaderTexts.h"
#include "ui/reader/ReaderToolbarModel.h"

#include <QTest>

namespace {

// An invalid QVariant() becomes no value, while QVariant("") stays an empty string; the rows for
// missing and empty names depend on that difference.
std::optional<QString> opt(const QVariant &value)
{
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

class ReaderTextsTests : public QObject {
    Q_OBJECT
private slots:
    void recipientLine_data()
    {
        QTest::addColumn<QVariant>("fromEmail");
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<QVariant>("cc");
        QTest::addColumn<QVariant>("account");
        QTest::addColumn<QString>("line");

        const QVariant me("me@example.com");
        // The comma inside the quoted name must not split the entry: Carol, C. stays one person.
        // The address without a name is shortened to its local part, dan.
        QTest::newRow("to and cc") << QVariant("ann@example.com") << QVariant("Bob <bob@example.com>")
                                   << QVariant("\"Carol, C.\" <carol@example.com>, dan@example.com") << me
                                   << "ann@example.com  ·  to Bob, cc Carol, C., dan";
        QTest::newRow("the account is me, any case")
            << QVariant("ann@example.com") << QVariant("ME@Example.COM, Bob <bob@example.com>")
            << QVariant("Me <me@example.com>") << me << "ann@example.com  ·  to me, Bob, cc me";
        // A missing To list still leaves the "to " label, with its trailing space, at the end of
        // the line.
        QTest::newRow("no To list") << QVariant("ann@example.com") << QVariant() << QVariant() << me
                                    << "ann@example.com  ·  to ";
        // An empty quoted name counts as no name, so the local part is used.
        QTest::newRow("empty name is the local part")
            << QVariant("ann@example.com") << QVariant("\"\" <zed@example.com>") << QVariant() << me
            << "ann@example.com  ·  to zed";
        // Without a sender address the line begins straight with the separator.
        QTest::newRow("neither name nor address")
            << QVariant() << QVariant("bob@example.com") << QVariant() << me << "  ·  to bob";
        // Whether cc is shown depends on the parsed entries: " , " is not an empty string but
        // holds nobody, so the line has no cc part.
        QTest::newRow("cc that parses to nothing") << QVariant("ann@example.com") << QVariant("bob@example.com")
                                                   << QVariant(" , ") << me << "ann@example.com  ·  to bob";
        QTest::newRow("account without address") << QVariant("ann@example.com") << QVariant("me@example.com")
                                                 << QVariant() << QVariant() << "ann@example.com  ·  to me";
    }
    void recipientLine()
    {
        QFETCH(QVariant, fromEmail);
        QFETCH(QVariant, to);
        QFETCH(QVariant, cc);
        QFETCH(QVariant, account);
        MessageRecord m;
        // The name is set in every row but no expected line contains it: the line uses the address
        // alone, even when that is missing.
        m.fromName = QStringLiteral("Ann");
        m.fromEmail = opt(fromEmail);
        m.toRecipients = opt(to);
        m.ccRecipients = opt(cc);
        QTEST(ReaderTexts::recipientLine(m, opt(account)), "line");
    }

    void senderAndAvatar_data()
    {
        QTest::addColumn<QVariant>("fromName");
        QTest::addColumn<QVariant>("fromEmail");
        QTest::addColumn<QVariant>("accountEmail");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasAvatar");

        QTest::newRow("named sender") << QVariant("Ann") << QVariant("ann@example.com") << QVariant("me@example.com")
                                      << "Ann" << false;
        // Only a missing name falls back to the address; the next row shows that an empty one is
        // kept as it is.
        QTest::newRow("no name: the address")
            << QVariant() << QVariant("ann@example.com") << QVariant() << "ann@example.com" << false;
        QTest::newRow("empty name stays empty")
            << QVariant("") << QVariant("ann@example.com") << QVariant() << "" << false;
        // With neither name nor address the result is an empty string.
        QTest::newRow("neither") << QVariant() << QVariant() << QVariant("me@example.com") << "" << false;
        // The sender and account addresses differ only in case, which is enough for a match and so
        // for the account's picture.
        QTest::newRow("own mail, other case: the account's picture")
            << QVariant("Me") << QVariant("ME@example.com") << QVariant("me@EXAMPLE.com") << "Me" << true;
        // The name must come back unchanged, neither stripped nor escaped.
        QTest::newRow("markup in a name is only text") << QVariant("<img src=http://x/>") << QVariant("x@example.com")
                                                       << QVariant() << "<img src=http://x/>" << false;
    }
    void senderAndAvatar()
    {
        QFETCH(QVariant, fromName);
        QFETCH(QVariant, fromEmail);
        QFETCH(QVariant, accountEmail);
        MessageRecord m;
        m.fromName = opt(fromName);
        m.fromEmail = opt(fromEmail);
        Account account;
        account.email = opt(accountEmail);
        // The account has a picture in every row, so hasAvatar turns only on whether the addresses
        // match.
        account.avatarURL = QUrl(QStringLiteral("https://example.com/me.png"));
        QTEST(ReaderTexts::senderName(m), "name");
        QTEST(ReaderTexts::avatarURL(m, account).has_value(), "hasAvatar");
        // Without an account there is no picture to use, whoever sent the message.
        QVERIFY(!ReaderTexts::avatarURL(m, std::nullopt));
    }

    // The note needs R to answer this very message and, besides that, either the pointer over it
    // or the selection on it.
    void replyNote_data()
    {
        QTest::addColumn<bool>("repliesOnR");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("shows");
        QTest::newRow("hovered") << true << true << false << true;
        QTest::newRow("selected") << true << false << true << true;
        QTest::newRow("at rest") << true << false << false << false;
        // Hovering and selecting together do not help when R would answer a different message.
        QTest::newRow("R answers another message") << false << true << true << false;
    }
    void replyNote()
    {
        QFETCH(bool, repliesOnR);
        QFETCH(bool, hovering);
        QFETCH(bool, selected);
        QTEST(ReaderTexts::showsReplyNote(repliesOnR, hovering, selected), "shows");
    }

    // A quote matched to earlier messages has a jump title and a plain toggle; an unmatched one
    // has a toggle with a chevron and speaks of the conversation instead.
    void quoteFooter_data()
    {
        QTest::addColumn<bool>("matched");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<QString>("jump");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("help");

        const QString textHelp = QStringLiteral("Show or hide the quoted text (Q)");
        const QString talkHelp = QStringLiteral("Show or hide the quoted conversation (Q)");
        // A count of 1 gives the singular wording without a number; the next row has 3 and names
        // it.
        QTest::newRow("one earlier, folded") << true << 1 << false << "Quotes an earlier message"
                                             << "Show quote"
                                             << "" << textHelp;
        QTest::newRow("three earlier, unfolded") << true << 3 << true << "Quotes 3 earlier messages"
                                                 << "Hide quote"
                                                 << "" << textHelp;
        // There is no message to jump to, so the count and the jump text are placeholders that the
        // test does not read.
        QTest::newRow("unmatched, folded") << false << 0 << false << ""
                                           << "Earlier conversation"
                                           << "chevron.right" << talkHelp;
        QTest::newRow("unmatched, unfolded") << false << 0 << true << ""
                                             << "Hide earlier conversation"
                                             << "chevron.down" << talkHelp;
    }
    void quoteFooter()
    {
        QFETCH(bool, matched);
        QFETCH(int, count);
        QFETCH(bool, shows);
        const auto kind = matched ? QuotedReply::Kind::earlier : QuotedReply::Kind::unmatched;
        // The jump title is checked only for matched quotes, since a count of 0 has no wording in
        // the table.
        if (matched)
            QTEST(ReaderTexts::quoteJumpTitle(count), "jump");
        QTEST(ReaderTexts::quoteToggleTitle(kind, shows), "toggle");
        QTEST(ReaderTexts::quoteToggleSymbol(kind, shows), "symbol");
        QTEST(ReaderTexts::quoteToggleHelp(kind), "help");
    }

    void reminderChip_data()
    {
        QTest::addColumn<bool>("noReply");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");

        // Now is Wednesday 15 May 2024, 10:00 UTC.
        QTest::newRow("no reply, tomorrow") << true << "2024-05-16T09:00:00Z"
                                            << "If no reply, tomorrow at 9:00 AM"
                                            << "arrowshape.turn.up.left";
        // The kind decides the opening words and the symbol, the distance from now decides how the
        // day is written.
        QTest::newRow("snooze, today") << false << "2024-05-15T15:00:00Z"
                                       << "Back today at 3:00 PM"
                                       << "alarm";
        // 21 May is six days after 15 May and is still written as a weekday.
        QTest::newRow("within six days: the weekday") << false << "2024-05-21T08:00:00Z"
                                                      << "Back Tuesday at 8:00 AM"
                                                      << "alarm";
        // 25 May is ten days ahead, where a weekday alone would be ambiguous, so the date is
        // written out.
        QTest::newRow("further: month and day") << false << "2024-05-25T08:00:00Z"
                                                << "Back May 25 at 8:00 AM"
                                                << "alarm";
    }
    void reminderChip()
    {
        QFETCH(bool, noReply);
        QFETCH(QString, due);
        // Zone and locale are passed in, so neither the day boundaries nor the AM/PM form come
        // from the machine's settings.
        const Calendar calendar(QStringLiteral("UTC"), QStringLiteral("en_US"));
        const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-15T10:00:00Z"), Qt::ISODate);
        Reminder reminder;
        reminder.kind = noReply ? ReminderKind::noReply : ReminderKind::snooze;
        // The reminder holds its due time as seconds since the Unix epoch in a double, not as
        // milliseconds.
        reminder.remindAt = double(QDateTime::fromString(due, Qt::ISODate).toSecsSinceEpoch());
        // Stays a modifiable local, because replace() below changes the string in place.
        QFETCH(QString, text);
        // ICU's space before AM/PM differs between its versions.
        QCOMPARE(ReaderTexts::reminderChipText(reminder, now, calendar).replace(u'\u202F', u' '),
                 text.replace(u'\u202F', u' '));
        QTEST(ReaderTexts::reminderChipSymbol(reminder.kind), "symbol");
    }

    // The texts are already produced while the table is built, so the test itself only compares
    // two strings per row.
    void toolbarTexts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("back") << ReaderToolbarModel::backHelp() << "Back to list (Esc)";
        QTest::newRow("previous") << ReaderToolbarModel::previousHelp() << "Previous conversation (K)";
        QTest::newRow("next") << ReaderToolbarModel::nextHelp() << "Next conversation (J)";
        QTest::newRow("edit draft") << ReaderToolbarModel::editDraftHelp() << "Edit Draft (↩)";
        // The same key appears in the help for Move to Trash below; the two texts differ only in
        // the action they name.
        QTest::newRow("discard draft") << ReaderToolbarModel::discardDraftHelp() << "Discard Draft (#)";
        QTest::newRow("star") << ReaderToolbarModel::starHelp() << "Star (S)";
        QTest::newRow("done") << ReaderToolbarModel::doneHelp() << "Done (E)";
        QTest::newRow("remind") << ReaderToolbarModel::remindHelp() << "Remind Me (H)";
        QTest::newRow("reply all in the Linux form")
            << ReaderToolbarModel::replyAllHelp() << "Reply All (Ctrl+Shift+R)";
        QTest::newRow("forward") << ReaderToolbarModel::forwardHelp() << "Forward (F)";
        QTest::newRow("trash") << ReaderToolbarModel::trashHelp() << "Move to Trash (#)";
        // The position is counted from zero but shown from one: index 0 of 120 reads "1 of 120".
        QTest::newRow("first of many") << ReaderTexts::positionText(0, 120) << "1 of 120";
    }
    void toolbarTexts()
    {
        QFETCH(QString, actual);
        QTEST(actual, "expected");
    }
};

QH_TEST(ReaderTextsTests)

#include "ReaderTextsTests.moc"
