// A small Win32 dialog framework: one C++ object per dialog built from a template, modal or
// modeless, with the window procedure routed to virtual handlers.
#pragma once
#include <windows.h>
#include <string>

namespace vumo::ui {

class CDialog {
public:
    // `idd`: template id in `instance`'s resources. `parent` may be null.
    CDialog(UINT idd, HWND parent = nullptr, HINSTANCE instance = nullptr);
    // A dialog from a template in memory (kept by the caller for the dialog's lifetime).
    explicit CDialog(const DLGTEMPLATE* tpl, HWND parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally; returns the value passed to EndDialog, or -1 when the
    // template could not be loaded.
    INT_PTR DoModal();

    // Creates the dialog as a modeless window (visible as the template says). Returns
    // false when the window could not be created. Destroy it with DestroyWindow().
    bool Create();
    void DestroyWindow();

    // Ends a modal run with `result` (for a modeless dialog: destroys the window).
    void EndDialog(INT_PTR result);

    HWND GetSafeHwnd() const { return m_hWnd; }
    UINT TemplateId() const { return m_nIDD; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

    // Control access. Narrow texts use the ANSI code page; wide texts are UTF-16.
    void SetItemText(int id, const std::string& text);
    void SetItemText(int id, const std::wstring& text);
    std::string GetItemTextA(int id) const;
    std::wstring GetItemTextW(int id) const;
    void ShowItem(int id, bool show);
    void EnableItem(int id, bool enable);
    void SetTitle(const std::string& text);
    void SetTitle(const std::wstring& text);

    UINT_PTR SetTimer(UINT_PTR id, UINT periodMs);
    void KillTimer(UINT_PTR id);

    // Appends a separator and an item `text` with command `cmd` to the system menu.
    // Does nothing for an empty text.
    void AppendSystemMenuItem(UINT cmd, const std::string& text);

    // Sets `icon` as the window's big and small icon and as the icon painted while minimised.
    void SetIcon(HICON icon);
    // When `command` (a WM_SYSCOMMAND wParam) is `aboutCmd`, runs the about box `aboutIdd`
    // modally and returns true; otherwise returns false.
    bool RunAboutBoxOn(WPARAM command, UINT aboutCmd, UINT aboutIdd);
    void CenterWindow();

protected:
    // Handlers; each runs on the dialog's thread. Defaults: OnInitDialog returns TRUE,
    // OnOK ends with IDOK, OnCancel with IDCANCEL.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // WM_COMMAND split into id and notification code; return true when handled.
    virtual bool OnCommand(WORD id, WORD code, HWND control) { return false; }
    virtual void OnTimer(UINT_PTR id) { }
    // WM_SYSCOMMAND; return true when handled (otherwise default handling).
    virtual bool OnSysCommand(WPARAM command, LPARAM lParam) { return false; }
    // Called when the window is gone (modeless dialogs may delete themselves here).
    virtual void OnDestroyed() { }
    // Every message before the defaults above. Set `handled` and return the result to
    // take it over; the result goes to DWLP_MSGRESULT unless the message has its own return.
    virtual INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) { return 0; }

    HWND m_hWnd = nullptr;
    HWND m_hParent = nullptr;
    UINT m_nIDD = 0;
    const DLGTEMPLATE* m_pTemplate = nullptr;
    HINSTANCE m_hInstance = nullptr;
    HICON m_hIcon = nullptr;
    bool m_bModal = false;

private:
    INT_PTR Dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    void PaintIconic();
    static INT_PTR CALLBACK StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept;
};

// Loads string resource `id` of the program (narrow, ANSI code page); empty when missing.
std::string LoadResString(UINT id, HINSTANCE instance = nullptr);

// Centred position of an icon of `iconW`x`iconH` in a client area of `clientW`x`clientH`:
// ((clientW - iconW + 1) / 2, (clientH - iconH + 1) / 2).
POINT CentredIconOrigin(int clientW, int clientH, int iconW, int iconH);

} // namespace vumo::ui
