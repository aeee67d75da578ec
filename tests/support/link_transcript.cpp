// Scripted printer transports for tests.
#include "tests/support/link_transcript.h"
#include "tests/support/fake_registry.h"
#include <algorithm>
#include <cstring>

namespace vumo::test {

using platform::Transfer;

// Data, faults and closes share the one reads_ queue, so the order of these builder calls is the
// order in which reads meet them. An empty Reply is still a step: DoRead answers it with Complete
// and count 0, then drops it, without marking the peer closed.
LinkScript& LinkScript::Reply(Bytes bytes)
{
    ReadStep s;
    s.bytes = std::move(bytes);
    reads_.push_back(std::move(s));
    return *this;
}

LinkScript& LinkScript::OnLine(Bytes bytes, size_t afterWrites)
{
    ReadStep s;
    s.bytes = std::move(bytes);
    // The threshold is compared with writeCalls, which counts every write attempted through
    // DoWrite, including those that failed or took nothing.
    s.onLineAfterWrites = long(afterWrites);
    reads_.push_back(std::move(s));
    return *this;
}

// Only the front step is looked at, so a plain Reply queued ahead hides a late one until it has
// been read. After OnLine(b, 2), this turns true with the second write.
bool LinkScript::HasStray() const
{
    return !reads_.empty() && reads_.front().onLineAfterWrites >= 0 &&
        writeCalls.size() >= size_t(reads_.front().onLineAfterWrites) && !reads_.front().bytes.empty();
}

// With nothing on the line it answers at once, moving no clock and recording no read. Otherwise
// DoRead does the work, so the length lands in readCalls and the rest of a partly read step stays
// stray.
Transfer LinkScript::DoStrayRead(uint8_t* data, uint32_t len)
{
    Transfer t;
    if (!HasStray()) {
        t.status = Status::TimedOut;
        return t;
    }
    return DoRead(data, len, 0);
}

LinkScript& LinkScript::ReadFault(Status status, uint32_t nativeError)
{
    ReadStep s;
    s.status = status;
    s.nativeError = nativeError;
    reads_.push_back(s);
    return *this;
}

LinkScript& LinkScript::PeerClose()
{
    ReadStep s;
    s.peerClose = true;
    reads_.push_back(s);
    return *this;
}

// One step serves one write: after Accept(3), a 10-byte write moves 3 bytes and the next write is
// accepted whole.
LinkScript& LinkScript::Accept(uint32_t count)
{
    writes_.push_back(WriteStep{count, Status::Complete, 0});
    return *this;
}

LinkScript& LinkScript::AcceptNothing(int times)
{
    for (int i = 0; i < times; ++i) Accept(0);
    return *this;
}

LinkScript& LinkScript::WriteFault(Status status, uint32_t nativeError)
{
    writes_.push_back(WriteStep{0, status, nativeError});
    return *this;
}

// An error of 0 queues an open that succeeds, so FailOpen(0).FailOpen(5) lets the first open
// through and fails the second.
LinkScript& LinkScript::FailOpen(uint32_t nativeError, int times)
{
    for (int i = 0; i < times; ++i) openFailures_.push_back(nativeError);
    return *this;
}

LinkScript& LinkScript::FailConnect(uint32_t sockError, int times)
{
    for (int i = 0; i < times; ++i) connectFailures_.push_back(sockError);
    return *this;
}

uint32_t LinkScript::TakeOpenFailure()
{
    if (openFailures_.empty()) return 0;
    const uint32_t e = openFailures_.front();
    openFailures_.pop_front();
    return e;
}

uint32_t LinkScript::TakeConnectFailure()
{
    if (connectFailures_.empty()) return 0;
    const uint32_t e = connectFailures_.front();
    connectFailures_.pop_front();
    return e;
}

// Queued faults and closes count as readable too, so a caller waiting on the socket goes on to
// Recv and meets them there.
bool LinkScript::HasReadable() const
{
    return peerClosed || !reads_.empty();
}

Transfer LinkScript::DoRead(uint8_t* data, uint32_t len, uint32_t timeoutMs)
{
    readCalls.push_back(len);
    Transfer t;
    // After a close the remaining steps stay queued; a successful socket Connect clears the flag
    // and they play on.
    if (reads_.empty() || peerClosed) {
        if (peerClosed) { // socket closed by the peer: recv keeps returning 0
            t.status = Status::Complete;
            return t;
        }
        if (clock) clock->SleepMs(timeoutMs);
        t.status = Status::TimedOut;
        return t;
    }
    ReadStep& s = reads_.front();
    if (s.peerClose) {
        peerClosed = true;
        reads_.pop_front();
        t.status = Status::Complete;
        return t;
    }
    if (s.status != Status::Complete) {
        t.status = s.status;
        t.nativeError = s.nativeError;
        if (s.status == Status::TimedOut && clock) clock->SleepMs(timeoutMs);
        // The status and error are copied out before this pop, because s refers to the step being
        // removed.
        reads_.pop_front();
        return t;
    }
    // With 4 bytes queued, a 3-byte read gets 3 and leaves 1 at the front for the next read; two
    // replies are never joined in one read.
    const uint32_t n = std::min<uint32_t>(len, uint32_t(s.bytes.size()));
    if (n) std::memcpy(data, s.bytes.data(), n);
    s.bytes.erase(s.bytes.begin(), s.bytes.begin() + n);
    if (s.bytes.empty()) reads_.pop_front();
    t.status = Status::Complete;
    t.count = n;
    return t;
}

Transfer LinkScript::DoWrite(const uint8_t* data, uint32_t len, uint32_t timeoutMs)
{
    // The requested length is recorded before the outcome is known, so failed writes count as
    // well.
    writeCalls.push_back(len);
    Transfer t;
    uint32_t accept = len;
    if (!writes_.empty()) {
        const WriteStep s = writes_.front();
        writes_.pop_front();
        if (s.status != Status::Complete) {
            t.status = s.status;
            t.nativeError = s.nativeError;
            if (s.status == Status::TimedOut && clock) clock->SleepMs(timeoutMs);
            return t;
        }
        // The smaller of the two wins and a surplus is not carried over: Accept(100) met by a
        // 10-byte write takes 10.
        accept = std::min(len, s.accept);
    }
    // Only accepted bytes are kept, so a caller that resends the refused rest leaves each byte
    // here once.
    written.insert(written.end(), data, data + accept);
    t.status = Status::Complete;
    t.count = accept;
    return t;
}

namespace {

class ScriptedDevice final : public platform::IDeviceFile {
public:
    explicit ScriptedDevice(LinkScript& s) : s_(s) { }
    uint32_t Open(const std::string& path, bool overlapped, PathText) override
    {
        // Recorded before the failure check, so refused attempts show in the lists too.
        s_.openedPaths.push_back(path);
        s_.openedOverlapped.push_back(overlapped);
        if (const uint32_t e = s_.TakeOpenFailure()) return e;
        // Each successful open gets a new value (0x100, 0x104, ...), which tells a reopened device
        // from the earlier one; 0 means closed.
        handle_ = s_.nextHandle;
        s_.nextHandle += 4;
        return 0;
    }
    bool IsOpen() const override { return handle_ != 0; }
    uintptr_t HandleValue() const override { return handle_; }
    Transfer Write(const uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        // Without a handle the script is untouched: no call is recorded and no step used up.
        if (!handle_) return Transfer{};
        return s_.DoWrite(data, len, timeoutMs);
    }
    Transfer Read(uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        if (!handle_) return Transfer{};
        return s_.DoRead(data, len, timeoutMs);
    }
    // A script's replies answer requests: nothing is sent unasked but what OnLine queued.
    Transfer ReadStray(uint8_t* data, uint32_t len, uint32_t) override
    {
        if (!handle_) {
            Transfer t;
            t.status = Transfer::Status::NoHandle;
            return t;
        }
        return s_.DoStrayRead(data, len);
    }
    void CancelIo() override { ++s_.cancels; }
    void Close() override
    {
        // Closing twice counts once, and destroying an open device without Close adds nothing.
        if (handle_) ++s_.closes;
        handle_ = 0;
    }

private:
    LinkScript& s_;
    uintptr_t handle_ = 0;
};

class ScriptedSocket final : public platform::ITcpSocket {
public:
    explicit ScriptedSocket(LinkScript& s) : s_(s) { }
    uint32_t Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override
    {
        s_.openedPaths.push_back(host + ":" + std::to_string(port));
        s_.connectTimeouts.push_back(timeoutMs);
        // Cleared first so that the report belongs to the latest attempt only.
        failedClose_ = {};
        if (const uint32_t e = s_.TakeConnectFailure()) {
            // Only this error costs the whole time-out on the clock; other connect failures come
            // back at once.
            if (e == platform::kSockWouldBlock && s_.clock) s_.clock->SleepMs(timeoutMs);
            // A socket was made unless the name did not resolve; closing it succeeds.
            failedClose_.wasOpen = e != platform::kSockHostNotFound;
            return e;
        }
        s_.peerClosed = false;
        connected_ = true;
        return 0;
    }
    // A close by the peer does not change this: it stays true until Close is called here.
    bool IsConnected() const override { return connected_; }
    platform::SocketCloseReport FailedConnectClose() const override { return failedClose_; }
    uint32_t SetSendTimeout(uint32_t ms) override
    {
        s_.sendTimeout = ms;
        return 0;
    }
    uint32_t SetBufferSizes(uint32_t bytes) override
    {
        s_.bufferSizes = bytes;
        return 0;
    }
    bool WaitReadable(uint32_t timeoutMs) override
    {
        if (!connected_) return false;
        if (s_.HasReadable()) return true;
        if (s_.clock) s_.clock->SleepMs(timeoutMs);
        return false;
    }
    bool WaitStray(uint32_t) override { return connected_ && s_.HasStray(); } // see the device file's ReadStray
    int32_t Send(const uint8_t* data, uint32_t len, uint32_t& err) override
    {
        err = 0;
        const Transfer t = s_.DoWrite(data, len, 0);
        if (t.status != Transfer::Status::Complete) {
            // A fault queued without a code still has to give a non-zero err, so 10054 fills in.
            // TimedOut also ends as -1 here.
            err = t.nativeError ? t.nativeError : 10054;
            return -1;
        }
        return int32_t(t.count);
    }
    int32_t Recv(uint8_t* data, uint32_t len, uint32_t& err) override
    {
        err = 0;
        const Transfer t = s_.DoRead(data, len, 0);
        if (t.status != Transfer::Status::Complete) {
            err = t.nativeError ? t.nativeError : 10054;
            return -1;
        }
        // A PeerClose step arrives as Complete with count 0, so it returns 0 and stays distinct
        // from a failure's -1.
        return int32_t(t.count);
    }
    platform::SocketCloseReport Close() override
    {
        platform::SocketCloseReport r;
        if (!connected_) return r;
        r.wasOpen = true;
        connected_ = false;
        ++s_.closes;
        return r;
    }

private:
    LinkScript& s_;
    bool connected_ = false;
    platform::SocketCloseReport failedClose_;
};

class NullMutex final : public platform::INamedMutex {
public:
    bool Wait(uint32_t) override { return true; }
    bool Release() override { return true; }
};

// held in the log sums the takes of every mutex made from it, while mine_ counts this one's. A
// release without a take therefore returns false and cannot lower another's count. Destruction
// gives nothing back, so a mutex closed while taken leaves held above 0.
class RecordingMutex final : public platform::INamedMutex {
public:
    RecordingMutex(MutexLog& log, std::string name) : log_(log), name_(std::move(name)) { }
    ~RecordingMutex() override { log_.events.push_back("close " + name_); }
    bool Wait(uint32_t) override
    {
        log_.events.push_back("wait " + name_);
        ++log_.held;
        ++mine_;
        return true;
    }
    bool Release() override
    {
        // Logged before the check, so a surplus release is visible in the events.
        log_.events.push_back("release " + name_);
        if (mine_ == 0) return false;
        --mine_;
        --log_.held;
        return true;
    }

private:
    MutexLog& log_;
    std::string name_;
    int mine_ = 0;
};

} // namespace

// The factory and each device it makes refer to this script, which must outlive them all.
std::function<std::unique_ptr<platform::IDeviceFile>()> LinkScript::DeviceFiles()
{
    return [this] { return std::make_unique<ScriptedDevice>(*this); };
}

std::function<std::unique_ptr<platform::ITcpSocket>()> LinkScript::Sockets()
{
    return [this] { return std::make_unique<ScriptedSocket>(*this); };
}

std::function<std::unique_ptr<platform::INamedMutex>(const std::string&, uint32_t&)> MutexLog::Factory()
{
    return [this](const std::string& name, uint32_t& err) -> std::unique_ptr<platform::INamedMutex> {
        names.push_back(name);
        // err is written on success too, as 0, and the name is recorded even when opening fails.
        err = failWith;
        if (failWith) return nullptr;
        return std::make_unique<RecordingMutex>(*this, name);
    };
}

// The result keeps pointers to the script, the clock and, when given, the mutex log and registry;
// all of them must outlive it.
link::LinkServices ScriptedServices(LinkScript& script, FakeClock& clock, MutexLog* mutexes,
                                    platform::IRegistry* registry, int osVersionCode)
{
    link::LinkServices s;
    // Stalls in the script then advance the same clock that the link reads.
    script.clock = &clock;
    s.clock = &clock;
    s.deviceFiles = script.DeviceFiles();
    s.tcpSockets = script.Sockets();
    if (mutexes) {
        s.namedMutexes = mutexes->Factory();
    } else {
        s.namedMutexes = [](const std::string&, uint32_t& err) -> std::unique_ptr<platform::INamedMutex> {
            err = 0;
            return std::make_unique<NullMutex>();
        };
    }
    // Static so that the pointer stays valid after the return; all calls without a registry share
    // it.
    static FakeRegistry empty;
    s.registry = registry ? registry : &empty;
    s.osVersionCode = osVersionCode;
    return s;
}

// Characters that are not hex digits are skipped wherever they stand, even inside a pair, and a
// last unpaired digit is dropped: "1B 2" gives 1B alone. A 0x prefix is not understood, since its
// 0 counts as a digit: "0x1B" gives 01.
Bytes Hex(const std::string& text)
{
    Bytes out;
    int nibbles = 0;
    uint8_t cur = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        cur = uint8_t((cur << 4) | v);
        if (++nibbles == 2) {
            out.push_back(cur);
            nibbles = 0;
            cur = 0;
        }
    }
    return out;
}

} // namespace vumo::test
