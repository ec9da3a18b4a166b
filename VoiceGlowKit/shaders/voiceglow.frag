#version 440

// The glow's layers for one pixel: inner glow, stroke with its highlight,
// bloom under its mask, and the band (glow pass, four strands, core wash),
// composited back to front inside the rounded rectangle. Colours come
// premultiplied. The same formulas, in C++, are the tests' reference.

layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 fragColor;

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

// erf within 2e-4, with one exp and one sqrt.
float erfApprox(float x)
{
    float x2 = x * x;
    float t = 1.0 - exp(-x2 * (1.2732395 + 0.147 * x2) / (1.0 + 0.147 * x2));
    return sign(x) * sqrt(max(t, 0.0));
}

// A stroke of half width hw, blurred with spread s, at distance d.
float strokeCover(float d, float hw, float s)
{
    float k = 0.70710678 / max(s, 0.001);
    return 0.5 * (erfApprox((hw - d) * k) + erfApprox((hw + d) * k));
}

float ellipseFall(vec2 p, vec2 centre, vec2 radii, float fade)
{
    vec2 q = (p - centre) / max(radii, vec2(0.001));
    return 1.0 - smoothstep(1.0 - fade, 1.0, length(q));
}

// The seven lobes of one layer, blended by strength, premultiplied.
vec4 lobeField(int layer, vec2 p, float fade, float blur)
{
    vec3 colour = vec3(0.0);
    float sum = 0.0;
    float keep = 1.0;
    for (int i = 0; i < 7; ++i) {
        vec4 g = ubuf.lobes[(layer * 7 + i) * 2];
        vec4 c = ubuf.lobes[(layer * 7 + i) * 2 + 1];
        vec2 radii = g.zw * 0.5 + vec2(blur);
        // Outside its box a lobe adds nothing.
        if (any(greaterThanEqual(abs(p - g.xy), radii)))
            continue;
        float f = fade;
        if (blur > 0.0)
            f = min(fade + blur / max(min(radii.x, radii.y), 0.001), 1.0);
        float a = c.a * ellipseFall(p, g.xy, radii, f);
        colour += c.rgb * a;
        sum += a;
        keep *= 1.0 - a;
    }
    float alpha = 1.0 - keep;
    return sum > 0.0 ? vec4(colour / sum * alpha, alpha) : vec4(0.0);
}

float maskCover(int m, vec2 p)
{
    vec4 g = ubuf.masks[m * 2];
    vec4 s = ubuf.masks[m * 2 + 1];
    vec2 q = (p - g.xy) / max(g.zw, vec2(0.001));
    float cover = 1.0 - smoothstep(1.0 - s.x, 1.0, length(q));
    if (s.y >= 0.0)
        cover *= 1.0 - s.y * clamp((g.y - p.y) / max(g.w, 0.001), 0.0, 1.0);
    return cover;
}

// Distance from the rounded rectangle's edge, positive inside.
float edgeDistance(vec2 p)
{
    vec2 halfSize = ubuf.area.xy * 0.5;
    float r = min(max(ubuf.area.z, 0.0), min(halfSize.x, halfSize.y));
    vec2 d = abs(p - halfSize) - (halfSize - vec2(r));
    return -(length(max(d, vec2(0.0))) + min(max(d.x, d.y), 0.0) - r);
}

float bandHeight(int i)
{
    return ubuf.bandY[i / 4][i % 4];
}

// The curve's height at x, its slope there and how far x lies beyond its ends.
float curveAt(float x, out float slope, out float beyond)
{
    float span = max(ubuf.band.y - ubuf.band.x, 0.001);
    float step = span / 56.0;
    float u = (x - ubuf.band.x) / step;
    float uc = clamp(u, 0.0, 56.0);
    int i = int(min(floor(uc), 55.0));
    float f = uc - float(i);
    float y0 = bandHeight(i);
    float y1 = bandHeight(i + 1);
    slope = (y1 - y0) / step;
    beyond = (u - uc) * step;
    return mix(y0, y1, f);
}

float curveDistance(vec2 p, vec2 offset)
{
    float slope;
    float beyond;
    float y = curveAt(p.x - offset.x, slope, beyond) + offset.y;
    float across = (p.y - y) / sqrt(1.0 + slope * slope);
    return sqrt(across * across + beyond * beyond);
}

float endFade(float x)
{
    float t = (x - ubuf.band.x) / max(ubuf.band.y - ubuf.band.x, 0.001);
    if (t < 0.0 || t > 1.0)
        return 0.0;
    float tail = max(ubuf.band2.y, 0.001);
    return min(min(t / tail, (1.0 - t) / tail), 1.0);
}

vec4 over(vec4 top, vec4 below)
{
    return top + below * (1.0 - top.a);
}

