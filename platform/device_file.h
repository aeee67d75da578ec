// A printer device file (USB printer class) with bounded, chunk-sized transfers.
// win32: CreateFileA + overlapped ReadFile/WriteFile with an event per direction.
// posix: open(2) + poll(2) with time-outs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vumo::platform {

// Outcome of one transfer, before the link turns it into its one-byte result.
struct Transfer {
    enum class Status {
        Complete,        // the call returned with `count` bytes (may be fewer than asked)
        NotStarted,      // the call failed at once with an error other than "pending": nothing
                         // moved and nothing is left to wait for or to cancel
        InvalidFunction, // the device rejected the request (ERROR_INVALID_FUNCTION / ENOTTY)
        TimedOut,        // nothing completed within the time-out; the I/O was cancelled
        DataError,       // the transfer failed with a data (CRC) error
        Failed,          // any other failure while waiting or completing
        NoHandle,        // the file is not open
    };
    Status status = Status::NoHandle;
    uint32_t count = 0;       // bytes moved
    uint32_t nativeError = 0; // GetLastError / errno behind a failure, for the log
};

class IDeviceFile {
public:
    virtual ~IDeviceFile() = default;

    // How the bytes of a path are to be read: the system's narrow code page (statusmon) or
    // UTF-8 standing for a wide-character path (the maintenance link of fwupdater).
    enum class PathText { Ansi, Utf8 };

    // Opens `path` for reading and writing, shared. `overlapped` selects timed transfers
    // (false: plain blocking calls, used when the time-out is 0). Returns 0 or the native error.
    virtual uint32_t Open(const std::string& path, bool overlapped, PathText text = PathText::Ansi) = 0;
    virtual bool IsOpen() const = 0;

    // A number that identifies the open file in log lines (the handle value); 0 when closed.
    virtual uintptr_t HandleValue() const = 0;

    // One write of at most `len` bytes; blocks at most `timeoutMs` (0 with a non-overlapped
    // file: blocks until the system returns).
    virtual Transfer Write(const uint8_t* data, uint32_t len, uint32_t timeoutMs) = 0;

    // One read of at most `len` bytes; blocks at most `timeoutMs`.
    virtual Transfer Read(uint8_t* data, uint32_t len, uint32_t timeoutMs) = 0;
    // The same read, asked only to take bytes the device sent that nobody asked for (the
    // link's discard of stray input). Backends need not override it; scripted devices, whose
    // replies answer requests, have none.
    virtual Transfer ReadStray(uint8_t* data, uint32_t len, uint32_t timeoutMs) { return Read(data, len, timeoutMs); }

    // Cancels pending transfers of this file (CancelIo). Never blocks.
    virtual void CancelIo() = 0;

    // Closes the file; safe to call when closed.
    virtual void Close() = 0;
};

std::unique_ptr<IDeviceFile> CreateDeviceFile();

// The USB vendor and product id of the device behind a printer device file, for paths that
// do not carry them in their text. posix: read from sysfs for /dev/usb/lpN
// (<root>/class/usbmisc/lpN/device/../idVendor and idProduct, root $VUMO_SYSFS_ROOT or /sys).
// win32: always false (device paths carry "vid_" and "pid_"). false when unknown.
bool QueryUsbIds(const std::string& path, uint16_t& vid, uint16_t& pid);

} // namespace vumo::platform
