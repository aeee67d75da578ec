// The updater's main dialog window: carries out the presenter's decisions on the controls,
// runs the update worker and the multi-printer workers, and turns window messages (progress,
// device changes, clicks, system menu) into presenter calls.
#include "fwupdater/win32/updater_dialog.h"
#include "fwupdater/model/device_broadcast.h"
#include "fwupdater/model/settings_file.h"
#include "fwupdater/model/table_options.h"
#include "fwupdater/model/updater_progress.h"
#include "fwupdater/win32/lang_win32.h"
#include "fwupdater/win32/service_dialogs.h"
#include "link/cmd_codes.h"
#include "platform/clock.h"
#include "platform/device_enum.h"
#include "platform/file_read.h"
#include "platform/osinfo.h"
#include "platform/wide_text.h"
#include "resources/resource.h"
#include <commctrl.h>
#include <dbt.h>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace vumo::fwupdater {

#if defined(__i386__)
// The shipped 32-bit program registers and receives the broadcasts in these sizes.
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32);
static_assert(sizeof(DEV_BROADCAST_HANDLE) == 44);
#endif

namespace {

// The dialog the multi-printer workers report to (their count lives in the presenter and
// changes on the dialog's thread only, inside the progress handler).
HWND g_hMainWnd = nullptr;

std::mutex g_textLock; // the translation table answers into one buffer

std::wstring LoadUpdaterString(unsigned id)
{
    const wchar_t* p = nullptr;
    const int n = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&p), 0);
    return n > 0 && p ? std::wstring(p, size_t(n)) : std::wstring();
}

bool ThreadRunning(uintptr_t h)
{
    ::DWORD code = 0;
    return h && GetExitCodeThread(reinterpret_cast<HANDLE>(h), &code) && code == STILL_ACTIVE;
}

// The multi-printer workers' reports: start, end and outcome, without the progress bar.
class CWorkerReports final : public IUpdateProgress {
public:
    void SendProgress(uintptr_t hWnd, uint32_t dwType, uint32_t dwValue) override
    {
        if (hWnd) SendMessageW(reinterpret_cast<HWND>(hWnd), WM_UPDATER_PROGRESS, dwType, dwValue);
    }
    void ReportOutcome(uintptr_t hWnd, const PrinterRecord& record) override
    {
        if (hWnd) SendMessageW(reinterpret_cast<HWND>(hWnd), WM_UPDATER_OUTCOME, 0, reinterpret_cast<LPARAM>(&record));
    }
};
CWorkerReports g_workerReports;

struct MultiWorkerStart {
    std::wstring path, appDir, tableFile;
    IUpdateProgress* progress;
    HWND hMainWnd;
};

constexpr int kServiceAreaRight = 12, kServiceAreaBottom = 10;
constexpr UINT_PTR kWaitingTimer = 0x2801; // printers waiting for a free multi-printer worker

// A message box or modal dialog of the main dialog: a close asked for inside its message loop
// waits for it.
class ModalScope {
public:
    explicit ModalScope(CUpdaterPresenter& p) : m_p(p) { m_p.ModalBegin(); }
    ~ModalScope() { m_p.ModalEnd(); }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    CUpdaterPresenter& m_p;
};

} // namespace

