#include "VoiceGlowLayerItem.h"

#include "VoiceGlowMaterial.h"

#include <QSGGeometryNode>

#include <algorithm>
#include <cmath>

VoiceGlowLayerItem::VoiceGlowLayerItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void VoiceGlowLayerItem::show(const VoiceGlowShaderData &data)
{
    data_ = data;
    showing_ = true;
    update();
}

void VoiceGlowLayerItem::clear()
{
    if (!showing_)
        return;
    showing_ = false;
    update();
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
    // Positions and, as the second attribute, the same points in the item's
    // own space for the shader.
    QSGGeometry::TexturedPoint2D *v = node->geometry()->vertexDataAsTexturedPoint2D();
    const float w = float(width());
    const float h = float(height());
    v[0].set(0, 0, 0, 0);
    v[1].set(w, 0, w, 0);
    v[2].set(0, h, 0, h);
    v[3].set(w, h, w, h);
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
