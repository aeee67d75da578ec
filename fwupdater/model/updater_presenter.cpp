// The main dialog's opening, detection, start, worker and progress handling.
#include "fwupdater/model/updater_presenter.h"
#include "fwupdater/model/image_kinds.h"
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/updater_progress.h"
#include "errors/plain_error_text.h"
#include "link/maint_codes.h"
#include "link/updater_catalogue.h"
#include "platform/osinfo.h"
#include "platform/wide_text.h"
#include "resources/resource.h"
#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace vumo::fwupdater {
namespace {

// Runs the main dialog's logic: it detects the printer, checks that an update is allowed, carries
// the update out on a worker and decides when the dialog may close. Detection loads settings and
// package into the shared CUpdateJob, opens the printer and sets up the controls; Start repeats
// the reading and checks, then hands over to UpdateWorker. Progress comes back through OnProgress
// and OnTransfer. m_bBusy, m_bWorkerActive, m_nModal and the job's m_bRunning keep these paths
// apart, and a close request that arrives too early is remembered until the worker and any message
// box have ended.
double VersionNumber(const std::wstring& text, size_t chars)
{
    const std::wstring head = text.substr(0, chars);
    return std::wcstod(head.c_str(), nullptr);
}

constexpr DWORD ERR_REFUSED_IMAGE = 0x0501FE;
constexpr DWORD ERR_EARLY_A = 0x030302;
constexpr DWORD ERR_EARLY_B = 0x030402;
constexpr DWORD BOOT_TOO_SLOW = 0x0102;
constexpr DWORD GENERIC_MODEL = 19;

// The updater's model lists for the device error headline.
constexpr uint32_t kUpdaterJamBit28Models[] = {41, 57, 65, 69, 70, 72, 73, 74, 76, 77, 78, 82, 86, 89};

} // namespace

// These models show a fixed boot text in the model field instead of the job's own model text.
bool IsBootImageModel(DWORD m)
{
    return In(m, {50, 66, 81, 83, 85});
}

std::wstring PortName(const std::wstring& devicePath)
{
    std::wstring port = devicePath;
    if (port.rfind(L"\\\\?\\", 0) == 0) port.erase(0, 4);
    const size_t cls = port.rfind(L"#{");
    if (cls != std::wstring::npos) port.erase(cls);
    return port;
}

std::wstring DeviceErrorHeadline(DWORD dwModelSN, DWORD dwErrCode, errors::ITextTranslator& translator,
                                 unsigned codePage)
{
    static const errors::PlainTextModelLists kLists{link::kUpdaterCardModels, kUpdaterJamBit28Models};
    std::string text;
    if (!errors::GetPlainErrorText(dwModelSN, dwErrCode, text, translator, kLists)) {
        wchar_t buf[64];
        std::swprintf(buf, 64, L"Device error 0x%08X", unsigned(dwErrCode));
        return buf;
    }
    return platform::CodePageToWide(text, codePage);
}

CUpdaterPresenter::CUpdaterPresenter(CUpdateJob& job, IUpdaterOps& ops, IUpdaterView& view,
                                     std::function<std::wstring(unsigned)> text, platform::IClock& clock)
    : m_job(job), m_ops(ops), m_view(view), m_text(std::move(text)), m_clock(clock)
{
}

void CUpdaterPresenter::ShowStatus(const std::wstring& text)
{
    // Keeps a copy of what is on screen; UpdateWorker empties the copy at its end without touching
    // the control.
    m_strStatus = text;
    m_view.SetItemText(IDC_UPD_STATUS, m_strStatus);
}

std::wstring CUpdaterPresenter::Join(std::initializer_list<unsigned> ids, const wchar_t* glue) const
{
    std::wstring out;
    for (unsigned id : ids) {
        // The glue goes in only once there is text before it, so the result never starts with a
        // separator.
        if (!out.empty()) out += glue;
        out += T(id);
    }
    return out;
}

// Text 110 when the printer refused the image, else `otherwise`.
std::wstring CUpdaterPresenter::FailureTail(unsigned otherwise) const
{
    return T(m_job.m_dwLastError == ERR_REFUSED_IMAGE ? TXT_REFUSED_IMAGE : otherwise);
}

