#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class MailStore;

// The toast part of the mail store: the one toast on screen, its undo and
// its dismissal. It reads the store and repeats its signal.
class StoreToasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the mail store")

    Q_PROPERTY(bool isShown READ isShown NOTIFY toastChanged)
    // New for every toast, so a view can tell one toast from the next even
    // when their texts are equal; empty text without a toast.
    Q_PROPERTY(QString toastId READ toastId NOTIFY toastChanged)
    Q_PROPERTY(QString message READ message NOTIFY toastChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY toastChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY toastChanged)
    // The toast's button shows only when it has an action.
    Q_PROPERTY(bool hasAction READ hasAction NOTIFY toastChanged)

public:
    explicit StoreToasts(MailStore &store);

    bool isShown() const;
    QString toastId() const;
    QString message() const;
    QString symbol() const;
    QString actionTitle() const;
    bool hasAction() const;

    Q_INVOKABLE void undo();
    Q_INVOKABLE void clear();

signals:
    void toastChanged();

private:
    MailStore &store_;
};
