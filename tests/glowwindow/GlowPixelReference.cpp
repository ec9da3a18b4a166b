/*
 * Computes in plain C++ the colour one pixel of the glow should have, from the same parameter
 * block the drawing uses. Three fields of soft ellipses (inner, stroke and bloom) are each limited
 * by an elliptical mask; a curved band with strands and a wash comes on top, and a rounded
 * rectangle clips the sum. Colours stay premultiplied between the steps, which the blending relies
 * on. The functions keep no state, so the result depends on the arguments alone.
 */
#include "GlowPixelReference.h"

#include <algorithm>
#include <cmath>

namespace {

using V4 = std::array<float, 4>;

// Eases from 0 at e0 to 1 at e1; a quarter of the way gives 0.0625 * 2.5 = 0.156. The edges must
// differ, as their difference is the divisor.
float smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}

// Approximates the error function in closed form, with the sign put back at the end because the
// formula sees only x squared. The max keeps a rounding error below zero out of the square root.
float erfApprox(float x)
{
    const float x2 = x * x;
    const float t = 1.0f - std::exp(-x2 * (1.2732395f + 0.147f * x2) / (1.0f + 0.147f * x2));
    return (x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f) * std::sqrt(std::max(t, 0.0f));
}

// Gives the cover at distance d from the middle of a line of half width hw, blurred by a Gaussian
// of deviation s; the constant is 1 / sqrt(2). With hw equal to s, the middle reaches about 0.68.
float strokeCover(float d, float hw, float s)
{
    const float k = 0.70710678f / std::max(s, 0.001f);
    return 0.5f * (erfApprox((hw - d) * k) + erfApprox((hw + d) * k));
}

// Full in the core and zero from the rim outward, with fade as the share of the radius that
// softens: at 0.4 the value is 1 up to 0.6 of the radius and 0.5 at 0.8.
float ellipseFall(float px, float py, float cx, float cy, float rx, float ry, float fade)
{
    const float qx = (px - cx) / std::max(rx, 0.001f);
    const float qy = (py - cy) / std::max(ry, 0.001f);
    return 1.0f - smoothstep(1.0f - fade, 1.0f, std::hypot(qx, qy));
}

V4 scaled(V4 v, float k)
{
    for (float &c : v)
        c *= k;
    return v;
}

// Source-over for premultiplied colours, which is why top is added unscaled. Alpha 0.5 over alpha
// 0.5 gives 0.75.
V4 over(const V4 &top, const V4 &below)
{
    V4 out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = top[i] + below[i] * (1 - top[3]);
    return out;
}

V4 lobeField(const VoiceGlowShaderData &d, int layer, float px, float py, float fade, float blur)
{
    float colour[3] = {0, 0, 0};
    float sum = 0;
    float keep = 1;
    for (int i = 0; i < 7; ++i) {
        // A lobe fills two neighbouring entries, geometry then colour, and a layer fills fourteen:
        // layer 1 starts at entry 14.
        const V4 &g = d.lobes[size_t((layer * 7 + i) * 2)];
        const V4 &c = d.lobes[size_t((layer * 7 + i) * 2 + 1)];
        const float rx = g[2] * 0.5f + blur;
        const float ry = g[3] * 0.5f + blur;
        if (std::abs(px - g[0]) >= rx || std::abs(py - g[1]) >= ry)
            continue;
        float f = fade;
        // The blur has already widened the radii, and here it also softens the rim: fade 0.5 with
        // blur 10 and a smaller radius of 40 becomes 0.75.
        if (blur > 0)
            f = std::min(fade + blur / std::max(std::min(rx, ry), 0.001f), 1.0f);
        const float a = c[3] * ellipseFall(px, py, g[0], g[1], rx, ry, f);
        for (int k = 0; k < 3; ++k)
            colour[k] += c[size_t(k)] * a;
        sum += a;
        keep *= 1 - a;
    }
    const float alpha = 1 - keep;
    // Without any lobe here the division below would be 0 / 0.
    if (!(sum > 0))
        return {0, 0, 0, 0};
    return {colour[0] / sum * alpha, colour[1] / sum * alpha, colour[2] / sum * alpha, alpha};
}

float maskCover(const VoiceGlowShaderData &d, int m, float px, float py)
{
    const V4 &g = d.masks[size_t(m * 2)];
    const V4 &s = d.masks[size_t(m * 2 + 1)];
    const float qx = (px - g[0]) / std::max(g[2], 0.001f);
    const float qy = (py - g[1]) / std::max(g[3], 0.001f);
    float cover = 1 - smoothstep(1 - s[0], 1, std::hypot(qx, qy));
    // Dims the part above the centre, in full one vertical radius up; a negative value turns this
    // off.
    if (s[1] >= 0)
        cover *= 1 - s[1] * std::clamp((g[1] - py) / std::max(g[3], 0.001f), 0.0f, 1.0f);
    return cover;
}