void CUpdaterPresenter::Initialise(bool bSettingsReadable)
{
    m_bInitialised = true;
    if (!bSettingsReadable) {
        ShowStatus(Join({TXT_NO_SETTINGS, TXT_NO_SETTINGS_2}, TEXT_LINE_BREAK));
        m_view.EnableItem(IDC_UPD_START, false);
        return;
    }
    bool bFirstFound = false;
    m_bFound = DetectInOrder(&bFirstFound);
    if (m_job.m_bMultiPrinter) {
        ShowMultiPrinterCaption();
        // Printers already connected are updated as well as those plugged in later (the
        // worker table keeps one worker per path).
        for (const std::wstring& path : m_ops.PresentPrinters()) m_view.StartMultiPrinterWorker(path);
    }

    if (m_bFirstUseMark && m_job.m_dwModelSN == 67) {
        if (VersionNumber(m_job.m_szPrinterVersion, 5) >= FIRST_USE_VERSION) {
            m_ops.FirstUseMark(true);
            m_view.InvokeCancel();
        } else if (bFirstFound) {
            m_ops.FirstUseMark(false);
            m_view.InvokeOK();
        } else {
            m_ops.FirstUseMark(true);
            m_view.InvokeCancel();
        }
    }
}

void CUpdaterPresenter::ShowMultiPrinterCaption()
{
    m_view.ShowItem(IDC_UPD_OUTCOMES, true);
    // In multi-printer mode the workers are started by path, so the Start button only serves to
    // show the caption.
    m_view.EnableItem(IDC_UPD_START, false);
    m_view.SetItemText(IDC_UPD_START, m_szMultiCaption);
    m_view.ShowItem(IDC_UPD_PRN_LABEL, false);
    m_view.ShowItem(IDC_UPD_PRN_VERSION, false);
}

bool CUpdaterPresenter::DetectInOrder(bool* pFirstFound)
{
    m_nSection = 1;
    bool found = DetectPrinter(1);
    if (pFirstFound) *pFirstFound = found;
    // m_bTrySection2 is tested after the first detection because that detection loads the
    // settings.
    if (!found && m_job.m_bTrySection2) {
        m_nSection = 2;
        found = DetectPrinter(2);
        if (!found) {
            m_nSection = 1;
            // Section 1 is loaded again so that the job, the dialog and m_nSection agree once
            // neither section found a printer. Start later reloads the section named by
            // m_nSection.
            DetectPrinter(1);
        }
    }
    return found;
}

void CUpdaterPresenter::ShowModelAndPackage(DWORD dwModelSN)
{
    m_view.SetItemText(IDC_UPD_MODEL,
                       IsBootImageModel(dwModelSN) ? std::wstring(TEXT_BOOT_MODEL) : m_job.m_szModelText);
    m_view.SetItemText(IDC_UPD_PKG_VERSION, m_job.m_szFileVersion);
}

void CUpdaterPresenter::ClearPrinterVersions()
{
    for (int id : {IDC_UPD_PRN_VERSION, IDC_UPD_PRN_VERSION2, IDC_UPD_PRN_CPU2}) m_view.SetItemText(id, L"");
}

// Opens the printer on the long-lived link and chooses what to watch for next. Without a printer
// it waits for one to arrive; with one it watches that printer, except in multi-printer mode,
// where further arrivals still matter.
bool CUpdaterPresenter::OpenPrinter(DWORD dwModelSN)
{
    if (!m_ops.OpenUpdatePrinter(dwModelSN)) {
        ClearPrinterVersions();
        m_view.WatchArrivals();
        return false;
    }
    if (!m_job.m_szPrinterVersion.empty() && m_bInitialised) {
        m_view.SetItemText(IDC_UPD_PRN_VERSION, m_job.m_szPrinterVersion);
        m_view.SetItemText(IDC_UPD_PRN_VERSION2, m_job.m_szPrinterVersion2);
    }
    if (m_job.m_bMultiPrinter)
        m_view.WatchArrivals();
    else
        m_view.WatchOpenedPrinter();
    return true;
}

void CUpdaterPresenter::CheckSecondCpu()
{
    // When the first four characters agree, the second processor is taken as current and its image
    // is left out. Start repeats this check, since the job may have been reloaded since detection.
    if (m_job.m_bSecondCpu && SameFirstFour(m_job.m_szCpu2Version, m_job.m_szPrinterCpu2Version))
        m_job.m_bSecondCpu = false;
}

