// The service dialogs of the updater, reached by the main dialog's hidden clicks: the
// settings editor (template 135), the package settings dialog (template 134) with its
// table-option list, and the image builder (template 137). Thin windows over the presenters
// of fwupdater/model: they move field contents in and out and show the presenters' messages.
#pragma once
#include "fwupdater/model/package_settings.h"
#include "fwupdater/model/settings_editor.h"
#include "fwupdater/model/table_options.h"
#include <functional>
#include <vector>
#include "ui/dialog.h"
#include <string>

namespace vumo::fwupdater {

// The open-file dialog started in `appDir` with `filter` (pairs of NUL-separated texts,
// ending in two NULs). The chosen file's full path, or empty when the user cancelled.
std::wstring BrowseForFile(HWND owner, const std::wstring& appDir, const wchar_t* filter, bool bSave = false);

class CSettingsEditorDlg : public ui::CDialog {
public:
    CSettingsEditorDlg(HWND parent, const std::wstring& settingsFile, const std::wstring& appDir, int nSection);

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

class CPackageSettingsDlg : public ui::CDialog {
public:
    CPackageSettingsDlg(HWND parent, const std::wstring& settingsFile, const std::wstring& appDir, int nSection);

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

class CImageBuilderDlg : public ui::CDialog {
public:
    CImageBuilderDlg(HWND parent, const std::wstring& appDir);

protected:
    void OnOK() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

private:
    std::wstring m_szAppDir;
};

// The table choice (template 136): the section's table options with their tags, the
// printer's identification text and the chosen option's description.
class CTableChoiceDlg : public ui::CDialog {
public:
    CTableChoiceDlg(HWND parent, std::vector<TableOption> options, std::wstring idText,
                    std::function<std::wstring(const std::wstring&)> translate);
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
    std::function<std::wstring(const std::wstring&)> m_translate;
    int m_nChoice = -1;
};

} // namespace vumo::fwupdater
