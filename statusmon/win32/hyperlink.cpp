// Static text as a web link.
#include "statusmon/win32/hyperlink.h"
#include <commctrl.h>
#include <shellapi.h>
#include <vector>

namespace vumo::statusmon {
namespace {

constexpr UINT_PTR kSubclassId = 0x686C; // 'hl'

std::string WindowText(HWND h)
{
    const int n = GetWindowTextLengthA(h);
    // One extra byte holds the terminator, so an empty caption gives an empty string.
    std::vector<char> buf(size_t(n) + 1);
    GetWindowTextA(h, buf.data(), n + 1);
    return buf.data();
}

} // namespace

CHyperLink::CHyperLink() : m_crHover(GetSysColor(COLOR_HIGHLIGHT)) { }

CHyperLink::~CHyperLink()
{
    // The subclass goes first, because its procedure works through a raw pointer to this object.
    // After WM_NCDESTROY the handle is null and this step is skipped.
    if (m_hWnd) RemoveWindowSubclass(m_hWnd, SubclassProc, kSubclassId);
    if (m_tip) DestroyWindow(m_tip);
    if (m_fontLink) DeleteObject(m_fontLink);
    if (m_hHandCursor) DestroyCursor(m_hHandCursor);
}

bool CHyperLink::SubclassDlgItem(int id, HWND dialog)
{
    HWND h = GetDlgItem(dialog, id);
    if (!h || !SetWindowSubclass(h, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
    m_hWnd = h;
    // Without SS_NOTIFY a static control doesn't send STN_CLICKED to its parent, and the mouse
    // passes through it.
    SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) | SS_NOTIFY);
    const std::string text = WindowText(h);
    // An address set beforehand wins. With none, the control's text becomes the address; if only
    // the text is missing, the address is shown instead. When both exist, the text stays as a
    // label for the address.
    if (m_strUrl.empty())
        m_strUrl = text;
    else if (text.empty())
        SetWindowTextA(h, m_strUrl.c_str());
    // The font must exist before FitToText, which measures the text with it, and the tooltip
    // rectangle below is taken from the fitted control.
    BuildFont();
    FitToText();
    // Any hand-shaped pointer serves; the system's own is always there.
    m_hHandCursor = CopyCursor(LoadCursor(nullptr, IDC_HAND));
    m_tip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, h, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (m_tip) {
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V2_SIZE;
        // TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself, so none have to
        // be relayed.
        ti.uFlags = TTF_SUBCLASS;
        ti.hwnd = h;
        ti.uId = 1;
        GetClientRect(h, &ti.rect);
        ti.lpszText = const_cast<char*>(m_strUrl.c_str());
        SendMessageA(m_tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    }
    return true;
}

void CHyperLink::UpdateTip()
{
    if (!m_tip) return;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = m_hWnd;
    // Window and id together name the tool, so both must match those given to TTM_ADDTOOLA in
    // SubclassDlgItem.
    ti.uId = 1;
    ti.lpszText = const_cast<char*>(m_strUrl.c_str());
    SendMessageA(m_tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}

void CHyperLink::BuildFont()
{
    HFONT base = reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    // On later calls the control's font is m_fontLink itself, so its description is copied out
    // before the old font is deleted.
    LOGFONTW lf{};
    GetObjectW(base ? base : GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfUnderline = m_bUnderline ? TRUE : FALSE;
    if (m_fontLink) DeleteObject(m_fontLink);
    m_fontLink = CreateFontIndirectW(&lf);
    SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_fontLink), FALSE);
}

// Shrinks or widens the control to its text, so that only the text reacts to the mouse. The edge
// that stays in place follows the control's alignment style, and the text keeps its position.
void CHyperLink::FitToText()
{
    if (!m_bFitToText || !m_hWnd) return;
    HWND parent = GetParent(m_hWnd);
    RECT rc;
    GetWindowRect(m_hWnd, &rc);
    // SetWindowPos expects a child's position in its parent's client coordinates, while
    // GetWindowRect gives screen coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    const std::string text = WindowText(m_hWnd);
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, m_fontLink);
    SIZE ext{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &ext);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);

