#include "AttachmentSymbol.h"

#include <QStringList>

QString attachmentSymbol(const QString &filename, const std::optional<QString> &mimeType)
{
    // The text after the last dot; a name that only starts with a dot
    // (".profile") has none.
    const qsizetype dot = filename.lastIndexOf(u'.');
    const QString extension = dot <= 0 ? QString() : filename.mid(dot + 1).toLower();
    if (extension == u"pdf")
        return QStringLiteral("doc.richtext");
    if (QStringList{QStringLiteral("zip"), QStringLiteral("gz"), QStringLiteral("tar")}.contains(extension))
        return QStringLiteral("doc.zipper");
    if (extension == u"ics")
        return QStringLiteral("calendar");
    if (QStringList{QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("csv"), QStringLiteral("numbers")}
            .contains(extension))
        return QStringLiteral("tablecells");
    // The declared type is compared as stored, letter case included.
    const QString mime = mimeType.value_or(QString());
    if (mime.startsWith(u"image/"))
        return QStringLiteral("photo");
    if (mime.startsWith(u"video/"))
        return QStringLiteral("film");
    if (mime.startsWith(u"audio/"))
        return QStringLiteral("waveform");
    return QStringLiteral("doc");
}
