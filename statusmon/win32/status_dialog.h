// The print status dialog (template 102): the one window of the status monitor.
#pragma once
#include "ui/dialog.h"
#include <string>

namespace vumo::statusmon {

class CVudozUzoraDlg : public ui::CDialog {
public:
    CVudozUzoraDlg(const char* printerName, const char* portName, const char* modelExt, bool hideDlg,
                   HWND parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnTimer(UINT_PTR id) override;
    bool OnSysCommand(WPARAM command, LPARAM lParam) override;

private:
    char m_szPrinterName[128] = {};
    char szPortName[32] = {};
    char szModelExt[12] = {};
    bool m_bHideDlg = true;
    UINT_PTR m_nTimerID = 0;
};

} // namespace vumo::statusmon
