/*
 * Calls the compose tools by name with JSON arguments, as a model would, and checks both the JSON
 * answer and what became of the message in the MailStore. A message gets there through
 * compose_email, reply or forward, or through replaceCompose when it stands for the user's own.
 * Sending takes three parties: userTurnTaken marks that the user has spoken, send_draft asks for
 * the send and polls for its end, and FormStandIn plays the form that carries it out. The callback
 * given to stepped() supplies outside events between those polls.
 */
#include "TestMain.h"
#include "VoiceToolsFixture.h"

#include <QTest>

namespace {

// Reads the draft's row straight from the database, past the store, and gives nullopt when it is
// gone. It blocks until the read is done, so a caller waiting for a deletion has to ask
// repeatedly.
std::optional<DraftRecord> row(VoiceToolsFixture &f, const QString &id)
{
    return f.backend->database()->pool().readBlocking(
        [&](Database &db) { return Record::fetchOne<DraftRecord>(db, id); });
}

// A conversation from Ann with a file, read by the model.
void putOffsite(VoiceToolsFixture &f)
{
    VoiceMessage m;
    m.id = "off-m1";
    m.thread = "off";
    m.subject = "Offsite";
    m.body = "Are you coming?";
    m.files = {{"agenda.pdf"}};
    f.put(m);
}

// Stands for a message the user started. The subject and recipient are set even when the body is
// empty, so an empty body alone does not mean an empty draft.
ComposeDraft userDraft(const QString &body)
{
    ComposeDraft draft;
    draft.to = "bob@example.com";
    draft.subject = "Mine";
    draft.body = body;
    return draft;
}

} // namespace

// The message in compose, written, edited, sent and thrown away by the
// model exactly as the user would through the store.
class VoiceToolsComposeTests : public QObject {
    Q_OBJECT

private slots:
    void theAddresses_data()
    {
        QTest::addColumn<QJsonValue>("to");
        QTest::addColumn<QJsonObject>("answer"); // the draft's "to", or the error
        QTest::newRow("bare") << QJsonValue("bob@example.com") << QJsonObject{{"to", "bob@example.com"}};
        // A list is joined with a comma and a space, and each entry keeps the form it was given
        // in.
        QTest::newRow("a list of two forms") << QJsonValue(QJsonArray{"bob@example.com", "Ann Lee <ann@example.com>"})
                                             << QJsonObject{{"to", "bob@example.com, Ann Lee <ann@example.com>"}};
        // The comma is inside quotes, so splitting the text at commas would wrongly make two
        // addresses of it.
        QTest::newRow("a name with a comma stays one address")
            << QJsonValue("\"Lee, Ann\" <ann@example.com>") << QJsonObject{{"to", "\"Lee, Ann\" <ann@example.com>"}};
        // The check is a shallow one: an at sign with a dot somewhere after it is enough here, and
        // a second at sign passes.
        QTest::newRow("two at signs") << QJsonValue("a@@x.com") << QJsonObject{{"to", "a@@x.com"}};
        QTest::newRow("a name") << QJsonValue("bob")
                                << QJsonObject{{"error",
                                                "bob isn't an email address. Look it up with find_contact or ask the "
                                                "user."}};
        QTest::newRow("no dot after the at")
            << QJsonValue("bob@example")
            << QJsonObject{{"error", "bob@example isn't an email address. Look it up with "
                                     "find_contact or ask the user."}};
        // The address inside the angle brackets is what gets checked and quoted back, without the
        // display name. The space in it is what fails.
        QTest::newRow("a space") << QJsonValue("Bob <bob smith@example.com>")
                                 << QJsonObject{{"error",
                                                 "bob smith@example.com isn't an email address. Look it up with "
                                                 "find_contact or ask the user."}};
        QTest::newRow("missing") << QJsonValue() << QJsonObject{{"error", "Missing to."}};
        QTest::newRow("empty") << QJsonValue("") << QJsonObject{{"error", "Missing to."}};
        // A number is treated as no recipient at all; it is not turned into the text "4".
        QTest::newRow("a number") << QJsonValue(4) << QJsonObject{{"error", "Missing to."}};
    }
    void theAddresses()
    {
        QFETCH(QJsonValue, to);
        QFETCH(QJsonObject, answer);
        VoiceToolsFixture f;
        QJsonObject arguments{{"subject", "Hi"}, {"body", "See you."}};
        // A null value stands for the argument being left out, so the "missing" row calls the tool
        // without any "to" key.
        if (!to.isNull())
            arguments.insert("to", to);
        const QJsonObject result = f.call("compose_email", arguments);
        if (answer.contains("error")) {
            QCOMPARE(result, answer);
            // A refused address must not leave a half-made message open.
            QVERIFY(!f.store->compose());
            return;
        }
        // The whole object is compared, so keys for parts that are not set, such as cc or
        // attachments, must be absent rather than empty.
        QCOMPARE(result.value("draft").toObject(),
                 (QJsonObject{{"to", answer.value("to")}, {"subject", "Hi"}, {"body", "See you."}}));
        QCOMPARE(f.store->compose()->to, answer.value("to").toString());
        // Parsing the stored text again shows that the joined form still splits as meant: two
        // addresses for the list, one for each other accepted row, the quoted comma included.
        QCOMPARE(EmailAddress::parseList(f.store->compose()->to).size(), to.isArray() ? 2 : 1);
        QCOMPARE(f.store->composeState().kind, ComposeState::Editing);
    }

