// The service dialogs' windows: fields in and out of the presenters, file choices, the
// table-option list with its in-place description editor.
#include "fwupdater/win32/service_dialogs.h"
#include "fwupdater/model/image_builder.h"
#include "resources/resource.h"
#include <commctrl.h>
#include <commdlg.h>
#include <algorithm>
#include <vector>

namespace vumo::fwupdater {
namespace {

// Connects the service dialogs' controls with the presenters that hold their values and rules.
// Opening a settings dialog loads the presenter and fills the controls; OK reads them back and
// saves, and a failed save leaves the dialog open with the input intact. What is shown or enabled
// is asked of the presenter in ShowDecisions. The package settings can open a second instance for
// section 2 and the image builder, while the table choice only records an index that its caller
// fetches through Chosen.
constexpr wchar_t kFilterImages[] = L"Firmware files (*.bin;*.img;*.dat)\0*.bin;*.img;*.dat\0All files (*.*)\0*.*\0";
// A filter is a list of label and pattern pairs separated by nulls. The literal's own terminator
// supplies the second null that ends the list.
constexpr wchar_t kFilterTables[] = L"Table files (*.tbl;*.bin)\0*.tbl;*.bin\0All files (*.*)\0*.*\0";
constexpr wchar_t kFilterAll[] = L"All files (*.*)\0*.*\0";
constexpr wchar_t kServiceCaption[] = L"Firmware Updater";

// Cuts after the last slash of either kind: "C:\Updater\a.bin" gives "a.bin". A path without a
// separator comes back whole, and one ending in a separator gives an empty name.
std::wstring BaseName(const std::wstring& path)
{
    const size_t at = path.find_last_of(L"/\\");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

void CheckItem(HWND dlg, int id, bool on)
{
    CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED);
}
bool Checked(HWND dlg, int id)
{
    return IsDlgButtonChecked(dlg, id) == BST_CHECKED;
}

// The range must be set before the position, because an up-down control clamps a position to the
// range it has at that moment.
void SetSpin(HWND dlg, int id, int value)
{
    SendDlgItemMessageW(dlg, id, UDM_SETBASE, 10, 0);
    SendDlgItemMessageW(dlg, id, UDM_SETRANGE32, EDITOR_WAIT_MIN, EDITOR_WAIT_MAX);
    SendDlgItemMessageW(dlg, id, UDM_SETPOS32, 0, value);
}


// A browsed file is kept by its name only: one outside the program folder is refused with a
// message instead of leaving a name that points at nothing.
bool AcceptChosen(HWND owner, const std::wstring& chosen, const std::wstring& appDir, const DialogLanguage& lang)
{
    // An empty choice is a cancelled file dialog, so it is turned down without a message.
    if (chosen.empty()) return false;
    if (IsInProgramFolder(chosen, appDir)) return true;
    MessageBoxW(owner, (lang(SERVICE_OUTSIDE_FOLDER) + L"\r\n" + chosen).c_str(), lang(kServiceCaption).c_str(),
                MB_OK | MB_ICONWARNING);
    return false;
}

} // namespace

std::wstring BrowseForFile(HWND owner, const std::wstring& appDir, const wchar_t* filter, bool bSave)
{
    // The zero fill matters: the file dialog reads this buffer for an initial name, and a leading
    // null means there is none.
    std::vector<wchar_t> file(MAX_PATH * 4, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = appDir.c_str();
    // OFN_NOCHANGEDIR keeps the process's current directory where it was, however far the user
    // browses. Opening demands an existing file, while saving asks before overwriting one.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | (bSave ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL ok = bSave ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // Cancelling and failing, for example on a path too long for the buffer, both give an empty
    // string, so callers test only for that.
    return ok ? std::wstring(file.data()) : std::wstring();
}

BOOL CTranslatedDialog::OnInitDialog()
{
    // The derived dialogs call this before they fill their controls, so file names, printer ids
    // and other data are not run through the window translation. Without a window translator the
    // resource texts stay.
    if (m_lang.window) m_lang.window(m_hWnd);
    return TRUE;
}

// ---- Settings editor ---------------------------------------------------------------------

CSettingsEditorDlg::CSettingsEditorDlg(HWND parent, const std::wstring& settingsFile, const std::wstring& appDir,
                                       int nSection, DialogLanguage lang, const std::wstring& section)
    : CTranslatedDialog(IDD_SETTINGS_EDITOR, parent, std::move(lang)),
      m_file(settingsFile),
      m_editor(m_file, nSection, section),
      m_szAppDir(appDir)
{
}

BOOL CSettingsEditorDlg::OnInitDialog()
{
    CTranslatedDialog::OnInitDialog();
    m_editor.Load();
    for (const EditorSwitch& s : kEditorSwitches) CheckItem(m_hWnd, s.id, m_editor.Switch(s.id));
    for (const EditorFile& f : kEditorFiles) SetItemText(f.id, m_editor.File(f.id));
    // The limit holds for typing only; a longer address put in by the program is not cut.
    SendDlgItemMessageW(m_hWnd, IDC_SE_EEPROM_ADDRESS, EM_LIMITTEXT, EDITOR_EEPROM_ADDRESS_MAX, 0);
    SetItemText(IDC_SE_EEPROM_ADDRESS, m_editor.m_szEepromAddress);
    SetSpin(m_hWnd, IDC_SE_SECONDARY_SPIN, m_editor.m_nSecondaryWait);
    SetSpin(m_hWnd, IDC_SE_MAIN_WAIT_SPIN, m_editor.m_nMainWait);
    SetItemText(IDC_SE_NOTE_A, m_lang(m_editor.ModelNote()));
    // This has to follow the check boxes above, since it reads two of them back into the editor.
    // Run earlier, it would overwrite the loaded switches with unchecked ones.
    ShowDecisions();
    CenterWindow();
    return TRUE;
}

// Copies the two switches that govern other controls from the screen to the editor and then asks
// it afresh what is enabled and shown. The remaining switches and the file names stay in the
// controls until OK.
void CSettingsEditorDlg::ShowDecisions()
{
    m_editor.SetSwitch(IDC_SE_SECONDARY_ON, Checked(m_hWnd, IDC_SE_SECONDARY_ON));
    m_editor.SetSwitch(IDC_SE_SECOND_CPU, Checked(m_hWnd, IDC_SE_SECOND_CPU));
    for (int id : {IDC_SE_SECONDARY_PART0, IDC_SE_BROWSE_PART0, IDC_SE_SECONDARY_PART1, IDC_SE_BROWSE_PART1,
                   IDC_SE_SECONDARY_IMAGE, IDC_SE_BROWSE_IMAGE, IDC_SE_CPU2_IMAGE, IDC_SE_BROWSE_CPU2})
        EnableItem(id, m_editor.IsEnabled(id));
    // Visibility is separate from enabling: the part 1 and image fields and their browse buttons
    // are in both lists, while their labels are only shown or hidden.
    for (int id : {IDC_SE_LABEL_PART1, IDC_SE_LABEL_IMAGE, IDC_SE_BROWSE_PART1, IDC_SE_BROWSE_IMAGE,
                   IDC_SE_SECONDARY_PART1, IDC_SE_SECONDARY_IMAGE})
        ShowItem(id, m_editor.IsShown(id));
}

bool CSettingsEditorDlg::OnCommand(WORD id, WORD code, HWND)
{
    if ((id == IDC_SE_SECONDARY_ON || id == IDC_SE_SECOND_CPU) && code == BN_CLICKED) {
        ShowDecisions();
        return true;
    }
    for (const EditorFile& f : kEditorFiles) {
        // The button is matched through the same table that names its field, so a new entry in
        // kEditorFiles needs no code here. A cancelled or refused choice leaves the field's text
        // as it was.
        if (f.browseId != id || code != BN_CLICKED) continue;
        const std::wstring chosen = BrowseForFile(m_hWnd, m_szAppDir, kFilterImages);
        if (AcceptChosen(m_hWnd, chosen, m_szAppDir, m_lang)) SetItemText(f.id, BaseName(chosen));
        return true;
    }
    return false;
}

void CSettingsEditorDlg::OnOK()
{
    for (const EditorSwitch& s : kEditorSwitches) m_editor.SetSwitch(s.id, Checked(m_hWnd, s.id));
    for (const EditorFile& f : kEditorFiles) m_editor.SetFile(f.id, GetItemTextW(f.id));
    m_editor.m_szEepromAddress = GetItemTextW(IDC_SE_EEPROM_ADDRESS);
    // An empty or invalid wait is refused: the person corrects it or cancels.
    for (auto [id, value] : {std::pair{IDC_SE_SECONDARY_WAIT, &m_editor.m_nSecondaryWait},
                             std::pair{IDC_SE_MAIN_WAIT, &m_editor.m_nMainWait}}) {
        // The first bad wait stops the OK. The editor has already taken over the switches and
        // files by then, but nothing is written before Save, so cancelling afterwards discards
        // them.
        if (!ParseWaitText(GetItemTextW(id), *value)) {
            MessageBoxW(m_hWnd, m_lang(EDITOR_BAD_WAIT).c_str(), m_lang(kServiceCaption).c_str(),
                        MB_OK | MB_ICONWARNING);
            // WM_NEXTDLGCTL, unlike a plain SetFocus, also lets the dialog manager update the
            // default button and select the edit's text.
            SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(id)), TRUE);
            return;
        }
    }
    if (!m_editor.Save()) {
        MessageBoxW(m_hWnd, m_file.Message().c_str(), m_lang(kServiceCaption).c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    EndDialog(IDOK);
}

// ---- Package settings --------------------------------------------------------------------

namespace {

// Indexed by PackageField, so the order must follow that enumeration; loading, saving and browsing
// go through this table.
constexpr int kFieldIds[PF_COUNT] = {IDC_PS_MAIN_A,    IDC_PS_MAIN_B,    IDC_PS_MAIN_C,    IDC_PS_CARD_EXTRA,
                                     IDC_PS_ALT_PART0, IDC_PS_ALT_PART1, IDC_PS_ALT_IMAGE, IDC_PS_HEADER_OFFSET};
// A zero marks a field without a label of its own, which ShowDecisions skips: here the second
// alternative part and the alternative image.
constexpr int kLabelIds[PF_COUNT] = {
    IDC_PS_LABEL_MAIN_A, IDC_PS_LABEL_MAIN_B, IDC_PS_LABEL_MAIN_C, IDC_PS_LABEL_CARD, IDC_PS_LABEL_ALT, 0, 0,
    IDC_PS_LABEL_OFFSET};
// Indexed by the PS_ values in the same way; OnInitDialog and OnOK use the position as the index
// into m_switches.
constexpr int kSwitchIds[PS_COUNT] = {IDC_PS_TABLE_CHOICE, IDC_PS_REFUSE_DOWNGRADE, IDC_PS_NO_RESTART_WAIT,
                                      IDC_PS_TRY_SECTION2, IDC_PS_MULTI_PRINTER};
constexpr int kOptionColumnFile = 150, kOptionColumnTag = 65;
constexpr int kColumnDescription = 2;

} // namespace

CPackageSettingsDlg::CPackageSettingsDlg(HWND parent, const std::wstring& settingsFile, const std::wstring& appDir,
                                         int nSection, DialogLanguage lang, const std::wstring& section)
    : CTranslatedDialog(IDD_PACKAGE_SETTINGS, parent, std::move(lang)),
      m_file(settingsFile),
      m_settings(m_file, nSection, appDir, section),
      m_szSettingsFile(settingsFile),
      m_szAppDir(appDir)
{
}

BOOL CPackageSettingsDlg::OnInitDialog()
{
    CTranslatedDialog::OnInitDialog();
    m_settings.Load();
    SetTitle(m_lang(L"Package Settings") + L" - " + m_settings.SectionKey());
    HWND models = GetDlgItem(IDC_PS_MODEL_LIST);
    for (const std::wstring& name : CPackageSettings::ModelNames())
        SendMessageW(models, CB_ADDSTRING, 0, LPARAM(name.c_str()));
    SendMessageW(models, CB_SETCURSEL, WPARAM(m_settings.ModelIndex()), 0);
    HWND variants = GetDlgItem(IDC_PS_VARIANT_LIST);
    for (const wchar_t* v : {L"0", L"1", L"2"}) SendMessageW(variants, CB_ADDSTRING, 0, LPARAM(v));
    // The entries "0", "1" and "2" make the list index equal to the variant's value, which OnOK
    // relies on. A stored value outside 0 to 2 selects nothing and is then saved as 0.
    SendMessageW(variants, CB_SETCURSEL, WPARAM(m_settings.m_nHeaderVariant), 0);

    for (int f = 0; f < PF_COUNT; ++f) SetItemText(kFieldIds[f], m_settings.m_fields[size_t(f)]);
    SendDlgItemMessageW(m_hWnd, IDC_PS_HEADER_OFFSET, EM_LIMITTEXT, PACKAGE_HEADER_OFFSET_MAX, 0);
    for (int s = 0; s < PS_COUNT; ++s) CheckItem(m_hWnd, kSwitchIds[s], m_settings.m_switches[size_t(s)]);

    HWND list = GetDlgItem(IDC_PS_OPTIONS);
    ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    RECT rc{};
    GetClientRect(list, &rc);
    // The description takes what the fixed columns leave, less a scroll bar's width so that a
    // vertical bar does not force a horizontal one. A client width of 400 with a 17-pixel bar
    // gives 400 - 150 - 65 - 17 = 168; a very narrow list still gets 50.
    const int widths[3] = {
        kOptionColumnFile, kOptionColumnTag,
        std::max<int>(50, rc.right - kOptionColumnFile - kOptionColumnTag - GetSystemMetrics(SM_CXVSCROLL))};
    const std::wstring titles[3] = {m_lang(L"File"), m_lang(L"Tag"), m_lang(L"Description")};
    for (int c = 0; c < 3; ++c) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.pszText = const_cast<wchar_t*>(titles[c].c_str());
        col.cx = widths[c];
        col.iSubItem = c;
        SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), LPARAM(&col));
    }
    FillOptions();
    // Only section 1's dialog offers the button for section 2, so the dialog nests at most one
    // level deep.
    ShowItem(IDC_PS_SECTION2, m_settings.Section() == 1);
    ShowDecisions();
    CenterWindow();
    return TRUE;
}

