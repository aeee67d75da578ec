// The decisions of the updater's main dialog and of its update worker: what the opening,
// the detection of the printer, the start and every step of the worker do, which texts the
// status line shows, which buttons are usable, and how progress reports and the close
// request are answered. The window reaches the controls for it through IUpdaterView and the
// printer and package through IUpdaterOps, so that the whole sequence runs in tests with
// scripted operations and a fake clock.
#pragma once
#include "fwupdater/model/update_job.h"
#include "fwupdater/model/updater_progress.h"
#include "fwupdater/model/updater_texts.h"
#include "errors/text_translator.h"
#include "platform/clock.h"
#include <atomic>
#include <functional>
#include <string>

namespace vumo::fwupdater {

// What the dialog and its worker need from the package and the printer. The program's
// implementation runs the job's own operations on the dialog's long-lived link.
class IUpdaterOps {
public:
    virtual ~IUpdaterOps() = default;
    virtual bool LoadSettings(int nSection) = 0;
    virtual bool ReadPackage() = 0;
    // Opens the printer of `dwModelSN` on the long-lived link (m_dwOpenModelSN tells how;
    // m_szPrinterVersion holds its version text, empty when none was read).
    virtual bool OpenUpdatePrinter(DWORD dwModelSN) = 0;
    virtual void CloseLink() = 0;
    virtual bool ReadPrinterInfo() = 0;
    virtual bool ReadPrinterId(std::wstring* pText) = 0;
    virtual bool DownloadImage(DWORD dwModelSN, DWORD dwReopenModelSN, const std::wstring& image,
                               const std::wstring& patch, BYTE byVariant, WORD nWait, int nKind) = 0;
    virtual int QueryBootState() = 0;
    virtual bool WriteCardFlag() = 0;
    virtual bool MarkUpdate(bool bStart) = 0;
    virtual bool WriteEepromFile() = 0;
    virtual bool ReadDeviceData() = 0;
    virtual bool FirstUseMark(bool bRestart) = 0;
    virtual bool FileExists(const std::wstring& path) = 0;
    // Device paths of the printer interfaces present now (multi-printer mode's start).
    virtual std::vector<std::wstring> PresentPrinters() { return {}; }
};

// What the presenter asks of the dialog window. Calls come from the dialog's thread and,
// during an update, from the worker's.
class IUpdaterView {
public:
    virtual ~IUpdaterView() = default;
    virtual void SetItemText(int id, const std::wstring& text) = 0;
    virtual void EnableItem(int id, bool enable) = 0;
    virtual void ShowItem(int id, bool show) = 0;
    virtual void PlayAnimation(bool play) = 0;    // control 1002, resource 131, repeating
    virtual void ShowWarningLabel(bool show) = 0; // control 1015, set up red flashing on black
    virtual void RememberClientRect() = 0;
    virtual void RepaintRemembered() = 0;
    virtual void ShowMessage(const std::wstring& text, bool bError) = 0;
    virtual void PostFinished() = 0; // posts WM_UPDATER_PROGRESS UP_FINISHED
    virtual void PostClose() = 0;    // posts WM_COMMAND IDCANCEL
    virtual void InvokeOK() = 0;     // the OK action (starts the update)
    virtual void InvokeCancel() = 0; // the cancel action (closes)
    virtual void StartWorker() = 0;  // runs UpdateWorker on its own thread
    // Device notifications: for the opened printer's handle, or for arriving printers.
    virtual void WatchOpenedPrinter() = 0;
    virtual void WatchArrivals() = 0;
    // Runs DetectOnWorker on the worker thread (a queued detection after the last one ended).
    virtual void StartDetectionWorker() { }
    // Multi-printer mode: a worker for the printer at `path`.
    virtual void StartMultiPrinterWorker(const std::wstring& path) = 0;
    // The progress bar (1016) and its label (1017): shown at `percent` (0..100), hidden with -1.
    virtual void SetTransfer(int percent) = 0;
    // Multi-printer mode's outcome list (1018): one more line (model, identity, port, versions
    // before and after, the outcome).
    virtual void AddOutcome(const std::wstring& model, const std::wstring& identity, const std::wstring& port,
                            const std::wstring& before, const std::wstring& after, const std::wstring& result) = 0;
    // The keyboard focus to control `id` (after a run: Enter and Esc work without a click).
    virtual void FocusItem(int id) = 0;
};

// What a close request (Close, Esc, close box, a posted IDCANCEL) gets.
enum class CloseAnswer {
    Now,      // close the dialog now
    Refused,  // an update runs: nothing happens
    Deferred, // the worker is ending or a message box of the dialog is open: closed once both are over
};

// Models the dialog names by a fixed text instead of the catalogue's.
bool IsBootImageModel(DWORD dwModelSN);
// How the outcome list names a printer's port: its device path without the "\\?\" prefix and
// the interface class after the last '#'.
std::wstring PortName(const std::wstring& devicePath);
// The headline of a device error in the updater's model lists, for the status line. The
// translator reads the status monitor's file, written in `codePage` (the language's).
std::wstring DeviceErrorHeadline(DWORD dwModelSN, DWORD dwErrCode, errors::ITextTranslator& translator,
                                 unsigned codePage = 1252);

class CUpdaterPresenter {
public:
    // `text` gives text `id` in the user's language (translation table, then string table).
    CUpdaterPresenter(CUpdateJob& job, IUpdaterOps& ops, IUpdaterView& view, std::function<std::wstring(unsigned)> text,
                      platform::IClock& clock);

