#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

// The symbol names the views use and the bundled icon each one shows. The one
// table is the resource "symbols.tsv": a name, a tab, the icon's file.
namespace Symbols {

// Symbol name -> resource path of its icon.
const QHash<QString, QString> &table();
// The resource path of the symbol's icon; empty for a name not in the table.
QString iconPath(const QString &symbol);
// The icon drawn in `color` at `size` (device pixels); a null image for an
// unknown name or an unreadable file.
QImage render(const QString &symbol, const QColor &color, QSize size);

} // namespace Symbols
