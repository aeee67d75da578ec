// The device error flow's window side.
#include "statusmon/win32/error_flow_host.h"
#include "statusmon/win32/show_msg_dialog.h"

namespace vumo::statusmon {

bool CErrorFlowHost::IsLiveWindow(uint64_t hwnd)
{
    return hwnd != 0 && IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(hwnd))) != FALSE;
}

void CErrorFlowHost::ShowTopmostMinimised()
{
    if (!m_hStatusDlg) return;
    SetWindowPos(m_hStatusDlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ShowWindow(m_hStatusDlg, SW_MINIMIZE);
}

int CErrorFlowHost::RunErrorDialog(const ErrorDialogArgs& args)
{
    // Without the application window as parent the dialog has no owner: a minimised owner
    // would keep its owned dialog out of sight.
    CShowMsgDlg dlg(args.dwModelSN, args.szIniFile.c_str(), args.szModelExt.c_str(), &args.record,
                    args.szSymbolicLink.c_str(), args.szPortName.c_str(),
                    reinterpret_cast<HWND>(static_cast<uintptr_t>(args.hwndParent)));
    dlg.DoModal();
    return dlg.nSelection;
}

void CErrorFlowHost::ShowWarning(const std::string& text, const std::string& caption)
{
    // Owned by the status dialog, which the flow left minimised: no owner keeps the box in sight.
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
}

} // namespace vumo::statusmon
