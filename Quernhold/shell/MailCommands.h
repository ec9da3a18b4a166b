#pragma once

#include "database/ViewModels.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AccountsStore;
class AppUpdater;
class InterfaceZoom;
class MailStore;

// One entry of a menu; an entry without an id is a divider.
struct MenuCommand {
    QString id;       // what the menu bar triggers it by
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

// The menu bar of every window: what each menu holds, its titles and enabled
// states for the shown account, the zoom and the updater, and what each item
// does. It is rebuilt whenever something it reads changes, and tells the
// menu bar only when the menus really changed. An item acts on the account
// the menus were built for.
class MailCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application")
    // [{title, items: [{id, title, shortcut, enabled, checkable, checked}]}]
    Q_PROPERTY(QVariantList menus READ menuList NOTIFY menusChanged)

public:
    // What the application does for items that reach beyond the accounts:
    // its windows, quitting, printing and the reply drafts of compose. An
    // item whose hook is not set is disabled.
    struct Hooks {
        std::function<void()> openSettings;
        std::function<void()> openMainWindow;
        std::function<void()> quit;
        std::function<void(const ThreadDetail &)> print;
        // Opens a reply ("reply", "replyAll") or forward ("forward") draft
        // of the conversation in the store's compose.
        std::function<void(MailStore &, const ThreadDetail &, const QString &kind)> reply;
    };

    MailCommands(AccountsStore &accounts, AppUpdater *updater, InterfaceZoom &zoom, Hooks hooks = {},
                 QObject *parent = nullptr);

    const QList<CommandMenu> &menus() const { return menus_; }
    QVariantList menuList() const;
    // The item with this id, when the menus hold it now.
    std::optional<MenuCommand> command(const QString &id) const;
    // Runs an enabled item; a disabled or unknown one does nothing.
    Q_INVOKABLE void trigger(const QString &id);

signals:
    void menusChanged();

private:
    void rebuild();
    void watchStores();

    AccountsStore &accounts_;
    QPointer<AppUpdater> updater_;
    InterfaceZoom &zoom_;
    Hooks hooks_;
    QList<CommandMenu> menus_;
    QHash<QString, std::function<void()>> actions_;
    QList<QMetaObject::Connection> storeConnections_;
};