bool CUpdaterPresenter::DetectPrinter(int nSection)
{
    if (!m_ops.LoadSettings(nSection)) {
        ShowStatus(Join({TXT_NO_MAIN_IMAGE, TXT_NO_MAIN_IMAGE_2}, TEXT_LINE_BREAK));
        m_view.EnableItem(IDC_UPD_START, false);
        return false;
    }
    m_view.ShowItem(IDC_UPD_TABLE, m_job.m_bTableChoice);
    if (!m_ops.ReadPackage()) {
        ShowStatus(Join({TXT_BAD_PACKAGE, TXT_BAD_PACKAGE_2}, TEXT_LINE_BREAK));
        m_view.EnableItem(IDC_UPD_START, false);
        m_view.EnableItem(IDC_UPD_TABLE, false);
        return false;
    }
    ShowModelAndPackage(m_job.m_dwModelSN);
    m_job.m_bNewProtocol = m_job.m_dwModelSN >= NEW_PROTOCOL_FIRST_MODEL;
    if (!OpenPrinter(m_job.m_dwModelSN)) {
        ShowStatus(Join({TXT_NO_PRINTER, TXT_NO_PRINTER_2}, TEXT_LINE_BREAK));
        m_view.EnableItem(IDC_UPD_START, false);
        m_view.EnableItem(IDC_UPD_TABLE, false);
        return false;
    }
    if (m_job.m_bMultiPrinter) {
        m_view.StartMultiPrinterWorker(m_job.m_szDevicePath);
        return true;
    }
    std::wstring id;
    if (!m_ops.ReadPrinterId(&id)) {
        m_job.m_bTableChoice = false;
        m_view.ShowItem(IDC_UPD_TABLE, false);
    }
    ShowStatus(Join({TXT_READY, TXT_READY_2}, TEXT_LINE_BREAK));
    m_view.EnableItem(IDC_UPD_START, true);
    if (const unsigned refusal = Refusal()) {
        m_view.EnableItem(IDC_UPD_START, false);
        m_view.EnableItem(IDC_UPD_TABLE, false);
        ShowStatus(T(refusal) + TEXT_LINE_BREAK);
    }
    CheckSecondCpu();
    for (int id2 : {IDC_UPD_PRN_CPU2, IDC_UPD_FILE_CPU2, IDC_UPD_LABEL_A, IDC_UPD_LABEL_B})
        m_view.ShowItem(id2, m_job.m_bSecondCpu);
    m_view.SetItemText(IDC_UPD_FILE_CPU2, m_job.m_bSecondCpu ? m_job.m_szCpu2Version : std::wstring());
    m_view.SetItemText(IDC_UPD_PRN_CPU2, m_job.m_bSecondCpu ? m_job.m_szPrinterCpu2Version : std::wstring());
    for (int id2 : {IDC_UPD_LABEL_A, IDC_UPD_LABEL_C, IDC_UPD_FILE_VERSION2, IDC_UPD_PRN_VERSION2})
        m_view.ShowItem(id2, m_job.m_bShowVersion2);
    if (m_job.m_bShowVersion2) {
        m_view.SetItemText(IDC_UPD_FILE_VERSION2, m_job.m_szFileVersion2);
        m_view.SetItemText(IDC_UPD_PRN_VERSION2, m_job.m_szPrinterVersion2);
    }
    if (In(m_job.m_dwModelSN, {35, 41, 48, 57}) && !m_job.m_szPrinterVersion.empty() &&
        m_job.m_szPrinterVersion[0] == L'2' && !m_job.m_szAltVersion.empty())
        m_view.SetItemText(IDC_UPD_PKG_VERSION, m_job.m_szAltVersion);
    return true;
}

// Reads the printer afresh, so that after a successful update the dialog shows the version now
// running.
void CUpdaterPresenter::ShowPrinterVersions()
{
    if (m_ops.ReadPrinterInfo() && m_bInitialised) {
        m_view.SetItemText(IDC_UPD_PRN_VERSION, m_job.m_szPrinterVersion);
        m_view.SetItemText(IDC_UPD_PRN_VERSION2, m_job.m_szPrinterVersion2);
    }
}

