/*
 * Answers image requests by splitting the id into a symbol name and a colour, then letting
 * Symbols::render() draw the icon.
 */
#include "SymbolImageProvider.h"

#include "ui/kit/Symbols.h"

#include <QUrlQuery>

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype question = id.indexOf(u'?');
    const QString symbol = question < 0 ? id : id.left(question);
    QColor color(Qt::black);
    if (question >= 0) {
        // Full decoding turns "%23" back into "#". For "star?color=%2380FF0000" the name is "star"
        // and the colour is half-transparent red; an unreadable colour leaves black.
        const QString text = QUrlQuery(id.mid(question + 1)).queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded);
        const QColor parsed = QColor::fromString(text);
        if (parsed.isValid())
            color = parsed;
    }
    QSize target = requestedSize;
    // One missing dimension is enough to replace both: 32 by 0 becomes 24 by 24.
    if (target.width() <= 0 || target.height() <= 0)
        target = QSize(24, 24);
    QImage image = Symbols::render(symbol, color, target);
    if (image.isNull()) {
        qWarning("Quernhold: no icon for the symbol \"%s\"", qPrintable(symbol));
        // A transparent image of the wanted size stands in, since a null one would count as a
        // failed load.
        image = QImage(target, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}