    // OnInitDialog after the window's own set-up: `bSettingsReadable` is what preparing the
    // run answered.
    void Initialise(bool bSettingsReadable);
    bool DetectPrinter(int nSection);
    // Section 1, then section 2 when the settings allow it, then section 1 again. Answers
    // whether section 1's first detection succeeded and whether any did.
    bool DetectInOrder(bool* pFirstFound = nullptr);
    void ShowPrinterVersions();
    // OnOK: prepares the job and starts the worker, unless the printer connected now is gone
    // or (with the downgrade refusal) runs newer firmware than the package.
    void Start();
    // The worker's body (runs on the worker thread).
    void UpdateWorker();
    // WM_UPDATER_PROGRESS (not the worker counts): answers the message result.
    intptr_t OnProgress(uint32_t dwType, uint32_t dwValue);
    // OnCancel (dialog thread). `bWorkerThreads`: multi-printer worker threads still run.
    // A deferred close is asked for again (PostClose) once the worker and every message box
    // are over; nothing the worker or a pending message reaches is destroyed before.
    CloseAnswer RequestClose(bool bWorkerThreads = false);
    // A message box or modal dialog owned by the main dialog opens / has closed (dialog thread).
    void ModalBegin();
    void ModalEnd();
    // The update worker has made its last call (dialog thread; also when it could not start).
    void OnWorkerEnded();
    bool WorkerActive() const { return m_bWorkerActive; }

    // Multi-printer mode: worker started / ended (UP_WORKER_START / UP_WORKER_END).
    void OnWorkerCount(int delta);
    // Multi-printer mode: the worker table is full; the printer at `path` waits for a free
    // worker, and the status line says so (below the worker count) until it has one.
    void OnWorkersFull(const std::wstring& path);
    // Every printer that waited has its worker now.
    void OnWaitingStarted();
    // Multi-printer mode: a worker's printer is done (WM_UPDATER_OUTCOME).
    void OnOutcome(const PrinterRecord& record);
    // The share of the current file sent (WM_UPDATER_TRANSFER, dialog thread).
    void OnTransfer(int percent);
    int Workers() const { return m_nWorkers; }

    // A hidden service dialog ended with OK: detection runs again; after the package settings
    // button 1 is offered again with `normalCaption` and the printer's version shown (in
    // multi-printer mode the workers keep the button).
    void OnServiceDialogSaved(bool bPackageSettings, const std::wstring& normalCaption);

    // Device change in single-printer mode.
    void OnPrinterGone();
    void OnPrinterArrived(bool bLinkOpen);
    // An arrival's detection runs off the dialog's thread, since a booting printer can keep it
    // busy: BeginDetection (dialog thread) answers whether it may start now and marks it as the
    // worker (close deferred, plug events and Update ignored); DetectOnWorker runs it; the
    // window then reports OnWorkerEnded.
    bool BeginDetection();
    void DetectOnWorker();
    // Start-up: the window shows at once, saying that the printer is looked for, and the
    // detection of Initialise runs on the worker (a busy printer can hold it for minutes).
    // BeginStartup (dialog thread) answers whether the window is to run StartupOnWorker on the
    // worker; without a readable settings file it initialises at once and answers false.
    bool BeginStartup(bool bSettingsReadable);
    void StartupOnWorker();
    // A device change while a detection runs: one more detection follows it.
    void QueueDetection();

    int m_nSection = 1;
    bool m_bInitialised = false;
    // Read by the dialog's thread while the worker changes it.
    std::atomic<bool> m_bBusy{false};
    bool m_bAutoClose = false;
    bool m_bFirstUseMark = false;
    bool m_bClosing = false;
    // Button 1's caption in multi-printer mode, in the user's language.
    std::wstring m_szMultiCaption = TEXT_MULTI_CAPTION;
    // The device error headlines' translation files: the printer-driver directory and the
    // user's language code. Without a directory the headlines stay English.
    std::string m_szErrorTextDir, m_szErrorLangCode;

    const std::wstring& Status() const { return m_strStatus; }

private:
    std::wstring T(unsigned id) const { return m_text(id); }
    void ShowStatus(const std::wstring& text);
    std::wstring Join(std::initializer_list<unsigned> ids, const wchar_t* glue) const;
    bool OpenPrinter(DWORD dwModelSN);
    void ShowModelAndPackage(DWORD dwModelSN);
    void ClearPrinterVersions();
    void CheckSecondCpu();
    void ShowMultiPrinterCaption();
    std::wstring FailureTail(unsigned otherwise) const;
    // The text of why the printer connected now is not offered the update (0: it is).
    unsigned Refusal() const;
    void CloseIfWanted();

    CUpdateJob& m_job;
    IUpdaterOps& m_ops;
    IUpdaterView& m_view;
    std::function<std::wstring(unsigned)> m_text;
    platform::IClock& m_clock;
    std::wstring m_strStatus;
    int m_nWorkers = 0;
    // Dialog-thread state of the close guard.
    bool m_bWorkerActive = false;
    bool m_bCloseWanted = false;
    bool m_bDetectQueued = false;
    bool m_bFound = false;    // the start-up detection found a printer ready for the update
    std::wstring m_szWaiting; // the notice of printers waiting for a worker
    int m_nModal = 0;
};

} // namespace vumo::fwupdater
