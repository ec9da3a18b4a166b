/*
 * Plays a burst of paper pieces whose positions are worked out afresh from the elapsed time at
 * each paint, with no state carried between frames. The constructor draws the random pieces and
 * starts the clock; componentComplete() then either ends at once or arms a single-shot timer for
 * the time that is left. The timer, Reduce Motion and the destructor all finish through end(),
 * where ended_ lets the signal out a single time. paint() hands the clock to paintAt(), which asks
 * place() about each piece and skips those not in the air.
 */
#include "ui/onboarding/ConfettiView.h"

#include <QPainter>
#include <QRandomGenerator>

#include <cmath>
#include <numbers>

const QList<QColor> &ConfettiView::Piece::colors()
{
    static const QList<QColor> made{
        QColor::fromRgbF(0.10f, 0.62f, 0.26f), QColor::fromRgbF(0.05f, 0.75f, 0.31f),
        QColor::fromRgbF(0.98f, 0.76f, 0.20f), QColor::fromRgbF(0.96f, 0.42f, 0.36f),
        QColor::fromRgbF(0.25f, 0.53f, 0.96f), QColor::fromRgbF(0.62f, 0.45f, 0.95f),
        QColor::fromRgbF(0.98f, 0.58f, 0.75f),
    };
    return made;
}

QList<ConfettiView::Piece> ConfettiView::Piece::burst(int count, const std::function<double(double, double)> &uniform)
{
    QList<Piece> pieces;
    const QList<QColor> &palette = colors();
    // The strip stands twice, so an even pick gives half strips, a quarter squares and a quarter
    // dots.
    static const Shape shapes[4] = {Shape::strip, Shape::strip, Shape::square, Shape::dot};
    // The range is closed, so uniform(0, 4) may return exactly 4.0; the clamp turns that index
    // into 3 instead of reading past the end.
    const auto pick = [&](int size) { return std::clamp(int(uniform(0, size)), 0, size - 1); };
    for (int i = 0; i < std::max(count, 0); ++i) {
        Piece piece;
        piece.fromLeft = i % 2 == 0;
        // About 54 to 77 degrees above the horizontal, so pieces go up more than across.
        piece.angle = uniform(0.95, 1.35);
        piece.speed = uniform(1.0, 1.9);
        piece.delay = uniform(0, 0.25);
        piece.color = palette[pick(int(palette.size()))];
        piece.shape = shapes[pick(4)];
        piece.length = uniform(7, 12);
        piece.spin = uniform(-1.2, 1.2);
        piece.flip = uniform(0.8, 2.4);
        piece.phase = uniform(0, 2 * std::numbers::pi);
        piece.sway = uniform(6, 18);
        pieces.append(piece);
    }
    return pieces;
}

QList<ConfettiView::Piece> ConfettiView::Piece::burst(int count)
{
    return burst(count, [](double low, double high) {
        // Closed at both ends: the generator's [0, 1) stretched a hair.
        const double u = QRandomGenerator::global()->generateDouble() * (1 + 1e-12);
        return low + std::min(u, 1.0) * (high - low);
    });
}

double ConfettiView::fade(double t, double duration)
{
    // With a duration of 4 the opacity is 1 up to t = 3, 0.75 at 3.25 and 0 from 4 on. A duration
    // under one second starts already dimmed: 0.5 gives 0.5 at t = 0.
    return std::clamp(std::min(duration - t, 1.0), 0.0, 1.0);
}

std::optional<ConfettiView::Placement> ConfettiView::place(const Piece &piece, double t, double duration, double width,
                                                           double height)
{
    if (t >= duration)
        return std::nullopt;
    const double age = t - piece.delay;
    if (age <= 0)
        return std::nullopt;
    // The exact throw under gravity 1.1 H per second squared with linear drag.
    const double g = (1 - std::exp(-drag * age)) / drag;
    // The speed the fall settles at: 1.1 / 1.7, about 0.65 canvas heights per second. y grows
    // downward, so the launch speed enters the next line negated; at age 0, g is 0 and the piece
    // sits on the bottom edge.
    const double v = gravityPerHeight * height / drag;
    const double y = height + v * age + (-piece.speed * std::sin(piece.angle) * height - v) * g;
    // The margin of 40 lets a piece sink fully out of view before it is dropped.
    if (y >= height + 40)
        return std::nullopt;
    const double x0 = piece.fromLeft ? 0 : width;
    const double d = piece.fromLeft ? 1 : -1;
    // The sideways speed is scaled by the height too, so the launch angle stays the same on wide
    // and narrow canvases.
    const double x =
        x0 + d * piece.speed * std::cos(piece.angle) * height * g + piece.sway * std::sin(3 * age + piece.phase);
    Placement placement;
    placement.x = x;
    placement.y = y;
    placement.rotation = piece.spin * age * 2 * std::numbers::pi + piece.phase;
    // The cosine squashes the piece as if it turned over; the floor of 0.15 keeps a sliver visible
    // when it is edge-on.
    placement.scaleY = std::max(std::abs(std::cos(piece.flip * age * 2 * std::numbers::pi + piece.phase)), 0.15);
    placement.opacity = fade(t, duration);
    return placement;
}

