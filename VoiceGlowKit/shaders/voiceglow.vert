#version 440

layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 itemPoint;
layout(location = 0) out vec2 coord;

// The same block as the fragment stage's: OpenGL links them as one.
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 area;
    vec4 lengths;
    vec4 lobes[42];
    vec4 layers[3];
    vec4 masks[6];
    vec4 highlight[3];
    vec4 bloom;
    vec4 band;
    vec4 band2;
    vec4 bandY[15];
    vec4 strands[8];
    vec4 glowColor;
    vec4 wash[4];
} ubuf;

void main()
{
    // The item's own coordinates, in points: the renderer may have moved the
    // vertices into another item's space to batch them.
    coord = itemPoint;
    gl_Position = ubuf.qt_Matrix * qt_Vertex;
}
