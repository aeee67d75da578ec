// ShowDeviceError: the status dialog's handling of a device error request. Copies the job
// record, asks the printer for the ribbon type or its job queue where the error needs
// them, pauses the printer's spooler queue while the error dialog is open, runs the
// dialog, restores the spooler state, cancels an older job on card printers and returns
// the user's choice.
#pragma once
#include "errors/error_presenter.h"
#include "link/usb_link.h"
#include "platform/spooler.h"
#include "statusmon/model/dev_err_info.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vumo::statusmon {

// The string of the message that the printer did not confirm the cancel of the older job.
inline constexpr unsigned IDS_CANCEL_OLD_JOB_UNCONFIRMED = 291;

// Bound of the wait for the printer after the older job was cancelled.
inline constexpr uint32_t kCancelJobBusyLimitMs = 300000;

// The copy of the job record the error flow works on: dwErrCode and bShowDlg from the
// request, bJustRelinkUsbOk set for message 1100.
DEVERRINFO PrepareErrorRecord(const DEVERRINFO& state, uint32_t dwErrCode, bool bShowDlg, uint32_t msgType);

// The flow without a dialog: composes the message (written to `message` when given)
// and returns 0, the result of a request that shows nothing. `log` receives the flow's
// diagnostic lines.
int ShowDeviceErrorWithoutDialog(const DEVERRINFO& state, uint32_t dwErrCode, uint32_t msgType,
                                 errors::ITextTranslator& translator, std::string* message = nullptr,
                                 const errors::ErrorLogSink& log = {});

// ---- Readers of the printer's replies (outside input: read only as far as they reach) ----

// The job queue reply of command 0x0503: byte 0 the number of jobs, then 4 bytes a job
// (not used, id high, id low, state).
struct QueuedJob {
    uint16_t wJobId = 0;
    uint8_t byState = 0;
};
struct JobQueue {
    unsigned nAnnounced = 0;     // the count byte (0 for an empty reply)
    std::vector<QueuedJob> jobs; // the jobs that really arrived, at most nAnnounced
};
JobQueue ReadJobQueue(const uint8_t* p, size_t n);
// The job state of a job that is queued and active.
inline constexpr uint8_t kJobQueuedActive = 3;

// The ribbon type of the ribbon information reply (command 0x040A): its sixth byte C, M,
// Y, K or O (any case) as 1, 2, 4, 8 or 128. false (type untouched) for a shorter reply
// or another letter.
bool RibbonTypeFromReply(const uint8_t* p, size_t n, uint8_t& byRibbonType);

// ---- The flow ------------------------------------------------------------------------------

// What the error dialog is constructed with.
struct ErrorDialogArgs {
    uint32_t dwModelSN = 0;
    std::string szIniFile;      // the status dialog's translation file
    std::string szModelExt;     // the status dialog's model extension
    DEVERRINFO record{};        // the flow's record copy
    std::string szSymbolicLink; // the record's device path
    std::string szPortName;     // the status dialog's port name
    uint64_t hwndParent = 0;    // the application window as parent, 0 for none
};

// What the flow asks of the status dialog and the window system. Called on its thread.
class IErrorFlowHost {
public:
    virtual ~IErrorFlowHost() = default;
    // true when `hwnd` is a live window.
    virtual bool IsLiveWindow(uint64_t hwnd) = 0;
    // Puts the status dialog top-most and visible without moving or sizing it, then
    // minimises it.
    virtual void ShowTopmostMinimised() = 0;
    // Runs the error dialog modally; returns its nSelection.
    virtual int RunErrorDialog(const ErrorDialogArgs& args) = 0;
    // A message box (OK only, warning icon) that the person must close before the flow goes on.
    virtual void ShowWarning(const std::string& text, const std::string& caption) = 0;
};

// The status dialog's facts the flow uses.
struct ErrorFlowInputs {
    const DEVERRINFO* state = nullptr; // the status dialog's job record
    std::string szIniFile;
    std::string szModelExt;
    std::string szPortName;
};

struct ErrorFlowServices {
    link::LinkServices link;                       // the printer links (clock, registry, transports)
    platform::ISpooler* spooler = nullptr;         // nullptr: the system's
    int osVersionCode = -1;                        // -1: asked from the system
    errors::ITextTranslator* translator = nullptr; // the no-dialog message; nullptr: English
    errors::ErrorLogSink log;                      // the flow's diagnostic lines (also in the link log)
};

// Runs the whole flow for one request; returns the message result: the dialog's
// nSelection (0 to 4), 1 after an older job was cancelled, 0 when no dialog is shown.
int ShowDeviceError(const ErrorFlowInputs& in, uint32_t dwErrCode, bool bShowDlg, uint32_t msgType,
                    IErrorFlowHost& host, const ErrorFlowServices& services);

} // namespace vumo::statusmon
