// The updater's main dialog (template 102).
#pragma once
#include "ui/dialog.h"

namespace vumo::fwupdater {

class CUpdaterDlg : public ui::CDialog {
public:
    explicit CUpdaterDlg(HWND parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    bool OnSysCommand(WPARAM command, LPARAM lParam) override;
};

} // namespace vumo::fwupdater
