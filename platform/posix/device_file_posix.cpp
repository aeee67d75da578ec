// Printer device files on Linux (/dev/usb/lpN): open(2), and transfers bounded by poll(2).
#include "platform/device_file.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace vumo::platform {
namespace {

// Opens a printer device file, moves bytes through it with an optional time limit, and finds a
// device's USB ids in sysfs. Open sets the descriptor and the timed flag that later transfers
// depend on. Write and Read differ only in the poll event and system call they pass to Move, which
// waits, transfers and sorts errno values into statuses through FailureOf. QueryUsbIds needs no
// open device, because it works from the path alone.
Transfer::Status FailureOf(int e)
{
    switch (e) {
    case ENOTTY:
    case EINVAL:
    case EOPNOTSUPP: return Transfer::Status::InvalidFunction;
    case EILSEQ:
    case EPROTO:
    case EBADMSG: return Transfer::Status::DataError;
    default: return Transfer::Status::Failed;
    }
}

class PosixDeviceFile final : public IDeviceFile {
public:
    ~PosixDeviceFile() override { Close(); }

    uint32_t Open(const std::string& path, bool overlapped, PathText) override
    {
        // Closing first means that a failed reopen leaves the object closed, not still on the old
        // device.
        Close();
        // Non-blocking mode goes with timed transfers: poll does the waiting, and the read or
        // write after it must not block past the limit. Without overlapped, timeoutMs is ignored
        // and a transfer may block.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | (overlapped ? O_NONBLOCK : 0));
        if (fd < 0) return uint32_t(errno);
        fd_ = fd;
        timed_ = overlapped;
        return 0;
    }
    bool IsOpen() const override { return fd_ >= 0; }
    uintptr_t HandleValue() const override { return fd_ >= 0 ? uintptr_t(fd_) : 0; }

    Transfer Write(const uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        return Move(POLLOUT, timeoutMs, len, [&] { return ::write(fd_, data, len); });
    }
    Transfer Read(uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        return Move(POLLIN, timeoutMs, len, [&] { return ::read(fd_, data, len); });
    }

    void CancelIo() override { } // transfers never outlive their call here
    void Close() override
    {
        if (fd_ >= 0) ::close(fd_);
        // Resetting the descriptor makes a second Close harmless, such as the destructor's after
        // an explicit one.
        fd_ = -1;
    }

private:
    template <class Op> Transfer Move(short events, uint32_t timeoutMs, uint32_t len, Op op)
    {
        Transfer t;
        if (fd_ < 0) return t; // NoHandle
        short revents = 0;
        if (timed_) {
            pollfd p{fd_, events, 0};
            int r;
            // The limit is clamped because poll takes an int and treats a negative one as no
            // limit: 0xFFFFFFFF would otherwise turn into -1 and wait forever.
            do r = ::poll(&p, 1, int(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
            while (r < 0 && errno == EINTR);
            if (r == 0) {
                t.status = Transfer::Status::TimedOut;
                return t;
            }
            if (r < 0) {
                t.status = Transfer::Status::Failed;
                t.nativeError = uint32_t(errno);
                return t;
            }
            // poll reports POLLHUP and POLLERR even though they were not asked for; they are kept
            // to judge a zero-byte result below.
            revents = p.revents;
        }
        ssize_t n;
        do n = op();
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN) {
                // Readable/writable was reported but nothing could move: nothing completed.
                t.status = Transfer::Status::Complete;
                t.count = 0;
                return t;
            }
            t.status = FailureOf(errno);
            t.nativeError = uint32_t(errno);
            return t;
        }
        // Zero bytes without a hang-up or error flag count as a completed transfer of nothing. An
        // untimed transfer has no flags, so it does not take this branch.
        if (n == 0 && len > 0 && (revents & (POLLHUP | POLLERR))) {
            // End of file on a hung-up device: its other end is gone (a printer unplugged).
            t.status = Transfer::Status::Failed;
            t.nativeError = uint32_t(EIO);
            return t;
        }
        t.status = Transfer::Status::Complete;
        // The count may be smaller than len, so Complete does not mean that the whole buffer was
        // moved.
        t.count = uint32_t(n);
        return t;
    }

    int fd_ = -1;
    bool timed_ = false;
};

bool ReadHexFile(const std::string& path, uint16_t& value)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text.empty() || text.size() > 4) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (!end || *end != '\0') return false;
    // Four hex digits at most were accepted, so the value fits 16 bits and the cast loses nothing.
    value = uint16_t(v);
    return true;
}

} // namespace

std::unique_ptr<IDeviceFile> CreateDeviceFile()
{
    return std::make_unique<PosixDeviceFile>();
}

// Only the last path component matters: /dev/usb/lp0 leads to class/usbmisc/lp0 in sysfs. Both ids
// are read into locals first, so vid and pid stay unchanged unless both reads succeed.
bool QueryUsbIds(const std::string& path, uint16_t& vid, uint16_t& pid)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // These names would lead out of the per-device entries to some other directory.
    if (name.empty() || name == "." || name == "..") return false;
    const char* root = std::getenv("VUMO_SYSFS_ROOT");
    const std::string dev = std::string(root && *root ? root : "/sys") + "/class/usbmisc/" + name + "/device/../";
    uint16_t v = 0, p = 0;
    if (!ReadHexFile(dev + "idVendor", v) || !ReadHexFile(dev + "idProduct", p)) return false;
    vid = v;
    pid = p;
    return true;
}

} // namespace vumo::platform
