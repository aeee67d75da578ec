// The print status dialog: start-up, title, timer and the commands that end it.
#include "statusmon/win32/status_dialog.h"
#include "resources/resource.h"
#include <cstdio>

namespace vumo::statusmon {

CVudozUzoraDlg::CVudozUzoraDlg(const char* printerName, const char* portName, const char* modelExt,
                               bool hideDlg, HWND parent)
    : CDialog(IDD_STATUS_DIALOG, parent), m_bHideDlg(hideDlg)
{
    std::snprintf(m_szPrinterName, sizeof m_szPrinterName, "%s", printerName ? printerName : "");
    std::snprintf(szPortName, sizeof szPortName, "%s", portName ? portName : "");
    std::snprintf(szModelExt, sizeof szModelExt, "%s", modelExt ? modelExt : "");
    m_hIcon = LoadIconW(m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

BOOL CVudozUzoraDlg::OnInitDialog()
{
    AppendSystemMenuItem(IDM_ABOUTBOX, ui::LoadResString(IDS_ABOUTBOX));
    SetIcon(m_hIcon);
    ShowWindow(m_hWnd, m_bHideDlg ? SW_HIDE : SW_SHOW);

    m_nTimerID = SetTimer(1, 1000);

    char title[128 + 32 + 8];
    std::snprintf(title, sizeof title, "%s :: %s", m_szPrinterName, szPortName);
    SetTitle(std::string(title));
    SetForegroundWindow(m_hWnd);
    CenterWindow();
    return TRUE;
}

void CVudozUzoraDlg::OnOK()
{
    if (m_nTimerID != 0) {
        KillTimer(m_nTimerID);
        m_nTimerID = 0;
    }
    EndDialog(IDOK);
}

void CVudozUzoraDlg::OnTimer(UINT_PTR) {}

bool CVudozUzoraDlg::OnSysCommand(WPARAM command, LPARAM)
{
    return RunAboutBoxOn(command, IDM_ABOUTBOX, IDD_ABOUTBOX);
}

} // namespace vumo::statusmon
