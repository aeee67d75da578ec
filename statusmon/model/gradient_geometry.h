// What CGradientProgressCtrl paints: the filled length, the colour bands and the
// background rectangle, computed from its range, position, flags and client size.
#pragma once
#include <cstdint>
#include <vector>

namespace vumo::statusmon {

using Colour = uint32_t; // 0x00BBGGRR

struct BandRect {
    int left, top, right, bottom;
    bool operator==(const BandRect&) const = default;
};

struct ColourBand {
    BandRect rc;
    Colour colour;
};

struct GradientState {
    int nLower = 0;
    int nUpper = 100;
    int nPos = 0;
    Colour crFrom = 0x0064FFFF;
    Colour crTo = 0x000000FF;
    Colour crBack = 0x00C0C0C0;
    bool bDrawNumber = false;
    bool bDrawGradient = true;
    bool bHorizontal = true;
    bool bReverse = false;
};

struct GradientPaint {
    bool bFaceOnly = false;        // the position is at or outside a bound: fill with the face colour
    bool bFaceUnderNumber = false; // no gradient but a number: face colour first
    int nLength = 0;               // filled length along the axis, truncated
    std::vector<ColourBand> bands; // in painting order
    bool bHasBackground = false;
    BandRect background{}; // the unfilled part, painted in crBack
    bool bDrawNumber = false;
};

// Plans the paint of a client area of `width` × `height`.
GradientPaint PlanGradientPaint(const GradientState& s, int width, int height);

// Colour of band `i` of `n` between `first` and `second`.
Colour BandColour(Colour first, Colour second, int n, int i);

} // namespace vumo::statusmon
