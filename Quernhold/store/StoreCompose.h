#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MailStore;

// The compose part of the mail store: the draft being written in the main
// window and where it stands. It reads the store and repeats its signals.
class StoreCompose : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the mail store")

    Q_PROPERTY(bool isOpen READ isOpen NOTIFY draftChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // Empty texts while no draft is open.
    Q_PROPERTY(QString draftId READ draftId NOTIFY draftChanged)
    Q_PROPERTY(QString sourceThreadId READ sourceThreadId NOTIFY draftChanged)
    Q_PROPERTY(QString body READ body NOTIFY draftChanged)

public:
    // Where the draft being written stands: written, on its way out, refused
    // by the sender, or closed.
    enum class State { Editing, Sending, Failed, Closed };
    Q_ENUM(State)

    explicit StoreCompose(MailStore &store);

    bool isOpen() const;
    State state() const;
    QString draftId() const;
    QString sourceThreadId() const;
    QString body() const;

signals:
    void draftChanged();
    void stateChanged();

private:
    MailStore &store_;
};
