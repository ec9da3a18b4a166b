/*
 * Keeps the proposals in a row list and the switched-on names in a separate set, and reports
 * changes to both to the views. Because the set is keyed by name, a rename has to move the entry
 * along with the row. enabledChanged tells listeners outside the rows, such as OnboardingModel,
 * that the chosen labels may differ.
 */
#include "OnboardingLabelList.h"

OnboardingLabelList::OnboardingLabelList(QObject *parent) : QAbstractListModel(parent), labels_(OnboardingLabel::core())
{
    for (const OnboardingLabel &label : labels_)
        enabled_.insert(label.name);
}

int OnboardingLabelList::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant OnboardingLabelList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= labels_.size())
        return {};
    const OnboardingLabel &label = labels_.at(index.row());
    switch (role) {
    case NameRole:
        return label.name;
    case SummaryRole:
        return label.summary;
    case DescriptionRole:
        return label.description;
    case BackgroundColorRole:
        return label.gmailColor.backgroundColor;
    case TextColorRole:
        return label.gmailColor.textColor;
    case IsOnRole:
        return enabled_.contains(label.name);
    case LabelIdRole:
        return label.id.toString(QUuid::WithoutBraces);
    default:
        return {};
    }
}

QHash<int, QByteArray> OnboardingLabelList::roleNames() const
{
    return {{NameRole, "name"},
            {SummaryRole, "summary"},
            {DescriptionRole, "labelDescription"},
            {BackgroundColorRole, "backgroundColor"},
            {TextColorRole, "textColor"},
            {IsOnRole, "isOn"},
            {LabelIdRole, "labelId"}};
}

int OnboardingLabelList::indexOf(const QString &name) const
{
    for (int row = 0; row < labels_.size(); ++row)
        if (labels_.at(row).name == name)
            return row;
    return -1;
}

QList<OnboardingLabel> OnboardingLabelList::chosen() const
{
    QList<OnboardingLabel> result;
    for (const OnboardingLabel &label : labels_)
        if (enabled_.contains(label.name))
            result.append(label);
    return result;
}

void OnboardingLabelList::append(const OnboardingLabel &label, bool on)
{
    const int row = count();
    // The name goes in before the row is announced, so a view that reads IsOnRole while the row is
    // inserted already gets true.
    if (on)
        enabled_.insert(label.name);
    beginInsertRows({}, row, row);
    labels_.append(label);
    endInsertRows();
    emit countChanged();
    if (on)
        emit enabledChanged();
}

void OnboardingLabelList::replace(int row, const OnboardingLabel &label, const QString &oldName)
{
    if (row < 0 || row >= labels_.size())
        return;
    labels_[row] = label;
    // The on state follows the rename: with "Urgent" on and renamed "Today", "Urgent" leaves the
    // set and "Today" enters it. A label that was off stays off.
    const bool wasOn = enabled_.remove(oldName);
    if (wasOn)
        enabled_.insert(label.name);
    // Without a role list, views read all roles of the row again.
    emit dataChanged(index(row), index(row));
    if (wasOn && oldName != label.name)
        emit enabledChanged();
}

void OnboardingLabelList::setOn(const QString &name, bool on)
{
    // Setting the state a name already has emits nothing.
    const bool changed = on ? !enabled_.contains(name) : enabled_.contains(name);
    if (!changed)
        return;
    if (on)
        enabled_.insert(name);
    else
        enabled_.remove(name);
    changedName(name);
    emit enabledChanged();
}

void OnboardingLabelList::changedName(const QString &name)
{
    for (int row = 0; row < labels_.size(); ++row)
        if (labels_.at(row).name == name)
            emit dataChanged(index(row), index(row), {IsOnRole});
}
