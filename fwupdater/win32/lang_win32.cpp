// Translation resource, system class, user's language and window translation on Windows.
#include "fwupdater/win32/lang_win32.h"
#include "resources/resource.h"
#include <commctrl.h>
#include <string>
#include <vector>

namespace vumo::fwupdater {

static_assert(IDR_LANG_TEXT == LANG_TRANSLATION_RESOURCE);

namespace {

std::wstring TextOf(HWND h)
{
    wchar_t buf[LANG_TEXT_MAX] = {};
    GetWindowTextW(h, buf, int(LANG_TEXT_MAX));
    return buf;
}

// The messages of one kind of item list (combo box or list box).
struct ItemMessages {
    UINT getCount, getCurSel, setCurSel, getTextLen, getText, getData, setData, deleteItem, insertItem;
    LRESULT err;
};
constexpr ItemMessages kCombo{CB_GETCOUNT,    CB_GETCURSEL,   CB_SETCURSEL,    CB_GETLBTEXTLEN, CB_GETLBTEXT,
                              CB_GETITEMDATA, CB_SETITEMDATA, CB_DELETESTRING, CB_INSERTSTRING, CB_ERR};
constexpr ItemMessages kList{LB_GETCOUNT,    LB_GETCURSEL,   LB_SETCURSEL,    LB_GETTEXTLEN,   LB_GETTEXT,
                             LB_GETITEMDATA, LB_SETITEMDATA, LB_DELETESTRING, LB_INSERTSTRING, LB_ERR};

// Translates the items in place keeping their data and the selection; false when the
// control has no items of this kind or the selection cannot be restored.
bool TranslateItems(CLangTable& table, HWND h, const ItemMessages& m)
{
    const LRESULT count = SendMessageW(h, m.getCount, 0, 0);
    if (count == 0 || count == m.err) return false;
    const LRESULT sel = SendMessageW(h, m.getCurSel, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT len = SendMessageW(h, m.getTextLen, WPARAM(i), 0);
        if (len == m.err) continue;
        std::vector<wchar_t> buf(size_t(len) + 1);
        SendMessageW(h, m.getText, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()));
        const LRESULT data = SendMessageW(h, m.getData, WPARAM(i), 0);
        const std::wstring text = table.Text(buf.data());
        SendMessageW(h, m.deleteItem, WPARAM(i), 0);
        SendMessageW(h, m.insertItem, WPARAM(i), reinterpret_cast<LPARAM>(text.c_str()));
        if (data != m.err) SendMessageW(h, m.setData, WPARAM(i), data);
    }
    return SendMessageW(h, m.setCurSel, WPARAM(sel), 0) != m.err;
}

void TranslateListView(CLangTable& table, HWND lv, HWND header, int count)
{
    const int columns = header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < columns; ++i) {
        wchar_t buf[LANG_TEXT_MAX] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = buf;
        item.cchTextMax = int(LANG_TEXT_MAX);
        if (!SendMessageW(header, HDM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item))) continue;
        std::wstring text = table.Text(buf);
        item.pszText = text.data();
        SendMessageW(header, HDM_SETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
    for (int i = 0; i < count; ++i) {
        wchar_t buf[LANG_TEXT_MAX] = {};
        LVITEMW item{};
        item.pszText = buf;
        item.cchTextMax = int(LANG_TEXT_MAX);
        SendMessageW(lv, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        std::wstring text = table.Text(buf);
        item.pszText = text.data();
        SendMessageW(lv, LVM_SETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
}

void TranslateMenu(CLangTable& table, HWND owner, HMENU menu)
{
    const int count = GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        wchar_t buf[LANG_TEXT_MAX] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU;
        info.dwTypeData = buf;
        info.cch = UINT(LANG_TEXT_MAX - 1);
        if (!GetMenuItemInfoW(menu, UINT(pos), TRUE, &info)) continue;
        if (buf[0] != L'\0') {
            const std::wstring text = table.Text(buf);
            const UINT_PTR idOrMenu = info.hSubMenu ? reinterpret_cast<UINT_PTR>(info.hSubMenu) : info.wID;
            ModifyMenuW(menu, UINT(pos), MF_BYPOSITION | MF_STRING | (info.hSubMenu ? MF_POPUP : 0), idOrMenu,
                        text.c_str());
        } else {
            ModifyMenuW(menu, UINT(pos), MF_BYPOSITION | MF_SEPARATOR, info.wID, nullptr);
        }
        if (info.hSubMenu) TranslateMenu(table, owner, info.hSubMenu);
    }
    DrawMenuBar(owner);
}

} // namespace

bool LoadLangResource(CLangTable& table, HMODULE module, int id, const wchar_t* type)
{
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        table.LoadLangText(nullptr, 0);
        return false;
    }
    return table.LoadLangText(bytes, SizeofResource(module, res));
}

OsFacts QueryOsFacts()
{
    OsFacts facts;
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) {
        facts.suiteMask = ex.wSuiteMask;
    } else {
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) return facts;
    }
    facts.platformId = ex.dwPlatformId;
    facts.major = ex.dwMajorVersion;
    facts.minor = ex.dwMinorVersion;
    using NativeInfo = void(WINAPI*)(LPSYSTEM_INFO);
    if (auto native = reinterpret_cast<NativeInfo>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo")))) {
        SYSTEM_INFO si{};
        native(&si);
        facts.is64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    }
    return facts;
}

