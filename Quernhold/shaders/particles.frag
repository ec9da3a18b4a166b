#version 440

// A round dot with a one-point soft edge, in the premultiplied colour.
layout(location = 0) in vec2 local;
layout(location = 1) in float radius;
layout(location = 2) in float alpha;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
} ubuf;

void main()
{
    float cover = clamp(radius + 0.5 - length(local), 0.0, 1.0);
    fragColor = ubuf.color * (alpha * cover * ubuf.qt_Opacity);
}