// Signed distance to the rounded rectangle, positive inside. For an area of 100 by 60 with radius
// 10, the centre gives 30. The radius is held to half the shorter side.
float edgeDistance(const VoiceGlowShaderData &d, float px, float py)
{
    const float hx = d.area[0] * 0.5f;
    const float hy = d.area[1] * 0.5f;
    const float r = std::min(std::max(d.area[2], 0.0f), std::min(hx, hy));
    const float dx = std::abs(px - hx) - (hx - r);
    const float dy = std::abs(py - hy) - (hy - r);
    const float outside = std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f) - r;
    return -outside;
}

// Heights are packed four to a vector: number 5 is bandY[1][1].
float bandHeight(const VoiceGlowShaderData &d, int i)
{
    return d.bandY[size_t(i / 4)][size_t(i % 4)];
}

// Interpolates among 57 heights, that is 56 segments. Past either end the height stays that of the
// end point, and beyond tells how far x overshoots, with its sign. Capping i at 55 keeps i + 1
// within the heights; at the right end f is then 1.
float curveAt(const VoiceGlowShaderData &d, float x, float &slope, float &beyond)
{
    const float span = std::max(d.band[1] - d.band[0], 0.001f);
    const float step = span / 56.0f;
    const float u = (x - d.band[0]) / step;
    const float uc = std::clamp(u, 0.0f, 56.0f);
    const int i = int(std::min(std::floor(uc), 55.0f));
    const float f = uc - float(i);
    const float y0 = bandHeight(d, i);
    const float y1 = bandHeight(d, i + 1);
    slope = (y1 - y0) / step;
    beyond = (u - uc) * step;
    return mixf(y0, y1, f);
}

// Turns the vertical gap into one across the line by the local slope, which is exact only for a
// straight line: a gap of 10 at slope 1 gives 7.07. Adding beyond rounds off the ends.
float curveDistance(const VoiceGlowShaderData &d, float px, float py, float ox, float oy)
{
    float slope;
    float beyond;
    const float y = curveAt(d, px - ox, slope, beyond) + oy;
    const float across = (py - y) / std::sqrt(1 + slope * slope);
    return std::sqrt(across * across + beyond * beyond);
}

// Rises from 0 at each end over a share of the span: with a tail of 0.2, a point 5 percent in gets
// 0.25.
float endFade(const VoiceGlowShaderData &d, float x)
{
    const float t = (x - d.band[0]) / std::max(d.band[1] - d.band[0], 0.001f);
    if (t < 0 || t > 1)
        return 0;
    const float tail = std::max(d.band2[1], 0.001f);
    return std::min(std::min(t / tail, (1 - t) / tail), 1.0f);
}

