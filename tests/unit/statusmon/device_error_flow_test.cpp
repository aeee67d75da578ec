// The error flow's record copy and its no-dialog path.
#include "statusmon/model/device_error_flow.h"
#include "statusmon/model/status_messages.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace vumo::statusmon {
namespace {

TEST(DeviceErrorFlow, RecordCopyCarriesTheRequest)
{
    DEVERRINFO state{};
    // An easily recognised code that must be replaced in the copy and still be present in the
    // source at the end.
    state.dwErrCode = 0xdeadbeef;
    state.dwSplJobId = 12;
    DEVERRINFO c = PrepareErrorRecord(state, 0x00080103, true, MSG_SHOW_ERROR_DLG);
    EXPECT_EQ(c.dwErrCode, 0x00080103u);
    EXPECT_EQ(c.bShowDlg, 1);
    EXPECT_EQ(c.bJustRelinkUsbOk, 0);
    EXPECT_EQ(c.dwSplJobId, 12u);
    // The relink flag follows the message type alone. It is set here although the dialog is not to
    // be shown.
    EXPECT_EQ(PrepareErrorRecord(state, 1, false, MSG_SHOW_ERROR_DLG_RELINK).bJustRelinkUsbOk, 1);
    EXPECT_EQ(state.dwErrCode, 0xdeadbeefu); // the dialog's own record is untouched
}

TEST(DeviceErrorFlow, WithoutDialogComposesMessageAndReturnsZero)
{
    DEVERRINFO state{};
    state.dwDevModelSN = 39;
    std::strcpy(state.szPrinterName, "Photo 1");
    errors::IdentityTranslator tr;
    std::vector<std::string> log;
    // The preset text proves that the message is overwritten and not left alone or added to.
    std::string message = "poison";
    EXPECT_EQ(ShowDeviceErrorWithoutDialog(state, 0x00080103, MSG_SHOW_ERROR_DLG, tr, &message,
                                           [&](const std::string& l) { log.push_back(l); }),
              0);
    EXPECT_NE(message, "poison");
    // The search is case-sensitive, so the composed text must contain the word in small letters.
    EXPECT_NE(message.find("ribbon"), std::string::npos) << message;
    // This stops the test before front and back are used on an empty log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log.front().find("bShowDlg = 0, dwErrCode = 0x00080103"), std::string::npos) << log.front();
    EXPECT_EQ(log.back(), "ShowDeviceError, after MsgDlg.GetErrorString,\n");
}

} // namespace
} // namespace vumo::statusmon
