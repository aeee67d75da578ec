// The print spooler operations the link's port resolution and the device error flow need.
// win32: winspool (OpenPrinterA, GetPrinterA level 2, SetPrinterA level 0 with the
// set-status, pause and resume controls, GetJobA/SetJobA level 1 in a 2048-byte buffer,
// ClosePrinter when the printer object goes). posix: there is no spooler; every Open fails
// with 1801 (ERROR_INVALID_PRINTER_NAME). Wine does not carry out pause and resume (122),
// so tests observe these calls through tests/support/fake_spooler.h.
// <winspool.h> defines GetJob and SetJob as macros: a file that includes it after this
// header and uses these members #undefs both first.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vumo::platform {

struct PrinterInfo2 {
    std::string printerName, portName, driverName;
    uint32_t status = 0;
    uint32_t attributes = 0;
};

struct JobInfo1 {
    uint32_t jobId = 0;
    uint32_t status = 0;
    std::string statusText; // pStatus
    uint32_t position = 0;
};

class ISpoolerPrinter {
public:
    virtual ~ISpoolerPrinter() = default;
    // Each returns 0 or the native error (GetLastError). None blocks beyond the spooler call.
    // The printer is closed (ClosePrinter) when the object is destroyed.
    virtual uint32_t GetInfo2(PrinterInfo2& out) = 0;
    virtual uint32_t Pause() = 0;                    // PRINTER_CONTROL_PAUSE
    virtual uint32_t Resume() = 0;                   // PRINTER_CONTROL_RESUME
    virtual uint32_t SetStatus(uint32_t status) = 0; // PRINTER_CONTROL_SET_STATUS
    // Level 1 of job `jobId`, read into a 2048-byte buffer (a larger record fails with 122).
    virtual uint32_t GetJob(uint32_t jobId, JobInfo1& out) = 0;
    // Reads the job as GetJob does and writes it back at level 1 with the status, status
    // text (empty: none) and position of `info`; info.jobId is not used.
    virtual uint32_t SetJob(uint32_t jobId, const JobInfo1& info) = 0;
};

class ISpooler {
public:
    virtual ~ISpooler() = default;
    // Opens `printerName` with PRINTER_ACCESS_USE, or with all access (PRINTER_ALL_ACCESS)
    // when `administer` (the error flow's pause, resume and job reset). Returns the printer
    // and 0 in `error`, or nullptr with the native error (1801 for an unknown printer).
    virtual std::unique_ptr<ISpoolerPrinter> Open(const std::string& printerName, bool administer, uint32_t& error) = 0;
};

// The backend's spooler (one object for the process; safe to use from any thread).
ISpooler& SystemSpooler();

} // namespace vumo::platform
