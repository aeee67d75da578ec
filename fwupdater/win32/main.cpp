// Program entry of the firmware updater.
#include "fwupdater/win32/updater_dialog.h"
#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS};
    InitCommonControlsEx(&icc);
    vumo::fwupdater::CUpdaterDlg dlg;
    dlg.DoModal();
    return 0;
}
