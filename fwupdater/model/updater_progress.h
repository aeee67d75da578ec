// WM_UPDATER_PROGRESS: the reports of an update run to the window that shows it, and the seam
// through which the device operations send them (SendMessageW on Windows, a recorder in tests,
// a terminal display in vumoctl).
#pragma once
#include "fwupdater/model/update_outcome.h"
#include "fwupdater/model/updater_messages.h"

#include <cstdint>
#include <string>

namespace vumo::fwupdater {

class IUpdateProgress {
public:
    virtual ~IUpdateProgress() = default;
    // Delivers one report to `hWnd` and returns when it has been handled (synchronous, as
    // SendMessageW). `hWnd` 0 delivers nothing.
    virtual void SendProgress(uintptr_t hWnd, uint32_t dwType, uint32_t dwValue) = 0;

    // A file is about to go to download target `byTarget` (0..6; 0xFF for the older
    // protocol's single transfer) in `dwBlocks` blocks, and how that transfer ended (the
    // engine's result byte). Not window messages: for displays that show the blocks.
    virtual void TransferStarted(uint8_t byTarget, uint32_t dwBytes, uint32_t dwBlocks) { }
    virtual void TransferEnded(uint8_t byTarget, uint8_t byResult) { }
    // A block of that transfer was accepted: `dwBytesSent` of its bytes are out so far.
    virtual void BlockSent(uint8_t byTarget, uint32_t dwBytesSent) { }
    // After the restart command: the run waits for the printer to come back, `dwElapsed` of
    // at most `dwLimit` seconds so far (reported every second from 0), and how that ended.
    virtual void WaitingForPrinter(uint32_t dwElapsed, uint32_t dwLimit) { }
    virtual void WaitEnded(bool bBack, uint32_t dwElapsed) { }
    // A multi-printer worker's printer is done (synchronous, as SendProgress): its record.
    // `hWnd` 0 delivers nothing.
    virtual void ReportOutcome(uintptr_t hWnd, const PrinterRecord& record) { }
};

} // namespace vumo::fwupdater
