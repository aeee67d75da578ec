// The error dialog as a real window: which controls show, enable and check for its error
// cases, driven with the button messages another program would send (BM_CLICK, WM_TIMER),
// and the walkthrough picture painted into a device context.
#include "resources/resource.h"
#include "resources/string_table.h"
#include "statusmon/win32/show_msg_dialog.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vumo::statusmon {
namespace {

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Records the calls and ends the dialog on OK with whatever choice is selected at that moment.
struct Actions final : IShowMsgActions {
    int ejects = 0, cuts = 0, oks = 0;
    // Fails on the first call and succeeds from the second on, since the counter is raised before
    // the comparison.
    bool DoEjectPaper(const CShowMsgPresenter&) override { return ++ejects > 1; }
    void CutPaper(const CShowMsgPresenter&) override { ++cuts; }
    ShowMsgOkOutcome OnOk(const CShowMsgPresenter& dlg) override
    {
        ++oks;
        return {OkAction::EndOk, dlg.Selection(), 0};
    }
};

// One error dialog, opened modeless so the test can drive it.
struct Dialog {
    // The dialog is given pointers to the actions and the record. Members are destroyed in reverse
    // order, so both must stay declared before dlg to outlive it.
    Actions actions;
    DEVERRINFO rec{};
    std::unique_ptr<CShowMsgDlg> dlg;
    HWND h = nullptr;

