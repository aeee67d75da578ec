// Start-up of the updater: instance guard, command line, modes, result messages.
#include "fwupdater/win32/updater_app.h"
#include "fwupdater/model/update_device.h"
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/updater_messages.h"
#include "fwupdater/win32/lang_win32.h"
#include "fwupdater/win32/updater_dialog.h"
#include "platform/file_read.h"
#include "platform/named_mutex.h"
#include <windows.h>
#include <memory>

namespace vumo::fwupdater {
namespace {

// The dialog as the job's host: program directory, its window, its translation.
class DialogHost : public IJobHost {
public:
    explicit DialogHost(CUpdaterDlg& dlg) : m_dlg(dlg) { }
    std::wstring ProgramDirectory() override { return platform::ProgramDirectory(); }
    uintptr_t ProgressWindow() override { return reinterpret_cast<uintptr_t>(m_dlg.GetSafeHwnd()); }
    // The table and OS class are prepared even when no translation is asked for. Only the window's
    // texts depend on `bTranslate` and on a window existing, and the query and silent runs never
    // call DoModal to create one.
    void PrepareTranslation(bool bTranslate) override
    {
        m_dlg.m_nOsClass = PrepareLangTable(m_dlg.m_lang);
        if (bTranslate && m_dlg.GetSafeHwnd()) TranslateWindow(m_dlg.m_lang, m_dlg.GetSafeHwnd());
    }

private:
    CUpdaterDlg& m_dlg;
};

// The silent and query runs on the real job, printer and caller's window.
class WindowRun : public IUpdaterRun {
public:
    // `m_device` works on the dialog's own job, the same one that Prepare, LoadSettings and
    // ReadPackage act on, so `dlg` must outlive this object.
    WindowRun(CUpdaterDlg& dlg, HWND hResultWnd) : m_dlg(dlg), m_host(dlg), m_device(dlg.m_job), m_hResult(hResultWnd)
    {
    }
    ~WindowRun() override
    {
        // The link is still null when the run ended before OpenPrinter.
        if (m_link) m_link->CloseUsb();
    }
    bool Prepare(bool bTranslate) override { return m_dlg.m_job.Prepare(m_host, bTranslate); }
    bool LoadSettings(int nSection) override { return m_dlg.m_job.LoadSettings(nSection); }
    bool ReadPackage() override { return m_dlg.m_job.ReadPackage(); }
    bool OpenPrinter(DWORD dwModelSN) override
    {
        // This object owns the link and the device call only borrows it, so it stays alive for the
        // later printer calls.
        m_link = m_device.NewLink();
        return m_device.OpenUpdatePrinter(*m_link, dwModelSN);
    }
    bool ReadPrinterInfo() override { return m_device.ReadPrinterInfo(); }
    bool DownloadImage(DWORD dwModelSN, DWORD dwReopenModelSN, const std::wstring& image, BYTE variant, WORD nWait,
                       int nKind) override
    {
        return m_device.DownloadImage(dwModelSN, dwReopenModelSN, image, std::wstring(), variant, nWait, nKind);
    }
    void SendResult(uint32_t code, uint32_t value) override
    {
        // SendMessageW returns only after the receiving window has handled the result, so the run
        // waits for its caller here. Without a window the result is dropped.
        if (m_hResult) SendMessageW(m_hResult, WM_UPDATER_RESULT, WPARAM(code), LPARAM(value));
    }

private:
    CUpdaterDlg& m_dlg;
    DialogHost m_host;
    CUpdateDevice m_device;
    std::unique_ptr<link::CUsbLink> m_link;
    HWND m_hResult;
};

} // namespace

bool CUpdaterApp::InitInstance(const std::vector<std::wstring>& args)
{
    // A refused copy leaves before the command line is read, so it sends no result to a caller's
    // window.
    const auto guard = TakeInstanceGuard(UPDATER_INSTANCE_MUTEX, platform::OpenNamedMutex, ERROR_ACCESS_DENIED);
    if (!guard) return false;

    auto cmdLine = std::make_unique<CUpdaterCmdLine>();
    cmdLine->ParseArguments(args);
    auto dlg = std::make_unique<CUpdaterDlg>();
    // Both flags must be set before DoModal, because OnInitDialog copies them into the presenter.
    dlg->m_bAutoClose = cmdLine->m_bAutoClose != 0;
    dlg->m_bFirstUseMark = cmdLine->m_bFirstUseMark != 0;
    HWND hResult = reinterpret_cast<HWND>(uintptr_t(cmdLine->m_hResultWnd));

    switch (ChooseMode(*cmdLine)) {
    case UpdaterMode::Query: {
        // The case's braces end `run`, and close its link, before the dialog it refers to is
        // destroyed below.
        WindowRun run(*dlg, hResult);
        RunVersionQuery(*cmdLine, dlg->m_job, run);
        break;
    }
    case UpdaterMode::Silent: {
        WindowRun run(*dlg, hResult);
        RunSilentUpdate(*cmdLine, dlg->m_job, run);
        break;
    }
    case UpdaterMode::Interactive:
        dlg->DoModal();
        // UR_DONE is sent however the dialog was closed, as DoModal's answer is not looked at.
        if (hResult) SendMessageW(hResult, WM_UPDATER_RESULT, UR_DONE, 0);
        break;
    }
    // The dialog goes first and the guard last, so the instance mutex is held until this copy's
    // cleanup is over.
    dlg.reset();
    cmdLine.reset();
    guard->Release();
    return false;
}

} // namespace vumo::fwupdater
