#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One entry of a menu; an entry without an id is a divider.
struct MenuCommand {
    QString id; // what the menu bar triggers it by
    QString title;
    QString shortcut; // in the form the desktop shows and binds ("Ctrl+Shift+N"); empty for none
    bool enabled = true;
    bool checkable = false;
    bool checked = false;

    bool isDivider() const { return id.isEmpty(); }
    bool operator==(const MenuCommand &) const = default;
};

struct CommandMenu {
    QString title;
    QList<MenuCommand> items;

    bool operator==(const CommandMenu &) const = default;
};

// The entries of one menu, a row each, for the menu bar to instantiate. An
// update changes, inserts and removes only the rows that differ, so an open
// menu stays open and its items keep their shortcuts while titles and states
// follow.
class CommandItemModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the menu model")

public:
    enum Role {
        CommandIdRole = Qt::UserRole + 1,
        TitleRole,
        ShortcutRole,
        EnabledRole,
        CheckableRole,
        CheckedRole,
        IsDividerRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(const QList<MenuCommand> &items);

private:
    // An entry with its key for the update: the command's id, or for a
    // divider the entry it follows.
    struct Entry {
        QString key;
        MenuCommand item;
        bool operator==(const Entry &) const = default;
    };
    template<typename>
    friend struct RowSignals;
    QList<Entry> rows_;
};

// The menus of the menu bar, a row each: its title and the model of its
// entries. Updated in place as the entries are.
class CommandMenuModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the commands")

public:
    enum Role { TitleRole = Qt::UserRole + 1, ItemsRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setMenus(const QList<CommandMenu> &menus);

private:
    // A menu's row: its title, and the model of its entries, a child of this.
    struct Row {
        QString title;
        CommandItemModel *items = nullptr;
        bool operator==(const Row &other) const { return title == other.title; }
    };
    template<typename>
    friend struct RowSignals;
    QList<Row> rows_;
};
