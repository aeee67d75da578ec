// The error dialog: controls, timer, picture painting and the shell calls of its presenter.
#include "statusmon/win32/show_msg_dialog.h"
#include "errors/plain_error_text.h"
#include "link/model_catalogue.h"
#include "platform/osinfo.h"
#include "resources/resource.h"
#include "statusmon/win32/mem_dc.h"
#include "statusmon/win32/translate_window.h"
#include <shellapi.h>
#include <cstdio>

namespace vumo::statusmon {
namespace {

// Operating-system version codes of the NT line from major version 5 on.
constexpr uint16_t kOsCodeWin2000 = 9;

// Null becomes an empty string, since constructing a std::string from a null pointer is undefined.
std::string Text(const char* s)
{
    return s ? std::string(s) : std::string();
}

std::string WindowsDirectory()
{
    char dir[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(dir, sizeof dir);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, and 0 means failure. Only 0 < n < MAX_PATH therefore marks a usable path; the
    // rest gives an empty string.
    return n > 0 && n < sizeof dir ? std::string(dir, n) : std::string();
}

} // namespace

// Copies the caller's texts and record into m_inputs, so the pointers need to be valid only during
// this call. The system values in m_env are gathered here too, and the error-text file is chosen
// from them at once: a later SetEnvironment changes what the presenter gets, but not the file
// m_ErrorLang reads.
CShowMsgDlg::CShowMsgDlg(uint32_t dwModelSN, const char* szLangFile, const char* szModelExt,
                         const DEVERRINFO* lpDevErrInfo, const char* szSymbolicLink, const char* szPortName,
                         HWND parent)
    : CDialog(IDD_ERROR_DIALOG, parent), m_MultiLang(&LoadProgramString), m_ErrorLang(&LoadProgramString)
{
    m_inputs.dwModelSN = dwModelSN;
    m_inputs.szModelExt = Text(szModelExt);
    if (lpDevErrInfo) m_inputs.record = *lpDevErrInfo;
    m_inputs.szSymbolicLink = Text(szSymbolicLink);
    m_inputs.szPortName = Text(szPortName);
    m_MultiLang.SetLangFile(Text(szLangFile));
    m_MultiLang.SetSection(errors::kMonitorSection);

    m_env.driverDirectory = platform::PrinterDriverDirectory();
    m_env.windowsDirectory = WindowsDirectory();
    m_env.languageCode = platform::LanguageCodeOf(platform::UserUiLanguageId());
    m_env.bWin2000OrLater = platform::CurrentOsVersionCode() >= kOsCodeWin2000;

    m_ErrorLang.SetLangFile(errors::PlainErrorLanguageFile(m_env.driverDirectory, m_env.languageCode,
                                                           link::GetModelInfo(dwModelSN).szModelCode));
    m_ErrorLang.SetSection(errors::kMonitorSection);
}

CShowMsgDlg::~CShowMsgDlg() = default;

// Syncs once more after the window is gone; the presenter outlives it, so the last selection still
// reaches nSelection.
INT_PTR CShowMsgDlg::DoModal()
{
    const INT_PTR r = CDialog::DoModal();
    Sync();
    return r;
}

// Copies the presenter's selection to the public field. Handlers that call into the presenter end
// with this, so nSelection follows each event; before the presenter exists it keeps its value.
void CShowMsgDlg::Sync()
{
    if (m_presenter) nSelection = m_presenter->Selection();
}

// The presenter is created and started last, because its start-up may call back into the view and
// the actions, which need the window, the subclassed link and m_pActions in place.
BOOL CShowMsgDlg::OnInitDialog()
{
    TranslateWindowItems(m_MultiLang, m_hWnd);
    m_link.SubclassDlgItem(IDC_MSG_LINK, m_hWnd);

    // Actions given through SetActions win and stay the caller's. Otherwise the dialog builds its
    // own, keeps them in m_pOwnActions and uses them through the same raw pointer.
    if (!m_pActions) {
        RecoveryServices services;
        services.link = m_env.linkServices;
        // The lambdas and &m_ErrorLang point into this dialog. The language members are declared
        // before m_pOwnActions and so are destroyed after it.
        services.loadString = [this](unsigned id) { return m_MultiLang.GetStringById(id); };
        services.errorTexts = &m_ErrorLang;
        services.translate = [this](const std::string& english) { return m_MultiLang.GetString(english); };
        // The view interface is a private base, so the conversion has to happen here, inside the
        // class; make_unique could not do it.
        IRecoveryUi& ui = *this;
        m_pOwnActions = std::make_unique<RecoveryActions>(std::move(services), ui);
        m_pActions = m_pOwnActions.get();
    }
    IShowMsgView& view = *this;
    m_presenter = std::make_unique<CShowMsgPresenter>(view, *m_pActions, m_MultiLang, m_inputs, m_env);
    m_presenter->OnInitDialog();
    Sync();
    return TRUE;
}

// Does not close the dialog itself: that happens when the presenter calls EndDialogOk, so OK can
// also leave it open.
void CShowMsgDlg::OnOK()
{
    if (m_presenter) m_presenter->OnOK();
    Sync();
}

void CShowMsgDlg::OnCancel()
{
    // A false answer from the presenter vetoes the cancel and the dialog stays open. Without a
    // presenter, cancel always closes.
    if (m_presenter && !m_presenter->OnCancel()) return;
    Sync();
    EndDialog(IDCANCEL);
}

bool CShowMsgDlg::OnCommand(WORD id, WORD code, HWND)
{
    if (!m_presenter) return false;
    switch (id) {
    case IDC_MSG_STEP1:
    case IDC_MSG_STEP2:
    case IDC_MSG_STEP3:
        if (code == BN_CLICKED) m_presenter->OnStep(id);
        break;
    case IDC_MSG_LABEL1:
    case IDC_MSG_LABEL3:
        if (code == STN_CLICKED) m_presenter->OnLabel(id);
        break;
    case IDC_MSG_CHOICE1:
    case IDC_MSG_CHOICE2:
    case IDC_MSG_CHOICE3:
    case IDC_MSG_CHOICE_SLAVE:
    case IDC_MSG_CHOICE_EXTRA:
        if (code == BN_CLICKED) m_presenter->OnChoice(id);
        break;
    case IDC_MSG_INFO:
        if (code == BN_CLICKED) m_presenter->OnInfo();
        break;
    case IDC_MSG_HELP:
        if (code == BN_CLICKED) m_presenter->OnHelp();
        break;
    case IDC_MSG_STOP_COUNTDOWN:
        if (code == BN_CLICKED) m_presenter->OnStopCountdown();
        break;
    case IDC_MSG_NEXT:
        if (code == BN_CLICKED) m_presenter->OnBtnNext();
        break;
    case IDC_MSG_LINK:
        if (code == STN_CLICKED) m_link.OnClicked();
        break;
    default: return false;
    }
    Sync();
    return true;
}

void CShowMsgDlg::OnTimer(UINT_PTR id)
{
    if (m_presenter) m_presenter->OnTimer(unsigned(id));
    Sync();
}

INT_PTR CShowMsgDlg::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (msg) {
    case WM_PAINT: {
        // Leaves `handled` false while minimised, so default processing deals with the paint
        // request and no picture is drawn.
        if (IsIconic(m_hWnd)) return 0;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_hWnd, &ps);
        PaintPicture(dc);
        EndPaint(m_hWnd, &ps);
        handled = true;
        return 0;
    }
    case WM_PRINTCLIENT:
        // The sender supplies the device context in wParam, so there is no BeginPaint/EndPaint
        // pair here.
        PaintPicture(reinterpret_cast<HDC>(wParam));
        handled = true;
        return 0;
    case WM_CTLCOLORSTATIC:
        // The second test keeps a null lParam from matching the link while it has no window yet.
        // The value returned is the background brush for the control.
        if (reinterpret_cast<HWND>(lParam) == m_link.GetSafeHwnd() && m_link.GetSafeHwnd()) {
            handled = true;
            return reinterpret_cast<INT_PTR>(m_link.OnCtlColor(reinterpret_cast<HDC>(wParam)));
        }
        return 0;
    default: return 0;
    }
}

