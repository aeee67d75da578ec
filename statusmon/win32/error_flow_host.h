// The device error flow's window side: the live-window test of the parent rule, the status
// dialog put top-most and minimised, and the error dialog run modally.
#pragma once
#include "statusmon/model/device_error_flow.h"
#include <windows.h>

namespace vumo::statusmon {

class CErrorFlowHost final : public IErrorFlowHost {
public:
    explicit CErrorFlowHost(HWND hStatusDlg) : m_hStatusDlg(hStatusDlg) { }
    bool IsLiveWindow(uint64_t hwnd) override;
    void ShowTopmostMinimised() override;
    int RunErrorDialog(const ErrorDialogArgs& args) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;

private:
    HWND m_hStatusDlg;
};

} // namespace vumo::statusmon
