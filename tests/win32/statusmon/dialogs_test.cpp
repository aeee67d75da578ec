// The temperature wait dialog fed as the status dialog feeds it, and the link control.
#include "resources/resource.h"
#include "statusmon/model/status_messages.h"
#include "statusmon/win32/hyperlink.h"
#include "statusmon/win32/wait_temp_dialog.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <vector>

namespace vumo::statusmon {
namespace {

// Runs the temperature dialog and the link control as real windows and reads their state back
// after each message. The dialog gets its limits before it opens, then temperatures, then the
// close message; the queue is drained before the test checks that the window is gone. The link is
// attached to plain static controls, once with an address set beforehand and once without.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(WaitTempDialog, ModesMoveTheBarAndNineCloses)
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    struct Case {
        int mode;
        int initial;
        std::vector<int> positions;
    };
    for (const Case& c : {Case{1, 40, {45, 60, 60}}, Case{2, 80, {45, 60, 55}}}) {
        CWaitTempDlg dlg("", nullptr);
        dlg.SetParams(c.mode, 40, 80);
        ASSERT_TRUE(dlg.Open());
        HWND h = dlg.GetSafeHwnd();
        char title[128] = {};
        GetWindowTextA(h, title, sizeof title);
        EXPECT_STREQ(title, "Printer temperature");
        EXPECT_EQ(dlg.Bar().GetLower(), 39);
        EXPECT_EQ(dlg.Bar().GetUpper(), 81);
        EXPECT_EQ(dlg.Bar().GetPos(), c.initial);
        EXPECT_FALSE(dlg.Bar().m_bHorizontal);
        EXPECT_TRUE(dlg.Bar().m_bReverse);
        EXPECT_TRUE(dlg.Bar().m_bDrawFrame);
        std::vector<int> got;
        for (int v : {45, 60, 55}) {
            EXPECT_EQ(SendMessageW(h, WM_VUMO_PRINTER, MSG_TEMPERATURE, v), 0);
            got.push_back(dlg.Bar().GetPos());
        }
        EXPECT_EQ(got, c.positions);
        EXPECT_EQ(SendMessageW(h, WM_VUMO_PRINTER, 77, 1), 0); // other operations are ignored
        SendMessageW(h, WM_VUMO_PRINTER, MSG_CLOSE_TEMP_DLG, 0);
        Pump();
        EXPECT_FALSE(IsWindow(h));
        EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    }
}

TEST(HyperLink, TakesAddressAsTextAndTurnsVisited)
{
    HWND top = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument is its control id, which SubclassDlgItem looks up
    // below.
    HWND empty = CreateWindowExA(0, "STATIC", "", WS_CHILD, 10, 10, 200, 20, top, HMENU(1), nullptr, nullptr);
    HWND named = CreateWindowExA(0, "STATIC", "Support", WS_CHILD, 10, 40, 200, 20, top, HMENU(2), nullptr, nullptr);
    ASSERT_TRUE(empty && named);

    CHyperLink link;
    link.SetUrl("Z:\\vumo-no-such-dir\\support.html");
    ASSERT_TRUE(link.SubclassDlgItem(1, top));
    char buf[128] = {};
    GetWindowTextA(empty, buf, sizeof buf);
    EXPECT_STREQ(buf, "Z:\\vumo-no-such-dir\\support.html");
    // Without SS_NOTIFY a static control does not tell its parent about clicks.
    EXPECT_NE(GetWindowLongPtrW(empty, GWL_STYLE) & SS_NOTIFY, 0);
    EXPECT_EQ(link.TextColour(), RGB(0, 0, 238));
    link.OnClicked(); // the open fails; the link counts as visited all the same
    EXPECT_TRUE(link.GetVisited());
    EXPECT_EQ(link.TextColour(), RGB(85, 26, 139));

    CHyperLink second;
    ASSERT_TRUE(second.SubclassDlgItem(2, top));
    EXPECT_EQ(second.GetUrl(), "Support"); // no address: the text is the address
    RECT rc;
    GetWindowRect(named, &rc);
    // The control was created 200 wide, so a smaller width shows that attaching the link resized
    // it.
    EXPECT_LT(rc.right - rc.left, 200); // fitted to its text
    // Destroying the parent takes both child controls with it.
    DestroyWindow(top);
}

} // namespace
} // namespace vumo::statusmon
