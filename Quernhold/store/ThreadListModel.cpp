/*
 * Serves the thread list to the view row by row, working out marks, labels and dates when a role
 * is asked for. Section titles are the exception: they depend on neighbouring rows, so they are
 * made for the whole list and kept by thread id. Setters replace the stored state first and then
 * signal the roles that depend on it, because a view reads `data()` again during the signal. A
 * timer set for just after local midnight makes the titles and dates again and then sets itself
 * for the next day.
 */
#include "ThreadListModel.h"

#include "ui/kit/AttachmentSymbol.h"

#include "timephrases/ReminderLabels.h"

#include <QLocale>

ThreadListModel::ThreadListModel(QObject *parent) : QAbstractListModel(parent)
{
    midnight_.setSingleShot(true);
    connect(&midnight_, &QTimer::timeout, this, &ThreadListModel::refreshDates);
    scheduleMidnight();
}

int ThreadListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

DateLabels::Context ThreadListModel::now() const
{
    return now_ ? now_() : DateLabels::Context::current();
}

QString ThreadListModel::draftMark(const ThreadSummary &thread) const
{
    // The automatic mark is tested first, so a thread that also has `hasDraft` set reads "Auto
    // draft" and not "Draft".
    if (context_.autoDraftThreads.contains(thread.record.id))
        return tr("Auto draft");
    if (thread.record.hasDraft)
        return tr("Draft");
    return {};
}

QVariantList ThreadListModel::userLabels(const ThreadSummary &thread) const
{
    QVariantList labels;
    for (const QString &id : thread.labelIds) {
        const auto found = context_.labelsById.constFind(id);
        // Ids missing from the context's labels are passed over just like system labels, so a
        // thread can show fewer labels than it carries.
        if (found == context_.labelsById.cend() || !found->isUserLabel())
            continue;
        labels.append(QVariantMap{{QStringLiteral("labelId"), found->id},
                                  {QStringLiteral("name"), found->name},
                                  {QStringLiteral("backgroundColor"),
                                   found->backgroundColor ? QVariant(*found->backgroundColor) : QVariant()}});
        // At most three labels are shown, in the order of the thread's ids: a system label
        // followed by user labels A, B, C and D gives A, B and C.
        if (labels.size() == 3)
            break;
    }
    return labels;
}

bool ThreadListModel::showsPaperclip(const ThreadSummary &thread) const
{
    // The paperclip stands in for chips. It shows when chips are turned off, or when the thread
    // has attachments but no records in its summary to make chips from.
    return thread.record.hasAttachments && (!context_.showsAttachmentChips || thread.attachments.isEmpty());
}

ThreadListModel::DateLook ThreadListModel::dateLook(const ThreadSummary &thread) const
{
    // The clock is read once, so the label, the tooltip and the zone all belong to the same
    // moment.
    const DateLabels::Context at = now();
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(thread.record.lastMessageAt, at.zone);
    const std::optional<Reminder> &reminder = thread.reminder;
    if (reminder && reminder->isPending() && context_.inReminders) {
        const Calendar calendar(QString::fromLatin1(at.zone.id()), QString::fromLatin1(at.locale));
        // `remindAt` is in seconds with a fraction while Qt wants milliseconds: 1700000000.5
        // becomes 1700000000500.
        const QDateTime due = QDateTime::fromMSecsSinceEpoch(qint64(reminder->remindAt * 1000.0), at.zone);
        const bool noReply = reminder->kind == ReminderKind::noReply;
        QString tooltip = tr("Comes back ") + reminderLabel(due, at.now, calendar);
        if (noReply)
            tooltip += tr(" if nobody replies");
        return {reminderShortcutLabel(due, at.now, calendar),
                noReply ? QStringLiteral("arrowshape.turn.up.left") : QStringLiteral("alarm"), tooltip};
    }
    const QString text = DateLabels::mailListLabel(last, at);
    // Reached also by a pending reminder outside the Reminders mailbox, which leaves the plain
    // date. Only one that has fired adds a symbol and tooltip to it.
    if (reminder && reminder->firedAt) {
        return {text, QStringLiteral("alarm.fill"),
                reminder->kind == ReminderKind::noReply ? tr("Nobody replied: reminder") : tr("Reminder")};
    }
    return {text, {}, {}};
}

QString ThreadListModel::doneHelp(const ThreadSummary &thread) const
{
    if (thread.labelIds.contains(SystemLabel::inbox))
        return tr("Mark Done (E)");
    return thread.labelIds.contains(SystemLabel::spam) ? tr("Not Spam") : tr("Move to Inbox");
}