CUpdaterDlg::CUpdaterDlg(HWND parent) : CDialog(IDD_UPDATER_DIALOG, parent), m_lang(&LoadUpdaterString)
{
    m_hIcon = LoadIconW(m_hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CUpdaterDlg::~CUpdaterDlg()
{
    if (m_hWorker) CloseHandle(m_hWorker);
    for (uintptr_t h : m_Workers.TakeAllHandles()) CloseHandle(reinterpret_cast<HANDLE>(h));
}

std::wstring CUpdaterDlg::Text(unsigned id)
{
    wchar_t key[32];
    std::swprintf(key, 32, TEXT_KEY_PATTERN, id);
    std::lock_guard<std::mutex> lock(g_textLock);
    return m_lang.Text(key, id);
}

// ---- IJobHost ------------------------------------------------------------------------------

std::wstring CUpdaterDlg::ProgramDirectory()
{
    return platform::ProgramDirectory();
}
uintptr_t CUpdaterDlg::ProgressWindow()
{
    return reinterpret_cast<uintptr_t>(m_hWnd);
}
void CUpdaterDlg::PrepareTranslation(bool bTranslate)
{
    m_nOsClass = PrepareLangTable(m_lang);
    if (bTranslate) TranslateWindow(m_lang, m_hWnd);
}

// ---- Opening -------------------------------------------------------------------------------

BOOL CUpdaterDlg::OnInitDialog()
{
    // The about entry is the string resource as it stands (not translated).
    const std::wstring about = LoadUpdaterString(TXT_ABOUT_ENTRY);
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE); menu && !about.empty()) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    SetIcon(m_hIcon);
    m_label.SubclassWindow(GetDlgItem(IDC_UPD_WARNING));

    // The interactive run's device files count what they write for the progress bar.
    const HWND hWnd = m_hWnd;
    m_pMeter = std::make_unique<CTransferMeter>(
        [hWnd](int percent) { PostMessageW(hWnd, WM_UPDATER_TRANSFER, WPARAM(percent), 0); });
    UpdateDeviceServices services;
    services.progress = this;
    services.link.deviceFiles = [meter = m_pMeter.get()] {
        return MeteredDeviceFile(platform::CreateDeviceFile(), *meter);
    };
    m_pOps = std::make_unique<CJobUpdaterOps>(m_job, services);
    SetUpOutcomeList();
    IUpdaterView& view = *this;
    m_pPresenter = std::make_unique<CUpdaterPresenter>(
        m_job, *m_pOps, view, [this](unsigned id) { return Text(id); }, platform::SystemClock());
    m_pPresenter->m_bAutoClose = m_bAutoClose;
    m_pPresenter->m_bFirstUseMark = m_bFirstUseMark;
    m_pPresenter->m_szMultiCaption = Language()(TEXT_MULTI_CAPTION);
    IJobHost& host = *this;
    const bool readable = m_job.Prepare(host, true);
    // Device error headlines come from the printer's own translation file, in the language
    // preparing the run selected.
    m_pPresenter->m_szErrorTextDir = platform::PrinterDriverDirectory();
    m_pPresenter->m_szErrorLangCode = platform::WideToUtf8(m_lang.m_szLang);
    g_hMainWnd = m_hWnd;
    CenterWindow();
    // The window shows at once; the printer is looked for on the worker.
    if (m_pPresenter->BeginStartup(readable)) RunWorker(StartupProc);
    return TRUE;
}

// ---- IUpdaterView --------------------------------------------------------------------------

void CUpdaterDlg::SetItemText(int id, const std::wstring& text)
{
    SetDlgItemTextW(m_hWnd, id, text.c_str());
}
void CUpdaterDlg::EnableItem(int id, bool enable)
{
    ::EnableWindow(GetDlgItem(id), enable);
}
void CUpdaterDlg::ShowItem(int id, bool show)
{
    ::ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE);
}

void CUpdaterDlg::PlayAnimation(bool play)
{
    HWND anim = GetDlgItem(IDC_UPD_ANIMATION);
    if (play) {
        SendMessageW(anim, ACM_OPENW, WPARAM(m_hInstance), LPARAM(MAKEINTRESOURCEW(IDR_UPDATE_ANIMATION)));
        ::ShowWindow(anim, SW_SHOW);
        Animate_Play(anim, 0, -1, -1);
    } else {
        Animate_Stop(anim);
        SendMessageW(anim, ACM_OPENW, 0, 0); // closes the clip
        // A closed clip leaves its last frame on the screen: hiding the control repaints the
        // dialog behind it.
        ::ShowWindow(anim, SW_HIDE);
    }
}

void CUpdaterDlg::ShowWarningLabel(bool show)
{
    if (show) {
        m_label.SetBkColor(RGB(0, 0, 0));
        m_label.SetTextColor(RGB(255, 0, 0));
        m_label.SetFontName(TEXT_WARNING_FONT);
        m_label.SetFontSize(WARNING_FONT_POINTS);
        m_label.SetFontBold(true);
        m_label.SetText(Language()(TEXT_WARNING_LABEL));
        m_label.FlashText(true);
    } else {
        m_label.FlashText(false);
    }
    ShowItem(IDC_UPD_WARNING, show);
}