void CUpdaterPresenter::Start()
{
    m_ops.CloseLink();
    m_ops.LoadSettings(m_nSection);
    m_ops.ReadPackage();
    const DWORD open = m_job.m_dwOpenModelSN;
    if (In(open, {49, 50, 52, 53, 55, 66, 67, 68, 75, 81, 83, 84, 85}) || m_job.m_dwModelSN >= 66)
        m_job.m_wSecondaryWait = m_job.m_wMainWait = 0;
    ShowModelAndPackage(open);
    // The printer connected now is the one updated: it may have been exchanged since the
    // last detection, so its own version is shown and checked.
    if (!m_ops.ReadPrinterInfo() || m_job.m_szPrinterVersion.empty()) {
        ClearPrinterVersions();
        ShowStatus(Join({TXT_NO_PRINTER, TXT_NO_PRINTER_2}, TEXT_LINE_BREAK));
        m_view.EnableItem(IDC_UPD_START, false);
        m_view.EnableItem(IDC_UPD_TABLE, false);
        m_view.WatchArrivals();
        return;
    }
    m_view.SetItemText(IDC_UPD_PRN_VERSION, m_job.m_szPrinterVersion);
    if (const unsigned refusal = Refusal()) {
        m_view.EnableItem(IDC_UPD_START, false);
        m_view.EnableItem(IDC_UPD_TABLE, false);
        ShowStatus(T(refusal) + TEXT_LINE_BREAK);
        OpenPrinter(m_job.m_dwModelSN); // the link and its removal notice again
        return;
    }
    if (open == GENERIC_MODEL) m_job.m_bGenericModel = true;
    m_ops.ReadDeviceData();
    CheckSecondCpu();
    // Busy from here: a plug event before the worker's first step is ignored too.
    m_bBusy = true;
    m_bWorkerActive = true;
    m_view.StartWorker();
}

unsigned CUpdaterPresenter::Refusal() const
{
    if (m_job.m_bRefuseDowngrade && IsOlderVersion(m_job.m_szFileVersion, m_job.m_szPrinterVersion.substr(0, 4)))
        return TXT_DOWNGRADE;
    // A model 26 of another region keeps its own firmware, whatever the versions say.
    if (CheckIdentity(m_job.m_dwModelSN, 0, m_job.m_szPrinterVersion, m_job.m_szFileVersion) == NotTouched::OtherRegion)
        return TXT_OTHER_REGION;
    return 0;
}