// The placement gives the target rectangle and the source size separately, so PaintRows24 scales
// when they differ. With no picture rows nothing is drawn, but LogPaint still runs.
void CShowMsgDlg::PaintPicture(HDC dc)
{
    if (!m_presenter) return;
    const PicturePlacement p = m_presenter->Placement();
    PaintRows24(dc, p.x, p.y, p.width, p.height, p.srcWidth, p.srcHeight, m_presenter->PictureRows());
    m_presenter->LogPaint();
}

// ---- IShowMsgView ------------------------------------------------------------------------------

void CShowMsgDlg::SetItemText(int id, const std::string& text)
{
    // The qualified name reaches the base class; unqualified, this override would call itself
    // without end. The same holds for ShowItem and EnableItem below.
    CDialog::SetItemText(id, text);
}
void CShowMsgDlg::ShowItem(int id, bool show)
{
    CDialog::ShowItem(id, show);
}
void CShowMsgDlg::EnableItem(int id, bool enable)
{
    CDialog::EnableItem(id, enable);
}

void CShowMsgDlg::CheckItem(int id, bool checked)
{
    SendDlgItemMessageW(m_hWnd, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CShowMsgDlg::IsItemChecked(int id) const
{
    return SendDlgItemMessageW(m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CShowMsgDlg::SetLinkUrl(const std::string& url)
{
    m_link.SetUrl(url);
    m_link.SetUnderline(true);
}

void CShowMsgDlg::StartTimer(unsigned id, unsigned periodMs)
{
    SetTimer(id, periodMs);
}
void CShowMsgDlg::StopTimer(unsigned id)
{
    KillTimer(id);
}

void CShowMsgDlg::CenterAndForeground()
{
    CenterWindow();
    SetForegroundWindow(m_hWnd);
}

// Yields 0 when the frame control is missing, because the rectangle starts zeroed.
int CShowMsgDlg::PictureFrameHeight() const
{
    RECT rc{};
    if (HWND frame = GetDlgItem(IDC_MSG_PICTURE)) GetClientRect(frame, &rc);
    return rc.bottom - rc.top;
}

// Only marks the whole client area for erasing and repainting; the picture is drawn when WM_PAINT
// arrives.
void CShowMsgDlg::RedrawPicture()
{
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CShowMsgDlg::ShellOpen(const std::string& program, const std::string& argument)
{
    ShellExecuteA(m_hWnd, "open", program.c_str(), argument.c_str(), nullptr, SW_SHOWNORMAL);
}

void CShowMsgDlg::ShowDialog(bool show)
{
    ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
}
void CShowMsgDlg::EndDialogOk()
{
    EndDialog(IDOK);
}

bool CShowMsgDlg::ShowMessageBox(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon)
{
    UINT type = buttons == MsgButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    if (icon == MsgIcon::Warning) type |= MB_ICONWARNING;
    // True only for OK: Cancel, closing an OkCancel box and a failed call (0) all give false.
    return MessageBoxA(m_hWnd, text.c_str(), caption.c_str(), type) == IDOK;
}

void CShowMsgDlg::EnableOk(bool enable)
{
    // Through the presenter, which keeps OK's state for its own guard.
    if (m_presenter)
        m_presenter->EnableOk(enable);
    else
        CDialog::EnableItem(IDOK, enable);
}

} // namespace vumo::statusmon
