// The outcome of an update run, per printer: what the run saw of each printer it touched (the
// evidence, one record per printer) and the one function that turns a record into that
// printer's outcome. Every front end (the dialog with one printer or several, the silent run,
// the version query, the multi-printer workers and their list, vumoctl update) renders these
// records and decides nothing itself.
#pragma once
#include "link/link_result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vumo::fwupdater {

using link::DWORD;

// Why a printer was left alone.
enum class NotTouched {
    None,
    OtherModel,       // the package is for another model
    OtherRegion,      // model 26: the package is for another region
    NotAnswering,     // the printer did not answer its identity read
    RefusedDowngrade, // the package is older than the printer and the package refuses that
};

// What one image's download saw of one printer.
struct ImageEvidence {
    int nKind = 0;
    DWORD dwFileError = 0;        // the download stopped on a file of the package before any byte went
    bool bOpened = false;         // the printer opened for the transfer
    bool bReady = false;          // it answered the ready check before the transfer
    bool bBlocksTaken = false;    // it took every announcement, target selection and block
    bool bEndsConfirmed = false;  // it answered every end (0x8307 of each target, the older 0x8401)
    bool bRestartChecked = false; // the run waited for its restart and checked it afterwards
    bool bBackReady = false;      // ... and it answered ready again
    DWORD dwDeviceError = 0;      // a device error of the failure list it reported after the restart
    bool bTooSlow = false;        // kind 4 took longer than the boot-image limit
    // The version the printer must report after the last restart the run causes (empty: the
    // image is confirmed by the printer's answers to the ends of its targets).
    std::wstring szWantVersion;
    bool bVersionRead = false;   // the printer was asked for it then and answered
    std::wstring szVersionAfter; // what it answered
};

// One printer of a run.
struct PrinterRecord {
    std::wstring szDevice;   // its device path (the port it is reached by)
    DWORD dwModelSN = 0;     // its catalogue model (0: not known)
    std::wstring szIdentity; // serial number or identification text (empty: not read)
    std::wstring szVersionBefore;
    std::wstring szPackageVersion; // the version the run compared it with
    bool bAnswered = false;        // its identity read gave a version text
    NotTouched notTouched = NotTouched::None;
    std::vector<ImageEvidence> images; // in the order they were attempted
    std::wstring szVersionAfter;       // its firmware version at the end of the run (empty: unread)
};

enum class OutcomeKind { Updated, UpToDate, Failed, NotTouched };

struct Outcome {
    OutcomeKind kind = OutcomeKind::NotTouched;
    DWORD dwError = 0; // Failed: the code of the first image that failed
    NotTouched reason = NotTouched::None;
    bool operator==(const Outcome& o) const { return kind == o.kind && dwError == o.dwError && reason == o.reason; }
};

// Error codes of the evidence (m_dwLastError of a download, Outcome::dwError).
constexpr DWORD DL_BLOCK_REJECTED = 0x10E0;        // the printer refused a block, a selection or an end
constexpr DWORD DL_PRINTER_NOT_OPENED = 0x10E3;    // the printer did not open for the download: it got nothing
constexpr DWORD DL_VERSION_NOT_CONFIRMED = 0x10E4; // it did not report the image's version after its restart
constexpr DWORD DL_NOT_BACK = 0x10E5;              // it was not ready again after its restart
constexpr DWORD DL_NOT_READY = 0x10E6;             // it never answered ready before the transfer
constexpr DWORD DL_BOOT_TOO_SLOW = 0x0102;         // kind 4 took longer than the limit

// Whether `text` begins with `version`, letter case aside.
bool ReportsVersion(const std::wstring& text, const std::wstring& version);
// Whether a printer may get the package at all, from what it answered: another model than the
// package's (the generic model 19 takes any package) or, for model 26, a version text of
// another region (the text after the version) leaves it alone.
NotTouched CheckIdentity(DWORD dwPackageModel, DWORD dwPrinterModel, const std::wstring& printerVersion,
                         const std::wstring& packageVersion);
// 0 when the printer confirmed the image, else the code of what failed.
DWORD ImageError(const ImageEvidence& image);
// The printer's outcome. A printer without images is up to date when its version is not older
// than the package's, else failed; one left alone is not touched with its reason.
Outcome DecideOutcome(const PrinterRecord& printer);

// The outcome in the words vumoctl prints and the logs keep ("updated", "not touched: other
// model", ...); the dialog shows its own translated texts.
const char* OutcomeWords(const Outcome& o);
// The outcome of a run over its printers, as the silent run reports it (UO_*): failed when any
// printer attempted failed, updated when every printer attempted is updated or up to date and
// one was updated, up to date when all are, not run when no printer was attempted.
uint32_t RunOutcome(const std::vector<PrinterRecord>& printers);
// Whether the caller hears success: every printer attempted is updated or up to date.
bool RunSucceeded(const std::vector<PrinterRecord>& printers);

} // namespace vumo::fwupdater