bool ThreadListModel::canRemind(const ThreadSummary &thread) const
{
    // Without a draft-only test set, no thread counts as draft-only, and the mailbox alone
    // decides.
    return !context_.remindersBlocked && !(draftOnly_ && draftOnly_(thread.record.id));
}

QVariant ThreadListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const ThreadSummary &row = rows_[index.row()];
    switch (role) {
    case IdRole:
        return row.record.id;
    case Qt::DisplayRole:
    case SubjectRole:
        return row.record.subject;
    case SnippetRole:
        return row.record.snippet;
    case LastMessageAtRole:
        return row.record.lastMessageAt;
    case MessageCountRole:
        return row.record.messageCount;
    case UnreadRole:
        return row.isUnread();
    case StarredRole:
        return row.record.isStarred;
    case LabelIdsRole:
        return row.labelIds;
    case SenderLineRole:
        return row.senderLine(context_.myEmail);
    case AttachmentCountRole:
        return row.attachmentCount;
    case HasDraftRole:
        return row.record.hasDraft;
    case ReminderAtRole:
        return row.reminder ? QVariant(row.reminder->remindAt) : QVariant();
    case HeaderRole:
        return headers_.value(row.record.id);
    case IsCursorRole:
        return cursor_ == row.record.id;
    case IsSelectedRole:
        return selected_.contains(row.record.id);
    case DraftMarkRole:
        return draftMark(row);
    case IsAutoDraftRole:
        return context_.autoDraftThreads.contains(row.record.id);
    case IsUnsyncedRole:
        return context_.unsyncedDraftThreads.contains(row.record.id);
    case CountTextRole:
        // A count is drawn from two messages up: 1 gives empty text, 2 gives "2".
        return row.record.messageCount >= 2 ? QString::number(row.record.messageCount) : QString();
    case UserLabelsRole:
        return userLabels(row);
    case ShowsPaperclipRole:
        return showsPaperclip(row);
    case AttachmentsRole: {
        QVariantList chips;
        // Goes together with `showsPaperclip()`, which shows the paperclip while chips are off.
        // Change the two conditions together.
        if (!context_.showsAttachmentChips)
            return chips;
        for (const AttachmentRecord &file : row.attachments)
            chips.append(QVariantMap{{QStringLiteral("filename"), file.filename},
                                     {QStringLiteral("symbol"), attachmentSymbol(file.filename, file.mimeType)}});
        return chips;
    }
    case DateTextRole:
        return dateLook(row).text;
    case DateSymbolRole:
        return dateLook(row).symbol;
    case DateTooltipRole:
        return dateLook(row).tooltip;
    case IsDraftOnlyRole:
        return draftOnly_ && draftOnly_(row.record.id);
    case DoneSymbolRole:
        return row.labelIds.contains(SystemLabel::inbox) ? QStringLiteral("checkmark")
                                                         : QStringLiteral("tray.and.arrow.down");
    case DoneHelpRole:
        return doneHelp(row);
    case IsInInboxRole:
        return row.labelIds.contains(SystemLabel::inbox);
    case CanRemindRole:
        return canRemind(row);
    case StarSymbolRole:
        return row.record.isStarred ? QStringLiteral("star.fill") : QStringLiteral("star");
    case StarHelpRole:
        return row.record.isStarred ? tr("Unstar (S)") : tr("Star (S)");
    }
    return {};
}

QHash<int, QByteArray> ThreadListModel::roleNames() const
{
    return {{IdRole, "threadId"},
            {SubjectRole, "subject"},
            {SnippetRole, "snippet"},
            {LastMessageAtRole, "lastMessageAt"},
            {MessageCountRole, "messageCount"},
            {UnreadRole, "unread"},
            {StarredRole, "starred"},
            {LabelIdsRole, "labelIds"},
            {SenderLineRole, "senderLine"},
            {AttachmentCountRole, "attachmentCount"},
            {HasDraftRole, "hasDraft"},
            {ReminderAtRole, "reminderAt"},
            {HeaderRole, "header"},
            {IsCursorRole, "isCursor"},
            {IsSelectedRole, "isSelected"},
            {DraftMarkRole, "draftMark"},
            {IsAutoDraftRole, "isAutoDraft"},
            {IsUnsyncedRole, "isUnsynced"},
            {CountTextRole, "countText"},
            {UserLabelsRole, "userLabels"},
            {ShowsPaperclipRole, "showsPaperclip"},
            {AttachmentsRole, "attachments"},
            {DateTextRole, "dateText"},
            {DateSymbolRole, "dateSymbol"},
            {DateTooltipRole, "dateTooltip"},
            {IsDraftOnlyRole, "isDraftOnly"},
            {DoneSymbolRole, "doneSymbol"},
            {DoneHelpRole, "doneHelp"},
            {IsInInboxRole, "isInInbox"},
            {CanRemindRole, "canRemind"},
            {StarSymbolRole, "starSymbol"},
            {StarHelpRole, "starHelp"}};
}

