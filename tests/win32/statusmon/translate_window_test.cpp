// TranslateWindowItems on real windows: the window, its children, combo and list boxes
// (item data and selection kept), list-view headers and items, and menus depth first.
#include "statusmon/win32/translate_window.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <filesystem>
#include <fstream>

namespace vumo::statusmon {
namespace {

// Builds real windows with English texts, runs TranslateWindowItems over them and reads the texts
// back. The fixture writes a small language file, points the translator at it and creates a top
// window to which tests add children. Each test fills its controls first, translates once, then
// checks both the new texts and what must survive: item data, selection, menu ids and submenu
// handles. Window and file are removed after each test.
std::string Text(HWND h)
{
    char buf[256] = {};
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

// Looks items up by position, since entries that open a submenu have no ordinary command id.
std::string MenuText(HMENU m, UINT pos)
{
    char buf[256] = {};
    GetMenuStringA(m, pos, buf, sizeof buf, MF_BYPOSITION);
    return buf;
}

struct TranslateFixture : ::testing::Test {
    std::filesystem::path file = std::filesystem::temp_directory_path() / "vumo_translate_test.ini";
    HWND top = nullptr;
    CMultiLang ml;

    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the translator is given its path.
        std::ofstream(file, std::ios::binary) << "[Dlg]\n"
                                                 "Window=Fenster\nLabel=Beschriftung\nRed=Rot\nGreen=Gruen\n"
                                                 "Blue=Blau\nOne=Eins\nTwo=Zwei\nName=Name_de\nRow=Zeile\n"
                                                 "File=Datei\nOpen=Oeffnen\nRecent=Zuletzt\nFirst=Erste\n";
        ml.SetLangFile(file.string());
        ml.SetSection("Dlg");
        top = CreateWindowExA(0, "STATIC", "Window", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
        // If this fails the test body is skipped but TearDown still runs, which is why it checks
        // the handle.
        ASSERT_NE(top, nullptr);
    }
    void TearDown() override
    {
        // Destroys the children made by Child as well.
        if (top) DestroyWindow(top);
        std::filesystem::remove(file);
    }
    HWND Child(const char* cls, const char* text, DWORD style, int id)
    {
        return CreateWindowExA(0, cls, text, WS_CHILD | style, 0, 0, 100, 100, top, HMENU(INT_PTR(id)), nullptr,
                               nullptr);
    }
};

TEST_F(TranslateFixture, WindowChildrenAndItemLists)
{
    HWND label = Child("STATIC", "Label", 0, 1);
    // This text has no entry in the language file and must come through unchanged.
    HWND untouched = Child("BUTTON", "Unknown text", 0, 2);
    HWND combo = Child("COMBOBOX", "", CBS_DROPDOWNLIST, 3);
    for (const char* s : {"Red", "Green", "Blue"}) SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(s));
    // Combo and list boxes have no message to rename an item. Replacing one means deleting and
    // inserting it, which loses its data and selection unless they are put back, so the marked
    // item is also the selected one.
    SendMessageA(combo, CB_SETITEMDATA, 2, 7);
    SendMessageA(combo, CB_SETCURSEL, 2, 0);
    HWND list = Child("LISTBOX", "", 0, 4);
    for (const char* s : {"One", "Two"}) SendMessageA(list, LB_ADDSTRING, 0, LPARAM(s));
    SendMessageA(list, LB_SETITEMDATA, 1, 42);
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    // The grandchild's text does have a translation, so finding it unchanged proves it was not
    // visited.
    HWND grandchildParent = Child("STATIC", "", 0, 5);
    HWND grandchild =
        CreateWindowExA(0, "STATIC", "Label", WS_CHILD, 0, 0, 10, 10, grandchildParent, nullptr, nullptr, nullptr);

    TranslateWindowItems(ml, top);

    EXPECT_EQ(Text(top), "Fenster");
    EXPECT_EQ(Text(label), "Beschriftung");
    EXPECT_EQ(Text(untouched), "Unknown text");
    EXPECT_EQ(Text(grandchild), "Label"); // only direct children are visited
    char buf[64] = {};
    // CB_GETLBTEXT takes no buffer size, so the buffer must be large enough for the longest item.
    SendMessageA(combo, CB_GETLBTEXT, 2, LPARAM(buf));
    EXPECT_STREQ(buf, "Blau");
    EXPECT_EQ(SendMessageA(combo, CB_GETITEMDATA, 2, 0), 7);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    SendMessageA(combo, CB_GETLBTEXT, 0, LPARAM(buf));
    EXPECT_STREQ(buf, "Rot");
    SendMessageA(list, LB_GETTEXT, 1, LPARAM(buf));
    EXPECT_STREQ(buf, "Zwei");
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 1, 0), 42);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(TranslateFixture, ListViewHeaderAndItems)
{
    // Report style gives the list view its header, a separate window that is asked for its text by
    // its own messages below.
    HWND lv = Child(WC_LISTVIEWA, "", LVS_REPORT, 6);
    ASSERT_NE(lv, nullptr);
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.cx = 50;
    col.pszText = const_cast<char*>("Name");
    SendMessageA(lv, LVM_INSERTCOLUMNA, 0, LPARAM(&col));
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<char*>("Row");
    SendMessageA(lv, LVM_INSERTITEMA, 0, LPARAM(&item));

    TranslateWindowItems(ml, top);

    char buf[64] = {};
    HWND header = HWND(SendMessageA(lv, LVM_GETHEADER, 0, 0));
    HDITEMA hd{};
    hd.mask = HDI_TEXT;
    hd.pszText = buf;
    hd.cchTextMax = sizeof buf;
    SendMessageA(header, HDM_GETITEMA, 0, LPARAM(&hd));
    EXPECT_STREQ(buf, "Name_de");
    LVITEMA get{};
    get.pszText = buf;
    get.cchTextMax = sizeof buf;
    SendMessageA(lv, LVM_GETITEMTEXTA, 0, LPARAM(&get));
    EXPECT_STREQ(buf, "Zeile");
}

TEST_F(TranslateFixture, MenusDepthFirstKeepIdsAndSubmenus)
{
    // A child window cannot carry a menu bar, so this test uses a separate overlapped window.
    HWND frame =
        CreateWindowExA(0, "STATIC", "Window", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // Here file is the popup menu and hides the fixture's path of the same name.
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
    AppendMenuA(recent, MF_STRING, 301, "First");
    AppendMenuA(file, MF_STRING, 201, "Open");
    // The separator takes position 1, which puts Recent at position 2. It must still be a
    // separator afterwards.
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_POPUP, UINT_PTR(recent), "Recent");
    AppendMenuA(bar, MF_POPUP, UINT_PTR(file), "File");
    SetMenu(frame, bar);

    TranslateWindowItems(ml, frame);

    EXPECT_EQ(MenuText(bar, 0), "Datei");
    // The same handle must come back: the entry is renamed while its popup stays attached.
    EXPECT_EQ(GetSubMenu(bar, 0), file);
    EXPECT_EQ(MenuText(file, 0), "Oeffnen");
    EXPECT_EQ(GetMenuItemID(file, 0), 201u);
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
    EXPECT_EQ(MenuText(file, 2), "Zuletzt");
    EXPECT_EQ(GetSubMenu(file, 2), recent);
    EXPECT_EQ(MenuText(recent, 0), "Erste");
    EXPECT_EQ(GetMenuItemID(recent, 0), 301u);
    // The menu bar belongs to the window, so this frees it and its submenus too.
    DestroyWindow(frame);
}

} // namespace
} // namespace vumo::statusmon
