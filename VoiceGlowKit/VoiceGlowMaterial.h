#pragma once

#include "VoiceGlowShaderData.h"

#include <QSGMaterial>

// The scene-graph material that draws one frame of the glow with the
// compiled "voiceGlowLayer" shaders of the module.
class VoiceGlowMaterial : public QSGMaterial {
public:
    VoiceGlowMaterial();

    QSGMaterialType *type() const override;
    QSGMaterialShader *createShader(QSGRendererInterface::RenderMode renderMode) const override;
    int compare(const QSGMaterial *other) const override;

    VoiceGlowShaderData data;

    // Where the compiled shaders live; a build without them is broken.
    static QString shaderPath(const char *stage);
};
