/*
 * Maps a draft id to its folder on disk, deletes that folder, and copies attached files into it.
 * Copying and deletion both go through the same lookup, which checks the id's form and then where
 * the folder really leads, so neither touches the disk for an id that fails. Copying returns a new
 * list whose file sources point into the draft's folder; attachments backed by a stored message
 * pass through unchanged. The object holds nothing but the outbox path, so the state that persists
 * between calls is what lies on disk.
 */
#include "OutboxFolder.h"

#include "DraftError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The path as the file system resolves it: links followed where the path
// exists, else the cleaned absolute path.
QString resolved(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist, as with an outbox folder not
    // yet created; the cleaned absolute path then still gives the parent comparison in draftFolder
    // something to match.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

OutboxFolder::OutboxFolder(QString path) : path_(std::move(path)) {}

bool OutboxFolder::isCanonicalUuid(const QString &text)
{
    // \A and \z tie the match to the whole text; a $ would also accept a trailing newline. Either
    // letter case passes, braces do not.
    static const QRegularExpression uuid(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return uuid.match(text).hasMatch();
}

std::optional<QString> OutboxFolder::draftFolder(const QString &draftId) const
{
    if (!isCanonicalUuid(draftId) || path_.isEmpty())
        return std::nullopt;
    const QString root = resolved(path_);
    const QString folder = QDir(path_).filePath(draftId);
    const QFileInfo info(folder);
    // An existing entry (a link included, dangling or not) is judged by where
    // it leads; a missing one would be made right inside the outbox folder.
    const QString actual = info.exists() || info.isSymLink() ? info.canonicalFilePath() : QDir(root).filePath(draftId);
    // An empty path means a link that leads nowhere. Otherwise the immediate parent must equal the
    // resolved outbox path, so a target one level deeper is refused as well.
    if (actual.isEmpty() || QFileInfo(actual).dir().path() != root)
        return std::nullopt;
    // The unresolved path is returned; copyFiles builds its destinations from it and later
    // recognises them by that same prefix.
    return folder;
}

void OutboxFolder::removeDraft(const QString &draftId) const
{
    const std::optional<QString> folder = draftFolder(draftId);
    if (!folder)
        return;
    QDir(*folder).removeRecursively();
}

QList<OutgoingAttachment> OutboxFolder::copyFiles(const QList<OutgoingAttachment> &attachments,
                                                  const QString &draftId) const
{
    QList<OutgoingAttachment> out;
    out.reserve(attachments.size());
    std::optional<QString> folder;
    for (const OutgoingAttachment &attachment : attachments) {
        const QUrl *url = std::get_if<QUrl>(&attachment.source);
        if (!url) {
            out.append(attachment);
            continue;
        }
        // Looked up at the first file source and then reused, so a list without files succeeds
        // whatever the draft id is.
        if (!folder) {
            folder = draftFolder(draftId);
            if (!folder)
                throw DraftError::file(QStringLiteral("“%1” is not a draft of this account.").arg(draftId));
        }
        const QString source = url->toLocalFile();
        // The added slash keeps a sibling folder whose name merely begins with the draft id from
        // counting as inside.
        if (source.startsWith(*folder + u'/')) {
            out.append(attachment);
            continue;
        }
        const QString name = QFileInfo(source).fileName();
        // A path ending in a slash has an empty name, and ".." would make the destination the
        // draft folder itself.
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            throw DraftError::file(QStringLiteral("“%1” is not a file.").arg(source));
        const QString attachmentFolder =
            QDir(*folder).filePath(attachment.id.toString(QUuid::WithoutBraces).toUpper());
        const QString destination = QDir(attachmentFolder).filePath(name);
        // A repeated call finds the earlier copy and reuses it. QFile::copy never overwrites, so
        // without this test the second call would fail.
        if (!QFileInfo::exists(destination)) {
            if (!QDir().mkpath(attachmentFolder))
                throw DraftError::file(QStringLiteral("Could not create the folder “%1”.").arg(attachmentFolder));
            QFile file(source);
            if (!file.copy(destination))
                throw DraftError::file(
                    QStringLiteral("Could not copy “%1”: %2").arg(name, file.errorString()));
        }
        OutgoingAttachment copy = attachment;
        copy.source = QUrl::fromLocalFile(destination);
        out.append(copy);
    }
    return out;
}
