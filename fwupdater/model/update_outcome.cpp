// The one place that decides what became of a printer in an update run.
#include "fwupdater/model/update_outcome.h"
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/updater_messages.h"

#include <algorithm>

namespace vumo::fwupdater {
namespace {

wchar_t Lower(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c;
}

} // namespace

bool ReportsVersion(const std::wstring& text, const std::wstring& version)
{
    return !version.empty() && text.size() >= version.size() &&
        std::equal(version.begin(), version.end(), text.begin(),
                   [](wchar_t a, wchar_t b) { return Lower(a) == Lower(b); });
}

NotTouched CheckIdentity(DWORD dwPackageModel, DWORD dwPrinterModel, const std::wstring& printerVersion,
                         const std::wstring& packageVersion)
{
    constexpr DWORD kGeneric = 19, kRegionModel = 26;
    if (dwPackageModel && dwPrinterModel && dwPrinterModel != dwPackageModel && dwPrinterModel != kGeneric)
        return NotTouched::OtherModel;
    if (dwPackageModel == kRegionModel) {
        const auto region = [](const std::wstring& v) {
            const size_t sp = v.find(L' ');
            return sp == std::wstring::npos ? std::wstring() : v.substr(sp + 1);
        };
        const std::wstring mine = region(printerVersion), theirs = region(packageVersion);
        if (!mine.empty() && !theirs.empty() && !ReportsVersion(mine, theirs)) return NotTouched::OtherRegion;
    }
    return NotTouched::None;
}

DWORD ImageError(const ImageEvidence& e)
{
    if (e.dwFileError) return e.dwFileError;
    if (!e.bOpened) return DL_PRINTER_NOT_OPENED;
    if (!e.bReady) return DL_NOT_READY;
    if (!e.bBlocksTaken || !e.bEndsConfirmed) return DL_BLOCK_REJECTED;
    if (e.bRestartChecked && !e.bBackReady) return e.dwDeviceError ? e.dwDeviceError : DL_NOT_BACK;
    if (e.dwDeviceError) return e.dwDeviceError;
    if (e.bTooSlow) return DL_BOOT_TOO_SLOW;
    if (!e.szWantVersion.empty() && !(e.bVersionRead && ReportsVersion(e.szVersionAfter, e.szWantVersion)))
        return DL_VERSION_NOT_CONFIRMED;
    return 0;
}

Outcome DecideOutcome(const PrinterRecord& p)
{
    if (p.notTouched != NotTouched::None) return {OutcomeKind::NotTouched, 0, p.notTouched};
    for (const ImageEvidence& e : p.images)
        if (const DWORD err = ImageError(e)) return {OutcomeKind::Failed, err, NotTouched::None};
    if (!p.images.empty()) return {OutcomeKind::Updated, 0, NotTouched::None};
    if (!p.bAnswered) return {OutcomeKind::NotTouched, 0, NotTouched::NotAnswering};
    if (!IsOlderVersion(p.szVersionBefore, p.szPackageVersion)) return {OutcomeKind::UpToDate, 0, NotTouched::None};
    return {OutcomeKind::Failed, 0, NotTouched::None};
}

uint32_t RunOutcome(const std::vector<PrinterRecord>& printers)
{
    bool updated = false, upToDate = false;
    for (const PrinterRecord& p : printers) {
        switch (DecideOutcome(p).kind) {
        case OutcomeKind::Failed: return UO_FAILED;
        case OutcomeKind::Updated: updated = true; break;
        case OutcomeKind::UpToDate: upToDate = true; break;
        case OutcomeKind::NotTouched: break;
        }
    }
    return updated ? UO_UPDATED : upToDate ? UO_UP_TO_DATE : UO_NOT_RUN;
}

bool RunSucceeded(const std::vector<PrinterRecord>& printers)
{
    const uint32_t o = RunOutcome(printers);
    return o == UO_UPDATED || o == UO_UP_TO_DATE;
}

const char* OutcomeWords(const Outcome& o)
{
    switch (o.kind) {
    case OutcomeKind::Updated: return "updated";
    case OutcomeKind::UpToDate: return "up to date";
    case OutcomeKind::Failed: return "failed";
    case OutcomeKind::NotTouched: break;
    }
    switch (o.reason) {
    case NotTouched::OtherModel: return "not touched: other model";
    case NotTouched::OtherRegion: return "not touched: other region";
    case NotTouched::RefusedDowngrade: return "not touched: refused downgrade";
    default: return "not touched: not answering";
    }
}

} // namespace vumo::fwupdater
