// CUpdaterDlg: the updater's main dialog (template 102). Owns the update job and its
// translation table; the decisions live in CUpdaterPresenter, this window carries them out:
// controls, the update worker thread, progress messages, device notifications and the
// multi-printer workers, the table choice, the about box and the hidden service dialogs.
#pragma once
#include "fwupdater/model/lang_table.h"
#include "fwupdater/model/multi_printer.h"
#include "fwupdater/model/transfer_meter.h"
#include "fwupdater/model/update_job.h"
#include "fwupdater/model/updater_ops.h"
#include "fwupdater/model/updater_presenter.h"
#include "fwupdater/win32/label_ctrl.h"
#include "fwupdater/win32/service_dialogs.h"
#include "ui/dialog.h"
#include <memory>

namespace vumo::fwupdater {

class CUpdaterDlg : public ui::CDialog, private IUpdaterView, private IUpdateProgress, private IJobHost {
public:
    explicit CUpdaterDlg(HWND parent = nullptr);
    ~CUpdaterDlg() override;

    CUpdateJob m_job;
    CLangTable m_lang;
    int m_nOsClass = 0;
    bool m_bAutoClose = false;
    bool m_bFirstUseMark = false;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnSysCommand(WPARAM command, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    // IUpdaterView
    void SetItemText(int id, const std::wstring& text) override;
    void EnableItem(int id, bool enable) override;
    void ShowItem(int id, bool show) override;
    void PlayAnimation(bool play) override;
    void ShowWarningLabel(bool show) override;
    void RememberClientRect() override;
    void RepaintRemembered() override;
    void ShowMessage(const std::wstring& text, bool bError) override;
    void PostFinished() override;
    void PostClose() override;
    void InvokeOK() override;
    void InvokeCancel() override;
    void StartWorker() override;
    void WatchOpenedPrinter() override;
    void WatchArrivals() override;
    void StartMultiPrinterWorker(const std::wstring& path) override;
    void SetTransfer(int percent) override;
    void AddOutcome(const std::wstring& model, const std::wstring& identity, const std::wstring& port,
                    const std::wstring& before, const std::wstring& after, const std::wstring& result) override;
    void FocusItem(int id) override;
    // IUpdateProgress (the interactive run's: its transfers move the progress bar)
    void SendProgress(uintptr_t hWnd, uint32_t dwType, uint32_t dwValue) override;
    void TransferStarted(uint8_t byTarget, uint32_t dwBytes, uint32_t dwBlocks) override;
    void TransferEnded(uint8_t byTarget, uint8_t byResult) override;
    void WaitingForPrinter(uint32_t dwElapsed, uint32_t dwLimit) override;
    // IJobHost
    std::wstring ProgramDirectory() override;
    uintptr_t ProgressWindow() override;
    void PrepareTranslation(bool bTranslate) override;

    BOOL OnDeviceChange(WPARAM event, LPARAM data);
    void SetUpOutcomeList();
    void FitOutcomeColumns(const std::wstring* cells, int count);
    void OnChooseTable();
    // The service dialogs' and the about box's language: this dialog's translation table.
    DialogLanguage Language();
    bool OnServiceClick(WPARAM keys, LPARAM point);
    void Unwatch(HDEVNOTIFY& h);
    std::wstring Text(unsigned id);
    bool WorkersRunning() const;
    static ::DWORD WINAPI WorkerProc(LPVOID param) noexcept;
    static ::DWORD WINAPI DetectProc(LPVOID param) noexcept;
    static ::DWORD WINAPI StartupProc(LPVOID param) noexcept;
    void StartDetectionWorker() override;
    // Runs `proc` with this dialog on the worker thread (m_hWorker); false when it did not start.
    bool RunWorker(LPTHREAD_START_ROUTINE proc);
    static ::DWORD WINAPI MultiWorkerProc(LPVOID param) noexcept;

    std::unique_ptr<CTransferMeter> m_pMeter; // lives as long as the operations' device files
    std::unique_ptr<CJobUpdaterOps> m_pOps;
    std::unique_ptr<CUpdaterPresenter> m_pPresenter;
    CLabelCtrl m_label;
    HANDLE m_hWorker = nullptr;
    HDEVNOTIFY m_hDevNotify = nullptr;
    HDEVNOTIFY m_hDevNotify2 = nullptr;
    CWorkerTable m_Workers;
    std::vector<std::wstring> m_waiting; // printers that found the worker table full
    std::wstring m_szDevicePath;
    RECT m_rcRemembered{};
    bool m_bClosed = false;        // EndDialog has run: later messages change nothing
    bool m_bStartupOk = false;     // the OK action was invoked by the presenter (first-use mark)
    bool m_bOkAfterWorker = false; // ... during the start-up detection: it runs once that has ended
};

} // namespace vumo::fwupdater
