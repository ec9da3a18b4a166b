/*
 * Drives a MailStore through the life of its main-window compose and compares the compose state,
 * the toasts and, where a draft is stored, its row in the database. Tests start from a fresh
 * StoreFixture, take the store from it, put a draft into it and then run the operation under test.
 * Some hand the store messages built in memory, others write rows by SQL or through the fixture
 * and let the store pick them up. What arrives through the database or a task is waited for with
 * spinUntil or await, and settle gives an unwanted change time to show before a test concludes
 * that nothing happened.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include <QSignalSpy>

// QFETCH and addColumn carry ComposeState inside a QVariant, which needs this declaration, at
// global scope and ahead of the first use.
Q_DECLARE_METATYPE(ComposeState)

namespace {

const QString me = QStringLiteral("me@example.com");

// Builds a message in memory only; no row is written. Name and body derive from the id, so "m2"
// gives "Sender m2" and "Body of m2", which the expected values below rely on. The date is the
// same for all of them, so their place in the list is what tells earlier from later.
MessageDetail message(const QString &id, const QString &thread, QString fromEmail, QStringList labels = {},
                      const QString &to = {}, const QString &cc = {})
{
    MessageDetail m;
    m.message.id = id;
    m.message.threadId = thread;
    m.message.internalDate = storeEpoch;
    m.message.fromName = QStringLiteral("Sender ") + id;
    m.message.fromEmail = std::move(fromEmail);
    m.message.toRecipients = to;
    m.message.ccRecipients = cc;
    m.message.subject = QStringLiteral("Plans");
    m.message.bodyPlain = QStringLiteral("Body of ") + id;
    m.labelIds = std::move(labels);
    return m;
}

// Keeps the messages in the order given, oldest first by the tests' convention. The summary has
// the subject "Plans" even when the list of messages is empty.
ThreadDetail conversation(const QString &thread, QList<MessageDetail> messages, const QString &subject = "Plans")
{
    ThreadDetail detail;
    detail.summary.record.id = thread;
    detail.summary.record.subject = subject;
    detail.messages = std::move(messages);
    return detail;
}

// The account reaches the store by way of its row, so this waits until the store shows it. A
// reply-all drafted earlier would have no own address to leave out.
void signIn(StoreFixture &f, MailStore &s)
{
    f.sql(QStringLiteral("INSERT INTO account (id, user_id, email, session_state) VALUES (1, 'u1', ?, 'active')"), me);
    QVERIFY(spinUntil([&] { return s.account() && s.account()->email == me; }));
}

// Reads the row straight from the database, past whatever the store holds in memory; nullopt means
// there is no such row.
std::optional<DraftRecord> row(StoreFixture &f, const QString &id)
{
    return f.backend->database()->pool().readBlocking(
        [&](Database &db) { return Record::fetchOne<DraftRecord>(db, id); });
}

} // namespace

// The main window's compose as the store holds it: what opens it, what ends
// it, what a send in progress keeps away; the replies and forwards it opens,
// and the drafts brought back into it or thrown away.
class MailStoreComposeTests : public QObject {
    Q_OBJECT

private slots:
    // Each operation from each kind of state. The open draft is an inline
    // reply of "t1", the conversation on screen; "leave" goes back to the list.
    void stateTable_data()
    {
        QTest::addColumn<ComposeState>("from");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<ComposeState>("to");
        QTest::addColumn<bool>("replaced"); // the new draft is open
        QTest::addColumn<bool>("open");     // some draft is open
        const ComposeState editing(ComposeState::Editing), sending(ComposeState::Sending);
        // The text is part of the state, so a row that starts or ends in a failure or a close is
        // compared with its payload, not just its kind.
        const ComposeState failed = ComposeState::failed("Refused");
        const ComposeState saved = ComposeState::closed(ComposeEnd(ComposeEnd::SavedAsDraft));
        const ComposeState discarded = ComposeState::closed(ComposeEnd(ComposeEnd::Discarded));
        QTest::newRow("editing, replace") << editing << "replace" << editing << true << true;
        QTest::newRow("failed, replace") << failed << "replace" << editing << true << true;
        // A message on its way out is not displaced: the new draft is refused and the inline reply
        // stays open.
        QTest::newRow("sending, replace") << sending << "replace" << sending << false << true;
        QTest::newRow("editing, close") << editing << "close" << discarded << false << false;
        QTest::newRow("sending, close") << sending << "close" << sending << false << true;
        // A request does not itself start sending. From a failure it leads back to Editing, which
        // drops the failure text; the form is told through the request counter.
        QTest::newRow("failed, send request") << failed << "send" << editing << false << true;
        QTest::newRow("editing, send request") << editing << "send" << editing << false << true;
        QTest::newRow("sending, send request") << sending << "send" << sending << false << true;
        QTest::newRow("editing, leave") << editing << "leave" << saved << false << false;
        QTest::newRow("failed, leave") << failed << "leave" << saved << false << false;
        // The inline reply on its way out stays on its way.
        QTest::newRow("sending, leave") << sending << "leave" << sending << false << true;
    }
    void stateTable()
    {
        QFETCH(ComposeState, from);
        QFETCH(QString, operation);
        QFETCH(ComposeState, to);
        QFETCH(bool, replaced);
        QFETCH(bool, open);
        StoreFixture f;
        f.addThread("t1", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        // Puts the reply's conversation on screen, so that the later empty path counts as leaving
        // it.
        s.setPath({"t1"});
        ComposeDraft inline_;
        inline_.threadId = "t1";
        inline_.body = "Typed";
        s.replaceCompose(inline_);
        // The flag, not the body, decides whether leaving shows "Draft saved", so it has to be set
        // for the toast count below.
        s.setComposeHasContent(true);
        // Forces the starting state directly, so Sending and Failed are reached without a real
        // send.
        s.setComposeState(from);
        // The spy and the counter's starting value are taken after the setup, so what is measured
        // belongs to the one operation below.
        QSignalSpy toasts(&s, &MailStore::toastChanged);
        const int sends = s.composeSendRequest();
        ComposeDraft other;
        other.subject = "Other";
        if (operation == "replace")
            s.replaceCompose(other);
        else if (operation == "close")
            s.closeCompose(ComposeEnd(ComposeEnd::Discarded));
        else if (operation == "send")
            s.requestComposeSend();
        else
            s.setPath({});
        QCOMPARE(s.composeState(), to);
        QCOMPARE(s.compose().has_value(), open);
        // The two drafts differ in id, which tells a refused replacement from an accepted one.
        if (open)
            QCOMPARE(s.compose()->id, replaced ? other.id : inline_.id);
        QCOMPARE(s.composeLive().has_value(), open);
        // The counter goes up by one for a request from any of the three states, Sending included,
        // although the state then stays as it was.
        QCOMPARE(s.composeSendRequest(), sends + (operation == "send" ? 1 : 0));
        // Leaving while Sending keeps the reply open and so announces nothing; from Editing or
        // Failed exactly one toast change is expected.
        if (operation == "leave")
            QCOMPARE(toasts.count(), to == ComposeState::Sending ? 0 : 1);
    }

    // The part repeats the state with its payload for the views.
    void thePartShowsThePayloads()
    {
        StoreFixture f;
        MailStore &s = f.make();
        StoreCompose &part = *s.composePart();
        // A store that has not composed yet is closed without an end, which the part reports apart
        // from the reason of a close.
        QVERIFY(!part.hasEnd());
        QCOMPARE(part.state(), StoreCompose::State::Closed);
        s.setComposeState(ComposeState::failed("Attachments are over Gmail’s 25 MB limit."));
        QCOMPARE(part.state(), StoreCompose::State::Failed);
        QCOMPARE(part.failureText(), "Attachments are over Gmail’s 25 MB limit.");
        s.setComposeState(ComposeState::closed(ComposeEnd::queued("ABC")));
        QVERIFY(part.hasEnd());
        QCOMPARE(part.end(), StoreCompose::End::Queued);
        // The failure text must not outlive its state: after Failed has given way to Closed it
        // reads as empty.
        QCOMPARE(part.failureText(), QString());
        // Equality looks into the payload, so two queued ends with ids "A" and "B" are different
        // states. A close without an end equals the plain Closed value.
        QCOMPARE(ComposeState::closed(ComposeEnd::queued("A")) == ComposeState::closed(ComposeEnd::queued("B")), false);
        QCOMPARE(ComposeState::closed(std::nullopt) == ComposeState(ComposeState::Closed), true);
    }

    // Which draft counts as closed, for the keep step of its form.
    void closingRemembersTheDraftUntilItOpensAgain()
    {
        StoreFixture f;
        MailStore &s = f.make();
        // Closing with nothing open still records the end, but there is no draft whose id could be
        // remembered.
        s.closeCompose(ComposeEnd(ComposeEnd::Discarded));
        QCOMPARE(s.closedComposeID(), std::nullopt);
        QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd(ComposeEnd::Discarded)));

        ComposeDraft draft;
        draft.body = "Hello";
        s.replaceCompose(draft);
        s.setComposeHasContent(true);
        s.closeCompose(ComposeEnd(ComposeEnd::MovedToWindow));
        QCOMPARE(s.closedComposeID(), std::optional<QUuid>(draft.id));
        QVERIFY(!s.composeHasContent() && !s.composeLive());
        // Opening a different draft does not clear the remembered id; opening the remembered draft
        // itself, two lines on, does.
        s.replaceCompose(ComposeDraft{});
        QCOMPARE(s.closedComposeID(), std::optional<QUuid>(draft.id));
        s.replaceCompose(draft);
        QCOMPARE(s.closedComposeID(), std::nullopt);

        // An equal draft written again is no news.
        QSignalSpy changed(&s, &MailStore::composeChanged);
        s.replaceCompose(draft);
        QCOMPARE(changed.count(), 0);
    }

    // Only the conversation the reply belongs to ends it; "Draft saved"
    // only when the form has content, and without an action.
    void leavingTheConversationOfAnInlineReply()
    {
        StoreFixture f;
        f.addThread("t1", {SystemLabel::inbox}, 1);
        f.addThread("t2", {SystemLabel::inbox}, 2);
        MailStore &s = f.launched();
        s.setPath({"t1"});
        ComposeDraft reply;
        reply.threadId = "t1";
        reply.body = "Words";
        s.replaceCompose(reply);
        // "t1" is last on the path and so still on screen, which keeps the reply open.
        s.setPath({"t2", "t1"});
        QVERIFY(s.compose());
        s.setPath({"t1"});
        // "t1" is still on the path but "t2" now lies on top of it. The last entry counts, not
        // mere presence, so the reply ends here.
        s.setPath({"t1", "t2"});
        QVERIFY(!s.compose());
        // The draft has a body, yet the content flag was never set, so no toast appears. The state
        // still ends as SavedAsDraft.
        QVERIFY(!s.toast());
        QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd(ComposeEnd::SavedAsDraft)));

        s.setPath({"t1"});
        s.replaceCompose(reply);
        s.setComposeHasContent(true);
        s.setPath({});
        QCOMPARE(s.toastsPart()->message(), "Draft saved");
        QCOMPARE(s.toastsPart()->symbol(), "doc.fill");
        QVERIFY(!s.toastsPart()->hasAction());

        // A forward started from a conversation is a page of its own.
        ComposeDraft forward;
        // Only the source thread is set, not threadId. The latter is what ties a draft to a
        // conversation on screen, so clearing the path below leaves the forward open.
        forward.sourceThreadId = "t1";
        forward.body = "FYI";
        s.setPath({"t1"});
        s.replaceCompose(forward);
        s.setPath({});
        QCOMPARE(s.compose(), std::optional<ComposeDraft>(forward));
    }

    // Signing out leaves no compose behind, even one that was being sent.
    void signingOutResetsTheCompose()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft;
        draft.body = "Half written";
        s.replaceCompose(draft);
        s.setComposeHasContent(true);
        // Sending normally refuses a close or a replacement; signing out has to override that.
        s.setComposeState(ComposeState::Sending);
        // A pending choice of send time belongs to the compose as well and must go with it. The
        // callback does nothing because it is not expected to matter here.
        s.setSendLaterRequest(SendLaterRequest{QUuid::createUuid(), [](const QDateTime &) {}});
        await(s.signOut(false), 30000);
        QCOMPARE(s.compose(), std::nullopt);
        QCOMPARE(s.composeLive(), std::nullopt);
        QVERIFY(!s.composeHasContent());
        QVERIFY(!s.sendLaterRequest());
        // The state is closed without an end, as in a new store: neither saved nor discarded, so
        // nothing is reported about the old draft.
        QCOMPARE(s.composeState(), ComposeState::closed(std::nullopt));
    }

    // Which message is answered, and who the answer goes to.
    void draftsForTheSelectedMessage_data()
    {
        // The kind travels as an int and is cast back in the test. An empty "selected" means no
        // selection is made, and an empty "replyTo" stands for a draft that answers no message.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("replyTo");
        // The conversation ends with the draft "d1", which is passed over: the last message
        // without the draft label, "m2", is answered.
        QTest::newRow("reply: last received") << int(ReplyKind::reply) << ""
                                              << "Sender m2 <bob@example.com>"
                                              << ""
                                              << "Re: Plans"
                                              << "m2";
        QTest::newRow("reply: selected") << int(ReplyKind::reply) << "m1"
                                         << "Sender m1 <ann@example.com>"
                                         << ""
                                         << "Re: Plans"
                                         << "m1";
        QTest::newRow("reply all: not me") << int(ReplyKind::replyAll) << ""
                                           << "Sender m2 <bob@example.com>"
                                           << "Cy <cy@example.com>, ann@example.com"
                                           << "Re: Plans"
                                           << "m2";
        QTest::newRow("forward") << int(ReplyKind::forward) << ""
                                 << ""
                                 << ""
                                 << "Fwd: Plans"
                                 << "";
    }
    void draftsForTheSelectedMessage()
    {
        QFETCH(int, kind);
        QFETCH(QString, selected);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, subject);
        QFETCH(QString, replyTo);
        StoreFixture f;
        MailStore &s = f.launched();
        signIn(f, s);
        // The recipients give reply-all something to sort out: one other person, the own address
        // in capitals, and one in copy.
        MessageDetail second = message("m2", "t1", "bob@example.com", {SystemLabel::inbox},
                                       "Cy <cy@example.com>, ME@example.com", "ann@example.com");
        // One attachment is enough to show that a forward takes the original's files along while
        // the replies do not.
        second.attachments.append(AttachmentRecord{});
        second.attachments.first().filename = "plan.pdf";
        const ThreadDetail detail = conversation(
            "t1", {message("m1", "t1", "ann@example.com"), second, message("d1", "t1", me, {SystemLabel::draft})});
        if (!selected.isEmpty())
            s.setSelectedMessageID(selected);
        const ComposeDraft draft = s.draft(ReplyKind(kind), detail);
        QCOMPARE(draft.to, to);
        QCOMPARE(draft.cc, cc);
        QCOMPARE(draft.subject, subject);
        QCOMPARE(draft.replyToMessageId.value_or(QString()), replyTo);
        QCOMPARE(draft.sourceThreadId, std::optional<QString>("t1"));
        // A reply joins the conversation through threadId. A forward has just the source thread,
        // so it is not ended by leaving that conversation.
        QCOMPARE(draft.threadId.has_value(), ReplyKind(kind) != ReplyKind::forward);
        QVERIFY(draft.quote);
        QCOMPARE(draft.quote->isForward, ReplyKind(kind) == ReplyKind::forward);
        QCOMPARE(draft.attachments.size(), ReplyKind(kind) == ReplyKind::forward ? 1 : 0);
        // With no message to answer the subject stays empty, without a bare "Re: " or "Fwd: ",
        // although the summary's subject is "Plans".
        QVERIFY(s.draft(ReplyKind(kind), conversation("t2", {})).subject.isEmpty());
    }

    // The Reply command reopens the conversation's own unfinished reply
    // unless an earlier received message is chosen; while a message is being
    // sent it opens nothing.
    void theReplyCommand()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        const ThreadDetail detail =
            conversation("t1", {message("m1", "t1", "ann@example.com"), message("m2", "t1", "bob@example.com"),
                                message("d1", "t1", me, {SystemLabel::draft})});
        // Nothing is selected, so the unfinished "d1" is brought back instead of a new reply to
        // "m2". That opening is asynchronous, hence the wait.
        s.reply(detail);
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        QCOMPARE(s.compose()->body, "Body of d1");
        // The store remembers which Gmail message a compose draft stands for, keyed by the compose
        // draft's id.
        QCOMPARE(s.syncedDraftMessages().value(s.compose()->id), "d1");

        // "m1" is older than the last received message, so choosing it asks for a new reply in
        // spite of "d1". That reply is there as soon as the call returns.
        s.setSelectedMessageID(QStringLiteral("m1"));
        s.reply(detail);
        QCOMPARE(s.compose()->replyToMessageId, std::optional<QString>("m1"));

        s.setSelectedMessageID(QStringLiteral("m2"));
        const ComposeDraft sending = *s.compose();
        s.setComposeState(ComposeState::Sending);
        s.reply(detail);
        // Reopening a draft takes time, so comparing at once could pass before a wrongly opened
        // draft had arrived.
        f.settle();
        QCOMPARE(s.compose(), std::optional<ComposeDraft>(sending));
    }

    void originalAttachmentsComeFromTheOpenConversation()
    {
        StoreFixture f;
        f.addThread("t1", {SystemLabel::inbox}, 1);
        MailStore &s = f.launched();
        ComposeDraft reply;
        reply.replyToMessageId = "t1-m1";
        // The message exists, but its conversation is not open, so there is nothing to look the
        // attachments up in.
        QVERIFY(s.originalAttachments(reply).isEmpty());
        // The row goes in before the conversation is opened, so that it is loaded along with the
        // message.
        f.sql(QStringLiteral("INSERT INTO attachments (message_id, attachment_id, filename, mime_type, size_bytes, "
                             "is_inline) VALUES ('t1-m1', 'a1', 'plan.pdf', 'application/pdf', 10, 0)"));
        s.open("t1");
        QVERIFY(spinUntil([&] { return s.openThread() && !s.openThread()->messages.isEmpty(); }));
        QCOMPARE(s.originalAttachments(reply).size(), 1);
        QCOMPARE(s.originalAttachments(reply).first().filename, "plan.pdf");
        // An id that is not among the open conversation's messages gives an empty list, and so
        // does a draft that answers nothing.
        reply.replyToMessageId = "elsewhere";
        QVERIFY(s.originalAttachments(reply).isEmpty());
        reply.replyToMessageId.reset();
        QVERIFY(s.originalAttachments(reply).isEmpty());
    }

    // Every way back into a draft: a conversation, a Gmail draft message with
    // or without a row, a row by id (scheduled ones only online).
    void editDraftForms()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        // A Gmail draft message without a row: a row made to mirror it.
        MessageDetail gmail = message("g1", "t1", me, {SystemLabel::draft}, "bob@example.com");
        // The message is handed over directly and was never stored, so the opened draft comes from
        // its fields alone.
        await(s.editDraft(gmail));
        QVERIFY(s.compose());
        const ComposeDraft opened = *s.compose();
        QCOMPARE(opened.body, "Body of g1");
        QCOMPARE(opened.to, "bob@example.com");
        QVERIFY(!opened.quote);
        QCOMPARE(s.syncedDraftMessages().value(opened.id), "g1");
        const std::optional<DraftRecord> mirror = row(f, opened.idText());
        QVERIFY(mirror);
        QCOMPARE(mirror->gmailMessageId, std::optional<QString>("g1"));
        // Equal times mark the new row as holding no edits made after the last sync.
        QCOMPARE(mirror->syncedAt, std::optional<double>(mirror->updatedAt));

        // The same message again: its row, the same draft.
        s.closeCompose(ComposeEnd(ComposeEnd::SavedAsDraft));
        // The store's list of saved drafts follows the database with a delay, and localDraft needs
        // the row to be in it.
        QVERIFY(spinUntil([&] { return !s.savedDrafts().isEmpty(); }));
        QCOMPARE(s.localDraft(gmail)->id, opened.idText());
        await(s.editDraft(gmail));
        // The same id shows that the existing row was reused and no second mirror was made.
        QCOMPARE(s.compose()->id, opened.id);

        // By id: a scheduled row stays scheduled offline, opens online.
        s.closeCompose(ComposeEnd(ComposeEnd::SavedAsDraft));
        f.sql(QStringLiteral("UPDATE drafts SET status = 'scheduled', send_at = 1 WHERE id = ?"), opened.idText());
        // Waits until the store knows the row as scheduled before the connection is cut, so the
        // refusal below is tested against the new status.
        QVERIFY(spinUntil([&] { return s.unsent().size() == 1; }));
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        await(s.editDraft(opened.idText()));
        // Refused as a whole: nothing opens, the schedule is untouched and the toast gives the
        // reason.
        QVERIFY(!s.compose());
        QCOMPARE(row(f, opened.idText())->status, DraftRecord::Status::scheduled);
        QCOMPARE(s.toastsPart()->message(), "You’re offline. This needs a connection.");
        // The connection is still reported as down. A failed row opens regardless, unlike a
        // scheduled one, and its status returns to editing.
        f.sql(QStringLiteral("UPDATE drafts SET status = 'failed', error = 'x' WHERE id = ?"), opened.idText());
        // value(0) yields a default record when the list is momentarily empty, so polling does not
        // index out of range.
        QVERIFY(spinUntil([&] { return s.unsent().value(0).status == DraftRecord::Status::failed; }));
        await(s.editDraft(opened.idText()));
        QCOMPARE(s.compose()->id, opened.id);
        QCOMPARE(row(f, opened.idText())->status, DraftRecord::Status::editing);

        // In a conversation: only the open one, its last draft message.
        s.closeCompose(ComposeEnd(ComposeEnd::SavedAsDraft));
        f.addMessage("t9-m1", "t9", {SystemLabel::inbox}, 1);
        f.addMessage("t9-d1", "t9", {SystemLabel::draft}, 2);
        // "t9" has a draft message but is not the open conversation, so the call must do nothing;
        // settle gives a late opening time to show.
        s.editDraftInThread("t9");
        f.settle();
        QVERIFY(!s.compose());
        s.open("t9");
        // Both messages have to be loaded, or the draft message might still be absent when the
        // call looks for it.
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->messages.size() == 2; }));
        s.editDraftInThread("t9");
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        QCOMPARE(s.syncedDraftMessages().value(s.compose()->id), "t9-d1");

        // Nothing opens while a message is being sent.
        const ComposeDraft sending = *s.compose();
        s.setComposeState(ComposeState::Sending);
        // Both forms are tried, by message and by row id. Awaiting them means they have finished,
        // so the compose can be compared without settling.
        await(s.editDraft(message("g2", "t2", me, {SystemLabel::draft})));
        await(s.editDraft(opened.idText()));
        QCOMPARE(s.compose(), std::optional<ComposeDraft>(sending));
    }

    // A compose draft thrown away: its row goes; with content, Undo brings it
    // back into the main window.
    void discardingAComposeDraft_data()
    {
        QTest::addColumn<bool>("hadContent");
        QTest::newRow("empty") << false;
        QTest::newRow("with content") << true;
    }
    void discardingAComposeDraft()
    {
        QFETCH(bool, hadContent);
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft;
        draft.body = hadContent ? "Words" : "";
        // The row is stored first, so that its disappearance below proves the discard and not a
        // row that never existed.
        await(f.backend->drafts().save(draft.record(std::nullopt)));
        // Whether there was content is passed in by the caller, and that decides if a toast with
        // an Undo is offered.
        s.discardDraft(draft, std::nullopt, hadContent);
        QVERIFY(spinUntil([&] { return !row(f, draft.idText()); }));
        QCOMPARE(s.toast().has_value(), hadContent);
        if (!hadContent)
            return;
        QCOMPARE(s.toastsPart()->message(), "Draft discarded");
        QCOMPARE(s.toastsPart()->symbol(), "trash.fill");
        s.undo();
        QVERIFY(spinUntil([&] { return s.compose().has_value(); }));
        // Undo restores the whole draft under its old id, not a copy with a new one.
        QCOMPARE(s.compose(), std::optional<ComposeDraft>(draft));
        QCOMPARE(s.composeState(), ComposeState::Editing);
        // Read without waiting: by the time the compose shows, the row is expected to be back in
        // the database.
        QCOMPARE(row(f, draft.idText())->body, "Words");
    }

    // A draft message in a conversation: offline nothing but the gate's
    // toast; the only message of the open conversation moves the list on.
    void discardingADraftMessage()
    {
        StoreFixture f;
        // A second conversation in the inbox, so the list is not left empty once "d" is gone.
        f.addThread("a", {SystemLabel::inbox}, 1);
        f.addMessage("d-m1", "d", {SystemLabel::draft}, 2);
        MailStore &s = f.launched();
        s.open("d");
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->messages.size() == 1; }));
        // Copied out while the conversation is open, since discarding its only message takes it
        // off the screen.
        const MessageDetail draftMessage = s.openThread()->messages.first();
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        s.discardDraft(draftMessage);
        QCOMPARE(s.toastsPart()->message(), "You’re offline. This needs a connection.");
        // The refused discard must not move the list either, so the path is still the
        // conversation.
        QCOMPARE(s.path(), QStringList({"d"}));
        f.connectivity.report(true);
        QVERIFY(spinUntil([&] { return s.isOnline(); }));
        s.discardDraft(draftMessage);
        QCOMPARE(s.toastsPart()->message(), "Draft discarded");
        QVERIFY(!s.toastsPart()->hasAction());
        // The path moves on at once, ahead of the deletion, which is waited for separately below.
        QVERIFY(s.path() != QStringList({"d"}));
        QVERIFY(spinUntil([&] {
            // A count that cannot be read is taken as 1, "still there", so the wait ends only on a
            // real zero.
            return f.backend->database()->pool().readBlocking([](Database &db) {
                return db.fetchOne<qint64>(QStringLiteral("SELECT COUNT(*) FROM messages WHERE id = 'd-m1'"))
                    .value_or(1);
            }) == 0;
        }));
    }
};

QH_TEST(MailStoreComposeTests)

#include "MailStoreComposeTests.moc"
