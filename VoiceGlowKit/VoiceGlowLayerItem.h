#pragma once

#include "VoiceGlowShaderData.h"

#include <QQuickItem>

// Draws one frame of the glow (its layers and band) over its whole area. The
// glow view feeds it a frame per display frame.
class VoiceGlowLayerItem : public QQuickItem {
    Q_OBJECT
public:
    explicit VoiceGlowLayerItem(QQuickItem *parent = nullptr);

    // Shows `data` from the next frame on.
    void show(const VoiceGlowShaderData &data);
    // Draws nothing from the next frame on.
    void clear();
    bool showing() const { return showing_; }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    VoiceGlowShaderData data_{};
    bool showing_ = false;
};
