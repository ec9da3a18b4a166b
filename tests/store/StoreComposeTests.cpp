/*
 * Drives the store's compose part through one draft's life: closed, editing, sending, failed and
 * closed again. Drafts and states are set on the store, then read back through the part, whose two
 * signals are counted apart. The store is made but not launched, and no check waits for the event
 * loop.
 */
#include "StoreTestSupport.h"
#include "TestMain.h"

#include <QSignalSpy>

// The compose part as the compose page binds to it.
class StoreComposeTests : public QObject {
    Q_OBJECT

private slots:
    void followsTheDraftAndItsState()
    {
        StoreFixture f;
        MailStore &s = f.make();
        StoreCompose &compose = *s.composePart();
        QSignalSpy draft(&compose, &StoreCompose::draftChanged);
        QSignalSpy state(&compose, &StoreCompose::stateChanged);
        QVERIFY(!compose.isOpen());
        QCOMPARE(compose.state(), StoreCompose::State::Closed);
        QCOMPARE(compose.draftId(), QString());

        ComposeDraft reply;
        reply.sourceThreadId = "t1";
        reply.body = "Thanks";
        s.replaceCompose(reply);
        QVERIFY(compose.isOpen());
        QCOMPARE(compose.state(), StoreCompose::State::Editing);
        QCOMPARE(compose.draftId(), reply.idText());
        QCOMPARE(compose.sourceThreadId(), "t1");
        QCOMPARE(compose.body(), "Thanks");
        QCOMPARE(draft.count(), 1);
        QCOMPARE(state.count(), 1);

        // While it is sending, no other draft takes its place.
        s.setComposeState(MailStore::ComposeState::Sending);
        QCOMPARE(compose.state(), StoreCompose::State::Sending);
        // The refused draft leaves both counts alone: the second state signal came from the step
        // to Sending.
        s.replaceCompose(ComposeDraft());
        QCOMPARE(compose.draftId(), reply.idText());
        QCOMPARE(draft.count(), 1);
        QCOMPARE(state.count(), 2);

        s.setComposeState(MailStore::ComposeState::Failed);
        // Without a draft the part answers with empty text, and the clearing counts as the second
        // draft change.
        s.setCompose(std::nullopt);
        QVERIFY(!compose.isOpen());
        QCOMPARE(compose.body(), QString());
        QCOMPARE(compose.sourceThreadId(), QString());
        QCOMPARE(draft.count(), 2);
    }
};

QH_TEST(StoreComposeTests)

#include "StoreComposeTests.moc"
