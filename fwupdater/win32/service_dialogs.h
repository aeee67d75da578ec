// The service dialogs of the updater, reached by the main dialog's hidden clicks: the
// settings editor (template 135), the package settings dialog (template 134) with its
// table-option list, and the image builder (template 137). Thin windows over the presenters
// of fwupdater/model: they move field contents in and out and show the presenters' messages.
#pragma once
#include "fwupdater/model/package_settings.h"
#include "fwupdater/model/settings_editor.h"
#include "fwupdater/model/table_options.h"
#include "ui/dialog.h"
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vumo::fwupdater {

// The open-file dialog started in `appDir` with `filter` (pairs of NUL-separated texts,
// ending in two NULs). The chosen file's full path, or empty when the user cancelled.
std::wstring BrowseForFile(HWND owner, const std::wstring& appDir, const wchar_t* filter, bool bSave = false);

// How a dialog shows itself in the user's language: `window` rewrites a window's texts and
// those of its controls, `text` translates one text. Empty functions keep the English texts.
struct DialogLanguage {
    std::function<void(HWND)> window;
    std::function<std::wstring(const std::wstring&)> text;

    std::wstring operator()(const std::wstring& english) const { return text ? text(english) : english; }
};

// A dialog that translates its template's texts when it opens, before it fills its fields.
class CTranslatedDialog : public ui::CDialog {
public:
    CTranslatedDialog(UINT idd, HWND parent, DialogLanguage lang) : CDialog(idd, parent), m_lang(std::move(lang)) { }

protected:
    BOOL OnInitDialog() override;
    const DialogLanguage m_lang;
};

class CSettingsEditorDlg : public CTranslatedDialog {
public:
    // `section`: the name the run loaded the section from (empty: the numbered name).
    CSettingsEditorDlg(HWND parent, const std::wstring& settingsFile, const std::wstring& appDir, int nSection,
                       DialogLanguage lang = {}, const std::wstring& section = {});

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

private:
    void ShowDecisions();

    CSettingsFile m_file;
    CSettingsEditor m_editor;
    std::wstring m_szAppDir;
};

class CPackageSettingsDlg : public CTranslatedDialog {
public:
    CPackageSettingsDlg(HWND parent, const std::wstring& settingsFile, const std::wstring& appDir, int nSection,
                        DialogLanguage lang = {}, const std::wstring& section = {});

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void ShowDecisions();
    void FillOptions();
    void BeginEdit(int row);
    void EndEdit(bool bCommit);
    static LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) noexcept;

    CSettingsFile m_file;
    CPackageSettings m_settings;
    std::wstring m_szSettingsFile, m_szAppDir;
    HWND m_hEdit = nullptr; // the in-place editor of a description cell
    int m_nEditRow = -1;
};

class CImageBuilderDlg : public CTranslatedDialog {
public:
    CImageBuilderDlg(HWND parent, const std::wstring& appDir, DialogLanguage lang = {});

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

private:
    std::wstring m_szAppDir;
};

// The table choice (template 136): the section's table options with their tags, the
// printer's identification text and the chosen option's description.
class CTableChoiceDlg : public CTranslatedDialog {
public:
    CTableChoiceDlg(HWND parent, std::vector<TableOption> options, std::wstring idText, DialogLanguage lang = {});
    // The chosen option after OK, or nullptr.
    const TableOption* Chosen() const;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

private:
    void ShowDescription();

    std::vector<TableOption> m_options;
    std::wstring m_szId;
    int m_nChoice = -1;
};

} // namespace vumo::fwupdater
