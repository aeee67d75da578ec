// Off-screen drawing for flicker-free painting.
#include "statusmon/win32/mem_dc.h"

namespace vumo::statusmon {

// Collects drawing in a memory bitmap the size of the target's clip box, which the destructor
// copies back in one BitBlt. On a raster printer, or when the bitmap cannot be made, m_bMemDC
// stays false: Get() then hands out the target itself and the destructor does nothing.
CMemDC::CMemDC(HDC target) : m_hTarget(target)
{
    // Printers are drawn on directly.
    if (GetDeviceCaps(target, TECHNOLOGY) == DT_RASPRINTER) return;
    GetClipBox(target, &m_rect);
    const int w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    m_hMemDC = CreateCompatibleDC(target);
    m_hBitmap = m_hMemDC ? CreateCompatibleBitmap(target, w > 0 ? w : 1, h > 0 ? h : 1) : nullptr;
    if (!m_hBitmap) {
        if (m_hMemDC) DeleteDC(m_hMemDC);
        m_hMemDC = nullptr;
        return;
    }
    m_hOldBitmap = SelectObject(m_hMemDC, m_hBitmap);
    // Lets callers keep the target's coordinates: with a clip box starting at (100, 50), the point
    // (100, 50) lands on bitmap pixel (0, 0).
    SetWindowOrgEx(m_hMemDC, m_rect.left, m_rect.top, nullptr);
    m_bMemDC = true;
}

CMemDC::~CMemDC()
{
    if (!m_bMemDC) return;
    BitBlt(m_hTarget, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top, m_hMemDC,
           m_rect.left, m_rect.top, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a device context.
    SelectObject(m_hMemDC, m_hOldBitmap);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hMemDC);
}

void PaintRows24(HDC dc, int x, int y, int w, int h, int srcW, int srcH, const std::vector<uint8_t>& rows)
{
    if (rows.empty()) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = srcW;
    bi.bmiHeader.biHeight = srcH;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    // HALFTONE averages source pixels when scaling; a 1:1 copy has no use for it.
    if (w != srcW || h != srcH) SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, x, y, w, h, 0, 0, srcW, srcH, rows.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

} // namespace vumo::statusmon