// Rebuilds the list from the presenter, inserting in the options' order, because a row number is
// used directly as an option index when a row is edited or deleted. Call it after a change to the
// options; the selection is lost.
void CPackageSettingsDlg::FillOptions()
{
    HWND list = GetDlgItem(IDC_PS_OPTIONS);
    ListView_DeleteAllItems(list);
    const auto& options = m_settings.Options();
    for (size_t i = 0; i < options.size(); ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = const_cast<wchar_t*>(options[i].file.c_str());
        SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
        const std::wstring* cells[2] = {&options[i].tag, &options[i].description};
        for (int c = 1; c <= 2; ++c) {
            LVITEMW sub{};
            // LVM_SETITEMTEXTW takes the row from wParam and reads only the subitem and the text,
            // so no mask is needed.
            sub.iSubItem = c;
            sub.pszText = const_cast<wchar_t*>(cells[c - 1]->c_str());
            SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(i), LPARAM(&sub));
        }
    }
}

void CPackageSettingsDlg::ShowDecisions()
{
    for (int f = 0; f < PF_COUNT; ++f) {
        const bool shown = m_settings.IsShown(PackageField(f));
        ShowItem(kFieldIds[f], shown);
        if (kLabelIds[f]) ShowItem(kLabelIds[f], shown);
        // Browse button ids run in field order from IDC_PS_BROWSE_FIRST, and OnCommand subtracts
        // that base to get back to the field. The header offset is typed and has no button, hence
        // the bound.
        if (f < PF_HEADER_OFFSET) ShowItem(IDC_PS_BROWSE_FIRST + f, shown);
    }
    // The first main field serves two purposes, so its label is chosen again whenever the model
    // changes.
    SetItemText(IDC_PS_LABEL_MAIN_A, m_lang(m_settings.MainPartsShown() ? L"Main part 0:" : L"Main image:"));
}

