// Command line, mode choice, the silent update and the version query.
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/settings_values.h"
#include "fwupdater/model/update_device.h"
#include "fwupdater/model/updater_messages.h"
#include <climits>
#include <cwchar>
#include <cwctype>

namespace vumo::fwupdater {
namespace {

// Turns the program's arguments into flags, picks a run mode from them, and carries out the two
// runs that report through SendResult alone. ParseArguments feeds ParseParam, ChooseMode reads the
// resulting flags, and each run then drives IUpdaterRun in a fixed order: prepare, settings,
// package, open, identity. The runs share one CUpdateJob, from which they take the model and
// version texts once those steps have succeeded. Versions are packed as numbers for reporting but
// compared as text for the decision to update. TakeInstanceGuard stands apart from this flow and
// decides whether this copy may run at all.
wchar_t Upper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
}
wchar_t Lower(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c;
}

bool SameWord(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    // At least one text is at its NUL here, so equality means both ended together: "QueryFil" does
    // not match "QueryFile".
    return *a == *b;
}

uint32_t DigitsAfter(const wchar_t* p)
{
    uint64_t n = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        n = n * 10 + unsigned(*p - L'0');
        // Saturates instead of wrapping. The check follows each digit, so n stays small enough for
        // the 64-bit multiplication; text without leading digits gives 0.
        if (n > 0xFFFFFFFFull) return 0xFFFFFFFF;
    }
    return uint32_t(n);
}

// wcstol with base 10 and a 32-bit long: blanks, sign, leading digits, saturated.
int32_t LeadingNumber(const wchar_t* p)
{
    while (*p && std::iswspace(wint_t(*p))) ++p;
    bool negative = false;
    if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
    int64_t n = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        n = n * 10 + (*p - L'0');
        // The cap is 2147483648, one above INT32_MAX, so that "-2147483648" still negates to
        // INT32_MIN; the last line lowers a positive value to INT32_MAX.
        if (n > int64_t(INT32_MAX) + 1) n = int64_t(INT32_MAX) + 1;
    }
    if (negative) return int32_t(-n);
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// Adds two waits without wrapping: 0xFFF0 + 0x20 gives 0xFFFF, not 0x10.
WORD Sum16(WORD a, WORD b)
{
    return uint32_t(a) + b > 0xFFFF ? WORD(0xFFFF) : WORD(a + b);
}

} // namespace

void CUpdaterCmdLine::ParseParam(const wchar_t* param, bool bFlag, bool)
{
    if (!bFlag || !param) return;
    // One-letter switches look at the first letter only, so "-silent" acts as -S. The whole-word
    // switches are reached because no case takes their first letter, Q; a new case for Q would
    // hide them.
    switch (Upper(param[0])) {
    case L'A': m_bAutoClose = 1; break;
    case L'B': m_bFirstUseMark = 1; break;
    case L'W': m_hResultWnd = DigitsAfter(param + 1); break;
    case L'M': m_dwModelSN = ParseProfileInt(param + 1); break;
    case L'S': m_bSilent = 1; break;
    default:
        if (SameWord(param, SWITCH_QUERY_FILE))
            m_bQueryFileVer = 1;
        else if (SameWord(param, SWITCH_QUERY_BOTH))
            m_bQueryBothVer = 1;
        break;
    }
}

void CUpdaterCmdLine::ParseArguments(const std::vector<std::wstring>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        // A lone "-" counts as a flag with empty text, which matches no switch.
        const bool flag = !a.empty() && (a[0] == L'-' || a[0] == L'/');
        ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == args.size());
    }
}

UpdaterMode ChooseMode(const CUpdaterCmdLine& cmdLine)
{
    // A query outranks -S, so a command line with both downloads nothing.
    if (cmdLine.m_bQueryBothVer || cmdLine.m_bQueryFileVer) return UpdaterMode::Query;
    if (cmdLine.m_bSilent) return UpdaterMode::Silent;
    return UpdaterMode::Interactive;
}

DWORD PackVersion(const std::wstring& version)
{
    const wchar_t* text = version.c_str();
    const wchar_t* dot = std::wcschr(text, L'.');
    const DWORD major = DWORD(LeadingNumber(text)) & 0xFF;
    const DWORD minor = DWORD(LeadingNumber(dot ? dot + 1 : text)) & 0xFF;
    // "3.12" becomes 0x030C0000. Minor digits are read as a number, so "1.5" and "1.05" pack
    // alike, and each part keeps its low 8 bits only.
    return (major << 24) | (minor << 16);
}

bool IsOlderVersion(const std::wstring& printer, const std::wstring& package)
{
    // As _wcsicmp: both texts lower-cased, compared as unsigned characters up to the first NUL.
    const wchar_t* a = printer.c_str();
    const wchar_t* b = package.c_str();
    for (;; ++a, ++b) {
        const auto ca = uint32_t(Lower(*a)), cb = uint32_t(Lower(*b));
        if (ca != cb) return ca < cb;
        // Equal texts are not older, so the same version is not installed again. A text that ends
        // first is older: "1.0" comes before "1.00".
        if (ca == 0) return false;
    }
}

