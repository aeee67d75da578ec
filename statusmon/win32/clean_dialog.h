// CCleanMsgDlg: the cleaning reminder (template 105): the model's cleaning picture and a
// message quoting its cleaning count.
#pragma once
#include "statusmon/model/bmp_file.h"
#include "statusmon/model/multi_lang.h"
#include "ui/dialog.h"
#include <cstdint>
#include <string>
#include <vector>

namespace vumo::statusmon {

class CCleanMsgDlg : public ui::CDialog {
public:
    CCleanMsgDlg(uint32_t dwModelSN, const std::string& printerName, const std::string& iniFile, HWND parent);

    const BMPINFO& Picture() const { return m_bmpClean; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void PaintPicture(HDC dc);

    uint32_t m_dwModelSN;
    BMPINFO m_bmpClean;
    std::vector<uint8_t> m_rgbRows; // the picture as 24-bit rows for painting
    CMultiLang m_MultiLang;
    char m_szPrinterName[128] = {};
};

} // namespace vumo::statusmon
