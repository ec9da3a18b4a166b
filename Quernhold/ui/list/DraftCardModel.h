#pragma once

#include "store/MailStore.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// One draft message of the open conversation as its card shows it: the
// kind (an untouched auto draft or a draft), to whom it goes, a preview of
// its own text without the quoted history, and when it sends or was saved.
class DraftCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(MailStore *store READ store WRITE setStore NOTIFY changed)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    Q_PROPERTY(bool isLast READ isLast WRITE setLast NOTIFY changed)
    Q_PROPERTY(bool isAutoDraft READ isAutoDraft NOTIFY changed)
    Q_PROPERTY(QString kindText READ kindText NOTIFY changed)
    Q_PROPERTY(QString recipients READ recipients NOTIFY changed)
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(int previewLines READ previewLines NOTIFY changed)
    Q_PROPERTY(bool isScheduled READ isScheduled NOTIFY changed)
    // "Sends …" when scheduled, nothing for an auto draft, else the date.
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(bool showsDiscard READ showsDiscard NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)

public:
    explicit DraftCardModel(QObject *parent = nullptr);

    MailStore *store() const { return store_; }
    void setStore(MailStore *store);
    QString messageId() const { return messageId_; }
    void setMessageId(const QString &id);
    bool isLast() const { return isLast_; }
    void setLast(bool last);

    bool isAutoDraft() const;
    QString kindText() const;
    QString recipients() const;
    QString preview() const;
    int previewLines() const { return isAutoDraft() ? 30 : 3; }
    bool isScheduled() const;
    QString timeText() const;
    bool showsDiscard() const;
    QString hint() const;

    // "To " and the names of the addresses in `to`, or "No recipients yet".
    static QString recipientsLine(const std::optional<QString> &to);
    // The draft's own text: lines before the quoted part, trimmed of spaces
    // and tabs; an auto draft keeps its empty lines and line breaks, any
    // other draft reads as one running line. "Empty draft" when nothing is left.
    static QString previewText(const QString &source, bool autoDraft);

    Q_INVOKABLE void edit();
    Q_INVOKABLE void discard();

signals:
    void changed();

private:
    std::optional<MessageDetail> message() const;
    std::optional<DraftRecord> local() const;

    QPointer<MailStore> store_;
    QString messageId_;
    bool isLast_ = false;
    QList<QMetaObject::Connection> connections_;
};
