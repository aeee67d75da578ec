// The gradient bar's painting on a real device context: band colours, background and
// the face colour at a bound.
#include "statusmon/win32/gradient_progress.h"
#include <gtest/gtest.h>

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

} // namespace
} // namespace vumo::statusmon
