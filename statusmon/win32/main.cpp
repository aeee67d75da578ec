// Program entry of the status monitor: parse the command line, run the status dialog
// modally, end when it ends.
#include "statusmon/model/cmd_line_info.h"
#include "statusmon/win32/status_dialog.h"
#include <windows.h>
#include <commctrl.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace vumo::statusmon {

// The application object: its one job is InitInstance. Returns false so that no
// application message loop follows the dialog.
class CVudozUzoraApp {
public:
    bool InitInstance(const std::vector<std::string>& args)
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);

        CCmdLineInfo cmdInfo;
        cmdInfo.ParseArguments(args);
        // The dialog always starts hidden; the records the driver side sends decide the rest.
        cmdInfo.bHideDlg = true;

        CVudozUzoraDlg dlg(cmdInfo.szPrinterName, cmdInfo.szPortName, cmdInfo.szModelExt, cmdInfo.bHideDlg);
        dlg.DoModal();
        return false;
    }
};

} // namespace vumo::statusmon

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);
    vumo::statusmon::CVudozUzoraApp app;
    app.InitInstance(args);
    return 0;
}
