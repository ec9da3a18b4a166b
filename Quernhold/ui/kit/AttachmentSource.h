#pragma once

#include "database/AttachmentRecord.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Where the views get an account's attachment bytes: local copies of
// received attachments (fetched once, then kept) and inline images. Both
// calls do their work away from the main thread and throw when the bytes
// cannot be had.
class AttachmentSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An account's attachments come from its backend")

public:
    struct InlineImage {
        QByteArray data;
        QString mimeType;
    };

    using QObject::QObject;

    // The path of the attachment's local copy.
    virtual QCoro::Task<QString> attachmentFile(AttachmentRecord attachment) = 0;
    // The bytes and type of the inline image with that Content-ID.
    virtual QCoro::Task<InlineImage> inlineImage(QString messageId, QString contentId) = 0;
};
