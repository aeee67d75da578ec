// The cleaning reminder dialog.
#include "statusmon/win32/clean_dialog.h"
#include "link/model_catalogue.h"
#include "platform/osinfo.h"
#include "resources/resource.h"
#include "statusmon/model/clean_reminder.h"
#include "statusmon/win32/translate_window.h"
#include <cstdio>

namespace vumo::statusmon {

CCleanMsgDlg::CCleanMsgDlg(uint32_t dwModelSN, const std::string& printerName, const std::string& iniFile,
                           HWND parent)
    : CDialog(IDD_CLEAN_DIALOG, parent), m_dwModelSN(dwModelSN), m_MultiLang(&LoadProgramString)
{
    std::snprintf(m_szPrinterName, sizeof m_szPrinterName, "%s", CleanDisplayName(dwModelSN, printerName).c_str());
    m_MultiLang.SetLangFile(iniFile);
    m_MultiLang.SetSection("LANGUAGE_MONITOR");
}

BOOL CCleanMsgDlg::OnInitDialog()
{
    const std::string file = CleanPictureFile(m_dwModelSN);
    if (!file.empty()) {
        const std::string path = platform::JoinPath(PrinterDriverDirectory(), file);
        if (ReadBmpFile(path.c_str(), &m_bmpClean) == kBmpOk) {
            // Painted as 24-bit rows; an 8-bit picture's bytes become grey pixels
            // instead of being read as three times as many bytes as there are.
            if (m_bmpClean.wPlanes * m_bmpClean.wBitCount == 8) {
                const size_t stride = (size_t(m_bmpClean.nWidth) * 3 + 3) / 4 * 4;
                m_rgbRows.assign(stride * size_t(m_bmpClean.nHeight), 0);
                for (int y = 0; y < m_bmpClean.nHeight; ++y)
                    for (int x = 0; x < m_bmpClean.nWidth; ++x) {
                        const uint8_t v = m_bmpClean.lpBits[size_t(y) * size_t(m_bmpClean.nStride) + size_t(x)];
                        uint8_t* px = &m_rgbRows[size_t(y) * stride + size_t(x) * 3];
                        px[0] = px[1] = px[2] = v;
                    }
            } else {
                m_rgbRows = m_bmpClean.lpBits;
            }
        }
    }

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

void CCleanMsgDlg::OnOK()
{
    m_bmpClean.Release();
    m_rgbRows.clear();
    EndDialog(IDOK);
}

void CCleanMsgDlg::PaintPicture(HDC dc)
{
    if (m_rgbRows.empty()) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = m_bmpClean.nWidth;
    bi.bmiHeader.biHeight = m_bmpClean.nHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, 10, 10, m_bmpClean.nWidth, m_bmpClean.nHeight, 0, 0, m_bmpClean.nWidth, m_bmpClean.nHeight,
                  m_rgbRows.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
}

INT_PTR CCleanMsgDlg::HandleMessage(UINT msg, WPARAM, LPARAM, bool& handled)
{
    if (msg != WM_PAINT || IsIconic(m_hWnd)) return 0;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    PaintPicture(dc);
    EndPaint(m_hWnd, &ps);
    handled = true;
    return 0;
}

} // namespace vumo::statusmon
