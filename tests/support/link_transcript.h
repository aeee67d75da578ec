// Scripted printer transports for tests: a device file and a TCP socket that record every
// byte written to them and play back scripted replies and faults (short reads, stalls,
// zero-count writes, refused connects, closing peers), plus a recording I/O-right mutex and
// a helper that wires them into a CUsbLink.
#pragma once
#include "link/usb_link.h"
#include "platform/device_file.h"
#include "platform/named_mutex.h"
#include "platform/tcp_socket.h"
#include "tests/support/fake_clock.h"
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vumo::test {

using Bytes = std::vector<uint8_t>;

// What the printer side does; shared by every device file or socket the link creates from
// it, so reopening keeps the script.
class LinkScript {
public:
    using Status = platform::Transfer::Status;

    // ---- the printer's answers (reads) ----
    // Queues bytes the printer sends. One read returns at most the rest of one reply, so
    // Reply({1,2,3,4}) answers a 6-byte read with 4 bytes.
    LinkScript& Reply(Bytes bytes);
    // Queues bytes that are on the line, unasked, once `afterWrites` writes have been made
    // (a reply that comes late, or one that follows the reply an earlier request got): a drain
    // of stray bytes takes them then; a read takes them whenever they are at the front.
    LinkScript& OnLine(Bytes bytes, size_t afterWrites);
    // The next read ends with `status` (TimedOut = the device stays silent; on a socket,
    // Failed = the connection fails; use PeerClose for an orderly close).
    LinkScript& ReadFault(Status status, uint32_t nativeError = 0);
    // Socket: the peer closes the connection (recv returns 0 from then on).
    LinkScript& PeerClose();
    // A read with nothing queued stalls: TimedOut (device) / not readable (socket). The
    // fake clock, when given, moves on by the time-out.

    // ---- the printer's acceptance of writes ----
    // The next write accepts at most `count` bytes (0 = a zero-count write).
    LinkScript& Accept(uint32_t count);
    LinkScript& AcceptNothing(int times);
    // The next write ends with `status` and moves nothing.
    LinkScript& WriteFault(Status status, uint32_t nativeError = 0);
    // A write with nothing queued accepts everything.

    // ---- opening ----
    LinkScript& FailOpen(uint32_t nativeError, int times = 1);  // device file Open
    LinkScript& FailConnect(uint32_t sockError, int times = 1); // socket Connect

    // ---- what the link did ----
    Bytes written;                        // every byte accepted, in order
    std::vector<uint32_t> writeCalls;     // requested length of each write
    std::vector<uint32_t> readCalls;      // requested length of each read
    std::vector<std::string> openedPaths; // device paths / "host:port" connected
    std::vector<bool> openedOverlapped;
    std::vector<uint32_t> connectTimeouts;
    int cancels = 0;
    int closes = 0;
    uint32_t sendTimeout = 0;
    uint32_t bufferSizes = 0;
    size_t PendingReplies() const { return reads_.size(); }

    // Factories for LinkServices.
    std::function<std::unique_ptr<platform::IDeviceFile>()> DeviceFiles();
    std::function<std::unique_ptr<platform::ITcpSocket>()> Sockets();

    // Moves the clock by a stalled transfer's time-out.
    platform::IClock* clock = nullptr;

    struct ReadStep {
        Bytes bytes;
        long onLineAfterWrites = -1; // a stray read takes it from this many writes on (-1: never)
        Status status = Status::Complete;
        uint32_t nativeError = 0;
        bool peerClose = false;
    };
    struct WriteStep {
        uint32_t accept = 0;
        Status status = Status::Complete;
        uint32_t nativeError = 0;
    };
    // Used by the scripted transports.
    platform::Transfer DoRead(uint8_t* data, uint32_t len, uint32_t timeoutMs);
    platform::Transfer DoWrite(const uint8_t* data, uint32_t len, uint32_t timeoutMs);
    // A read of bytes nobody asked for: the front step when it is on the line (OnLine).
    platform::Transfer DoStrayRead(uint8_t* data, uint32_t len);
    bool HasStray() const;
    bool HasReadable() const;
    uint32_t TakeOpenFailure();
    uint32_t TakeConnectFailure();
    bool peerClosed = false;
    uintptr_t nextHandle = 0x100;

private:
    std::deque<ReadStep> reads_;
    std::deque<WriteStep> writes_;
    std::deque<uint32_t> openFailures_;
    std::deque<uint32_t> connectFailures_;
};

// Records the I/O-right mutexes a link opens and every take and release.
class MutexLog {
public:
    std::vector<std::string> names;  // each OpenNamedMutex call
    std::vector<std::string> events; // "wait <name>", "release <name>", "close <name>"
    int held = 0;                    // takes not yet released
    uint32_t failWith = 0;           // non-zero: opening fails with this error
    std::function<std::unique_ptr<platform::INamedMutex>(const std::string&, uint32_t&)> Factory();
};

// Services for a CUsbLink over the scripts above. `registry` may be null (an empty registry
// is used then); the log directory defaults to none (tests set it when they log).
link::LinkServices ScriptedServices(LinkScript& script, FakeClock& clock, MutexLog* mutexes = nullptr,
                                    platform::IRegistry* registry = nullptr, int osVersionCode = 15);

// Bytes from a text of hexadecimal pairs ("1B 2A 00").
Bytes Hex(const std::string& text);

} // namespace vumo::test
