#pragma once

#include "assistants/SmartLabelStore.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

// One list of label rows of the smart-label settings: the smart labels or the
// other Gmail labels, keyed by label id, with the texts each row shows. The
// rows keep no state: a change shows only when the pane hands in new labels.
class SmartLabelRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the smart-label pane")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        LabelIdRole = Qt::UserRole + 1,
        NameRole,
        DescriptionTextRole,
        IsEnabledRole,
        StatusTextRole,
        ToggleHelpRole,
        // The colour of the store's label record, when it has one.
        HasColorRole,
        BackgroundColorRole,
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }

    // Row by row: a label that stays keeps its row and is told as changed.
    void setRows(const QList<SmartLabel> &labels, const QHash<QString, std::optional<QString>> &colors);
    const QList<SmartLabel> &rows() const { return rows_; }
    std::optional<SmartLabel> label(const QString &labelId) const;

    // "<n> labelled" from 1 on, else "Off" for a label that is off, else none.
    static QString statusText(const SmartLabel &label);
    // The description, or "No description" for an empty one.
    static QString descriptionText(const SmartLabel &label);
    static QString toggleHelp(bool isEnabled);

signals:
    void countChanged();

private:
    QList<SmartLabel> rows_;
    QHash<QString, std::optional<QString>> colors_;
};
