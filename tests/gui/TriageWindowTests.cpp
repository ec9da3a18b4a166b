#include "AppTestSupport.h"
#include "SignedInApp.h"
#include "FrameCounter.h"
#include "TestMain.h"

#include "account/Backend.h"
#include "outgoing/ComposeDraft.h"
#include "outgoing/DraftRepository.h"
#include "store/ComposeState.h"
#include "store/SidebarItem.h"
#include "timephrases/ReminderTime.h"
#include "ui/triage/OutboxModel.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QQuickItem>

namespace {

QQuickItem *findShown(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findShown(child, name))
            return found;
    }
    return nullptr;
}

int countShown(QQuickItem *root, const QString &name)
{
    if (!root->isVisible())
        return 0;
    int n = root->objectName() == name ? 1 : 0;
    for (QQuickItem *child : root->childItems())
        n += countShown(child, name);
    return n;
}

} // namespace

// The triage views where the main window hosts them, signed in to the
// stand-in and driven by keys and clicks: the reminder and send-later
// popups, the get-to-zero sheet with inbox zero and the toast, and the
// outbox.
class TriageWindowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedInApp> m_running;
    QQuickWindow *m_window = nullptr;

    MailStore *store() { return m_running->app->accounts()->active(); }
    QQuickItem *named(const QString &name) { return findShown(m_window->contentItem(), name); }
    QString text(const QString &name)
    {
        QQuickItem *item = named(name);
        return item ? item->property("text").toString() : QStringLiteral("<absent>");
    }
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        // One more frame drawn: what just appeared is laid out where it is clicked.
        nextFrame(m_window, 1000);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
    }
    // The outbox's row of a draft as the list shows it now (a delegate kept
    // for reuse holds on to its last name, and the list applies the model's
    // changes only once per frame unless asked).
    QQuickItem *entry(const QString &draftId)
    {
        QQuickItem *layer = named(QStringLiteral("outboxLayer"));
        QQuickItem *list = layer ? findShown(layer, QStringLiteral("list")) : nullptr;
        if (list)
            QMetaObject::invokeMethod(list, "forceLayout");
        auto *rows = list ? qobject_cast<OutboxModel *>(list->property("model").value<QObject *>()) : nullptr;
        for (int i = 0; rows && i < rows->rowCount(); ++i) {
            if (rows->rows().at(i).id != draftId)
                continue;
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            return item;
        }
        return nullptr;
    }
    QQuickItem *inEntry(const QString &draftId, const QString &name)
    {
        QQuickItem *row = entry(draftId);
        return row ? findShown(row, name) : nullptr;
    }
    // Clicks a button of a draft's row; a missing one fails with what the row says.
    void clickIn(const QString &draftId, const QString &name)
    {
        QQuickItem *item = inEntry(draftId, name);
        QString unsent;
        for (const DraftRecord &d : store()->unsent())
            unsent += QStringLiteral(" [%1 %2 %3]")
                          .arg(d.subject, DraftRecord::rawValue(d.status), d.id == draftId ? "*" : "");
        QVERIFY2(item, qPrintable(name + QStringLiteral(" missing; the row says: ") + entryStatus(draftId)
                                  + QStringLiteral("; unsent:") + unsent));
        click(item);
    }
    QString entryStatus(const QString &draftId)
    {
        QQuickItem *status = inEntry(draftId, QStringLiteral("status"));
        return status ? status->property("text").toString() : QStringLiteral("<absent>");
    }
    // A message as the compose form leaves it, put in through the repository.
    DraftRecord outgoing(const QString &subject)
    {
        return DraftRecord::make(ComposeDraft::uuidText(QUuid::createUuid()), std::nullopt, std::nullopt,
                                 QStringLiteral("Ann <ann@example.com>"), {}, {}, subject, QStringLiteral("Hello Ann."),
                                 false, {}, std::nullopt, std::nullopt);
    }
    DraftRepository drafts() { return store()->backend()->drafts(); }
    bool sent(const QString &subject)
    {
        return m_running->cloud.withMailbox([&](FakeMailbox &box) {
            for (const QJsonObject &message : box.sentMessages()) {
                const QJsonArray headers =
                    message.value(QStringLiteral("payload")).toObject().value(QStringLiteral("headers")).toArray();
                for (const QJsonValue &header : headers) {
                    if (header.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Subject")
                        && header.toObject().value(QStringLiteral("value")).toString() == subject)
                        return true;
                }
            }
            return false;
        });
    }
    // Gmail refuses the next `times` sends with the backend's own words.
    void refuseSends(int times)
    {
        FakeCloud::Fault refusal;
        refusal.method = QStringLiteral("POST");
        refusal.route = QStringLiteral("api/gmail/drafts/{id}/send");
        refusal.status = 400;
        refusal.body = QByteArrayLiteral(R"({"error":"invalid_request","message":"Recipient address rejected"})");
        refusal.times = times;
        m_running->cloud.addFault(refusal);
    }
    // Sent, failed for good, and shown so in the outbox.
    QString failedDraft(const QString &subject)
    {
        const DraftRecord draft = outgoing(subject);
        blockOn(drafts().queue(draft, 0), 10000);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(entryStatus(draft.id).startsWith(QLatin1String("Not sent: ")), 20000); }();
        return QTest::currentTestFailed() ? QString() : draft.id;
    }
    qsizetype gmailDrafts()
    {
        return m_running->cloud.withMailbox([](FakeMailbox &box) { return box.draftIds().size(); });
    }
    QList<QJsonObject> pendingSchedules()
    {
        QList<QJsonObject> pending;
        for (const QJsonObject &s : m_running->cloud.scheduledSends()) {
            if (s.value(QStringLiteral("status")).toString() == QLatin1String("pending"))
                pending.append(s);
        }
        return pending;
    }
    QString scheduledDraft(const QString &subject)
    {
        const DraftRecord draft = outgoing(subject);
        const QDateTime at = store()->now().addDays(1);
        blockOn(drafts().schedule(draft, double(at.toMSecsSinceEpoch()) / 1000), 10000);
        // Held by the stand-in, so the line no longer says it is being saved.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(entryStatus(draft.id).startsWith(QLatin1String("Scheduled for "))
                                         && !entryStatus(draft.id).contains(QStringLiteral("saving to the cloud")),
                                     20000);
        }();
        return QTest::currentTestFailed() ? QString() : draft.id;
    }
    std::optional<double> reminderAt(const QString &threadId)
    {
        for (const QJsonObject &r : m_running->cloud.reminders()) {
            if (r.value(QStringLiteral("threadId")).toString() == threadId && !r.contains(QStringLiteral("firedAt")))
                return r.value(QStringLiteral("remindAt")).toDouble();
        }
        return std::nullopt;
    }
    QStringList inbox()
    {
        QStringList ids;
        for (const ThreadSummary &t : store()->threads())
            ids << t.record.id;
        return ids;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void init()
    {
        // Each test signs in to a stand-in of its own: no account of the last one.
        SignedInApp::forgetEverything();
        m_running = std::make_unique<SignedInApp>(40);
        QVERIFY(m_running->start());
        QVERIFY(m_running->signIn("u1"));
        m_window = m_running->main;
        QTRY_VERIFY_WITH_TIMEOUT(store()->isListLoaded() && !store()->threads().isEmpty(), 30000);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    void cleanup()
    {
        m_window = nullptr;
        m_running.reset();
    }

    // The send-later popup is the time picker without calendar or remove
    // row; a picked time goes to the request, Escape ends it with none.
    void theSendLaterPopupPicksATime()
    {
        std::optional<QDateTime> picked;
        SendLaterRequest request;
        request.pick = [&](const QDateTime &at) {
            picked = at;
            store()->setSendLaterRequest(std::nullopt);
        };
        store()->setSendLaterRequest(request);
        QTRY_VERIFY(named("sendLaterPicker") && named("panel"));
        QTRY_VERIFY(named("query") && named("query")->hasActiveFocus());
        // One popup per request, however many forms could ask.
        QCOMPARE(countShown(m_window->contentItem(), QStringLiteral("panel")), 1);
        QVERIFY(!named("option-custom"));
        QVERIFY(!named("option-remove"));
        type(QStringLiteral("tomorrow 8am"));
        QTRY_VERIFY(named("option-parsed"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(picked.has_value());
        const QDateTime local = picked->toLocalTime();
        QCOMPARE(local.date(), QDate::currentDate().addDays(1));
        QCOMPARE(local.time(), QTime(8, 0));
        QTRY_VERIFY(!named("panel"));

        picked.reset();
        store()->setSendLaterRequest(request);
        QTRY_VERIFY(named("query") && named("query")->hasActiveFocus());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!store()->sendLaterRequest());
        QTRY_VERIFY(!named("panel"));
        QVERIFY(!picked);
    }

    // Ctrl+Shift+H on the selected conversation opens "Remind Me…"; a typed
    // time or a preset sets the reminder, the conversation leaves the inbox
    // and the stand-in holds it; the toast's Undo reverses both. The letters
    // typed stay in the line: no key command runs.
    void aReminderReachesTheStandInAndUndoes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("preset");
        QTest::newRow("tomorrow 9am") << "tomorrow 9am"
                                      << "";
        QTest::newRow("fri 3pm") << "fri 3pm"
                                 << "";
        QTest::newRow("a preset, clicked") << ""
                                           << "next-week";
    }
    void aReminderReachesTheStandInAndUndoes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, preset);
        // The first sync may still be filling the list.
        QTRY_VERIFY_WITH_TIMEOUT(!inbox().isEmpty(), 20000);
        const QStringList before = inbox();
        const QString thread = before.first();
        store()->setCursorID(thread);
        QTest::keyClick(m_window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(named("reminderPicker") && named("panel"));
        QTRY_VERIFY(named("query") && named("query")->hasActiveFocus());
        QCOMPARE(store()->reminderTargets(), std::optional<QSet<QString>>(QSet<QString>{thread}));

        QDateTime expected;
        const QDateTime now = store()->now();
        if (!typed.isEmpty()) {
            type(typed);
            QTRY_VERIFY(named("option-parsed"));
            QCOMPARE(named("query")->property("text").toString(), typed);
            expected = *ReminderTime::parse(typed, now, store()->calendar());
            QTest::keyClick(m_window, Qt::Key_Return);
        } else {
            for (const ReminderTime::Preset &p : ReminderTime::presets(now, store()->calendar())) {
                if (p.id == preset)
                    expected = p.date;
            }
            QVERIFY(expected.isValid());
            click(named(QStringLiteral("option-") + preset));
        }
        QTRY_VERIFY(!named("panel"));
        if (typed == QLatin1String("tomorrow 9am"))
            QTRY_COMPARE(text("toastMessage"), QStringLiteral("Reminder set for tomorrow at 9:00 AM"));
        else
            QTRY_VERIFY(text("toastMessage").startsWith(QLatin1String("Reminder set for ")));
        QTRY_VERIFY(!inbox().contains(thread));
        QTRY_VERIFY_WITH_TIMEOUT(reminderAt(thread).has_value(), 20000);
        QCOMPARE(*reminderAt(thread), double(expected.toMSecsSinceEpoch()));
        // Nothing else moved and nothing opened: the letters were the line's.
        for (const QString &other : before) {
            if (other != thread)
                QVERIFY2(inbox().contains(other), qPrintable(other));
        }
        QVERIFY(!store()->compose());
        QVERIFY(!store()->isSearchActive());

        click(named("action"));
        QTRY_VERIFY(inbox().contains(thread));
        QTRY_VERIFY_WITH_TIMEOUT(!reminderAt(thread), 20000);
    }

    // Escape and a click on the backdrop close the reminder popup with a
    // phrase typed and set nothing: the conversation stays in the inbox and
    // the stand-in holds no reminder for it.
    void closingTheReminderPopupSetsNothing_data()
    {
        QTest::addColumn<bool>("backdrop");
        QTest::newRow("Escape") << false;
        QTest::newRow("a click on the backdrop") << true;
    }
    void closingTheReminderPopupSetsNothing()
    {
        QFETCH(bool, backdrop);
        QTRY_VERIFY_WITH_TIMEOUT(!inbox().isEmpty(), 20000);
        const QString thread = inbox().first();
        store()->setCursorID(thread);
        QTest::keyClick(m_window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(named("query") && named("query")->hasActiveFocus());
        type(QStringLiteral("tomorrow 9am"));
        QTRY_VERIFY(named("option-parsed"));
        if (backdrop) {
            QQuickItem *dim = named("backdrop");
            QVERIFY(dim);
            QTest::mouseClick(m_window, Qt::LeftButton, {}, dim->mapToScene(QPointF(10, dim->height() - 10)).toPoint());
        } else {
            QTest::keyClick(m_window, Qt::Key_Escape);
        }
        QTRY_VERIFY(!named("panel"));
        QVERIFY(!store()->reminderTargets());
        // Long enough for a change to have reached the stand-in.
        QTest::qWait(2000);
        QVERIFY(!reminderAt(thread));
        QVERIFY(inbox().contains(thread));
        QCOMPARE(text("toastMessage"), QStringLiteral("<absent>"));
    }

    // "Get Me to Zero…", "Everything", Return: inbox zero shows; the toast's
    // Undo brings the inbox back.
    void getToZeroEmptiesTheInboxAndUndoes()
    {
        const int before = int(inbox().size());
        store()->setGetToZeroVisible(true);
        QTRY_VERIFY(named("sheet"));
        click(named("scopeWhole"));
        click(named("cutoff-everything"));
        QTRY_VERIFY(text("markDone").startsWith(QLatin1String("Mark ")));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!named("sheet"));
        QTRY_VERIFY_WITH_TIMEOUT(named("inboxZero"), 10000);
        QTRY_COMPARE(text("title"), QStringLiteral("Inbox zero"));
        click(named("action"));
        QTRY_VERIFY_WITH_TIMEOUT(inbox().size() == before, 10000);
    }

    // Drafts put in through the repository against the stand-in, acted on
    // in the outbox by clicks: a refused send repaired by Try Again reaches
    // the stand-in, with no Undo offered on its way (it is due at once, so
    // an Undo could only lose); a scheduled one is trashed there (the
    // stand-in's schedule and draft go with it) or sent at once by Send Now;
    // Edit opens a refused one; Undo in a send's hold takes it back.
    void theOutboxRepairsSendsAndSchedules()
    {
        store()->select(SidebarItem::outbox());
        QTRY_VERIFY(named("outboxLayer") && named("empty"));
        refuseSends(2);
        const QString repaired = failedDraft(QStringLiteral("Repaired"));
        QVERIFY(!repaired.isEmpty());
        QVERIFY(entryStatus(repaired).contains(QStringLiteral("Recipient address rejected")));
        // The backend's words, in red.
        QCOMPARE(inEntry(repaired, "status")->property("color").value<QColor>(), QColor(QStringLiteral("#ff3b30")));
        const QString edited = failedDraft(QStringLiteral("Edited"));
        QVERIFY(!edited.isEmpty());

        clickIn(repaired, QStringLiteral("action-retry"));
        QElapsedTimer waited;
        waited.start();
        while (entry(repaired) && waited.elapsed() < 20000) {
            QVERIFY2(!inEntry(repaired, "action-undo"), "an Undo that cannot win was offered");
            QTest::qWait(5);
        }
        QVERIFY(!entry(repaired));
        QTRY_VERIFY_WITH_TIMEOUT(sent(QStringLiteral("Repaired")), 20000);

        const QString trashed = scheduledDraft(QStringLiteral("Trashed"));
        QVERIFY(!trashed.isEmpty());
        QCOMPARE(pendingSchedules().size(), 1);
        const qsizetype draftsBefore = gmailDrafts();
        clickIn(trashed, QStringLiteral("discard"));
        QTRY_VERIFY(!entry(trashed));
        QTRY_VERIFY_WITH_TIMEOUT(pendingSchedules().isEmpty(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(gmailDrafts(), draftsBefore - 1, 20000);

        const QString now = scheduledDraft(QStringLiteral("Sent now"));
        QVERIFY(!now.isEmpty());
        clickIn(now, QStringLiteral("action-sendNow"));
        QTRY_VERIFY_WITH_TIMEOUT(sent(QStringLiteral("Sent now")), 20000);
        QTRY_VERIFY(!entry(now));
        QTRY_VERIFY_WITH_TIMEOUT(pendingSchedules().isEmpty(), 20000);

        clickIn(edited, QStringLiteral("action-edit"));
        QTRY_VERIFY(store()->compose() && store()->compose()->subject == QLatin1String("Edited"));
        QTRY_VERIFY(named("composePage"));
        QTRY_VERIFY(!entry(edited));
        store()->closeCompose(ComposeEnd());
        QTRY_VERIFY(!named("composePage"));

        // A send in its hold (a long one here, so that the click wins).
        const DraftRecord held = outgoing(QStringLiteral("Taken back"));
        blockOn(drafts().queue(held, 60), 10000);
        QTRY_VERIFY(inEntry(held.id, "action-undo"));
        clickIn(held.id, QStringLiteral("action-undo"));
        QTRY_VERIFY(store()->compose() && store()->compose()->subject == QLatin1String("Taken back"));
        QTRY_VERIFY(!entry(held.id));
        QVERIFY(!sent(QStringLiteral("Taken back")));
    }
};

QH_TEST(TriageWindowTests)
#include "TriageWindowTests.moc"
