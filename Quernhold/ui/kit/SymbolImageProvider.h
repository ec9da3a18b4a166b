#pragma once

#include <QQuickImageProvider>

// Serves "image://symbol/NAME?color=#AARRGGBB": the symbol's icon in that colour.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