void ThreadListModel::reindex()
{
    index_.clear();
    index_.reserve(rows_.size());
    // Walks backwards because a later insert replaces an earlier one. Should an id occur twice, as
    // in a, b, a, the entry for a ends at row 0, its first place.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i)
        index_.insert(rows_[i].record.id, int(i));
}

QHash<QString, QString> ThreadListModel::makeHeaders(const QList<ThreadSummary> &rows)
{
    QHash<QString, QString> byId;
    // Without grouping no row has a title. The remembered groups go too, so that turning grouping
    // on again places each row afresh.
    if (!context_.grouping.grouped) {
        groups_.clear();
        return byId;
    }
    const DateLabels::Context at = now();
    QHash<QString, Grouped> groups;
    groups.reserve(rows.size());
    QList<DateGrouping::Group> ordered;
    ordered.reserve(rows.size());
    for (const ThreadSummary &row : rows) {
        const double time = DateGrouping::rowTime(row, context_.grouping);
        // A remembered group is reused only while the row's time is unchanged. It holds for one
        // day only, which is why `refreshDates()` empties `groups_` before coming here.
        const auto known = groups_.constFind(row.record.id);
        const Grouped grouped =
            known != groups_.cend() && known->time == time ? *known : Grouped{time, DateGrouping::bucket(time, at)};
        groups.insert(row.record.id, grouped);
        ordered.append(grouped.group);
    }
    // The new map was filled from the given rows alone, so threads that left the list are
    // forgotten here.
    groups_ = std::move(groups);
    // `ordered` has one entry per row in row order, so `titles[i]` belongs to `rows[i]`. Rows with
    // an empty title get no entry, and a lookup then gives empty text.
    const QList<QString> titles = DateGrouping::titles(ordered, at);
    byId.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!titles[i].isEmpty())
            byId.insert(rows[i].record.id, titles[i]);
    }
    return byId;
}

void ThreadListModel::setRows(const QList<ThreadSummary> &rows)
{
    bool sameOrder = rows_.size() == rows.size();
    for (qsizetype i = 0; sameOrder && i < rows.size(); ++i)
        sameOrder = rows_[i].record.id == rows[i].record.id;
    // The new titles are in place before the rows move, so an inserted row
    // is drawn with its title at once; a row that stays gets a change of its
    // title only when the title differs.
    if (sameOrder) {
        // Most updates change a few rows where they are: those rows are
        // signalled, and the index stays.
        const QHash<QString, QString> old = std::exchange(headers_, makeHeaders(rows));
        qsizetype first = -1;
        // Neighbouring changed rows are joined into one signal, and the loop runs one step past
        // the end to close a run that reaches the last row. With rows 2, 3 and 4 changed out of
        // six, `first` is 2 and the range 2 to 4 is signalled at i = 5.
        for (qsizetype i = 0; i <= rows.size(); ++i) {
            if (i < rows.size() && !(rows_[i] == rows[i])) {
                rows_[i] = rows[i];
                if (first < 0)
                    first = i;
            } else if (first >= 0) {
                emit dataChanged(index(int(first)), index(int(i - 1)));
                first = -1;
            }
        }
        emitHeaderChanges(old, nullptr);
        return;
    }
    // Taken from the index while it still describes the old rows. It lets `emitHeaderChanges()`
    // skip inserted rows, which were drawn with their new titles already.
    const QSet<QString> before(index_.keyBegin(), index_.keyEnd());
    const QHash<QString, QString> old = std::exchange(headers_, makeHeaders(rows));
    RowSignals<ThreadListModel> rowSignals{*this};
    applyRowDiff(rows_, rows, rowSignals, [](const ThreadSummary &row) { return row.record.id; });
    // Inserts, removes and moves shift positions, so the index is made again before later calls
    // look up rows by id.
    reindex();
    emitHeaderChanges(old, &before);
}

void ThreadListModel::emitHeaderChanges(const QHash<QString, QString> &old, const QSet<QString> *existing)
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const QString &id = rows_[i].record.id;
        if ((!existing || existing->contains(id)) && old.value(id) != headers_.value(id))
            emit dataChanged(index(int(i)), index(int(i)), {HeaderRole});
    }
}

