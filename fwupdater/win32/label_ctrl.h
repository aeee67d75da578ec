// CLabelCtrl: a static control that paints itself with its own background and text colours,
// font face, size and weight, and can flash its text (shown and hidden on a timer). The
// updater's warning label (control 1015) uses it.
#pragma once
#include <windows.h>
#include <string>

namespace vumo::fwupdater {

class CLabelCtrl {
public:
    ~CLabelCtrl();
    // Takes over painting of the static control `hWnd`.
    bool SubclassWindow(HWND hWnd);
    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    void SetFontName(const std::wstring& face);
    void SetFontSize(int points);
    void SetFontBold(bool bold);
    void SetText(const std::wstring& text);
    void FlashText(bool flash);
    HWND GetSafeHwnd() const { return m_hWnd; }
    bool TextVisible() const { return m_bTextShown; }

private:
    void RebuildFont();
    void Paint(HDC dc);
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) noexcept;

    HWND m_hWnd = nullptr;
    HFONT m_hFont = nullptr;
    HBRUSH m_hBrush = nullptr;
    COLORREF m_crBack = RGB(0, 0, 0), m_crText = RGB(255, 0, 0);
    std::wstring m_face = L"Arial";
    int m_nPoints = 12;
    bool m_bBold = false, m_bFlash = false, m_bTextShown = true;
};

} // namespace vumo::fwupdater