void CUpdaterPresenter::UpdateWorker()
{
    CUpdateJob& j = m_job;
    m_bBusy = true;
    m_view.RememberClientRect();
    for (int id : {IDC_UPD_START, IDC_UPD_CLOSE, IDC_UPD_TABLE}) m_view.EnableItem(id, false);
    j.m_bRunning = true;
    m_view.PlayAnimation(true);
    m_view.SetItemText(IDC_UPD_PROGRESS_LABEL, T(TXT_PROGRESS_LABEL));
    m_view.SetTransfer(0);

    const DWORD open = j.m_dwOpenModelSN;
    const WORD mainWait = WORD(j.m_wMainExtraWait + j.m_wMainWait);
    // The run's printers: the one detected is the first; the downloads add what each printer
    // did. E below is the engine's answer, which steers the run; what the person is told
    // (bOk) is what the printers' records say.
    j.m_printers.clear();
    PrinterRecord& first = j.PrinterAt(0);
    first.dwModelSN = open;
    first.szVersionBefore = j.m_szPrinterVersion;
    first.bAnswered = !j.m_szPrinterVersion.empty();
    first.szPackageVersion = j.m_szFileVersion;
    const auto download = [&](DWORD m, DWORD r, const std::wstring& image, const std::wstring& patch, BYTE v, WORD w,
                              int kind) { return m_ops.DownloadImage(m, r, image, patch, v, w, kind); };
    const auto confirmed = [&] { return RunOutcome(j.m_printers) != UO_FAILED; };
    bool E = false, bOk = false;
    bool bGenericOk = true; // the generic image's result: the run succeeds only when it did too
    int D = 0;
    do {
        // Models 41 and 57 below the early-image level take the early image first.
        if (In(j.m_dwModelSN, {41, 57})) {
            const std::wstring early = j.m_szAppDir + wchar_t(platform::PathSeparator()) + EARLY_IMAGE_FILE;
            if (VersionNumber(j.m_szPrinterVersion, 64) < EARLY_IMAGE_VERSION_LIMIT && m_ops.FileExists(early)) {
                ShowStatus(Join({TXT_RUNNING, TXT_RUNNING_2}, TEXT_LINE_BREAK));
                const std::wstring saved = j.m_szMainPart1;
                wchar_t part1[1024];
                std::swprintf(part1, 1024, EARLY_PART1_PATTERN, j.m_szAppDir.c_str(),
                              wchar_t(platform::PathSeparator()));
                j.m_szMainPart1 = part1;
                E = download(j.m_dwModelSN, j.m_dwFileModelSN, early, L"", j.m_nHeaderVariant, j.m_wMainExtraWait,
                             IMAGE_KIND_MAIN5);
                j.m_szMainPart1 = saved;
                if (!E) {
                    ShowStatus(T(TXT_FAILED) + TEXT_LINE_BREAK + FailureTail(TXT_FAILED_2));
                    break;
                }
            }
        }
        if (j.m_bBootImages) {
            D = m_ops.QueryBootState();
            if (D != 0) {
                ShowStatus(Join({TXT_RUNNING, TXT_RUNNING_2}, TEXT_LINE_BREAK));
                E = download(open, open, D == 1 ? j.m_szBootImageA : j.m_szBootImageB, L"", j.m_nHeaderVariant,
                             j.m_wSecondaryExtraWait, IMAGE_KIND_BOOT);
                j.m_dwFileModelSN = j.m_dwModelSN;
                j.m_dwModelSN = open;
                if (!E) {
                    if (j.m_dwLastError == BOOT_TOO_SLOW) {
                        std::wstring text;
                        for (unsigned id : {TXT_BOOT_SLOW_1, TXT_BOOT_SLOW_2, TXT_BOOT_SLOW_3, TXT_BOOT_SLOW_4})
                            text += T(id) + TEXT_SEPARATOR;
                        ShowStatus(text);
                    } else {
                        ShowStatus(T(TXT_SECONDARY_FAILED) + TEXT_LINE_BREAK + FailureTail(TXT_SECONDARY_FAILED_2));
                    }
                    break;
                }
                m_clock.SleepMs(5000);
            }
        }
        if (j.m_bGenericModel) {
            ShowStatus(Join({TXT_RUNNING, TXT_RUNNING_2}, TEXT_LINE_BREAK));
            bGenericOk = download(open, open, j.m_szGenericImage, L"", j.m_nHeaderVariant, j.m_wSecondaryExtraWait,
                                  IMAGE_KIND_GENERIC);
            j.m_dwFileModelSN = j.m_dwModelSN;
            j.m_dwModelSN = open;
        } else if (j.m_bSecondaryImage) {
            ShowStatus(Join({TXT_SECONDARY, TXT_SECONDARY_2}, TEXT_LINE_BREAK));
            E = download(j.m_dwModelSN, j.m_dwModelSN,
                         j.m_dwModelSN < NEW_PROTOCOL_FIRST_MODEL ? j.m_szSecondaryPart0 : j.m_szSecondaryImage, L"",
                         SECONDARY_VARIANT, WORD(j.m_wSecondaryExtraWait + j.m_wSecondaryWait), IMAGE_KIND_SECONDARY);
            if (!E) {
                ShowStatus(T(TXT_SECONDARY_FAILED) + TEXT_LINE_BREAK + FailureTail(TXT_SECONDARY_FAILED_2));
                break;
            }
            ShowStatus(T(TXT_SECONDARY_DONE));
            for (int s = 10; s >= 1; --s) {
                ShowStatus(T(TXT_SECONDARY_COUNTDOWN) + std::to_wstring(s));
                m_clock.SleepMs(1000);
            }
        } else if (open == GENERIC_MODEL && j.m_dwModelSN != GENERIC_MODEL) {
            j.m_dwFileModelSN = j.m_dwModelSN;
            j.m_dwModelSN = GENERIC_MODEL;
        }

        m_ops.WriteCardFlag();
        m_ops.WriteEepromFile();
        m_ops.MarkUpdate(true);
        ShowStatus(Join({TXT_RUNNING, TXT_RUNNING_2, TXT_CLOSING_3, TXT_CLOSING_4}, TEXT_SEPARATOR));
        const std::wstring patch = j.m_bTableChoice && !j.m_szTableFile.empty() ? j.m_szTableFile : std::wstring();
        if (D != 0 && m_ops.QueryBootState() == 0) m_view.ShowWarningLabel(true);
        if (In(j.m_dwModelSN, {69, 77, 78, 86, 89})) j.m_dwFileModelSN = j.m_dwModelSN;

        const bool alt = In(j.m_dwModelSN, {41, 57}) ||
            (In(j.m_dwModelSN, {35, 48}) && !j.m_szPrinterVersion.empty() && j.m_szPrinterVersion[0] == L'2');
        E = download(j.m_dwModelSN, j.m_dwFileModelSN, alt ? j.m_szAltImage : j.m_szMainImage, patch,
                     j.m_nHeaderVariant, mainWait, alt ? IMAGE_KIND_ALT : IMAGE_KIND_MAIN);
        m_view.ShowWarningLabel(false);
        E = E && bGenericOk;
        // With the second processor's image to follow, its restart confirms the main image too.
        bOk = E && (j.m_bSecondCpu || confirmed());

        if (In(j.m_dwModelSN, {41, 57, 65}) && !In(j.m_dwLastError, {ERR_EARLY_A, ERR_EARLY_B, ERR_REFUSED_IMAGE})) {
            ShowStatus(Join({TXT_ENDED, TXT_ENDED_2}, TEXT_LINE_BREAK));
        } else if (bOk) {
            ShowStatus(T(TXT_SUCCEEDED));
        } else if (j.m_dwLastError == DL_BLOCK_REJECTED) {
            // The printer refused part of the image: it runs what it had, or nothing new.
            ShowStatus(T(TXT_FAILED) + TEXT_LINE_BREAK + T(TXT_BLOCK_REFUSED_ADVICE));
        } else {
            ShowStatus(T(TXT_FAILED) + TEXT_LINE_BREAK +
                       FailureTail(In(open, {41, 57, 65}) ? TXT_FAILED_SERVICE : TXT_FAILED_2));
        }

        // The second processor's image follows a main image that succeeded only, as in the
        // multi-printer run; a failed main image keeps its result.
        if (E) {
            m_ops.MarkUpdate(false);
            if (j.m_bSecondCpu) {
                ShowStatus(Join({TXT_CPU2, TXT_CPU2_2}, TEXT_LINE_BREAK));
                E = download(j.m_dwModelSN, j.m_dwFileModelSN, j.m_szCpu2Image, L"", j.m_nHeaderVariant, mainWait,
                             IMAGE_KIND_CPU2);
                bOk = E && confirmed();
                ShowStatus(bOk ? T(TXT_SUCCEEDED) : Join({TXT_FAILED, TXT_FAILED_2}, TEXT_LINE_BREAK));
            }
        }
        if (!In(open, {69, 77, 78, 86, 89}) && E && !j.m_bNoRestartWait) {
            for (int i = 0; i < 5; ++i) m_clock.SleepMs(1000);
            if (!j.m_bSecondCpu) ShowPrinterVersions();
        }
    } while (false);

    const bool bFinishedBox = bOk && open >= NEW_PROTOCOL_FIRST_MODEL && !In(open, {41, 57}) && j.m_bNoRestartWait;
    // The dialog stays open: it follows the printer again on its long-lived link (the run
    // closed it), so that a removal is seen and the next Update acts on the printer there.
    if (!bFinishedBox && !m_bAutoClose && !j.m_bMultiPrinter) {
        m_ops.LoadSettings(m_nSection);
        m_ops.ReadPackage();
        OpenPrinter(j.m_dwModelSN);
    }

    // The end of every run.
    m_bBusy = false;
    j.m_bRunning = false;
    m_view.PlayAnimation(false);
    m_view.SetTransfer(-1);
    m_view.RepaintRemembered();
    const bool bStartAgain = !In(open, {41, 57, 65});
    m_view.EnableItem(IDC_UPD_START, bStartAgain);
    m_view.EnableItem(IDC_UPD_CLOSE, true);
    m_view.EnableItem(IDC_UPD_TABLE, true);
    m_view.FocusItem(bStartAgain ? IDC_UPD_START : IDC_UPD_CLOSE);
    if (bFinishedBox) m_view.PostFinished();
    m_strStatus.clear();
    if (m_bAutoClose) m_view.PostClose();
}

