// Walks a window, its children and its menu and puts each text's translation in place.
#include "statusmon/win32/translate_window.h"
#include "ui/dialog.h"
#include <commctrl.h>
#include <vector>

namespace vumo::statusmon {
namespace {

constexpr int kTextMax = 1024;

std::string WindowTextOf(HWND h)
{
    char buf[kTextMax] = {};
    GetWindowTextA(h, buf, kTextMax);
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

bool TranslateItems(const CMultiLang& ml, HWND h, const ItemMessages& m)
{
    const LRESULT count = SendMessageA(h, m.getCount, 0, 0);
    if (count == 0 || count == m.err) return false;
    const LRESULT sel = SendMessageA(h, m.getCurSel, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT len = SendMessageA(h, m.getTextLen, WPARAM(i), 0);
        if (len == m.err) continue;
        std::vector<char> buf(size_t(len) + 1);
        SendMessageA(h, m.getText, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()));
        const LRESULT data = SendMessageA(h, m.getData, WPARAM(i), 0);
        const std::string text = ml.GetString(buf.data());
        SendMessageA(h, m.deleteItem, WPARAM(i), 0);
        SendMessageA(h, m.insertItem, WPARAM(i), reinterpret_cast<LPARAM>(text.c_str()));
        if (data != m.err) SendMessageA(h, m.setData, WPARAM(i), data);
    }
    return SendMessageA(h, m.setCurSel, WPARAM(sel), 0) != m.err;
}

void TranslateHeader(const CMultiLang& ml, HWND header)
{
    const int count = int(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char buf[kTextMax] = {};
        HDITEMA item{};
        item.mask = HDI_TEXT;
        item.pszText = buf;
        item.cchTextMax = kTextMax;
        if (!SendMessageA(header, HDM_GETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item))) continue;
        std::string text = ml.GetString(buf);
        item.pszText = text.data();
        SendMessageA(header, HDM_SETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
}

void TranslateListViewItems(const CMultiLang& ml, HWND lv, int count)
{
    for (int i = 0; i < count; ++i) {
        char buf[kTextMax] = {};
        LVITEMA item{};
        item.iSubItem = 0;
        item.pszText = buf;
        item.cchTextMax = kTextMax;
        SendMessageA(lv, LVM_GETITEMTEXTA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        std::string text = ml.GetString(buf);
        item.pszText = text.data();
        SendMessageA(lv, LVM_SETITEMTEXTA, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
}

void TranslateMenu(const CMultiLang& ml, HWND owner, HMENU menu)
{
    const int count = GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        char buf[kTextMax] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU;
        info.dwTypeData = buf;
        info.cch = kTextMax - 1;
        if (!GetMenuItemInfoA(menu, UINT(pos), TRUE, &info)) continue;
        if (buf[0] != '\0') {
            const std::string text = ml.GetString(buf);
            const UINT_PTR idOrMenu = info.hSubMenu ? reinterpret_cast<UINT_PTR>(info.hSubMenu) : info.wID;
            ModifyMenuA(menu, UINT(pos), MF_BYPOSITION | MF_STRING | (info.hSubMenu ? MF_POPUP : 0), idOrMenu,
                        text.c_str());
        } else {
            ModifyMenuA(menu, UINT(pos), MF_BYPOSITION | MF_SEPARATOR, info.wID, nullptr);
        }
        DrawMenuBar(owner);
        if (info.hSubMenu) TranslateMenu(ml, owner, info.hSubMenu);
    }
}

} // namespace

void TranslateWindowItems(const CMultiLang& ml, HWND hwnd)
{
    if (!hwnd) return;
    SetWindowTextA(hwnd, ml.GetString(WindowTextOf(hwnd)).c_str());
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::string text = ml.GetString(WindowTextOf(child));
        const LRESULT comboCount = SendMessageA(child, CB_GETCOUNT, 0, 0);
        if (comboCount != 0) {
            if (!TranslateItems(ml, child, kCombo)) TranslateItems(ml, child, kList);
            continue;
        }
        // List boxes do not answer the combo-box count; ask them in their own terms.
        if (SendMessageA(child, LB_GETCOUNT, 0, 0) > 0 && TranslateItems(ml, child, kList)) continue;
        HWND header = reinterpret_cast<HWND>(SendMessageA(child, LVM_GETHEADER, 0, 0));
        const int lvCount = int(SendMessageA(child, LVM_GETITEMCOUNT, 0, 0));
        if (header) TranslateHeader(ml, header);
        if (lvCount > 0) TranslateListViewItems(ml, child, lvCount);
        if (!header && lvCount == 0) SetWindowTextA(child, text.c_str());
    }
    if (HMENU menu = GetMenu(hwnd)) TranslateMenu(ml, hwnd, menu);
}

std::string LoadProgramString(unsigned id)
{
    return ui::LoadResString(id);
}

} // namespace vumo::statusmon
