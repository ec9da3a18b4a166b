#pragma once

#include "VoiceGlowShaderData.h"

#include <QQuickItem>

// Draws one frame of the glow (its layers and band) over an area that starts
// at its parent's top left corner. The glow view feeds it a frame per display
// frame. The item covers only the part of the area where the frame draws
// anything (the glow hugs the bottom edge), so that the window fills no more
// pixels than the glow's; it grows at once and shrinks only by whole steps,
// so that its texture is seldom made anew.
class VoiceGlowLayerItem : public QQuickItem {
    Q_OBJECT
public:
    explicit VoiceGlowLayerItem(QQuickItem *parent = nullptr);

    // The area, from the parent's top left corner, that the frames describe.
    void setArea(QSizeF area);
    QSizeF area() const { return area_; }

    // Shows `data` from the next frame on.
    void show(const VoiceGlowShaderData &data);
    // Draws nothing from the next frame on.
    void clear();
    bool showing() const { return showing_; }

    // Draws into a texture of this fraction of the item's size, which the
    // window then stretches smoothly over the item: the glow holds no sharp
    // detail, and software rasterizers draw a fraction of the pixels far
    // faster. 1 draws every pixel directly.
    void setDetail(double fraction);
    double detail() const { return detail_; }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void cover(const QRectF &drawn);
    void applyDetail();

    VoiceGlowShaderData data_{};
    QSizeF area_;
    double detail_ = 1;
    bool showing_ = false;
};