bool CPackageSettingsDlg::OnCommand(WORD id, WORD code, HWND)
{
    if (id == IDC_PS_MODEL_LIST && code == CBN_SELCHANGE) {
        // The model goes to the presenter at once because visibility depends on it. Texts typed so
        // far stay in their controls, even hidden ones, and OnOK reads those as well.
        m_settings.SelectModel(int(SendDlgItemMessageW(m_hWnd, IDC_PS_MODEL_LIST, CB_GETCURSEL, 0, 0)));
        ShowDecisions();
        return true;
    }
    if (code != BN_CLICKED) return false;
    if (id >= IDC_PS_BROWSE_FIRST && id <= IDC_PS_BROWSE_LAST) {
        const std::wstring chosen = BrowseForFile(m_hWnd, m_szAppDir, kFilterImages);
        if (AcceptChosen(m_hWnd, chosen, m_szAppDir, m_lang))
            SetItemText(kFieldIds[id - IDC_PS_BROWSE_FIRST], BaseName(chosen));
        return true;
    }
    switch (id) {
    case IDC_PS_ADD_OPTION: {
        const std::wstring chosen = BrowseForFile(m_hWnd, m_szAppDir, kFilterTables);
        if (!AcceptChosen(m_hWnd, chosen, m_szAppDir, m_lang)) return true;
        // AddOption is given the full path, unlike the fields above, which get the bare name. A
        // false answer is reported as the limit of 99, and the list is refilled either way.
        if (!m_settings.AddOption(chosen))
            MessageBoxW(m_hWnd, m_lang(L"A section holds at most 99 table options.").c_str(),
                        m_lang(kServiceCaption).c_str(), MB_OK | MB_ICONWARNING);
        FillOptions();
        return true;
    }
    case IDC_PS_SECTION2:
        // The check box as it stands on the screen decides, not the saved switch. The inner dialog
        // has its own settings objects on the same file and writes them at its own OK, without
        // waiting for this one's.
        if (Checked(m_hWnd, IDC_PS_TRY_SECTION2))
            CPackageSettingsDlg(m_hWnd, m_szSettingsFile, m_szAppDir, 2, m_lang).DoModal();
        return true;
    case IDC_PS_IMAGE_BUILDER: CImageBuilderDlg(m_hWnd, m_szAppDir, m_lang).DoModal(); return true;
    default: return false;
    }
}

