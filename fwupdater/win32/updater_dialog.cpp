// The updater's main dialog: icon, about item, status line.
#include "fwupdater/win32/updater_dialog.h"
#include "resources/resource.h"

namespace vumo::fwupdater {

CUpdaterDlg::CUpdaterDlg(HWND parent) : CDialog(IDD_UPDATER_DIALOG, parent)
{
    m_hIcon = LoadIconW(m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

BOOL CUpdaterDlg::OnInitDialog()
{
    SetIcon(m_hIcon);
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, L"&About Firmware Updater...");
    }
    SetItemText(IDC_UPD_STATUS, std::wstring(L"No firmware package has been read yet."));
    EnableItem(IDOK, false);
    CenterWindow();
    return TRUE;
}

bool CUpdaterDlg::OnSysCommand(WPARAM command, LPARAM)
{
    return RunAboutBoxOn(command, IDM_ABOUTBOX, IDD_ABOUTBOX);
}

} // namespace vumo::fwupdater
