#pragma once

#include "store/MailStore.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the thread list pane does with the store: row clicks by their
// modifiers, the context menu's targets, the row buttons (each acting on its
// own row alone), the header's buttons and the inbox tabs.
class ThreadListController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool showsTabs READ showsTabs NOTIFY stateChanged)
    Q_PROPERTY(bool showsGetToZero READ showsGetToZero NOTIFY stateChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY stateChanged)
    Q_PROPERTY(bool showsBottomBand READ showsBottomBand NOTIFY stateChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY stateChanged)
    Q_PROPERTY(bool isSidebarVisible READ isSidebarVisible NOTIFY stateChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY stateChanged)
    Q_PROPERTY(QString refreshHelp READ refreshHelp CONSTANT)
    Q_PROPERTY(QString searchHelp READ searchHelp CONSTANT)

public:
    explicit ThreadListController(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);

    bool showsTabs() const;
    bool showsGetToZero() const;
    bool isSyncing() const;
    bool showsBottomBand() const;
    bool showsEmptyState() const;
    bool isSidebarVisible() const;
    // One entry per inbox tab: title, count (0 hides it), isSelected.
    QVariantList tabs() const;
    // The shortcut texts in the desktop's own form.
    static QString refreshHelp();
    static QString searchHelp();

    // A single click on a row. Ctrl toggles the row in the selection and
    // puts the cursor on it; else Shift extends the selection to it; else
    // (also with Alt or Meta) the conversation opens.
    Q_INVOKABLE void click(const QString &threadId, int modifiers);
    // The threads a row's context menu acts on: the whole selection when the
    // row is in it, else the row alone. Changes nothing.
    Q_INVOKABLE QStringList menuTargets(const QString &threadId) const;
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void loadMoreIfNeeded(const QString &threadId);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleUnreadOnly();
    Q_INVOKABLE void showGetToZero();
    Q_INVOKABLE void beginSearch();
    Q_INVOKABLE void endSearch();
    // The row buttons: the row's thread alone.
    Q_INVOKABLE void toggleStar(const QString &threadId);
    Q_INVOKABLE void markDoneOrMoveToInbox(const QString &threadId);
    Q_INVOKABLE void remind(const QString &threadId);

signals:
    void storeChanged();
    void stateChanged();
    // A row was clicked: text fields give up the keyboard focus.
    void focusReleased();

private:
    QPointer<MailStore> store_;
    QMetaObject::Connection connections_[10];
    QMetaObject::Connection rowConnections_[3];
};
