#pragma once

#include "RowDiff.h"

#include "database/Records.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The user's labels as the sidebar lists them, updated row by row.
class LabelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the mail store")

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, DisplayNameRole, BackgroundColorRole, TextColorRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<LabelRecord> &rows() const { return rows_; }
    void setRows(const QList<LabelRecord> &rows);

    // The last part of a label's name between "/" (empty parts skipped); the
    // whole name when no part is left.
    static QString displayName(const QString &name);

private:
    template<typename>
    friend struct RowSignals;
    QList<LabelRecord> rows_;
};