ConfettiView::ConfettiView(QQuickItem *parent) : QQuickPaintedItem(parent), pieces_(Piece::burst(pieceCount))
{
    started_.start();
    setAntialiasing(true);
    // Clicks and scrolls go to what lies beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    ending_.setSingleShot(true);
    // A coarse timer may be off by about 5 %, which is 200 ms on a burst of 4 seconds.
    ending_.setTimerType(Qt::PreciseTimer);
    connect(&ending_, &QTimer::timeout, this, &ConfettiView::end);
}

ConfettiView::~ConfettiView()
{
    // Going before the end still tells the owner, at once; the timer dies
    // with the item, so no end can arrive after it.
    ending_.stop();
    if (shown_)
        end();
}

void ConfettiView::setDuration(double seconds)
{
    if (seconds == duration_)
        return;
    duration_ = seconds;
    emit durationChanged();
    // Before completion there is nothing to arm: componentComplete() reads the duration then in
    // force.
    if (shown_ && !ended_)
        armEnd();
}

void ConfettiView::setReduceMotion(bool value)
{
    if (value == reduceMotion_)
        return;
    reduceMotion_ = value;
    emit reduceMotionChanged();
    update();
    if (shown_ && value)
        end();
}

double ConfettiView::elapsed() const
{
    return elapsedSource_ ? elapsedSource_() : started_.nsecsElapsed() / 1e9;
}

void ConfettiView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    shown_ = true;
    if (reduceMotion_)
        end();
    else
        armEnd();
}

void ConfettiView::armEnd()
{
    // Time is counted from construction, so 0.25 seconds spent loading leave 3750 ms of 4 seconds.
    // Rounding up keeps the timer from being set short, and a duration already passed gives 0,
    // which fires on the next turn of the event loop.
    const double left = std::max(duration_ - elapsed(), 0.0);
    ending_.start(int(std::ceil(left * 1000)));
}

void ConfettiView::end()
{
    if (ended_)
        return;
    // Set before the signal, so a handler that leads back here finds the burst already ended.
    ended_ = true;
    ending_.stop();
    emit ended();
}

void ConfettiView::paintAt(QPainter *painter, double t, double width, double height) const
{
    if (reduceMotion_ || t >= duration_ || pieces_.isEmpty())
        return;
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Piece &piece : pieces_) {
        const std::optional<Placement> at = place(piece, t, duration_, width, height);
        if (!at)
            continue;
        painter->save();
        painter->setOpacity(at->opacity);
        painter->translate(at->x, at->y);
        // Rotation comes before the scale, so the squash follows the piece's own axis; the painter
        // takes degrees, the placement holds radians.
        painter->rotate(at->rotation * 180 / std::numbers::pi);
        painter->scale(1, at->scaleY);
        painter->setBrush(piece.color);
        const double l = piece.length;
        switch (piece.shape) {
        case Piece::Shape::strip:
            // Shapes are centred on the origin, the point they turn about: a length of 10 gives a
            // strip of 10 by 4.
            painter->drawRect(QRectF(-l / 2, -l / 5, l, l / 2.5));
            break;
        case Piece::Shape::square:
            painter->drawRect(QRectF(-l / 3, -l / 3, l / 1.5, l / 1.5));
            break;
        case Piece::Shape::dot:
            painter->drawEllipse(QRectF(-l / 3, -l / 3, l / 1.5, l / 1.5));
            break;
        }
        painter->restore();
    }
}

void ConfettiView::paint(QPainter *painter)
{
    paintAt(painter, elapsed(), width(), height());
}
