#include "VoiceGlowLayerItem.h"

#include "VoiceGlowMaterial.h"

#include <QSGGeometryNode>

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
