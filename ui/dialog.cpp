// The dialog base: template-based dialogs routed to virtual handlers.
#include "ui/dialog.h"
#include <vector>

namespace vumo::ui {

// Ties one C++ object to one Win32 dialog window and turns its messages into virtual calls.
// DoModal and Create pass the object's address as the creation parameter; StaticDialogProc stores
// it in DWLP_USER at WM_INITDIALOG and hands later messages to Dispatch, which asks HandleMessage
// first and then falls back to OnCommand, OnTimer and the other handlers. m_hWnd is set between
// WM_INITDIALOG and WM_NCDESTROY, so the control, title and timer helpers need a dialog that is
// up. m_bModal decides how the window is ended.
CDialog::CDialog(UINT idd, HWND parent, HINSTANCE instance)
    : m_hParent(parent), m_nIDD(idd), m_hInstance(instance ? instance : GetModuleHandleW(nullptr))
{
}

// m_nIDD stays 0 here; a non-null m_pTemplate makes DoModal and Create take the indirect calls.
CDialog::CDialog(const DLGTEMPLATE* tpl, HWND parent)
    : m_hParent(parent), m_pTemplate(tpl), m_hInstance(GetModuleHandleW(nullptr))
{
}

CDialog::~CDialog()
{
    // A modeless window that outlives its object must not call back into freed memory.
    if (m_hWnd) {
        SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
        // DestroyWindow sends WM_NCDESTROY at once, but with DWLP_USER cleared StaticDialogProc
        // ignores it, so OnDestroyed is not called from here and m_hWnd is reset by hand.
        if (!m_bModal) ::DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
}

INT_PTR CDialog::DoModal()
{
    // Set before the call because OnInitDialog may already call EndDialog, which chooses its way
    // by this flag.
    m_bModal = true;
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    INT_PTR r = m_pTemplate ? DialogBoxIndirectParamW(m_hInstance, m_pTemplate, m_hParent, StaticDialogProc, self)
                            : DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(m_nIDD), m_hParent, StaticDialogProc, self);
    m_bModal = false;
    return r;
}

bool CDialog::Create()
{
    m_bModal = false;
    const LPARAM self = reinterpret_cast<LPARAM>(this);
    // StaticDialogProc fills m_hWnd during this call, so OnInitDialog can already reach the
    // controls.
    HWND h = m_pTemplate ? CreateDialogIndirectParamW(m_hInstance, m_pTemplate, m_hParent, StaticDialogProc, self)
                         : CreateDialogParamW(m_hInstance, MAKEINTRESOURCEW(m_nIDD), m_hParent, StaticDialogProc, self);
    return h != nullptr;
}

void CDialog::DestroyWindow()
{
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

void CDialog::EndDialog(INT_PTR result)
{
    if (!m_hWnd) return;
    // A modal window is only marked for closing here and goes away after the handler returns; a
    // modeless one is destroyed inside the call, OnDestroyed included.
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ::DestroyWindow(m_hWnd);
}

void CDialog::SetItemText(int id, const std::string& text)
{
    SetDlgItemTextA(m_hWnd, id, text.c_str());
}
void CDialog::SetItemText(int id, const std::wstring& text)
{
    SetDlgItemTextW(m_hWnd, id, text.c_str());
}

std::string CDialog::GetItemTextA(int id) const
{
    HWND h = GetDlgItem(id);
    if (!h) return {};
    int n = GetWindowTextLengthA(h);
    // The reported length can exceed the real one, so the result is cut at the terminating NUL,
    // for which the extra element leaves room.
    std::vector<char> buf(size_t(n) + 1);
    GetWindowTextA(h, buf.data(), n + 1);
    return std::string(buf.data());
}

std::wstring CDialog::GetItemTextW(int id) const
{
    HWND h = GetDlgItem(id);
    if (!h) return {};
    int n = GetWindowTextLengthW(h);
    std::vector<wchar_t> buf(size_t(n) + 1);
    GetWindowTextW(h, buf.data(), n + 1);
    return std::wstring(buf.data());
}

void CDialog::ShowItem(int id, bool show)
{
    if (HWND h = GetDlgItem(id)) ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

void CDialog::EnableItem(int id, bool enable)
{
    if (HWND h = GetDlgItem(id)) EnableWindow(h, enable);
}

void CDialog::SetTitle(const std::string& text)
{
    SetWindowTextA(m_hWnd, text.c_str());
}
void CDialog::SetTitle(const std::wstring& text)
{
    SetWindowTextW(m_hWnd, text.c_str());
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT periodMs)
{
    // Without a callback the ticks arrive as WM_TIMER and reach OnTimer through Dispatch.
    return ::SetTimer(m_hWnd, id, periodMs, nullptr);
}
void CDialog::KillTimer(UINT_PTR id)
{
    ::KillTimer(m_hWnd, id);
}

void CDialog::AppendSystemMenuItem(UINT cmd, const std::string& text)
{
    if (text.empty()) return;
    // FALSE asks for the window's own, changeable copy of the system menu; TRUE would reset it.
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, cmd, text.c_str());
    }
}

void CDialog::SetIcon(HICON icon)
{
    m_hIcon = icon;
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

bool CDialog::RunAboutBoxOn(WPARAM command, UINT aboutCmd, UINT aboutIdd)
{
    // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so 0x0013 still matches
    // an aboutCmd of 0x0010. aboutCmd must have those bits clear, or it can never match.
    if ((command & 0xFFF0) != aboutCmd) return false;
    CDialog about(aboutIdd, m_hWnd, m_hInstance);
    about.DoModal();
    return true;
}

void CDialog::CenterWindow()
{
    RECT rc{}, area{};
    GetWindowRect(m_hWnd, &rc);
    HWND owner = m_hParent ? m_hParent : GetDesktopWindow();
    // A hidden or minimised parent has no useful rectangle, so the dialog is then centred in the
    // work area.
    if (m_hParent && IsWindowVisible(m_hParent) && !IsIconic(m_hParent))
        GetWindowRect(owner, &area);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int x = area.left + ((area.right - area.left) - w) / 2;
    const int y = area.top + ((area.bottom - area.top) - h) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT CentredIconOrigin(int clientW, int clientH, int iconW, int iconH)
{
    // The + 1 rounds an odd remainder up: a 37 pixel client and a 32 pixel icon give (5 + 1) / 2 =
    // 3.
    return POINT{(clientW - iconW + 1) / 2, (clientH - iconH + 1) / 2};
}

void CDialog::PaintIconic()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT rc;
    GetClientRect(m_hWnd, &rc);
    POINT at = CentredIconOrigin(rc.right - rc.left, rc.bottom - rc.top, GetSystemMetrics(SM_CXICON),
                                 GetSystemMetrics(SM_CYICON));
    DrawIcon(dc, at.x, at.y, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

INT_PTR CDialog::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    INT_PTR r = HandleMessage(msg, wParam, lParam, handled);
    if (handled) {
        // Messages that return their value directly from the dialog procedure.
        switch (msg) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG: return r;
        // The dialog manager reads DWLP_MSGRESULT only after TRUE, so a handled message whose
        // result is 0 still suppresses the default handling.
        default: SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, r); return TRUE;
        }
    }
    switch (msg) {
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam), code = HIWORD(wParam);
        if (OnCommand(id, code, reinterpret_cast<HWND>(lParam))) return TRUE;
        if (id == IDOK && code == BN_CLICKED) {
            OnOK();
            return TRUE;
        }
        // Unlike IDOK, any notification code counts here.
        if (id == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE: OnCancel(); return TRUE;
    case WM_TIMER: OnTimer(wParam); return TRUE;
    case WM_SYSCOMMAND:
        if (OnSysCommand(wParam, lParam)) return TRUE;
        return FALSE;
    case WM_PAINT:
        if (m_hIcon && IsIconic(m_hWnd)) {
            PaintIconic();
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(m_hIcon);
    default: return FALSE;
    }
}

INT_PTR CALLBACK CDialog::StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    CDialog* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->m_hWnd = hwnd;
        return self->OnInitDialog();
    }
    self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) return FALSE; // messages before WM_INITDIALOG or after teardown
    // Handled before Dispatch, so HandleMessage does not see this message.
    if (msg == WM_NCDESTROY) {
        // The object lets go of the window before it is gone.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        // The handler may delete the object, so `self` must not be used after this call. m_hWnd is
        // already null, which keeps the destructor from touching the window.
        self->OnDestroyed();
        return FALSE;
    }
    return self->Dispatch(msg, wParam, lParam);
}

std::string LoadResString(UINT id, HINSTANCE instance)
{
    char buf[1024];
    int n = LoadStringA(instance ? instance : GetModuleHandleW(nullptr), id, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

} // namespace vumo::ui
