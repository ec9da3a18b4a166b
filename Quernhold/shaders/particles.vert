#version 440

// One corner of one dot's square, placed by the item.
layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec4 dot; // xy: the corner's offset from the centre; z: radius; w: alpha
layout(location = 0) out vec2 local;
layout(location = 1) out float radius;
layout(location = 2) out float alpha;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
} ubuf;

void main()
{
    local = dot.xy;
    radius = dot.z;
    alpha = dot.w;
    gl_Position = ubuf.qt_Matrix * qt_Vertex;
}
