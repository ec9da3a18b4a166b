/*
 * Tests ThreadListModel on its own, with hand-made summaries and no store or database. A row's
 * text and marks come from three inputs that the tests set separately: the summaries given to
 * setRows(), the list-wide ThreadListContext, and settings such as the clock, the user's address
 * and the draft-only test. Results are read through data() and header(). The later tests attach
 * signal spies after the first setup, so that they count just the signals caused by the change
 * under test.
 */
#include "TestMain.h"

#include "store/ThreadListModel.h"

#include <QSignalSpy>
#include <QTest>

// What a thread row draws, from its own summary and the list's context, and
// the row signals the list receives: never a reset, only the rows touched.
class ThreadListRowTests : public QObject {
    Q_OBJECT

    static constexpr qint64 noon = 1'718'877'600'000; // 20 June 2024, 10:00 UTC

    // Builds a read inbox thread with one message, which is the plain case: no mark and no count.
    // Times are in milliseconds. Tests change the returned summary before they hand it to
    // setRows().
    static ThreadSummary thread(const QString &id, qint64 at = noon, QStringList labels = {SystemLabel::inbox})
    {
        ThreadSummary summary;
        summary.record.id = id;
        summary.record.subject = QStringLiteral("Subject ") + id;
        summary.record.lastMessageAt = at;
        summary.record.messageCount = 1;
        summary.labelIds = std::move(labels);
        return summary;
    }

    // Pins the model's clock, time zone and locale, so that date texts come out the same on every
    // machine and at any hour. The time is captured by value because the model calls the function
    // after this helper has returned.
    static void fixNow(ThreadListModel &model, qint64 at = noon)
    {
        model.setNow([at] {
            return DateLabels::Context{QDateTime::fromMSecsSinceEpoch(at, QTimeZone::utc()), QTimeZone::utc(), "en_US"};
        });
    }

    // Reads a value the way a view does, through an index and a role, so the tests cover data()
    // itself.
    static QVariant role(ThreadListModel &model, int row, ThreadListModel::Role role)
    {
        return model.data(model.index(row), role);
    }

    // ICU puts a narrow no-break space before "AM".
    static QString plain(QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); }

    // The type decides whether a label may become a chip on the row: "user" labels can, "system"
    // ones are left out.
    static LabelRecord label(const QString &id, const QString &type = QStringLiteral("user"))
    {
        LabelRecord record;
        record.id = id;
        record.name = QStringLiteral("Name ") + id;
        record.type = type;
        return record;
    }

