#pragma once

#include <QConcatenateTablesProxyModel>
#include <QtQml/qqmlregistration.h>

class SmartLabelRowsModel;

// The pane's two label lists one after the other, so that one list view can
// make only the rows it shows. Each row keeps the roles of its own list and
// tells which list it comes from.
class LabelRowsList : public QConcatenateTablesProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the smart-label pane")
public:
    // After the rows' own roles.
    static constexpr int KindRole = Qt::UserRole + 100;

    LabelRowsList(SmartLabelRowsModel *smart, SmartLabelRowsModel *other, QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
    // The base class names only Qt's own roles, which leaves a view without
    // the rows' names.
    QHash<int, QByteArray> roleNames() const override;

private:
    SmartLabelRowsModel *smart_;
};
