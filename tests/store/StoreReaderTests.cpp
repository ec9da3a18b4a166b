/*
 * Checks the reader part against the store's path and open conversation. Opening sets the path and
 * the position at once, while the conversation's content is read from the database later, so tests
 * spin until isLoaded() before they look at subject or messages. Selection, hover and attachment
 * preview are written on one side and read on the other, to show that the part and the store share
 * one value.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include <QSignalSpy>

// The reader part as the conversation view binds to it.
class StoreReaderTests : public QObject {
    Q_OBJECT

    static void threeThreads(StoreFixture &f)
    {
        // Newest first, the list reads "c", "b", "a": the later message of "b", at minute 3, puts
        // it between the others. The position checks rest on this order.
        f.addThread("a", {SystemLabel::inbox}, 1, "Alpha");
        f.addMessage("b-m1", "b", {SystemLabel::inbox}, 2, "Beta");
        f.addMessage("b-m2", "b", {SystemLabel::inbox}, 3, "Beta");
        f.addThread("c", {SystemLabel::inbox}, 4, "Gamma");
    }

private slots:
    void followsTheOpenConversation()
    {
        StoreFixture f;
        threeThreads(f);
        MailStore &s = f.launched();
        StoreReader &reader = *s.readerPart();
        QSignalSpy path(&reader, &StoreReader::pathChanged);
        QSignalSpy thread(&reader, &StoreReader::openThreadChanged);
        QSignalSpy position(&reader, &StoreReader::positionChanged);
        QVERIFY(!reader.isOpen());
        QCOMPARE(reader.threadId(), QString());
        // With no conversation open the index is -1 and the total 0, even though the list has
        // three rows.
        QCOMPARE(reader.positionIndex(), -1);
        QCOMPARE(reader.positionTotal(), 0);

        s.listPart()->open("b");
        QVERIFY(reader.isOpen());
        QCOMPARE(reader.threadId(), "b");
        QCOMPARE(reader.path(), QStringList({"b"}));
        QCOMPARE(path.count(), 1);
        QVERIFY(position.count() >= 1);
        // Positions count from 0, so the middle row of three is 1.
        QCOMPARE(reader.positionIndex(), 1);
        QCOMPARE(reader.positionTotal(), 3);
        // Until the conversation is read, nothing of it shows.
        QVERIFY(!reader.isLoaded());
        QCOMPARE(reader.subject(), QString());
        QVERIFY(spinUntil([&] { return reader.isLoaded(); }));
        QVERIFY(thread.count() >= 1);
        QCOMPARE(reader.subject(), "Beta");
        QCOMPARE(reader.messageCount(), 2);

        // The next conversation; the old detail is not shown as the new one.
        reader.openAdjacent(1);
        QCOMPARE(reader.threadId(), "a");
        QCOMPARE(reader.positionIndex(), 2);
        // The read may or may not have finished by now. Either is fine, as long as a loaded reader
        // does not still show "Beta".
        QVERIFY(!reader.isLoaded() || reader.subject() == "Alpha");
        QVERIFY(spinUntil([&] { return reader.isLoaded(); }));
        QCOMPARE(reader.subject(), "Alpha");

        // Closing empties the path and drops the loaded content at once, without a turn of the
        // event loop.
        reader.close();
        QVERIFY(!reader.isOpen());
        QVERIFY(s.path().isEmpty());
        QVERIFY(!reader.isLoaded());
        QCOMPARE(reader.messageCount(), 0);

        reader.setPath({"c"});
        QCOMPARE(s.path(), QStringList({"c"}));
    }

    void theSelectedMessageIsWrittenAndClearedWithThePath()
    {
        StoreFixture f;
        threeThreads(f);
        MailStore &s = f.launched();
        StoreReader &reader = *s.readerPart();
        s.open("b");
        // The wait is required: selectedMessage() below is given *s.openThread(), which must hold
        // a value before it is dereferenced.
        QVERIFY(spinUntil([&] { return reader.isLoaded(); }));
        QSignalSpy selected(&reader, &StoreReader::selectedMessageIDChanged);
        reader.setSelectedMessageID("b-m1");
        QCOMPARE(s.selectedMessageID(), std::optional<QString>("b-m1"));
        QCOMPARE(selected.count(), 1);
        // Writing the same id again is no change and must not signal.
        reader.setSelectedMessageID("b-m1");
        QCOMPARE(selected.count(), 1);
        QCOMPARE(s.selectedMessage(*s.openThread())->id(), "b-m1");
        // Five steps from the first of two messages stop at the last one, "b-m2", instead of
        // running past the end.
        reader.moveMessageSelection(5);
        QCOMPARE(reader.selectedMessageID(), "b-m2");
        // The message under the pointer wins over the selected one.
        reader.setHoveredMessageID("b-m1");
        QCOMPARE(s.selectedMessage(*s.openThread())->id(), "b-m1");
        reader.setHoveredMessageID(QString());
        QVERIFY(!s.hoveredMessageID());
        // Empty text is none.
        reader.setSelectedMessageID(QString());
        QVERIFY(!s.selectedMessageID());
        s.setSelectedMessageID(QString("b-m2"));
        QCOMPARE(reader.selectedMessageID(), "b-m2");
        // The selected id belongs to a message of "b", so a path to another conversation has to
        // drop it.
        s.setPath({"a"});
        QCOMPARE(reader.selectedMessageID(), QString());
    }

    void theAttachmentPreviewStartIsTakenOnce()
    {
        StoreFixture f;
        threeThreads(f);
        MailStore &s = f.launched();
        StoreReader &reader = *s.readerPart();
        QSignalSpy requests(&reader, &StoreReader::attachmentPreviewRequestChanged);
        // With no preview id set, the part returns an invalid QVariant.
        QVERIFY(!reader.takeAttachmentPreviewID().isValid());
        s.setAttachmentPreviewID(42);
        s.requestAttachmentPreview();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(reader.attachmentPreviewRequest(), 1);
        // Taking the id also clears it in the store, so the next take is invalid again and one
        // request cannot start a preview twice.
        const QVariant start = reader.takeAttachmentPreviewID();
        QCOMPARE(start.toLongLong(), 42);
        QVERIFY(!s.attachmentPreviewID());
        QVERIFY(!reader.takeAttachmentPreviewID().isValid());
    }
};

QH_TEST(StoreReaderTests)

#include "StoreReaderTests.moc"
