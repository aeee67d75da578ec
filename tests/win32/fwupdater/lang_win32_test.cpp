// The updater's translation on real windows: the built-in resource of the program, a
// dialog's own text, static texts, combo and list boxes (item data and selection kept) and
// menus depth first.
#include "fwupdater/win32/lang_win32.h"
#include <gtest/gtest.h>
#include <commctrl.h>

namespace vumo::fwupdater {
namespace {

// Gives at most 255 characters of the window's text; the zeroed buffer makes a failed read come
// back as an empty string.
std::wstring Text(HWND h)
{
    wchar_t buf[256] = {};
    GetWindowTextW(h, buf, 256);
    return buf;
}

TEST(UpdaterLangResource, TheProgramCarriesItsTranslations)
{
    CLangTable table;
    ASSERT_TRUE(LoadLangResource(table, GetModuleHandleW(nullptr), LANG_TRANSLATION_RESOURCE, LANG_RESOURCE_TYPE));
    ASSERT_TRUE(table.SelectLanguage(L"ger"));
    EXPECT_EQ(table.Text(L"Close"), L"Schlie\u00dfen");
    ASSERT_TRUE(table.SelectLanguage(L"frn"));
    EXPECT_EQ(table.Text(L"Update"), L"Mettre \u00e0 jour");
    // No resource has the id 4242. The failed load also drops the table that was loaded before, so
    // Text falls back to returning its key.
    EXPECT_FALSE(LoadLangResource(table, GetModuleHandleW(nullptr), 4242, LANG_RESOURCE_TYPE));
    EXPECT_FALSE(table.HasLangText());
    EXPECT_EQ(table.Text(L"Update"), L"Update");
}

TEST(UpdaterLangResource, SystemFactsClassifyAsAnNtSystem)
{
    const OsFacts facts = QueryOsFacts();
    // 2 is VER_PLATFORM_WIN32_NT.
    EXPECT_EQ(facts.platformId, 2u);
    EXPECT_GE(CLangTable::OsClassOf(facts), 5);
    // The language depends on the user running the test, so only the range 1 to 15 can be checked.
    const int index = DetectUserLanguage(CLangTable::OsClassOf(facts));
    EXPECT_GE(index, 1);
    EXPECT_LE(index, 15);
}

// Gives each test a table with German selected and a hidden top window to put controls in.
struct Windows : ::testing::Test {
    HWND top = nullptr;
    CLangTable table;
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&icc);
        // One bracketed language section with a key=value pair per line. "Stays" and "Blue" have
        // no entry on purpose: they show that unknown texts are left alone.
        const std::wstring text =
            L"[ger]\r\nWindow=Fenster\r\nLabel=Beschriftung\r\nRed=Rot\r\nGreen=Gruen\r\n"
            L"One=Eins\r\nTwo=Zwei\r\nFile=Datei\r\nOpen=Oeffnen\r\nRecent=Zuletzt\r\nFirst=Erste\r\n";
        // The length is passed in bytes, not characters.
        ASSERT_TRUE(table.LoadLangText(text.data(), text.size() * sizeof(wchar_t)));
        ASSERT_TRUE(table.SelectLanguage(L"ger"));
        top = CreateWindowExW(0, L"STATIC", L"Window", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
    }
    void TearDown() override
    {
        // Runs even when an assertion in SetUp failed, hence the null check. Destroying the window
        // destroys its child controls too.
        if (top) DestroyWindow(top);
    }
    HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, int id)
    {
        // For a child window the menu parameter carries the control id.
        return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, 100, 100, top,
                               reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
    }
};

TEST_F(Windows, TextsItemsAndMenusAreTranslatedInPlace)
{
    HWND label = Child(L"STATIC", L"Label", 0, 1);
    HWND untranslated = Child(L"STATIC", L"Stays", 0, 2);
    HWND combo = Child(L"COMBOBOX", L"", CBS_DROPDOWNLIST, 3);
    HWND list = Child(L"LISTBOX", L"", 0, 4);
    // Without a sort style the items keep their order: Red 0, Green 1, Blue 2.
    for (const wchar_t* item : {L"Red", L"Green", L"Blue"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Windows has no message that changes an item's text in place; an item has to be deleted and
    // inserted again, which loses its data and the selection. Both are set here so that the checks
    // below notice a loss.
    SendMessageW(combo, CB_SETITEMDATA, 2, 7);
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    for (const wchar_t* item : {L"One", L"Two"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(list, LB_SETCURSEL, 1, 0);

    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    AppendMenuW(recent, MF_STRING, 12, L"First");
    AppendMenuW(file, MF_STRING, 11, L"Open");
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    // MF_POPUP makes the id parameter the submenu's handle, and the parent menu then owns it.
    AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"Recent");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
    HWND framed =
        CreateWindowExW(0, L"STATIC", L"Window", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, bar, nullptr, nullptr);
    ASSERT_NE(framed, nullptr);

    TranslateWindow(table, top);
    TranslateWindow(table, framed);

    EXPECT_EQ(Text(top), L"Fenster");
    EXPECT_EQ(Text(label), L"Beschriftung");
    EXPECT_EQ(Text(untranslated), L"Stays");
    wchar_t buf[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, L"Rot");
    SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, L"Blue");
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 7);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, L"Zwei");
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);

    HMENU menu = GetMenu(framed);
    // Read by position, since an item that opens a submenu is not addressed by a command id here.
    GetMenuStringW(menu, 0, buf, 64, MF_BYPOSITION);
    EXPECT_STREQ(buf, L"Datei");
    HMENU sub = GetSubMenu(menu, 0);
    ASSERT_NE(sub, nullptr);
    GetMenuStringW(sub, 0, buf, 64, MF_BYPOSITION);
    EXPECT_STREQ(buf, L"Oeffnen");
    EXPECT_EQ(GetMenuItemID(sub, 0), 11u);
    // The separator has no text and must still be one after the translation.
    EXPECT_EQ(GetMenuState(sub, 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
    // Separators count as positions: Open 0, separator 1, Recent 2.
    HMENU deeper = GetSubMenu(sub, 2);
    ASSERT_NE(deeper, nullptr);
    GetMenuStringW(deeper, 0, buf, 64, MF_BYPOSITION);
    EXPECT_STREQ(buf, L"Erste");
    // Takes the menu bar and its submenus with it; TearDown destroys only the fixture's own
    // window.
    DestroyWindow(framed);
}

} // namespace
} // namespace vumo::fwupdater