    // A message open without content is replaced; one with typed content,
    // or one being sent, is not.
    void composeOverAnOpenMessage_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << false << false << "";
        QTest::newRow("typed") << true << false
                               << "A message is already open with text in it. Send it, or ask the user to discard "
                                  "it, first.";
        // Typed is false here, so the refusal can only come from the sending state and not from
        // the content flag.
        QTest::newRow("sending") << false << true << "The message is being sent. Wait for the send to end.";
    }
    void composeOverAnOpenMessage()
    {
        QFETCH(bool, typed);
        QFETCH(bool, sending);
        QFETCH(QString, error);
        VoiceToolsFixture f;
        // Even the untyped draft has a recipient and a subject. That it may still be replaced
        // shows that the content flag set below decides, not those fields.
        const ComposeDraft mine = userDraft(typed ? "Dear Bob" : "");
        f.store->replaceCompose(mine);
        f.store->setComposeHasContent(typed);
        if (sending)
            f.store->setComposeState(ComposeState::Sending);
        const QJsonObject answer = f.call("compose_email", {{"to", "cy@example.com"}});
        QCOMPARE(errorOf(answer), error);
        // The id tells whether the message was replaced. In the "empty" row the error is empty, so
        // the right side is false and the ids must differ; in the other two the user's message
        // must still be the open one.
        QCOMPARE(f.store->compose()->id == mine.id, !error.isEmpty());
    }

    // What the model is shown of a body: its own text, trimmed, at most 2,000
    // user-perceived characters.
    void theDraftObjectCutsLongBodies()
    {
        VoiceToolsFixture f;
        // Both kinds of character take two UTF-16 units: a letter with a combining accent, and a
        // surrogate pair. The 2,500 characters are thus 5,000 units, and a limit counted in units
        // would keep only 1,000 characters.
        QString body;
        for (int i = 0; i < 2500; ++i)
            body += (i % 2 == 0) ? QStringLiteral("e\u0301") : QStringLiteral("\U0001F44D");
        const QJsonObject draft = f.call("compose_email", {{"to", "bob@example.com"}, {"body", "\n " + body + " \n"}})
                                      .value("draft")
                                      .toObject();
        const QString shown = draft.value("body").toString();
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // The first 2,000 characters are 1,000 of each kind at two units apiece, so 4,000 units.
        // The ellipsis comes on top of them and is taken off before comparing.
        QCOMPARE(shown.chopped(1), body.left(1000 * 2 + 1000 * 2));
        // Only the answer to the model is trimmed and cut; the message itself keeps its full text
        // and its outer white space.
        QCOMPARE(f.store->compose()->body, "\n " + body + " \n");
        QCOMPARE(f.call("get_draft").value("draft").toObject(), draft);
    }

    // "reply" needs the conversation read first, even when it is open.
    void replyAfterReadingOnly()
    {
        VoiceToolsFixture f;
        f.signIn();
        putOffsite(f);
        // The conversation is both listed and open in the store before the first attempt, so the
        // refusal cannot be put down to the tool not finding it. The error names its id, which
        // tells the model what to read.
        QVERIFY(f.listShows({"off"}));
        f.store->open("off");
        QVERIFY(f.opened("off"));
        QCOMPARE(
            f.call("reply", {{"body", "I'll be there."}}),
            (QJsonObject{
                {"error", "Read this conversation first with read_thread (thread_id off), then write the reply."}}));
        QVERIFY(!f.store->compose());
        QCOMPARE(f.call("read_thread", {{"thread_id", "off"}}).value("message_count").toInt(), 1);
        // The same call as before now succeeds, with read_thread as the only step in between. No
        // thread id is passed; the reply goes to the open conversation.
        const QJsonObject draft = f.call("reply", {{"body", "I'll be there."}}).value("draft").toObject();
        QCOMPARE(draft, (QJsonObject{{"to", "Ann <ann@example.com>"},
                                     {"subject", "Re: Offsite"},
                                     {"body", "I'll be there."},
                                     {"is_reply", true}}));
        QCOMPARE(f.store->compose()->threadId, std::optional<QString>("off"));
        QCOMPARE(f.store->compose()->replyToMessageId, std::optional<QString>("off-m1"));
        // The quoted original is held apart from the body, which is why the answer above shows
        // only the model's own text.
        QVERIFY(f.store->compose()->quote.has_value());
    }

    void forward()
    {
        VoiceToolsFixture f;
        putOffsite(f);
        // The recipient is checked before anything is opened. Unlike reply, forward needs no
        // read_thread call first, as the second call shows.
        QCOMPARE(f.call("forward", {{"thread_id", "off"}, {"to", "cy"}}),
                 (QJsonObject{{"error", "cy isn't an email address. Look it up with find_contact or ask the user."}}));
        QVERIFY(!f.store->compose());
        const QJsonObject draft = f.call("forward", {{"thread_id", "off"}, {"to", "cy@example.com"}, {"note", "FYI"}})
                                      .value("draft")
                                      .toObject();
        // The note becomes the body, and the original's file comes along by name. There is no
        // is_reply key.
        QCOMPARE(draft, (QJsonObject{{"to", "cy@example.com"},
                                     {"subject", "Fwd: Offsite"},
                                     {"body", "FYI"},
                                     {"attachments", QJsonArray{"agenda.pdf"}}}));
        // A forward does not join the conversation it came from: threadId stays empty and
        // sourceThreadId alone records the origin.
        QVERIFY(!f.store->compose()->threadId);
        QCOMPARE(f.store->compose()->sourceThreadId, std::optional<QString>("off"));
    }

    // Each given part replaces its own; the rich body goes only with the
    // body it formatted.
    void editDraft_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QJsonObject>("draft"); // or the error
        QTest::addColumn<bool>("richKept");
        QTest::newRow("subject only") << QJsonObject{{"subject", "New"}}
                                      << QJsonObject{{"to", "bob@example.com"},
                                                     {"cc", "cy@example.com"},
                                                     {"subject", "New"},
                                                     {"body", "Hello there"}}
                                      << true;
        QTest::newRow("the body") << QJsonObject{{"body", "Bye"}}
                                  << QJsonObject{{"to", "bob@example.com"},
                                                 {"cc", "cy@example.com"},
                                                 {"subject", "Old"},
                                                 {"body", "Bye"}}
                                  << false;
        // An empty cc is a valid value that removes the line, whereas an empty "to" further down
        // is an error, since a message must keep a recipient.
        QTest::newRow("an empty cc clears it")
            << QJsonObject{{"cc", ""}}
            << QJsonObject{{"to", "bob@example.com"}, {"subject", "Old"}, {"body", "Hello there"}} << true;
        QTest::newRow("new recipients") << QJsonObject{{"to", QJsonArray{"x@example.com", "y@example.com"}}}
                                        << QJsonObject{{"to", "x@example.com, y@example.com"},
                                                       {"cc", "cy@example.com"},
                                                       {"subject", "Old"},
                                                       {"body", "Hello there"}}
                                        << true;
        // The subject given here is valid, yet it must not be applied: one bad part refuses the
        // whole edit.
        QTest::newRow("an empty to") << QJsonObject{{"to", ""}, {"subject", "New"}}
                                     << QJsonObject{{"error", "Missing to."}} << true;
        QTest::newRow("a bad cc") << QJsonObject{{"cc", "cy"}}
                                  << QJsonObject{{"error",
                                                  "cy isn't an email address. Look it up with find_contact or ask the "
                                                  "user."}}
                                  << true;
    }
    void editDraft()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(QJsonObject, draft);
        QFETCH(bool, richKept);
        VoiceToolsFixture f;
        ComposeDraft open = userDraft("Hello there");
        open.cc = "cy@example.com";
        open.subject = "Old";
        open.richBody = QByteArray("rich");
        // Starts above zero so that an edit can be seen to count on from the draft's own revision.
        open.revision = 3;
        f.store->replaceCompose(open);
        const QJsonObject answer = f.call("edit_draft", arguments);
        if (draft.contains("error")) {
            QCOMPARE(answer, draft);
            // Comparing the whole draft covers the revision and the rich body as well, so a
            // refused edit leaves no trace. That is why these rows never reach the richKept check.
            QCOMPARE(*f.store->compose(), open);
            return;
        }
        QCOMPARE(answer.value("draft").toObject(), draft);
        // The edit changes the open message in place. A new id would mean it had been replaced by
        // another draft.
        QCOMPARE(f.store->compose()->id, open.id);
        // One call raises the revision by one, from 3 to 4, even when the list of recipients holds
        // two addresses.
        QCOMPARE(f.store->compose()->revision, qint64(4));
        QCOMPARE(f.store->compose()->richBody.has_value(), richKept);
    }

    // Only the tools' own, unchanged text may be thrown away by them.
    void discardDraft_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QJsonObject>("answer");
        const QJsonObject refused{{"error", "The message has text the user wrote. Ask them to discard it themselves."}};
        QTest::newRow("the tools' message") << "tools" << QJsonObject{{"discarded", "Lunch"}};
        QTest::newRow("the tools' message, edited by the user") << "tools+typed" << refused;
        QTest::newRow("the user's message") << "user" << refused;
        // Without a text in the body the user's message may go too; the answer names it by its
        // subject.
        QTest::newRow("the user's empty message") << "user-empty" << QJsonObject{{"discarded", "Mine"}};
        QTest::newRow("nothing open") << "" << QJsonObject{{"error", "No message is being written."}};
        QTest::newRow("being sent") << "sending"
                                    << QJsonObject{{"error", "The message is being sent. Wait for the send to end."}};
    }
    void discardDraft()
    {
        QFETCH(QString, situation);
        QFETCH(QJsonObject, answer);
        VoiceToolsFixture f;
        MailStore &s = *f.store;
        // The prefix matches both "tools" and "tools+typed", so the two rows start from the same
        // message and differ only in the user's edit.
        if (situation.startsWith("tools")) {
            QVERIFY(f.call("compose_email", {{"to", "bob@example.com"}, {"subject", "Lunch"}, {"body", "Noon?"}})
                        .contains("draft"));
            if (situation.endsWith("typed")) {
                // Plays the user typing: the live draft is copied, changed and put back, and the
                // content flag is raised along with it.
                ComposeDraft typed = *s.composeLive();
                typed.body += " I'll bring cake.";
                s.setComposeLive(typed);
                s.setComposeHasContent(true);
            }
        } else if (situation.startsWith("user")) {
            // The exact comparison separates "user" from "user-empty", which gets neither a body
            // nor the content flag.
            s.replaceCompose(userDraft(situation == "user" ? "Dear Bob" : ""));
            s.setComposeHasContent(situation == "user");
        } else if (situation == "sending") {
            QVERIFY(f.call("compose_email", {{"to", "bob@example.com"}}).contains("draft"));
            s.setComposeState(ComposeState::Sending);
        }
        // Taken before the call because the error rows differ: with nothing open there must be
        // nothing open afterwards, and in the others the message must survive.
        const bool wasOpen = s.compose().has_value();
        QCOMPARE(f.call("discard_draft"), answer);
        if (answer.contains("discarded")) {
            QVERIFY(!s.compose());
            // The closed state carries how the message ended, and a discard by the tool has to be
            // recorded as Discarded rather than as a saved draft.
            QCOMPARE(s.composeState(), ComposeState::closed(ComposeEnd(ComposeEnd::Discarded)));
            QVERIFY(!s.toast());
        } else {
            QCOMPARE(s.compose().has_value(), wasOpen);
        }
    }

    // Offline a message with a Gmail copy cannot be discarded; a local one can.
    void discardOffline_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QJsonObject>("answer");
        QTest::newRow("with a Gmail copy")
            << true
            << QJsonObject{{"error", "The computer is offline, so this draft can’t be deleted from Gmail now."}};
        QTest::newRow("local only") << false << QJsonObject{{"discarded", "Lunch"}};
    }
    void discardOffline()
    {
        QFETCH(bool, synced);
        QFETCH(QJsonObject, answer);
        VoiceToolsFixture f;
        MailStore &s = *f.store;
        QVERIFY(f.call("compose_email", {{"to", "bob@example.com"}, {"subject", "Lunch"}}).contains("draft"));
        const ComposeDraft draft = *s.compose();
        // The row is written by hand, so that the only difference between the two cases is whether
        // it carries a Gmail draft id.
        DraftRecord saved = draft.record(std::nullopt);
        if (synced)
            saved.gmailDraftId = "g1";
        f.backend->database()->pool().writeBlocking([&](Database &db) { Record::upsert(db, saved); });
        // The store has to have noticed the saved row before the connection drops, or the tool
        // could decide without knowing about the Gmail copy.
        QVERIFY(spinUntil([&] { return !s.savedDrafts().isEmpty(); }));
        f.connectivity.report(false);
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        QCOMPARE(f.call("discard_draft"), answer);
        // With a Gmail copy the refusal leaves the message open; the local one is closed.
        QCOMPARE(s.compose().has_value(), synced);
        // Closing the compose is not enough: the saved row has to go as well. It is waited for
        // because the deletion may finish after the tool has answered.
        if (!synced)
            QVERIFY(spinUntil([&] { return !row(f, draft.idText()); }));
    }

    // "send_draft" sends only what stood when the user last spoke, and never
    // a message the model changed since.
    void sendOnlyWhatTheUserConfirmed_data()
    {
        QTest::addColumn<QString>("between"); // what happens after the user's turn
        QTest::addColumn<bool>("sends");
        QTest::newRow("unchanged") << "" << true;
        QTest::newRow("no turn since it was written") << "no turn" << false;
        QTest::newRow("the model changed the body") << "edit" << false;
        // Even the user's own typing after the turn voids the confirmation, so that what goes out
        // is exactly the message that was confirmed.
        QTest::newRow("the user typed") << "typed" << false;
        QTest::newRow("a file was added") << "file" << false;
    }
    void sendOnlyWhatTheUserConfirmed()
    {
        QFETCH(QString, between);
        QFETCH(bool, sends);
        VoiceToolsFixture f;
        FormStandIn form(*f.store);
        MailStore &s = *f.store;
        QVERIFY(f.call("compose_email", {{"to", "bob@example.com"}, {"subject", "Lunch"}, {"body", "Noon?"}})
                    .contains("draft"));
        // The turn comes after composing and before the changes below, so each change makes the
        // message differ from the confirmed one. Without the turn there is nothing confirmed at
        // all.
        if (between != "no turn")
            f.tools().userTurnTaken();
        if (between == "edit")
            QVERIFY(f.call("edit_draft", {{"body", "Midnight?"}}).contains("draft"));
        // Read after the edit, so that putting it back keeps the model's change. The unchanged row
        // puts back an equal draft, which must not count as a change.
        ComposeDraft live = *s.composeLive();
        if (between == "typed")
            live.body += "!";
        if (between == "file") {
            OutgoingAttachment file;
            file.filename = "x.pdf";
            live.attachments << file;
        }
        s.setComposeLive(live);
        // Remembered so that the checks below can tell one new send request from none.
        const int requests = s.composeSendRequest();
        const QJsonObject answer = f.stepped("send_draft", {}, [&](int step) {
            if (step == 0 && sends)
                QVERIFY(spinUntil([&] { return s.composeState().kind == ComposeState::Closed; }));
            // The row leaves for Gmail once the user's undo hold is over.
            if (step == 3 && s.composeState().end) {
                const QString id = s.composeState().end->draftId;
                // The row is removed before the sent event is delivered. The removal alone would
                // read as a discard, as the "vanished" outcome below shows.
                f.sql("DELETE FROM drafts WHERE id = ?", id);
                s.handle(DraftEvent{DraftEvent::Kind::sent, id, std::nullopt, {}});
            }
        });
        if (sends) {
            QCOMPARE(answer, (QJsonObject{{"sent", "To bob@example.com: Lunch"}}));
            QCOMPARE(s.composeSendRequest(), requests + 1);
        } else {
            QCOMPARE(answer, (QJsonObject{{"error", "The user has not confirmed this message since it last changed. "
                                                    "Read it to them and send it only when they say so."}}));
            // A refusal has to come before any request: the count is unmoved and the message is
            // still being edited.
            QCOMPARE(s.composeSendRequest(), requests);
            QCOMPARE(s.composeState().kind, ComposeState::Editing);
        }
    }

    // How a send ends, as the tool tells it.
    void theSendOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QJsonObject>("answer");
        const QString summary = "To bob@example.com: Lunch";
        QTest::newRow("sent") << "sent" << QJsonObject{{"sent", summary}};
        // A missing row proves nothing about delivery, so without a sent event the tool must not
        // claim that the message went out.
        QTest::newRow("the row vanished unreported")
            << "vanished" << QJsonObject{{"error", "The message was discarded. It was not sent."}};
        QTest::newRow("undone on the toast")
            << "undo" << QJsonObject{{"error", "The user took the message back with Undo. It was not sent."}};
        QTest::newRow("scheduled") << "schedule" << QJsonObject{{"scheduled", summary}};
        QTest::newRow("failed in the outbox")
            << "row failed"
            << QJsonObject{{"error", "Sending failed: Recipient refused. The message is in the Outbox."}};
        // The reason already ends in a full stop and the answer has just one, while "Recipient
        // refused" above comes without and gets one added.
        QTest::newRow("refused by compose")
            << "compose failed" << QJsonObject{{"error", "Sending failed: Too big. The message is still open."}};
        QTest::newRow("kept as a draft")
            << "saved" << QJsonObject{{"error", "The message was closed and kept as a draft. It was not sent."}};
        // Nothing happens to the row after the form has closed the message, so the tool runs out
        // of checks and says that the end is still open.
        QTest::newRow("still queued") << "queued"
                                      << QJsonObject{{"error", "It is still sending; the Outbox shows how it goes."}};
        QTest::newRow("the form never sent")
            << "no form" << QJsonObject{{"error", "The message was not sent; it is still open."}};
    }
    void theSendOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(QJsonObject, answer);
        VoiceToolsFixture f;
        MailStore &s = *f.store;
        std::unique_ptr<FormStandIn> form;
        if (outcome != "no form" && outcome != "compose failed" && outcome != "saved")
            form = std::make_unique<FormStandIn>(s, outcome == "schedule");
        QVERIFY(f.call("compose_email", {{"to", "bob@example.com"}, {"subject", "Lunch"}, {"body", "Noon?"}})
                    .contains("draft"));
        f.tools().userTurnTaken();
        const QJsonObject got = f.stepped("send_draft", {}, [&](int step) {
            // The form's send has closed the compose before the tool first looks.
            if (step == 0 && form)
                QVERIFY(spinUntil([&] { return s.composeState().kind == ComposeState::Closed; }));
            // The outcome is brought about at step 2 and no earlier, so the tool has first seen
            // the send under way and has to notice the change on a later check.
            if (step != 2)
                return;
            // The id is known only once the message has closed. It stays empty where no form took
            // part, and those branches do not use it.
            const QString id = s.composeState().end ? s.composeState().end->draftId : QString();
            if (outcome == "sent" || outcome == "vanished") {
                f.sql("DELETE FROM drafts WHERE id = ?", id);
                if (outcome == "sent")
                    s.handle(DraftEvent{DraftEvent::Kind::sent, id, std::nullopt, {}});
            } else if (outcome == "undo") {
                // Undo opens the message again. The wait makes sure that the tool's next check
                // finds it in editing and not still closed.
                s.undo();
                QVERIFY(spinUntil([&] { return s.composeState().kind == ComposeState::Editing; }));
            } else if (outcome == "row failed") {
                f.sql("UPDATE drafts SET status = 'failed', error = 'Recipient refused' WHERE id = ?", id);
            } else if (outcome == "compose failed") {
                // Set directly on the store, as a refusal by compose itself that happens before
                // any row reaches the outbox.
                s.setComposeState(ComposeState::failed("Too big."));
            } else if (outcome == "saved") {
                s.closeCompose(ComposeEnd(ComposeEnd::SavedAsDraft));
            }
        });
        QCOMPARE(got, answer);
        // A hundred checks a quarter second apart at most.
        QVERIFY(f.toolClock.now() <= 25.0);
        // Taking the message back must return the same message to the user, not an empty one.
        if (outcome == "undo")
            QCOMPARE(s.compose()->subject, "Lunch");
    }

    void sendRefusals()
    {
        VoiceToolsFixture f;
        // With nothing open, the three tools that need a message give the same error.
        QCOMPARE(f.call("send_draft"), (QJsonObject{{"error", "No message is being written."}}));
        QCOMPARE(f.call("get_draft"), (QJsonObject{{"error", "No message is being written."}}));
        QCOMPARE(f.call("edit_draft", {{"body", "x"}}), (QJsonObject{{"error", "No message is being written."}}));
        ComposeDraft draft = userDraft("Hi");
        // A recipient of white space alone counts as none.
        draft.to = " ";
        f.store->replaceCompose(draft);
        // The turn is taken so that the missing recipient, and not a missing confirmation, is what
        // stops the send.
        f.tools().userTurnTaken();
        QCOMPARE(f.call("send_draft"), (QJsonObject{{"error", "The message has no recipient."}}));
    }
};

QH_TEST(VoiceToolsComposeTests)

#include "VoiceToolsComposeTests.moc"
