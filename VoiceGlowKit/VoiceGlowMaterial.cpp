/*
 * Connects one frame of glow data to Qt's scene graph. The material carries the data and creates a
 * shader object, which loads the compiled stages and copies the matrix, the opacity and the frame
 * into the uniform buffer at fixed offsets. These offsets and the layout of VoiceGlowShaderData
 * must match the shader's uniform block.
 */
#include "VoiceGlowMaterial.h"

#include <QFile>
#include <QSGMaterialShader>

#include <cstring>

namespace {

// The uniform block: the matrix and opacity that every item shader starts
// with, then the frame.
constexpr int matrixOffset = 0;
constexpr int opacityOffset = 64;
// The opacity ends at byte 68, but std140 aligns a vec4 to 16 bytes, so the frame starts at 80.
constexpr int dataOffset = 80;

class VoiceGlowShader : public QSGMaterialShader {
public:
    VoiceGlowShader()
    {
        setShaderFileName(VertexStage, VoiceGlowMaterial::shaderPath("vert"));
        setShaderFileName(FragmentStage, VoiceGlowMaterial::shaderPath("frag"));
    }

    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        QByteArray *buffer = state.uniformData();
        Q_ASSERT(buffer->size() >= dataOffset + int(sizeof(VoiceGlowShaderData)));
        // Matrix and opacity are written only when they changed; the buffer keeps their earlier
        // values.
        if (state.isMatrixDirty()) {
            const QMatrix4x4 matrix = state.combinedMatrix();
            std::memcpy(buffer->data() + matrixOffset, matrix.constData(), 64);
        }
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(buffer->data() + opacityOffset, &opacity, sizeof(float));
        }
        const auto *material = static_cast<VoiceGlowMaterial *>(newMaterial);
        // Copied on each call, since the frame's data has no dirty flag of its own here.
        std::memcpy(buffer->data() + dataOffset, &material->data, sizeof(VoiceGlowShaderData));
        return true;
    }
};

} // namespace

VoiceGlowMaterial::VoiceGlowMaterial()
{
    setFlag(Blending, true);
}

QString VoiceGlowMaterial::shaderPath(const char *stage)
{
    // Looked up once, on the first call; a missing fragment shader ends the program.
    static const bool present = QFile::exists(QStringLiteral(":/VoiceGlowKit/shaders/voiceglow.frag.qsb"));
    if (!present)
        qFatal("unable to find bundle named Quernhold_VoiceGlowKit");
    return QStringLiteral(":/VoiceGlowKit/shaders/voiceglow.%1.qsb").arg(QLatin1String(stage));
}

QSGMaterialType *VoiceGlowMaterial::type() const
{
    // The scene graph tells material types apart by this address, so all glows must return the
    // same one.
    static QSGMaterialType type;
    return &type;
}

QSGMaterialShader *VoiceGlowMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new VoiceGlowShader;
}

int VoiceGlowMaterial::compare(const QSGMaterial *other) const
{
    // Each glow draws its own frame: never batched with another.
    return this == other ? 0 : (this < other ? -1 : 1);
}
