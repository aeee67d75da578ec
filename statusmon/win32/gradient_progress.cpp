// Gradient progress bar: the band plan of the model painted off-screen.
#include "statusmon/win32/gradient_progress.h"
#include "statusmon/win32/mem_dc.h"
#include <commctrl.h>
#include <cwchar>

namespace vumo::statusmon {
namespace {

// Windows identifies a subclass by procedure and id together, so attaching and removing must use
// the same pair.
constexpr UINT_PTR kSubclassId = 0x6772; // 'gr'

// An opaque ExtTextOutW with no text fills the rectangle with the background colour, so no brush
// has to be created and deleted. The DC keeps that background colour afterwards.
void Fill(HDC dc, const RECT& rc, COLORREF colour)
{
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

RECT ToRect(const BandRect& b)
{
    return RECT{b.left, b.top, b.right, b.bottom};
}

} // namespace

CGradientProgressCtrl::CGradientProgressCtrl() : m_crBack(GetSysColor(COLOR_BTNFACE)) { }

CGradientProgressCtrl::~CGradientProgressCtrl()
{
    // The subclass data is a raw pointer to this object, so a control that is still alive must be
    // detached before the object goes.
    if (m_hWnd) RemoveWindowSubclass(m_hWnd, SubclassProc, kSubclassId);
}

bool CGradientProgressCtrl::SubclassWindow(HWND control)
{
    if (!control || !SetWindowSubclass(control, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    m_hWnd = control;
    return true;
}

// The position jumps to the upper bound, so a caller that wants another position must call SetPos
// after this, not before.
void CGradientProgressCtrl::SetRange(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_nPos = nUpper;
    if (m_hWnd) SendMessageW(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(WORD(nLower), WORD(nUpper)));
}

void CGradientProgressCtrl::SetPos(int nPos)
{
    m_nPos = nPos;
    if (m_hWnd) {
        SendMessageW(m_hWnd, PBM_SETPOS, WPARAM(nPos), 0);
        // No erase is requested, since WM_PAINT covers the whole bar; this avoids flicker.
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CGradientProgressCtrl::Paint(HDC dc, int width, int height) const
{
    // The frame shows the whole range, so the level can be judged against it. It is drawn
    // after the bar, whose off-screen copy covers the whole area.
    const bool bFrame = m_bDrawFrame && width > 2 && height > 2;
    const int inset = bFrame ? 1 : 0;
    PaintBar(dc, inset, width - 2 * inset, height - 2 * inset);
    if (bFrame) {
        const RECT outer{0, 0, width, height};
        FrameRect(dc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
    }
}

void CGradientProgressCtrl::PaintBar(HDC dc, int inset, int w, int h) const
{
    GradientState s;
    s.nLower = m_nLower;
    s.nUpper = m_nUpper;
    s.nPos = m_nPos;
    s.crFrom = m_crFrom;
    s.crTo = m_crTo;
    s.crBack = m_crBack;
    s.bDrawNumber = m_bDrawNumber != FALSE;
    s.bDrawGradient = m_bDrawGradient != FALSE;
    s.bHorizontal = m_bHorizontal != FALSE;
    s.bReverse = m_bReverse != FALSE;
    const GradientPaint plan = PlanGradientPaint(s, w, h);
    const RECT client{inset, inset, inset + w, inset + h};
    auto inner = [inset](const BandRect& b) {
        RECT rc = ToRect(b);
        OffsetRect(&rc, inset, inset);
        return rc;
    };
    if (plan.bFaceOnly) {
        Fill(dc, client, GetSysColor(COLOR_BTNFACE));
        return;
    }
    if (!plan.bands.empty()) {
        CMemDC mem(dc);
        for (const ColourBand& b : plan.bands) Fill(mem, inner(b.rc), b.colour);
        if (plan.bHasBackground) Fill(mem, inner(plan.background), m_crBack);
    }
    if (plan.bDrawNumber) {
        if (plan.bFaceUnderNumber) Fill(dc, client, GetSysColor(COLOR_BTNFACE));
        wchar_t text[16];
        std::swprintf(text, 16, L"%d", m_nPos);
        RECT rc = client;
        SetTextColor(dc, m_crText);
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text, -1, &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
}

LRESULT CALLBACK CGradientProgressCtrl::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                     DWORD_PTR selfPtr) noexcept
{
    auto* self = reinterpret_cast<CGradientProgressCtrl*>(selfPtr);
    switch (msg) {
    case WM_ERASEBKGND: return TRUE; // painted whole in WM_PAINT
    case WM_PAINT: {
        // The message isn't passed on, so the progress bar's own painting never runs.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        self->Paint(dc, rc.right - rc.left, rc.bottom - rc.top);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_NCDESTROY:
        // The window is going away: the subclass is removed and the handle cleared, so the
        // destructor won't touch a dead window. The message still goes on to the default handling.
        RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
        self->m_hWnd = nullptr;
        break;
    default: break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

} // namespace vumo::statusmon