vec4 bandLayer(vec2 p)
{
    vec4 result = vec4(0.0);
    float a = ubuf.band.z;
    // Far from the curve the strokes add nothing (their reach: band2.z).
    if (a > 0.0 && curveDistance(p, vec2(0.0)) < ubuf.band2.z) {
        float lineWidth = ubuf.band.w;
        float halfCore = ubuf.band2.x;
        float ends = endFade(p.x);
        float glow = a * 0.3 * ends * strokeCover(curveDistance(p, vec2(0.0)), 1.1 * lineWidth, 1.5 * halfCore);
        result = vec4(ubuf.glowColor.rgb * glow, glow);
        const vec2 passes[4] = vec2[4](vec2(1.0, 0.16), vec2(0.72, 0.2), vec2(0.46, 0.26), vec2(0.22, 0.34));
        vec4 strandsLayer = vec4(0.0);
        for (int s = 0; s < 4; ++s) {
            vec4 colour = ubuf.strands[s * 2];
            float d = curveDistance(p, ubuf.strands[s * 2 + 1].xy);
            for (int k = 0; k < 4; ++k) {
                float cover = strokeCover(d, max(lineWidth * passes[k].x, 0.6) * 0.5, 0.5 * halfCore);
                float alpha = colour.a * a * passes[k].y * cover * ends;
                strandsLayer = over(vec4(colour.rgb * alpha, alpha), strandsLayer);
            }
        }
        result = over(strandsLayer, result);
    }
    vec4 w = ubuf.wash[0];
    if (w.x > 0.0) {
        vec2 centre = ubuf.wash[1].xy;
        vec2 q = vec2(p.x - centre.x, (p.y - centre.y) * w.y / max(w.z, 0.001));
        float rho = length(q) / max(w.y, 0.001);
        vec4 stops = ubuf.wash[2];
        vec4 opacity = ubuf.wash[3];
        float g = 0.0;
        if (rho > stops.w)
            return result * ubuf.bloom.z;
        if (rho <= stops.y)
            g = opacity.x;
        else if (rho <= stops.z)
            g = mix(opacity.y, opacity.z, (rho - stops.y) / max(stops.z - stops.y, 0.0001));
        else if (rho <= stops.w)
            g = mix(opacity.z, opacity.w, (rho - stops.z) / max(stops.w - stops.z, 0.0001));
        float slope;
        float beyond;
        float y = curveAt(p.x, slope, beyond);
        float spread = 0.5 * w.w;
        float below = 0.5 * (1.0 + erfApprox((p.y - y) * 0.70710678 / spread));
        float inside = 1.0 - clamp(abs(beyond) / (2.0 * spread), 0.0, 1.0);
        float alpha = w.x * g * below * inside;
        result = over(vec4(alpha, alpha, alpha, alpha), result);
    }
    return result * ubuf.bloom.z;
}

void main()
{
    vec2 p = coord;
    if (p.y < ubuf.area.w) {
        fragColor = vec4(0.0);
        return;
    }
    float edge = edgeDistance(p);
    float clip = clamp(edge + 0.5, 0.0, 1.0);
    float inside = max(edge, 0.0);

    // Inner glow: the lobes, brightened toward white by the tone, under the
    // inner mask, strongest along the edge.
    vec4 inner = vec4(0.0);
    float innerMask = maskCover(0, p);
    if (innerMask > 0.0) {
        inner = lobeField(0, p, ubuf.layers[0].x, 0.0);
        if (inner.a > 0.0)
            inner.rgb = mix(inner.rgb / inner.a, vec3(1.0), ubuf.lengths.z * inner.a) * inner.a;
        inner *= innerMask * (0.4 + 0.6 * exp(-inside / max(ubuf.lengths.x, 0.001))) * ubuf.layers[0].y;
    }

    // Stroke: the lobes as a thin line along the edge, and the highlight.
    vec4 stroke = vec4(0.0);
    float strokeMask = maskCover(1, p);
    if (strokeMask > 0.0)
        stroke = lobeField(1, p, ubuf.layers[1].x, 0.0) * strokeMask * exp(-inside / max(ubuf.lengths.y, 0.001));
    vec4 h = ubuf.highlight[0];
    vec4 hs = ubuf.highlight[1];
    vec4 hs2 = ubuf.highlight[2];
    float hq = length((p - h.xy) / max(h.zw * 0.5, vec2(0.001)));
    float spot = clamp(hs.w * (1.0 - smoothstep(hs2.y, hs2.z, hq)) + hs2.x * (1.0 - smoothstep(hs2.z, 1.0, hq)),
                       0.0, 1.0);
    stroke = over(vec4(hs.rgb * spot, spot), stroke) * ubuf.layers[1].y;

    // Bloom: wider, blurred lobes under a mask of their own.
    vec4 bloomLayer = vec4(0.0);
    float bloomMask = maskCover(2, p);
    if (bloomMask > 0.0)
        bloomLayer = lobeField(2, p, ubuf.layers[2].x, ubuf.bloom.x) * bloomMask * ubuf.bloom.y;

    vec4 colour = over(bandLayer(p), over(bloomLayer, over(stroke, inner)));
    fragColor = colour * clip * ubuf.qt_Opacity;
}
