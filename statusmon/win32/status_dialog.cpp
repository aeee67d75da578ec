// The print status dialog: start-up, title, timer, the driver side's messages and the
// commands that end it.
#include "statusmon/win32/status_dialog.h"
#include "platform/osinfo.h"
#include "resources/resource.h"
#include "statusmon/model/device_error_flow.h"
#include "statusmon/model/status_messages.h"
#include "statusmon/win32/clean_dialog.h"
#include "statusmon/win32/error_flow_host.h"
#include "statusmon/win32/translate_window.h"
#include <commctrl.h>
#include <cstdio>

namespace vumo::statusmon {
namespace {
// Posted to itself: the asynchronous hide request.
constexpr UINT WM_VUMO_HIDE_REQUEST = WM_APP + 0x21;
} // namespace

// Null texts become empty and long ones are cut to their buffers: szModelExt[12], for example,
// keeps at most 11 characters.
CVudozUzoraDlg::CVudozUzoraDlg(const char* printerName, const char* portName, const char* modelExt, bool hideDlg,
                               HWND parent)
    : CDialog(IDD_STATUS_DIALOG, parent),
      m_MultiLang(&LoadProgramString),
      m_bHideDlg(hideDlg),
      m_presenter(*this, m_MultiLang, hideDlg)
{
    std::snprintf(m_szPrinterName, sizeof m_szPrinterName, "%s", printerName ? printerName : "");
    std::snprintf(szPortName, sizeof szPortName, "%s", portName ? portName : "");
    std::snprintf(szModelExt, sizeof szModelExt, "%s", modelExt ? modelExt : "");
    m_hIcon = LoadIconW(m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CVudozUzoraDlg::~CVudozUzoraDlg() = default;

BOOL CVudozUzoraDlg::OnInitDialog()
{
    AppendSystemMenuItem(IDM_ABOUTBOX, ui::LoadResString(IDS_ABOUTBOX));
    SetIcon(m_hIcon);
    ShowWindow(m_hWnd, m_bHideDlg ? SW_HIDE : SW_SHOW);

    // The file name depends on szModelExt and the user's language. File and section must both be
    // set before TranslateWindowItems looks anything up.
    const std::string iniFile = StatusLangFileName(platform::PrinterDriverDirectory(),
                                                   platform::LanguageCodeOf(platform::UserUiLanguageId()), szModelExt);
    std::snprintf(m_szIniFile, sizeof m_szIniFile, "%s", iniFile.c_str());
    m_MultiLang.SetLangFile(m_szIniFile);
    m_MultiLang.SetSection(kStatusSection);
    TranslateWindowItems(m_MultiLang, m_hWnd);

    m_nTimerID = SetTimer(1, 1000);

    // Always large enough: at most 127 characters of printer name, 4 of separator, 31 of port name
    // and the terminator make 163 of 168 bytes.
    char title[128 + 32 + 8];
    std::snprintf(title, sizeof title, "%s :: %s", m_szPrinterName, szPortName);
    // Set after the translation, which also covers the window's own text and would otherwise run
    // on this title.
    SetTitle(std::string(title));
    SetForegroundWindow(m_hWnd);
    CenterWindow();
    return TRUE;
}

// Stops the timer before ending the dialog; the zeroed id keeps a second call from killing it
// again.
void CVudozUzoraDlg::OnOK()
{
    if (m_nTimerID != 0) {
        KillTimer(m_nTimerID);
        m_nTimerID = 0;
    }
    EndDialog(IDOK);
}

void CVudozUzoraDlg::OnTimer(UINT_PTR)
{
    m_presenter.OnTimer();
}

bool CVudozUzoraDlg::OnSysCommand(WPARAM command, LPARAM)
{
    return RunAboutBoxOn(command, IDM_ABOUTBOX, IDD_ABOUTBOX);
}

INT_PTR CVudozUzoraDlg::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (msg) {
    case WM_COPYDATA:
        // The record is taken over, then the message gets default processing.
        if (const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam))
            m_presenter.OnCopyData(cds->dwData, cds->lpData, cds->cbData);
        return 0;
    // wParam widens without sign and lParam with it: in a 32-bit build an lParam of -1 stays -1,
    // while a wParam of 0xFFFFFFFF becomes 4294967295.
    case WM_VUMO_PRINTER: handled = true; return m_presenter.OnPrinterMessage(uint64_t(wParam), int64_t(lParam));
    case WM_VUMO_HIDE_REQUEST:
        handled = true;
        ShowWindow(m_hWnd, SW_HIDE);
        return 0;
    default: return 0;
    }
}

void CVudozUzoraDlg::SetItemText(int id, const std::string& text)
{
    CDialog::SetItemText(id, text);
}
void CVudozUzoraDlg::ShowItem(int id, bool show)
{
    CDialog::ShowItem(id, show);
}
void CVudozUzoraDlg::ShowWindowNow(bool show)
{
    ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
}
// Posted, not sent, so the window hides when a message loop gets to the request, after the current
// handler has gone on; ShowWindowNow acts at once.
void CVudozUzoraDlg::RequestHide()
{
    PostMessageW(m_hWnd, WM_VUMO_HIDE_REQUEST, 0, 0);
}

void CVudozUzoraDlg::SetProgressRange(int lower, int upper)
{
    // PBM_SETRANGE32 takes full int limits; the older PBM_SETRANGE packs both into 16 bits each,
    // too small for an upper limit such as 100000.
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETRANGE32, WPARAM(lower), LPARAM(upper));
}

