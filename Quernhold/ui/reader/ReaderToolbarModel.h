/*
 * Declares the object that QML binds the reader's toolbar to. Its owner creates it and feeds it
 * through setStore() and setDetail(); QML reads the properties and calls the invokable actions.
 * The properties that depend on state share the one changed() signal, while the help texts are
 * constant and need no instance state.
 */
#pragma once

#include "database/ViewModels.h"
#include "outgoing/ReplyDrafts.h"
#include "store/MailStore.h"

#include <QObject>
#include <QWindow>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The reader's toolbar: which items show, their texts, and their actions,
// all on the one open conversation through the account's store.
class ReaderToolbarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation reader")

    // Unscaled: the window's own buttons sit left of the bar while the
    // sidebar is hidden.
    Q_PROPERTY(int leadingPadding READ leadingPadding NOTIFY changed)
    Q_PROPERTY(bool showsPosition READ showsPosition NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious NOTIFY changed)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY changed)
    Q_PROPERTY(bool isDraftOnly READ isDraftOnly NOTIFY changed)
    Q_PROPERTY(bool isStarred READ isStarred NOTIFY changed)
    Q_PROPERTY(bool showsDone READ showsDone NOTIFY changed)
    Q_PROPERTY(QString inboxHelp READ inboxHelp NOTIFY changed)
    Q_PROPERTY(bool showsRemind READ showsRemind NOTIFY changed)
    Q_PROPERTY(bool hasReminder READ hasReminder NOTIFY changed)
    Q_PROPERTY(QString reminderText READ reminderText NOTIFY changed)
    Q_PROPERTY(QString reminderSymbol READ reminderSymbol NOTIFY changed)
    // The user labels: {labelId, name, backgroundColor}.
    Q_PROPERTY(QVariantList labels READ labels NOTIFY changed)
    Q_PROPERTY(QString backHelp READ backHelp CONSTANT)
    Q_PROPERTY(QString previousHelp READ previousHelp CONSTANT)
    Q_PROPERTY(QString nextHelp READ nextHelp CONSTANT)
    Q_PROPERTY(QString editDraftHelp READ editDraftHelp CONSTANT)
    Q_PROPERTY(QString discardDraftHelp READ discardDraftHelp CONSTANT)
    Q_PROPERTY(QString starHelp READ starHelp CONSTANT)
    Q_PROPERTY(QString doneHelp READ doneHelp CONSTANT)
    Q_PROPERTY(QString remindHelp READ remindHelp CONSTANT)
    Q_PROPERTY(QString replyAllHelp READ replyAllHelp CONSTANT)
    Q_PROPERTY(QString forwardHelp READ forwardHelp CONSTANT)
    Q_PROPERTY(QString trashHelp READ trashHelp CONSTANT)

public:
    explicit ReaderToolbarModel(QObject *parent = nullptr);

    // May be given null, which leaves the toolbar without a store. Calling it again moves the
    // signal connections to the new store.
    void setStore(MailStore *store);
    // Keeps its own copy, so a later change of the caller's value shows here after another call.
    void setDetail(const std::optional<ThreadDetail> &detail);

    int leadingPadding() const;
    bool showsPosition() const;
    QString positionText() const;
    bool canGoPrevious() const;
    bool canGoNext() const;
    bool isDraftOnly() const;
    bool isStarred() const;
    bool showsDone() const;
    QString inboxHelp() const;
    bool showsRemind() const;
    bool hasReminder() const;
    QString reminderText() const;
    QString reminderSymbol() const;
    QVariantList labels() const;

    // The help texts are static and their properties CONSTANT, so QML does not watch them for
    // changes; a text that came to depend on state would need a NOTIFY signal.
    static QString backHelp();
    static QString previousHelp();
    static QString nextHelp();
    static QString editDraftHelp();
    static QString discardDraftHelp();
    static QString starHelp();
    static QString doneHelp();
    static QString remindHelp();
    static QString replyAllHelp();
    static QString forwardHelp();
    static QString trashHelp();

    // The actions return nothing and report no failure: with no store, or no conversation where
    // one is needed, the call has no effect.
    Q_INVOKABLE void back();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void editDraft();
    Q_INVOKABLE void discardDraft();
    Q_INVOKABLE void toggleStar();
    Q_INVOKABLE void done();
    Q_INVOKABLE void moveToInbox();
    Q_INVOKABLE void remind();
    Q_INVOKABLE void replyAll();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void trash();
    Q_INVOKABLE void removeReminder();
    // Moves the window with the pointer (the bar's empty part was pressed).
    Q_INVOKABLE bool moveWindow(QWindow *window);

signals:
    // Stands for a change of any non-constant property. It carries no hint of which one, so QML
    // reads all the bound ones again.
    void changed();

private:
    QString threadId() const;
    // Empty without a conversation, so callers can test the set instead of detail_.
    QSet<QString> ids() const;
    bool hasLabel(const QString &label) const;
    // The shared path of replyAll() and forward(), which differ in the kind they pass.
    void openDraft(ReplyKind kind);

    // Not owned. The pointer turns null when the store is destroyed, so each use has to test it
    // first.
    QPointer<MailStore> store_;
    // Empty until a conversation is set; dereference it only after a check.
    std::optional<ThreadDetail> detail_;
};
