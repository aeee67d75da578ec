// The temperature wait dialog: opened and fed by the status dialog.
#include "statusmon/win32/wait_temp_dialog.h"
#include "resources/resource.h"
#include "statusmon/model/status_messages.h"
#include "statusmon/win32/translate_window.h"

namespace vumo::statusmon {
namespace {
// Shows a temperature on its way from a start to a target value. SetParams has to precede Open,
// because creating the window runs OnInitDialog, which takes the bar's range and first position
// from m_model. After that, WM_VUMO_PRINTER messages move the bar or close the window.
constexpr unsigned IDS_WAIT_TEMP_CAPTION = 230;
constexpr unsigned IDS_WAIT_TEMP_MESSAGE = 231;
} // namespace

CWaitTempDlg::CWaitTempDlg(const std::string& iniFile, HWND parent)
    : CDialog(IDD_WAIT_TEMP_DIALOG, parent), m_MultiLang(&LoadProgramString)
{
    m_MultiLang.SetLangFile(iniFile);
    m_MultiLang.SetSection("LANGUAGE_MONITOR");
}

bool CWaitTempDlg::Open()
{
    return Create();
}

BOOL CWaitTempDlg::OnInitDialog()
{
    m_barTemp.SubclassWindow(GetDlgItem(IDC_WAIT_TEMP_BAR));
    m_barTemp.SetRange(m_model.RangeLower(), m_model.RangeUpper());
    m_barTemp.m_bHorizontal = FALSE;
    m_barTemp.m_bReverse = TRUE;
    m_barTemp.m_bDrawFrame = TRUE;
    m_barTemp.SetPos(m_model.InitialPos());

    m_strCaption = m_MultiLang.GetStringById(IDS_WAIT_TEMP_CAPTION);
    SetTitle(m_strCaption);
    m_strMessage = m_MultiLang.GetStringById(IDS_WAIT_TEMP_MESSAGE);
    SetItemText(IDC_WAIT_MESSAGE, m_strMessage);

    CenterWindow();
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

INT_PTR CWaitTempDlg::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (msg != WM_VUMO_PRINTER) return 0;
    // Marks the message handled even when wParam is neither of the two codes; such a message
    // changes nothing.
    handled = true;
    if (wParam == MSG_TEMPERATURE)
        m_barTemp.SetPos(m_model.OnTemperature(int(lParam)));
    else if (wParam == MSG_CLOSE_TEMP_DLG)
        DestroyWindow();
    return 0;
}

} // namespace vumo::statusmon
