#pragma once

#include "VoiceColorMatrix.h"
#include "VoiceGlowConfig.h"
#include "VoiceGlowFrame.h"

#include <QPointF>
#include <QSizeF>

#include <array>
#include <vector>

// The luminous band near the bottom edge: a curve of 57 points that bulges
// up around the glow centre as the voice swells, stroked as a wide soft glow
// and four thin strands, with a soft white wash under it.
class VoiceGlowBand {
public:
    static constexpr int pointCount = 57;

    struct Look {
        std::array<double, 3> core;    // 0...255
        std::array<double, 3> fringeA; // mood colour 1
        std::array<double, 3> fringeB; // mood colour 0
        std::array<double, 3> fringeC; // mood colour 2
        double alphaFactor;
        static const Look &of(bool dark);
    };
    // Stroke passes of every strand, widest first.
    struct Pass {
        double width;
        double opacity;
    };
    static constexpr std::array<Pass, 4> passes = {{{1.0, 0.16}, {0.72, 0.2}, {0.46, 0.26}, {0.22, 0.34}}};

    struct Strand {
        VoiceColorMatrix::Rgb color;
        double alpha;
        double dx;
        double dy;
    };

    // What drawBand strokes; `visible` is false when nothing is drawn.
    struct Strokes {
        bool visible = false;
        double a = 0;        // alpha x the theme's factor
        double lineWidth = 0;
        double halfCore = 0;
        double tailFade = 0; // share of the span over which each end fades
        VoiceColorMatrix::Rgb glowColor{};
        std::array<Strand, 4> strands{};
    };

    // What drawCoreWash fills; `visible` is false when nothing is drawn.
    struct CoreWash {
        bool visible = false;
        double alpha = 0;
        double radius = 0;
        double height = 0;
        QPointF centre;
        double blur = 0;
        std::array<double, 4> stops{};   // positions 0...1 of the radial gradient
        std::array<double, 4> opacity{}; // white at these opacities
    };

    VoiceGlowBand(const VoiceGlowFrame &frame, const VoiceGlowConfig &config, QSizeF size);

    std::vector<QPointF> points() const;
    Strokes strokes() const;
    CoreWash coreWash() const;

    // A fringe colour tinted toward mood colour `index` and put through the
    // frame's colour matrix.
    VoiceColorMatrix::Rgb fringe(int index, const std::array<double, 3> &color) const;

private:
    const VoiceGlowFrame &frame_;
    const VoiceGlowConfig &config_;
    double cw_;
    double ch_;
};
