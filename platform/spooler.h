// The print spooler operations the error flow needs. win32: winspool (OpenPrinterA,
// GetPrinterA level 2, SetPrinterA, GetJobA/SetJobA level 1). Wine does not store pause
// and resume, so tests observe these calls through a fake in tests/support.
// (The backend is filled in with the device error flow.)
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
    std::string statusText;   // pStatus
    uint32_t position = 0;
};

class ISpoolerPrinter {
public:
    virtual ~ISpoolerPrinter() = default;
    // Each returns 0 or the native error (GetLastError). None blocks beyond the spooler call.
    virtual uint32_t GetInfo2(PrinterInfo2& out) = 0;
    virtual uint32_t Pause() = 0;                      // PRINTER_CONTROL_PAUSE
    virtual uint32_t Resume() = 0;                     // PRINTER_CONTROL_RESUME
    virtual uint32_t SetStatus(uint32_t status) = 0;   // level 0 status
    virtual uint32_t GetJob(uint32_t jobId, JobInfo1& out) = 0;
    virtual uint32_t SetJob(uint32_t jobId, const JobInfo1& info) = 0;
};

class ISpooler {
public:
    virtual ~ISpooler() = default;
    // Opens `printerName` with PRINTER_ACCESS_USE (or administer access when `administer`).
    // nullptr with the error (1801 for an unknown printer) in `error` on failure.
    virtual std::unique_ptr<ISpoolerPrinter> Open(const std::string& printerName, bool administer,
                                                  uint32_t& error) = 0;
};

ISpooler& SystemSpooler();

} // namespace vumo::platform
