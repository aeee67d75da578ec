// CWaitTempDlg: the modeless temperature wait dialog (template 104) with its vertical
// gradient bar between a start and a target value.
#pragma once
#include "statusmon/model/multi_lang.h"
#include "statusmon/model/wait_temp.h"
#include "statusmon/win32/gradient_progress.h"
#include "ui/dialog.h"
#include <string>

namespace vumo::statusmon {

class CWaitTempDlg : public ui::CDialog {
public:
    CWaitTempDlg(const std::string& iniFile, HWND parent);

    void SetParams(int nMode, int nStart, int nTarget) { m_model.SetParams(nMode, nStart, nTarget); }
    // Creates the modeless window; false when that fails.
    bool Open();

    const CGradientProgressCtrl& Bar() const { return m_barTemp; }

protected:
    BOOL OnInitDialog() override;
    INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnCancel() override { } // closed only by the status dialog

private:
    CGradientProgressCtrl m_barTemp;
    CMultiLang m_MultiLang;
    CWaitTempModel m_model;
    std::string m_strCaption;
    std::string m_strMessage;
};

} // namespace vumo::statusmon
