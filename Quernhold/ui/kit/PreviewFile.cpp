/*
 * Classifies a local file when its address is set and keeps the result for the views to read.
 * Kind, MIME type and text are worked out together in setUrl(), and one signal then announces them
 * all.
 */
#include "PreviewFile.h"

#include "AttachmentFiles.h"
#include "AttachmentSymbol.h"
#include "Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

void PreviewFile::setUrl(const QUrl &url)
{
    // Setting the same address again does not read the file again, even if its content has
    // changed.
    if (m_url == url)
        return;
    m_url = url;
    m_text.clear();
    // The reset comes before the tests, so a missing file, a remote address or a failed open ends
    // as "other" with no text.
    m_kind = QStringLiteral("other");
    m_mime.clear();
    const QString path = url.toLocalFile();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
        m_mime = type.name();
        // The type alone is not enough: Qt must also recognise the image format, otherwise the
        // later tests get their turn.
        if (type.name().startsWith(u"image/") && !QImageReader::imageFormat(path).isEmpty()) {
            m_kind = QStringLiteral("image");
        } else if (type.inherits(QStringLiteral("application/pdf"))) {
            m_kind = QStringLiteral("pdf");
        } else if (type.inherits(QStringLiteral("text/plain")) && !AttachmentFiles::mayRun(path)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                m_kind = QStringLiteral("text");
                m_text = QString::fromUtf8(file.read(maxTextBytes));
            }
        }
    }
    emit changed();
}

QString PreviewFile::filename() const
{
    return QFileInfo(m_url.toLocalFile()).fileName();
}

QString PreviewFile::symbol() const
{
    // An empty type means none was found, and is passed on as absent.
    return attachmentSymbol(filename(), m_mime.isEmpty() ? std::nullopt : std::optional(m_mime));
}

bool PreviewFile::mayRun() const
{
    return !m_url.isEmpty() && AttachmentFiles::mayRun(m_url.toLocalFile());
}

void PreviewFile::openExternally() const
{
    // This does not ask mayRun(); the caller has to do so first.
    if (!m_url.isEmpty())
        Workspace::shared().open(m_url);
}
