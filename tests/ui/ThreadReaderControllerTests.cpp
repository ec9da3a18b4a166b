/*
 * Drives a ThreadReaderController through a real MailStore and checks what the reader expands,
 * marks, previews and asks the view to scroll to. A test puts messages into a ReaderFixture, opens
 * a conversation, creates the reader and then acts on either the store or the reader; results are
 * read from the reader, its model's roles and a spy on scrollRequested. A spy has to be attached
 * before the action it watches, and after any setup whose scrolls should not count. Checks that
 * wait are for work finishing in a later turn of the event loop, plain comparisons for what must
 * hold at once. Flash timing runs on the fixture's clock, moved by hand.
 */
#include "ReaderFixture.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Edge = ThreadReaderController::Edge;
using Motion = ThreadReaderController::Motion;

// One scrollRequested emission as a value that can be compared. The fields follow the order of the
// signal's arguments, which scrolls() reads by position.
struct Scroll {
    QString target;
    Edge edge;
    Motion motion;
    bool operator==(const Scroll &) const = default;
};

QList<Scroll> scrolls(const QSignalSpy &spy)
{
    QList<Scroll> out;
    for (const QList<QVariant> &call : spy)
        out << Scroll{call[0].toString(), call[1].value<Edge>(), call[2].value<Motion>()};
    return out;
}

// A QSet has no stable order, so its ids are sorted before they are compared with a list.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// Ids of the rows whose role is true.
QStringList rowsWith(ThreadReaderController &reader, ConversationModel::Role role)
{
    QStringList ids;
    ConversationModel *model = reader.messages();
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->data(model->index(i), role).toBool())
            ids << model->data(model->index(i), ConversationModel::MessageIdRole).toString();
    }
    return ids;
}

// Found by QCOMPARE through the type's namespace and used to print a mismatch, with both enums as
// numbers. The result has to come from qstrdup(), because Qt Test frees it.
char *toString(const Scroll &s)
{
    return qstrdup(QStringLiteral("%1/%2/%3").arg(s.target).arg(int(s.edge)).arg(int(s.motion)).toUtf8().constData());
}

} // namespace

// Only the beep counter is shared between tests; the fixture, store and reader are created anew in
// each test body.
class ThreadReaderControllerTests : public QObject {
    Q_OBJECT

    BeepCounter m_workspace;

private slots:
    // Qt Test calls this before every test function and every data row, so the beep counts below
    // start at zero for each row.
    void init()
    {
        m_workspace.beeps = 0;
        Workspace::setShared(&m_workspace);
    }
    void cleanup() { Workspace::setShared(nullptr); }

