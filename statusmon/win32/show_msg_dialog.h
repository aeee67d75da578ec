// CShowMsgDlg: the error dialog (template 103). It shows a device error with its choices,
// confirmation steps, countdown and jam walkthroughs, runs the recovery that OK asks for
// and leaves the user's choice in nSelection. Every decision is CShowMsgPresenter's.
#pragma once
#include "statusmon/model/dev_err_info.h"
#include "statusmon/model/multi_lang.h"
#include "statusmon/model/show_msg_presenter.h"
#include "statusmon/win32/hyperlink.h"
#include "ui/dialog.h"
#include <cstdint>
#include <memory>
#include <string>

namespace vumo::statusmon {

class CShowMsgDlg : public ui::CDialog, private IShowMsgView {
public:
    // `lpDevErrInfo` may be null (the dialog's record is then zero-filled); it is copied.
    // `szLangFile` is the status dialog's translation file, `szModelExt` the model extension
    // of the command line, `szSymbolicLink` the device path, `szPortName` the status
    // dialog's port name. Any text may be null.
    CShowMsgDlg(uint32_t dwModelSN, const char* szLangFile, const char* szModelExt, const DEVERRINFO* lpDevErrInfo,
                const char* szSymbolicLink, const char* szPortName, HWND parent = nullptr);
    ~CShowMsgDlg() override;

    // Runs the dialog; afterwards nSelection holds the choice.
    INT_PTR DoModal();

    // Replaces the system services (before the dialog opens; tests).
    void SetEnvironment(ShowMsgEnvironment env) { m_env = std::move(env); }
    // Replaces the device actions (before the dialog opens; tests). Not owned.
    void SetActions(IShowMsgActions* actions) { m_pActions = actions; }

    const CShowMsgPresenter* Presenter() const { return m_presenter.get(); }

    // The choice: index of the selected radio button of 1028 to 1032.
    int nSelection = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void OnTimer(UINT_PTR id) override;
    INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    // IShowMsgView
    void SetItemText(int id, const std::string& text) override;
    void ShowItem(int id, bool show) override;
    void EnableItem(int id, bool enable) override;
    void CheckItem(int id, bool checked) override;
    bool IsItemChecked(int id) const override;
    void SetLinkUrl(const std::string& url) override;
    void StartTimer(unsigned id, unsigned periodMs) override;
    void StopTimer(unsigned id) override;
    void CenterAndForeground() override;
    int PictureFrameHeight() const override;
    void RedrawPicture() override;
    void ShellOpen(const std::string& program, const std::string& argument) override;
    void ShowDialog(bool show) override;
    void EndDialogOk() override;
    // IRecoveryUi
    bool ShowMessageBox(const std::string& text, const std::string& caption, MsgButtons buttons, MsgIcon icon) override;
    void EnableOk(bool enable) override;

    void Sync();
    void PaintPicture(HDC dc);

    CMultiLang m_MultiLang;
    CMultiLang m_ErrorLang; // the model's error texts (the cutting warning's headline)
    ShowMsgInputs m_inputs;
    ShowMsgEnvironment m_env;
    std::unique_ptr<IShowMsgActions> m_pOwnActions;
    IShowMsgActions* m_pActions = nullptr;
    std::unique_ptr<CShowMsgPresenter> m_presenter;
    CHyperLink m_link;
};

} // namespace vumo::statusmon
