// CGradientProgressCtrl: a progress bar whose filled part is painted as a colour gradient,
// horizontally or vertically, from either end. Attach it to a progress bar of a dialog.
#pragma once
#include "statusmon/model/gradient_geometry.h"
#include <windows.h>

namespace vumo::statusmon {

class CGradientProgressCtrl {
public:
    CGradientProgressCtrl();
    ~CGradientProgressCtrl();
    CGradientProgressCtrl(const CGradientProgressCtrl&) = delete;
    CGradientProgressCtrl& operator=(const CGradientProgressCtrl&) = delete;

    // Takes over painting of the progress bar `control`.
    bool SubclassWindow(HWND control);
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Stores both bounds, sets the position to the upper bound, passes the range on.
    void SetRange(int nLower, int nUpper);
    // Stores the position and passes it on.
    void SetPos(int nPos);
    int GetPos() const { return m_nPos; }
    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }

    // Paints the bar into `dc` over a client area of `width` × `height`; with `m_bDrawFrame`
    // the bar fills the area inside a one-pixel frame in the window-frame colour.
    void Paint(HDC dc, int width, int height) const;

    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    COLORREF m_crFrom = RGB(255, 255, 100);
    COLORREF m_crTo = RGB(255, 0, 0);
    COLORREF m_crBack;
    COLORREF m_crText = RGB(255, 255, 255);
    BOOL m_bDrawNumber = FALSE;
    BOOL m_bDrawGradient = TRUE;
    BOOL m_bHorizontal = TRUE;
    BOOL m_bReverse = FALSE;
    BOOL m_bDrawFrame = FALSE;

private:
    // The bar itself over `w` × `h` pixels starting `inset` pixels from the top left.
    void PaintBar(HDC dc, int inset, int w, int h) const;
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self) noexcept;
    HWND m_hWnd = nullptr;
};

} // namespace vumo::statusmon
