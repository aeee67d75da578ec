// The updater's main dialog: icon, about item, status line, texts in the user's language.
#include "fwupdater/win32/updater_dialog.h"
#include "fwupdater/win32/lang_win32.h"
#include "resources/resource.h"

namespace vumo::fwupdater {

CUpdaterDlg::CUpdaterDlg(HWND parent) : CDialog(IDD_UPDATER_DIALOG, parent)
{
    m_hIcon = LoadIconW(m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

BOOL CUpdaterDlg::OnInitDialog()
{
    SetIcon(m_hIcon);
    m_nOsClass = PrepareLangTable(m_lang);
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, m_lang.Text(L"&About Firmware Updater...").c_str());
    }
    SetItemText(IDC_UPD_STATUS, std::wstring(L"No firmware package has been read yet."));
    TranslateWindow(m_lang, m_hWnd);
    EnableItem(IDOK, false);
    CenterWindow();
    return TRUE;
}

bool CUpdaterDlg::OnSysCommand(WPARAM command, LPARAM)
{
    return RunAboutBoxOn(command, IDM_ABOUTBOX, IDD_ABOUTBOX);
}

} // namespace vumo::fwupdater