int DetectUserLanguage(int nOsClass)
{
    auto uiLanguage = []() -> std::optional<uint16_t> {
        wchar_t path[MAX_PATH] = {};
        const UINT n = GetSystemDirectoryW(path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH - 16) return std::nullopt;
        HMODULE kernel = LoadLibraryW((std::wstring(path) + L"\\kernel32.dll").c_str());
        if (!kernel) return std::nullopt;
        using UiLang = LANGID(WINAPI*)();
        auto fn = reinterpret_cast<UiLang>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
        std::optional<uint16_t> id;
        if (fn) id = fn();
        FreeLibrary(kernel);
        return id;
    };
    return CLangTable::DetectLanguage(nOsClass, uiLanguage, [] { return uint16_t(GetUserDefaultLangID()); });
}

int PrepareLangTable(CLangTable& table)
{
    const int osClass = CLangTable::OsClassOf(QueryOsFacts());
    std::wstring code;
    CLangTable::LangCode(DetectUserLanguage(osClass), code);
    LoadLangResource(table, GetModuleHandleW(nullptr), LANG_TRANSLATION_RESOURCE, LANG_RESOURCE_TYPE);
    table.SelectLanguage(code);
    return osClass;
}

void TranslateWindow(CLangTable& table, HWND hWnd)
{
    if (!hWnd) return;
    SetWindowTextW(hWnd, table.Text(TextOf(hWnd)).c_str());
    for (HWND child = GetWindow(hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const LRESULT comboCount = SendMessageW(child, CB_GETCOUNT, 0, 0);
        if (comboCount != 0) {
            if (comboCount == CB_ERR || !TranslateItems(table, child, kCombo)) TranslateItems(table, child, kList);
            continue;
        }
        // List boxes do not answer the combo-box count; ask them in their own terms.
        if (SendMessageW(child, LB_GETCOUNT, 0, 0) > 0 && TranslateItems(table, child, kList)) continue;
        HWND header = reinterpret_cast<HWND>(SendMessageW(child, LVM_GETHEADER, 0, 0));
        const int lvCount = int(SendMessageW(child, LVM_GETITEMCOUNT, 0, 0));
        if (header || lvCount > 0) {
            TranslateListView(table, child, header, lvCount);
            continue;
        }
        SetWindowTextW(child, table.Text(TextOf(child)).c_str());
    }
    if (HMENU menu = GetMenu(hWnd)) TranslateMenu(table, hWnd, menu);
}

} // namespace vumo::fwupdater
