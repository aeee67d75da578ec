// The updater's main dialog (template 102): owns the update job and its translation table.
#pragma once
#include "fwupdater/model/lang_table.h"
#include "fwupdater/model/update_job.h"
#include "ui/dialog.h"

namespace vumo::fwupdater {

class CUpdaterDlg : public ui::CDialog {
public:
    explicit CUpdaterDlg(HWND parent = nullptr);

    CUpdateJob m_job;
    CLangTable m_lang;
    int m_nOsClass = 0;
    bool m_bAutoClose = false;
    bool m_bFirstUseMark = false;

protected:
    BOOL OnInitDialog() override;
    bool OnSysCommand(WPARAM command, LPARAM lParam) override;
};

} // namespace vumo::fwupdater
