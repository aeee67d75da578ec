// Band geometry of the gradient progress bar.
#include "statusmon/model/gradient_geometry.h"
#include <algorithm>
#include <cstdlib>

namespace vumo::statusmon {
namespace {

// Picks one byte by shift 0, 8 or 16: from 0x00FF8040 a shift of 8 gives 0x80, that is 128.
int Component(Colour c, int shift)
{
    return int((c >> shift) & 0xFF);
}

} // namespace

// Blends each component in a straight line and cuts off fractions. From 200 to 100 with n = 100,
// band 25 gets 175. Band 0 has the first colour; n must not be 0.
Colour BandColour(Colour first, Colour second, int n, int i)
{
    Colour out = 0;
    for (int shift : {0, 8, 16}) {
        const int a = Component(first, shift), b = Component(second, shift);
        const int v = int(float(a) + float(b - a) / float(n) * float(i));
        out |= Colour(v & 0xFF) << shift;
    }
    return out;
}

GradientPaint PlanGradientPaint(const GradientState& s, int width, int height)
{
    GradientPaint p;
    // Both limits themselves give the plain face. Passing this test also means nUpper is above
    // nLower, so the division below has a positive divisor.
    if (!(s.nPos > s.nLower && s.nPos < s.nUpper)) {
        p.bFaceOnly = true;
        return p;
    }
    const int extent = s.bHorizontal ? width : height;
    // Position 25 of 0 to 100 on 200 pixels gives 50, or 150 when reversed.
    float length = float(s.nPos - s.nLower) / float(s.nUpper - s.nLower) * float(extent);
    if (s.bReverse) length = float(extent) - length;
    p.nLength = int(length);
    p.bDrawNumber = s.bDrawNumber;
    p.bFaceUnderNumber = s.bDrawNumber && !s.bDrawGradient;
    if (!s.bDrawGradient) return p;

    const Colour first = s.bReverse ? s.crTo : s.crFrom;
    const Colour second = s.bReverse ? s.crFrom : s.crTo;
    int n = 0;
    // One band per step of the component that differs most, so no component jumps by more than
    // about one: black to 0x0000FF gives 255 bands. On a shorter bar some bands have no width.
    for (int shift : {0, 8, 16}) n = std::max(n, std::abs(Component(first, shift) - Component(second, shift)));
    // Two equal colours still paint one band rather than nothing.
    n = std::max(n, 1);
    const float size = float(extent) / float(n);

    // Neighbours compute their common edge from the same product, which leaves no gap between
    // bands.
    auto band = [&](int i) {
        const int a = int(float(i) * size), b = int(float(i + 1) * size);
        BandRect rc = s.bHorizontal ? BandRect{a, 0, b, height + 1} : BandRect{0, a, width, b};
        p.bands.push_back({rc, BandColour(first, second, n, i)});
        return std::pair<int, int>{a, b};
    };
    if (!s.bReverse) {
        for (int i = 0; i < n; ++i) {
            const int farEdge = band(i).second;
            // The band that crosses the length is kept whole. With bands of 50 and length 60, the
            // second ends at 100 and the background starts there.
            if (farEdge > p.nLength) {
                p.bHasBackground = true;
                p.background =
                    s.bHorizontal ? BandRect{farEdge, 0, width, height} : BandRect{0, farEdge, width, height};
                break;
            }
        }
    } else {
        for (int i = n - 1; i >= 0; --i) {
            const int nearEdge = band(i).first;
            // Mirror case from the far end: with four bands of 50 and length 140, the band from
            // 100 to 150 is the last, and the background covers 0 to 100.
            if (nearEdge < p.nLength) {
                p.bHasBackground = true;
                p.background = s.bHorizontal ? BandRect{0, 0, nearEdge, height} : BandRect{0, 0, width, nearEdge};
                break;
            }
        }
    }
    return p;
}

} // namespace vumo::statusmon
