/*
 * Holds a list of labels with their colours and turns each into the texts a settings row displays.
 * The owner pushes a complete new list through setRows(), which compares it with the held one and
 * either resets the model or reports single rows as changed. Views then read back through data(),
 * which builds its texts from the static helpers.
 */
#include "SmartLabelRowsModel.h"

#include <QLocale>

int SmartLabelRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SmartLabelRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const SmartLabel &label = rows_.at(index.row());
    switch (role) {
    case LabelIdRole:
        return label.labelId;
    case NameRole:
        return label.name;
    case DescriptionTextRole:
        return descriptionText(label);
    case IsEnabledRole:
        return label.isEnabled;
    case StatusTextRole:
        return statusText(label);
    case ToggleHelpRole:
        return toggleHelp(label.isEnabled);
    case HasColorRole:
        return colors_.contains(label.labelId);
    case BackgroundColorRole: {
        // An id without an entry and an entry without a colour both give an empty optional here,
        // hence an invalid variant; HasColorRole tells the two apart.
        const std::optional<QString> color = colors_.value(label.labelId);
        return color ? QVariant(*color) : QVariant();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> SmartLabelRowsModel::roleNames() const
{
    return {{LabelIdRole, "labelId"},
            {NameRole, "name"},
            {DescriptionTextRole, "descriptionText"},
            {IsEnabledRole, "isEnabled"},
            {StatusTextRole, "statusText"},
            {ToggleHelpRole, "toggleHelp"},
            {HasColorRole, "hasColor"},
            {BackgroundColorRole, "backgroundColor"}};
}

void SmartLabelRowsModel::setRows(const QList<SmartLabel> &labels, const QHash<QString, std::optional<QString>> &colors)
{
    const int oldCount = count();
    // Ids are compared position by position, so a mere reordering also counts as different and
    // resets the model.
    const bool sameKeys = [&] {
        if (labels.size() != rows_.size())
            return false;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (labels.at(i).labelId != rows_.at(i).labelId)
                return false;
        }
        return true;
    }();
    if (!sameKeys) {
        beginResetModel();
        rows_ = labels;
        colors_ = colors;
        endResetModel();
    } else {
        // The new colours go in before any dataChanged, because a view may call data() from within
        // that signal.
        const QHash<QString, std::optional<QString>> oldColors = std::exchange(colors_, colors);
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const QString &id = labels.at(i).labelId;
            // value() alone can't tell a missing entry from one without a colour, so contains() is
            // compared too; otherwise a change of HasColorRole would go untold.
            if (labels.at(i) == rows_.at(i) && oldColors.value(id) == colors.value(id)
                && oldColors.contains(id) == colors.contains(id))
                continue;
            rows_[i] = labels.at(i);
            emit dataChanged(index(int(i)), index(int(i)));
        }
    }
    if (oldCount != count())
        emit countChanged();
}

std::optional<SmartLabel> SmartLabelRowsModel::label(const QString &labelId) const
{
    for (const SmartLabel &row : rows_) {
        if (row.labelId == labelId)
            return row;
    }
    return std::nullopt;
}

QString SmartLabelRowsModel::statusText(const SmartLabel &label)
{
    // The count comes before the switch state: a label that is off but has 3 applied reads "3
    // labelled", not "Off".
    if (label.appliedCount >= 1)
        return QStringLiteral("%1 labelled").arg(QLocale().toString(label.appliedCount));
    if (!label.isEnabled)
        return QStringLiteral("Off");
    return {};
}

QString SmartLabelRowsModel::descriptionText(const SmartLabel &label)
{
    return label.description.isEmpty() ? QStringLiteral("No description") : label.description;
}

QString SmartLabelRowsModel::toggleHelp(bool isEnabled)
{
    return isEnabled ? QStringLiteral("Turn off: new mail stops getting this label; existing labels stay")
                     : QStringLiteral("Turn on: new mail that matches gets this label");
}
