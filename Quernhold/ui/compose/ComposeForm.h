#pragma once

#include "outgoing/ComposeDraft.h"
#include "runtime/Cancellation.h"
#include "shell/AccountsStore.h"
#include "store/ComposeState.h"
#include "store/MailStore.h"
#include "ui/editor/RichTextController.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// One compose form: the draft it edits, the editor's controller, what the
// form shows (derived on every change) and what its buttons, keys and the
// store's requests do. A page or inline form edits the store's open draft and
// follows its requests; a window form edits its own copy.
class ComposeForm : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    // Set once, before the form starts.
    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY started)
    Q_PROPERTY(AccountsStore *accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)
    Q_PROPERTY(Host host READ host WRITE setHost NOTIFY started)
    // The window host's starting draft: a request's "draft" object.
    Q_PROPERTY(QVariantMap windowDraft WRITE setWindowDraft READ windowDraft NOTIFY started)
    Q_PROPERTY(RichTextController *editor READ editor NOTIFY started)

    Q_PROPERTY(QString to READ to WRITE setTo NOTIFY fieldsChanged)
    Q_PROPERTY(QString cc READ cc WRITE setCc NOTIFY fieldsChanged)
    Q_PROPERTY(QString bcc READ bcc WRITE setBcc NOTIFY fieldsChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY fieldsChanged)
    Q_PROPERTY(QString title READ title NOTIFY fieldsChanged)
    Q_PROPERTY(bool hasQuote READ hasQuote NOTIFY fieldsChanged)
    Q_PROPERTY(QString quoteHelp READ quoteHelp NOTIFY fieldsChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY fieldsChanged)
    // {id, filename, sizeBytes} per attachment, in the draft's order.
    Q_PROPERTY(QVariantList attachments READ attachmentList NOTIFY fieldsChanged)
    Q_PROPERTY(bool isBodyEmpty READ isBodyEmpty NOTIFY bodyEmptyChanged)

    Q_PROPERTY(bool hasContent READ hasContent NOTIFY statusChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY statusChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY statusChanged)
    Q_PROPERTY(QString shownError READ shownError NOTIFY statusChanged)
    Q_PROPERTY(QString sendHelp READ sendHelp NOTIFY statusChanged)
    Q_PROPERTY(QString sendLaterHelp READ sendLaterHelp NOTIFY statusChanged)
    Q_PROPERTY(bool showsFrom READ showsFrom NOTIFY statusChanged)
    Q_PROPERTY(QString fromText READ fromText NOTIFY statusChanged)
    Q_PROPERTY(bool showCc READ showCc NOTIFY statusChanged)
    Q_PROPERTY(bool showBcc READ showBcc NOTIFY statusChanged)
    Q_PROPERTY(Field focusField READ focusField WRITE setFocusField NOTIFY focusFieldChanged)
    Q_PROPERTY(bool isPickingFiles READ isPickingFiles WRITE setPickingFiles NOTIFY statusChanged)
    Q_PROPERTY(bool isPickingSendTime READ isPickingSendTime WRITE setPickingSendTime NOTIFY statusChanged)
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY statusChanged)

