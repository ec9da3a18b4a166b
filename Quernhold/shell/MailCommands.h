#pragma once

#include "database/ViewModels.h"
#include "shell/CommandMenuModel.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AccountsStore;
class AppUpdater;
class InterfaceZoom;
class MailStore;

// The menu bar of every window: what each menu holds, its titles and enabled
// states for the shown account, the zoom and the updater, and what each item
// does. It is rebuilt whenever something it reads changes; its model tells
// the menu bar the rows that really changed. An item acts on the account the
// menus were built for.
class MailCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the application")
    // The menus, a row each, with a model of their items.
    Q_PROPERTY(CommandMenuModel *menuModel READ menuModel CONSTANT)

public:
    // What the application does for items that reach beyond the accounts:
    // its windows, quitting, printing and the reply drafts of compose. An
    // item whose hook is not set is disabled.
    struct Hooks {
        std::function<void()> openSettings;
        std::function<void()> openMainWindow;
        std::function<void()> quit;
        std::function<void(const ThreadDetail &)> print;
        // Shows the compose form once the store has opened the reply
        // ("reply", "replyAll") or forward ("forward") draft of the
        // conversation; the three items stay disabled until it is set.
        std::function<void(MailStore &, const ThreadDetail &, const QString &kind)> reply;
    };

    MailCommands(AccountsStore &accounts, AppUpdater *updater, InterfaceZoom &zoom, Hooks hooks = {},
                 QObject *parent = nullptr);

    const QList<CommandMenu> &menus() const { return menus_; }
    CommandMenuModel *menuModel() { return &model_; }
    // The item with this id, when the menus hold it now.
    std::optional<MenuCommand> command(const QString &id) const;
    // Sets the print hook ("Print…" is enabled while a conversation is open).
    void setPrint(std::function<void(const ThreadDetail &)> print);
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
    CommandMenuModel model_;
    QHash<QString, std::function<void()>> actions_;
    QList<QMetaObject::Connection> storeConnections_;
};
