// The device error flow against the spooler of the wine prefix: pause and resume are refused
// there (122) and the job does not exist, yet the flow runs the dialog, leaves the printer
// unpaused and returns the choice.
#include "statusmon/model/device_error_flow.h"
#include "statusmon/model/status_messages.h"
#include "tests/win32/platform/wine_printer.h"
#include <gtest/gtest.h>
#include <cstring>

namespace vumo::statusmon {
namespace {

struct Host : IErrorFlowHost {
    int dialogs = 0;
    bool IsLiveWindow(uint64_t) override { return false; }
    void ShowTopmostMinimised() override { }
    int RunErrorDialog(const ErrorDialogArgs&) override
    {
        ++dialogs;
        return 2;
    }
    int warnings = 0;
    void ShowWarning(const std::string&, const std::string&) override { ++warnings; }
};

TEST(ErrorFlowWin32, SpoolerRefusalsLeaveTheFlowRunning)
{
    test::WinePrinter printer("Vumo Error Flow Test");
    ASSERT_TRUE(printer.Ok()) << printer.Error();
    DEVERRINFO state{};
    std::strcpy(state.szPrinterName, "Vumo Error Flow Test");
    state.byMsgMode = 1;
    state.dwSplJobId = 4711;
    state.dwDevModelSN = 35;
    ErrorFlowInputs in;
    in.state = &state;
    Host host;
    ErrorFlowServices services;
    EXPECT_EQ(ShowDeviceError(in, 0x00000500, true, MSG_SHOW_ERROR_DLG, host, services), 2);
    EXPECT_EQ(host.dialogs, 1);

    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>("Vumo Error Flow Test"), &h, nullptr));
    DWORD needed = 0;
    GetPrinterA(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    ASSERT_TRUE(GetPrinterA(h, 2, buf.data(), DWORD(buf.size()), &needed));
    EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2A*>(buf.data())->Status & PRINTER_STATUS_PAUSED, 0u);
    ClosePrinter(h);
}

} // namespace
} // namespace vumo::statusmon
