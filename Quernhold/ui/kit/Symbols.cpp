/*
 * Looks up a symbol's icon in a table read from the resources and draws it in a given colour. The
 * table is loaded on first use and kept; icon files are read again at each drawing.
 */
#include "Symbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

const QHash<QString, QString> &Symbols::table()
{
    // Built once, on the first call, and C++ makes that initialisation thread-safe. A failed open
    // leaves the table empty for the rest of the run.
    static const QHash<QString, QString> symbols = [] {
        QHash<QString, QString> map;
        QFile file(QStringLiteral(":/quernhold/ui/kit/symbols.tsv"));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Quernhold: the symbol table is missing from the resources");
            return map;
        }
        while (!file.atEnd()) {
            // Trimming removes the line end, and also a trailing tab, so a name without an icon
            // has no tab and is skipped below.
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const qsizetype tab = line.indexOf(u'\t');
            if (tab <= 0)
                continue;
            // When a name occurs twice, the later line wins.
            map.insert(line.left(tab), QStringLiteral(":/quernhold/icons/") + line.mid(tab + 1));
        }
        return map;
    }();
    return symbols;
}

QString Symbols::iconPath(const QString &symbol)
{
    return table().value(symbol);
}

QImage Symbols::render(const QString &symbol, const QColor &color, QSize size)
{
    const QString path = iconPath(symbol);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The icons draw in "currentColor": give it the colour without its alpha,
    // which is applied to the whole drawing so that strokes overlap cleanly.
    QByteArray svg = file.readAll();
    // For #80FF0000 the drawing gets "#ff0000" here, and the painter below gets an opacity of
    // about 0.5.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    // The drawing fills the whole rectangle.
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return image;
}
