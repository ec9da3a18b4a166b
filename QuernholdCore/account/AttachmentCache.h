#pragma once

#include "AppConfig.h"

#include "database/AttachmentRecord.h"
#include "runtime/Cancellation.h"
#include "runtime/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

class CloudClient;
class MailDatabase;

// An inline image asked for by a Content-ID that no attachment of the
// message carries. Nothing was fetched.
class FileNotFoundError final : public Error {
public:
    QString message() const override { return QStringLiteral("The file doesn’t exist."); }
};

// The account's copies of attachment bytes, which otherwise stay in Gmail:
// fetched through the cloud once, then served from the account's cache
// folder. Attachments are kept under their own (made safe) names for opening
// and forwarding; inline images by message and Content-ID. Entries never
// expire; the cache goes with the account's data at sign-out.
class AttachmentCache {
public:
    struct InlineImage {
        QByteArray data;
        QString mimeType;
    };

    AttachmentCache(AppConfig config, std::shared_ptr<MailDatabase> database, std::shared_ptr<CloudClient> cloud);

    // The local copy's path, downloaded when missing. Throws CloudError, or
    // FolderError when it cannot be written.
    QCoro::Task<QString> attachmentFile(AttachmentRecord attachment, CancellationToken token = {});
    // Throws FileNotFoundError when no attachment has the Content-ID, else
    // CloudError or the database's error. A cache write that fails is
    // ignored.
    QCoro::Task<InlineImage> inlineImage(QString messageId, QString contentId, CancellationToken token = {});

    // 64-bit FNV-1a of the UTF-8 bytes in lower-case hexadecimal, no leading
    // zeros.
    static QString cacheKey(const QString &text);
    // A file name that stays one name inside the key folder: "/", NUL and
    // control characters become "_", "", "." and ".." become "attachment",
    // and a longer name is cut to 255 bytes keeping its extension.
    static QString safeFileName(const QString &filename);
    // Writes aside, then moves into place; the copy is readable and writable
    // by the user only, never executable. Throws FolderError.
    static void writeAtomically(const QString &path, const QByteArray &bytes);

private:
    AppConfig config_;
    std::shared_ptr<MailDatabase> database_;
    std::shared_ptr<CloudClient> cloud_;
};
