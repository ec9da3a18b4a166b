#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The welcome screen's background: 110 faint dots, each drifting in a
// straight line at its own speed and wrapping at the edges. The dots are the
// same on every run (a fixed-seed generator); under reduce motion they stand
// still at their starting places.
//
// The window's only animation while nothing happens, so it is made cheap: the
// dots are one scene-graph node (a square per dot, rounded by its shader), and
// frames come at most as often as the fastest dot needs to move about a pixel
// (a few times a second), and less often while the process uses more than its
// budget of processor time: a frame costs little on a graphics device but much
// on a software rasterizer. Nothing runs while the item is hidden or still.
class DriftingParticles : public QQuickItem {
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
    // The drift clock now, in seconds.
    static double clock();

    bool isAnimated() const { return animated_; }
    void setAnimated(bool animated);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    // The shortest time between frames, in ms: the fastest dot moves about a
    // device pixel in it.
    int pixelInterval() const;
    // The time between frames now, in ms.
    int frameInterval() const { return frames_.interval(); }
    // The share of a core the whole process may use while the dots drift.
    static constexpr double processorBudget = 0.015;
    // The next time between frames after one of `current` ms in which the
    // process used `share` of a core: longer while above the budget, back
    // toward `fastest` while below it, by at most a factor of two, and never
    // longer than two seconds.
    static int nextInterval(int current, double share, int fastest);

signals:
    void isAnimatedChanged();
    void colorChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void followState();
    void tick();

    bool animated_ = true;
    QColor color_;
    QTimer frames_;
    qint64 lastTickProcessorNs_ = -1;
    qint64 lastTickWallNs_ = -1;
};
