#pragma once

#include <QList>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The welcome screen's background: 110 faint dots, each drifting in a
// straight line at its own speed and wrapping at the edges. The dots are the
// same on every run (a fixed-seed generator); under reduce motion they stand
// still at their starting places.
class DriftingParticles : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isAnimated READ isAnimated WRITE setAnimated NOTIFY isAnimatedChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    struct Particle {
        double x = 0;
        double y = 0;
        double radius = 0;
        double dx = 0;
        double dy = 0;
        double alpha = 0;
    };

    explicit DriftingParticles(QQuickItem *parent = nullptr);

    // Made once, on first use.
    static const QList<Particle> &particles();
    // Where a particle stands at `t` seconds, as fractions of the canvas.
    static QPointF position(const Particle &particle, double t);

    bool isAnimated() const { return animated_; }
    void setAnimated(bool animated);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

signals:
    void isAnimatedChanged();
    void colorChanged();

private:
    bool animated_ = true;
    QColor color_;
    QTimer frames_;
};
