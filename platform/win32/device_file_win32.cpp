// Printer device files on Windows: CreateFileA/CreateFileW on the device path and
// overlapped ReadFile/WriteFile with one manual-reset event per file, bounded by a time-out.
#include "platform/device_file.h"
#include <windows.h>

namespace vumo::platform {
namespace {

// The length -1 makes the system count the terminating NUL, so n is one more than the text and the
// last resize drops it. A failed conversion gives an empty path, which CreateFileW then refuses.
std::wstring Widen(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    w.resize(size_t(n - 1));
    return w;
}

class Win32DeviceFile final : public IDeviceFile {
public:
    ~Win32DeviceFile() override { Close(); }

    // Returns 0 or the Win32 error. The previous file is closed first, so a failed Open leaves the
    // object closed rather than on the old device. Members are set only once both the file and its
    // event exist.
    uint32_t Open(const std::string& path, bool overlapped, PathText text) override
    {
        Close();
        const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | (overlapped ? FILE_FLAG_OVERLAPPED : 0);
        HANDLE h;
        if (text == PathText::Utf8)
            h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, flags, nullptr);
        else
            h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) return GetLastError();
        if (overlapped) {
            // Manual reset, initially signalled.
            event_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
            if (!event_) {
                // The error is read before CloseHandle can overwrite it. The file handle is not in
                // handle_ yet, so Close would not release it.
                const DWORD e = GetLastError();
                CloseHandle(h);
                return e;
            }
        }
        handle_ = h;
        overlapped_ = overlapped;
        return 0;
    }

    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    uintptr_t HandleValue() const override { return IsOpen() ? reinterpret_cast<uintptr_t>(handle_) : 0; }

    Transfer Write(const uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        // The cast only lets both directions share Move; when writing, the buffer goes to
        // WriteFile, which just reads from it.
        return Move(true, const_cast<uint8_t*>(data), len, timeoutMs);
    }
    Transfer Read(uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        return Move(false, data, len, timeoutMs);
    }

    // The system call cancels only the transfers that the calling thread started on this handle.
    void CancelIo() override
    {
        if (IsOpen()) ::CancelIo(handle_);
    }

    // Resetting both members makes a second Close, or the destructor after it, do nothing.
    void Close() override
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        if (event_) CloseHandle(event_);
        handle_ = INVALID_HANDLE_VALUE;
        event_ = nullptr;
    }

private:
    // Common path of Read and Write. All overlapped transfers of one object share event_, so they
    // must run one at a time. On a closed file the result is a default Transfer, with no system
    // call made.
    Transfer Move(bool write, uint8_t* data, uint32_t len, uint32_t timeoutMs)
    {
        Transfer t;
        if (!IsOpen()) return t;
        DWORD n = 0;
        // Without FILE_FLAG_OVERLAPPED the call returns when the system is done with it; timeoutMs
        // has no effect on this branch.
        if (!overlapped_) {
            const BOOL ok =
                write ? WriteFile(handle_, data, len, &n, nullptr) : ReadFile(handle_, data, len, &n, nullptr);
            if (ok) {
                t.status = Transfer::Status::Complete;
                t.count = n;
            } else {
                t.status = Transfer::Status::Failed;
                t.nativeError = GetLastError();
            }
            return t;
        }
        OVERLAPPED ov{};
        // The system resets the event when the transfer starts, so its signalled state from
        // creation or from an earlier transfer does not end the wait below early.
        ov.hEvent = event_;
        const BOOL ok = write ? WriteFile(handle_, data, len, &n, &ov) : ReadFile(handle_, data, len, &n, &ov);
        if (ok) {
            t.status = Transfer::Status::Complete;
            t.count = n;
            return t;
        }
        const DWORD startError = GetLastError();
        if (startError != ERROR_IO_PENDING) {
            // The transfer never started: the system neither owns the OVERLAPPED nor will it
            // ever complete it, so there is nothing to wait for or to cancel.
            t.nativeError = startError;
            // ERROR_INVALID_FUNCTION has its own status for writes only; the same error on a read
            // is reported as NotStarted.
            t.status = startError == ERROR_CRC                  ? Transfer::Status::DataError
                : write && startError == ERROR_INVALID_FUNCTION ? Transfer::Status::InvalidFunction
                                                                : Transfer::Status::NotStarted;
            return t;
        }
        // The wait's own result is not needed: GetOverlappedResult, told not to wait, fails with
        // ERROR_IO_INCOMPLETE if the transfer is still running when the time is up.
        WaitForSingleObject(event_, timeoutMs);
        if (!GetOverlappedResult(handle_, &ov, &n, FALSE)) {
            // Saved before CancelIo, which may change the last error; the status below is chosen
            // from this value.
            const DWORD e = GetLastError();
            ::CancelIo(handle_);
            // The OVERLAPPED and the buffer belong to this call: wait until the cancelled
            // transfer has let go of them.
            if (e == ERROR_IO_INCOMPLETE) {
                DWORD ignored = 0;
                GetOverlappedResult(handle_, &ov, &ignored, TRUE);
            }
            // A time-out carries ERROR_IO_INCOMPLETE as its native error, not the code of the
            // cancelled transfer. The count is 0 even if some bytes had moved.
            t.status = e == ERROR_CRC      ? Transfer::Status::DataError
                : e == ERROR_IO_INCOMPLETE ? Transfer::Status::TimedOut
                                           : Transfer::Status::Failed;
            t.nativeError = e;
            t.count = 0;
            return t;
        }
        t.status = Transfer::Status::Complete;
        t.count = n;
        return t;
    }

    // The two empty values differ because CreateFile reports failure as INVALID_HANDLE_VALUE and
    // CreateEvent as null.
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    bool overlapped_ = false;
};

} // namespace

std::unique_ptr<IDeviceFile> CreateDeviceFile()
{
    return std::make_unique<Win32DeviceFile>();
}

// This backend looks nothing up: the answer is false and both ids keep the values the caller gave
// them.
bool QueryUsbIds(const std::string&, uint16_t&, uint16_t&)
{
    return false;
}

} // namespace vumo::platform
