/*
 * Shows two row models as one table, smart rows first, and answers one extra role by mapping a row
 * back to its source model.
 */
#include "LabelRowsList.h"

#include "SmartLabelRowsModel.h"

LabelRowsList::LabelRowsList(SmartLabelRowsModel *smart, SmartLabelRowsModel *other, QObject *parent)
    : QConcatenateTablesProxyModel(parent), smart_(smart)
{
    addSourceModel(smart);
    addSourceModel(other);
}

QVariant LabelRowsList::data(const QModelIndex &index, int role) const
{
    if (role != KindRole)
        return QConcatenateTablesProxyModel::data(index, role);
    if (!index.isValid())
        return {};
    return mapToSource(index).model() == smart_ ? QStringLiteral("smart") : QStringLiteral("other");
}

QHash<int, QByteArray> LabelRowsList::roleNames() const
{
    // Both sources are of the same class, so the first one's names serve both.
    QHash<int, QByteArray> names = smart_->roleNames();
    names.insert(KindRole, "kind");
    return names;
}
