/*
 * Checks how replies and forwards are made from a received message: the subject, the recipients,
 * the header above the quoted text, the quote itself and the finished draft. The code under test
 * is called directly, without a database, cloud or event loop, and most tests are tables in which
 * a row is one case. The helpers at the top build a message, an attachment and a conversation with
 * fixed contents, which the expected texts rely on. The last test covers automatic drafts and
 * checks that they follow the same rules and can be opened again as ordinary drafts.
 */
#include "TestMain.h"

#include "assistants/AutoDrafts.h"
#include "outgoing/ReplyDrafts.h"

#include <QTest>

// Lets these types be used as columns of a test table. The macro specializes a Qt template, so it
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ReplyKind)

namespace {

using OptText = std::optional<QString>;

const qint64 monday = 1'767'625'440'000; // 2026-01-05 15:04 UTC
// A fixed locale and zone keep the expected date texts independent of the machine that runs the
// tests.
const QLocale english(QStringLiteral("en_US"));
const QTimeZone utc = QTimeZone::utc();

// Absent fields are nullopt, which is different from an empty text. The subject differs on purpose
// from the one in conversation(), so a test can tell which of the two a draft took. Tests that
// need another body or subject overwrite it afterwards.
MessageRecord message(OptText fromName, OptText fromEmail, OptText to = {}, OptText cc = {}, OptText replyTo = {})
{
    MessageRecord m;
    m.id = QStringLiteral("m1");
    m.threadId = QStringLiteral("t1");
    m.internalDate = monday + 999; // milliseconds are dropped
    m.fromName = fromName;
    m.fromEmail = fromEmail;
    m.toRecipients = to;
    m.ccRecipients = cc;
    m.replyTo = replyTo;
    m.subject = QStringLiteral("The message's own subject");
    m.bodyPlain = QStringLiteral("Lunch?\nAt one.");
    return m;
}

AttachmentRecord attachment(const QString &name, qint64 size)
{
    AttachmentRecord a;
    a.messageId = QStringLiteral("m1");
    a.attachmentId = name;
    a.filename = name;
    a.mimeType = QStringLiteral("application/pdf");
    a.sizeBytes = size;
    return a;
}

// Its thread subject, "Plans", is the one that drafts are expected to build on.
ThreadDetail conversation(const QList<MessageDetail> &messages)
{
    ThreadDetail t;
    t.summary.record.id = QStringLiteral("t1");
    t.summary.record.subject = QStringLiteral("Plans");
    t.messages = messages;
    return t;
}

} // namespace