void CUpdaterDlg::RememberClientRect()
{
    GetClientRect(m_hWnd, &m_rcRemembered);
}
void CUpdaterDlg::RepaintRemembered()
{
    InvalidateRect(m_hWnd, &m_rcRemembered, TRUE);
}

void CUpdaterDlg::ShowMessage(const std::wstring& text, bool bError)
{
    const std::wstring caption = Language()(bError ? TEXT_CAPTION_ERROR : TEXT_CAPTION_INFO);
    MessageBoxW(m_hWnd, text.c_str(), caption.c_str(), MB_OK | (bError ? MB_ICONERROR : MB_ICONINFORMATION));
}

void CUpdaterDlg::PostFinished()
{
    PostMessageW(m_hWnd, WM_UPDATER_PROGRESS, UP_FINISHED, 0);
}
void CUpdaterDlg::PostClose()
{
    PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}
void CUpdaterDlg::InvokeOK()
{
    m_bStartupOk = true;
    PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}
void CUpdaterDlg::InvokeCancel()
{
    PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

::DWORD WINAPI CUpdaterDlg::WorkerProc(LPVOID param) noexcept
{
    auto* self = static_cast<CUpdaterDlg*>(param);
    self->m_pPresenter->UpdateWorker();
    // The last act: the dialog closes, and frees what the worker used, only after this.
    PostMessageW(self->m_hWnd, WM_UPDATER_WORKER_ENDED, 0, 0);
    return 0;
}

::DWORD WINAPI CUpdaterDlg::StartupProc(LPVOID param) noexcept
{
    auto* self = static_cast<CUpdaterDlg*>(param);
    self->m_pPresenter->StartupOnWorker();
    PostMessageW(self->m_hWnd, WM_UPDATER_WORKER_ENDED, 0, 0);
    return 0;
}

::DWORD WINAPI CUpdaterDlg::DetectProc(LPVOID param) noexcept
{
    auto* self = static_cast<CUpdaterDlg*>(param);
    self->m_pPresenter->DetectOnWorker();
    PostMessageW(self->m_hWnd, WM_UPDATER_WORKER_ENDED, 0, 0);
    return 0;
}

bool CUpdaterDlg::RunWorker(LPTHREAD_START_ROUTINE proc)
{
    if (m_hWorker) {
        // The previous worker has posted its end, and the presenter allowed no other before it.
        WaitForSingleObject(m_hWorker, 5000);
        CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    m_hWorker = CreateThread(nullptr, 0, proc, this, CREATE_SUSPENDED, nullptr);
    if (!m_hWorker) {
        m_pPresenter->m_bBusy = false;
        m_pPresenter->OnWorkerEnded();
        return false;
    }
    ResumeThread(m_hWorker);
    return true;
}

void CUpdaterDlg::StartWorker()
{
    // The worker owns the running state from its first step; mark it now so that a close
    // request between here and its start is refused too.
    m_job.m_bRunning = true;
    if (!RunWorker(WorkerProc)) {
        m_job.m_bRunning = false;
        return;
    }
    Unwatch(m_hDevNotify2);
}

void CUpdaterDlg::Unwatch(HDEVNOTIFY& h)
{
    if (h) UnregisterDeviceNotification(h);
    h = nullptr;
}

void CUpdaterDlg::WatchArrivals()
{
    GuidValue g;
    if (!ParseGuidText(platform::kUsbPrinterInterfaceClass, g)) return;
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid.Data1 = g.data1;
    filter.dbcc_classguid.Data2 = g.data2;
    filter.dbcc_classguid.Data3 = g.data3;
    std::copy(g.data4, g.data4 + 8, filter.dbcc_classguid.Data4);
    Unwatch(m_hDevNotify);
    m_hDevNotify = RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void CUpdaterDlg::WatchOpenedPrinter()
{
    const uintptr_t handle = m_pOps->LinkHandle();
    if (!handle) return WatchArrivals();
    DEV_BROADCAST_HANDLE filter{};
    filter.dbch_size = sizeof filter;
    filter.dbch_devicetype = DBT_DEVTYP_HANDLE;
    filter.dbch_handle = reinterpret_cast<HANDLE>(handle);
    Unwatch(m_hDevNotify);
    m_hDevNotify = RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

::DWORD WINAPI CUpdaterDlg::MultiWorkerProc(LPVOID param) noexcept
{
    std::unique_ptr<MultiWorkerStart> start(static_cast<MultiWorkerStart*>(param));
    UpdateDeviceServices services;
    services.progress = start->progress;
    MultiPrinterWorker(start->path, start->appDir, services, reinterpret_cast<uintptr_t>(start->hMainWnd),
                       start->tableFile);
    return 0;
}

void CUpdaterDlg::StartDetectionWorker()
{
    RunWorker(DetectProc);
}

void CUpdaterDlg::StartMultiPrinterWorker(const std::wstring& path)
{
    // The worker table belongs to the dialog's thread: a call from the start-up detection's
    // worker is carried over there.
    if (GetWindowThreadProcessId(m_hWnd, nullptr) != GetCurrentThreadId()) {
        PostMessageW(m_hWnd, WM_UPDATER_START_PRINTER, 0, reinterpret_cast<LPARAM>(new std::wstring(path)));
        return;
    }
    size_t index = 0;
    uintptr_t ended = 0;
    switch (m_Workers.Take(path, ThreadRunning, index, ended)) {
    case CWorkerTable::Claim::AlreadyRunning: return;
    case CWorkerTable::Claim::Full:
        // It waits for a free worker: tried again every second until it has one.
        if (std::find(m_waiting.begin(), m_waiting.end(), path) == m_waiting.end()) m_waiting.push_back(path);
        SetTimer(kWaitingTimer, 1000);
        if (m_pPresenter) m_pPresenter->OnWorkersFull(path);
        return;
    case CWorkerTable::Claim::Start: break;
    }
    if (ended) CloseHandle(reinterpret_cast<HANDLE>(ended));
    m_szDevicePath = path.substr(0, WORKER_PATH_MAX - 1);
    // The table chosen in the dialog goes to the worker with the path.
    auto* start =
        new MultiWorkerStart{m_szDevicePath, m_job.m_szAppDir, m_job.m_szTableFile, &g_workerReports, g_hMainWnd};
    HANDLE h = CreateThread(nullptr, 0, MultiWorkerProc, start, 0, nullptr);
    if (!h) delete start;
    m_Workers.Assign(index, reinterpret_cast<uintptr_t>(h));
}

bool CUpdaterDlg::WorkersRunning() const
{
    return m_Workers.AnyRunning(ThreadRunning);
}

// ---- IUpdateProgress -----------------------------------------------------------------------

void CUpdaterDlg::SendProgress(uintptr_t hWnd, uint32_t dwType, uint32_t dwValue)
{
    // The restart wait after a file starts the bar again at 0, through the same queue as the
    // file's own shares (a posted 100 of the file just sent must not come after it).
    if (dwType == UP_COUNTDOWN && m_pMeter && m_pMeter->Percent() != 0) m_pMeter->Start(0);
    g_workerReports.SendProgress(hWnd, dwType, dwValue);
}
void CUpdaterDlg::TransferStarted(uint8_t, uint32_t dwBytes, uint32_t)
{
    m_pMeter->Start(dwBytes);
}
void CUpdaterDlg::TransferEnded(uint8_t, uint8_t byResult)
{
    m_pMeter->End(byResult == link::KAL_OK || byResult == link::KAL_SENT);
}
void CUpdaterDlg::WaitingForPrinter(uint32_t dwElapsed, uint32_t)
{
    // The worker's own status line, as its countdown has.
    SetItemText(IDC_UPD_STATUS, Text(TXT_WAITING_BACK) + std::to_wstring(dwElapsed));
}

// ---- Progress bar, outcome list, focus -----------------------------------------------------

void CUpdaterDlg::SetTransfer(int percent)
{
    HWND bar = GetDlgItem(IDC_UPD_PROGRESS);
    if (percent >= 0) {
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar, PBM_SETPOS, WPARAM(percent), 0);
    }
    ShowItem(IDC_UPD_PROGRESS, percent >= 0);
    ShowItem(IDC_UPD_PROGRESS_LABEL, percent >= 0);
}

void CUpdaterDlg::SetUpOutcomeList()
{
    HWND list = GetDlgItem(IDC_UPD_OUTCOMES);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    RECT rc{};
    GetClientRect(list, &rc);
    // Wide enough for the headers and the one-word outcomes of the longer languages; a longer
    // outcome widens its column when it is added (FitOutcomeColumns).
    const int model = 56, versions = 62, result = 130, port = 80;
    const struct {
        const wchar_t* title;
        int width;
    } columns[] = {{L"Model", model},    {L"Printer", int(rc.right) - model - port - 2 * versions - result - 4},
                   {L"Port", port},      {L"Before", versions},
                   {L"After", versions}, {L"Result", result}};
    const DialogLanguage lang = Language();
    for (int i = 0; i < int(std::size(columns)); ++i) {
        std::wstring title = lang(columns[i].title);
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = title.data();
        c.cx = std::max(40, columns[i].width);
        SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&c));
    }
}

void CUpdaterDlg::AddOutcome(const std::wstring& model, const std::wstring& identity, const std::wstring& port,
                             const std::wstring& before, const std::wstring& after, const std::wstring& result)
{
    HWND list = GetDlgItem(IDC_UPD_OUTCOMES);
    const auto cell = [](const std::wstring& t) { return t.empty() ? std::wstring(L"-") : t; };
    std::wstring cells[] = {cell(model), cell(identity), cell(port), cell(before), cell(after), result};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = cells[0].data();
    const int row = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0) return;
    for (int i = 1; i < int(std::size(cells)); ++i) {
        LVITEMW sub{};
        sub.iSubItem = i;
        sub.pszText = cells[i].data();
        SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&sub));
    }
    FitOutcomeColumns(cells, int(std::size(cells)));
    ListView_EnsureVisible(list, row, FALSE);
}

