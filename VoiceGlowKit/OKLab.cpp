/*
 * Converts colours between sRGB and OKLab. The constructor linearises the channels, mixes them
 * into three responses, takes their cube roots and mixes those into l, a and b; color() takes the
 * same steps backwards.
 */
#include "OKLab.h"

#include <algorithm>
#include <cmath>

namespace {

// The sRGB transfer curve, with a straight piece near black: 0.5 decodes to about 0.214.
double decode(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encode(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

} // namespace

OKLab::OKLab(const VoiceGlowColor &color)
{
    const double r = decode(color.r / 255);
    const double g = decode(color.g / 255);
    const double bl = decode(color.b / 255);
    // std::cbrt accepts the negative sums that unclamped input can give, where std::pow would
    // return NaN. Each row sums to 1, so a grey has equal responses and a and b near 0.
    const double lc = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl);
    const double mc = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl);
    const double sc = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl);
    l = 0.2104542553 * lc + 0.7936177850 * mc - 0.0040720468 * sc;
    a = 1.9779984951 * lc - 2.4285922050 * mc + 0.4505937099 * sc;
    b = 0.0259040371 * lc + 0.7827717662 * mc - 0.8086757660 * sc;
}

VoiceGlowColor OKLab::color() const
{
    const double lc = l + 0.3963377774 * a + 0.2158037573 * b;
    const double mc = l - 0.1055613458 * a - 0.0638541728 * b;
    const double sc = l - 0.0894841775 * a - 1.2914855480 * b;
    const double lin[3] = {lc * lc * lc, mc * mc * mc, sc * sc * sc};
    const double r = 4.0767416621 * lin[0] - 3.3077115913 * lin[1] + 0.2309699292 * lin[2];
    const double g = -1.2684380046 * lin[0] + 2.6097574011 * lin[1] - 0.3413193965 * lin[2];
    const double bl = -0.0041960863 * lin[0] - 0.7034186147 * lin[1] + 1.7076147010 * lin[2];
    auto out = [](double c) { return encode(std::clamp(c, 0.0, 1.0)) * 255; };
    return {out(r), out(g), out(bl)};
}