// Deals only with notifications from the options list. Others leave `handled` untouched, as do the
// list's own codes apart from a double click and a key press of Delete.
INT_PTR CPackageSettingsDlg::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    if (msg != WM_NOTIFY) return 0;
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (!hdr || hdr->idFrom != IDC_PS_OPTIONS) return 0;
    if (hdr->code == NM_DBLCLK) {
        LVHITTESTINFO hit{};
        // The cursor position is converted to the list's client coordinates for the hit test. A
        // double click outside a row or on the file or tag column starts no edit but still counts
        // as handled.
        GetCursorPos(&hit.pt);
        ScreenToClient(hdr->hwndFrom, &hit.pt);
        if (ListView_SubItemHitTest(hdr->hwndFrom, &hit) >= 0 && hit.iSubItem == kColumnDescription)
            BeginEdit(hit.iItem);
        handled = true;
    } else if (hdr->code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_DELETE) {
        const int row = ListView_GetNextItem(hdr->hwndFrom, -1, LVNI_SELECTED);
        if (row >= 0) {
            m_settings.RemoveOption(size_t(row));
            FillOptions();
        }
        handled = true;
    }
    return 0;
}

void CPackageSettingsDlg::BeginEdit(int row)
{
    // Committing an open edit first keeps at most one edit window alive. It also refills the list,
    // so the cell's rectangle has to be fetched afterwards.
    EndEdit(true);
    HWND list = GetDlgItem(IDC_PS_OPTIONS);
    RECT rc{};
    if (!ListView_GetSubItemRect(list, row, kColumnDescription, LVIR_LABEL, &rc)) return;
    m_nEditRow = row;
    // The edit is a child of the list, so the cell's rectangle can be used unconverted. Its
    // notifications therefore go to the list and not to the dialog, which is why EditProc watches
    // the keys and the focus itself.
    m_hEdit = CreateWindowExW(0, L"EDIT", m_settings.Options()[size_t(row)].description.c_str(),
                              WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rc.left, rc.top, rc.right - rc.left,
                              rc.bottom - rc.top, list, nullptr, m_hInstance, nullptr);
    if (!m_hEdit) return;
    SendMessageW(m_hEdit, WM_SETFONT, SendMessageW(list, WM_GETFONT, 0, 0), TRUE);
    SetWindowSubclass(m_hEdit, EditProc, 1, DWORD_PTR(this));
    // The whole text is selected, so typing replaces the old description.
    SendMessageW(m_hEdit, EM_SETSEL, 0, -1);
    SetFocus(m_hEdit);
}

