#pragma once

#include "RowDiff.h"

#include "database/ViewModels.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The rows of the thread list as the list view shows them. Each update is
// applied as row inserts, removes, moves and changes, never as a reset.
class ThreadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the mail store")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubjectRole,
        SnippetRole,
        LastMessageAtRole,
        MessageCountRole,
        UnreadRole,
        StarredRole,
        LabelIdsRole,
        SenderLineRole,
        AttachmentCountRole,
        HasDraftRole,
        ReminderAtRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ThreadSummary> &rows() const { return rows_; }
    void setRows(const QList<ThreadSummary> &rows);
    // The account's own address, shown as "me" in the sender lines.
    void setMyEmail(const std::optional<QString> &email);

private:
    template<typename>
    friend struct RowSignals;
    QList<ThreadSummary> rows_;
    std::optional<QString> myEmail_;
};