V4 bandLayer(const VoiceGlowShaderData &d, float px, float py)
{
    V4 result = {0, 0, 0, 0};
    const float a = d.band[2];
    // The cut-off measures from the middle curve, so it also ends strands that are offset from it.
    if (a > 0 && curveDistance(d, px, py, 0, 0) < d.band2[2]) {
        const float lineWidth = d.band[3];
        const float halfCore = d.band2[0];
        const float ends = endFade(d, px);
        const float glow =
            a * 0.3f * ends * strokeCover(curveDistance(d, px, py, 0, 0), 1.1f * lineWidth, 1.5f * halfCore);
        result = {d.glowColor[0] * glow, d.glowColor[1] * glow, d.glowColor[2] * glow, glow};
        // Width factor and opacity of each pass: narrower passes are denser and land on top, which
        // builds a bright core.
        const float passes[4][2] = {{1.0f, 0.16f}, {0.72f, 0.2f}, {0.46f, 0.26f}, {0.22f, 0.34f}};
        V4 strands = {0, 0, 0, 0};
        for (int s = 0; s < 4; ++s) {
            const V4 &colour = d.strands[size_t(s * 2)];
            const V4 &offset = d.strands[size_t(s * 2 + 1)];
            const float dist = curveDistance(d, px, py, offset[0], offset[1]);
            for (const auto &pass : passes) {
                const float cover = strokeCover(dist, std::max(lineWidth * pass[0], 0.6f) * 0.5f, 0.5f * halfCore);
                const float alpha = colour[3] * a * pass[1] * cover * ends;
                strands = over({colour[0] * alpha, colour[1] * alpha, colour[2] * alpha, alpha}, strands);
            }
        }
        result = over(strands, result);
    }
    const V4 &w = d.wash[0];
    if (w[0] > 0) {
        const V4 &centre = d.wash[1];
        const float qx = px - centre[0];
        const float qy = (py - centre[1]) * w[1] / std::max(w[2], 0.001f);
        const float rho = std::hypot(qx, qy) / std::max(w[1], 0.001f);
        const V4 &stops = d.wash[2];
        const V4 &opacity = d.wash[3];
        float g = 0;
        if (rho > stops[3])
            return scaled(result, d.bloom[2]);
        if (rho <= stops[1])
            g = opacity[0];
        else if (rho <= stops[2])
            g = mixf(opacity[1], opacity[2], (rho - stops[1]) / std::max(stops[2] - stops[1], 0.0001f));
        else if (rho <= stops[3])
            g = mixf(opacity[2], opacity[3], (rho - stops[2]) / std::max(stops[3] - stops[2], 0.0001f));
        // The wash is white, half strength on the curve and fuller below it, and fades to nothing
        // at w[3] past the curve's ends.
        float slope;
        float beyond;
        const float y = curveAt(d, px, slope, beyond);
        const float spread = 0.5f * w[3];
        const float below = 0.5f * (1 + erfApprox((py - y) * 0.70710678f / spread));
        const float inside = 1 - std::clamp(std::abs(beyond) / (2 * spread), 0.0f, 1.0f);
        const float alpha = w[0] * g * below * inside;
        result = over({alpha, alpha, alpha, alpha}, result);
    }
    return scaled(result, d.bloom[2]);
}

} // namespace

std::array<float, 4> glowPixel(const VoiceGlowShaderData &d, float px, float py)
{
    if (py < d.area[3])
        return {0, 0, 0, 0};
    const float edge = edgeDistance(d, px, py);
    // A ramp one unit wide smooths the clip: 0 half a unit outside the edge, 0.5 on it, 1 half a
    // unit inside.
    const float clip = std::clamp(edge + 0.5f, 0.0f, 1.0f);
    const float inside = std::max(edge, 0.0f);

    V4 inner = {0, 0, 0, 0};
    const float innerMask = maskCover(d, 0, px, py);
    if (innerMask > 0) {
        inner = lobeField(d, 0, px, py, d.layers[0][0], 0);
        if (inner[3] > 0) {
            // Whitening needs the plain colour, so alpha is divided out, the mix grows with alpha,
            // and alpha is multiplied back in.
            for (size_t k = 0; k < 3; ++k)
                inner[k] = mixf(inner[k] / inner[3], 1.0f, d.lengths[2] * inner[3]) * inner[3];
        }
        inner = scaled(inner, innerMask * (0.4f + 0.6f * std::exp(-inside / std::max(d.lengths[0], 0.001f)))
                                  * d.layers[0][1]);
    }

    V4 stroke = {0, 0, 0, 0};
    const float strokeMask = maskCover(d, 1, px, py);
    if (strokeMask > 0)
        stroke = scaled(lobeField(d, 1, px, py, d.layers[1][0], 0),
                        strokeMask * std::exp(-inside / std::max(d.lengths[1], 0.001f)));
    const V4 &h = d.highlight[0];
    const V4 &hs = d.highlight[1];
    const V4 &hs2 = d.highlight[2];
    const float hq = std::hypot((px - h[0]) / std::max(h[2] * 0.5f, 0.001f), (py - h[1]) / std::max(h[3] * 0.5f, 0.001f));
    // Two falloffs add up to the spot: one ends at hs2[2], the other runs from there to the rim,
    // where hq is 1.
    const float spot = std::clamp(hs[3] * (1 - smoothstep(hs2[1], hs2[2], hq)) + hs2[0] * (1 - smoothstep(hs2[2], 1, hq)),
                                  0.0f, 1.0f);
    // Joining the highlight before scaling lets layers[1][1] dim both; it shows even where the
    // stroke's mask is zero.
    stroke = scaled(over({hs[0] * spot, hs[1] * spot, hs[2] * spot, spot}, stroke), d.layers[1][1]);

    V4 bloom = {0, 0, 0, 0};
    const float bloomMask = maskCover(d, 2, px, py);
    if (bloomMask > 0)
        bloom = scaled(lobeField(d, 2, px, py, d.layers[2][0], d.bloom[0]), bloomMask * d.bloom[1]);

    const V4 colour = over(bandLayer(d, px, py), over(bloom, over(stroke, inner)));
    return scaled(colour, clip);
}