// Closes the in-place edit, storing its text only when `bCommit` is set; without an open edit it
// does nothing, so callers need not check. The text must be read before the window is destroyed,
// and the refill then shows either the new description or, after Esc, the old one.
void CPackageSettingsDlg::EndEdit(bool bCommit)
{
    if (!m_hEdit) return;
    HWND edit = m_hEdit;
    m_hEdit = nullptr; // the focus change below comes back here
    if (bCommit && m_nEditRow >= 0) {
        std::vector<wchar_t> buf(size_t(GetWindowTextLengthW(edit)) + 1);
        GetWindowTextW(edit, buf.data(), int(buf.size()));
        m_settings.SetDescription(size_t(m_nEditRow), buf.data());
    }
    RemoveWindowSubclass(edit, EditProc, 1);
    ::DestroyWindow(edit);
    FillOptions();
    m_nEditRow = -1;
}

LRESULT CALLBACK CPackageSettingsDlg::EditProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                               DWORD_PTR data) noexcept
{
    auto* self = reinterpret_cast<CPackageSettingsDlg*>(data);
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS; // Enter and Esc end the edit, not the dialog
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            self->EndEdit(wParam == VK_RETURN);
            // EndEdit has destroyed this window, so the message must not be passed on to the
            // default procedure.
            return 0;
        }
        break;
    case WM_KILLFOCUS:
        // While EndEdit is running m_hEdit is already null, so a focus loss it causes does not
        // start a second commit.
        if (self->m_hEdit == hWnd) self->EndEdit(true);
        return 0;
    default: break;
    }
    return DefSubclassProc(hWnd, msg, wParam, lParam);
}

