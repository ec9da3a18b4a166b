#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The burst of paper confetti played over the window when onboarding ends:
// pieces shot from both lower corners, rising, tumbling and fluttering down,
// fading out over the last second. Every frame is a pure function of the
// time since the start, so a dropped frame costs nothing; QML redraws it on
// each display frame (a FrameAnimation calling update()). The item takes no
// mouse input, so clicks reach what lies beneath. `ended` is emitted once:
// after `duration`, at once under Reduce Motion, or when the item goes early.
class ConfettiView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    struct Piece {
        enum class Shape { strip, square, dot };
        bool fromLeft = true;
        double angle = 1.15; // radians above the horizontal
        double speed = 1.5;  // canvas heights per second
        double delay = 0;    // seconds
        QColor color;
        Shape shape = Shape::strip;
        double length = 10; // points
        double spin = 0;    // turns per second
        double flip = 1;    // flips per second
        double phase = 0;   // radians
        double sway = 0;    // points

        static const QList<QColor> &colors();
        // `count` pieces, even positions from the left; `uniform(lo, hi)`
        // draws from the closed range.
        static QList<Piece> burst(int count, const std::function<double(double, double)> &uniform);
        static QList<Piece> burst(int count);
    };

    // Where a piece is drawn at one moment: none while unlaunched or fallen.
    struct Placement {
        double x = 0;
        double y = 0;
        double rotation = 0; // radians
        double scaleY = 1;
        double opacity = 1;
    };

    static constexpr int pieceCount = 180;
    static constexpr double drag = 1.7;
    static constexpr double gravityPerHeight = 1.1;

    // The piece at `t` seconds on a canvas `width` by `height`.
    static std::optional<Placement> place(const Piece &piece, double t, double duration, double width, double height);
    // The opacity of every piece at `t`: 1 until the last second, then linear to 0.
    static double fade(double t, double duration);

    explicit ConfettiView(QQuickItem *parent = nullptr);
    ~ConfettiView() override;

    double duration() const { return duration_; }
    void setDuration(double seconds);
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool value);
    // A clock for tests; the monotonic time since creation otherwise.
    void setElapsedSource(std::function<double()> source) { elapsedSource_ = std::move(source); }
    void setPieces(QList<Piece> pieces) { pieces_ = std::move(pieces); }
    const QList<Piece> &pieces() const { return pieces_; }
    // Seconds since the burst began.
    Q_INVOKABLE double elapsed() const;
    bool hasEnded() const { return ended_; }

    // Draws one frame of the burst at time `t` onto `painter`.
    void paintAt(QPainter *painter, double t, double width, double height) const;
    void paint(QPainter *painter) override;

    void componentComplete() override;

signals:
    void durationChanged();
    void reduceMotionChanged();
    void ended();

private:
    void end();
    void armEnd();

    double duration_ = 4;
    bool reduceMotion_ = false;
    bool ended_ = false;
    bool shown_ = false;
    QElapsedTimer started_;
    std::function<double()> elapsedSource_;
    QList<Piece> pieces_;
    QTimer ending_;
};
