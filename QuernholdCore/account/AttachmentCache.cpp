/*
 * Fetches attachment bytes from the cloud on first use and serves later requests from files on
 * disk. Both lookups turn ids into a path through cacheKey(), look for that file on the worker
 * pool, and on a miss download the bytes and store them with writeAtomically(). They differ on a
 * failed write: attachmentFile() must deliver a path, so its caller gets the error, while
 * inlineImage() returns the bytes and can do without the copy. Both copy what they need from the
 * members before their first wait.
 */
#include "AttachmentCache.h"

#include "cloud/CloudClient.h"
#include "database/MailDatabase.h"
#include "database/MailQueries.h"
#include "runtime/WorkerThread.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

AttachmentCache::AttachmentCache(AppConfig config, std::shared_ptr<MailDatabase> database,
                                 std::shared_ptr<CloudClient> cloud)
    : config_(std::move(config)), database_(std::move(database)), cloud_(std::move(cloud))
{
}

QString AttachmentCache::cacheKey(const QString &text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        // The cast matters where char is signed: byte 0xC3 would otherwise widen to
        // 0xFFFFFFFFFFFFFFC3, and the same text would get a different key.
        hash ^= quint64(quint8(c));
        hash *= 0x100000001b3ULL;
    }
    return QString::number(hash, 16);
}

QString AttachmentCache::safeFileName(const QString &filename)
{
    QString name;
    name.reserve(filename.size());
    for (const QChar c : filename) {
        const char16_t u = c.unicode();
        name += (u == u'/' || u < 0x20 || u == 0x7f) ? QChar(u'_') : c;
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("attachment");
    constexpr qsizetype limit = 255;
    if (name.toUtf8().size() <= limit)
        return name;
    // Keep a short extension, and cut the rest at a character boundary.
    QString extension;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 starts the name rather than an extension, and a tail over 32 UTF-16
    // units is cut like the rest. For 300 letters plus ".pdf" the extension takes 4 bytes, room is
    // 251, and the stem loses 49 letters, giving 255 bytes.
    if (dot > 0 && name.size() - dot <= 32)
        extension = name.mid(dot);
    QString stem = name.left(name.size() - extension.size());
    const qsizetype room = limit - extension.toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() > room) {
        // chop() counts UTF-16 units, so removing the low half of a pair leaves a lone high
        // surrogate, which must go too.
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + extension;
}

void AttachmentCache::writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FolderError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write skips commit(), and QSaveFile then discards its temporary file, leaving an
    // earlier copy at this path untouched.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FolderError(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
}

QCoro::Task<QString> AttachmentCache::attachmentFile(AttachmentRecord attachment, CancellationToken token)
{
    const QString folder = config_.attachmentCacheURL() + u'/' + cacheKey(attachment.messageId + attachment.attachmentId);
    const QString file = folder + u'/' + safeFileName(attachment.filename);
    std::shared_ptr<CloudClient> cloud = cloud_;
    const bool present = co_await runInPool([file] { return QFileInfo::exists(file); }, token);
    if (present)
        co_return file;
    const QByteArray bytes = co_await cloud->attachment(attachment.messageId, attachment.attachmentId, token);
    co_await runInPool(
        [folder, file, bytes] {
            makePrivateFolder(folder);
            writeAtomically(file, bytes);
        },
        token);
    co_return file;
}

QCoro::Task<AttachmentCache::InlineImage> AttachmentCache::inlineImage(QString messageId, QString contentId,
                                                                      CancellationToken token)
{
    std::shared_ptr<MailDatabase> database = database_;
    std::shared_ptr<CloudClient> cloud = cloud_;
    const QString file = config_.imageCacheURL() + u'/' + cacheKey(messageId + u'/' + contentId);
    // The row is read even when the image is cached: the MIME type comes from it, and the cache
    // file holds just the bytes.
    const std::optional<AttachmentRecord> row = co_await database->pool().read(
        [messageId, contentId](Database &db) { return MailQueries::inlineAttachment(db, messageId, contentId); });
    if (!row)
        throw FileNotFoundError();
    const QString mimeType = row->mimeType.value_or(QStringLiteral("application/octet-stream"));
    const std::optional<QByteArray> cached = co_await runInPool(
        [file]() -> std::optional<QByteArray> {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return std::nullopt;
            return in.readAll();
        },
        token);
    if (cached)
        co_return InlineImage{*cached, mimeType};
    const QByteArray bytes = co_await cloud->attachment(messageId, row->attachmentId, token);
    co_await runInPool(
        [file, bytes] {
            try {
                writeAtomically(file, bytes);
            } catch (const Error &) {
                // Served from memory this time; fetched again next time.
            }
        },
        token);
    co_return InlineImage{bytes, mimeType};
}
