// The warning label's painting and flashing.
#include "fwupdater/win32/label_ctrl.h"
#include <commctrl.h>

namespace vumo::fwupdater {
namespace {
// Turns an existing static control into a label with its own colours, font and flashing by
// subclassing its window procedure. The setters store their value and then repaint or rebuild the
// font once a window is attached, and Paint draws from that stored state when Proc receives
// WM_PAINT. Colours and font may be set before SubclassWindow, but SetText and the flash timer
// need the window.
constexpr UINT_PTR kFlashTimer = 0x4C42;
constexpr UINT kFlashPeriodMs = 500;
} // namespace

CLabelCtrl::~CLabelCtrl()
{
    // WM_NCDESTROY clears m_hWnd, so this runs only while the window outlives the object. Left
    // attached, Proc would be called with a dangling pointer.
    if (m_hWnd) {
        KillTimer(m_hWnd, kFlashTimer);
        RemoveWindowSubclass(m_hWnd, Proc, 1);
    }
    if (m_hFont) DeleteObject(m_hFont);
    if (m_hBrush) DeleteObject(m_hBrush);
}

bool CLabelCtrl::SubclassWindow(HWND hWnd)
{
    // The object's address is the subclass data, so the object must not move while attached.
    if (!hWnd || !SetWindowSubclass(hWnd, Proc, 1, DWORD_PTR(this))) return false;
    m_hWnd = hWnd;
    RebuildFont();
    return true;
}

void CLabelCtrl::SetBkColor(COLORREF colour)
{
    m_crBack = colour;
    if (m_hBrush) DeleteObject(m_hBrush);
    m_hBrush = CreateSolidBrush(colour);
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CLabelCtrl::SetTextColor(COLORREF colour)
{
    m_crText = colour;
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CLabelCtrl::SetFontName(const std::wstring& face)
{
    m_face = face;
    RebuildFont();
}

void CLabelCtrl::SetFontSize(int points)
{
    m_nPoints = points;
    RebuildFont();
}

void CLabelCtrl::SetFontBold(bool bold)
{
    m_bBold = bold;
    RebuildFont();
}

void CLabelCtrl::SetText(const std::wstring& text)
{
    if (m_hWnd) SetWindowTextW(m_hWnd, text.c_str());
}

void CLabelCtrl::FlashText(bool flash)
{
    m_bFlash = flash;
    // Showing the text first keeps a stop during the hidden phase from leaving the label blank.
    m_bTextShown = true;
    if (!m_hWnd) return;
    if (flash)
        SetTimer(m_hWnd, kFlashTimer, kFlashPeriodMs, nullptr);
    else
        KillTimer(m_hWnd, kFlashTimer);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CLabelCtrl::RebuildFont()
{
    if (!m_hWnd) return;
    HDC dc = GetDC(m_hWnd);
    // A negative height asks for character height without internal leading: 12 points at 96 dpi
    // give -16.
    const int height = -MulDiv(m_nPoints, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(m_hWnd, dc);
    if (m_hFont) DeleteObject(m_hFont);
    m_hFont = CreateFontW(height, 0, 0, 0, m_bBold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, m_face.c_str());
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CLabelCtrl::Paint(HDC dc)
{
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    // Until SetBkColor makes a brush, the stock one stands in and is not owned here.
    HBRUSH brush = m_hBrush ? m_hBrush : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    FillRect(dc, &rc, brush);
    if (!m_bTextShown) return;
    wchar_t text[256];
    GetWindowTextW(m_hWnd, text, 256);
    SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, m_crText);
    HGDIOBJ old = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
    DrawTextW(dc, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old) SelectObject(dc, old);
}

LRESULT CALLBACK CLabelCtrl::Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) noexcept
{
    auto* self = reinterpret_cast<CLabelCtrl*>(data);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        self->Paint(dc);
        EndPaint(hWnd, &ps);
        return 0;
    }
    // Paint fills the whole client area, so skipping the erase avoids flicker.
    case WM_ERASEBKGND: return 1;
    case WM_TIMER:
        if (wParam == kFlashTimer) {
            self->m_bTextShown = !self->m_bTextShown;
            InvalidateRect(hWnd, nullptr, TRUE);
            return 0;
        }
        break;
    case WM_NCDESTROY:
        KillTimer(hWnd, kFlashTimer);
        RemoveWindowSubclass(hWnd, Proc, 1);
        self->m_hWnd = nullptr;
        break;
    default: break;
    }
    return DefSubclassProc(hWnd, msg, wParam, lParam);
}

} // namespace vumo::fwupdater