intptr_t CUpdaterPresenter::OnProgress(uint32_t dwType, uint32_t dwValue)
{
    switch (dwType) {
    case UP_COUNTDOWN:
        // The end report carries no seconds: the countdown stands at 0.
        ShowStatus(T(TXT_COUNTDOWN) + std::to_wstring(dwValue == UP_COUNTDOWN_END ? 0 : dwValue));
        return 0;
    case UP_DEVICE_ERROR: {
        // The file of the model the job runs on now (a generic or boot run changes it).
        const char* modelCode = link::GetUpdaterModelInfo(m_job.m_dwModelSN).szModelCode;
        errors::CFileTranslator translator(
            m_szErrorTextDir.empty() ? std::string()
                                     : errors::PlainErrorLanguageFile(m_szErrorTextDir, m_szErrorLangCode, modelCode));
        const std::wstring text =
            DeviceErrorHeadline(m_job.m_dwModelSN, dwValue, translator, platform::LanguageCodePage(m_szErrorLangCode));
        ShowStatus(text);
        ModalBegin();
        m_view.ShowMessage(text, true);
        ModalEnd();
        return 0;
    }
    case UP_FINISHED: {
        m_bClosing = true;
        const std::wstring text = T(TXT_CLOSING_1) + TEXT_SEPARATOR + T(TXT_CLOSING_2) + TEXT_LINE_BREAK +
            T(TXT_CLOSING_3) + TEXT_LINE_BREAK + T(TXT_CLOSING_4) + TEXT_LINE_BREAK + T(TXT_CLOSING_5);
        // The box's own message loop may deliver a close (the worker's auto-close): it waits
        // for the box, and the dialog closes once, when the box and the worker are over.
        ModalBegin();
        m_view.ShowMessage(text, false);
        m_bCloseWanted = true;
        ModalEnd();
        return 0;
    }
    case UP_WORKER_START: OnWorkerCount(1); return 0;
    case UP_WORKER_END: OnWorkerCount(-1); return 0;
    default: return 0;
    }
}