public:
    enum class Host { PageHost, InlineHost, WindowHost };
    Q_ENUM(Host)
    enum class Field { None, To, Cc, Bcc, Subject };
    Q_ENUM(Field)
    // What a key does in a form; the form claims these keys before the menus.
    enum class KeyAction { None, Send, SendLater, Attach, Close };
    Q_ENUM(KeyAction)

    // The autosave's pause after the last change, in seconds.
    static constexpr double saveDelay = 1.5;

    explicit ComposeForm(QObject *parent = nullptr);
    // A form started at once (tests and the window's model).
    ComposeForm(MailStore &store, Host host, const ComposeDraft &draft, QObject *parent = nullptr);
    ~ComposeForm() override;

    void classBegin() override {}
    void componentComplete() override;

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    AccountsStore *accounts() const { return accounts_; }
    void setAccounts(AccountsStore *accounts);
    Host host() const { return host_; }
    void setHost(Host host);
    QVariantMap windowDraft() const { return windowDraft_; }
    void setWindowDraft(const QVariantMap &draft);
    RichTextController *editor() const { return editor_.get(); }

    const ComposeDraft &draft() const { return draft_; }
    const ComposeDraft &initial() const { return initial_; }
    QString to() const { return draft_.to; }
    void setTo(const QString &text);
    QString cc() const { return draft_.cc; }
    void setCc(const QString &text);
    QString bcc() const { return draft_.bcc; }
    void setBcc(const QString &text);
    QString subject() const { return draft_.subject; }
    void setSubject(const QString &text);
    QString title() const;
    bool hasQuote() const { return draft_.quote.has_value(); }
    QString quoteHelp() const;
    QString placeholder() const;
    QVariantList attachmentList() const;
    bool isBodyEmpty() const { return draft_.body.isEmpty(); }

    bool hasContent() const;
    bool isSending() const;
    bool canSend() const;
    QString shownError() const;
    QString sendHelp() const;
    QString sendLaterHelp() const;
    bool showsFrom() const;
    QString fromText() const;
    bool showCc() const { return showCc_; }
    bool showBcc() const { return showBcc_; }
    Field focusField() const { return focus_; }
    void setFocusField(Field field);
    bool isPickingFiles() const { return isPickingFiles_; }
    void setPickingFiles(bool picking);
    bool isPickingSendTime() const { return isPickingSendTime_; }
    void setPickingSendTime(bool picking);
    bool isDropTargeted() const { return isDropTargeted_; }
    void setDropTargeted(bool targeted);
    bool isFinished() const { return isFinished_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }

    // The editor's plain text after each change.
    Q_INVOKABLE void setBody(const QString &text);
    // The form is shown: the first focus (the caller runs it a turn later),
    // the autosave of a draft that has content, the store's content flag.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void focusFirstField();
    Q_INVOKABLE void revealCc();
    Q_INVOKABLE void revealBcc();
    void scheduleSave();
    // The form goes away without an end of its own.
    Q_INVOKABLE void keep();
    Q_INVOKABLE void close();
    Q_INVOKABLE void discard();
    Q_INVOKABLE void send();
    Q_INVOKABLE void pickSendTime();
    Q_INVOKABLE void schedule(const QDateTime &at);
    Q_INVOKABLE void popOut();
    Q_INVOKABLE void unfoldQuote();
    // Files from the open panel; folders and unreadable files are left out.
    Q_INVOKABLE void attach(const QList<QUrl> &urls);
    // Dropped URLs: taken when at least one is a local file.
    Q_INVOKABLE bool drop(const QList<QUrl> &urls);
    // Whether a drag carries a local file (only then the drop target shows).
    Q_INVOKABLE bool offersFiles(const QList<QUrl> &urls) const;
    void include(const QList<OutgoingAttachment> &offered);
    Q_INVOKABLE void removeAttachment(const QString &id);
    // Hands the attachment with this id to a ComposeAttachmentChipModel.
    Q_INVOKABLE void bindChip(QObject *chipModel, const QString &id) const;

    static KeyAction keyAction(int key, Qt::KeyboardModifiers modifiers);
    // Whether the form takes this key from the window's menus.
    Q_INVOKABLE bool claimsKey(int key, int modifiers) const;
    // Runs the key's action when its control is enabled; true when claimed.
    Q_INVOKABLE bool pressKey(int key, int modifiers);

    // The draft to hand to the store and its HTML when the text is formatted.
    std::pair<ComposeDraft, std::optional<QString>> preparedDraft();

signals:
    void started();
    void accountsChanged();
    void fieldsChanged();
    void bodyEmptyChanged();
    void statusChanged();
    void focusFieldChanged();
    // The editor's text view should take the keyboard focus.
    void editorFocusRequested();
    // Opens a compose window for this request (pop-out).
    void windowRequested(const QJsonObject &request);
    // The window host's window should close.
    void dismissRequested();

private:
    struct Shown {
        bool hasContent = false;
        bool isSending = false;
        bool canSend = false;
        QString shownError;
        bool isOnline = false;
        bool showsFrom = false;
        QString fromText;
        bool operator==(const Shown &) const = default;
    };

    void start(const ComposeDraft &draft);
    void connectStore();
    bool isMainHost() const { return host_ != Host::WindowHost; }
    Shown shown() const;
    // Publishes what changed after a change of the draft (the store's live
    // copy and the autosave follow) or of the state alone.
    void draftEdited(bool fields);
    void publish();
    void cancelSave();
    void finish(ComposeEnd end);
    void hand(std::function<QCoro::Task<void>(MailStore &, ComposeDraft, std::optional<QString>, bool)> operation);
    static QCoro::Task<void> saveLater(QPointer<ComposeForm> form, Clock *clock, CancellationToken token);
    static QCoro::Task<void>
    runHand(QPointer<ComposeForm> form, QPointer<MailStore> store, ComposeDraft draft, std::optional<QString> html,
            bool closesMain,
            std::function<QCoro::Task<void>(MailStore &, ComposeDraft, std::optional<QString>, bool)> op);
    void onSendRequest();
    void onAttachmentRequest();

    QPointer<MailStore> store_;
    QPointer<AccountsStore> accounts_;
    Host host_ = Host::PageHost;
    QVariantMap windowDraft_;
    bool isStarted_ = false;
    ComposeDraft draft_;
    ComposeDraft initial_;
    // A stored draft reopened: closing it unchanged leaves it stored.
    bool wasStored_ = false;
    std::unique_ptr<RichTextController> editor_;
    bool showCc_ = false;
    bool showBcc_ = false;
    bool isWindowSending_ = false;
    std::optional<QString> errorMessage_;
    bool isPickingFiles_ = false;
    bool isFinished_ = false;
    bool isPickingSendTime_ = false;
    bool isDropTargeted_ = false;
    Field focus_ = Field::None;
    std::unique_ptr<CancellationSource> saveTask_;
    Shown lastShown_;
};