    const LONG style = LONG(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
    const int h = rc.bottom - rc.top, w = rc.right - rc.left;
    if (style & SS_CENTERIMAGE) {
        // Vertically centred text keeps its middle: a height of 40 with text 16 high moves the top
        // down by 12.
        const int dy = (h - ext.cy) / 2;
        rc.top += dy;
        rc.bottom = rc.top + ext.cy;
    } else {
        rc.bottom = rc.top + ext.cy;
    }
    // For a control from 10 to 110 and text 60 wide, centring gives 30 to 90, right alignment 50
    // to 110 and left alignment 10 to 70. The final call adds one pixel of width.
    const LONG align = style & SS_TYPEMASK;
    if (align == SS_CENTER) {
        const int dx = (w - ext.cx) / 2;
        rc.left += dx;
        rc.right = rc.left + ext.cx;
    } else if (align == SS_RIGHT) {
        rc.left = rc.right - ext.cx;
    } else {
        rc.right = rc.left + ext.cx;
    }
    SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left + 1, rc.bottom - rc.top, SWP_NOZORDER);
}

void CHyperLink::SetUrl(const std::string& url)
{
    m_strUrl = url;
    if (m_hWnd) {
        FitToText();
        UpdateTip();
    }
}

void CHyperLink::SetUnderline(bool underline)
{
    m_bUnderline = underline;
    if (m_hWnd) {
        BuildFont();
        InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CHyperLink::SetVisited(bool visited)
{
    m_bVisited = visited;
    if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

COLORREF CHyperLink::TextColour() const
{
    // Hovering takes precedence over visited, and visited over the plain link colour.
    return m_bHover ? m_crHover : m_bVisited ? m_crVisited : m_crLink;
}

HBRUSH CHyperLink::OnCtlColor(HDC dc) const
{
    SetTextColor(dc, TextColour());
    SetBkMode(dc, TRANSPARENT);
    // The null brush paints nothing, so the dialog's background stays visible behind the text. It
    // is a stock object and must not be deleted.
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void CHyperLink::OnClicked()
{
    // A failed open is not reported; the link counts as visited all the same.
    ShellExecuteA(nullptr, "open", m_strUrl.c_str(), nullptr, nullptr, SW_SHOW);
    SetVisited(true);
}

// The first move over the control turns hovering on and captures the mouse. The capture keeps
// moves coming once the pointer has left, which is how the PtInRect test can notice it and end
// both the hover colour and the capture.
void CHyperLink::OnMouseMove(POINT pt)
{
    if (!m_bHover) {
        m_bHover = true;
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        SetCapture(m_hWnd);
        return;
    }
    // Capture can be lost in between, for example to a click handled by the control, so it is
    // taken again while hovering lasts.
    if (GetCapture() != m_hWnd) SetCapture(m_hWnd);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    if (!PtInRect(&rc, pt)) {
        m_bHover = false;
        ReleaseCapture();
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}

LRESULT CALLBACK CHyperLink::SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR selfPtr) noexcept
{
    auto* self = reinterpret_cast<CHyperLink*>(selfPtr);
    switch (msg) {
    case WM_SETCURSOR:
        if (self->m_hHandCursor) {
            SetCursor(self->m_hHandCursor);
            // Returning TRUE without the default handling keeps the hand cursor from being
            // replaced.
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE: {
        LRESULT r = DefSubclassProc(hwnd, msg, wParam, lParam);
        // With the mouse captured, coordinates can be negative. The cast to short restores the
        // sign: 0xFFFB becomes -5 instead of 65531.
        self->OnMouseMove(POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
        return r;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, SubclassProc, kSubclassId);
        // Clearing the handle tells the destructor and the setters that no control is attached any
        // more.
        self->m_hWnd = nullptr;
        break;
    default: break;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

} // namespace vumo::statusmon
