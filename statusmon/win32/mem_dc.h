// CMemDC: an off-screen drawing surface over a target device context; what is drawn on
// it is copied onto the target in one transfer when it goes away.
#pragma once
#include <windows.h>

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

} // namespace vumo::statusmon