    // The threshold lies between two and three messages. Shorter conversations stay at the top,
    // but their last message is expanded all the same.
    void firstScroll_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("one message stays at the top") << 1 << false;
        QTest::newRow("two messages stay at the top") << 2 << false;
        QTest::newRow("three go to the last") << 3 << true;
        QTest::newRow("five go to the last") << 5 << true;
    }
    void firstScroll()
    {
        QFETCH(int, count);
        QFETCH(bool, scrolls);
        ReaderFixture f;
        f.putThread("t", count);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s, false);
        QSignalSpy spy(reader.get(), &ThreadReaderController::scrollRequested);
        // The spy is already attached because the first scroll is requested inside this call; the
        // comparison below does not wait.
        reader->appear();
        const QString last = QStringLiteral("m%1").arg(count);
        QCOMPARE(sorted(reader->expanded()), QStringList{last});
        // The local flag named scrolls hides the helper of that name, hence the leading colons.
        QCOMPARE(::scrolls(spy), (scrolls ? QList<Scroll>{{last, Edge::Top, Motion::None}} : QList<Scroll>{}));
        // The first scroll holds while the bodies above grow, until the user scrolls.
        QCOMPARE(reader->pinnedTarget(), scrolls ? last : QString());
        reader->userScrolled();
        QCOMPARE(reader->pinnedTarget(), QString());
        // It runs once.
        reader->appear();
        QCOMPARE(spy.size(), scrolls ? 1 : 0);
    }

    void unreadMessagesOpenExpanded_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("online, marked read as it opens") << true;
        QTest::newRow("offline, left unread") << false;
    }
    void unreadMessagesOpenExpanded()
    {
        QFETCH(bool, online);
        ReaderFixture f;
        const QStringList unread = {SystemLabel::inbox, SystemLabel::unread};
        f.put("t", {.id = "m1", .at = 1});
        f.put("t", {.id = "m2", .at = 2, .labels = unread});
        f.put("t", {.id = "m3", .at = 3, .labels = unread});
        f.put("t", {.id = "m4", .at = 4});
        f.putThread("other", 1);
        // The store is launched without a conversation, since it must know whether it is online
        // before open() decides about marking as read.
        MailStore &s = f.launched();
        f.connectivity.report(online);
        QVERIFY(spinUntil([&] { return s.isOnline() == online; }));
        s.open("t");
        // The reader first sees the conversation as the store holds it after
        // opening: read when online.
        QVERIFY(spinUntil([&] {
            // Online this waits until the store has marked the conversation read; offline it holds
            // only while the conversation is still unread.
            return s.openThread() && s.openThread()->summary.record.id == "t"
                   && s.openThread()->summary.isUnread() != online;
        }));
        // Both rows expect the same set. Even when the store already says read, the reader expands
        // the messages that were unread at opening, m2 and m3, along with the last one.
        QCOMPARE(sorted(f.reader(s)->expanded()), (QStringList{"m2", "m3", "m4"}));

        // Opened again once read, only the last message starts expanded; what
        // was unread at the first opening is not carried over.
        if (!online)
            return;
        // Another conversation is opened in between so that the next open() of the first is a true
        // reopening.
        s.open("other");
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "other"; }));
        s.open("t");
        f.settle();
        QVERIFY(spinUntil([&] { return s.openThread() && s.openThread()->summary.record.id == "t"; }));
        QCOMPARE(sorted(f.reader(s)->expanded()), QStringList{"m4"});
    }

    void keyboardSelectionExpandsAndScrolls()
    {
        ReaderFixture f;
        f.putThread("t", 4);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        QSignalSpy spy(reader.get(), &ThreadReaderController::scrollRequested);
        // With nothing selected the steps count from the newest message, so two back from m4 is
        // m2.
        s.moveMessageSelection(-2);
        QCOMPARE(s.selectedMessageID(), std::optional<QString>("m2"));
        // Selecting m2 expands it without collapsing m4.
        QCOMPARE(sorted(reader->expanded()), (QStringList{"m2", "m4"}));
        QCOMPARE(scrolls(spy), (QList<Scroll>{{"m2", Edge::Top, Motion::Quick}}));
        QCOMPARE(rowsWith(*reader, ConversationModel::IsSelectedRole), QStringList{"m2"});
        // The newest received message is never marked.
        s.moveMessageSelection(5);
        // Five steps on from m2 run past the end of a conversation of four, and no row carries the
        // mark afterwards.
        QCOMPARE(rowsWith(*reader, ConversationModel::IsSelectedRole), QStringList{});
        // Clearing the selection scrolls nowhere.
        spy.clear();
        s.setSelectedMessageID(std::nullopt);
        QCOMPARE(spy.size(), 0);
    }

    // The columns from composerFollows on are read by name in the QTEST checks of the test itself.
    // A reply is placed under the message it answers and leaves the end slot empty; a forward
    // follows no row and fills the end slot.
    void inlineReplyPlacement_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QStringList>("composerFollows");
        QTest::addColumn<bool>("afterLast");
        QTest::addColumn<ThreadReaderController::EndSlot>("endSlot");
        QTest::addColumn<QString>("endIdentity");

        using E = ThreadReaderController::EndSlot;
        QTest::newRow("reply to the third of five")
            << "reply"
            << "m3" << QStringList{"m3"} << false << E::Nothing << "composer-end";
        // The draft d5 is later than m4, yet m4 counts as the last message here, because the draft
        // is hidden while the form is open.
        QTest::newRow("reply to the newest") << "reply"
                                             << "m4" << QStringList{"m4"} << true << E::Nothing << "composer-end";
        QTest::newRow("forward takes the end slot") << "forward"
                                                    << "m3" << QStringList{} << false << E::Composer << "composer";
    }
    void inlineReplyPlacement()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answered);
        ReaderFixture f;
        f.putThread("t", 4);
        FixtureMessage draft{QStringLiteral("d5"), 5, {SystemLabel::draft}};
        f.put("t", draft);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        QCOMPARE(reader->endSlot(), ThreadReaderController::EndSlot::Nothing); // ends with a draft
        // The selection is made before the spy is attached, so a scroll it causes is not counted
        // with those of the form.
        s.setSelectedMessageID(answered);
        QSignalSpy spy(reader.get(), &ThreadReaderController::scrollRequested);
        const ComposeDraft reply = s.draft(kind == u"reply" ? ReplyKind::reply : ReplyKind::forward, *s.openThread());
        s.replaceCompose(reply);

        // The saved draft hides while the inline form is open.
        QCOMPARE(reader->messages()->rowOf("d5"), -1);
        QTEST(rowsWith(*reader, ConversationModel::ComposerFollowsRole), "composerFollows");
        QTEST(reader->composerAfterLast(), "afterLast");
        QTEST(reader->endSlot(), "endSlot");
        QTEST(reader->endIdentity(), "endIdentity");
        // The identity is the draft's id and its revision joined by a hyphen. A new draft ends in
        // "-0" and the edited copy below in "-3", which is what makes the view build the form
        // again.
        QCOMPARE(reader->composerIdentity(), reply.idText() + "-0");
        if (kind == u"reply")
            QVERIFY(reader->expanded().contains(answered));
        // The form is scrolled into view on the next turn, not before.
        QCOMPARE(spy.size(), 0);
        // Waiting runs the event loop, which is when the scroll put off by the reader is sent.
        QTRY_COMPARE(scrolls(spy), (QList<Scroll>{{"composer", Edge::Bottom, Motion::Slow}}));
        // A new revision of the same draft remakes the form and scrolls nowhere.
        ComposeDraft typed = reply;
        // The copy keeps the id and changes only the revision, so the reader sees the same compose
        // and not a newly opened one.
        typed.revision = 3;
        s.setCompose(typed);
        QCOMPARE(reader->composerIdentity(), reply.idText() + "-3");
        // A scroll would again come on a later turn, so the event loop must run before the count
        // is worth checking.
        QTest::qWait(10);
        QCOMPARE(spy.size(), 1);
    }

    void replyPrompt_data()
    {
        QTest::addColumn<bool>("sending");
        QTest::addColumn<bool>("opens");
        QTest::newRow("replaces another compose") << false << true;
        QTest::newRow("does nothing while sending") << true << false;
    }
    void replyPrompt()
    {
        QFETCH(bool, sending);
        QFETCH(bool, opens);
        ReaderFixture f;
        f.putThread("t", 2);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        QCOMPARE(reader->endSlot(), ThreadReaderController::EndSlot::ReplyPrompt);
        // An unrelated compose is opened first, to show whether the prompt replaces it. While it
        // is being sent it has to stay.
        ComposeDraft other;
        other.body = QStringLiteral("Elsewhere");
        s.replaceCompose(other);
        if (sending)
            s.setComposeState(ComposeState::Sending);
        reader->replyFromPrompt();
        // The id tells the outcome: it differs from the first compose only when the prompt opened
        // a new one.
        QCOMPARE(s.compose()->id != other.id, opens);
        if (opens) {
            // The prompt answers the newest message, m2, and the form then stands under that row
            // in place of the prompt.
            QCOMPARE(s.compose()->replyToMessageId, std::optional<QString>("m2"));
            QCOMPARE(reader->endSlot(), ThreadReaderController::EndSlot::Nothing);
            QCOMPARE(rowsWith(*reader, ConversationModel::ComposerFollowsRole), QStringList{"m2"});
        }
        // With any compose open, R answers no message.
        QCOMPARE(rowsWith(*reader, ConversationModel::RepliesOnRRole), QStringList{});
    }

    // The second row writes the account's address in another case, so the match that makes a
    // message one's own must ignore case.
    void arrivingMessage_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("own");
        QTest::newRow("from someone else") << "bob@example.com" << false;
        QTest::newRow("from the account, other case") << "ME@Example.com" << true;
    }
    void arrivingMessage()
    {
        QFETCH(QString, from);
        QFETCH(bool, own);
        ReaderFixture f;
        f.setAccountEmail(QStringLiteral("me@example.com"));
        f.putThread("t", 3);
        MailStore &s = f.opened("t");
        // The account is loaded some time after opening, and the reader needs its address to
        // recognise an own message.
        QTRY_VERIFY(s.account());
        auto reader = f.reader(s);
        s.setSelectedMessageID(QStringLiteral("m1"));
        QSignalSpy spy(reader.get(), &ThreadReaderController::scrollRequested);
        FixtureMessage reply{QStringLiteral("m4"), 4};
        reply.fromEmail = from;
        f.put("t", reply);
        f.commit();
        QTRY_COMPARE(reader->messages()->rowCount(), 4);
        QVERIFY(reader->expanded().contains("m4"));
        // An own message clears the selection and scrolls to the bottom of the conversation; one
        // from someone else is expanded too, but leaves selection and position alone.
        QCOMPARE(s.selectedMessageID(), own ? std::nullopt : std::optional<QString>("m1"));
        QCOMPARE(scrolls(spy), (own ? QList<Scroll>{{"composer", Edge::Bottom, Motion::Slow}} : QList<Scroll>{}));
    }

    // A commit to the open conversation changes rows in place: the views of
    // unchanged messages (and their bodies) stay as they are.
    void commitsChangeRowsInPlace()
    {
        ReaderFixture f;
        f.putThread("t", 3);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        ConversationModel *model = reader->messages();
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

        // The star changes the conversation without touching its messages. The insert, reset and
        // remove spies are not cleared afterwards, so they also prove that the star caused none of
        // these.
        s.toggleStar({"t"});
        f.commit();
        QTRY_VERIFY(reader->toolbar()->isStarred());
        // Forgets row changes that came with the star, so that the count below belongs to the new
        // message alone.
        changed.clear();

        f.put("t", {QStringLiteral("m4"), 4});
        f.commit();
        QTRY_COMPARE(model->rowCount(), 4);
        QCOMPARE(inserted.size(), 1);
        // The second argument of rowsInserted is the first new row: index 3, the fourth message
        // added at the end.
        QCOMPARE(inserted.first().at(1).toInt(), 3);
        // Only the row that stopped being the last changed.
        QCOMPARE(changed.size(), 1);
        // The changed range begins and ends at row 2, so m3 alone is refreshed and the views of m1
        // and m2 are left untouched.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 2);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(removed.size(), 0);
    }

    // The rows tell apart what the end of the first wait does. It clears the flash only if its own
    // message is still the one flashed.
    void jumpFlashes_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("flashedAfterFirstWait");
        QTest::newRow("same message twice: the first wait clears it") << "m1"
                                                                      << "";
        QTest::newRow("another message: its own wait clears it") << "m2"
                                                                 << "m2";
    }
    void jumpFlashes()
    {
        QFETCH(QString, second);
        QFETCH(QString, flashedAfterFirstWait);
        ReaderFixture f;
        f.putThread("t", 3);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        QSignalSpy spy(reader.get(), &ThreadReaderController::scrollRequested);
        reader->jump(QStringLiteral("m1"));
        QCOMPARE(s.selectedMessageID(), std::optional<QString>("m1"));
        QVERIFY(reader->expanded().contains("m1"));
        QCOMPARE(rowsWith(*reader, ConversationModel::IsFlashedRole), QStringList{"m1"});
        // The wait must be registered with the clock before time moves; a sleeper that came later
        // would miss the advance.
        QVERIFY(f.clock.waitForSleepers(1));
        // The flash lasts longer than one step of 0.6 and no longer than two. The jumps are at 0
        // and 0.6, so at 1.2 only the first wait has ended, and at 1.8 the second has too.
        f.clock.advance(0.6);
        reader->jump(second);
        QCOMPARE(scrolls(spy), (QList<Scroll>{{"m1", Edge::Top, Motion::Quick}, {second, Edge::Top, Motion::Quick}}));
        f.clock.advance(0.6);
        // An empty string stands for no flash, so both rows can be compared through one column.
        QTRY_COMPARE(reader->flashedID().value_or(QString()), flashedAfterFirstWait);
        f.clock.advance(0.6);
        QTRY_VERIFY(!reader->flashedID());
    }

    void quoteRequest()
    {
        ReaderFixture f;
        f.putThread("t", 2);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        // Neither message has a quote, so the request beeps and shows nothing.
        s.requestQuoteToggle();
        QCOMPARE(m_workspace.beeps, 1);
        QCOMPARE(reader->shownQuotes().size(), 0);

        FixtureMessage reply{QStringLiteral("m3"), 3};
        // The quote is what the plain body has beyond the trimmed text, here the line "> Hello".
        reply.plain = QStringLiteral("Yes.\n\n> Hello");
        reply.trimmed = QStringLiteral("Yes.");
        f.put("t", reply);
        FixtureMessage last{QStringLiteral("m4"), 4};
        f.put("t", last);
        f.commit();
        QTRY_COMPARE(reader->messages()->rowCount(), 4);
        if (reader->expanded().contains("m3"))
            reader->toggle(QStringLiteral("m3")); // collapsed, so the request shows it expands
        QVERIFY(!reader->expanded().contains("m3"));
        // The current message (the newest) has no quote: the newest with one.
        s.requestQuoteToggle();
        // The count is still the one beep from the first request, so falling back to an older
        // message is not treated as a failure.
        QCOMPARE(m_workspace.beeps, 1);
        QVERIFY(reader->expanded().contains("m3"));
        QCOMPARE(rowsWith(*reader, ConversationModel::ShowsQuoteRole), QStringList{"m3"});
        // A second request hides the quote again.
        s.requestQuoteToggle();
        QCOMPARE(rowsWith(*reader, ConversationModel::ShowsQuoteRole), QStringList{});
    }

    void attachmentPreview_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("start"); // index of the start row id; -1 none, 9 unknown
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("beeps");

        QTest::newRow("from the second") << QStringList{"a.txt", "b.txt", "c.txt"} << 1 << "b.txt" << 0;
        QTest::newRow("no start: the first") << QStringList{"a.txt", "b.txt"} << -1 << "a.txt" << 0;
        QTest::newRow("unknown start: the first") << QStringList{"a.txt", "b.txt"} << 9 << "a.txt" << 0;
        QTest::newRow("second download fails: one beep, nothing opens")
            << QStringList{"a.txt", "broken", "c.txt"} << 0 << "" << 1;
    }
    void attachmentPreview()
    {
        QFETCH(QStringList, files);
        QFETCH(int, start);
        QFETCH(QString, shown);
        QTemporaryDir folder;
        // Declared before the fixture and the reader, so it is destroyed after them; the reader is
        // given its address below.
        FolderSource source(folder.path());
        ReaderFixture f;
        FixtureMessage first{QStringLiteral("m1"), 1};
        first.attachments = files;
        f.put("t", first);
        f.put("t", {QStringLiteral("m2"), 2});
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        reader->setAttachmentSource(&source);
        // The preview is asked for by the attachment's stored row id, which is known only once the
        // store has loaded the conversation.
        const QList<AttachmentRecord> records = s.openThread()->messages.first().attachments;
        // The id 99999 belongs to none of these attachments, and the preview must then begin with
        // the first.
        if (start == 9)
            s.setAttachmentPreviewID(qint64(99999));
        else if (start >= 0)
            s.setAttachmentPreviewID(records[start].id);
        s.requestAttachmentPreview();
        // The request uses up the start id at once, so a later request does not begin from an old
        // one.
        QVERIFY(!s.attachmentPreviewID());
        // The files belong to m1 although m2 is newer and has none, so the request has to find
        // that message and expand it.
        QVERIFY(reader->expanded().contains("m1"));
        QFETCH(int, beeps);
        // A failure stops at the failed download.
        QTRY_COMPARE(source.requests(), beeps ? int(files.indexOf("broken")) + 1 : int(files.size()));
        QTRY_COMPARE(m_workspace.beeps, beeps);
        QTRY_COMPARE(reader->previewURL().fileName(), shown);
        // The preview holds all the files and not just the one shown first; after a failed
        // download it holds none, even those already fetched.
        QCOMPARE(reader->previewFiles().size(), shown.isEmpty() ? 0 : files.size());
        if (!shown.isEmpty()) {
            reader->previewClosed();
            QVERIFY(reader->previewURL().isEmpty());
        }
    }

    void attachmentPreviewWithoutAttachmentsBeeps()
    {
        ReaderFixture f;
        f.putThread("t", 2);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        // No message has files, so the beep comes at once and the expanded set stays as it was on
        // opening.
        s.requestAttachmentPreview();
        QCOMPARE(m_workspace.beeps, 1);
        QCOMPARE(sorted(reader->expanded()), QStringList{"m2"});
    }

    // Switching conversation while a download is held, then releasing it:
    // the gone reader previews nothing and fetches nothing more.
    void previewAfterTheReaderWentDoesNothing()
    {
        QTemporaryDir folder;
        FolderSource source(folder.path());
        // Holding the source keeps the first download unfinished while the conversation changes.
        source.hold = true;
        ReaderFixture f;
        FixtureMessage first{QStringLiteral("m1"), 1};
        first.attachments = {QStringLiteral("a.txt"), QStringLiteral("b.txt")};
        f.put("t", first);
        f.put("u", {QStringLiteral("u1"), 2});
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        reader->setAttachmentSource(&source);
        s.requestAttachmentPreview();
        // One request for two files shows that downloads run one after the other, so b.txt can be
        // asked for only after a.txt has arrived.
        QTRY_COMPARE(source.requests(), 1);
        f.opened("u");
        // The old reader is destroyed and its successor created before the release, so the late
        // result arrives with a different reader in place.
        reader.reset();
        auto next = f.reader(s);
        source.release();
        // Gives the released download time to come back; the checks that follow are about things
        // that must not happen.
        QTest::qWait(50);
        QCOMPARE(source.requests(), 1);
        QCOMPARE(m_workspace.beeps, 0);
        QVERIFY(next->previewURL().isEmpty());
        QVERIFY(!s.attachmentPreviewID());
    }

    // The flash's wait ends with the reader, touching nothing of it.
    void flashAfterTheReaderWentDoesNothing()
    {
        ReaderFixture f;
        f.putThread("t", 3);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        // The count is taken beforehand because other parts may already be waiting on the same
        // clock.
        const int before = f.clock.sleepers();
        reader->jump(QStringLiteral("m1"));
        QCOMPARE(f.clock.sleepers(), before + 1);
        reader.reset();
        // The clock is not moved, so the wait can end only because the reader was destroyed.
        QTRY_COMPARE(f.clock.sleepers(), before);
    }

    void hoverBelongsToItsMessage()
    {
        ReaderFixture f;
        f.putThread("t", 2);
        MailStore &s = f.opened("t");
        auto reader = f.reader(s);
        // B's hover-in runs before A's hover-out.
        reader->hoverEntered(QStringLiteral("m1"));
        // Entering m2 takes the hover over from m1. The late leave of m1 must then be ignored, or
        // the pointer would rest on m2 with no message hovered.
        reader->hoverEntered(QStringLiteral("m2"));
        reader->hoverLeft(QStringLiteral("m1"));
        QCOMPARE(s.hoveredMessageID(), std::optional<QString>("m2"));
        reader->hoverLeft(QStringLiteral("m2"));
        QVERIFY(!s.hoveredMessageID());
        // A reader that goes takes its hovered message with it.
        reader->hoverEntered(QStringLiteral("m1"));
        // No leave arrives for m1 here, so the reader has to clear the store's hovered id as it is
        // destroyed.
        reader.reset();
        QVERIFY(!s.hoveredMessageID());
    }
};

QH_TEST(ThreadReaderControllerTests)

#include "ThreadReaderControllerTests.moc"
