// CHyperLink: a static text that behaves as a web link: link colours, a hand cursor, a
// tooltip with the address, and a click that opens the address with the shell. The
// dialog that holds it passes on the control's colour request and click notification
// (OnCtlColor, OnClicked).
#pragma once
#include <windows.h>
#include <string>

namespace vumo::statusmon {

class CHyperLink {
public:
    CHyperLink();
    ~CHyperLink();
    CHyperLink(const CHyperLink&) = delete;
    CHyperLink& operator=(const CHyperLink&) = delete;

    // Attaches to the static control `id` of `dialog` (the subclassing step).
    bool SubclassDlgItem(int id, HWND dialog);
    HWND GetSafeHwnd() const { return m_hWnd; }

    void SetUrl(const std::string& url);
    const std::string& GetUrl() const { return m_strUrl; }
    void SetUnderline(bool underline);
    void SetVisited(bool visited);
    bool GetVisited() const { return m_bVisited; }
    bool IsHover() const { return m_bHover; }

    // WM_CTLCOLORSTATIC for this control: text colour, transparent background, null brush.
    HBRUSH OnCtlColor(HDC dc) const;
    // The current text colour.
    COLORREF TextColour() const;
    // STN_CLICKED: opens the address (shell "open", SW_SHOW) and marks the link visited.
    void OnClicked();

    COLORREF m_crLink = RGB(0, 0, 238);
    COLORREF m_crVisited = RGB(85, 26, 139);
    COLORREF m_crHover;
    bool m_bFitToText = true;

private:
    void BuildFont();
    void FitToText();
    void UpdateTip();
    void OnMouseMove(POINT pt);
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self) noexcept;

    HWND m_hWnd = nullptr;
    bool m_bHover = false;
    bool m_bVisited = false;
    bool m_bUnderline = true;
    std::string m_strUrl;
    HFONT m_fontLink = nullptr;
    HCURSOR m_hHandCursor = nullptr;
    HWND m_tip = nullptr;
};

} // namespace vumo::statusmon