void CVudozUzoraDlg::SetProgressPos(int pos)
{
    SendDlgItemMessageW(m_hWnd, IDC_PROGRESS, PBM_SETPOS, WPARAM(pos), 0);
}

// Hands the flow a pointer to the presenter's own state record, not a copy, along with this
// dialog's text buffers. The qualified call picks the free function, which this member's name
// would otherwise hide.
int CVudozUzoraDlg::ShowDeviceError(uint32_t dwErrCode, bool bShowDlg, uint32_t msgType)
{
    CErrorFlowHost host(m_hWnd);
    ErrorFlowInputs in;
    in.state = &m_presenter.StateInfo();
    in.szIniFile = m_szIniFile;
    in.szModelExt = szModelExt;
    in.szPortName = szPortName;
    ErrorFlowServices services;
    services.translator = &m_MultiLang;
    return statusmon::ShowDeviceError(in, dwErrCode, bShowDlg, msgType, host, services);
}

void CVudozUzoraDlg::RunCleanDialog()
{
    // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the
    // topmost order and visibility change.
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ShowWindow(m_hWnd, SW_MINIMIZE);
    // No owner: a minimised owner would keep its owned dialog out of sight.
    CCleanMsgDlg dlg(m_presenter.StateInfo().dwDevModelSN, m_szPrinterName, m_szIniFile, nullptr);
    dlg.DoModal();
}

// SetParams comes before Open because the dialog reads its range while it is being created. The
// member is replaced only after success, so a failed open destroys the new object and leaves an
// earlier dialog in place.
bool CVudozUzoraDlg::OpenWaitTempDialog(int mode, int start, int target)
{
    auto dlg = std::make_unique<CWaitTempDlg>(m_szIniFile, m_hWnd);
    dlg->SetParams(mode, start, target);
    if (!dlg->Open()) return false;
    SetActiveWindow(dlg->GetSafeHwnd());
    m_pWaitTempDlg = std::move(dlg);
    return true;
}

void CVudozUzoraDlg::SendToWaitTempDialog(uint32_t wParam, int64_t lParam)
{
    // The dialog object can outlive its window, which closes itself on MSG_CLOSE_TEMP_DLG; later
    // messages are then dropped.
    if (m_pWaitTempDlg && m_pWaitTempDlg->GetSafeHwnd())
        SendMessageW(m_pWaitTempDlg->GetSafeHwnd(), WM_VUMO_PRINTER, WPARAM(wParam), LPARAM(lParam));
}

void CVudozUzoraDlg::DestroyWaitTempDialog()
{
    m_pWaitTempDlg.reset();
}

} // namespace vumo::statusmon
