#include "DriftingParticles.h"

#include <QDateTime>
#include <QTimeZone>
#include <QPainter>

#include <cmath>

namespace {

// Seconds since 1 January 2001, the reference date the drift is measured from.
double referenceSeconds()
{
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

double wrapped(double value)
{
    double fraction = value - std::trunc(value);
    if (fraction < 0)
        fraction += 1;
    return fraction;
}

} // namespace

DriftingParticles::DriftingParticles(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // At most 30 frames a second.
    frames_.setInterval(1000 / 30);
    connect(&frames_, &QTimer::timeout, this, [this] { update(); });
    frames_.start();
}

const QList<DriftingParticles::Particle> &DriftingParticles::particles()
{
    static const QList<Particle> made = [] {
        // The 64-bit linear congruential generator with Knuth's MMIX
        // constants; a draw is the top 53 bits of the advanced state.
        quint64 state = 0xCC623AF8783354E7ULL;
        auto draw = [&state] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return double(state >> 11) * 0x1.0p-53;
        };
        QList<Particle> list;
        for (int i = 0; i < 110; ++i) {
            Particle p;
            p.x = draw();
            p.y = draw();
            p.radius = 0.6 + 1.1 * draw();
            p.dx = (draw() - 0.5) * 0.012;
            p.dy = (draw() - 0.5) * 0.012;
            p.alpha = 0.25 + 0.45 * draw();
            list.append(p);
        }
        return list;
    }();
    return made;
}

QPointF DriftingParticles::position(const Particle &particle, double t)
{
    return QPointF(wrapped(particle.x + particle.dx * t), wrapped(particle.y + particle.dy * t));
}

void DriftingParticles::setAnimated(bool animated)
{
    if (animated_ == animated)
        return;
    animated_ = animated;
    if (animated_)
        frames_.start();
    else
        frames_.stop();
    update();
    emit isAnimatedChanged();
}

void DriftingParticles::setColor(const QColor &color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
    emit colorChanged();
}

void DriftingParticles::paint(QPainter *painter)
{
    const double t = animated_ ? std::fmod(referenceSeconds(), 100000.0) : 0.0;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const double w = width();
    const double h = height();
    for (const Particle &p : particles()) {
        const QPointF at = position(p, t);
        QColor dot = color_;
        dot.setAlphaF(float(dot.alphaF() * p.alpha));
        painter->setBrush(dot);
        painter->drawEllipse(QPointF(at.x() * w, at.y() * h), p.radius, p.radius);
    }
}
