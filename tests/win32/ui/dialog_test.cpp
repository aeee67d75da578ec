// The dialog base under wine: an in-memory template run modelessly and modally; the object
// is reached from the dialog procedure, gets its handlers, and lets go of the window
// before it is destroyed.
#include "ui/dialog.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

namespace {

// Ties the template's only control to the item calls in the tests, which look it up by this id.
constexpr int kTextId = 100;

// DLGTEMPLATE with one static text control, built in memory.
std::vector<WORD> MakeTemplate()
{
    // 128 zeroed bytes, of which 50 are used: an 18-byte header, three words, an 18-byte item and
    // four words. Fields not set below stay zero. Enlarge this before adding controls or longer
    // strings.
    std::vector<WORD> t(64, 0);
    auto* dt = reinterpret_cast<DLGTEMPLATE*>(t.data());
    dt->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Must equal the number of item templates that follow.
    dt->cdit = 1;
    dt->cx = 100;
    dt->cy = 50;
    WORD* p = reinterpret_cast<WORD*>(dt + 1);
    *p++ = 0; // no menu
    *p++ = 0; // default class
    *p++ = 0; // no title
    // Each item template has to start on a DWORD boundary. Here 18 + 6 = 24 bytes is already a
    // multiple of four, but a title of another length would need the rounding.
    p = reinterpret_cast<WORD*>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
    auto* it = reinterpret_cast<DLGITEMTEMPLATE*>(p);
    it->style = WS_CHILD | WS_VISIBLE | SS_LEFT;
    it->x = 5;
    it->y = 5;
    it->cx = 80;
    it->cy = 10;
    it->id = kTextId;
    // The class, text and creation data follow the item directly. 0xFFFF announces a predefined
    // class atom instead of a class name string.
    p = reinterpret_cast<WORD*>(it + 1);
    *p++ = 0xFFFF;
    *p++ = 0x0082; // static class
    *p++ = 0;      // empty text
    *p++ = 0;      // no creation data
    return t;
}

// Records what its handlers receive and ends its own modal run: init starts timer 7, the third
// tick posts command 1234, and that command closes the dialog with 42.
class ProbeDialog : public vumo::ui::CDialog {
public:
    explicit ProbeDialog(const DLGTEMPLATE* tpl) : CDialog(tpl) { }
    bool initialised = false;
    int ticks = 0;
    std::vector<WORD> commands;
    bool destroyed = false;
    // Kept separately because the tests expect the dialog's own handle to be null once the window
    // is gone.
    HWND handleAtInit = nullptr;

protected:
    BOOL OnInitDialog() override
    {
        initialised = true;
        handleAtInit = m_hWnd;
        SetItemText(kTextId, std::string("ready"));
        SetTimer(7, 10);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) override
    {
        // The id is tested first, so other timers do not count. Killing the timer at 3 keeps later
        // ticks from raising the count or posting a second command.
        if (id == 7 && ++ticks == 3) {
            KillTimer(7);
            // Posted, not sent, so the command comes through the message loop after this handler
            // has returned.
            PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(1234, BN_CLICKED), 0);
        }
    }
    bool OnCommand(WORD id, WORD, HWND) override
    {
        commands.push_back(id);
        // Other ids return false; the modeless test relies on that for IDOK, which must still
        // close the window.
        if (id == 1234) EndDialog(42);
        return id == 1234;
    }
    void OnDestroyed() override { destroyed = true; }
};

} // namespace

TEST(DialogBase, ModalRunDeliversInitTimerAndCommandAndReturnsTheResult)
{
    std::vector<WORD> tpl = MakeTemplate();
    ProbeDialog dlg(reinterpret_cast<const DLGTEMPLATE*>(tpl.data()));
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_TRUE(dlg.initialised);
    EXPECT_NE(dlg.handleAtInit, nullptr);
    EXPECT_EQ(dlg.ticks, 3);
    // Asserted, since the next line indexes the vector.
    ASSERT_EQ(dlg.commands.size(), 1u);
    EXPECT_EQ(dlg.commands[0], 1234);
    EXPECT_TRUE(dlg.destroyed);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(DialogBase, ModelessWindowControlsAndTeardown)
{
    std::vector<WORD> tpl = MakeTemplate();
    ProbeDialog dlg(reinterpret_cast<const DLGTEMPLATE*>(tpl.data()));
    ASSERT_TRUE(dlg.Create());
    HWND h = dlg.GetSafeHwnd();
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(dlg.GetItemTextA(kTextId), "ready");
    // The wide overload gets a non-ASCII letter, so a lossy narrow conversion would show up.
    dlg.SetItemText(kTextId, std::wstring(L"w\u00e9de"));
    EXPECT_EQ(dlg.GetItemTextW(kTextId), L"w\u00e9de");
    dlg.ShowItem(kTextId, false);
    EXPECT_FALSE(IsWindowVisible(dlg.GetDlgItem(kTextId)));

    // The OK command of a modeless dialog destroys its window.
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(dlg.destroyed);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(DialogBase, ObjectDestroyedFirstTakesItsModelessWindowAlong)
{
    std::vector<WORD> tpl = MakeTemplate();
    // Declared outside the block so the handle can still be checked after the dialog object is
    // destroyed.
    HWND h = nullptr;
    {
        ProbeDialog dlg(reinterpret_cast<const DLGTEMPLATE*>(tpl.data()));
        ASSERT_TRUE(dlg.Create());
        h = dlg.GetSafeHwnd();
    }
    EXPECT_FALSE(IsWindow(h));
    // Messages to a stale handle must not reach freed memory (the window is gone anyway).
    EXPECT_EQ(SendMessageW(h, WM_TIMER, 7, 0), 0);
}

TEST(DialogBase, SystemMenuItemIsAppendedOnlyWithText)
{
    std::vector<WORD> tpl = MakeTemplate();
    struct MenuDialog : ProbeDialog {
        using ProbeDialog::ProbeDialog;
        void AddItems()
        {
            AppendSystemMenuItem(0x0010, "");
            AppendSystemMenuItem(0x0010, "About...");
        }
    } dlg(reinterpret_cast<const DLGTEMPLATE*>(tpl.data()));
    ASSERT_TRUE(dlg.Create());
    HMENU menu = GetSystemMenu(dlg.GetSafeHwnd(), FALSE);
    // Baseline taken before either append. The empty text must add nothing, so both calls together
    // account for exactly two new entries.
    const int before = GetMenuItemCount(menu);
    dlg.AddItems();
    EXPECT_EQ(GetMenuItemCount(menu), before + 2); // separator + item
    char text[32] = {};
    GetMenuStringA(menu, 0x0010, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "About...");
    dlg.DestroyWindow();
}

TEST(CentredIconOrigin, RoundsUpOddDifferences)
{
    // Height: 51 - 32 = 19, and half of it rounds up to 10 where plain integer division gives 9.
    // Width: 68 / 2 = 34 exactly.
    POINT p = vumo::ui::CentredIconOrigin(100, 51, 32, 32);
    EXPECT_EQ(p.x, 34);
    EXPECT_EQ(p.y, 10);
    p = vumo::ui::CentredIconOrigin(32, 32, 32, 32);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}