void CUpdaterDlg::FitOutcomeColumns(const std::wstring* cells, int count)
{
    // The outcome's own words (the versions and the result, "not touched: refused downgrade" in
    // most languages) are read whole: a column they do not fit widens, taking the room from the
    // printer column while it keeps its minimum, and beyond that the list scrolls sideways. The
    // model, printer and port keep their widths (the person can widen them).
    HWND list = GetDlgItem(IDC_UPD_OUTCOMES);
    constexpr int kPrinter = 1, kFirstOutcomeColumn = 3, kPrinterMin = 60, kPadding = 12;
    for (int i = kFirstOutcomeColumn; i < count; ++i) {
        const int need =
            int(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(cells[i].c_str()))) + kPadding;
        const int have = ListView_GetColumnWidth(list, i);
        if (need <= have) continue;
        ListView_SetColumnWidth(list, i, need);
        const int printer = ListView_GetColumnWidth(list, kPrinter);
        if (printer > kPrinterMin)
            ListView_SetColumnWidth(list, kPrinter, std::max(kPrinterMin, printer - (need - have)));
    }
}

void CUpdaterDlg::FocusItem(int id)
{
    // Posted: the worker asks, the dialog's thread moves the focus and the default button.
    PostMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(id)), TRUE);
}

// ---- Commands ------------------------------------------------------------------------------

