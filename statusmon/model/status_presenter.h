// The decisions of the print status dialog: what the job state record and each
// WM_VUMO_PRINTER operation do to the controls, the progress estimate and the visibility.
// The dialog window turns messages into calls here and carries out the view requests.
#pragma once
#include "errors/text_translator.h"
#include "statusmon/model/dev_err_info.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace vumo::statusmon {

// Translation section of the status dialog.
inline constexpr char kStatusSection[] = "Printing_Status_Dialog";

// What the presenter asks of the dialog window.
class IStatusView {
public:
    virtual ~IStatusView() = default;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual void ShowItem(int id, bool show) = 0;
    virtual void ShowWindowNow(bool show) = 0; // show, or hide at once
    virtual void RequestHide() = 0;            // asynchronous hide request
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // The device error flow; returns the user's choice.
    virtual int ShowDeviceError(uint32_t dwErrCode, bool bShowDlg, uint32_t msgType) = 0;
    // Runs the cleaning reminder modally (the window goes top-most and minimised first).
    virtual void RunCleanDialog() = 0;
    // Opens the temperature wait dialog; false when its window could not be created.
    virtual bool OpenWaitTempDialog(int mode, int start, int target) = 0;
    // Sends WM_VUMO_PRINTER (wParam, lParam) to the open wait dialog.
    virtual void SendToWaitTempDialog(uint32_t wParam, int64_t lParam) = 0;
    // Destroys the wait dialog object after its window has gone.
    virtual void DestroyWaitTempDialog() = 0;
};

// The temperature offset in degrees of a model: readings are raw × 0.2 + offset.
double TemperatureOffset(uint32_t dwDevModelSN);
// m_nStripTotal: copies × seconds per plane × planes × pages + preparation, 32-bit signed.
int32_t EstimateStripTotal(const DEVERRINFO& info);

class CStatusPresenter {
public:
    CStatusPresenter(IStatusView& view, errors::ITextTranslator& translator, bool bHideDlg);

    // WM_COPYDATA: returns true when the block was a job state record (dwData 111).
    bool OnCopyData(uint64_t dwData, const void* lpData, std::size_t cbData);
    // WM_VUMO_PRINTER: returns the message result.
    intptr_t OnPrinterMessage(uint64_t wParam, int64_t lParam);
    // The one-second timer.
    void OnTimer();

    const DEVERRINFO& StateInfo() const { return m_StateInfo; }
    const std::string& Status() const { return m_strStatus; }
    bool HideDlg() const { return m_bHideDlg; }
    int CurPage() const { return m_nCurPage; }
    int CurCopy() const { return m_nCurCopy; }
    int StripTotal() const { return m_nStripTotal; }
    int PageStartPos() const { return m_nPageStartPos; }
    int ProgressPos() const { return m_nProgressPos; }
    bool ProgressRun() const { return m_bProgressRun; }
    bool WaitTempOpen() const { return m_bWaitTempOpen; }

private:
    void ShowPageCounter();
    void ShowCopyCounter();
    void ApplyActivity(int64_t code);
    void ShowTemperature(int64_t raw);
    void OpenWaitTemp(int mode, int64_t lParam);
    intptr_t RunDeviceError(uint32_t msgType, int64_t lParam);

    IStatusView& m_view;
    errors::ITextTranslator& m_translator;
    DEVERRINFO m_StateInfo{};
    std::string m_strStatus;
    bool m_bHideDlg;
    int m_nCurPage = 1;
    int m_nCurCopy = 1;
    int m_nStripTotal = 100;
    int m_nPageStartPos = 0;
    int m_nProgressPos = 0;
    bool m_bBlinkOn = true;
    bool m_bProgressRun = true;
    bool m_bWaitTempOpen = false;
};

} // namespace vumo::statusmon
