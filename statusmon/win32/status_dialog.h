// The print status dialog (template 102): the one window of the status monitor. It turns
// WM_COPYDATA and WM_VUMO_PRINTER into presenter calls and carries out what it asks.
#pragma once
#include "statusmon/model/multi_lang.h"
#include "statusmon/model/status_presenter.h"
#include "statusmon/win32/wait_temp_dialog.h"
#include "ui/dialog.h"
#include <memory>
#include <string>

namespace vumo::statusmon {

// Joins the window to CStatusPresenter in both directions: window messages and timer ticks go to
// the presenter, which answers through the private IStatusView methods. OnInitDialog has to run
// before the language file name is known and the timer ticks. The error flow and the clean dialog
// run inside their calls, while the temperature dialog stays open beside this window and is fed
// message by message.
class CVudozUzoraDlg : public ui::CDialog, private IStatusView {
public:
    CVudozUzoraDlg(const char* printerName, const char* portName, const char* modelExt, bool hideDlg,
                   HWND parent = nullptr);
    ~CVudozUzoraDlg() override;

    // Empty until OnInitDialog has built the name.
    const char* IniFile() const { return m_szIniFile; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnTimer(UINT_PTR id) override;
    bool OnSysCommand(WPARAM command, LPARAM lParam) override;
    INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    // IStatusView
    void SetItemText(int id, const std::string& text) override;
    void ShowItem(int id, bool show) override;
    void ShowWindowNow(bool show) override;
    void RequestHide() override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    int ShowDeviceError(uint32_t dwErrCode, bool bShowDlg, uint32_t msgType) override;
    void RunCleanDialog() override;
    bool OpenWaitTempDialog(int mode, int start, int target) override;
    void SendToWaitTempDialog(uint32_t wParam, int64_t lParam) override;
    void DestroyWaitTempDialog() override;

    CMultiLang m_MultiLang;
    char m_szPrinterName[128] = {};
    char szPortName[32] = {};
    char szModelExt[12] = {};
    char m_szIniFile[260] = {};
    // Set only once its window has opened; null when there is no temperature dialog.
    std::unique_ptr<CWaitTempDlg> m_pWaitTempDlg;
    bool m_bHideDlg = true;
    // 0 means that no timer is running.
    UINT_PTR m_nTimerID = 0;
    // Declared last because its constructor is given m_MultiLang, which must exist by then; it is
    // also destroyed first.
    CStatusPresenter m_presenter;
};

} // namespace vumo::statusmon
