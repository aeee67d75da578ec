// The worker table and the multi-printer worker.
#include "fwupdater/model/multi_printer.h"
#include "fwupdater/model/image_kinds.h"
#include "fwupdater/model/package_format.h"
#include "fwupdater/model/updater_progress.h"
#include "platform/file_read.h"
#include "platform/osinfo.h"
#include <algorithm>
#include <cwctype>

namespace vumo::fwupdater {
namespace {

// Keeps a fixed table pairing device paths with worker threads, and holds the body of one such
// worker. A caller asks Take for an entry, closes the ended handle it may get back, starts a
// thread and passes its handle to Assign. The table has no lock of its own, so its callers must
// not overlap. MultiPrinterWorker does not touch the table: it loads the package, queries the
// printer, then downloads the secondary, main and second-processor images in that order, stopping
// at the first failure. Paths are compared without regard to case.
bool SamePath(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

} // namespace

CWorkerTable::Claim CWorkerTable::Take(const std::wstring& path, const std::function<bool(uintptr_t)>& isRunning,
                                       size_t& index, uintptr_t& ended)
{
    ended = 0;
    // Stored paths are cut to 255 characters, so the new one must be cut before comparing, or a
    // longer path would not match its own entry.
    const std::wstring cut = path.substr(0, WORKER_PATH_MAX - 1);
    for (Entry& e : m_entries) {
        if (e.path.empty() || !SamePath(e.path, cut)) continue;
        if (e.hThread && isRunning(e.hThread)) return Claim::AlreadyRunning;
        ended = e.hThread;
        // Freeing the entry lets the search below take the first free one, which may have a lower
        // index than this.
        e = Entry{};
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].path.empty()) continue;
        m_entries[i].path = cut;
        m_entries[i].hThread = 0;
        index = i;
        return Claim::Start;
    }
    // No free entry: one whose worker has ended serves the new printer.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].hThread && isRunning(m_entries[i].hThread)) continue;
        ended = m_entries[i].hThread;
        m_entries[i].path = cut;
        m_entries[i].hThread = 0;
        index = i;
        return Claim::Start;
    }
    // Here, as with AlreadyRunning, index is left unset and must not be used.
    return Claim::Full;
}

void CWorkerTable::Assign(size_t index, uintptr_t hThread)
{
    if (index >= m_entries.size()) return;
    if (hThread)
        m_entries[index].hThread = hThread;
    else
        m_entries[index] = Entry{};
}

bool CWorkerTable::AnyRunning(const std::function<bool(uintptr_t)>& isRunning) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.hThread && isRunning(e.hThread); });
}

std::vector<uintptr_t> CWorkerTable::TakeAllHandles()
{
    std::vector<uintptr_t> handles;
    for (Entry& e : m_entries) {
        if (e.hThread) handles.push_back(e.hThread);
        e = Entry{};
    }
    return handles;
}

void MultiPrinterWorker(const std::wstring& devicePath, const std::wstring& appDir, UpdateDeviceServices services,
                        uintptr_t hMainWnd, const std::wstring& tableFile)
{
    const std::wstring path = devicePath; // the dialog's buffer serves the next arrival
    CUpdateJob job;
    job.m_szAppDir = appDir;
    job.m_szSettingsFile = appDir + wchar_t(platform::PathSeparator()) + SETTINGS_FILE_NAME;
    job.m_hWnd = 0;
    if (!platform::IsReadable(job.m_szSettingsFile)) return;
    IUpdateProgress* progress = services.progress;
    platform::IClock& clock = services.link.clock ? *services.link.clock : platform::SystemClock();
    CUpdateDevice device(job, services);

    job.m_bMultiPrinter = true;
    job.m_szDevicePath = path;
    clock.SleepMs(3000);
    job.LoadSettings(1);
    job.ReadPackage();
    job.m_bMultiPrinter = true;
    job.m_szDevicePath = path;
    job.m_szTableFile = tableFile;
    job.m_bNewProtocol = job.m_dwModelSN >= 19;
    job.m_dwOpenModelSN = job.m_dwModelSN;
    job.m_bQuiet = true;
    job.m_printers.clear();
    const auto report = [&] {
        if (progress) progress->ReportOutcome(hMainWnd, job.m_printers[0]);
    };
    {
        PrinterRecord& rec = job.PrinterAt(0);
        rec.szDevice = path;
        rec.szPackageVersion = job.m_szFileVersion;
        rec.bAnswered = device.ReadPrinterInfo();
        rec.dwModelSN = device.OpenedModel();
        rec.szVersionBefore = job.m_szPrinterVersion;
        if (!rec.bAnswered) {
            rec.notTouched = NotTouched::NotAnswering;
            return report();
        }
        // Only a printer the package is meant for gets a byte of it.
        rec.notTouched = CheckIdentity(job.m_dwModelSN, rec.dwModelSN, job.m_szPrinterVersion, job.m_szFileVersion);
        if (rec.notTouched != NotTouched::None) return report();
        std::wstring id;
        if (device.ReadPrinterId(&id)) rec.szIdentity = id;
    }

    if (progress) progress->SendProgress(hMainWnd, UP_WORKER_START, 0);
    if (In(job.m_dwOpenModelSN, {49, 50, 52, 53, 55, 65, 66, 79, 80, 81, 83, 85}))
        job.m_wSecondaryWait = job.m_wMainWait = 0;
    if (job.m_bSecondCpu && SameFirstFour(job.m_szCpu2Version, job.m_szPrinterCpu2Version)) job.m_bSecondCpu = false;

    bool ok = true;
    if (job.m_bSecondaryImage) {
        ok = device.DownloadImage(job.m_dwModelSN, job.m_dwModelSN,
                                  job.m_dwModelSN < 19 ? job.m_szSecondaryPart0 : job.m_szSecondaryImage, L"", 2,
                                  WORD(job.m_wSecondaryExtraWait + job.m_wSecondaryWait), IMAGE_KIND_SECONDARY);
        if (ok)
            for (int i = 0; i < 10; ++i) clock.SleepMs(1000);
    } else if (job.m_dwOpenModelSN == 19 && job.m_dwModelSN != 19) {
        job.m_dwFileModelSN = job.m_dwModelSN;
        job.m_dwModelSN = 19;
    }
    if (ok) {
        device.WriteCardFlag();
        device.WriteEepromFile();
        device.MarkUpdate(true);
        const WORD wait = WORD(job.m_wMainExtraWait + job.m_wMainWait);
        const std::wstring patch =
            job.m_bTableChoice && !job.m_szTableFile.empty() ? job.m_szTableFile : std::wstring();
        ok = device.DownloadImage(job.m_dwModelSN, job.m_dwFileModelSN, job.m_szMainImage, patch, job.m_nHeaderVariant,
                                  wait, IMAGE_KIND_MAIN);
        if (ok) {
            device.MarkUpdate(false);
            if (job.m_bSecondCpu)
                device.DownloadImage(job.m_dwModelSN, job.m_dwFileModelSN, job.m_szCpu2Image, L"", job.m_nHeaderVariant,
                                     wait, IMAGE_KIND_CPU2);
        }
    }
    // The version the printer runs now, for the list, when the checks after the restart did
    // not read it (the record decides the outcome; this is only shown).
    if (job.m_printers[0].szVersionAfter.empty()) {
        job.m_szPrinterVersion.clear();
        if (device.ReadPrinterInfo()) job.m_printers[0].szVersionAfter = job.m_szPrinterVersion;
    }
    report();
    if (progress) progress->SendProgress(hMainWnd, UP_WORKER_END, 0);
}

} // namespace vumo::fwupdater
