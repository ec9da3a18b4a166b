/*
 * Looks up a glow's tunables by type and background. Two static tables pair a member pointer with
 * the values for each type, and the first resolve() walks them to fill a VoiceGeometry. The second
 * lays the caller's overrides over that result and only then multiplies the lengths by the scale,
 * so overrides are given at scale 1, like the table values.
 */
#include "VoiceGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Marks a table cell without a value. It has to be tested with std::isnan, because NaN does not
// even equal itself.
constexpr double empty = std::numeric_limits<double>::quiet_NaN();

// One cell of the table: the value on a dark and on a light background.
struct Cell {
    double dark;
    double light;
    // Left implicit so that a table entry can be a bare number when both backgrounds share it.
    constexpr Cell(double both)
        : dark(both)
        , light(both)
    {
    }
    constexpr Cell(double dark, double light)
        : dark(dark)
        , light(light)
    {
    }
    double at(bool isDark) const { return isDark ? dark : light; }
};

// The member pointer names the field that a row fills, so a further tunable needs a row here and
// no code in resolve(). A field without a row keeps its default from the struct.
struct Row {
    double VoiceGeometry::*field;
    Cell standard, pill, mobile;
};

struct OptionalRow {
    std::optional<double> VoiceGeometry::*field;
    Cell standard, pill, mobile;
};

using G = VoiceGeometry;

// Cells run standard, pill, mobile, and a braced pair is dark, then light: `reach` is 1.2 on dark
// and 1.8 on light for standard, but 1.35 on both for pill.
const Row rows[] = {
    {&G::scale, 1, 0.45, 1.25},
    {&G::glowSize, 1, 0.95, 1},
    {&G::strokeOpacity, 1, 1.2, 1},
    {&G::innerOpacity, 1, 0.85, 1},
    {&G::bloomOpacity, 1, 1, 1},
    {&G::idle, 0.18, 0.18, 0.18},
    {&G::reach, {1.2, 1.8}, 1.35, 3},
    {&G::spread, {1.05, 0.8}, 1.1, 0.45},
    {&G::flow, 48, 0, 60},
    {&G::bend, 60, 23, 70},
    {&G::bandStrength, {1.55, 1.7}, {1.55, 2}, {1.8, 1.7}},
    {&G::bandWidth, 2.15, 1.85, 2.4},
    {&G::bandPosition, 0.35, 0.35, 0.35},
    {&G::bandCurve, 1.75, 1.95, 1.55},
    {&G::bandSpread, 0.87, 0.38, 0.9},
    {&G::bandSkew, 0.12, 0.12, 0.12},
    {&G::bandOffset, -27, -16, -50},
    {&G::bandTail, 0.59, 0, 0.62},
    {&G::bandTailPosition, 0.67, 0.67, 0.42},
    {&G::bandTailCurve, 2.4, 2.4, 2.7},
    {&G::bandTailOverflow, 15, 15, 22},
    {&G::bandAberration, 0.89, 0.89, 0.89},
    {&G::glowWidth, 0.65, 0.65, 1.15},
    {&G::glowHeight, 1.25, 0.95, 2.1},
    {&G::lobeSpacing, 0.85, 0.45, 1.35},
    {&G::rangeWidth, 0.75, 0.8, 1.25},
    {&G::rangeHeight, 1, 0.7, 1.2},
    {&G::softness, 1.07, 0.88, 1.1},
    {&G::coreSize, 1, 0.25, 1},
    {&G::coreLight, {0, 1.8}, {0, 1.8}, {0, 1.8}},
    {&G::coreLightWidth, 1, 1, 1},
    {&G::coreLightHeight, 1, 1, 1},
    {&G::strokeScale, 1, 1.25, 1},
    {&G::innerScale, 1, 0.95, 1},
    {&G::innerHeight, 1, 1, 1},
    {&G::bloomScale, 1, 1.05, 1},
    {&G::bloomHeight, 1, 2.25, 1},
};

// A row may leave out a background or a type: brightness is set for dark only, strength for mobile
// only.
const OptionalRow optionalRows[] = {
    {&G::brightness, {1.15, empty}, {1.35, empty}, {1.2, empty}},
    {&G::saturation, empty, {1.5, empty}, {1.5, empty}},
    {&G::strength, empty, empty, 1},
};

template<typename R>
const Cell &cellOf(const R &row, VoiceGlowType type)
{
    switch (type) {
    case VoiceGlowType::pill:
        return row.pill;
    case VoiceGlowType::mobile:
        return row.mobile;
    case VoiceGlowType::standard:
        break;
    }
    return row.standard;
}

} // namespace

VoiceGeometry VoiceGeometry::resolve(VoiceGlowType type, bool dark)
{
    VoiceGeometry g;
    for (const Row &row : rows)
        g.*row.field = cellOf(row, type).at(dark);
    for (const OptionalRow &row : optionalRows) {
        const double value = cellOf(row, type).at(dark);
        g.*row.field = std::isnan(value) ? std::nullopt : std::optional<double>(value);
    }
    return g;
}

VoiceGeometry VoiceGeometry::resolve(VoiceGlowType type, bool dark, const VoiceGlowOptions &options)
{
    VoiceGeometry g = resolve(type, dark);
    // An option replaces the type's own scale and does not multiply it. The floor keeps a zero or
    // negative scale from collapsing or mirroring the lengths.
    const double s = std::max(options.scale.value_or(g.scale), 0.05);
    g.scale = s;
    g.reach = options.reach.value_or(g.reach);
    g.spread = options.spread.value_or(g.spread);
    g.bandStrength = options.bandStrength.value_or(g.bandStrength);
    g.flow = options.flow.value_or(g.flow);
    g.bend = options.bend.value_or(g.bend);
    g.bandWidth = options.bandWidth.value_or(g.bandWidth);
    // Opacities, curves and strengths are not lengths and stay as they are. A pill at its own
    // scale of 0.45 gets a bandOffset of -16 * 0.45 = -7.2.
    for (double VoiceGeometry::*length :
         {&G::glowSize, &G::flow, &G::bend, &G::bandWidth, &G::bandOffset, &G::bandTailOverflow, &G::glowWidth,
          &G::glowHeight, &G::lobeSpacing, &G::rangeWidth, &G::rangeHeight, &G::coreSize}) {
        g.*length *= s;
    }
    return g;
}