void ThreadListModel::changeRow(const QString &threadId, const QList<int> &roles)
{
    // Ids in the context, cursor or selection need not be in the list; one without a row signals
    // nothing.
    const int row = rowOf(threadId);
    if (row >= 0)
        emit dataChanged(index(row), index(row), roles);
}

void ThreadListModel::changeAll(const QList<int> &roles)
{
    // An empty list has no first and last row to signal.
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1), roles);
}

void ThreadListModel::setContext(const ThreadListContext &context)
{
    if (context == context_)
        return;
    // The new context is in place before the first signal, and the old one is kept to find out
    // which fields differ. A field added to the context needs its own comparison below, or rows
    // drawn from it stay stale.
    const ThreadListContext old = std::exchange(context_, context);
    if (old.myEmail != context_.myEmail)
        changeAll({SenderLineRole});
    // The ids in exactly one of the two sets: going from {a, b} to {b, c} gives {a, c}, and b is
    // not signalled.
    const QSet<QString> autoChanged =
        (old.autoDraftThreads - context_.autoDraftThreads) + (context_.autoDraftThreads - old.autoDraftThreads);
    for (const QString &id : autoChanged)
        changeRow(id, {DraftMarkRole, IsAutoDraftRole});
    const QSet<QString> unsyncedChanged = (old.unsyncedDraftThreads - context_.unsyncedDraftThreads)
                                          + (context_.unsyncedDraftThreads - old.unsyncedDraftThreads);
    for (const QString &id : unsyncedChanged)
        changeRow(id, {IsUnsyncedRole});
    if (old.labelsById != context_.labelsById)
        changeAll({UserLabelsRole});
    if (old.showsAttachmentChips != context_.showsAttachmentChips)
        changeAll({ShowsPaperclipRole, AttachmentsRole});
    if (old.inReminders != context_.inReminders)
        changeAll({DateTextRole, DateSymbolRole, DateTooltipRole});
    if (old.remindersBlocked != context_.remindersBlocked)
        changeAll({CanRemindRole});
    if (!(old.grouping == context_.grouping)) {
        // This inner `old` holds the former titles and hides the former context of the same name.
        const QHash<QString, QString> old = std::exchange(headers_, makeHeaders(rows_));
        emitHeaderChanges(old, nullptr);
    }
}

void ThreadListModel::setMyEmail(const std::optional<QString> &email)
{
    // Goes through `setContext()` with a changed copy, so an equal address is ignored and a new
    // one signals the sender lines.
    ThreadListContext next = context_;
    next.myEmail = email;
    setContext(next);
}

void ThreadListModel::setCursor(const std::optional<QString> &threadId)
{
    if (threadId == cursor_)
        return;
    // Both the row that loses the cursor and the one that gains it are signalled after the change,
    // so each reads its new state.
    const std::optional<QString> old = std::exchange(cursor_, threadId);
    if (old)
        changeRow(*old, {IsCursorRole});
    if (cursor_)
        changeRow(*cursor_, {IsCursorRole});
}

void ThreadListModel::setSelected(const QSet<QString> &threadIds)
{
    if (threadIds == selected_)
        return;
    const QSet<QString> old = std::exchange(selected_, threadIds);
    // Rows selected both before and after are left alone; the two loops signal only those that
    // left and those that joined.
    for (const QString &id : old) {
        if (!selected_.contains(id))
            changeRow(id, {IsSelectedRole});
    }
    for (const QString &id : selected_) {
        if (!old.contains(id))
            changeRow(id, {IsSelectedRole});
    }
}

void ThreadListModel::setNow(std::function<DateLabels::Context()> now)
{
    now_ = std::move(now);
    refreshDates();
}

void ThreadListModel::refreshDates()
{
    // A new day (or clock) places every moment anew.
    groups_.clear();
    headers_ = makeHeaders(rows_);
    // The symbol role is left out because it follows from the reminder and the mailbox, not from
    // the clock. Titles are signalled for all rows without comparing them.
    changeAll({HeaderRole, DateTextRole, DateTooltipRole});
    scheduleMidnight();
}

void ThreadListModel::scheduleMidnight()
{
    const DateLabels::Context at = now();
    const QDateTime local = at.now.toTimeZone(at.zone);
    const QDateTime next = local.date().addDays(1).startOfDay(at.zone);
    // One second is added so that the timer fires after the day has changed: at 23:59:30 the wait
    // is 31 seconds. The lower bound keeps a clock that stands at or past the boundary from firing
    // in a tight loop, and the upper one leaves room for a 25-hour day when clocks go back.
    const qint64 wait = std::clamp<qint64>(local.msecsTo(next) + 1000, 1000, 25LL * 3600 * 1000);
    midnight_.start(std::chrono::milliseconds(wait));
}