// Answers a close request in three ways. A running update or active multi-printer workers refuse
// it, and the user has to ask again. A worker that is only finishing, or an open message box,
// defers it, and CloseIfWanted posts it later. Otherwise the dialog may close now.
CloseAnswer CUpdaterPresenter::RequestClose(bool bWorkerThreads)
{
    if (m_job.m_bRunning) return CloseAnswer::Refused;
    if (m_nWorkers > 0 || bWorkerThreads) {
        ShowStatus(T(TXT_CLOSE_REFUSED_MULTI));
        return CloseAnswer::Refused;
    }
    if (m_bWorkerActive || m_nModal > 0) {
        m_bCloseWanted = true;
        return CloseAnswer::Deferred;
    }
    m_bCloseWanted = false;
    return CloseAnswer::Now;
}

void CUpdaterPresenter::ModalBegin()
{
    // A count rather than a flag, because one box's message loop can bring up another; the dialog
    // may close only after the last has gone.
    ++m_nModal;
}

void CUpdaterPresenter::ModalEnd()
{
    if (m_nModal > 0) --m_nModal;
    CloseIfWanted();
}

void CUpdaterPresenter::OnWorkerEnded()
{
    m_bWorkerActive = false;
    if (m_bDetectQueued && !m_bCloseWanted) {
        m_bDetectQueued = false;
        if (BeginDetection()) return m_view.StartDetectionWorker();
    }
    m_bDetectQueued = false;
    CloseIfWanted();
}

void CUpdaterPresenter::CloseIfWanted()
{
    if (!m_bCloseWanted || m_bWorkerActive || m_nModal > 0) return;
    // Cleared before posting, so that one remembered request leads to one posted close even if
    // both ModalEnd and OnWorkerEnded come through here.
    m_bCloseWanted = false;
    m_view.PostClose();
}

void CUpdaterPresenter::OnWorkerCount(int delta)
{
    m_nWorkers = std::max(0, m_nWorkers + delta);
    wchar_t count[32];
    std::swprintf(count, 32, TEXT_WORKER_COUNT, m_nWorkers);
    // A printer still waiting for a free worker stays said below the count.
    ShowStatus(count + T(m_nWorkers > 1 ? TXT_WORKERS : TXT_WORKER_ONE) +
               (m_szWaiting.empty() ? std::wstring() : TEXT_LINE_BREAK + m_szWaiting));
    if (m_nWorkers != 0 && !m_bBusy) {
        m_bBusy = true;
        m_view.PlayAnimation(true);
    } else if (m_nWorkers == 0 && m_bBusy) {
        m_bBusy = false;
        m_view.PlayAnimation(false);
    }
}

void CUpdaterPresenter::OnWorkersFull(const std::wstring& path)
{
    m_szWaiting = T(TXT_WORKERS_FULL) + path;
    ShowStatus(m_szWaiting);
}

void CUpdaterPresenter::OnWaitingStarted()
{
    m_szWaiting.clear();
}

