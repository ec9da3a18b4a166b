#include "VoiceGlowLayerItem.h"

#include "VoiceGlowMaterial.h"

#include <QSGGeometryNode>

#include <algorithm>
#include <cmath>

namespace {

// The item's edges move on a grid of this many texture pixels: whole texture
// pixels keep the stretched texture's pixels where a texture of the whole
// area would have them, and a coarse grid keeps the texture's size steady
// while the glow breathes.
constexpr double gridTexels = 8;

} // namespace

VoiceGlowLayerItem::VoiceGlowLayerItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void VoiceGlowLayerItem::setArea(QSizeF area)
{
    if (area == area_)
        return;
    area_ = area;
    // A new area starts from nothing covered: the next frame sets the cover.
    setSize(QSizeF(0, 0));
    update();
}

void VoiceGlowLayerItem::show(const VoiceGlowShaderData &data)
{
    data_ = data;
    showing_ = true;
    cover(data.drawn());
    update();
}

void VoiceGlowLayerItem::clear()
{
    if (!showing_)
        return;
    showing_ = false;
    update();
}

void VoiceGlowLayerItem::cover(const QRectF &drawn)
{
    if (drawn.isEmpty()) {
        setSize(QSizeF(0, 0));
        return;
    }
    const double grid = gridTexels / detail_;
    const QRectF now(position(), size());
    // Outward to the grid; kept while it still holds what is drawn and is not
    // two steps too large on any side.
    const QRectF wanted(QPointF(std::floor(drawn.left() / grid) * grid, std::floor(drawn.top() / grid) * grid),
                        QPointF(std::ceil(drawn.right() / grid) * grid, std::ceil(drawn.bottom() / grid) * grid));
    const bool holds = !now.isEmpty() && now.contains(drawn);
    const bool tooLarge = wanted.left() - now.left() >= 2 * grid || wanted.top() - now.top() >= 2 * grid
                          || now.right() - wanted.right() >= 2 * grid || now.bottom() - wanted.bottom() >= 2 * grid;
    if (holds && !tooLarge)
        return;
    setPosition(wanted.topLeft());
    setSize(wanted.size());
}

QSGNode *VoiceGlowLayerItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (!showing_ || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) {
        node = new QSGGeometryNode;
        auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4);
        geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
        node->setGeometry(geometry);
        node->setFlag(QSGNode::OwnsGeometry);
        node->setMaterial(new VoiceGlowMaterial);
        node->setFlag(QSGNode::OwnsMaterial);
    }
    // Positions and, as the second attribute, the same points in the area's
    // space for the shader.
    QSGGeometry::TexturedPoint2D *v = node->geometry()->vertexDataAsTexturedPoint2D();
    const float w = float(width());
    const float h = float(height());
    const float x = float(this->x());
    const float y = float(this->y());
    v[0].set(0, 0, x, y);
    v[1].set(w, 0, x + w, y);
    v[2].set(0, h, x, y + h);
    v[3].set(w, h, x + w, y + h);
    node->markDirty(QSGNode::DirtyGeometry);
    static_cast<VoiceGlowMaterial *>(node->material())->data = data_;
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

void VoiceGlowLayerItem::setDetail(double fraction)
{
    fraction = std::clamp(std::isfinite(fraction) ? fraction : 1.0, 0.05, 1.0);
    if (fraction == detail_)
        return;
    detail_ = fraction;
    applyDetail();
}

void VoiceGlowLayerItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        applyDetail();
}

void VoiceGlowLayerItem::applyDetail()
{
    // The item's layer (as "layer.enabled" in QML) renders it into a texture.
    auto *layer = property("layer").value<QObject *>();
    if (!layer)
        return;
    const bool reduced = detail_ < 1;
    if (reduced) {
        const QSize texture(std::max(1, int(std::ceil(width() * detail_))),
                            std::max(1, int(std::ceil(height() * detail_))));
        layer->setProperty("textureSize", texture);
        layer->setProperty("smooth", true);
    }
    layer->setProperty("enabled", reduced);
}
