// The gradient bar's painting on a real device context: band colours, background and
// the face colour at a bound.
#include "statusmon/win32/gradient_progress.h"
#include <gtest/gtest.h>
#include <utility>

namespace vumo::statusmon {
namespace {

struct Surface {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp;
    HGDIOBJ old;
    Surface(int w, int h)
    {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bmp);
    }
    ~Surface()
    {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

TEST(GradientPaint, HorizontalHalfWay)
{
    Surface s(255, 10);
    CGradientProgressCtrl bar;
    bar.m_crBack = RGB(1, 2, 3);
    bar.SetRange(0, 100);
    bar.SetPos(50);
    bar.Paint(s.dc, 255, 10);
    EXPECT_EQ(GetPixel(s.dc, 0, 5), RGB(255, 255, 100));
    EXPECT_EQ(GetPixel(s.dc, 127, 5), RGB(255, 128, 50));
    EXPECT_EQ(GetPixel(s.dc, 128, 5), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(s.dc, 254, 5), RGB(1, 2, 3));
}

TEST(GradientPaint, VerticalReversedAndBounds)
{
    Surface s(10, 255);
    CGradientProgressCtrl bar;
    bar.m_crBack = RGB(1, 2, 3);
    bar.m_bHorizontal = FALSE;
    bar.m_bReverse = TRUE;
    bar.SetRange(39, 81);
    bar.SetPos(60);
    bar.Paint(s.dc, 10, 255);
    EXPECT_EQ(GetPixel(s.dc, 5, 254), RGB(255, 254, 99)); // bottom band: next to m_crFrom
    EXPECT_EQ(GetPixel(s.dc, 5, 126) == RGB(1, 2, 3), false);
    EXPECT_EQ(GetPixel(s.dc, 5, 125), RGB(1, 2, 3));

    bar.SetPos(81); // at the upper bound: the face colour only
    bar.Paint(s.dc, 10, 255);
    EXPECT_EQ(GetPixel(s.dc, 5, 254), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(bar.GetPos(), 81);
}

TEST(GradientPaint, FrameAroundTheWholeRange)
{
    Surface s(10, 255);
    CGradientProgressCtrl bar;
    bar.m_crBack = RGB(1, 2, 3);
    bar.m_bHorizontal = FALSE;
    bar.m_bReverse = TRUE;
    bar.m_bDrawFrame = TRUE;
    bar.SetRange(39, 81);
    bar.SetPos(60);
    bar.Paint(s.dc, 10, 255);
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {0, 254}, {9, 254}, {0, 127}, {5, 0}, {5, 254}})
        EXPECT_EQ(GetPixel(s.dc, x, y), frame) << x << "," << y;
    EXPECT_EQ(GetPixel(s.dc, 5, 253), RGB(255, 254, 99)); // the bottom band, inside the frame
    EXPECT_EQ(GetPixel(s.dc, 5, 1), RGB(1, 2, 3));        // the unfilled top, inside the frame

    bar.SetPos(81); // at the upper bound the face fills the inside; the frame stays
    bar.Paint(s.dc, 10, 255);
    EXPECT_EQ(GetPixel(s.dc, 5, 253), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetPixel(s.dc, 0, 127), frame);
}

} // namespace
} // namespace vumo::statusmon
