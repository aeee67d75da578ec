// CMemDC: an off-screen drawing surface over a target device context; what is drawn on
// it is copied onto the target in one transfer when it goes away.
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

namespace vumo::statusmon {

class CMemDC {
public:
    explicit CMemDC(HDC target);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // Where to draw, in the target's coordinates.
    HDC Get() const { return m_bMemDC ? m_hMemDC : m_hTarget; }
    operator HDC() const { return Get(); }

private:
    HDC m_hTarget;
    HDC m_hMemDC = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOldBitmap = nullptr;
    RECT m_rect{};
    bool m_bMemDC = false;
};

// Paints 24-bit bottom-up rows of a `srcW` x `srcH` picture into the rectangle at (x, y)
// of `w` x `h` (stretched or squeezed to fit). Nothing for empty rows.
void PaintRows24(HDC dc, int x, int y, int w, int h, int srcW, int srcH, const std::vector<uint8_t>& rows);

} // namespace vumo::statusmon
