#include "ThreadListModel.h"

int ThreadListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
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
        return row.senderLine(myEmail_);
    case AttachmentCountRole:
        return row.attachmentCount;
    case HasDraftRole:
        return row.record.hasDraft;
    case ReminderAtRole:
        return row.reminder ? QVariant(row.reminder->remindAt) : QVariant();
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
            {ReminderAtRole, "reminderAt"}};
}

void ThreadListModel::setRows(const QList<ThreadSummary> &rows)
{
    RowSignals<ThreadListModel> rowSignals{*this};
    applyRowDiff(rows_, rows, rowSignals, [](const ThreadSummary &row) { return row.record.id; });
}

void ThreadListModel::setMyEmail(const std::optional<QString> &email)
{
    if (email == myEmail_)
        return;
    myEmail_ = email;
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1), {SenderLineRole});
}
