// Walks a window, its direct child controls and its menu and puts each text's translation
// in place: combo and list box items (keeping their data and the selection), list-view
// headers and first-column items, every other control's text, menu items by position
// (items without text become separators). Narrow or wide as the caller's translations are.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

namespace vumo::ui {
namespace walk {

// Writes one walk for both character types, with Api supplying the matching calls, structures and
// message numbers. TranslateWindowTexts sorts each child by what it answers to count and header
// messages, not by its window class, and hands it to TranslateItems, TranslateListView or a plain
// text change; the menu comes last. Each step reads a text, passes it through `tr` and writes the
// answer back at the same position. The helpers take `tr` by reference, so state kept in it
// carries through the whole walk.
template <typename Char> struct Api;

template <> struct Api<char> {
    using String = std::string;
    using HdItem = HDITEMA;
    using LvItem = LVITEMA;
    using MenuInfo = MENUITEMINFOA;
    // The system converts text for standard messages such as CB_GETLBTEXT, but not for common
    // control messages. Message number and structure must therefore both be of the same character
    // type.
    static constexpr UINT kHdmGetItem = HDM_GETITEMA, kHdmSetItem = HDM_SETITEMA;
    static constexpr UINT kLvmGetItemText = LVM_GETITEMTEXTA, kLvmSetItemText = LVM_SETITEMTEXTA;
    static LRESULT Send(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageA(h, m, w, l); }
    static void GetText(HWND h, char* buf, int n) { GetWindowTextA(h, buf, n); }
    static void SetText(HWND h, const char* text) { SetWindowTextA(h, text); }
    // TRUE makes `pos` a position, not a command id, so separators and submenus are reached too.
    static BOOL GetMenuInfo(HMENU m, UINT pos, MenuInfo* info) { return GetMenuItemInfoA(m, pos, TRUE, info); }
    static void Modify(HMENU m, UINT pos, UINT flags, UINT_PTR id, const char* text)
    {
        ModifyMenuA(m, pos, flags, id, text);
    }
};

template <> struct Api<wchar_t> {
    using String = std::wstring;
    using HdItem = HDITEMW;
    using LvItem = LVITEMW;
    using MenuInfo = MENUITEMINFOW;
    static constexpr UINT kHdmGetItem = HDM_GETITEMW, kHdmSetItem = HDM_SETITEMW;
    static constexpr UINT kLvmGetItemText = LVM_GETITEMTEXTW, kLvmSetItemText = LVM_SETITEMTEXTW;
    static LRESULT Send(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
    static void GetText(HWND h, wchar_t* buf, int n) { GetWindowTextW(h, buf, n); }
    static void SetText(HWND h, const wchar_t* text) { SetWindowTextW(h, text); }
    static BOOL GetMenuInfo(HMENU m, UINT pos, MenuInfo* info) { return GetMenuItemInfoW(m, pos, TRUE, info); }
    static void Modify(HMENU m, UINT pos, UINT flags, UINT_PTR id, const wchar_t* text)
    {
        ModifyMenuW(m, pos, flags, id, text);
    }
};

constexpr int kTextMax = 1024; // characters of one text, NUL included

// The messages of one kind of item list (combo box or list box).
struct ItemMessages {
    // kCombo and kList fill these fields by position, and the message fields are all UINT, so a
    // swapped pair would compile without complaint. Keep the three lists in the same order.
    UINT getCount, getCurSel, setCurSel, getTextLen, getText, getData, setData, deleteItem, insertItem;
    LRESULT err;
};
constexpr ItemMessages kCombo{CB_GETCOUNT,    CB_GETCURSEL,   CB_SETCURSEL,    CB_GETLBTEXTLEN, CB_GETLBTEXT,
                              CB_GETITEMDATA, CB_SETITEMDATA, CB_DELETESTRING, CB_INSERTSTRING, CB_ERR};
constexpr ItemMessages kList{LB_GETCOUNT,    LB_GETCURSEL,   LB_SETCURSEL,    LB_GETTEXTLEN,   LB_GETTEXT,
                             LB_GETITEMDATA, LB_SETITEMDATA, LB_DELETESTRING, LB_INSERTSTRING, LB_ERR};

template <typename Char> typename Api<Char>::String TextOf(HWND h)
{
    // Holds up to 1023 characters and the NUL; the zeroed buffer yields an empty string when
    // nothing is read.
    Char buf[kTextMax] = {};
    Api<Char>::GetText(h, buf, kTextMax);
    return buf;
}

// Translates the items in place keeping their data and the selection; false when the
// control has no items of this kind or the selection cannot be restored.
template <typename Char, typename Translate> bool TranslateItems(HWND h, const ItemMessages& m, Translate& tr)
{
    using A = Api<Char>;
    const LRESULT count = A::Send(h, m.getCount, 0, 0);
    // A control that does not know the message usually answers 0, so it is turned down here before
    // anything is changed.
    if (count == 0 || count == m.err) return false;
    // Read before the loop, because deleting the selected item clears the selection.
    const LRESULT sel = A::Send(h, m.getCurSel, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT len = A::Send(h, m.getTextLen, WPARAM(i), 0);
        if (len == m.err) continue;
        // Items are sized by their own length, so kTextMax does not limit them.
        std::vector<Char> buf(size_t(len) + 1);
        A::Send(h, m.getText, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()));
        // Must be read before the delete, since the data goes with the item.
        const LRESULT data = A::Send(h, m.getData, WPARAM(i), 0);
        const typename A::String text = tr(typename A::String(buf.data()));
        A::Send(h, m.deleteItem, WPARAM(i), 0);
        // Inserting at the freed index keeps order and count: with A, B, C and i = 1 the delete
        // leaves A, C and the insert gives A, b, C. Unlike the add message, this one does not
        // sort, so the index stays right even in a sorted control.
        A::Send(h, m.insertItem, WPARAM(i), reinterpret_cast<LPARAM>(text.c_str()));
        if (data != m.err) A::Send(h, m.setData, WPARAM(i), data);
    }
    // With no selection `sel` is -1, and setting that answers the error value too, so the result
    // is false although the items have been translated.
    return A::Send(h, m.setCurSel, WPARAM(sel), 0) != m.err;
}

template <typename Char, typename Translate> void TranslateListView(HWND lv, HWND header, int count, Translate& tr)
{
    using A = Api<Char>;
    const int columns = header ? int(A::Send(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int i = 0; i < columns; ++i) {
        Char buf[kTextMax] = {};
        typename A::HdItem item{};
        // Only the text is marked valid, so the set below leaves the column's width and format
        // alone.
        item.mask = HDI_TEXT;
        item.pszText = buf;
        item.cchTextMax = kTextMax;
        if (!A::Send(header, A::kHdmGetItem, WPARAM(i), reinterpret_cast<LPARAM>(&item))) continue;
        typename A::String text = tr(typename A::String(buf));
        // pszText is not const, so `text` is a changeable string; it must live until the message
        // returns.
        item.pszText = text.data();
        A::Send(header, A::kHdmSetItem, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
    for (int i = 0; i < count; ++i) {
        Char buf[kTextMax] = {};
        // The zeroed structure leaves iSubItem at 0, which selects the first column for both the
        // read and the write.
        typename A::LvItem item{};
        item.pszText = buf;
        item.cchTextMax = kTextMax;
        A::Send(lv, A::kLvmGetItemText, WPARAM(i), reinterpret_cast<LPARAM>(&item));
        typename A::String text = tr(typename A::String(buf));
        item.pszText = text.data();
        A::Send(lv, A::kLvmSetItemText, WPARAM(i), reinterpret_cast<LPARAM>(&item));
    }
}

template <typename Char, typename Translate> void TranslateMenu(HMENU menu, Translate& tr)
{
    using A = Api<Char>;
    const int count = GetMenuItemCount(menu);
    for (int pos = 0; pos < count; ++pos) {
        Char buf[kTextMax] = {};
        typename A::MenuInfo info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_ID | MIIM_SUBMENU;
        info.dwTypeData = buf;
        // Reset for each item, because the call overwrites cch with the length of the text it
        // found.
        info.cch = UINT(kTextMax - 1);
        if (!A::GetMenuInfo(menu, UINT(pos), &info)) continue;
        if (buf[0] != Char(0)) {
            const typename A::String text = tr(typename A::String(buf));
            // With MF_POPUP the id argument carries the submenu handle; passing the command id
            // instead would detach the submenu.
            const UINT_PTR idOrMenu = info.hSubMenu ? reinterpret_cast<UINT_PTR>(info.hSubMenu) : info.wID;
            A::Modify(menu, UINT(pos), MF_BYPOSITION | MF_STRING | (info.hSubMenu ? MF_POPUP : 0), idOrMenu,
                      text.c_str());
        } else {
            A::Modify(menu, UINT(pos), MF_BYPOSITION | MF_SEPARATOR, info.wID, nullptr);
        }
        // Submenus are walked to any depth. Char has to be named because it cannot be deduced from
        // the arguments.
        if (info.hSubMenu) TranslateMenu<Char>(info.hSubMenu, tr);
    }
}

} // namespace walk

// `tr` answers the translation of a text (the text itself when it has none); Char is char
// or wchar_t.
template <typename Char, typename Translate> void TranslateWindowTexts(HWND hWnd, Translate tr)
{
    using A = walk::Api<Char>;
    if (!hWnd) return;
    A::SetText(hWnd, tr(walk::TextOf<Char>(hWnd)).c_str());
    for (HWND child = GetWindow(hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // An empty combo box answers 0 and so passes through the tests below to the plain text
        // change.
        if (A::Send(child, CB_GETCOUNT, 0, 0) != 0) {
            if (!walk::TranslateItems<Char>(child, walk::kCombo, tr))
                walk::TranslateItems<Char>(child, walk::kList, tr);
            continue;
        }
        // List boxes do not answer the combo-box count; ask them in their own terms.
        if (A::Send(child, LB_GETCOUNT, 0, 0) > 0 && walk::TranslateItems<Char>(child, walk::kList, tr)) continue;
        HWND header = reinterpret_cast<HWND>(A::Send(child, LVM_GETHEADER, 0, 0));
        const int lvCount = int(A::Send(child, LVM_GETITEMCOUNT, 0, 0));
        // Either sign is enough: a list view without a header is recognised by its items, and an
        // empty one by its header.
        if (header || lvCount > 0) {
            walk::TranslateListView<Char>(child, header, lvCount, tr);
            continue;
        }
        A::SetText(child, tr(walk::TextOf<Char>(child)).c_str());
    }
    if (HMENU menu = GetMenu(hWnd)) {
        walk::TranslateMenu<Char>(menu, tr);
        // Changed menu items do not repaint the bar by themselves.
        DrawMenuBar(hWnd);
    }
}

} // namespace vumo::ui
