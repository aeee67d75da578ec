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

} // namespace vumo::statusmon
