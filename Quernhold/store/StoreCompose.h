#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MailStore;

// The compose part of the mail store: the draft being written in the main
// window, where it stands, the one-shot requests to its form, and the calls
// of the outbox. It reads the store, repeats its signals and forwards to it.
class StoreCompose : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the mail store")

    Q_PROPERTY(bool isOpen READ isOpen NOTIFY draftChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The text of a refused send or schedule; empty unless the state is Failed.
    Q_PROPERTY(QString failureText READ failureText NOTIFY stateChanged)
    // How the last compose ended, while the state is Closed and that is known.
    Q_PROPERTY(bool hasEnd READ hasEnd NOTIFY stateChanged)
    Q_PROPERTY(End end READ end NOTIFY stateChanged)
    // Empty texts while no draft is open.
    Q_PROPERTY(QString draftId READ draftId NOTIFY draftChanged)
    Q_PROPERTY(QString threadId READ threadId NOTIFY draftChanged)
    Q_PROPERTY(QString sourceThreadId READ sourceThreadId NOTIFY draftChanged)
    Q_PROPERTY(QString body READ body NOTIFY draftChanged)
    Q_PROPERTY(int revision READ revision NOTIFY draftChanged)
    // Counters: each change asks the open form to send, to close, to pick files.
    Q_PROPERTY(int sendRequest READ sendRequest NOTIFY sendRequestChanged)
    Q_PROPERTY(int closeRequest READ closeRequest NOTIFY closeRequestChanged)
    Q_PROPERTY(int filePickerRequest READ filePickerRequest NOTIFY filePickerRequestChanged)
    // A form's question for a send-later time; the window shows its picker
    // while one is set, one picker per id.
    Q_PROPERTY(bool hasSendLaterRequest READ hasSendLaterRequest NOTIFY sendLaterRequestChanged)
    Q_PROPERTY(QString sendLaterRequestId READ sendLaterRequestId NOTIFY sendLaterRequestChanged)

public:
    // Where the draft being written stands: written, on its way out, refused
    // by the sender, or closed.
    enum class State { Editing, Sending, Failed, Closed };
    Q_ENUM(State)
    // How a compose ended.
    enum class End { Queued, Scheduled, SavedAsDraft, Discarded, MovedToWindow };
    Q_ENUM(End)
    // What an answer to a message does.
    enum class ReplyKind { Reply, ReplyAll, Forward };
    Q_ENUM(ReplyKind)

    explicit StoreCompose(MailStore &store);

    bool isOpen() const;
    State state() const;
    QString failureText() const;
    bool hasEnd() const;
    End end() const;
    QString draftId() const;
    QString threadId() const;
    QString sourceThreadId() const;
    QString body() const;
    int revision() const;
    int sendRequest() const;
    int closeRequest() const;
    int filePickerRequest() const;
    bool hasSendLaterRequest() const;
    QString sendLaterRequestId() const;

    // A new, blank message.
    Q_INVOKABLE void newMessage();
    // The Reply command on the open conversation; Reply All and Forward open
    // the draft of that kind for its selected message.
    Q_INVOKABLE void answer(StoreCompose::ReplyKind kind);
    Q_INVOKABLE void requestSend();
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void requestFilePicker();
    Q_INVOKABLE void close(StoreCompose::End end);
    // The form mirrors whether it has content.
    Q_INVOKABLE void setHasContent(bool hasContent);
    // The window's answer to the send-later request, and its closing.
    Q_INVOKABLE void pickSendLater(const QDateTime &date);
    Q_INVOKABLE void dismissSendLater();
    Q_INVOKABLE void editDraftInThread(const QString &threadId);
    // The outbox: by draft row id.
    Q_INVOKABLE void editDraft(const QString &draftId);
    Q_INVOKABLE void undoSend(const QString &draftId);
    Q_INVOKABLE void retrySend(const QString &draftId);
    Q_INVOKABLE void sendNow(const QString &draftId);
    Q_INVOKABLE void syncDraft(const QString &draftId);
    Q_INVOKABLE void discardUnsent(const QString &draftId);

signals:
    void draftChanged();
    void stateChanged();
    void sendRequestChanged();
    void closeRequestChanged();
    void filePickerRequestChanged();
    void sendLaterRequestChanged();

private:
    MailStore &store_;
};