void CUpdaterDlg::OnOK()
{
    // The first-use mark's OK posted by the start-up detection waits for that detection's end.
    if (m_pPresenter && m_bStartupOk && m_pPresenter->WorkerActive() && !m_job.m_bRunning) {
        m_bStartupOk = false;
        m_bOkAfterWorker = true;
        return;
    }
    // Enter reaches here even while button 1 is disabled.
    if (!m_pPresenter || m_bClosed || m_job.m_bRunning || m_pPresenter->WorkerActive() || WorkersRunning() ||
        !IsWindowEnabled(GetDlgItem(IDOK)))
        return;
    m_pPresenter->Start();
}

void CUpdaterDlg::OnCancel()
{
    if (m_bClosed) return;
    // Refused while an update or multi-printer workers run; deferred while the worker ends or
    // a message box of this dialog is open (the presenter asks again when both are over).
    if (m_pPresenter && m_pPresenter->RequestClose(WorkersRunning()) != CloseAnswer::Now) return;
    if (m_pPresenter && m_pPresenter->m_bInitialised) Unwatch(m_hDevNotify);
    Unwatch(m_hDevNotify2);
    if (m_hWorker) {
        // It has posted its end as its last act: only its return is left.
        WaitForSingleObject(m_hWorker, 5000);
        CloseHandle(m_hWorker);
        m_hWorker = nullptr;
    }
    // The link closes now; the presenter and the operations live as long as this object, so
    // that a message already queued finds them.
    if (m_pOps) m_pOps->CloseLink();
    g_hMainWnd = nullptr;
    m_bClosed = true;
    EndDialog(IDCANCEL);
}

