/*
 * Presents a menu bar as two levels of list models: CommandMenuModel has a row per menu, and each
 * row points to a CommandItemModel with that menu's entries. New content arrives through
 * setMenus(), which reuses the models of menus that stay and hands each its entries through
 * setItems(). Both levels compute the wanted rows with a key and leave the change of rows_ and its
 * signals to applyRowDiff().
 */
#include "CommandMenuModel.h"

#include "store/RowDiff.h"

#include <algorithm>

int CommandItemModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CommandItemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const MenuCommand &item = rows_[index.row()].item;
    switch (role) {
    case CommandIdRole:
        return item.id;
    case TitleRole:
        return item.title;
    case ShortcutRole:
        return item.shortcut;
    case EnabledRole:
        return item.enabled;
    case CheckableRole:
        return item.checkable;
    case CheckedRole:
        return item.checked;
    case IsDividerRole:
        return item.isDivider();
    default:
        return {};
    }
}

QHash<int, QByteArray> CommandItemModel::roleNames() const
{
    // Named apart from a menu item's own properties (enabled, checked, ...),
    // which the delegate binds to them.
    return {{CommandIdRole, "commandId"}, {TitleRole, "title"},           {ShortcutRole, "shortcut"},
            {EnabledRole, "isEnabled"},   {CheckableRole, "isCheckable"}, {CheckedRole, "isChecked"},
            {IsDividerRole, "isDivider"}};
}

void CommandItemModel::setItems(const QList<MenuCommand> &items)
{
    QList<Entry> next;
    next.reserve(items.size());
    QString previous;
    for (const MenuCommand &item : items) {
        // A divider has no id of its own, so its key comes from the last command before it. The
        // ids "new" and "open" with a divider after each give "new", "|after:new", "open",
        // "|after:open".
        next.append(Entry{item.isDivider() ? QStringLiteral("|after:") + previous : item.id, item});
        if (!item.isDivider())
            previous = item.id;
    }
    RowSignals<CommandItemModel> rowSignals{*this};
    applyRowDiff(rows_, next, rowSignals, [](const Entry &row) { return row.key; });
}

int CommandMenuModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant CommandMenuModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row &row = rows_[index.row()];
    switch (role) {
    case TitleRole:
        return row.title;
    case ItemsRole:
        // Handed out as a plain QObject pointer, a type QML takes from a variant directly.
        return QVariant::fromValue(static_cast<QObject *>(row.items));
    default:
        return {};
    }
}

QHash<int, QByteArray> CommandMenuModel::roleNames() const
{
    // Named apart from a menu's own title, which the delegate binds to it.
    return {{TitleRole, "menuTitle"}, {ItemsRole, "items"}};
}

void CommandMenuModel::setMenus(const QList<CommandMenu> &menus)
{
    // Menus are told apart by title; a kept menu keeps its entries' model,
    // which then takes the new entries.
    QList<Row> next;
    next.reserve(menus.size());
    for (const CommandMenu &menu : menus) {
        const auto kept =
            std::find_if(rows_.begin(), rows_.end(), [&](const Row &row) { return row.title == menu.title; });
        next.append(Row{menu.title, kept != rows_.end() ? kept->items : nullptr});
    }
    // Taken before the diff changes rows_, as the models of removed menus can be found only
    // through this copy.
    const QList<Row> before = rows_;
    RowSignals<CommandMenuModel> rowSignals{*this};
    // A new menu's model is made with its entries before its row is announced.
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (!next[i].items) {
            next[i].items = new CommandItemModel(this);
            next[i].items->setItems(menus[i].items);
        }
    }
    applyRowDiff(rows_, next, rowSignals, [](const Row &row) { return row.title; });
    // Compares model pointers rather than titles, since the pointer shows whether a model is still
    // in use. Deletion waits for the event loop, because delegates may still be letting go of the
    // model.
    for (const Row &row : before) {
        if (!std::any_of(rows_.begin(), rows_.end(), [&](const Row &kept) { return kept.items == row.items; }))
            row.items->deleteLater();
    }
    // Pairs rows and menus by index, so it relies on the diff having put rows_ in the order of
    // menus.
    for (qsizetype i = 0; i < rows_.size(); ++i)
        rows_[i].items->setItems(menus[i].items);
}