class ReplyDraftsTests : public QObject {
    Q_OBJECT

private slots:
    // A reply gets no second prefix if the subject already starts with "re:" in upper or lower
    // case; a forward gets its prefix in each case.
    void subjects_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("forward");
        QTest::newRow("plain") << "Plans"
                               << "Re: Plans"
                               << "Fwd: Plans";
        QTest::newRow("already a reply") << "Re: Plans"
                                         << "Re: Plans"
                                         << "Fwd: Re: Plans";
        QTest::newRow("upper case, no space") << "RE:Plans"
                                              << "RE:Plans"
                                              << "Fwd: RE:Plans";
        // Only "re" directly followed by the colon counts as a prefix, so the space here leads to
        // a second one.
        QTest::newRow("space before the colon") << "Re : Plans"
                                                << "Re: Re : Plans"
                                                << "Fwd: Re : Plans";
        QTest::newRow("already forwarded") << "Fwd: Plans"
                                           << "Re: Fwd: Plans"
                                           << "Fwd: Fwd: Plans";
        // The prefix is looked for at the start only, not inside the subject.
        QTest::newRow("reply inside the subject") << "About re: Plans"
                                                  << "Re: About re: Plans"
                                                  << "Fwd: About re: Plans";
        QTest::newRow("empty") << ""
                               << "Re: "
                               << "Fwd: ";
    }
    void subjects()
    {
        QFETCH(QString, subject);
        QFETCH(QString, reply);
        QFETCH(QString, forward);
        QCOMPARE(ReplyDrafts::replySubject(subject), reply);
        QCOMPARE(ReplyDrafts::forwardSubject(subject), forward);
    }

    // Each row gives the headers of the original message, whether all are answered and the
    // account's own address, then the To and Cc texts expected in the draft.
    void recipients_data()
    {
        QTest::addColumn<OptText>("fromName");
        QTest::addColumn<OptText>("fromEmail");
        QTest::addColumn<OptText>("to");
        QTest::addColumn<OptText>("cc");
        QTest::addColumn<OptText>("replyTo");
        QTest::addColumn<bool>("all");
        QTest::addColumn<OptText>("myEmail");
        QTest::addColumn<QString>("expectedTo");
        QTest::addColumn<QString>("expectedCc");
        const OptText none;
        const OptText me(QStringLiteral("me@x.org"));
        QTest::newRow("reply: the sender") << OptText("Ann") << OptText("ann@x.org") << OptText("me@x.org, bob@x.org")
                                           << none << none << false << me << "Ann <ann@x.org>"
                                           << "";
        QTest::newRow("reply: the Reply-To address")
            << OptText("Ann") << OptText("ann@x.org") << me << none << OptText("List <list@x.org>") << false << me
            << "List <list@x.org>"
            << "";
        // A field of spaces is treated like a missing one; otherwise the reply would have no
        // recipient.
        QTest::newRow("reply: blank Reply-To means the sender")
            << OptText("Ann") << OptText("ann@x.org") << me << none << OptText("  ") << false << me << "Ann <ann@x.org>"
            << "";
        QTest::newRow("reply: no sender at all") << none << none << me << none << none << false << me << ""
                                                 << "";
        // A sender without an address is still shown, with empty brackets, instead of being
        // dropped.
        QTest::newRow("reply: a name without address")
            << OptText("Ann") << none << me << none << none << false << me << "Ann <>"
            << "";
        // The quotation marks are needed because a comma separates recipients: without them the
        // name would be read back as two entries.
        QTest::newRow("reply: a name with a comma stays one recipient")
            << OptText("Doe, Jane") << OptText("jane@x.org") << me << none << none << false << me
            << "\"Doe, Jane\" <jane@x.org>"
            << "";
        QTest::newRow("reply all: everybody but me and the sender")
            << OptText("Ann") << OptText("ann@x.org") << OptText("ME@x.org, Bob <bob@x.org>")
            << OptText("\"Lee, Carol\" <carol@x.org>, ANN@X.org") << none << true << me << "Ann <ann@x.org>"
            << "Bob <bob@x.org>, \"Lee, Carol\" <carol@x.org>";
        QTest::newRow("reply all of my own message: its To list again")
            << OptText("Me") << OptText("Me@X.org") << OptText("Bob <bob@x.org>, carol@x.org")
            << OptText("me@x.org, Dan <dan@x.org>, bob@x.org") << OptText("other@x.org") << true << me
            << "Bob <bob@x.org>, carol@x.org"
            << "Dan <dan@x.org>";
        QTest::newRow("reply to my own message: its To list, no Cc")
            << OptText("Me") << OptText("me@x.org") << OptText("Bob <bob@x.org>, carol@x.org") << OptText("dan@x.org")
            << none << false << me << "Bob <bob@x.org>, carol@x.org"
            << "";
        QTest::newRow("reply all without an account address")
            << OptText("Ann") << OptText("ann@x.org") << OptText("me@x.org") << OptText("ann@x.org, eve@x.org") << none
            << true << none << "Ann <ann@x.org>"
            << "me@x.org, eve@x.org";
    }
    // Takes the path of a real reply: the recipients are worked out first, then written into the
    // draft as text.
    void recipients()
    {
        QFETCH(OptText, fromName);
        QFETCH(OptText, fromEmail);
        QFETCH(OptText, to);
        QFETCH(OptText, cc);
        QFETCH(OptText, replyTo);
        QFETCH(bool, all);
        QFETCH(OptText, myEmail);
        QFETCH(QString, expectedTo);
        QFETCH(QString, expectedCc);
        const MessageRecord m = message(fromName, fromEmail, to, cc, replyTo);
        const ReplyRecipients recipients = ReplyDrafts::replyRecipients(m, all, myEmail);
        const ComposeDraft draft = ReplyDrafts::replyDraft(m, QStringLiteral("Plans"), recipients);
        QCOMPARE(draft.to, expectedTo);
        QCOMPARE(draft.cc, expectedCc);
        // What the fields say is read back as the same people.
        if (!expectedTo.isEmpty())
            QCOMPARE(EmailAddress::parseList(draft.to).size(), recipients.to.size());
        // Cc must come back as exactly the same list. For To only the number of people is
        // compared, and only where a recipient is expected.
        QCOMPARE(EmailAddress::parseList(draft.cc), recipients.cc);
    }

    // The escaped character in the times is the narrow no-break space that the locale puts before
    // AM and PM; an ordinary space would not match.
    void quoteHeaders()
    {
        const MessageRecord m = message(OptText("Ann Lee"), OptText("ann@x.org"));
        QCOMPARE(ReplyDrafts::replyHeader(m, english, utc),
                 QStringLiteral("On Jan 5, 2026, 3:04\u202FPM, Ann Lee wrote:"));
        // The forward header uses the short date form and names the address too, while the reply
        // header has the longer date and the name alone.
        QCOMPARE(ReplyDrafts::forwardHeader(m, QStringLiteral("Plans"), english, utc),
                 QStringLiteral("---------- Forwarded message ----------\nFrom: Ann Lee <ann@x.org>\nDate: 1/5/26, "
                                "3:04\u202FPM\nSubject: Plans"));
        const MessageRecord unnamed = message(std::nullopt, OptText("ann@x.org"));
        QCOMPARE(ReplyDrafts::replyHeader(unnamed, english, utc),
                 QStringLiteral("On Jan 5, 2026, 3:04\u202FPM, ann wrote:"));
        QVERIFY(ReplyDrafts::forwardHeader(unnamed, QString(), english, utc).contains(u"\nFrom: ann@x.org\n"));
        const MessageRecord listed = message(OptText("Doe, Jane"), OptText("jane@x.org"));
        QVERIFY(ReplyDrafts::forwardHeader(listed, QString(), english, utc)
                    .contains(u"\nFrom: \"Doe, Jane\" <jane@x.org>\n"));
        // Another zone moves the date, and the subject line ends the block.
        const QString later =
            ReplyDrafts::forwardHeader(m, QStringLiteral("S"), english, QTimeZone(QByteArray("Asia/Tokyo")));
        // Tokyo is nine hours ahead of UTC, so 15:04 on January 5 becomes 00:04 on January 6. The
        // check on the end of the text also proves that nothing follows the subject.
        QVERIFY2(later.endsWith(u"\nDate: 1/6/26, 12:04\u202FAM\nSubject: S"), qPrintable(later));
    }

    // A reply stays in its thread and names the message it answers. A forward does neither and
    // starts without recipients, but it is the one that carries the attachments.
    void drafts_data()
    {
        QTest::addColumn<ReplyKind>("kind");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<OptText>("threadId");
        QTest::addColumn<OptText>("replyToMessageId");
        QTest::addColumn<int>("attachments");
        QTest::newRow("reply") << ReplyKind::reply << "Ann <ann@x.org>"
                               << ""
                               << "Re: Plans" << OptText("t1") << OptText("m1") << 0;
        QTest::newRow("reply all") << ReplyKind::replyAll << "Ann <ann@x.org>"
                                   << "bob@x.org"
                                   << "Re: Plans" << OptText("t1") << OptText("m1") << 0;
        QTest::newRow("forward") << ReplyKind::forward << ""
                                 << ""
                                 << "Fwd: Plans" << OptText() << OptText() << 2;
    }
    void drafts()
    {
        QFETCH(ReplyKind, kind);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, subject);
        QFETCH(OptText, threadId);
        QFETCH(OptText, replyToMessageId);
        QFETCH(int, attachments);
        MessageDetail detail;
        detail.message = message(OptText("Ann"), OptText("ann@x.org"), OptText("me@x.org, bob@x.org"));
        detail.attachments = {attachment(QStringLiteral("a.pdf"), 10), attachment(QStringLiteral("b.pdf"), 20)};
        const ThreadDetail t = conversation({detail});

        // The message pointer refers into t, so t has to outlive the call; being const, it also
        // cannot detach its list and move the message.
        const ComposeDraft draft = ReplyDrafts::draft(kind, t, &t.messages.first(), QStringLiteral("me@x.org"));
        QCOMPARE(draft.to, to);
        QCOMPARE(draft.cc, cc);
        QCOMPARE(draft.bcc, QString());
        QCOMPARE(draft.body, QString());
        QCOMPARE(draft.subject, subject); // the thread's subject, not the message's
        QCOMPARE(draft.threadId, threadId);
        QCOMPARE(draft.replyToMessageId, replyToMessageId);
        // Set for a forward as well, whose threadId is empty: the draft still knows which
        // conversation it was made from.
        QCOMPARE(draft.sourceThreadId, OptText("t1"));
        QVERIFY(!draft.richBody && !draft.noReplyReminderDays);
        QCOMPARE(draft.revision, qint64(0));
        QVERIFY(draft.quote);
        QCOMPARE(draft.quote->isForward, kind == ReplyKind::forward);
        QCOMPARE(draft.quote->text, QStringLiteral("Lunch?\nAt one."));
        // Both sides use the default locale and zone here, so the expected header is computed
        // instead of written out.
        QCOMPARE(draft.quote->header, kind == ReplyKind::forward ? ReplyDrafts::forwardHeader(detail.message, "Plans")
                                                                 : ReplyDrafts::replyHeader(detail.message));
        QCOMPARE(draft.attachments.size(), qsizetype(attachments));
        for (int i = 0; i < attachments; ++i) {
            // An attachment taken over from the message keeps the full original record. For
            // replies the count is 0 and the loop does not run.
            QCOMPARE(draft.attachments[i].original(), std::optional<AttachmentRecord>(detail.attachments[i]));
            QCOMPARE(draft.attachments[i].sizeBytes, detail.attachments[i].sizeBytes);
        }
        // Each draft is a new one.
        QVERIFY(draft.id != ReplyDrafts::draft(kind, t, &t.messages.first(), std::nullopt).id);
        // Without a message there is only a blank draft.
        const ComposeDraft blank = ReplyDrafts::draft(kind, conversation({}), nullptr, std::nullopt);
        // With no message the kind makes no difference: all three give an empty draft without a
        // quote or a source thread.
        QVERIFY(blank.to.isEmpty() && blank.subject.isEmpty() && !blank.quote && !blank.sourceThreadId);
    }

    // The quote prefers the plain body, then the snippet, and is an empty text if the message has
    // neither.
    void quoteTextFallsBack_data()
    {
        QTest::addColumn<OptText>("bodyPlain");
        QTest::addColumn<OptText>("snippet");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain body") << OptText("Body") << OptText("Snip") << "Body";
        QTest::newRow("snippet") << OptText() << OptText("Snip") << "Snip";
        QTest::newRow("nothing") << OptText() << OptText() << "";
    }
    void quoteTextFallsBack()
    {
        QFETCH(OptText, bodyPlain);
        QFETCH(OptText, snippet);
        QFETCH(QString, text);
        // The helper always sets a body, so both fields are overwritten to get the combination of
        // the row.
        MessageRecord m = message(OptText("Ann"), OptText("ann@x.org"));
        m.bodyPlain = bodyPlain;
        m.snippet = snippet;
        QCOMPARE(ReplyDrafts::quoteText(m), text);
    }

    // The automatic drafts are replies like the user's own: the same
    // recipients, subject and quote, and a row that reopens as that draft.
    void automaticDraftsShareTheReply()
    {
        MessageRecord m = message(OptText("Doe, Jane"), OptText("jane@x.org"));
        m.subject = QStringLiteral("Lunch");
        // The request holds only the message and the answer text, so here the subject is built
        // from the message's own subject.
        const DraftRecord row = AutoDrafts::replyDraft(AutoDraftRequest{m, QStringLiteral("Yes, gladly.")});
        QCOMPARE(row.toRecipients, QStringLiteral("\"Doe, Jane\" <jane@x.org>"));
        QCOMPARE(row.subject, QStringLiteral("Re: Lunch"));
        const ComposeQuote quote{ReplyDrafts::replyHeader(m), ReplyDrafts::quoteText(m), false};
        // The row stores the answer, a blank line and the quote as one text.
        QCOMPARE(row.body, QStringLiteral("Yes, gladly.\n\n") + quote.plain());
        // Opening the row has to take that text apart again: the body is the answer alone, without
        // the blank line, and the quote equals the one built above, header included.
        const std::optional<ComposeDraft> reopened = ComposeDraft::fromRecord(row);
        QVERIFY(reopened);
        QCOMPARE(reopened->body, QStringLiteral("Yes, gladly."));
        QCOMPARE(reopened->quote, std::optional<ComposeQuote>(quote));
        QCOMPARE(reopened->replyToMessageId, OptText("m1"));
        // The reopened draft keeps the id of its row and does not get a new one.
        QCOMPARE(reopened->idText(), row.id);
    }
};

QH_TEST(ReplyDraftsTests)
#include "ReplyDraftsTests.moc"