void RunSilentUpdate(const CUpdaterCmdLine& cmdLine, CUpdateJob& job, IUpdaterRun& run)
{
    uint32_t found = 0;
    job.m_bQuiet = true;
    job.m_printers.clear();
    do {
        if (!run.Prepare(true) || !run.LoadSettings(1) || !run.ReadPackage()) break;
        if (cmdLine.m_dwModelSN != 0 && DWORD(cmdLine.m_dwModelSN) != job.m_dwModelSN) break;
        // Without -M the package names the model: its image is meant for no other printer.
        const DWORD model = cmdLine.m_dwModelSN != 0 ? DWORD(cmdLine.m_dwModelSN) : job.m_dwModelSN;
        // The protocol generation comes from the model before the first exchange: a newer
        // printer reads padded frames as garbage.
        job.m_bNewProtocol = model >= NEW_PROTOCOL_FIRST_MODEL;
        if (model == 0 || !run.OpenPrinter(model)) break;
        run.ReadPrinterInfo();
        PrinterRecord& printer = job.PrinterAt(0);
        printer.dwModelSN = job.m_dwOpenModelSN;
        printer.szVersionBefore = job.m_szPrinterVersion;
        printer.bAnswered = !job.m_szPrinterVersion.empty();
        printer.szPackageVersion = job.m_szFileVersion;
        // A model 26 of another region keeps its firmware: the run stops before the comparison.
        printer.notTouched = CheckIdentity(model, 0, job.m_szPrinterVersion, job.m_szFileVersion);
        if (printer.notTouched != NotTouched::None) break;
        found = 1;
        if (!IsOlderVersion(job.m_szPrinterVersion, job.m_szFileVersion)) break;
        run.SendResult(UR_UPDATING, 0);
        const DWORD printerModel = job.m_dwOpenModelSN != 0 ? job.m_dwOpenModelSN : model;
        if (printerModel >= NEW_PROTOCOL_FIRST_MODEL) job.m_bNewProtocol = true;
        if (job.m_bSecondaryImage) {
            const bool skip = printerModel == MODEL_M06 &&
                std::wcstod(job.m_szPrinterVersion.c_str(), nullptr) >= M06_SECONDARY_SKIP_VERSION;
            // The engine's answer steers the run (with several printers it answers true while one
            // of them failed); the records tell the outcome.
            if (!skip &&
                !run.DownloadImage(model, printerModel, job.m_szSecondaryPart0, SECONDARY_VARIANT,
                                   Sum16(job.m_wSecondaryExtraWait, job.m_wSecondaryWait), IMAGE_KIND_SECONDARY))
                break;
        }
        const WORD wait = Sum16(job.m_wMainExtraWait, job.m_wMainWait);
        // The second processor's image follows a main image that succeeded: the main image's
        // restart wait is left to it, and its restart confirms both versions.
        if (run.DownloadImage(model, printerModel, job.m_szMainImage, job.m_nHeaderVariant, wait, IMAGE_KIND_MAIN) &&
            job.m_bSecondCpu)
            run.DownloadImage(model, printerModel, job.m_szCpu2Image, job.m_nHeaderVariant, wait, IMAGE_KIND_CPU2);
    } while (false);
    // What the caller hears is what the printers' records say.
    const uint32_t outcome = RunOutcome(job.m_printers);
    run.SendResult(UR_DONE, found);
    run.SendResult(UR_OUTCOME, found ? outcome : UO_NOT_RUN);
}

void RunVersionQuery(const CUpdaterCmdLine& cmdLine, CUpdateJob& job, IUpdaterRun& run)
{
    DWORD fileVersion = 0, printerVersion = 0;
    const bool package = run.Prepare(true) && run.LoadSettings(1) && run.ReadPackage();
    if (package) fileVersion = PackVersion(job.m_szFileVersion);
    job.m_bNewProtocol = job.m_dwModelSN >= NEW_PROTOCOL_FIRST_MODEL;
    job.m_printers.clear();
    if (package && cmdLine.m_bQueryBothVer && run.OpenPrinter(job.m_dwModelSN)) {
        run.ReadPrinterInfo();
        PrinterRecord& printer = job.PrinterAt(0);
        printer.dwModelSN = job.m_dwOpenModelSN;
        printer.szVersionBefore = job.m_szPrinterVersion;
        printer.bAnswered = !job.m_szPrinterVersion.empty();
        printer.szPackageVersion = job.m_szFileVersion;
        printerVersion = PackVersion(printer.szVersionBefore);
    }
    run.SendResult(UR_FILE_VERSION, fileVersion);
    run.SendResult(UR_PRINTER_VERSION, printerVersion);
}

std::unique_ptr<platform::INamedMutex> TakeInstanceGuard(const std::string& name, const MutexOpener& open,
                                                         uint32_t nAccessDenied)
{
    for (const char* scope : {"Global\\", "Local\\"}) {
        uint32_t error = 0;
        auto mutex = open(std::string(scope) + name, error);
        if (!mutex) {
            if (error == nAccessDenied) return nullptr; // another user's or an elevated copy
            continue;
        }
        // Wait(0) does not block. When the guard is held the search ends here: going on to
        // "Local\\" could let two copies each hold a different mutex.
        if (mutex->Wait(0)) return mutex;
        return nullptr;
    }
    return nullptr;
}

} // namespace vumo::fwupdater