bool CUpdaterDlg::OnCommand(WORD id, WORD code, HWND)
{
    if (id == IDC_UPD_TABLE && code == BN_CLICKED) {
        OnChooseTable();
        return true;
    }
    return false;
}

bool CUpdaterDlg::OnSysCommand(WPARAM command, LPARAM)
{
    if ((command & 0xFFF0) != IDM_ABOUTBOX) return false;
    if (!m_pPresenter) return true;
    ModalScope modal(*m_pPresenter);
    CTranslatedDialog(IDD_ABOUTBOX, m_hWnd, Language()).DoModal();
    return true;
}

DialogLanguage CUpdaterDlg::Language()
{
    // The table answers into one buffer that the update worker's texts share.
    return {[this](HWND h) {
                std::lock_guard<std::mutex> lock(g_textLock);
                TranslateWindow(m_lang, h);
            },
            [this](const std::wstring& s) {
                std::lock_guard<std::mutex> lock(g_textLock);
                return std::wstring(m_lang.Text(s));
            }};
}

void CUpdaterDlg::OnChooseTable()
{
    if (!m_pPresenter || m_bClosed) return;
    ModalScope modal(*m_pPresenter);
    std::wstring id;
    m_pOps->ReadPrinterId(&id);
    CSettingsFile file(m_job.m_szSettingsFile);
    // The section the run was loaded from: a package's only section may be the unnumbered one.
    auto options = ReadTableOptions(file, m_job.m_szSection, m_job.m_szAppDir, m_job.m_dwModelSN);
    CTableChoiceDlg dlg(m_hWnd, std::move(options), id, Language());
    if (dlg.DoModal() == IDOK && dlg.Chosen()) m_job.m_szTableFile = TableFilePath(m_job.m_szAppDir, *dlg.Chosen());
}

bool CUpdaterDlg::OnServiceClick(WPARAM keys, LPARAM point)
{
    const int x = short(LOWORD(point)), y = short(HIWORD(point));
    if (!(keys & MK_CONTROL) || x < 0 || x > kServiceAreaRight || y < 0 || y > kServiceAreaBottom) return false;
    // No service dialog beside an update run or multi-printer workers.
    if (!m_pPresenter || m_bClosed || m_job.m_bRunning || m_pPresenter->WorkerActive() || m_pPresenter->Workers() > 0 ||
        WorkersRunning())
        return true;
    ModalScope modal(*m_pPresenter);
    const bool editor = (keys & MK_SHIFT) != 0;
    INT_PTR r;
    if (editor)
        r = CSettingsEditorDlg(m_hWnd, m_job.m_szSettingsFile, m_job.m_szAppDir, m_pPresenter->m_nSection, Language(),
                               m_job.m_szSection)
                .DoModal();
    else // section 1: the loaded name when the run is on section 1
        r = CPackageSettingsDlg(m_hWnd, m_job.m_szSettingsFile, m_job.m_szAppDir, 1, Language(),
                                m_pPresenter->m_nSection == 1 ? m_job.m_szSection : std::wstring())
                .DoModal();
    if (r == IDOK) m_pPresenter->OnServiceDialogSaved(!editor, Language()(TEXT_NORMAL_CAPTION));
    return true;
}

