/*
 * Takes ComposeForm through editing, saving, closing and sending, and checks the result in three
 * places: the form, the MailStore and the drafts table. A page form shares its draft with the
 * store, so a test puts the draft there first and builds the form from it; a window form gets its
 * draft directly. Edits go in through the form's setters, time passes only when the test advances
 * the fixture's clock, and writes finish in the background. Database results are therefore polled
 * for with spinUntil before they are read.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include "ui/compose/ComposeForm.h"
#include "ui/editor/RichTextController.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Host = ComposeForm::Host;

// Reads the draft straight from the database, so it shows what was really saved and not what the
// store holds in memory. Gives nullopt when there is no row with that id, which the tests use to
// show that nothing was saved.
std::optional<DraftRecord> row(StoreFixture &f, const QString &id)
{
    return f.backend->database()->pool().readBlocking(
        [&](Database &db) { return Record::fetchOne<DraftRecord>(db, id); });
}

// An attachment that only claims its size. No file stands behind the path, so limits of many
// megabytes can be tested without writing any data. The fresh id lets removeAttachment pick out
// one of several.
OutgoingAttachment sized(const QString &name, qint64 bytes)
{
    OutgoingAttachment a;
    a.id = QUuid::createUuid();
    a.filename = name;
    a.mimeType = QStringLiteral("application/octet-stream");
    a.sizeBytes = bytes;
    a.source = QUrl::fromLocalFile(QStringLiteral("/nonexistent/") + name);
    return a;
}

// A draft with recipient and subject filled in. The display name holds a comma inside quotes, so
// code that split recipients at every comma would see two addresses here.
ComposeDraft addressed(const QString &body = {})
{
    ComposeDraft draft;
    draft.to = QStringLiteral("\"Doe, Jane\" <jane@x.test>");
    draft.subject = QStringLiteral("Plans");
    draft.body = body;
    return draft;
}

// The store's open draft in a page form.
std::unique_ptr<ComposeForm> pageForm(MailStore &s, const ComposeDraft &draft)
{
    // The order matters: the form is built from the store's own copy of the draft, so the store
    // must hold it first. appeared() comes last and tells the finished form that it is on screen.
    s.replaceCompose(draft);
    auto form = std::make_unique<ComposeForm>(s, Host::PageHost, *s.compose());
    form->appeared();
    return form;
}

// Lets the autosave's wait end and its local save land.
void passSaveDelay(StoreFixture &f)
{
    // The small extra keeps the clock from stopping exactly on the deadline. Advancing it only
    // ends the wait; the database write may still be running, so callers go on to poll for the
    // row.
    f.clock.advance(ComposeForm::saveDelay + 0.01);
}

} // namespace

// The compose form over a real store and database on the virtual clock: what
// counts as content, the autosave, how a form hands its draft back or on, and
// the attachment limit.
class ComposeFormTests : public QObject {
    Q_OBJECT

private slots:
    // The value is typed into the named field. Whitespace alone does not count in the body, yet a
    // single blank in Cc does: the body is judged by its text, the address fields by whether they
    // changed.
    void hasContent_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("hasContent");
        QTest::newRow("untouched") << ""
                                   << "" << false;
        QTest::newRow("blank body") << "body"
                                    << " \n\t\n"
                                    << false;
        QTest::newRow("one character") << "body"
                                       << "x" << true;
        QTest::newRow("to") << "to"
                            << "a@b.test" << true;
        QTest::newRow("cc of a blank") << "cc"
                                       << " " << true;
        QTest::newRow("bcc") << "bcc"
                             << "c@d.test" << true;
        QTest::newRow("subject") << "subject"
                                 << "Hi" << true;
        QTest::newRow("attachment") << "attachment"
                                    << "a.txt" << true;
    }
    // Makes one edit on a prefilled reply, then asks both the form and the store whether there is
    // content to keep.
    void hasContent()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, hasContent);
        StoreFixture f;
        MailStore &s = f.launched();
        // A reply: its recipients and subject were filled in, so only edits count.
        ComposeDraft reply = addressed();
        // The last field is isForward. False makes this a reply, which is also what selects the
        // placeholder checked at the end.
        reply.quote = ComposeQuote{QStringLiteral("On Monday Ann wrote:"), QStringLiteral("Hi"), false};
        auto form = pageForm(s, reply);
        // Recipient and subject are already filled in here, so this fails if the form merely looks
        // for fields that are not empty.
        QVERIFY(!form->hasContent());
        if (field == u"body")
            form->setBody(value);
        else if (field == u"to")
            form->setTo(form->to() + QStringLiteral(", ") + value);
        else if (field == u"cc")
            form->setCc(value);
        else if (field == u"bcc")
            form->setBcc(value);
        else if (field == u"subject")
            form->setSubject(value);
        else if (field == u"attachment")
            form->include({sized(value, 10)});
        // Both answers are read right after the edit without polling, so the form has to tell the
        // store within the setter call.
        QCOMPARE(form->hasContent(), hasContent);
        // The store hears it, so that leaving the conversation names a saved draft.
        QCOMPARE(s.composeHasContent(), hasContent);
        QCOMPARE(form->placeholder(), QStringLiteral("Write a reply…"));
    }

    // One local save 1.5 s after the last change, none without content.
    void autosaveDebounce()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = pageForm(s, ComposeDraft{});
        form->setBody(QStringLiteral("   "));
        // A wait on the virtual clock shows up as a sleeper. None here means that the blank body
        // did not even start the autosave.
        QCOMPARE(f.clock.sleepers(), 0);
        const QString id = form->draft().idText();
        // Starts the wait at time 0. The edit at 1.0 must restart it: at 2.0 the first deadline of
        // 1.5 has passed, but only 1.0 s has gone by since "Hello", so there is still no row.
        // Another 0.6 makes it 1.6 s, and the save runs.
        form->setBody(QStringLiteral("Hel"));
        f.clock.advance(1.0);
        form->setBody(QStringLiteral("Hello"));
        f.clock.advance(1.0);
        QVERIFY(!row(f, id));
        f.clock.advance(0.6);
        QVERIFY(spinUntil([&] { return row(f, id).has_value(); }));
        // Only the beginning of the stored body is pinned, while the store's live draft is
        // compared in full.
        QVERIFY(row(f, id)->body.startsWith(QStringLiteral("Hello")));
        QCOMPARE(s.composeLive()->body, QStringLiteral("Hello"));
    }

    // A reopened draft whose body holds text is saved once shown.
    void reopenedDraftWithTextSavesOnAppearing()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = pageForm(s, addressed(QStringLiteral("Typed before")));
        // Body text counts without any edit, unlike the recipient and subject that this draft also
        // brings along.
        QVERIFY(form->hasContent());
        passSaveDelay(f);
        QVERIFY(spinUntil([&] { return row(f, form->draft().idText()).has_value(); }));
    }

    // Covers what keep() may find in the store. If the store still has the form's revision, the
    // latest text is handed back under the next one. If it holds a newer revision, that one wins
    // and the form's text is dropped. If the store closed the draft, nothing is written. If the
    // draft merely went away with the conversation, the form is the last holder and must save it.
    // A revision of -1 stands for no draft in the store.
    void keep_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<int>("revision");      // of the store's draft after keep
        QTest::addColumn<QString>("storeBody"); // of the store's draft after keep
        QTest::addColumn<bool>("saved");
        QTest::newRow("same revision") << "same" << 1 << "latest" << false;
        QTest::newRow("newer revision in the store") << "newer" << 1 << "from the tools" << false;
        QTest::newRow("closed by the store") << "closed" << -1 << "" << false;
        QTest::newRow("left the conversation") << "left" << -1 << "" << true;
    }
    void keep()
    {
        QFETCH(QString, store);
        QFETCH(int, revision);
        QFETCH(QString, storeBody);
        QFETCH(bool, saved);
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = pageForm(s, addressed());
        // This edit also starts an autosave wait. The rows that expect no save therefore check as
        // well that the wait does not write the draft after keep().
        form->setBody(QStringLiteral("latest"));
        if (store == u"newer") {
            ComposeDraft edited = *s.compose();
            edited.body = QStringLiteral("from the tools");
            // Moves the store ahead of the revision the form was built from, so the form's
            // "latest" must not replace this text.
            edited.revision = 1;
            s.setCompose(edited);
        } else if (store == u"closed") {
            // Ends the draft with a stated outcome, whereas the branch below removes it without
            // one. That is the difference between a draft that was dealt with and one that still
            // needs saving.
            s.closeCompose(ComposeEnd(ComposeEnd::Discarded));
        } else if (store == u"left") {
            s.setCompose(std::nullopt);
        }
        const QString id = form->draft().idText();
        form->keep();
        if (revision < 0) {
            QVERIFY(!s.compose());
        } else {
            QCOMPARE(s.compose()->revision, revision);
            QCOMPARE(s.compose()->body, storeBody);
        }
        passSaveDelay(f);
        // A missing row can only be shown by waiting for it in vain, so that case uses a short
        // limit instead of the default one.
        QVERIFY(saved ? spinUntil([&] { return row(f, id).has_value(); })
                      : !spinUntil([&] { return row(f, id).has_value(); }, 300));
    }

    // The next revision's form goes on judging content against the draft as
    // first opened: a draft with only recipients is saved by Close, not lost.
    void contentSurvivesNewRevisionAndPopOut_data()
    {
        // The two ways a draft passes from one form to another: through the store to a new page
        // form, or through a window request to a window form.
        QTest::addColumn<bool>("popOut");
        QTest::newRow("new revision, then Close") << false;
        QTest::newRow("pop-out, then the window's close button") << true;
    }
    void contentSurvivesNewRevisionAndPopOut()
    {
        QFETCH(bool, popOut);
        StoreFixture f;
        MailStore &s = f.launched();
        auto first = pageForm(s, ComposeDraft{});
        // The only edit is made in the first form. The second one receives the address already
        // filled in, and would call the draft untouched if it compared against what it was given.
        first->setTo(QStringLiteral("jane@x.test"));
        const QString id = first->draft().idText();
        std::unique_ptr<ComposeForm> next;
        if (popOut) {
            // The spy has to exist before popOut(), since it records only signals emitted after it
            // is attached.
            QSignalSpy opened(first.get(), &ComposeForm::windowRequested);
            first->popOut();
            QCOMPARE(opened.count(), 1);
            QCOMPARE(s.composeState().end->kind, ComposeEnd::MovedToWindow);
            // Turns the signal's JSON object into bytes and decodes it again, so whatever the
            // encoding leaves out, such as the basis for judging content, would be missing from
            // the new window's draft.
            const auto request =
                ComposeWindowRequest::decode(QJsonDocument(opened.first().first().toJsonObject()).toJson());
            QVERIFY(request);
            QCOMPARE(request->userId, s.userId());
            next = std::make_unique<ComposeForm>(s, Host::WindowHost, request->draft);
        } else {
            first->keep();
            QCOMPARE(s.compose()->revision, 1);
            next = std::make_unique<ComposeForm>(s, Host::PageHost, *s.compose());
        }
        // The first form is gone before anything is checked, so the second has to manage with what
        // was handed over.
        first.reset();
        QVERIFY(next->hasContent());
        // A window form saves when it is destroyed, with no call to close(); a page form is closed
        // explicitly and reports its outcome to the store.
        if (popOut) {
            next.reset(); // the window's close button
        } else {
            next->close();
            QCOMPARE(s.composeState().end->kind, ComposeEnd::SavedAsDraft);
        }
        // The clock is not advanced in this test, so the row cannot come from an autosave wait
        // running out.
        QVERIFY(spinUntil([&] { return row(f, id).has_value(); }));
        QCOMPARE(row(f, id)->toRecipients, QStringLiteral("jane@x.test"));
    }

    // The outcome depends on content and on whether the draft was already stored. A stored draft
    // that was only opened and closed again must keep its row, although nothing in it was edited.
    void close_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("body");
        QTest::addColumn<ComposeEnd::Kind>("end");
        QTest::addColumn<bool>("rowAfter");
        QTest::newRow("untouched new message") << false << "" << ComposeEnd::Discarded << false;
        QTest::newRow("new message with text") << false << "Hi" << ComposeEnd::SavedAsDraft << true;
        QTest::newRow("reopened stored draft, untouched") << true << "" << ComposeEnd::SavedAsDraft << true;
    }
    void close()
    {
        QFETCH(bool, stored);
        QFETCH(QString, body);
        QFETCH(ComposeEnd::Kind, end);
        QFETCH(bool, rowAfter);
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft = stored ? addressed() : ComposeDraft{};
        if (stored) {
            // Writes the row and then waits until the store lists it. Without the second wait the
            // form could close before the store knew of a saved copy.
            await(f.backend->drafts().save(draft.record(std::nullopt)), 30000);
            QVERIFY(spinUntil([&] { return !s.savedDrafts().isEmpty(); }));
        }
        auto form = pageForm(s, draft);
        form->setBody(body);
        form->close();
        QCOMPARE(s.composeState().end->kind, end);
        QVERIFY(!s.compose());
        // Closing is silent whatever its outcome, unlike discard(), which shows a toast.
        QCOMPARE(s.toastsPart()->isShown(), false);
        QVERIFY(form->isFinished());
        // Runs out any autosave wait left from the edit, so a late write to a discarded draft
        // would show up in the check below.
        passSaveDelay(f);
        if (rowAfter)
            QVERIFY(spinUntil([&] { return row(f, draft.idText()).has_value(); }));
        else
            QVERIFY(!spinUntil([&] { return row(f, draft.idText()).has_value(); }, 300));
    }

    // Offline, a draft with a copy in Gmail cannot be discarded: the form stays.
    void discardRefusedOffline()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft = addressed(QStringLiteral("Kept"));
        DraftRecord stored = draft.record(std::nullopt);
        // The Gmail message id marks the draft as having a copy there, and it is this copy that
        // makes discarding depend on a connection.
        stored.gmailMessageId = QStringLiteral("g1");
        await(f.backend->drafts().save(stored), 30000);
        QVERIFY(spinUntil([&] { return !s.savedDrafts().isEmpty(); }));
        f.connectivity.report(false);
        // The store learns of the lost connection a little later than it is reported. Going on at
        // once could let discard() run while the store still counts as online.
        QVERIFY(spinUntil([&] { return !s.isOnline(); }));
        auto form = pageForm(s, draft);
        // The draft has a recipient and a body, so being offline is what rules out sending here.
        QVERIFY(!form->canSend());
        QCOMPARE(form->sendHelp(), QStringLiteral("You’re offline. The message is kept as a draft."));
        form->discard();
        QVERIFY(!form->isFinished());
        // A refusal has to leave both sides alone: the form is not finished and the store still
        // holds the draft.
        QVERIFY(s.compose());
        QCOMPARE(s.toastsPart()->message(), QStringLiteral("You’re offline. This needs a connection."));
        // Send does nothing offline either.
        form->send();
        QVERIFY(!form->isFinished());
    }

    // The counterpart to the refusal above: online, and with no copy in Gmail, the discard takes
    // effect within the call.
    void discardWithUndoToast()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = pageForm(s, addressed(QStringLiteral("Bye")));
        form->discard();
        QCOMPARE(s.composeState().end->kind, ComposeEnd::Discarded);
        QCOMPARE(s.toastsPart()->message(), QStringLiteral("Draft discarded"));
    }

    // A refused send keeps the form open with the reason; the next edit
    // autosaves again.
    void failedSend_data()
    {
        QTest::addColumn<Host>("host");
        QTest::newRow("page") << Host::PageHost;
        QTest::newRow("window") << Host::WindowHost;
    }
    void failedSend()
    {
        QFETCH(Host, host);
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft = addressed(QStringLiteral("Big"));
        // Put into the draft directly, since include() would turn it away. This way the limit is
        // exceeded only when send() checks it, by a single byte.
        draft.attachments = {sized(QStringLiteral("huge.bin"), OutgoingAttachment::maxTotalBytes + 1)};
        std::unique_ptr<ComposeForm> form =
            host == Host::PageHost ? pageForm(s, draft) : std::make_unique<ComposeForm>(s, Host::WindowHost, draft);
        // A form that asked to be dismissed would take the error message away with it, so the
        // count must stay at 0 for both hosts.
        QSignalSpy dismissed(form.get(), &ComposeForm::dismissRequested);
        form->send();
        // The refusal arrives later, so an empty error right after send() proves nothing yet.
        QVERIFY(spinUntil([&] { return !form->shownError().isEmpty(); }));
        QVERIFY(!form->isFinished());
        QCOMPARE(form->shownError(), QStringLiteral("huge.bin would go over Gmail’s 25 MB limit."));
        QVERIFY(!form->isSending());
        QCOMPARE(dismissed.count(), 0);
        // Other waits may already be running on the clock, so the test compares the count before
        // and after the edit instead of expecting a fixed number.
        const int sleepers = f.clock.sleepers();
        form->setBody(QStringLiteral("Big, edited"));
        QCOMPARE(f.clock.sleepers(), sleepers + 1);
    }

    // A window's send closes it once the store took the message; a window
    // gone meanwhile is not touched.
    void windowSend_data()
    {
        QTest::addColumn<bool>("goneMeanwhile");
        QTest::newRow("window stays") << false;
        QTest::newRow("window gone") << true;
    }
    // Sends from a window form that was never the store's open draft. In the second row the form
    // is destroyed right after the call, and the message must still be queued without anything
    // reaching back into the form.
    void windowSend()
    {
        QFETCH(bool, goneMeanwhile);
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = std::make_unique<ComposeForm>(s, Host::WindowHost, addressed(QStringLiteral("From a window")));
        const QString id = form->draft().idText();
        QSignalSpy dismissed(form.get(), &ComposeForm::dismissRequested);
        form->send();
        form->send(); // a second Ctrl+Return does nothing
        if (goneMeanwhile)
            form.reset();
        // The toast belongs to the store, so it can be watched in both rows, even when no form is
        // left to ask.
        QVERIFY(spinUntil([&] { return s.toastsPart()->message() == QStringLiteral("Sending…"); }));
        if (!goneMeanwhile) {
            QVERIFY(spinUntil([&] { return dismissed.count() == 1 && !form->isSending(); }));
            // Nor does one after the store took the message.
            QVERIFY(!form->canSend());
            form->send();
            // Uses real time to give a wrong second dismissal the chance to arrive before the
            // count is read again.
            QTest::qWait(200);
            QCOMPARE(dismissed.count(), 1);
        }
        // Read without polling: by the time the toast shows, the row must already be queued.
        QCOMPARE(row(f, id)->status, DraftRecord::Status::queued);
        // The window's send leaves the main window's compose alone.
        QVERIFY(!s.compose());
    }

    void pageSendClosesTheStoresCompose()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = pageForm(s, addressed(QStringLiteral("Hello")));
        // Asks for the editor to be loaded before sending, which the window tests above do not do.
        form->editor()->loadIfNeeded();
        form->send();
        // On a timeout the form's own error text is printed, which tells a refused send from a
        // slow one.
        QVERIFY2(spinUntil([&] { return !s.compose().has_value(); }), qPrintable(form->shownError()));
        QCOMPARE(s.composeState().end->kind, ComposeEnd::Queued);
        QVERIFY(spinUntil([&] { return row(f, form->draft().idText()).has_value(); }));
        // The store no longer holds a draft here, but the form still does, so its id can be used
        // to find the row.
        QCOMPARE(row(f, form->draft().idText())->status, DraftRecord::Status::queued);
    }

    // "held" is the size already attached, "offered" the sizes added in one go, and "count" the
    // attachments afterwards, the held one included.
    void attachmentLimit_data()
    {
        QTest::addColumn<qint64>("held");
        QTest::addColumn<QList<qint64>>("offered");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        const QString over = QStringLiteral(" would go over Gmail’s 25 MB limit.");
        // 25 MB here means 25 × 1024 × 1024 = 26,214,400 bytes, and a total of exactly that still
        // fits.
        QTest::newRow("exactly the limit") << qint64(0) << QList<qint64>{26'214'400} << 1 << QString();
        QTest::newRow("one byte over") << qint64(0) << QList<qint64>{26'214'401} << 0 << ("f0" + over);
        // 20,000,000 + 7,000,000 goes over and is rejected. The rejected size is not added to the
        // total, so the next file is measured as 20,000,000 + 4,000,000 = 24,000,000 and fits.
        // That leaves two attachments and an error naming only f0.
        QTest::newRow("a smaller one after a rejected one")
            << qint64(20'000'000) << QList<qint64>{7'000'000, 4'000'000} << 2 << ("f0" + over);
        // Neither 27,000,000 nor 28,000,000 fits. Both names go into one message, so the second
        // rejection does not replace the first.
        QTest::newRow("two rejected together")
            << qint64(20'000'000) << QList<qint64>{7'000'000, 8'000'000} << 1 << ("f0, f1" + over);
    }
    void attachmentLimit()
    {
        QFETCH(qint64, held);
        QFETCH(QList<qint64>, offered);
        QFETCH(int, count);
        QFETCH(QString, error);
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft = addressed();
        // Set on the draft before the form exists, so these bytes are already there when include()
        // does its sums.
        if (held > 0)
            draft.attachments = {sized(QStringLiteral("held"), held)};
        auto form = pageForm(s, draft);
        QList<OutgoingAttachment> list;
        for (qsizetype i = 0; i < offered.size(); ++i)
            list.append(sized(QStringLiteral("f") + QString::number(i), offered[i]));
        form->include(list);
        QCOMPARE(form->draft().attachments.size(), count);
        QCOMPARE(form->shownError(), error);
        // Removing attachments leaves the line; only the next send clears it.
        if (!form->draft().attachments.isEmpty())
            form->removeAttachment(form->draft().attachments.first().id.toString(QUuid::WithoutBraces));
        QCOMPARE(form->shownError(), error);
    }

    // The same file twice is one attachment and no message; drops take local
    // files only; nothing is added while sending.
    void attachAndDrop()
    {
        // Needs a real file, because attach() gets only URLs and has to find the name and size
        // itself.
        StoreFixture f;
        MailStore &s = f.launched();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("twelve bytes");
        // Closing flushes the text to disk; before that the file could still report a size below
        // 12.
        file.close();
        auto form = std::make_unique<ComposeForm>(s, Host::WindowHost, addressed(QStringLiteral("x")));
        const QUrl url = QUrl::fromLocalFile(path);
        // The same file twice plus a folder. One attachment must come of it, and neither the
        // duplicate nor the folder may produce an error.
        form->attach({url, url, QUrl::fromLocalFile(dir.path())});
        // Returns true although the file is already attached: the result says that the drop held
        // something usable, not that the list grew.
        QVERIFY(form->drop({url}));
        QCOMPARE(form->draft().attachments.size(), 1);
        QCOMPARE(form->draft().attachments.first().filename, QStringLiteral("notes.txt"));
        QCOMPARE(form->draft().attachments.first().sizeBytes, 12);
        QCOMPARE(form->shownError(), QString());
        // With no local file among the URLs the drop is refused, so the caller can tell that it
        // was not taken.
        QVERIFY(
            !form->drop({QUrl(QStringLiteral("https://x.test/a.png")), QUrl(QStringLiteral("data:text/plain,hi"))}));
        QCOMPARE(form->draft().attachments.size(), 1);

        form->send();
        QVERIFY(form->isSending());
        // One byte would easily fit the limit, so only the running send can be what keeps it out.
        form->include({sized(QStringLiteral("small"), 1)});
        QCOMPARE(form->draft().attachments.size(), 1);
    }

    // The store's attachment request is taken once, by a main-window form only.
    void attachmentRequest()
    {
        // Both forms are alive when the request is set. It must be cleared and land in the page
        // form before the setter returns, since nothing is polled here.
        StoreFixture f;
        MailStore &s = f.launched();
        auto page = pageForm(s, addressed());
        auto window = std::make_unique<ComposeForm>(s, Host::WindowHost, addressed());
        s.setComposeAttachmentRequest(QList<OutgoingAttachment>{sized(QStringLiteral("a"), 5)});
        QVERIFY(!s.composeAttachmentRequest());
        QCOMPARE(page->draft().attachments.size(), 1);
        QCOMPARE(window->draft().attachments.size(), 0);
    }

    // As with the editor's shortcuts, an additional modifier turns a match into None: Ctrl+Return
    // sends, while Ctrl+Alt+Return does nothing.
    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<ComposeForm::KeyAction>("action");
        const int ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << ctrl << ComposeForm::KeyAction::Send;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Enter) << ctrl << ComposeForm::KeyAction::Send;
        QTest::newRow("Ctrl+Shift+D") << int(Qt::Key_D) << ctrlShift << ComposeForm::KeyAction::Send;
        QTest::newRow("Ctrl+Shift+L (the menu's Star)")
            << int(Qt::Key_L) << ctrlShift << ComposeForm::KeyAction::SendLater;
        QTest::newRow("Ctrl+Shift+U") << int(Qt::Key_U) << ctrlShift << ComposeForm::KeyAction::Attach;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << ComposeForm::KeyAction::Close;
        QTest::newRow("Return alone") << int(Qt::Key_Return) << 0 << ComposeForm::KeyAction::None;
        QTest::newRow("Ctrl+L") << int(Qt::Key_L) << ctrl << ComposeForm::KeyAction::None;
        QTest::newRow("Ctrl+Alt+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::AltModifier)
                                         << ComposeForm::KeyAction::None;
    }
    // The form's keys beat the menus' while it shows, and act only while
    // their control is enabled.
    void keys()
    {
        // Checks the static lookup, then whether the form claims the key, then what pressing it
        // does. A claimed key counts as handled even while its control is disabled; otherwise
        // Ctrl+Shift+L would fall through to the menu when nothing can be sent.
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(ComposeForm::KeyAction, action);
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = pageForm(s, ComposeDraft{}); // no address: nothing sends
        QCOMPARE(ComposeForm::keyAction(key, Qt::KeyboardModifiers(modifiers)), action);
        QCOMPARE(form->claimsKey(key, modifiers), action != ComposeForm::KeyAction::None);
        QCOMPARE(form->pressKey(key, modifiers), action != ComposeForm::KeyAction::None);
        // Without a recipient, Send later must not open its request, though pressKey just returned
        // true for the key.
        QVERIFY(!s.sendLaterRequest());
        QCOMPARE(form->isPickingFiles(), action == ComposeForm::KeyAction::Attach);
        // Only Escape ends the draft. For the two send keys this also shows that nothing was sent.
        QCOMPARE(s.compose().has_value(), action != ComposeForm::KeyAction::Close);
    }

    void sendLaterRequest()
    {
        StoreFixture f;
        MailStore &s = f.launched();
        auto form = pageForm(s, addressed(QStringLiteral("Later")));
        // Leaves a request in the store for a time to be picked, and the form waits for the
        // answer.
        form->pickSendTime();
        QVERIFY(s.sendLaterRequest());
        // Uses the fixture's clock, because the store's idea of now is virtual. wallTime() is in
        // seconds, so it is multiplied by 1000, and 3,600,000 ms puts the time one hour ahead.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(f.clock.wallTime() * 1000) + 3'600'000);
        s.sendLaterRequest()->pick(at);
        // Picking a time uses the request up at once, whereas the scheduling itself finishes later
        // and has to be polled for.
        QVERIFY(!s.sendLaterRequest());
        QVERIFY(spinUntil([&] { return !s.compose().has_value(); }));
        QCOMPARE(s.composeState().end->kind, ComposeEnd::Scheduled);
    }

    // The quote's isForward flag decides both texts, the tooltip for the folded quote and the
    // placeholder of the body.
    void unfoldQuote_data()
    {
        QTest::addColumn<bool>("isForward");
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("reply") << false << "Show the quoted message"
                               << "Write a reply…";
        QTest::newRow("forward") << true << "Show the forwarded message"
                                 << "Add a message…";
    }
    void unfoldQuote()
    {
        QFETCH(bool, isForward);
        QFETCH(QString, help);
        QFETCH(QString, placeholder);
        StoreFixture f;
        MailStore &s = f.launched();
        ComposeDraft draft = addressed();
        draft.quote = ComposeQuote{QStringLiteral("Header"), QStringLiteral("Quoted"), isForward};
        auto form = pageForm(s, draft);
        QCOMPARE(form->quoteHelp(), help);
        QCOMPARE(form->placeholder(), placeholder);
        // Turns the quote into ordinary body text. From here on the draft has no separate quote,
        // which must hold in the form and in the store's live copy, or the quoted text would be
        // there twice.
        form->unfoldQuote();
        QVERIFY(!form->hasQuote());
        // The form works on its own copy, so the test's draft still has its quote to build the
        // expected text from. Two line breaks come first and leave room to write above it.
        QCOMPARE(form->draft().body, QStringLiteral("\n\n") + draft.quote->plain());
        // With the quote gone, the draft is treated as neither a reply nor a forward, and the
        // placeholder is the general one.
        QCOMPARE(form->placeholder(), QStringLiteral("Write your message…"));
        QVERIFY(!s.composeLive()->quote);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; otherwise its meta-object code would be missing at link time.
QH_TEST(ComposeFormTests)

#include "ComposeFormTests.moc"
