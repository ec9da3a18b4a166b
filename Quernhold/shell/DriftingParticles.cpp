/*
 * Draws a fixed set of drifting dots as one scene-graph node and paces its own redraws. A dot's
 * place is computed from its start, its velocity and the clock, so no position is stored between
 * frames and a longer interval makes the motion coarser, not slower. followState() starts and
 * stops the timer, tick() asks for a repaint and derives the next interval from the processor time
 * spent, and updatePaintNode() rewrites the vertices.
 */
#include "DriftingParticles.h"

#include <QDateTime>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Seconds since 1 January 2001, the reference date the drift is measured from.
double referenceSeconds()
{
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

// Processor time of all the process's threads together, so it can grow faster than the wall clock
// when several cores are busy.
qint64 processorNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Monotonic, so setting the system's date or time cannot distort the interval that tick() divides
// by.
qint64 wallNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Brings a value back onto the canvas. trunc() rounds toward zero, so a negative value keeps a
// negative fraction and needs the added 1: -0.25 becomes 0.75, while 1.25 becomes 0.25.
double wrapped(double value)
{
    double fraction = value - std::trunc(value);
    if (fraction < 0)
        fraction += 1;
    return fraction;
}

// One corner of a dot's square: where it is, its offset from the dot's
// centre, and the dot's radius and alpha.
struct DotVertex {
    float x, y;
    float offsetX, offsetY;
    float radius, alpha;
};

// Must match DotVertex field for field: two floats of position, then offset, radius and alpha
// packed as four floats, 24 bytes a vertex. The set is static because a geometry keeps a reference
// to it.
const QSGGeometry::AttributeSet &dotAttributes()
{
    static const QSGGeometry::Attribute attributes[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 4, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
    };
    static const QSGGeometry::AttributeSet set = {2, int(sizeof(DotVertex)), attributes};
    return set;
}

class DotMaterial : public QSGMaterial {
public:
    DotMaterial() { setFlag(Blending, true); }

    QSGMaterialType *type() const override
    {
        // The address of this static identifies the material class to the renderer, so every
        // instance has to return the same one.
        static QSGMaterialType type;
        return &type;
    }
    QSGMaterialShader *createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial *other) const override
    {
        const QRgb a = color.rgba();
        const QRgb b = static_cast<const DotMaterial *>(other)->color.rgba();
        return a == b ? 0 : (a < b ? -1 : 1);
    }

    QColor color;
};

class DotShader : public QSGMaterialShader {
public:
    DotShader()
    {
        setShaderFileName(VertexStage, QStringLiteral(":/quernhold/shaders/particles.vert.qsb"));
        setShaderFileName(FragmentStage, QStringLiteral(":/quernhold/shaders/particles.frag.qsb"));
    }

    // The uniform block: matrix, opacity, then the premultiplied colour.
    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *oldMaterial) override
    {
        QByteArray *buffer = state.uniformData();
        bool changed = false;
        if (state.isMatrixDirty()) {
            const QMatrix4x4 matrix = state.combinedMatrix();
            std::memcpy(buffer->data(), matrix.constData(), 64);
            changed = true;
        }
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(buffer->data() + 64, &opacity, sizeof(float));
            changed = true;
        }
        const auto *material = static_cast<DotMaterial *>(newMaterial);
        if (!oldMaterial || material->compare(oldMaterial) != 0) {
            const QColor &c = material->color;
            const float a = c.alphaF();
            const float colour[4] = {c.redF() * a, c.greenF() * a, c.blueF() * a, a};
            // The opacity ends at byte 68, but a four-float vector in a std140 block starts on a
            // multiple of 16, hence 80.
            std::memcpy(buffer->data() + 80, colour, sizeof(colour));
            changed = true;
        }
        return changed;
    }
};

QSGMaterialShader *DotMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new DotShader;
}

} // namespace

DriftingParticles::DriftingParticles(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    frames_.setTimerType(Qt::CoarseTimer);
    connect(&frames_, &QTimer::timeout, this, &DriftingParticles::tick);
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
        // Each dot takes six draws in this order, so adding, removing or reordering one changes
        // the dots that follow. A draw lies in [0, 1), which gives radii from 0.6 to 1.7, alphas
        // from 0.25 to 0.7 and speeds up to 0.006 of the canvas a second either way.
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
    // A dot at x 0.9 with dx 0.005 reaches 1.05 after 30 seconds and shows at 0.05.
    return QPointF(wrapped(particle.x + particle.dx * t), wrapped(particle.y + particle.dy * t));
}

double DriftingParticles::clock()
{
    // The remainder keeps the time small; it starts again from zero about every 27.8 hours.
    return std::fmod(referenceSeconds(), 100000.0);
}