private slots:
    void marksAndCounts_data()
    {
        QTest::addColumn<bool>("hasDraft");
        QTest::addColumn<bool>("autoDraft");
        QTest::addColumn<bool>("unsynced");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("count");
        QTest::newRow("plain single message") << false << false << false << 1 << ""
                                              << "";
        // The count appears from two messages on; a single message, as in the row above, leaves it
        // empty.
        QTest::newRow("draft, two messages") << true << false << false << 2 << "Draft"
                                             << "2";
        // Both marks apply here, and one has to win: the row shows "Auto draft" and never the two
        // together.
        QTest::newRow("auto draft wins over draft") << true << true << false << 3 << "Auto draft"
                                                    << "3";
        // Being unsynced is a separate flag. It gives the row no draft mark of its own.
        QTest::newRow("unsynced without a mark") << false << false << true << 1 << ""
                                                 << "";
    }

    void marksAndCounts()
    {
        QFETCH(bool, hasDraft);
        QFETCH(bool, autoDraft);
        QFETCH(bool, unsynced);
        QFETCH(int, messages);
        QFETCH(QString, mark);
        QFETCH(QString, count);
        ThreadListModel model;
        ThreadSummary row = thread("a");
        row.record.hasDraft = hasDraft;
        row.record.messageCount = messages;
        ThreadListContext context;
        // hasDraft belongs to the thread's own record, while automatic and unsynced drafts are
        // sets of thread ids in the context. The model has to join the two by id.
        if (autoDraft)
            context.autoDraftThreads = {"a"};
        if (unsynced)
            context.unsyncedDraftThreads = {"a"};
        model.setContext(context);
        model.setRows({row});
        QCOMPARE(role(model, 0, ThreadListModel::DraftMarkRole).toString(), mark);
        QCOMPARE(role(model, 0, ThreadListModel::CountTextRole).toString(), count);
        QCOMPARE(role(model, 0, ThreadListModel::IsUnsyncedRole).toBool(), unsynced);
    }

    // The first three user labels in the thread's order; system labels and
    // ids without a record leave no gap.
    void userLabels()
    {
        ThreadListModel model;
        ThreadListContext context;
        for (const QString &id : {"L1", "L2", "L3", "L4"})
            context.labelsById.insert(id, label(id));
        // This label does have a record, so it can be left out for its type alone. INBOX and
        // "gone" in the row below have no record and drop out for that reason.
        context.labelsById.insert("CATEGORY_SOCIAL", label("CATEGORY_SOCIAL", "system"));
        model.setContext(context);
        // Going through the ids in order: INBOX, "gone" and CATEGORY_SOCIAL are skipped, L3, L1
        // and L4 fill the three places, and L2 is cut off as the fourth. Taking the first three
        // ids before filtering would leave L3 alone.
        model.setRows({thread("a", noon, {"INBOX", "L3", "gone", "CATEGORY_SOCIAL", "L1", "L4", "L2"})});
        QStringList ids;
        for (const QVariant &chip : role(model, 0, ThreadListModel::UserLabelsRole).toList())
            ids << chip.toMap().value("labelId").toString();
        QCOMPARE(ids, (QStringList{"L3", "L1", "L4"}));
    }

    void paperclipAndChips_data()
    {
        QTest::addColumn<bool>("chipsOn");
        QTest::addColumn<bool>("records");
        QTest::addColumn<bool>("paperclip");
        QTest::addColumn<int>("chips");
        // The paperclip stands in for the chips. It shows when a thread has attachments but no
        // chip can be drawn, either because chips are turned off or because the file records are
        // absent.
        QTest::newRow("chips on with records") << true << true << false << 1;
        QTest::newRow("chips off") << false << true << true << 0;
        QTest::newRow("chips on, no records") << true << false << true << 0;
    }

    void paperclipAndChips()
    {
        QFETCH(bool, chipsOn);
        QFETCH(bool, records);
        QFETCH(bool, paperclip);
        QFETCH(int, chips);
        ThreadListModel model;
        ThreadListContext context;
        context.showsAttachmentChips = chipsOn;
        model.setContext(context);
        ThreadSummary row = thread("a");
        // The flag is set in every case, even without file records, so the thread counts as having
        // attachments while there may be nothing to name on a chip.
        row.record.hasAttachments = true;
        if (records) {
            AttachmentRecord file;
            file.filename = "report.pdf";
            row.attachments = {file};
        }
        model.setRows({row});
        QCOMPARE(role(model, 0, ThreadListModel::ShowsPaperclipRole).toBool(), paperclip);
        QCOMPARE(role(model, 0, ThreadListModel::AttachmentsRole).toList().size(), chips);
    }

    void dateForms_data()
    {
        QTest::addColumn<int>(
            "reminder"); // 0 none, 1 pending snooze, 2 pending no-reply, 3 fired snooze, 4 fired no-reply
        QTest::addColumn<bool>("inReminders");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("plain") << 0 << false << ""
                               << "";
        // A pending reminder changes the date just in the Reminders list. Elsewhere the row looks
        // like a plain one, with no symbol or tooltip.
        QTest::newRow("pending elsewhere shows the date") << 1 << false << ""
                                                          << "";
        // The tooltips of pending reminders carry a date as well, so the table holds just their
        // fixed part: the start for a snooze, the end for a no-reply reminder.
        QTest::newRow("pending snooze in reminders") << 1 << true << "alarm"
                                                     << "Comes back ";
        QTest::newRow("pending no-reply in reminders") << 2 << true << "arrowshape.turn.up.left"
                                                       << " if nobody replies";
        // A fired reminder shows its filled symbol outside the Reminders list too, and the row
        // keeps the time of the message.
        QTest::newRow("fired snooze") << 3 << false << "alarm.fill"
                                      << "Reminder";
        QTest::newRow("fired no-reply") << 4 << false << "alarm.fill"
                                        << "Nobody replied: reminder";
    }

    void dateForms()
    {
        QFETCH(int, reminder);
        QFETCH(bool, inReminders);
        QFETCH(QString, symbol);
        QFETCH(QString, tooltip);
        ThreadListModel model;
        fixNow(model);
        ThreadListContext context;
        context.inReminders = inReminders;
        model.setContext(context);
        // The message is one hour older than the fixed clock: 10:00 less 3,600,000 ms gives the
        // 9:00 AM expected below.
        ThreadSummary row = thread("a", noon - 3600'000);
        if (reminder > 0) {
            Reminder r;
            r.kind = (reminder == 2 || reminder == 4) ? ReminderKind::noReply : ReminderKind::snooze;
            // Reminder times are in seconds, unlike the milliseconds of messages, hence the
            // division. Adding 86,400 seconds gives the same hour on the next day, "Tomorrow 10
            // AM".
            r.remindAt = double(noon) / 1000 + 86400;
            // A reminder counts as fired once firedAt is set; here that is one minute before the
            // fixed clock. Kinds 1 and 2 leave it unset and stay pending.
            if (reminder >= 3)
                r.firedAt = double(noon) / 1000 - 60;
            row.reminder = r;
        }
        model.setRows({row});
        QCOMPARE(role(model, 0, ThreadListModel::DateSymbolRole).toString(), symbol);
        const QString tip = role(model, 0, ThreadListModel::DateTooltipRole).toString();
        // The empty case needs its own check, because every string starts with an empty string and
        // the test below would then pass for any tooltip.
        if (tooltip.isEmpty())
            QVERIFY(tip.isEmpty());
        else
            QVERIFY2(tip.startsWith(tooltip) || tip.endsWith(tooltip), qPrintable(tip));
        // These two symbols mark a pending reminder in the Reminders list, the one form that shows
        // the due time in place of the message time.
        if (symbol == "alarm" || symbol == "arrowshape.turn.up.left")
            QCOMPARE(plain(role(model, 0, ThreadListModel::DateTextRole).toString()), "Tomorrow 10 AM");
        else
            QCOMPARE(plain(role(model, 0, ThreadListModel::DateTextRole).toString()), "9:00 AM");
    }

    void hoverActions_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("draftOnly");
        QTest::addColumn<bool>("remindersBlocked");
        QTest::addColumn<QString>("doneSymbol");
        QTest::addColumn<QString>("doneHelp");
        QTest::addColumn<bool>("canRemind");
        // The done button depends on the labels: a thread in the inbox can be marked done, spam
        // can be declared not spam, and a thread with neither label can go back to the inbox.
        QTest::newRow("inbox") << QStringList{"INBOX"} << false << false << "checkmark"
                               << "Mark Done (E)" << true;
        QTest::newRow("spam") << QStringList{"SPAM"} << false << false << "tray.and.arrow.down"
                              << "Not Spam" << true;
        QTest::newRow("archived") << QStringList{} << false << false << "tray.and.arrow.down"
                                  << "Move to Inbox" << true;
        // Reminders are off for two separate reasons, and the last two rows test one each: the
        // list blocks them, or the thread is nothing but a draft.
        QTest::newRow("drafts mailbox") << QStringList{"INBOX"} << false << true << "checkmark"
                                        << "Mark Done (E)" << false;
        QTest::newRow("draft only") << QStringList{"DRAFT"} << true << false << "tray.and.arrow.down"
                                    << "Move to Inbox" << false;
    }

    void hoverActions()
    {
        QFETCH(QStringList, labels);
        QFETCH(bool, draftOnly);
        QFETCH(bool, remindersBlocked);
        QFETCH(QString, doneSymbol);
        QFETCH(QString, doneHelp);
        QFETCH(bool, canRemind);
        ThreadListModel model;
        // The model does not work out from the labels whether a thread is draft-only; it asks this
        // function. The answer is therefore set apart from the DRAFT label.
        model.setDraftOnlyTest([draftOnly](const QString &) { return draftOnly; });
        ThreadListContext context;
        context.remindersBlocked = remindersBlocked;
        model.setContext(context);
        model.setRows({thread("a", noon, labels)});
        QCOMPARE(role(model, 0, ThreadListModel::DoneSymbolRole).toString(), doneSymbol);
        QCOMPARE(role(model, 0, ThreadListModel::DoneHelpRole).toString(), doneHelp);
        QCOMPARE(role(model, 0, ThreadListModel::CanRemindRole).toBool(), canRemind);
        QCOMPARE(role(model, 0, ThreadListModel::IsDraftOnlyRole).toBool(), draftOnly);
    }

    void senderIsMe()
    {
        ThreadListModel model;
        ThreadSummary row = thread("a");
        row.participants = {EmailAddress{QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com")}};
        model.setRows({row});
        QCOMPARE(role(model, 0, ThreadListModel::SenderLineRole).toString(), "Ann Lee");
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The case differs from the participant's address on purpose: addresses must match without
        // regard to case. The row is already listed, so the change has to be announced with one
        // dataChanged.
        model.setMyEmail(QStringLiteral("ANN@example.com"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(role(model, 0, ThreadListModel::SenderLineRole).toString(), "me");
    }

    // A cursor move changes the row it left and the row it reached.
    void cursorMoveChangesTwoRows()
    {
        ThreadListModel model;
        model.setRows({thread("a"), thread("b"), thread("c")});
        // The first cursor is set before the spies exist, so its own signal is not counted.
        model.setCursor(QStringLiteral("a"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setCursor(QStringLiteral("c"));
        QCOMPARE(changed.size(), 2);
        // dataChanged carries the first index, the last index and the list of roles, so [0] gives
        // the row and [2] the roles. The row that was left comes first, then the one that was
        // reached.
        QCOMPARE(changed[0][0].toModelIndex().row(), 0);
        QCOMPARE(changed[1][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{ThreadListModel::IsCursorRole});
        QVERIFY(!role(model, 0, ThreadListModel::IsCursorRole).toBool());
        QVERIFY(role(model, 2, ThreadListModel::IsCursorRole).toBool());
        QCOMPARE(reset.size(), 0);
    }

    void selectionChangesOnlyChangedRows()
    {
        ThreadListModel model;
        model.setRows({thread("a"), thread("b"), thread("c"), thread("d")});
        model.setSelected({"a", "b"});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Row a leaves the selection and row c joins it. Row b is in both sets, so nothing about
        // it changes and it must not be signalled.
        model.setSelected({"b", "c"});
        QSet<int> rows;
        // The rows are gathered in a set because their order does not matter. The check on the
        // number of signals then makes sure that no row was announced twice.
        for (const auto &signal : changed)
            rows.insert(signal[0].toModelIndex().row());
        QCOMPARE(rows, (QSet<int>{0, 2}));
        QCOMPARE(changed.size(), 2);
        QVERIFY(role(model, 1, ThreadListModel::IsSelectedRole).toBool());
        QVERIFY(!role(model, 0, ThreadListModel::IsSelectedRole).toBool());
    }

    // A new thread from today above yesterday's first row: one insert, and
    // the old top row keeps its title; above a today row it takes that row's
    // place as the start of the group.
    void newTopThreadIsOneInsertAndItsNeighbour()
    {
        ThreadListModel model;
        fixNow(model);
        const qint64 yesterday = noon - 86400'000;
        // Both rows fall on yesterday, a minute apart. The title belongs to the first row of a
        // day's group, so row 0 carries it and row 1 has none.
        model.setRows({thread("old1", yesterday), thread("old2", yesterday - 60'000)});
        QCOMPARE(model.header(0), "Yesterday");
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setRows({thread("new", noon), thread("old1", yesterday), thread("old2", yesterday - 60'000)});
        QCOMPARE(inserted.size(), 1);
        // old1 moves from row 0 to row 1 but still starts yesterday's group, so no existing row
        // changes. Threads of today have no title, which leaves header(0) empty.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model.header(0), QString());
        QCOMPARE(model.header(1), "Yesterday");

        // Two rows of yesterday, then a new one of yesterday on top: the
        // title moves from its neighbour to it.
        ThreadListModel second;
        fixNow(second);
        second.setRows({thread("y1", yesterday), thread("y2", yesterday - 60'000)});
        QSignalSpy secondChanged(&second, &QAbstractItemModel::dataChanged);
        second.setRows({thread("y0", yesterday + 60'000), thread("y1", yesterday), thread("y2", yesterday - 60'000)});
        QCOMPARE(secondChanged.size(), 1);
        // y1 sits at row 1 once y0 has been inserted above it, and the signal uses that new
        // position. Losing the title is its one change, so HeaderRole is the sole role named.
        QCOMPARE(secondChanged[0][0].toModelIndex().row(), 1);
        QCOMPARE(secondChanged[0][2].value<QList<int>>(), QList<int>{ThreadListModel::HeaderRole});
        QCOMPARE(second.header(0), "Yesterday");
        QCOMPARE(second.header(1), QString());
    }

    // A new day makes today's rows yesterday's without a reset.
    void midnightRedoesTitles()
    {
        ThreadListModel model;
        qint64 now = noon;
        // The clock is captured by reference here, unlike in fixNow(), so that adding a day to the
        // variable later moves the model's time too.
        model.setNow([&now] {
            return DateLabels::Context{QDateTime::fromMSecsSinceEpoch(now, QTimeZone::utc()), QTimeZone::utc(),
                                       "en_US"};
        });
        model.setRows({thread("a", noon - 3600'000)});
        QCOMPARE(model.header(0), QString());
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        now += 86400'000;
        // Moving the clock sends no signal by itself; this call makes the model compare its dates
        // again. The title and the date text both change, and a single dataChanged covers them.
        model.refreshDates();
        QCOMPARE(model.header(0), "Yesterday");
        QCOMPARE(role(model, 0, ThreadListModel::DateTextRole).toString(), "Yesterday");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(reset.size(), 0);
    }

    void autoDraftChangeTouchesItsRowOnly()
    {
        ThreadListModel model;
        model.setRows({thread("a"), thread("b")});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Working on a copy of the current context keeps every other field equal, so the model
        // finds a difference in the automatic drafts alone.
        ThreadListContext context = model.context();
        // The second id has no row in the list. It must be passed over without a signal.
        context.autoDraftThreads = {"b", "not-listed"};
        model.setContext(context);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(role(model, 1, ThreadListModel::DraftMarkRole).toString(), "Auto draft");
    }
};

QH_TEST(ThreadListRowTests)
#include "ThreadListRowTests.moc"
