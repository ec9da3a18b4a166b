#pragma once

#include <QQuickImageProvider>

// Serves "image://shadow/RADIUS/BLUR": the soft shadow of a rounded rectangle
// with that corner radius, black, blurred by BLUR pixels, as a nine-patch:
// the image is (RADIUS + 2 BLUR) * 2 + 1 pixels square; a border image
// stretches its middle row and column.
class ShadowImageProvider : public QQuickImageProvider {
public:
    ShadowImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The shadow image itself.
    static QImage render(qreal radius, qreal blur);
    // Margin of the nine-patch: how far the shadow reaches past the shape, plus the corner.
    static int border(qreal radius, qreal blur);
};
