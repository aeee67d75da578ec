// The print spooler on Windows: winspool's OpenPrinterA, GetPrinterA level 2, SetPrinterA
// level 0 controls, GetJobA/SetJobA level 1 and ClosePrinter.
#include "platform/spooler.h"
#include <windows.h>
#include <winspool.h>
#include <vector>

// <winspool.h> makes GetJob and SetJob macros, which would rename the seam's members here.
#undef GetJob
#undef SetJob

namespace vumo::platform {
namespace {

// Wraps spooler handles so that printer facts, printer controls and job records can be read and
// changed through plain structures. One shared spooler object opens a printer by name and returns
// an object that owns the handle until destruction. Job changes read the current record first,
// overwrite a few fields and send it back, so both job methods go through ReadJob. Methods return
// 0 for success or a Windows error code, never 0 for a failed call.
constexpr DWORD kJobBufferSize = 2048;

uint32_t LastErrorOr(DWORD fallback)
{
    const DWORD e = GetLastError();
    return e ? e : fallback;
}

std::string Text(const char* s)
{
    return s ? std::string(s) : std::string();
}

class Win32SpoolerPrinter final : public ISpoolerPrinter {
public:
    explicit Win32SpoolerPrinter(HANDLE h) : h_(h) { }
    ~Win32SpoolerPrinter() override { ClosePrinter(h_); }
    Win32SpoolerPrinter(const Win32SpoolerPrinter&) = delete;
    Win32SpoolerPrinter& operator=(const Win32SpoolerPrinter&) = delete;

    uint32_t GetInfo2(PrinterInfo2& out) override
    {
        // Once to learn the size, then into a buffer of that size rounded up to 4096 bytes.
        DWORD needed = 0;
        // Cleared first so that a stale code from an earlier call is not taken for this one's.
        SetLastError(0);
        if (!GetPrinterA(h_, 2, nullptr, 0, &needed)) {
            const DWORD e = GetLastError();
            if (e != ERROR_INSUFFICIENT_BUFFER || needed == 0) return e ? e : ERROR_INVALID_DATA;
        }
        // 5000 bytes needed give 8192, 4096 stay 4096; a size of 0 leaves the buffer empty.
        std::vector<BYTE> buf((needed + 4095) / 4096 * 4096);
        if (buf.empty()) return ERROR_INVALID_DATA;
        if (!GetPrinterA(h_, 2, buf.data(), DWORD(buf.size()), &needed)) return LastErrorOr(ERROR_INVALID_DATA);
        // The strings lie in buf itself and are copied out before it is freed.
        const auto* pi = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
        out.printerName = Text(pi->pPrinterName);
        out.portName = Text(pi->pPortName);
        out.driverName = Text(pi->pDriverName);
        out.status = pi->Status;
        out.attributes = pi->Attributes;
        return 0;
    }

    uint32_t Pause() override { return Control(nullptr, PRINTER_CONTROL_PAUSE); }
    uint32_t Resume() override { return Control(nullptr, PRINTER_CONTROL_RESUME); }
    uint32_t SetStatus(uint32_t status) override
    {
        DWORD st = status;
        return Control(reinterpret_cast<BYTE*>(&st), PRINTER_CONTROL_SET_STATUS);
    }

    uint32_t GetJob(uint32_t jobId, JobInfo1& out) override
    {
        // Aligned for the pointers in JOB_INFO_1A, which is laid over these bytes.
        alignas(8) BYTE buf[kJobBufferSize];
        if (const uint32_t e = ReadJob(jobId, buf); e != 0) return e;
        const auto* ji = reinterpret_cast<const JOB_INFO_1A*>(buf);
        out.jobId = ji->JobId;
        out.status = ji->Status;
        out.statusText = Text(ji->pStatus);
        out.position = ji->Position;
        return 0;
    }

    uint32_t SetJob(uint32_t jobId, const JobInfo1& info) override
    {
        // Level 1 carries the job's names and data type too: they go back as read.
        alignas(8) BYTE buf[kJobBufferSize];
        if (const uint32_t e = ReadJob(jobId, buf); e != 0) return e;
        auto* ji = reinterpret_cast<JOB_INFO_1A*>(buf);
        // A writable copy that must live until SetJobA returns, since the record points into it.
        std::string text = info.statusText;
        ji->Status = info.status;
        // Empty text is sent as a null pointer, so Windows falls back on the Status bits.
        ji->pStatus = text.empty() ? nullptr : text.data();
        ji->Position = info.position;
        SetLastError(0);
        if (!::SetJobA(h_, jobId, 1, buf, 0)) return LastErrorOr(ERROR_INVALID_PARAMETER);
        return 0;
    }

private:
    // Does not retry with a larger buffer: a record over 2048 bytes returns the spooler's error.
    uint32_t ReadJob(uint32_t jobId, BYTE (&buf)[kJobBufferSize])
    {
        DWORD needed = 0;
        SetLastError(0);
        if (!::GetJobA(h_, jobId, 1, buf, kJobBufferSize, &needed)) return LastErrorOr(ERROR_INVALID_PARAMETER);
        return 0;
    }

    uint32_t Control(BYTE* data, DWORD command)
    {
        SetLastError(0);
        if (!SetPrinterA(h_, 0, data, command)) return LastErrorOr(ERROR_INVALID_FUNCTION);
        return 0;
    }

    HANDLE h_;
};

class Win32Spooler final : public ISpooler {
public:
    std::unique_ptr<ISpoolerPrinter> Open(const std::string& printerName, bool administer, uint32_t& error) override
    {
        // Pause, Resume and SetStatus need the administer form; plain use is enough to read the
        // printer.
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, ACCESS_MASK(administer ? PRINTER_ALL_ACCESS : PRINTER_ACCESS_USE)};
        HANDLE h = nullptr;
        SetLastError(0);
        // A null handle counts as failure even when the call reports success.
        if (!OpenPrinterA(const_cast<char*>(printerName.c_str()), &h, &defaults) || !h) {
            error = LastErrorOr(ERROR_INVALID_PRINTER_NAME);
            return nullptr;
        }
        error = 0;
        return std::make_unique<Win32SpoolerPrinter>(h);
    }
};

} // namespace

ISpooler& SystemSpooler()
{
    static Win32Spooler spooler;
    return spooler;
}

} // namespace vumo::platform
