#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The onboarding preview's desktop: a deep base colour with four soft glows
// and a fine grain over it, in a light and a dark variant. Painted on the CPU
// into a texture, so it looks the same with or without a GPU.
class DesktopBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ isDark WRITE setDark NOTIFY darkChanged)

public:
    // The grain tile's size in points.
    static constexpr double grainSize = 84.5;

    explicit DesktopBackground(QQuickItem *parent = nullptr);

    bool isDark() const { return dark_; }
    void setDark(bool dark);

    // The tileable grain ("OnboardingGrain"): made once from a fixed seed,
    // the same on every run, at twice its point size (169 pixels square).
    static const QImage &grain();
    // The whole desktop for a canvas `width` by `height` points, made as
    // `pixels` device pixels.
    static QImage render(QSize pixels, double width, double height, bool dark);
    // The whole desktop for a canvas `width` by `height` points.
    static void draw(QPainter *painter, double width, double height, bool dark);
    void paint(QPainter *painter) override;

signals:
    void darkChanged();

private:
    bool dark_ = false;
};