void CUpdaterDlg::OnTimer(UINT_PTR id)
{
    if (id != kWaitingTimer) return;
    if (!m_bClosed) {
        std::vector<std::wstring> waiting;
        waiting.swap(m_waiting);
        for (const std::wstring& path : waiting) StartMultiPrinterWorker(path);
    }
    if (m_waiting.empty()) {
        KillTimer(kWaitingTimer);
        if (m_pPresenter) m_pPresenter->OnWaitingStarted();
    }
}

// ---- Device changes ------------------------------------------------------------------------

BOOL CUpdaterDlg::OnDeviceChange(WPARAM event, LPARAM data)
{
    if ((event != DBT_ARRIVAL && event != DBT_REMOVE_COMPLETE) || !m_pPresenter) return TRUE;
    // While a detection runs its worker alone uses the link: one more detection follows it.
    if (!m_job.m_bMultiPrinter && m_pPresenter->m_bBusy) {
        m_pPresenter->QueueDetection();
        return TRUE;
    }
    // The broadcast's own size decides how much is read; a pointer that does not hold it is
    // not a broadcast.
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    if (!p || IsBadReadPtr(p, BROADCAST_HEADER_SIZE)) return TRUE;
    ::DWORD size = 0;
    std::memcpy(&size, p, sizeof size);
    if (size < BROADCAST_HEADER_SIZE || size > BROADCAST_MAX_SIZE || IsBadReadPtr(p, size)) return TRUE;
    const DeviceBroadcast b = ParseDeviceBroadcast(p, size, sizeof(void*));
    if (b.kind == DeviceBroadcast::Other) return TRUE;

    if (m_job.m_bMultiPrinter) {
        if (b.kind == DeviceBroadcast::Interface && !b.path.empty()) StartMultiPrinterWorker(b.path);
        return TRUE;
    }
    if (event == DBT_REMOVE_COMPLETE) {
        bool gone = false;
        if (b.kind == DeviceBroadcast::Handle && b.handle && b.handle == m_pOps->LinkHandle()) {
            WatchArrivals();
            gone = true;
        } else if (b.kind == DeviceBroadcast::Interface && m_pOps->IsLinkOpen() &&
                   CompareStringOrdinal(b.path.c_str(), -1, m_pOps->LinkPath().c_str(), -1, TRUE) == CSTR_EQUAL) {
            gone = true;
        }
        if (gone) m_pPresenter->OnPrinterGone();
        return TRUE;
    }
    // A printer that boots keeps detection busy for a while: it runs on the worker thread.
    if (b.kind == DeviceBroadcast::Interface && !m_pOps->IsLinkOpen() && m_pPresenter->BeginDetection())
        RunWorker(DetectProc);
    return TRUE;
}

INT_PTR CUpdaterDlg::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (msg) {
    case WM_UPDATER_PROGRESS:
        if (!m_pPresenter) return 0;
        handled = true;
        return m_pPresenter->OnProgress(uint32_t(wParam), uint32_t(lParam));
    case WM_UPDATER_TRANSFER:
        handled = true;
        if (m_pPresenter) m_pPresenter->OnTransfer(int(wParam));
        return 0;
    case WM_UPDATER_OUTCOME:
        handled = true;
        if (m_pPresenter && lParam) m_pPresenter->OnOutcome(*reinterpret_cast<const PrinterRecord*>(lParam));
        return 0;
    case WM_UPDATER_WORKER_ENDED:
        handled = true;
        if (m_pPresenter) m_pPresenter->OnWorkerEnded();
        // The start-up's first-use mark asked for the update while its detection still ran.
        if (m_bOkAfterWorker && m_pPresenter && !m_pPresenter->WorkerActive()) {
            m_bOkAfterWorker = false;
            OnOK();
        }
        return 0;
    case WM_UPDATER_START_PRINTER: {
        handled = true;
        std::unique_ptr<std::wstring> path(reinterpret_cast<std::wstring*>(lParam));
        if (path && !m_bClosed) StartMultiPrinterWorker(*path);
        return 0;
    }
    case WM_DEVICECHANGE: handled = true; return OnDeviceChange(wParam, lParam);
    case WM_LBUTTONDOWN: handled = OnServiceClick(wParam, lParam); return 0;
    default: return 0;
    }
}

} // namespace vumo::fwupdater
