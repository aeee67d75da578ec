// Band painting of the gradient progress bar.
#include "statusmon/model/gradient_geometry.h"
#include <gtest/gtest.h>

namespace vumo::statusmon {
namespace {

TEST(GradientGeometry, HorizontalHalfWay)
{
    GradientState s;
    // Half of 255 is 127.5, which is cut to a length of 127.
    s.nPos = 50;
    s.crBack = 0x00112233;
    GradientPaint p = PlanGradientPaint(s, 255, 20);
    ASSERT_FALSE(p.bFaceOnly);
    EXPECT_EQ(p.nLength, 127);
    ASSERT_EQ(p.bands.size(), 128u); // bands 0..127: 127's right edge 128 passes the length
    // The bands reach one unit beyond the height of 20, whereas the background further down ends
    // at 20.
    EXPECT_EQ(p.bands[0].rc, (BandRect{0, 0, 1, 21}));
    EXPECT_EQ(p.bands[127].rc, (BandRect{127, 0, 128, 21}));
    EXPECT_EQ(p.bands[0].colour, 0x0064FFFFu);
    EXPECT_EQ(p.bands[127].colour, BandColour(0x0064FFFF, 0x000000FF, 255, 127));
    // Green falls and blue falls towards red 255, green 0, blue 0.
    EXPECT_EQ(p.bands[127].colour & 0xFF, 0xFFu);
    // The colours hold red in the lowest byte, then green, then blue. At band 127 of 255 green has
    // dropped from 255 to 128, and blue from 100 by 49.8 to 50.
    EXPECT_EQ((p.bands[127].colour >> 8) & 0xFF, 128u);
    EXPECT_EQ((p.bands[127].colour >> 16) & 0xFF, 50u);
    ASSERT_TRUE(p.bHasBackground);
    EXPECT_EQ(p.background, (BandRect{128, 0, 255, 20}));
}

TEST(GradientGeometry, VerticalReversedAsTheWaitDialog)
{
    GradientState s;
    // The position is 21 steps into a range of 42, so this is half way again and the length is 127
    // as before.
    s.nLower = 39;
    s.nUpper = 81;
    s.nPos = 60;
    s.bHorizontal = false;
    s.bReverse = true;
    GradientPaint p = PlanGradientPaint(s, 30, 255);
    EXPECT_EQ(p.nLength, 127);
    // Reversed painting starts at the bottom edge and works upwards, and the background takes the
    // 126 rows left above the last band.
    ASSERT_EQ(p.bands.size(), 129u); // 254 down to 126
    EXPECT_EQ(p.bands.front().rc, (BandRect{0, 254, 30, 255}));
    EXPECT_EQ(p.bands.back().rc, (BandRect{0, 126, 30, 127}));
    // The bottom band is the one closest to m_crFrom.
    EXPECT_EQ(p.bands.front().colour, BandColour(0x000000FF, 0x0064FFFF, 255, 254));
    EXPECT_EQ((p.bands.front().colour >> 8) & 0xFF, 254u);
    EXPECT_EQ(p.background, (BandRect{0, 0, 30, 126}));
}

TEST(GradientGeometry, BoundsAndFlags)
{
    GradientState s;
    // Positions on a bound or outside the range paint no bands at all, at the full end as well as
    // at the empty one.
    for (int pos : {0, 100, -5, 140}) {
        s.nPos = pos;
        EXPECT_TRUE(PlanGradientPaint(s, 100, 10).bFaceOnly) << pos;
    }
    // Equal bounds leave a range of zero, for which no length can be scaled. The plan falls back
    // to the face.
    s.nLower = s.nUpper = 100;
    s.nPos = 100;
    EXPECT_TRUE(PlanGradientPaint(s, 100, 10).bFaceOnly);

    GradientState n;
    n.nPos = 30;
    // With the gradient switched off no bands cover the area, so the face has to be painted
    // beneath the number.
    n.bDrawGradient = false;
    n.bDrawNumber = true;
    GradientPaint p = PlanGradientPaint(n, 100, 10);
    EXPECT_TRUE(p.bands.empty());
    EXPECT_TRUE(p.bFaceUnderNumber);
    EXPECT_TRUE(p.bDrawNumber);
}

TEST(GradientGeometry, NearlyFullPaintsEveryBandWithoutBackground)
{
    GradientState s;
    s.nPos = 99;
    s.crFrom = 0x00000000;
    s.crTo = 0x00000004; // four bands of 25 pixels
    GradientPaint p = PlanGradientPaint(s, 100, 10);
    EXPECT_EQ(p.nLength, 99);
    ASSERT_EQ(p.bands.size(), 4u);
    // The last band is painted whole although the length ends at 99, since bands are not cut to
    // the length.
    EXPECT_EQ(p.bands[3].rc, (BandRect{75, 0, 100, 11}));
    EXPECT_EQ(p.bands[3].colour, 3u);
    EXPECT_TRUE(p.bHasBackground); // 100 lies beyond 99
    // The background is reported but has no width, as it starts and ends at 100.
    EXPECT_EQ(p.background, (BandRect{100, 0, 100, 10}));
}

TEST(GradientGeometry, EqualColoursStillPaint)
{
    GradientState s;
    s.nPos = 50;
    s.crFrom = s.crTo = 0x00336699;
    GradientPaint p = PlanGradientPaint(s, 80, 10);
    // With no colour difference there are no steps to divide the width by. One band covers all 80
    // units, although the position is only half way.
    ASSERT_EQ(p.bands.size(), 1u);
    EXPECT_EQ(p.bands[0].colour, 0x00336699u);
    EXPECT_EQ(p.bands[0].rc, (BandRect{0, 0, 80, 11}));
}

} // namespace
} // namespace vumo::statusmon
