#pragma once

#include "shell/AccountsStore.h"
#include "shell/SignInFlow.h"
#include "store/MailStore.h"
#include "ui/kit/KeyMonitor.h"

#include "ui/mainwindow/KeyMap.h"
#include "ui/mainwindow/MailViewController.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// What the mail view of one account shows and where: the window title, which
// layer of the content area is present, the hint bar, the floating bars'
// distances from the bottom, the confirmation dialogs' texts and the session
// banner. It also takes the window's keys through the key monitor and hands
// them to the key map. Everything follows the stores; the view only binds.
class MailViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(SignInFlow *signIn READ signIn WRITE setSignIn NOTIFY accountsChanged)
    Q_PROPERTY(KeyMonitor *keyMonitor READ keyMonitor WRITE setKeyMonitor NOTIFY keyMonitorChanged)
    // The voice conversation the keys steer.
    Q_PROPERTY(MailViewController *voice READ voice WRITE setVoice NOTIFY keyMonitorChanged)
    Q_PROPERTY(bool showsShortcutHints READ showsShortcutHints WRITE setShowsShortcutHints NOTIFY changed)

    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY changed)
    Q_PROPERTY(bool isComposeInline READ isComposeInline NOTIFY changed)
    Q_PROPERTY(bool isHintBarVisible READ isHintBarVisible NOTIFY changed)
    Q_PROPERTY(bool showsRemindHint READ showsRemindHint NOTIFY changed)
    Q_PROPERTY(bool isDraftOpen READ isDraftOpen NOTIFY changed)
    Q_PROPERTY(bool isListShown READ isListShown NOTIFY changed)
    Q_PROPERTY(bool showsOutbox READ showsOutbox NOTIFY changed)
    Q_PROPERTY(QString readerThreadId READ readerThreadId NOTIFY changed)
    Q_PROPERTY(QString composePageKey READ composePageKey NOTIFY changed)
    Q_PROPERTY(bool isBulkBarVisible READ isBulkBarVisible NOTIFY changed)
    Q_PROPERTY(int toastBottomPadding READ toastBottomPadding NOTIFY changed)
    Q_PROPERTY(int bulkBarBottomPadding READ bulkBarBottomPadding NOTIFY changed)

    Q_PROPERTY(Confirmation confirmation READ confirmation NOTIFY changed)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY changed)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY changed)
    Q_PROPERTY(QString confirmationButton READ confirmationButton NOTIFY changed)
    Q_PROPERTY(bool isConfirmationDestructive READ isConfirmationDestructive NOTIFY changed)

    Q_PROPERTY(bool isBannerVisible READ isBannerVisible NOTIFY changed)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY changed)
    Q_PROPERTY(QString bannerFailure READ bannerFailure NOTIFY changed)

public:
    enum class Confirmation { None, Trash, Spam, NotSpam };
    Q_ENUM(Confirmation)

    struct Dialog {
        QString title;
        QString message;
        QString button;
        bool destructive = false;
        bool operator==(const Dialog &) const = default;
    };

    // The dialog for `count` pending conversations; counts with grouping
    // separators of `locale`.
    static Dialog dialog(Confirmation kind, qsizetype count, const QLocale &locale = QLocale());
    // The list title, with the account's address when several accounts are in.
    static QString windowTitle(const QString &listTitle, qsizetype accountCount, const QString &email);
    // Points above the window's bottom edge.
    static int toastPadding(bool bulkBarShown, bool hintBarShown);
    static int bulkBarPadding(bool hintBarShown);
    // The sidebar's width in a window `windowWidth` wide: 240 points times
    // the zoom, but never more than three tenths of the window (and never
    // under 240), so that at a large zoom in a small window the list keeps
    // room for its rows.
    Q_INVOKABLE static double sidebarWidth(double windowWidth, double scale);

    explicit MailViewModel(QObject *parent = nullptr);
    ~MailViewModel() override;

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    AccountsStore *accounts() const { return accounts_; }
    void setAccounts(AccountsStore *accounts);
    SignInFlow *signIn() const { return signIn_; }
    void setSignIn(SignInFlow *flow);
    KeyMonitor *keyMonitor() const { return monitor_; }
    void setKeyMonitor(KeyMonitor *monitor);
    MailViewController *voice() const { return voice_; }
    void setVoice(MailViewController *voice);
    bool showsShortcutHints() const { return showsShortcutHints_; }
    void setShowsShortcutHints(bool value);

    QString windowTitle() const;
    bool isComposeInline() const;
    bool isHintBarVisible() const;
    bool showsRemindHint() const;
    // A conversation is open and holds drafts only.
    bool isDraftOpen() const;
    bool isListShown() const;
    bool showsOutbox() const;
    QString readerThreadId() const;
    QString composePageKey() const;
    bool isBulkBarVisible() const;
    int toastBottomPadding() const { return toastPadding(isBulkBarVisible(), isHintBarVisible()); }
    int bulkBarBottomPadding() const { return bulkBarPadding(isHintBarVisible()); }

    Confirmation confirmation() const;
    QString confirmationTitle() const { return currentDialog().title; }
    QString confirmationMessage() const { return currentDialog().message; }
    QString confirmationButton() const { return currentDialog().button; }
    bool isConfirmationDestructive() const { return currentDialog().destructive; }
    // The dialog's action button.
    Q_INVOKABLE void confirm();
    // The dialog closed without a choice: the pending set goes, nothing moves.
    Q_INVOKABLE void dismissConfirmation();

    bool isBannerVisible() const;
    bool isSigningIn() const;
    QString bannerFailure() const;
    Q_INVOKABLE void signInAgain();
    Q_INVOKABLE void cancelSignIn();

    // The window's key handler.
    bool handleKey(const KeyMap::Input &input);

signals:
    void storeChanged();
    void accountsChanged();
    void keyMonitorChanged();
    void changed();

private:
    Dialog currentDialog() const;
    void watch();

    QPointer<MailStore> store_;
    QPointer<AccountsStore> accounts_;
    QPointer<SignInFlow> signIn_;
    QPointer<KeyMonitor> monitor_;
    QPointer<MailViewController> voice_;
    QList<QMetaObject::Connection> connections_;
    bool showsShortcutHints_ = true;
};