void CUpdaterPresenter::OnOutcome(const PrinterRecord& r)
{
    const Outcome o = DecideOutcome(r);
    unsigned id = TXT_OUTCOME_FAILED;
    switch (o.kind) {
    case OutcomeKind::Updated: id = TXT_OUTCOME_OK; break;
    case OutcomeKind::UpToDate: id = TXT_OUTCOME_UP_TO_DATE; break;
    case OutcomeKind::Failed: id = TXT_OUTCOME_FAILED; break;
    case OutcomeKind::NotTouched:
        id = o.reason == NotTouched::OtherModel        ? TXT_OUTCOME_OTHER_MODEL
            : o.reason == NotTouched::OtherRegion      ? TXT_OUTCOME_OTHER_REGION
            : o.reason == NotTouched::RefusedDowngrade ? TXT_OUTCOME_DOWNGRADE
                                                       : TXT_OUTCOME_NOT_ANSWERING;
        break;
    }
    std::wstring result = T(id);
    if (o.kind == OutcomeKind::Failed && o.dwError) {
        wchar_t code[32];
        std::swprintf(code, 32, L" (0x%X)", unsigned(o.dwError));
        result += code;
    }
    const link::ModelInfo& info = link::GetUpdaterModelInfo(r.dwModelSN);
    const std::wstring model = r.dwModelSN && info.szModelName ? platform::Utf8OrLatin1ToWide(info.szModelName) : L"?";
    m_view.AddOutcome(model, r.szIdentity, PortName(r.szDevice), r.szVersionBefore, r.szVersionAfter, result);
}

void CUpdaterPresenter::OnTransfer(int percent)
{
    // A report that arrives after the run's end changes nothing.
    if (m_job.m_bRunning) m_view.SetTransfer(std::clamp(percent, 0, 100));
}

void CUpdaterPresenter::OnServiceDialogSaved(bool bPackageSettings, const std::wstring& normalCaption)
{
    // Detection runs again on the section in use, because the saved settings may have changed the
    // package or the printer choice.
    DetectPrinter(m_nSection);
    if (!bPackageSettings) return;
    if (m_job.m_bMultiPrinter) return ShowMultiPrinterCaption();
    m_view.EnableItem(IDC_UPD_START, true);
    m_view.ShowItem(IDC_UPD_PRN_LABEL, true);
    m_view.ShowItem(IDC_UPD_PRN_VERSION, true);
    m_view.SetItemText(IDC_UPD_START, normalCaption);
}

void CUpdaterPresenter::OnPrinterGone()
{
    // Releases the link to the printer that has gone, so that the next detection can open a fresh
    // one.
    m_ops.CloseLink();
    ShowStatus(Join({TXT_NO_PRINTER, TXT_NO_PRINTER_2}, TEXT_LINE_BREAK) + TEXT_SEPARATOR);
    m_view.EnableItem(IDC_UPD_START, false);
    m_view.EnableItem(IDC_UPD_TABLE, false);
    ClearPrinterVersions();
}

// Claims the dialog for a detection before its worker starts, so that a second plug event or a
// running update cannot overlap with it. On false the caller must not start a worker.
bool CUpdaterPresenter::BeginDetection()
{
    if (m_bWorkerActive || m_bBusy) return false;
    m_bWorkerActive = true;
    m_bBusy = true;
    m_view.EnableItem(IDC_UPD_START, false);
    return true;
}

void CUpdaterPresenter::DetectOnWorker()
{
    OnPrinterArrived(false);
    // Only the busy mark ends here. m_bWorkerActive stays set until OnWorkerEnded, so a close
    // waits until the worker has really finished.
    m_bBusy = false;
}

bool CUpdaterPresenter::BeginStartup(bool bSettingsReadable)
{
    if (!bSettingsReadable) {
        Initialise(false);
        return false;
    }
    m_bInitialised = true;
    ShowStatus(T(TXT_LOOKING));
    for (int id : {IDC_UPD_START, IDC_UPD_TABLE}) m_view.EnableItem(id, false);
    return BeginDetection();
}

void CUpdaterPresenter::StartupOnWorker()
{
    Initialise(true);
    // The table button waited for the detection too.
    if (m_bFound && m_job.m_bTableChoice && !m_job.m_bMultiPrinter && !Refusal())
        m_view.EnableItem(IDC_UPD_TABLE, true);
    m_bBusy = false;
}

void CUpdaterPresenter::QueueDetection()
{
    // Only a detection is followed by another; an update run ignores plug events.
    if (m_bWorkerActive && !m_job.m_bRunning) m_bDetectQueued = true;
}

void CUpdaterPresenter::OnPrinterArrived(bool bLinkOpen)
{
    if (bLinkOpen) return;
    // Detection opens the printer, shows the ready texts, refuses a downgrade and asks for
    // the identification; a printer that answered it gets its table button back.
    if (!DetectInOrder()) return;
    if (Refusal()) return;
    if (m_job.m_bTableChoice) {
        m_view.ShowItem(IDC_UPD_TABLE, true);
        m_view.EnableItem(IDC_UPD_TABLE, true);
    }
}

} // namespace vumo::fwupdater