void DriftingParticles::setAnimated(bool animated)
{
    if (animated_ == animated)
        return;
    animated_ = animated;
    // The timer is settled first; the update() after it still draws one frame when the drift
    // stops, which puts the dots back at their starting places.
    followState();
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

int DriftingParticles::pixelInterval() const
{
    // The fastest dot's speed in device pixels a second; a frame each time
    // it has moved one, but no faster than 30 frames a second.
    double fastest = 0;
    // Speeds are fractions of the canvas, so the result depends on the item's size: a dx of 0.006
    // on a width of 1000 at scale 1 is 6 pixels a second, or 166 ms a frame.
    for (const Particle &p : particles())
        fastest = std::max({fastest, std::abs(p.dx) * width(), std::abs(p.dy) * height()});
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const double perSecond = fastest * scale;
    if (perSecond <= 0)
        return 1000;
    return std::clamp(int(1000.0 / perSecond), 1000 / 30, 1000);
}

void DriftingParticles::followState()
{
    if (animated_ && isVisible() && window() && width() > 0 && height() > 0) {
        // A running timer keeps the interval that tick() has adapted; a resize reaches it through
        // pixelInterval() at the next tick.
        if (!frames_.isActive()) {
            frames_.setInterval(pixelInterval());
            // Marks that there is no earlier sample, so the first tick just records one and the
            // time spent stopped is not measured.
            lastTickProcessorNs_ = -1;
            frames_.start();
        }
    } else {
        frames_.stop();
    }
}

int DriftingParticles::nextInterval(int current, double share, int fastest)
{
    // With a budget of 0.015, a share of 0.045 asks for a factor of 3 and gets 2, so 166 ms
    // becomes 332; a share of 0.003 halves that again. A share that is not finite counts as over
    // budget.
    const double factor = std::clamp(std::isfinite(share) ? share / processorBudget : 2.0, 0.5, 2.0);
    // The upper bound is raised to `fastest` when that exceeds 2000, because clamp() needs its
    // bounds in order.
    return std::clamp(int(current * factor), fastest, std::max(fastest, 2000));
}

void DriftingParticles::tick()
{
    update();
    // The process's share of a core since the last frame steers the next
    // interval.
    const qint64 processor = processorNanoseconds();
    const qint64 wall = wallNanoseconds();
    // Skipped without an earlier sample or when the clock has not advanced, which would divide by
    // zero.
    if (lastTickProcessorNs_ >= 0 && wall > lastTickWallNs_) {
        const double share = double(processor - lastTickProcessorNs_) / double(wall - lastTickWallNs_);
        const int next = nextInterval(frames_.interval(), share, pixelInterval());
        if (next != frames_.interval())
            frames_.setInterval(next);
    }
    lastTickProcessorNs_ = processor;
    lastTickWallNs_ = wall;
}

void DriftingParticles::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The item may have gained its first real size or lost it, which starts or stops the timer.
    followState();
    update();
}

void DriftingParticles::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // These changes can alter what followState() tests: whether the item is visible and whether it
    // has a window.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        followState();
}

// With a threaded render loop this runs on the render thread while the GUI thread waits, so the
// item's fields can be read without a lock.
QSGNode *DriftingParticles::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QList<Particle> &dots = particles();
    if (width() <= 0 || height() <= 0 || !color_.isValid() || color_.alpha() == 0) {
        // The returned node replaces the old one, so the old one is deleted here, along with the
        // geometry and material it owns.
        delete old;
        return nullptr;
    }
    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(dotAttributes(), int(dots.size()) * 4, int(dots.size()) * 6);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        quint16 *index = geometry->indexDataAsUShort();
        for (int i = 0; i < dots.size(); ++i) {
            // Two triangles share the edge between corners 1 and 2. The second dot starts at
            // vertex 4 and uses 4, 5, 6 and 5, 7, 6; 110 dots need 440 vertices, well within
            // 16-bit indices.
            const quint16 first = quint16(i * 4);
            for (const quint16 corner : {0, 1, 2, 1, 3, 2})
                *index++ = quint16(first + corner);
        }
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new DotMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    auto *material = static_cast<DotMaterial *>(node->material());
    if (material->color != color_) {
        material->color = color_;
        node->markDirty(QSGNode::DirtyMaterial);
    }
    const double t = animated_ ? clock() : 0.0;
    const double w = width();
    const double h = height();
    static constexpr float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    auto *v = static_cast<DotVertex *>(node->geometry()->vertexData());
    for (const Particle &p : dots) {
        const QPointF at = position(p, t);
        const float x = float(at.x() * w);
        const float y = float(at.y() * h);
        // A point past the radius for the smoothed edge.
        const float reach = float(p.radius) + 1;
        for (const auto &corner : corners) {
            const float dx = corner[0] * reach;
            const float dy = corner[1] * reach;
            *v++ = {x + dx, y + dy, dx, dy, float(p.radius), float(p.alpha)};
        }
    }
    // The vertices were written in place, which the renderer does not notice until the geometry is
    // marked dirty.
    node->markDirty(QSGNode::DirtyGeometry);
    return node;
}
