// The cleaning reminder dialog.
#include "statusmon/win32/clean_dialog.h"
#include "link/model_catalogue.h"
#include "platform/osinfo.h"
#include "resources/resource.h"
#include "statusmon/model/clean_reminder.h"
#include "statusmon/win32/mem_dc.h"
#include "statusmon/win32/translate_window.h"
#include <cstdio>

namespace vumo::statusmon {

CCleanMsgDlg::CCleanMsgDlg(uint32_t dwModelSN, const std::string& printerName, const std::string& iniFile, HWND parent)
    : CDialog(IDD_CLEAN_DIALOG, parent), m_dwModelSN(dwModelSN), m_MultiLang(&LoadProgramString)
{
    // A name longer than 127 characters is cut, and the buffer stays terminated.
    std::snprintf(m_szPrinterName, sizeof m_szPrinterName, "%s", CleanDisplayName(dwModelSN, printerName).c_str());
    m_MultiLang.SetLangFile(iniFile);
    m_MultiLang.SetSection("LANGUAGE_MONITOR");
}

BOOL CCleanMsgDlg::OnInitDialog()
{
    const std::string file = CleanPictureFile(m_dwModelSN);
    // The picture is optional: with no file for the model, or one that can't be read, m_rgbRows
    // stays empty and the dialog still opens with its message.
    if (!file.empty()) {
        const std::string path = platform::JoinPath(platform::PrinterDriverDirectory(), file);
        if (ReadBmpFile(path.c_str(), &m_bmpClean) == kBmpOk) m_rgbRows = PictureAs24Bit(m_bmpClean);
    }

    // The items are translated before the caption is read back, because the title is built from
    // the window's current caption and the printer name.
    TranslateWindowItems(m_MultiLang, m_hWnd);
    char caption[1024] = {};
    GetWindowTextA(m_hWnd, caption, sizeof caption);
    SetTitle(CleanTitle(caption, m_szPrinterName));

    const uint32_t count = link::GetModelInfo(m_dwModelSN).dwCleanCount;
    SetItemText(IDC_CLEAN_MESSAGE,
                CleanMessage(m_dwModelSN, count, [this](unsigned id) { return m_MultiLang.GetStringById(id); }));
    CenterWindow();
    SetForegroundWindow(m_hWnd);
    return TRUE;
}

// Frees the picture and its 24-bit rows before ending the modal loop with IDOK.
void CCleanMsgDlg::OnOK()
{
    m_bmpClean.Release();
    m_rgbRows.clear();
    EndDialog(IDOK);
}

void CCleanMsgDlg::PaintPicture(HDC dc)
{
    PaintRows24(dc, 10, 10, m_bmpClean.nWidth, m_bmpClean.nHeight, m_bmpClean.nWidth, m_bmpClean.nHeight, m_rgbRows);
}

INT_PTR CCleanMsgDlg::HandleMessage(UINT msg, WPARAM, LPARAM, bool& handled)
{
    // A minimised window leaves `handled` unset. Otherwise BeginPaint and EndPaint validate the
    // update region, without which Windows would keep sending WM_PAINT.
    if (msg != WM_PAINT || IsIconic(m_hWnd)) return 0;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    PaintPicture(dc);
    EndPaint(m_hWnd, &ps);
    handled = true;
    return 0;
}

} // namespace vumo::statusmon