    Dialog(uint32_t model, uint32_t code, uint8_t msgMode = 0, IShowMsgActions* custom = nullptr, bool olderJob = false)
    {
        rec.dwDevModelSN = model;
        rec.bNeedCancelOldJobOption = olderJob ? 1 : 0;
        rec.dwErrCode = code;
        rec.byMsgMode = msgMode;
        std::snprintf(rec.szPrinterName, sizeof rec.szPrinterName, "Vumo Test");
        std::snprintf(rec.szPortName, sizeof rec.szPortName, "USB001");
        dlg = std::make_unique<CShowMsgDlg>(model, "", "FAP", &rec, "", "USB001", nullptr);
        ShowMsgEnvironment env;
        env.driverDirectory = std::string("Z:") + VUMO_PICTURE_DIR;
        env.windowsDirectory = "Z:\\vumo-no-such-dir";
        env.languageCode = "eng";
        dlg->SetEnvironment(env);
        dlg->SetActions(custom ? custom : &actions);
        EXPECT_TRUE(dlg->Create());
        h = dlg->GetSafeHwnd();
        ShowWindow(h, SW_SHOW);
        Pump();
    }
    ~Dialog()
    {
        if (dlg->GetSafeHwnd()) dlg->DestroyWindow();
    }
    HWND Item(int id) const { return GetDlgItem(h, id); }
    bool Visible(int id) const { return (GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Checked(int id) const { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::string Text(int id) const
    {
        char buf[1024] = {};
        GetDlgItemTextA(h, id, buf, sizeof buf);
        return buf;
    }
    void Click(int id)
    {
        SendMessageW(Item(id), BM_CLICK, 0, 0);
        Pump();
    }
};

std::string S(unsigned id)
{
    return resources::EnglishString(id);
}

// The left edge of a control's text in dialog client coordinates, found in the control's own
// painting: the first dark column, or with `bAfterGlyph` the first dark column after the radio
// button's glyph and the blank gap that follows it. -1 when there is none.
int TextLeft(HWND dlg, HWND ctl, bool bAfterGlyph)
{
    RECT rc;
    GetWindowRect(ctl, &rc);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all{0, 0, w, h};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SendMessageW(ctl, WM_PRINTCLIENT, WPARAM(mem), PRF_CLIENT | PRF_ERASEBKGND);
    auto ink = [&](int x) {
        for (int y = 0; y < h; ++y) {
            const COLORREF c = GetPixel(mem, x, y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 600) return true; // any mark on the face colour
        }
        return false;
    };
    int x = 0;
    if (bAfterGlyph) {
        while (x < w && !ink(x)) ++x;
        while (x < w && ink(x)) ++x;
    }
    while (x < w && !ink(x)) ++x;
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return x < w ? rc.left + x : -1;
}

// The captions of the first and third choice are labels beside captionless radio buttons:
// their text starts where the second choice's own caption does.
TEST(ShowMsgDialog, ChoiceCaptionsStartInOneColumn)
{
    Dialog d(22, 0x00008012); // three choices
    ASSERT_TRUE(d.Visible(IDC_MSG_LABEL1) && d.Visible(IDC_MSG_CHOICE2) && d.Visible(IDC_MSG_LABEL3));
    const int second = TextLeft(d.h, d.Item(IDC_MSG_CHOICE2), true);
    ASSERT_GT(second, 0);
    for (int label : {IDC_MSG_LABEL1, IDC_MSG_LABEL3}) {
        const int left = TextLeft(d.h, d.Item(label), false);
        EXPECT_LE(std::abs(left - second), 1) << "label " << label << " at " << left << ", choice 2 at " << second;
    }
}

TEST(ShowMsgDialog, TemplateHasEveryControl)
{
    Dialog d(22, 0x00000100);
    ASSERT_TRUE(d.h);
    for (int id : {IDC_MSG_TEXT,         IDC_MSG_STEP1,        IDC_MSG_STEP2,   IDC_MSG_STEP3,          IDC_MSG_INFO,
                   IDC_MSG_LINK,         IDC_MSG_HELP,         IDC_MSG_CHOICE1, IDC_MSG_CHOICE2,        IDC_MSG_CHOICE3,
                   IDC_MSG_CHOICE_SLAVE, IDC_MSG_CHOICE_EXTRA, IDC_MSG_NOTICE,  IDC_MSG_STOP_COUNTDOWN, IDC_MSG_NEXT,
                   IDC_MSG_INSTRUCTION,  IDC_MSG_NO_CUT,       IDC_MSG_CUT,     IDC_MSG_PICTURE,        IDC_MSG_LABEL1,
                   IDC_MSG_LABEL3,       IDC_MSG_HEADER,       int(IDOK)})
        EXPECT_TRUE(d.Item(id)) << id;
    EXPECT_EQ(d.Text(IDC_MSG_HEADER), "Vumo Test :: USB001");
    // The error code appears as eight hex digits with leading zeros.
    EXPECT_EQ(d.Text(IDC_MSG_PICTURE), "[ " + S(278) + " = 00000100 ]");
    EXPECT_TRUE(d.Visible(IDC_MSG_CHOICE1));
    EXPECT_TRUE(d.Visible(IDC_MSG_CHOICE2));
    EXPECT_FALSE(d.Visible(IDC_MSG_CHOICE3));
    EXPECT_TRUE(d.Checked(IDC_MSG_CHOICE1));

    // The second choice picked with a click, then OK from outside: the run ends with it.
    d.Click(IDC_MSG_CHOICE2);
    EXPECT_TRUE(d.Checked(IDC_MSG_CHOICE2));
    EXPECT_FALSE(d.Checked(IDC_MSG_CHOICE1));
    d.Click(IDOK);
    EXPECT_EQ(d.actions.oks, 1);
    // The selection counts from zero, so the second choice gives 1.
    EXPECT_EQ(d.dlg->nSelection, 1);
    EXPECT_FALSE(IsWindow(d.h));
}

TEST(ShowMsgDialog, NoChoiceAndSystemResources)
{
    {
        Dialog d(22, 0x000501FE);
        // The loop relies on the choice controls having consecutive ids from CHOICE1 to
        // CHOICE_EXTRA.
        for (int id = IDC_MSG_CHOICE1; id <= IDC_MSG_CHOICE_EXTRA; ++id) EXPECT_FALSE(d.Visible(id)) << id;
        EXPECT_TRUE(d.Enabled(IDOK));
        d.Click(IDOK);
        EXPECT_EQ(d.dlg->nSelection, 0);
    }
    {
        Dialog d(22, 0x11000008);
        EXPECT_FALSE(d.Visible(IDC_MSG_CHOICE1));
        EXPECT_FALSE(d.Visible(IDC_MSG_LABEL1));
        // Choice 1 is hidden for this code and the third is ticked from the start, so OK without a
        // click returns index 2.
        EXPECT_TRUE(d.Checked(IDC_MSG_CHOICE3));
        d.Click(IDOK);
        EXPECT_EQ(d.dlg->nSelection, 2);
    }
}

// A card printer with an older job waiting: the cancel of that job is never pre-selected; with
// the two cancels shown, OK stays disabled until the person clicks one; without a visible
// choice OK ends with the first one.
TEST(ShowMsgDialog, OlderJobsCancelIsThePersonsChoice)
{
    {
        Dialog d(20, 0x1100000C, 0, nullptr, true);
        EXPECT_TRUE(d.Visible(IDC_MSG_CHOICE2));
        EXPECT_TRUE(d.Visible(IDC_MSG_CHOICE3));
        for (int id = IDC_MSG_CHOICE1; id <= IDC_MSG_CHOICE_EXTRA; ++id) EXPECT_FALSE(d.Checked(id)) << id;
        EXPECT_FALSE(d.Enabled(IDOK));
        SendMessageW(d.h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(d.Item(IDOK))); // OK from outside
        Pump();
        EXPECT_TRUE(IsWindow(d.h));
        EXPECT_EQ(d.actions.oks, 0);
        d.Click(IDC_MSG_CHOICE3);
        EXPECT_TRUE(d.Checked(IDC_MSG_CHOICE3));
        EXPECT_TRUE(d.Enabled(IDOK));
        d.Click(IDOK);
        EXPECT_EQ(d.actions.oks, 1);
        EXPECT_EQ(d.dlg->nSelection, 2);
    }
    {
        Dialog d(20, 0x1100000C, 0, nullptr, true);
        d.Click(IDC_MSG_CHOICE2);
        d.Click(IDOK);
        EXPECT_EQ(d.dlg->nSelection, 1);
    }
    {
        Dialog d(20, 0x11000008, 0, nullptr, true);
        for (int id = IDC_MSG_CHOICE1; id <= IDC_MSG_CHOICE_EXTRA; ++id) EXPECT_FALSE(d.Visible(id)) << id;
        EXPECT_TRUE(d.Enabled(IDOK));
        d.Click(IDOK);
        EXPECT_EQ(d.dlg->nSelection, 0);
    }
}

TEST(ShowMsgDialog, StepsClickedInOrderEnableOk)
{
    Dialog d(22, 0x00080105);
    EXPECT_FALSE(d.Enabled(IDOK));
    EXPECT_FALSE(d.Enabled(IDC_MSG_STEP2));
    d.Click(IDC_MSG_STEP3); // disabled: nothing
    EXPECT_FALSE(d.Checked(IDC_MSG_STEP3));
    // A command for OK sent while it is disabled does not end the dialog.
    SendMessageW(d.h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(d.Item(IDOK)));
    EXPECT_TRUE(IsWindow(d.h));
    EXPECT_EQ(d.actions.oks, 0);
    d.Click(IDC_MSG_STEP1);
    EXPECT_TRUE(d.Checked(IDC_MSG_STEP1));
    // A finished step is locked and unlocks just the next one. OK stays disabled until the third
    // is done.
    EXPECT_FALSE(d.Enabled(IDC_MSG_STEP1));
    EXPECT_TRUE(d.Enabled(IDC_MSG_STEP2));
    EXPECT_FALSE(d.Enabled(IDOK));
    d.Click(IDC_MSG_STEP1); // a done step clicked again stays ticked
    EXPECT_TRUE(d.Checked(IDC_MSG_STEP1));
    d.Click(IDC_MSG_STEP2);
    EXPECT_TRUE(d.Enabled(IDC_MSG_STEP3));
    EXPECT_FALSE(d.Enabled(IDOK));
    d.Click(IDC_MSG_STEP3);
    EXPECT_TRUE(d.Enabled(IDOK));
    EXPECT_EQ(d.Text(IDC_MSG_STEP2), S(221));
}

TEST(ShowMsgDialog, CountdownEndsOnTheFirstChoice)
{
    Dialog d(22, 0x00000100, 1);
    EXPECT_TRUE(d.Visible(IDC_MSG_NOTICE));
    EXPECT_TRUE(d.Visible(IDC_MSG_STOP_COUNTDOWN));
    // Choosing the second option does not stop the countdown, and its end must put the selection
    // back to the first.
    d.Click(IDC_MSG_CHOICE2);
    // The ticks are sent directly, one for each second of the countdown, so the test need not wait
    // for real time.
    for (int k = 0; k < kCountdownSeconds; ++k) SendMessageW(d.h, WM_TIMER, kCountdownTimerId, 0);
    EXPECT_FALSE(d.Visible(IDC_MSG_CHOICE2));
    EXPECT_FALSE(d.Visible(IDC_MSG_STOP_COUNTDOWN));
    EXPECT_TRUE(d.Checked(IDC_MSG_CHOICE1));
    EXPECT_EQ(d.Text(IDC_MSG_NOTICE), S(268));
    EXPECT_EQ(d.dlg->nSelection, 0);

    Dialog e(22, 0x00000100, 1);
    // Stopping by hand leads to the same notice and hidden second choice as running out.
    e.Click(IDC_MSG_STOP_COUNTDOWN);
    EXPECT_EQ(e.Text(IDC_MSG_NOTICE), S(268));
    EXPECT_FALSE(e.Visible(IDC_MSG_CHOICE2));
}

TEST(ShowMsgDialog, PictureWalkthroughPaintsAndCuts)
{
    Dialog d(35, 0x00000500);
    EXPECT_TRUE(d.Visible(IDC_MSG_NEXT));
    // During the walkthrough Next takes the place of OK, which returns after the last page.
    EXPECT_FALSE(d.Visible(IDOK));
    EXPECT_EQ(d.Text(IDC_MSG_INSTRUCTION), S(269));
    const CShowMsgPresenter* p = d.dlg->Presenter();
    ASSERT_TRUE(p && p->HasPicture());

    // The picture lands at x 10, y = frame client height + 10, in its own size.
    RECT frame;
    GetClientRect(d.Item(IDC_MSG_PICTURE), &frame);
    const PicturePlacement at = p->Placement();
    EXPECT_EQ(at.x, 10);
    EXPECT_EQ(at.y, frame.bottom - frame.top + 10);
    EXPECT_EQ(at.width, 360);
    RECT rc;
    GetClientRect(d.h, &rc);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the screen context, because a new memory context holds a monochrome bitmap and a
    // bitmap compatible with that would lose the colours.
    HBITMAP bmp = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all{0, 0, rc.right, rc.bottom};
    // Starting from black means the expected light pixel can only come from the dialog's painting.
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Asks the window to draw into this context, so the result does not depend on what is visible
    // on screen.
    SendMessageW(d.h, WM_PRINTCLIENT, WPARAM(mem), PRF_CLIENT);
    // The top-left corner of the first picture is its background colour (240, 242, 245).
    EXPECT_EQ(GetPixel(mem, at.x + 1, at.y + 1), RGB(240, 242, 245));
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);

    // Each Next moves the instruction one string on: 269 + 5 = 274, the page that asks about the
    // cut. No cut is the default there.
    for (int k = 0; k < 5; ++k) d.Click(IDC_MSG_NEXT);
    EXPECT_EQ(d.Text(IDC_MSG_INSTRUCTION), S(274));
    EXPECT_TRUE(d.Visible(IDC_MSG_CUT));
    EXPECT_TRUE(d.Checked(IDC_MSG_NO_CUT));
    EXPECT_FALSE(p->HasPicture());
    d.Click(IDC_MSG_CUT);
    // The cut runs when leaving the page, not when its option is ticked.
    d.Click(IDC_MSG_NEXT);
    EXPECT_EQ(d.actions.cuts, 1);
    EXPECT_EQ(d.Text(IDC_MSG_INSTRUCTION), S(276));
    EXPECT_FALSE(d.Visible(IDC_MSG_NEXT));
    EXPECT_TRUE(d.Visible(IDOK));
    EXPECT_TRUE(d.Enabled(IDOK));
    d.Click(IDOK);
    EXPECT_EQ(d.actions.oks, 1);
}

// Closes the "Warning" box once the messages posted before it have been dispatched.
void CALLBACK CloseWarning(HWND, UINT, UINT_PTR id, DWORD)
{
    // A timer repeats until killed, and one without a window is known only by the id passed in
    // here.
    KillTimer(nullptr, id);
    if (HWND box = FindWindowW(nullptr, L"Warning")) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// OK's recovery runs a message box (the cut's "Warning"); an IDOK that another program sent
// to the dialog is dispatched inside that box's message loop and must not start a second
// recovery.
struct OkDuringWarning final : IShowMsgActions {
    HWND dialog = nullptr;
    int oks = 0;
    bool DoEjectPaper(const CShowMsgPresenter&) override { return true; }
    void CutPaper(const CShowMsgPresenter&) override { }
    ShowMsgOkOutcome OnOk(const CShowMsgPresenter& dlg) override
    {
        // Only the first call opens the box. A wrong second call would just raise the counter,
        // which the test then sees.
        if (++oks == 1) {
            // Posted before the box opens, so it waits in the queue until the box's own loop
            // fetches it.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // The box blocks this call until it is closed, so the timer must be set first. Timer
            // messages come after posted ones, which lets the extra IDOK go through before the box
            // closes.
            SetTimer(nullptr, 0, 200, CloseWarning);
            MessageBoxW(dialog, L"Close the cover", L"Warning", MB_OKCANCEL | MB_ICONWARNING);
        }
        return {OkAction::EndOk, dlg.Selection(), 0};
    }
};

TEST(ShowMsgDialog, OkFromAnotherProgramDuringTheRecoveryRunsNoSecondRecovery)
{
    OkDuringWarning recovery;
    Dialog d(22, 0x00000100, 0, &recovery);
    // The window handle exists only after construction, and OnOk needs it, so it is set before the
    // click.
    recovery.dialog = d.h;
    d.Click(IDOK);
    EXPECT_EQ(recovery.oks, 1);
    EXPECT_FALSE(IsWindow(d.h));
}

TEST(ShowMsgDialog, LabelsAndInformationButton)
{
    Dialog d(22, 0x00008012); // three choices
    ASSERT_TRUE(d.Visible(IDC_MSG_LABEL3));
    // Sends what a clicked label would send its parent; the label must select the choice it
    // belongs to.
    SendMessageW(d.h, WM_COMMAND, MAKEWPARAM(IDC_MSG_LABEL3, STN_CLICKED), LPARAM(d.Item(IDC_MSG_LABEL3)));
    EXPECT_TRUE(d.Checked(IDC_MSG_CHOICE3));
    EXPECT_FALSE(d.Checked(IDC_MSG_CHOICE1));
    SendMessageW(d.h, WM_COMMAND, MAKEWPARAM(IDC_MSG_LABEL1, STN_CLICKED), LPARAM(d.Item(IDC_MSG_LABEL1)));
    EXPECT_TRUE(d.Checked(IDC_MSG_CHOICE1));
    EXPECT_FALSE(d.Checked(IDC_MSG_CHOICE3));

    Dialog card(20, 0x00000400);
    EXPECT_TRUE(card.Visible(IDC_MSG_INFO));
    EXPECT_TRUE(card.Checked(IDC_MSG_CHOICE2)); // card models pre-select the second choice
}

} // namespace
} // namespace vumo::statusmon
