/*
 * Presents the label records to QML as a flat list, one role per field plus a shortened display
 * name. setRows replaces the content by applying the difference between the old and new lists.
 */
#include "LabelListModel.h"

int LabelListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant LabelListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const LabelRecord &row = rows_[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case Qt::DisplayRole:
    case DisplayNameRole:
        return displayName(row.name);
    case BackgroundColorRole:
        // A label without a colour gives an invalid QVariant, which QML sees as undefined.
        return row.backgroundColor ? QVariant(*row.backgroundColor) : QVariant();
    case TextColorRole:
        return row.textColor ? QVariant(*row.textColor) : QVariant();
    }
    return {};
}

QHash<int, QByteArray> LabelListModel::roleNames() const
{
    return {{IdRole, "labelId"},
            {NameRole, "name"},
            {DisplayNameRole, "displayName"},
            {BackgroundColorRole, "backgroundColor"},
            {TextColorRole, "textColor"}};
}

void LabelListModel::setRows(const QList<LabelRecord> &rows)
{
    RowSignals<LabelListModel> rowSignals{*this};
    // Rows are identified by id, so a renamed label is still the same row.
    applyRowDiff(rows_, rows, rowSignals, [](const LabelRecord &row) { return row.id; });
}

QString LabelListModel::displayName(const QString &name)
{
    // "Work/Clients/" gives "Clients"; a name of only "/" has no parts and is returned unchanged.
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? name : parts.last();
}