void CPackageSettingsDlg::OnOK()
{
    // A description still being edited is stored first; otherwise Save would write the old one.
    EndEdit(true);
    for (int f = 0; f < PF_COUNT; ++f) m_settings.m_fields[size_t(f)] = GetItemTextW(kFieldIds[f]);
    for (int s = 0; s < PS_COUNT; ++s) m_settings.m_switches[size_t(s)] = Checked(m_hWnd, kSwitchIds[s]);
    const LRESULT variant = SendDlgItemMessageW(m_hWnd, IDC_PS_VARIANT_LIST, CB_GETCURSEL, 0, 0);
    // No selection counts as variant 0.
    m_settings.m_nHeaderVariant = variant == CB_ERR ? 0 : int(variant);
    if (!m_settings.Save()) {
        MessageBoxW(m_hWnd, m_file.Message().c_str(), m_lang(kServiceCaption).c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    // Runs on the dialog's thread, so the window does not respond during this pause; it is reached
    // only after a successful save.
    Sleep(PACKAGE_SAVE_SETTLE_MS);
    EndDialog(IDOK);
}

// ---- Table choice --------------------------------------------------------------------------

CTableChoiceDlg::CTableChoiceDlg(HWND parent, std::vector<TableOption> options, std::wstring idText,
                                 DialogLanguage lang)
    : CTranslatedDialog(IDD_TABLE_CHOICE, parent, std::move(lang)),
      m_options(std::move(options)),
      m_szId(std::move(idText))
{
}

BOOL CTableChoiceDlg::OnInitDialog()
{
    CTranslatedDialog::OnInitDialog();
    SetItemText(IDC_TC_PRINTER_ID, m_szId);
    HWND list = GetDlgItem(IDC_TC_LIST);
    // Entries are added in the order of m_options because the selected index is used directly as
    // an index into that vector.
    for (const TableOption& o : m_options)
        SendMessageW(list, CB_ADDSTRING, 0, LPARAM(TableChoiceEntry(o, m_lang.text).c_str()));
    const bool any = !m_options.empty();
    // Preselecting the first entry gives OK a valid choice from the start. With no options the
    // list and OK are disabled and only cancelling remains.
    if (any) SendMessageW(list, CB_SETCURSEL, 0, 0);
    EnableItem(IDC_TC_LIST, any);
    EnableItem(IDOK, any);
    ShowDescription();
    CenterWindow();
    return TRUE;
}

void CTableChoiceDlg::ShowDescription()
{
    const LRESULT sel = SendDlgItemMessageW(m_hWnd, IDC_TC_LIST, CB_GETCURSEL, 0, 0);
    // With nothing selected the description is cleared instead of keeping an earlier text.
    const bool valid = sel != CB_ERR && size_t(sel) < m_options.size();
    SetItemText(IDC_TC_DESCRIPTION, valid ? m_lang(m_options[size_t(sel)].description) : std::wstring());
}

bool CTableChoiceDlg::OnCommand(WORD id, WORD code, HWND)
{
    if (id != IDC_TC_LIST || code != CBN_SELCHANGE) return false;
    ShowDescription();
    return true;
}

void CTableChoiceDlg::OnOK()
{
    const LRESULT sel = SendDlgItemMessageW(m_hWnd, IDC_TC_LIST, CB_GETCURSEL, 0, 0);
    // Without a valid selection the dialog stays open and m_nChoice keeps its value.
    if (sel == CB_ERR || size_t(sel) >= m_options.size()) return;
    m_nChoice = int(sel);
    EndDialog(IDOK);
}

// Answers null while m_nChoice is not a valid index. The pointer leads into the dialog's own
// m_options, so it must not be used after the dialog object is gone.
const TableOption* CTableChoiceDlg::Chosen() const
{
    return m_nChoice >= 0 && size_t(m_nChoice) < m_options.size() ? &m_options[size_t(m_nChoice)] : nullptr;
}

// ---- Image builder -----------------------------------------------------------------------

CImageBuilderDlg::CImageBuilderDlg(HWND parent, const std::wstring& appDir, DialogLanguage lang)
    : CTranslatedDialog(IDD_IMAGE_BUILDER, parent, std::move(lang)), m_szAppDir(appDir)
{
}

BOOL CImageBuilderDlg::OnInitDialog()
{
    CTranslatedDialog::OnInitDialog();
    CenterWindow();
    return TRUE;
}

bool CImageBuilderDlg::OnCommand(WORD id, WORD code, HWND)
{
    // The order must match the consecutive browse button ids, since the id's distance from the
    // first one picks the field.
    static constexpr int kFields[] = {IDC_IB_PART1, IDC_IB_PART2, IDC_IB_PART3, IDC_IB_OUTPUT};
    if (code != BN_CLICKED || id < IDC_IB_BROWSE_PART1 || id > IDC_IB_BROWSE_OUTPUT) return false;
    const int which = id - IDC_IB_BROWSE_PART1;
    // Only the output button opens a save dialog, as that file need not exist yet. The full path
    // is kept here, so parts may come from outside the program folder.
    const std::wstring chosen = BrowseForFile(m_hWnd, m_szAppDir, kFilterAll, id == IDC_IB_BROWSE_OUTPUT);
    if (!chosen.empty()) SetItemText(kFields[which], chosen);
    return true;
}

void CImageBuilderDlg::OnOK()
{
    // A bare file name is one of the program directory's, as in the settings file.
    auto full = [this](const std::wstring& name) {
        return name.find_first_of(L"\\/:") == std::wstring::npos && !name.empty() ? m_szAppDir + L"\\" + name : name;
    };
    const BuildResult r = BuildImage(
        {full(GetItemTextW(IDC_IB_PART1)), full(GetItemTextW(IDC_IB_PART2)), full(GetItemTextW(IDC_IB_PART3))},
        full(GetItemTextW(IDC_IB_OUTPUT)));
    MessageBoxW(m_hWnd, m_lang(r.message).c_str(), m_lang(IMAGE_BUILDER_CAPTION).c_str(),
                MB_OK | (r.ok ? MB_ICONINFORMATION : MB_ICONERROR));
    if (r.ok) EndDialog(IDOK);
}

} // namespace vumo::fwupdater
