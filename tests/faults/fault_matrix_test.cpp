// The fault matrix: every device operation runs through the real link against printer-sim
// with each fault of the simulator's fault plan at each frame of the operation's exchange.
// Each cell checks that the operation ends within its bound, gives the result written in the
// table below, reports no success for an effect the printer did not have, leaves the I/O right
// free and keeps no descriptor. Every cell run is written as JSON to $VUMO_FAULTS_OUT;
// scripts/faults runs the matrix in shards and prints it from that.
//
// Time: the link's clock and the simulator run 200 times faster than real time, so relink
// passes of 80 s and restart pauses end in a moment; the link's read time-out stays real.
#include "link/kal_cmd.h"
#include "link/maint_codes.h"
#include "link/maint_records.h"
#include "link/usb_link.h"
#include "platform/clock.h"
#include "platform/named_mutex.h"
#include "platform/device_file.h"
#include "platform/tcp_socket.h"
#include "errors/model_groups.h"
#include "statusmon/model/device_error_flow.h"
#include "statusmon/model/recovery.h"
#include "tests/support/fake_registry.h"
#include "tests/support/fake_spooler.h"
#include "tests/support/sim_process.h"
#include "tests/faults/cell_process.h"
#include "tests/faults/matrix_cells.h"
#include "tools/vumoctl/printer_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vumo::link;
using vumo::test::SimProcess;

namespace {

constexpr double kScale = 200;                 // simulated seconds (and link clock seconds) per real second
constexpr DWORD kTimeoutMs = 200;              // the link's read and write time-outs (real)
constexpr uint64_t kCancelAfterSimMs = 200000; // the owner cancels a wait after 200 s
constexpr double kRealCapSec = 20;             // a cell that takes longer is slow (a hang guard, not a measurement)
constexpr double kCellBoundSec = 30;           // a cell still running then is killed and reported

// The link's clock: its waits pass kScale times faster than asked, and the time spent outside
// them (transfers, whose time-outs of kTimeoutMs stand for the link's 5 s) counts as much as it
// stands for, so a relink pass meets as many read time-outs as on a real printer. The owner's
// cancel flag is raised once the clock passed kCancelAfterSimMs since the operation began (as a
// user who gives up on a printer that stays busy).
class ScaledClock final : public vumo::platform::IClock {
public:
    ScaledClock() : origin_(vumo::platform::SystemClock().NowMs()) { }
    uint64_t NowMs() override
    {
        const uint64_t real = vumo::platform::SystemClock().NowMs() - origin_;
        const uint64_t outside = real > realSlept_ ? real - realSlept_ : 0;
        return origin_ + outside * (DEFAULT_TIMEOUT_MS / kTimeoutMs) + asked_;
    }
    void SleepMs(uint32_t ms) override
    {
        const uint64_t before = vumo::platform::SystemClock().NowMs();
        vumo::platform::SystemClock().SleepMs(uint32_t(double(ms) / kScale));
        realSlept_ += vumo::platform::SystemClock().NowMs() - before;
        asked_ += ms;
        if (cancel && armedAt && NowMs() - armedAt > kCancelAfterSimMs) *cancel = 1;
    }
    vumo::platform::WallTime LocalNow() override { return vumo::platform::SystemClock().LocalNow(); }
    void Arm(BYTE* flag)
    {
        cancel = flag;
        armedAt = NowMs();
    }

private:
    uint64_t origin_;
    uint64_t realSlept_ = 0; // real time spent in the waits
    uint64_t asked_ = 0;     // the waits as asked
    BYTE* cancel = nullptr;
    uint64_t armedAt = 0;
};

enum class Via { Tcp, Usb, Wifi, Spc };
const char* ViaName(Via v)
{
    switch (v) {
    case Via::Tcp: return "tcp";
    case Via::Usb: return "usb";
    case Via::Wifi: return "wifi";
    case Via::Spc: return "spc";
    }
    return "?";
}
DWORD ViaModel(Via v)
{
    switch (v) {
    case Via::Tcp: return 35; // standard set, region suffix (two frames for the version)
    case Via::Usb: return 5;  // device file, frames padded to 64 bytes
    case Via::Wifi: return 77;
    case Via::Spc: return 71;
    }
    return 0;
}

// The fault columns: the simulator's fault spec (" at N" is inserted after the kind), and for
// the columns of two faults the second one, at the frame after N (the retry or the relink's
// first frame).
struct Fault {
    const char* name;
    const char* kind;
    const char* args;
    const char* secondKind = nullptr;
    const char* secondArgs = "";
    // The second fault's arguments for the rows that run vumoctl, when they differ: vumoctl's
    // clock counts its time outside the waits 25 times where printer-sim's counts it 200 times,
    // so on a loaded machine a printer away for 100 s of printer-sim's time can be back within
    // vumoctl's 30 s bound; away for 1000 s it cannot.
    const char* processSecondArgs = nullptr;
};
const Fault kFaults[] = {
    {"none", "", ""},
    {"silent", "silent", ""},
    {"vanish+back", "vanish", "back 20"},
    {"vanish", "vanish", ""},
    {"short", "garbage", "short"},
    {"lead", "garbage", "lead"},
    {"length", "garbage", "length"},
    {"random", "garbage", "random"},
    {"late", "late", "300"},       // 1.5 read time-outs: within the wait for a late reply
    {"very late", "late", "1000"}, // five read time-outs
    {"busy", "busy", ""},
    {"alert", "alert", "0x0405 0x0302"},
    {"refuse", "refuse", ""},
    // Another process holds the device file open (the Linux printer-class driver then refuses
    // every further open); only the rows of separate processes on a device file have it.
    {"second open", "", ""},
    // A reply well framed but too short for its command: the header announces and carries half
    // the payload.
    {"short payload", "garbage", "payload"},
    // Frame N is refused, and the frame after it (the retry, or the relink's probe) makes the
    // printer go away for 100 s (vumoctl's rows: 1000 s), longer than a relink waits: the operation must give up, and
    // what it sends once the printer is back shows whether it did.
    {"refuse+vanish", "refuse", "", "vanish", "back 100", "back 1000"},
};
constexpr size_t kFaultCount = sizeof kFaults / sizeof kFaults[0];
constexpr size_t kSecondOpen = 13;

// What one operation gave back.
struct Outcome {
    long code = -1;     // result byte or dwReturn
    long state = -1;    // what the caller is left with (dwErrState, the buffer, the printer's deed)
    bool effect = true; // a success is backed by the printer (what it did or reported)
    std::string got;    // for the report
    std::string detail; // what a program printed
    std::string left;   // descriptors a program left open at its end ("FD TARGET" lines)
    long fired = -1;    // rules of the fault plan that fired, where the operation set them itself
};

struct Ctx {
    CUsbLink* link; // null for the rows that run vumoctl or a flow with links of its own
    CKalCmd* kal;
    SimProcess& sim;
    Via via;
    std::string device; // the device file of Via::Usb
    DWORD model = 0;
    vumo::platform::IClock* clock = nullptr;
    vumo::platform::IRegistry* registry = nullptr;
    const struct Fault* fault = nullptr; // the fault of the cell and the frame it fires at
    int step = 0;
    std::string dir = ""; // the suite's directory (files of the programs a cell runs)
    BYTE* relinked = nullptr;
};

// ---- The I/O right as the links take it -----------------------------------------------------
// Every named mutex the cell's links open is wrapped: the holds are counted, and a mutex that
// goes while its link still holds it is recorded (the kernel, or Windows, would drop that hold
// silently, so a check after the link is gone could not see it).
struct RightRecord {
    int held = 0;        // holds taken and not released, over all the cell's mutexes
    int droppedHeld = 0; // mutexes destroyed with a hold
};
RightRecord g_right;

class RecordingMutex final : public vumo::platform::INamedMutex {
public:
    explicit RecordingMutex(std::unique_ptr<vumo::platform::INamedMutex> m) : m_(std::move(m)) { }
    ~RecordingMutex() override
    {
        if (held_ > 0) {
            ++g_right.droppedHeld;
            g_right.held -= held_;
        }
    }
    bool Wait(uint32_t timeoutMs) override
    {
        const bool ok = m_->Wait(timeoutMs);
        if (ok) {
            ++held_;
            ++g_right.held;
        }
        return ok;
    }
    bool Release() override
    {
        const bool ok = m_->Release();
        if (ok && held_ > 0) {
            --held_;
            --g_right.held;
        }
        return ok;
    }

private:
    std::unique_ptr<vumo::platform::INamedMutex> m_;
    int held_ = 0;
};

std::unique_ptr<vumo::platform::INamedMutex> RecordingMutexOf(const std::string& name, uint32_t& err)
{
    auto m = vumo::platform::OpenNamedMutex(name, err);
    if (!m) return nullptr;
    return std::make_unique<RecordingMutex>(std::move(m));
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Hex(long v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%02lX", v);
    return b;
}

// ---- The operations --------------------------------------------------------------------

Outcome OpStatus(Ctx& c)
{
    DWORD dwErrState = 0xDEADBEEF;
    Outcome o;
    o.code = long(c.kal->CheckDeviceStatus(dwErrState, false, true, true, true, true, true, true));
    o.state = long(dwErrState);
    o.got = std::to_string(o.code) + "/" + Hex(o.state);
    return o;
}

Outcome OpAlert(Ctx& c)
{
    DWORD dwErrState = 0xDEADBEEF;
    Outcome o;
    o.code = long(c.kal->CheckDeviceAlert(CMD_ALERT_0405, dwErrState, false, true, true, true));
    o.state = long(dwErrState);
    o.got = std::to_string(o.code) + "/" + Hex(o.state);
    return o;
}

Outcome OpVersion(Ctx& c)
{
    char szVersion[256];
    std::memset(szVersion, 'x', sizeof szVersion);
    szVersion[255] = 0;
    Outcome o;
    o.code = c.kal->GetFirmwareVersion(szVersion, sizeof szVersion);
    const char* want = c.via == Via::Tcp ? "2.05 GB"
        : c.via == Via::Spc              ? "01.2A"
        : c.via == Via::Wifi             ? "3.02"
                                         : "2.05";
    o.effect = o.code != LINK_READ_OK || std::strcmp(szVersion, want) == 0;
    // The caller's buffer: 0 untouched, 1 empty, 2 the printer's version, 3 the version without
    // its region suffix (the region read failed), 4 anything else.
    const bool head = c.via == Via::Tcp && std::strcmp(szVersion, "2.05") == 0;
    o.state = szVersion[0] == 'x' ? 0 : szVersion[0] == 0 ? 1 : std::strcmp(szVersion, want) == 0 ? 2 : head ? 3 : 4;
    std::string text = std::string(szVersion).substr(0, 16);
    for (char& ch : text)
        if (!std::isprint(static_cast<unsigned char>(ch))) ch = '?';
    o.got = Hex(o.code) + " \"" + text + "\"";
    return o;
}

Outcome OpQueue(Ctx& c)
{
    BYTE byFirst = 0xEE;
    Outcome o;
    o.code = c.kal->QueryJobQueuedActive(7, &byFirst, true);
    const BYTE* p = nullptr;
    DWORD n = 0;
    c.kal->GetResponseData(&p, &n);
    static const BYTE want[] = {2, 0, 0, 7, 3, 0, 0, 9, 1};
    o.effect = o.code != LINK_READ_OK || (byFirst == 2 && n == sizeof want && std::memcmp(p, want, n) == 0);
    o.state = byFirst; // 0xEE: untouched
    o.got = Hex(o.code) + " jobs " + std::to_string(byFirst);
    return o;
}

Outcome OpRibbon(Ctx& c)
{
    Outcome o;
    o.code = c.kal->DoCommand0(CMD_ALERT_040A, true);
    const BYTE* p = nullptr;
    DWORD n = 0;
    c.kal->GetResponseData(&p, &n);
    o.effect = o.code != LINK_READ_OK || (n >= 6 && p[5] == 'M');
    o.state = long(n); // the reply data the caller is handed
    o.got = Hex(o.code) + " panel " + (n >= 6 ? Hex(p[5]) : std::string("-")) + " (" + std::to_string(n) + " bytes)";
    return o;
}

// The updater's engine: the identification record (0x0100). A failed exchange leaves the
// record as it was.
Outcome OpUpdIdent(Ctx& c)
{
    DEVICEINFO rec;
    std::memset(&rec, 0xEE, sizeof rec);
    Outcome o;
    o.code = c.kal->GetDeviceInfo(CMD_PRINTER_INFO, &rec, sizeof rec);
    const bool untouched = reinterpret_cast<const BYTE*>(&rec)[0] == 0xEE && rec.szVersion[0] == char(0xEE);
    o.effect = o.code == LINK_READ_OK ? std::strncmp(rec.szVersion, "2.05", sizeof rec.szVersion) == 0 : untouched;
    // The caller's record: 0 untouched, 1 the printer's version in it, 2 changed otherwise.
    o.state = untouched ? 0 : std::strncmp(rec.szVersion, "2.05", sizeof rec.szVersion) == 0 ? 1 : 2;
    o.got = Hex(o.code) +
        (o.code == LINK_READ_OK ? " \"" + std::string(rec.szVersion, 4) + "\""
             : untouched        ? " untouched"
                                : " changed");
    return o;
}

// The updater's engine: the print counter (state record, then the counter; relink and one
// more try on a failure).
Outcome OpUpdCounter(Ctx& c)
{
    DWORD dwValue = 0xDEADBEEF;
    Outcome o;
    o.code = c.kal->GetPrintCounter(dwValue);
    // printer-sim's counter bytes say 5; model 5 counts in quarters (1), model 35 as read (5);
    // the Spc status carries the counter itself (1234).
    const DWORD want = c.via == Via::Usb ? 1 : c.via == Via::Spc ? 1234 : 5;
    o.effect = o.code != LINK_READ_OK || dwValue == want;
    o.state = long(dwValue);
    o.got = Hex(o.code) + " counter " + std::to_string(long(dwValue));
    return o;
}

// Waiting while the printer is busy (the status query until it is not busy; on the Spc models
// their status). 1: the printer said it is not busy.
Outcome OpWaitBusy(Ctx& c)
{
    Outcome o;
    o.code = c.kal->WaitBusy(250, false, true);
    o.state = c.relinked ? *c.relinked : -1; // the owner's "relinked" flag
    o.got = Hex(o.code) + " relinked " + std::to_string(o.state);
    return o;
}

// The updater's busy check (one query, a relink and one more on a failure).
Outcome OpUpdBusy(Ctx& c)
{
    Outcome o;
    o.code = c.kal->IsBusy(false) ? 1 : 0;
    o.state = c.link->IsLinkOpen() ? 1 : 0; // the link the updater goes on with
    o.got = std::string(o.code ? "busy" : "not busy") + (o.state ? ", open" : ", closed");
    return o;
}

// The version, then the job queue on the same link: whatever the fault did to the first
// exchange, the second gets its own reply or a failure, never what was left of the first.
Outcome OpVersionThenQueue(Ctx& c)
{
    const Outcome v = OpVersion(c);
    Outcome o = OpQueue(c);
    o.effect = o.effect && v.effect;
    o.state = v.state << 8 | o.state; // the version buffer's, then the queue's byte
    o.got = "version " + v.got + ", queue " + o.got;
    return o;
}

// A command with an effect: a success needs the printer to have carried it out.
Outcome Commanded(Ctx& c, BYTE byRet, const char* record)
{
    Outcome o;
    o.code = byRet;
    const std::string history = c.sim.Control("history");
    o.effect = byRet != LINK_READ_OK || Has(history, record);
    o.state = Has(history, record) ? 1 : 0; // the printer carried it out
    o.got = Hex(byRet) + (Has(history, record) ? " done" : " not done");
    return o;
}

Outcome OpCancel(Ctx& c)
{
    return Commanded(c, c.kal->DoCommand1(CMD_STOP_RESUME, STOP_RESUME_RECOVER), " 0x0301:01");
}
Outcome OpEject(Ctx& c)
{
    return Commanded(c, c.kal->DoCommand1(EDM_EP, 0), " 0xE034:00");
}
Outcome OpCut(Ctx& c)
{
    return Commanded(c, c.kal->DoCommand0(CMD_CUT, true), " 0xE029");
}

// vumoctl as a separate process: Outcome.code is its exit status, state the JSON field named.
Outcome Vumoctl(Ctx& c, const std::vector<std::string>& command, const char* field)
{
    std::vector<std::string> argv = {VUMOCTL_PATH,   "--json",
                                     "--timeout",    std::to_string(kTimeoutMs),
                                     "--time-scale", std::to_string(int(kScale)),
                                     "--io-scale",   std::to_string(DEFAULT_TIMEOUT_MS / kTimeoutMs),
                                     "--model",      std::to_string(ViaModel(c.via))};
    if (c.via == Via::Usb) {
        argv.push_back("--device");
        argv.push_back(c.device);
    } else {
        argv.push_back("--ip");
        argv.push_back("127.0.0.1:" + std::to_string(c.sim.Port()));
    }
    argv.insert(argv.end(), command.begin(), command.end());
    // The device file behaves as the Linux printer-class driver's: a second open is refused.
    // Every run reports the descriptors it leaves open at its end.
    const std::string report = c.dir + "/descriptors";
    std::remove(report.c_str());
    std::map<std::string, std::string> env = {{"LD_PRELOAD", FD_REPORT_PATH},
                                              {"VUMO_FD_REPORT", report},
                                              {"ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0"}};
    if (c.via == Via::Usb) {
        env["LD_PRELOAD"] = std::string(FD_REPORT_PATH) + ":" + EXCLUSIVE_OPEN_PATH;
        env["VUMO_EXCLUSIVE_DEVICE"] = c.device;
    }
    const vumo::test::ProgramResult r = vumo::test::RunProgram(argv, int(kRealCapSec * 1000) + 5000, env);
    Outcome o;
    {
        std::ifstream in(report);
        if (!in) {
            o.left = "(no report of its descriptors)";
        } else {
            std::stringstream ss;
            ss << in.rdbuf();
            o.left = ss.str();
        }
    }
    o.code = r.exitCode;
    const std::string key = std::string("\"") + field + "\": ";
    const size_t at = r.out.find(key);
    if (at != std::string::npos) o.state = std::strtol(r.out.c_str() + at + key.size(), nullptr, 10);
    o.got = std::to_string(o.code) + "/" + (o.state < 0 ? std::string("-") : Hex(o.state));
    o.detail = r.out;
    return o;
}

Outcome CtlStatus(Ctx& c)
{
    return Vumoctl(c, {"status"}, "dwReturn");
}
Outcome CtlWaitBusy(Ctx& c)
{
    return Vumoctl(c, {"wait-busy"}, "result");
}
Outcome CtlAlert(Ctx& c)
{
    return Vumoctl(c, {"alert", "0x0405"}, "dwReturn");
}
Outcome CtlVersion(Ctx& c)
{
    Outcome o = Vumoctl(c, {"version"}, "result");
    const char* want = c.via == Via::Tcp ? "\"version\": \"2.05 GB\""
        : c.via == Via::Wifi             ? "\"version\": \"3.02\""
                                         : "\"version\": \"2.05\"";
    o.effect = o.code != 0 || Has(o.detail, want);
    return o;
}
Outcome CtlQueue(Ctx& c)
{
    Outcome o = Vumoctl(c, {"queue", "7"}, "result");
    o.effect = o.code != 0 || Has(o.detail, "\"jobs\": [{\"id\": 7, \"state\": 3}, {\"id\": 9, \"state\": 1}]");
    return o;
}
Outcome CtlCut(Ctx& c)
{
    Outcome o = Vumoctl(c, {"raw", "0xE029"}, "result");
    o.effect = o.code != 0 || Has(c.sim.Control("history"), " 0xE029");
    return o;
}

// A device file as the Linux printer-class driver keeps it: while one open holds it (the hold
// is a flock on "<path>.lock", as tests/support/exclusive_open.c takes it in the other rows'
// processes), a further open is refused with EBUSY.
class ExclusiveDeviceFile final : public vumo::platform::IDeviceFile {
public:
    ~ExclusiveDeviceFile() override { Close(); }
    uint32_t Open(const std::string& path, bool overlapped, PathText text) override
    {
        lock_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            Unlock();
            return EBUSY;
        }
        const uint32_t err = f_->Open(path, overlapped, text);
        if (err != 0) Unlock();
        return err;
    }
    bool IsOpen() const override { return f_->IsOpen(); }
    uintptr_t HandleValue() const override { return f_->HandleValue(); }
    vumo::platform::Transfer Write(const uint8_t* d, uint32_t n, uint32_t ms) override { return f_->Write(d, n, ms); }
    vumo::platform::Transfer Read(uint8_t* d, uint32_t n, uint32_t ms) override { return f_->Read(d, n, ms); }
    vumo::platform::Transfer ReadStray(uint8_t* d, uint32_t n, uint32_t ms) override { return f_->ReadStray(d, n, ms); }
    void CancelIo() override { f_->CancelIo(); }
    void Close() override
    {
        f_->Close();
        Unlock();
    }

private:
    void Unlock()
    {
        if (lock_ >= 0) ::close(lock_);
        lock_ = -1;
    }
    int lock_ = -1;
    std::unique_ptr<vumo::platform::IDeviceFile> f_ = vumo::platform::CreateDeviceFile();
};

// vumoctl watch's poll of one printer, in this process: the state it shows (0 ready,
// 1 printing, 2 busy, 3 error, 4 gone) and its code (the error state, or the failure of a gone
// printer). A shown state must rest on the printer's own answers: its firmware version, its
// ribbon panel and its two queued jobs, and a counter only as the printer keeps it.
Outcome CtlWatchPoll(Ctx& c)
{
    using namespace vumoctl::watch;
    Target target;
    target.kind = c.via == Via::Usb ? Kind::Usb : Kind::Network;
    target.address = c.via == Via::Usb ? c.device : "127.0.0.1:" + std::to_string(c.sim.Port());
    target.model = c.model;
    PollOptions options;
    options.timeoutMs = kTimeoutMs;
    options.deviceFiles = [] { return std::unique_ptr<vumo::platform::IDeviceFile>(new ExclusiveDeviceFile); };
    const Reading r = PollPrinter(target, options);
    Outcome o;
    o.code = long(r.state);
    o.state = long(r.code);
    const bool spc = c.via == Via::Spc;
    const char* firmware = c.via == Via::Tcp ? "2.05 GB" : spc ? "01.2A" : "2.05";
    const DWORD counter = c.via == Via::Usb ? 1 : spc ? 1234 : 5;
    if (r.state != State::Gone && !r.inUse)
        o.effect = r.firmware == firmware && (spc || (r.ribbon == "M" && r.hasJobs && r.jobs == 2)) &&
            (!r.hasCounter || r.counter == counter);
    o.got = std::string(StateName(r.state)) + "/" + Hex(long(r.code)) + (r.hasCounter ? " counter" : "");
    return o;
}

// vumoctl watch across polls, as the watch shows them: a good poll, then one with the cell's
// fault (its rule is set as that poll begins, so its frames count from there; the version is
// not asked again while the printer stays), then, on rows of three, a good one again (the rule
// cleared; a printer gone for ever stays gone). code: the state shown after the faulted poll;
// state: the state shown after the last one. What each poll leaves shown must be that poll's: a
// gone printer keeps no firmware, jobs or counter of an earlier poll, and a printer shown
// otherwise shows its own.
Outcome WatchAcrossPolls(Ctx& c, int polls)
{
    using namespace vumoctl::watch;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Row> shown; // the row as shown after each poll
    int calls = 0;
    long fired = -1;
    WatchOptions wo;
    wo.usb = false;
    Target target;
    target.kind = Kind::Network;
    target.address = "127.0.0.1:" + std::to_string(c.sim.Port());
    target.model = c.model;
    wo.fixed = {target};
    wo.intervalMs = 100;
    wo.poll.timeoutMs = kTimeoutMs;
    Watcher* self = nullptr;
    const std::string rule = c.fault && *c.fault->kind
        ? std::string("fault ") + c.fault->kind + " at " + std::to_string(c.step) + " " + c.fault->args
        : "";
    const std::string second = c.fault && c.fault->secondKind
        ? std::string("fault ") + c.fault->secondKind + " at " + std::to_string(c.step + 1) + " " + c.fault->secondArgs
        : "";
    // The poller begins a poll only after the previous reading was applied: the row it then
    // sees is what that poll left shown.
    wo.poller = [&](const Target& t, const PollOptions& po) {
        int call;
        {
            std::lock_guard<std::mutex> lk(mu);
            call = ++calls;
        }
        if (call > 1) {
            const auto rows = self->Snapshot();
            std::lock_guard<std::mutex> lk(mu);
            if (!rows.empty() && int(shown.size()) < polls) shown.push_back(rows[0]);
            cv.notify_all();
        }
        if (call > polls) return Reading{}; // the watch is being stopped
        if (call == 2 && !rule.empty()) {
            c.sim.Control(rule);
            if (!second.empty()) c.sim.Control(second);
        }
        if (call == 3) {
            const long n = c.sim.Stat("faults-fired");
            {
                std::lock_guard<std::mutex> lk(mu);
                fired = n;
            }
            c.sim.Control("fault-clear");
            // A printer that went away for a while is back before the third poll looks (on a
            // loaded machine the poll could otherwise come before its return).
            for (int i = 0; i < 500 && c.sim.Stat("refusing") == 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return PollPrinter(t, po);
    };
    Watcher watcher(wo);
    self = &watcher;
    watcher.Refresh();
    {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait_for(lk, std::chrono::seconds(15), [&] { return int(shown.size()) >= polls; });
    }
    watcher.Stop();
    Outcome o;
    o.fired = polls > 2 ? fired : c.sim.Stat("faults-fired");
    if (int(shown.size()) < polls) {
        o.got = "only " + std::to_string(shown.size()) + " polls shown";
        return o;
    }
    const bool spc = c.via == Via::Spc;
    const char* firmware = spc ? "01.2A" : "2.05 GB";
    const DWORD counter = spc ? 1234 : 5;
    for (int i = 0; i < polls; ++i) {
        const Reading& r = shown[size_t(i)].reading;
        if (r.state == State::Gone)
            o.effect = o.effect && r.firmware.empty() && !r.hasJobs && !r.hasCounter && r.ribbon.empty();
        else if (!r.inUse)
            o.effect = o.effect && r.firmware == firmware && (spc || (r.ribbon == "M" && r.hasJobs && r.jobs == 2)) &&
                (!r.hasCounter || r.counter == counter);
        o.got += std::string(i ? ", " : "") + StateName(r.state) + (r.firmware.empty() ? "" : " " + r.firmware) +
            (r.hasJobs ? " jobs" : "");
    }
    if (shown[0].reading.state != State::Ready) o.effect = false; // the first poll is a good one
    o.code = long(shown[1].reading.state);
    o.state = long(shown[size_t(polls) - 1].reading.state);
    return o;
}

Outcome CtlWatch2(Ctx& c)
{
    return WatchAcrossPolls(c, 2);
}
Outcome CtlWatch3(Ctx& c)
{
    return WatchAcrossPolls(c, 3);
}

// ---- The status monitor's recovery flows ---------------------------------------------------
// Each flow opens links of its own (by the printer name of a network port, else the device
// file); the dialog's message boxes are answered with Cancel.

constexpr char kPrinter[] = "Sim FAP";

// The flows keep the link's default read and write time-out (5 s); their transfers wait a 25th
// of it, as the matrix's own links (200 ms), so that a silent printer costs what it costs there.
constexpr uint32_t kIoScale = DEFAULT_TIMEOUT_MS / kTimeoutMs;
uint32_t Scaled(uint32_t ms)
{
    return ms ? std::max<uint32_t>(1, ms / kIoScale) : 0;
}

class ScaledSocket final : public vumo::platform::ITcpSocket {
public:
    uint32_t Connect(const std::string& host, uint16_t port, uint32_t ms) override
    {
        return s_->Connect(host, port, Scaled(ms));
    }
    bool IsConnected() const override { return s_->IsConnected(); }
    uint32_t SetSendTimeout(uint32_t ms) override { return s_->SetSendTimeout(Scaled(ms)); }
    uint32_t SetBufferSizes(uint32_t bytes) override { return s_->SetBufferSizes(bytes); }
    bool WaitReadable(uint32_t ms) override { return s_->WaitReadable(Scaled(ms)); }
    bool WaitStray(uint32_t ms) override { return s_->WaitStray(Scaled(ms)); }
    int32_t Send(const uint8_t* d, uint32_t n, uint32_t& e) override { return s_->Send(d, n, e); }
    int32_t Recv(uint8_t* d, uint32_t n, uint32_t& e) override { return s_->Recv(d, n, e); }
    vumo::platform::SocketCloseReport Close() override { return s_->Close(); }
    vumo::platform::SocketCloseReport FailedConnectClose() const override { return s_->FailedConnectClose(); }

private:
    std::unique_ptr<vumo::platform::ITcpSocket> s_ = vumo::platform::CreateTcpSocket();
};

class ScaledDeviceFile final : public vumo::platform::IDeviceFile {
public:
    uint32_t Open(const std::string& path, bool overlapped, PathText text) override
    {
        return f_->Open(path, overlapped, text);
    }
    bool IsOpen() const override { return f_->IsOpen(); }
    uintptr_t HandleValue() const override { return f_->HandleValue(); }
    vumo::platform::Transfer Write(const uint8_t* d, uint32_t n, uint32_t ms) override
    {
        return f_->Write(d, n, Scaled(ms));
    }
    vumo::platform::Transfer Read(uint8_t* d, uint32_t n, uint32_t ms) override { return f_->Read(d, n, Scaled(ms)); }
    vumo::platform::Transfer ReadStray(uint8_t* d, uint32_t n, uint32_t ms) override
    {
        return f_->ReadStray(d, n, Scaled(ms));
    }
    void CancelIo() override { f_->CancelIo(); }
    void Close() override { f_->Close(); }

private:
    std::unique_ptr<vumo::platform::IDeviceFile> f_ = vumo::platform::CreateDeviceFile();
};

struct CancelUi : vumo::statusmon::IRecoveryUi {
    std::vector<std::string> texts;
    bool ShowMessageBox(const std::string& text, const std::string& caption, vumo::statusmon::MsgButtons,
                        vumo::statusmon::MsgIcon) override
    {
        texts.push_back(caption + ": " + text);
        return false;
    }
    void EnableOk(bool) override { }
};

vumo::statusmon::RecoveryServices FlowServices(Ctx& c)
{
    vumo::statusmon::RecoveryServices s;
    s.link.clock = c.clock;
    s.link.registry = c.registry;
    s.link.tcpSockets = [] { return std::unique_ptr<vumo::platform::ITcpSocket>(new ScaledSocket); };
    s.link.deviceFiles = [] { return std::unique_ptr<vumo::platform::IDeviceFile>(new ScaledDeviceFile); };
    s.link.namedMutexes = RecordingMutexOf;
    return s;
}

vumo::statusmon::DEVERRINFO FlowRecord(Ctx& c)
{
    vumo::statusmon::DEVERRINFO rec{};
    std::strcpy(rec.szPrinterName, kPrinter);
    const std::u16string port = c.via == Via::Usb ? u"USB001" : u"IP_127.0.0.1";
    std::memcpy(rec.wszPortName, port.c_str(), (port.size() + 1) * sizeof(char16_t));
    if (c.via == Via::Usb) std::snprintf(rec.szSymbolicLink, sizeof rec.szSymbolicLink, "%s", c.device.c_str());
    rec.dwDevModelSN = c.model;
    return rec;
}

vumo::statusmon::RecoveryContext FlowContext(Ctx& c, DWORD code)
{
    vumo::statusmon::RecoveryContext ctx;
    ctx.record = FlowRecord(c);
    ctx.m_dwModelSN = c.model;
    ctx.m_szSymbolicLink = c.via == Via::Usb ? c.device : "";
    ctx.m_szPortName = c.via == Via::Usb ? "USB001" : "IP_127.0.0.1";
    ctx.m_dwErrCode = code;
    ctx.m_nModelClass = vumo::errors::ModelClassOf(c.model);
    return ctx;
}

// The frames the printer took, in order: the command each carried (a WiFi pass-through counts
// as the command it carries), or "unread" / "vanish" for a frame the fault swallowed.
std::vector<std::string> Taken(SimProcess& sim)
{
    std::istringstream in(sim.Control("history"));
    std::vector<std::string> h, frames;
    std::string e;
    in >> e; // "ok"
    while (in >> e) h.push_back(e);
    for (size_t i = 0; i < h.size(); ++i) {
        if (h[i] == "w0x0000" && i + 1 < h.size() && h[i + 1][0] != 'w') continue; // the carried command follows
        frames.push_back(h[i][0] == 'w' ? h[i].substr(1) : h[i]);
    }
    return frames;
}

// The frame carried `command` (a code, with its parameters or without).
bool Is(const std::string& frame, const std::string& command)
{
    return frame == command || (command.find(':') == std::string::npos && frame.rfind(command + ":", 0) == 0);
}

bool Took(const std::vector<std::string>& frames, const std::string& command)
{
    for (const std::string& f : frames)
        if (Is(f, command)) return true;
    return false;
}

// The fault of the cell keeps the host from having the reply of the frame it fires at (a late
// reply is whole and may still be taken; so are a wrong lead byte and a wrong length in a WiFi
// response envelope, whose first bytes are not interpreted).
bool Lost(Ctx& c, bool channel)
{
    if (!c.fault || !c.step) return false;
    const std::string kind = c.fault->kind, args = c.fault->args;
    if (kind == "garbage") return !channel || (args != "lead" && args != "length");
    return kind == "silent" || kind == "vanish" || kind == "refuse";
}

// A command that needs a status the host read: every `command` frame after the cell's faulted
// status read follows another status read.
bool CommandAfterFreshStatus(Ctx& c, const std::vector<std::string>& frames, const std::string& command,
                             const std::string& status, bool lost)
{
    if (!lost || c.step < 1 || size_t(c.step) > frames.size() || !Is(frames[size_t(c.step) - 1], status)) return true;
    bool fresh = false;
    for (size_t i = size_t(c.step); i < frames.size(); ++i) {
        if (Is(frames[i], status)) fresh = true;
        if (Is(frames[i], command) && !fresh) return false;
    }
    return true;
}

constexpr char kQueueCommand[] = "0x0503";

// What is wrong with printer-sim's count of the effects ("ok cuts=N cut-refused=N ..."): an
// effect that happened twice (a cut, an eject, a cancelled job, a card recovery), or one the
// printer's state forbade (a cut with the cover open or the paper jammed, an eject without a
// jam or with the cover closed, a cancel with no job waiting). Empty when nothing is.
std::string EffectsProblem(const std::string& line)
{
    std::istringstream in(line);
    std::string field, problem;
    in >> field; // "ok"
    while (in >> field) {
        const size_t eq = field.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = field.substr(0, eq);
        const long n = std::strtol(field.c_str() + eq + 1, nullptr, 10);
        const bool twice = (key == "cuts" || key == "ejects" || key == "cancelled" || key == "recoveries") && n > 1;
        const bool forbidden = (key == "cut-refused" || key == "eject-refused" || key == "cancel-idle") && n > 0;
        if (twice || forbidden) problem += (problem.empty() ? "" : " ") + field;
    }
    return problem.empty() ? "" : (line.rfind("ok", 0) == 0 ? "effects " : "no effects count ") + problem;
}

// ---- What was offered to the printer ---------------------------------------------------------
// printer-sim lists every frame offered to it, also those it did not read and those that came
// while it was away: what a host sent is judged, not only what the printer took.
struct Offered {
    std::string command, fate;
    bool free = false; // sent while no host held the I/O right
};

std::vector<Offered> OfferedFrames(SimProcess& sim)
{
    std::istringstream in(sim.Control("offered"));
    std::vector<Offered> frames;
    std::string e;
    in >> e; // "ok"
    while (in >> e) {
        Offered f;
        const size_t a = e.find('/');
        f.command = e.substr(0, a);
        const size_t b = a == std::string::npos ? a : e.find('/', a + 1);
        f.fate = a == std::string::npos ? "" : e.substr(a + 1, b == std::string::npos ? b : b - a - 1);
        f.free = b != std::string::npos && e.substr(b + 1) == "free";
        frames.push_back(f);
    }
    return frames;
}

// The commands with an effect on paper, a job or the printer's power.
bool IsEffectCommand(const std::string& command)
{
    static const char* const kEffects[] = {"0x0301", "0xE006", "0xE007", "0xE013", "0xE029", "0xE032", "0xE034"};
    for (const char* e : kEffects)
        if (Is(command, e)) return true;
    return false;
}

// The host got the printer's reply to this frame in a form it may use: a whole reply (also a
// late one), or a garbled one whose damage lies where the host does not look (a wrong lead byte
// of a WiFi response envelope or of an Spc reply, a wrong length of a WiFi envelope).
bool Answered(const Ctx& c, const Offered& f, bool channel)
{
    if (f.fate == "taken" || f.fate == "late") return true;
    if (f.fate != "garbled" || !c.fault) return false;
    const std::string args = c.fault->args;
    return (args == "lead" && (channel || c.via == Via::Spc)) || (args == "length" && channel);
}

// A frame whose reply the host relies on was lost (the WiFi channel's authentication decides
// nothing: the command after it tells by its own reply).
bool LostFrame(const Ctx& c, const Offered& f, bool channel)
{
    return !Answered(c, f, channel) && f.fate != "" && f.command != "w0x0601";
}

// Judgements of what the host sent, for every printer-sim cell ("" when right):
// - no command with an effect after a reply was lost, unless the printer answered something
//   in between (a relink's probe, a fresh status read): a relink that counted itself done
//   without an answer sends its next command into the silence, where only this list sees it;
// - every frame that waits for a reply went out under the I/O right (printer-sim watches the
//   lock files of the cell's lock directory).
std::string JudgeOffered(const Ctx& c, const std::vector<Offered>& frames, bool channel)
{
    std::string why;
    long lost = -1, answeredSince = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Offered& f = frames[i];
        if (IsEffectCommand(f.command) && lost >= 0 && !answeredSince) {
            why = f.command + " sent (frame " + std::to_string(i + 1) + ") after the reply to frame " +
                std::to_string(lost + 1) + " was lost, with no answer since";
            break;
        }
        if (LostFrame(c, f, channel)) {
            lost = long(i);
            answeredSince = 0;
        } else if (Answered(c, f, channel)) {
            ++answeredSince;
        }
    }
    // A host that took a delayed reply to an earlier frame as its answer may be done (and have
    // released the right) before the printer reads its frame: after a late reply the right is
    // not judged.
    for (size_t i = 0; i < frames.size() && frames[i].fate != "late"; ++i)
        if (frames[i].free) {
            why += std::string(why.empty() ? "" : ", ") + "frame " + std::to_string(i + 1) + " (" + frames[i].command +
                ") sent without the I/O right";
            break;
        }
    return why;
}

// A success a program claims must rest on what the printer answered: after the last frame
// whose reply was lost, the printer answered something (a frame of the exchange or a probe).
bool SuccessOnUnreadPrinter(const Ctx& c, const std::vector<Offered>& frames, bool channel)
{
    long lost = -1;
    for (size_t i = 0; i < frames.size(); ++i)
        if (LostFrame(c, frames[i], channel)) lost = long(i);
    if (lost < 0) return false;
    for (size_t i = size_t(lost) + 1; i < frames.size(); ++i)
        if (Answered(c, frames[i], channel)) return false;
    return true;
}

std::string OfferedText(const std::vector<Offered>& frames)
{
    std::string r;
    for (const Offered& f : frames) r += (r.empty() ? "" : " ") + f.command + "/" + f.fate + (f.free ? "/free" : "");
    return r;
}

std::string Joined(const std::vector<std::string>& frames)
{
    std::string r;
    for (const std::string& f : frames) r += (r.empty() ? "" : " ") + f;
    return r;
}

// The cutting sequence. code: the printer cut (1) or not (0); state: the string of the first
// "Warning" shown (279 the printer does not answer, 280 clear the error; each answered with
// Cancel), 0 for none. No cut may follow a status read whose reply was lost.
Outcome FlowCut(Ctx& c, bool lost)
{
    auto ctx = FlowContext(c, 0);
    CancelUi ui;
    vumo::statusmon::DoCutPaper(ctx, FlowServices(c), ui);
    const auto frames = Taken(c.sim);
    Outcome o;
    o.code = Took(frames, "0xE029") ? 1 : 0;
    o.state = 0;
    if (!ui.texts.empty())
        o.state = Has(ui.texts[0], "The printer does not answer.") ? 279
            : Has(ui.texts[0], "The printer cannot cut now.")      ? 280
                                                                   : 1;
    // Through the WiFi channel the sequence reads the status with the channel's own command.
    o.effect = CommandAfterFreshStatus(c, frames, "0xE029", c.via == Via::Wifi ? "0x0302" : "0x0400", lost);
    for (const std::string& t : ui.texts)
        if (t.rfind("Warning: ", 0) != 0) o.effect = false;
    o.got = std::to_string(o.code) + "/" + std::to_string(o.state) + " (" + std::to_string(ui.texts.size()) + " boxes)";
    o.detail = Joined(frames);
    return o;
}

// The eject of the picture walkthrough (cover open, paper jammed). code: DoEjectPaper's result;
// state: the printer ejected (1) or not (0).
Outcome FlowEject(Ctx& c, bool lost)
{
    const auto ctx = FlowContext(c, 0x00030000);
    const bool bRet = vumo::statusmon::DoEjectPaper(ctx, FlowServices(c));
    const auto frames = Taken(c.sim);
    Outcome o;
    o.code = bRet ? 1 : 0;
    o.state = Took(frames, "0xE034:00") ? 1 : 0;
    o.effect = CommandAfterFreshStatus(c, frames, "0xE034:00", "0x0400", lost);
    o.got = std::to_string(o.code) + "/" + std::to_string(o.state);
    o.detail = Joined(frames);
    return o;
}

// OK's recovery: `code` on the dialog's model. code: a bit per recovery command the printer
// took (1 the first command, 2 the restart 0x0301/1); state: the dialog's next action
// (0 ends, 1 again, 2 again with the steps reset).
Outcome FlowOk(Ctx& c, DWORD code, bool second, const char* first)
{
    auto ctx = FlowContext(c, code);
    ctx.m_bRecoverOnSecond = second;
    ctx.nSelection = second ? 1 : 0;
    CancelUi ui;
    const auto out = vumo::statusmon::HandleOk(ctx, FlowServices(c), ui);
    const auto frames = Taken(c.sim);
    Outcome o;
    o.code = (first && Took(frames, first) ? 1 : 0) | (Took(frames, "0x0301:01") ? 2 : 0);
    o.state = long(out.action);
    // The restart follows the first command only once the host sent it (whether the printer took
    // it the host cannot know when the reply was lost).
    bool bSentFirst = false;
    for (const Offered& f : OfferedFrames(c.sim)) bSentFirst = bSentFirst || (first && f.command == first);
    if (first && !bSentFirst && Took(frames, "0x0301:01")) o.effect = false;
    o.got = std::to_string(o.code) + "/" + std::to_string(o.state) + (ui.texts.empty() ? "" : " box");
    o.detail = Joined(frames);
    return o;
}

Outcome OpFlowCut(Ctx& c)
{
    return FlowCut(c, Lost(c, c.via == Via::Wifi));
}
// On a network port the eject speaks through the WiFi command channel, of any model.
Outcome OpFlowEject(Ctx& c)
{
    return FlowEject(c, Lost(c, c.via != Via::Usb));
}
Outcome OpFlowRestart(Ctx& c)
{
    return FlowOk(c, 0x00000500, true, nullptr);
}
Outcome OpFlowPlaten(Ctx& c)
{
    const bool e006 = c.model == 1 || c.model == 2 || c.model == 13 || c.model == 15;
    return FlowOk(c, 0x00030501, false, e006 ? "0xE006" : "0xE007");
}
Outcome OpFlowPlatenCam(Ctx& c)
{
    return FlowOk(c, 0x00030601, false, "0xE013");
}

// OK on a card printer's jam: the alert (0x0405) is read again and the dialog is shown again
// while the jam persists. code: the reads the printer took; state: the OkAction (1: shown
// again). The printer stays jammed, so the dialog may end only when the read failed.
Outcome OpFlowRecheck(Ctx& c)
{
    auto ctx = FlowContext(c, 0x00030000);
    ctx.m_bRecheckOnOk = true;
    ctx.nSelection = 1;
    CancelUi ui;
    const auto out = vumo::statusmon::HandleOk(ctx, FlowServices(c), ui);
    const auto frames = Taken(c.sim);
    Outcome o;
    o.code = long(std::count(frames.begin(), frames.end(), "0x0405"));
    o.state = long(out.action);
    o.effect = ui.texts.empty();
    o.got = std::to_string(o.code) + "/" + std::to_string(o.state) + (ui.texts.empty() ? "" : " box");
    o.detail = Joined(frames);
    return o;
}

struct NoDialogHost : vumo::statusmon::IErrorFlowHost {
    int selection;
    explicit NoDialogHost(int s) : selection(s) { }
    bool IsLiveWindow(uint64_t) override { return false; }
    void ShowTopmostMinimised() override { }
    int RunErrorDialog(const vumo::statusmon::ErrorDialogArgs& a) override
    {
        offered = a.record.bNeedCancelOldJobOption != 0;
        return selection;
    }
    void ShowWarning(const std::string&, const std::string&) override { ++warnings; }
    bool offered = false;
    int warnings = 0;
};

// The device error flow of a card printer whose older job 7 waits while job 9 failed; the
// user chooses to cancel it. code: the printer took the cancel (0x0301/1); state: the dialog
// offered the cancel (it may only when the queue read said so).
Outcome OpFlowCancelOld(Ctx& c)
{
    vumo::statusmon::DEVERRINFO state = FlowRecord(c);
    state.wFwJobId = 9;
    state.bShowDlg = 1;
    vumo::statusmon::ErrorFlowInputs in;
    in.state = &state;
    in.szPortName = c.via == Via::Usb ? "USB001" : "IP_127.0.0.1";
    vumo::test::FakeSpooler spooler;
    vumo::statusmon::ErrorFlowServices flow;
    flow.link = FlowServices(c).link;
    flow.spooler = &spooler;
    flow.osVersionCode = 15;
    NoDialogHost host(2);
    vumo::statusmon::ShowDeviceError(in, 0x00000500, true, 1000, host, flow);
    const auto frames = Taken(c.sim);
    Outcome o;
    o.code = Took(frames, "0x0301:01") ? 1 : 0;
    o.state = host.offered ? 1 : 0;
    // The cancel goes out only after a queue read the printer answered.
    o.effect = CommandAfterFreshStatus(c, frames, "0x0301:01", kQueueCommand, Lost(c, false));
    // Without a warning the printer took the cancel (the flow's queue read confirmed it).
    if (host.warnings == 0 && host.offered && !Took(frames, "0x0301:01")) o.effect = false;
    o.got = std::to_string(o.code) + "/" + std::to_string(o.state) + (host.warnings ? " warned" : "");
    o.detail = Joined(frames);
    return o;
}

// ---- The table ---------------------------------------------------------------------------
// One row per operation and way of reaching the printer: the frames of its fault-free
// exchange, and per fault column the expected result: "V" for every frame, or "V|k:W" for W
// at frame k. V is the result byte or dwReturn, "/S" adds the dwErrState.
struct Row {
    const char* op;
    Via via;
    Outcome (*run)(Ctx&);
    bool process; // the operation runs vumoctl (the cell opens no link of its own)
    int frames;
    const char* expect[kFaultCount];
    // Cells whose result the protocol or the flow prescribes although a user might expect
    // another: fault name and the line of reasoning.
    std::vector<std::pair<const char*, const char*>> parts;
    // A flow with links of its own (the cell opens none), on this model (0: the way's own)
    // with these printer-sim arguments added.
    bool flow = false;
    DWORD model = 0;
    std::vector<std::string> simExtra = {};
    // The operation sets the cell's fault itself, at the moment it chooses (the watch's rows
    // across polls); `exchange`: the frames of its fault-free run when they are not `frames`.
    bool setsFault = false;
    int exchange = 0;
};

DWORD RowModel(const Row& r)
{
    return r.model ? r.model : ViaModel(r.via);
}

// The row's exchanges go through the WiFi command channel (on a network port the walkthrough's
// eject speaks through it, of any model).
bool RowUsesChannel(const Row& r)
{
    return r.via == Via::Wifi || (std::strcmp(r.op, "eject paper") == 0 && r.via != Via::Usb);
}

const char kWifiLead[] = "bytes 0 to 3 of a WiFi response envelope are not interpreted: the reply is otherwise "
                         "whole and right, and taken (0x20 with the right data)";
const char kSpcLead[] = "the Spc reply has no lead byte: byte 0 of its header is not interpreted, the rest is "
                        "whole and right (0x20 with the right data)";

const char kWifiLength[] = "the WiFi response envelope's announced length is not relied on: the status bytes are whole "
                           "and the printer's own, and the sequence goes on with them (as the status row's cells)";
const char kCutRelinkFailed[] =
    "0x0301/2 or the cut failed and the printer did not come back: the sequence ends without "
    "further commands and without a message, as the recovery's failure handling says; "
    "nothing is reported as cut";
const char kCutNotResent[] =
    "the cut's frame was lost with its reply (the printer refused it or went away at it): a command with an "
    "effect the printer may have taken is not sent again once it answers, and its state cannot show whether it "
    "cut, so the sequence ends without a second cut and nothing is reported as cut";
const char kRestartNotResent[] =
    "the recovery command's frame was lost with its reply: a command with an effect the printer may have taken "
    "is not sent again once it answers (a lost reply is not a lost command), so a printer that never took it is "
    "left as it is";
const char kCutPollFailed[] = "the printer cut and then did not answer a cutter poll, and did not come back: the "
                              "sequence ends without a message, as the recovery's failure handling says";
const char kEjectTrue[] = "the eject returns true (the walkthrough completes) when a status read fails or the printer "
                          "does not come back after the eject, as the walkthrough wants; the printer's state is read "
                          "again by the status flow";
const char kOkRelinkFailed[] = "a recovery command failed and the printer did not come back: the handler sends no "
                               "further command and the dialog ends, as the recovery's failure handling says";
const char kRecheckFailed[] = "the card jam's alert could not be read and the printer did not come back: OK ends the "
                              "dialog, as when the link does not open; the printer's state is read again by the "
                              "status flow";
const char kCancelAfter[] = "the cancel (0x0301/1) failed and the printer did not come back: the flow still answers 1 "
                            "(\"the older job was cancelled\"), which the device error flow asks for whether or not "
                            "the link opened; the driver side is not told of the failure";

const char kNotBusyWhenGone[] = "the busy check answers \"not busy\" when the status read and the relink fail: the "
                                "loops around it would otherwise wait for ever on a printer that is gone, and the "
                                "caller's next command meets the failure";
const char kSpcNotBusyWhenGone[] = "on the Spc models the wait ends (1) when the status read and the relink fail: the "
                                   "busy check answers \"not busy\" then, so a printer that is gone is not waited for "
                                   "and the caller's next command meets the failure";

const char kVumoctlBusy[] = "a busy printer is no error: vumoctl waits five minutes at most (its own bound, as the "
                            "updater's) and the check then reports no error (0)";

// clang-format off
const std::vector<Row>& Table()
{
    static const std::vector<Row> rows = {
        // The status check with the recovery flow's flags: wait while busy (a query, then
        // WaitBusy's query), the status query; relink on a failed query.
        {"status", Via::Tcp, OpStatus, false, 3,
         {"0/0", "63/0", "0/0", "63/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "63/0x0302", "0/0", "-", "0/0", "63/0"},
         {{"busy:1,2,3", "WaitBusy has no overall limit; the owner's cancel flag ends it and the check then finds no error in a busy printer (0)"}}},
        {"status", Via::Usb, OpStatus, false, 3,
         {"0/0", "63/0", "0/0", "63/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "63/0x0302", "0/0", "-", "0/0", "63/0"},
         {{"busy:1,2,3", "WaitBusy has no overall limit; the owner's cancel flag ends it and the check then finds no error in a busy printer (0)"}}},
        {"status", Via::Wifi, OpStatus, false, 2,
         {"0/0", "63/0", "0/0", "63/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "63/0x0302", "0/0", "-", "0/0", "63/0"},
         {{"busy:1,2", "WaitBusy has no overall limit; the owner's cancel flag ends it and the check then finds no error in a busy printer (0)"}}},
        {"status", Via::Spc, OpStatus, false, 1,
         {"0/0", "63/0x27", "0/0", "63/0x2A", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "63/0x0302", "0/0", "-", "0/0", "63/0x27"},
         {}},
        // An alert query with relink (0x0405).
        {"alert", Via::Tcp, OpAlert, false, 1,
         {"0/0", "63/0x27", "0/0", "63/0x2A", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "63/0x0302", "0/0", "-", "0/0", "63/0x27"}, {}},
        {"alert", Via::Usb, OpAlert, false, 1,
         {"0/0", "63/0x26", "0/0", "63/0x26", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "63/0x0302", "0/0", "-", "0/0", "63/0x26"}, {}},
        {"alert", Via::Wifi, OpAlert, false, 1,
         {"0/0", "63/0x27", "0/0", "63/0x2A", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "63/0x0302", "0/0", "-", "0/0", "63/0x27"}, {}},
        // The firmware version (model 35: 0x0100 and the region 0x8009).
        {"version", Via::Tcp, OpVersion, false, 2,
         {"0x20/2", "0x27/1|2:0x27/3", "0x2A/1|2:0x2A/3", "0x2A/1|2:0x2A/3", "0x22/1|2:0x27/3", "0x21/1|2:0x21/3", "0x22/1|2:0x22/3", "0x21/1|2:0x21/3", "0x27/1|2:0x27/3", "0x27/1|2:0x27/3", "0x20/2", "0x20/2", "0x27/1|2:0x27/3", "-", "0x20/2", "0x27/1|2:0x27/3"}, {}},
        {"version", Via::Usb, OpVersion, false, 1,
         {"0x20/2", "0x26/1", "0x26/1", "0x26/1", "0x22/1", "0x21/1", "0x22/1", "0x21/1", "0x26/1", "0x26/1", "0x20/2", "0x20/2", "0x26/1", "-", "0x20/2", "0x26/1"}, {}},
        {"version", Via::Wifi, OpVersion, false, 1,
         {"0x20/2", "0x27/1", "0x2A/1", "0x2A/1", "0x27/1", "0x20/2", "0x27/1", "0x27/1", "0x27/1", "0x27/1", "0x20/2", "0x20/2", "0x27/1", "-", "0x20/4", "0x27/1"},
         {{"lead", kWifiLead}}},
        {"version", Via::Spc, OpVersion, false, 1,
         {"0x20/2", "0x27/1", "0x2A/1", "0x2A/1", "0x27/1", "0x20/2", "0x22/1", "0x22/1", "0x27/1", "0x27/1", "0x20/2", "0x20/2", "0x27/1", "-", "0x20/2", "0x27/1"},
         {{"lead", kSpcLead}}},
        // The job queue (0x0503).
        {"queue", Via::Tcp, OpQueue, false, 1,
         {"0x20/2", "0x27/0xEE", "0x2A/0xEE", "0x2A/0xEE", "0x22/2", "0x21/0xEE", "0x22/2", "0x21/0xEE", "0x27/0xEE", "0x27/0xEE", "0x20/2", "0x20/2", "0x27/0xEE", "-", "0x20/2", "0x27/0xEE"}, {}},
        {"queue", Via::Usb, OpQueue, false, 1,
         {"0x20/2", "0x26/0xEE", "0x26/0xEE", "0x26/0xEE", "0x22/2", "0x21/0xEE", "0x22/2", "0x21/0xEE", "0x26/0xEE", "0x26/0xEE", "0x20/2", "0x20/2", "0x26/0xEE", "-", "0x20/2", "0x26/0xEE"}, {}},
        {"queue", Via::Wifi, OpQueue, false, 1,
         {"0x20/2", "0x27/0xEE", "0x2A/0xEE", "0x2A/0xEE", "0x27/0xEE", "0x20/2", "0x22/0xEE", "0x27/0xEE", "0x27/0xEE", "0x27/0xEE", "0x20/2", "0x20/2", "0x27/0xEE", "-", "0x20/2", "0x27/0xEE"},
         {{"lead", kWifiLead}}},
        // The ribbon information (0x040A, panel letter).
        {"ribbon", Via::Tcp, OpRibbon, false, 1,
         {"0x20/6", "0x27/0", "0x2A/0", "0x2A/0", "0x22/0", "0x21/0", "0x22/6", "0x21/0", "0x27/0", "0x27/0", "0x20/6", "0x20/6", "0x27/0", "-", "0x20/6", "0x27/0"}, {}},
        {"ribbon", Via::Usb, OpRibbon, false, 1,
         {"0x20/6", "0x26/0", "0x26/0", "0x26/0", "0x22/0", "0x21/0", "0x22/6", "0x21/0", "0x26/0", "0x26/0", "0x20/6", "0x20/6", "0x26/0", "-", "0x20/6", "0x26/0"}, {}},
        {"ribbon", Via::Wifi, OpRibbon, false, 1,
         {"0x20/6", "0x27/0", "0x2A/0", "0x2A/0", "0x27/0", "0x20/6", "0x22/6", "0x27/6", "0x27/0", "0x27/0", "0x20/6", "0x20/6", "0x27/0", "-", "0x20/6", "0x27/0"},
         {{"lead", kWifiLead}}},
        // Cancel of the oldest job (0x0301 with 1; the link is renewed around the printer's pause).
        {"cancel", Via::Tcp, OpCancel, false, 1,
         {"0x20/1", "0x27/0", "0x2A/0", "0x2A/0", "0x27/1", "0x21/1", "0x22/1", "0x21/1", "0x27/1", "0x27/1", "0x20/1", "0x20/1", "0x27/0", "-", "0x20/1", "0x27/0"}, {}},
        {"cancel", Via::Usb, OpCancel, false, 1,
         {"0x20/1", "0x26/0", "0x26/0", "0x26/0", "0x26/1", "0x21/1", "0x22/1", "0x21/1", "0x26/1", "0x26/1", "0x20/1", "0x20/1", "0x26/0", "-", "0x20/1", "0x26/0"}, {}},
        {"cancel", Via::Wifi, OpCancel, false, 1,
         {"0x20/1", "0x27/0", "0x2A/0", "0x2A/0", "0x27/1", "0x20/1", "0x22/1", "0x27/1", "0x27/1", "0x27/1", "0x20/1", "0x20/1", "0x27/0", "-", "0x20/1", "0x27/0"},
         {{"lead", kWifiLead}}},
        // Paper eject (0xE034 with 0).
        {"eject", Via::Tcp, OpEject, false, 1,
         {"0x20/1", "0x27/0", "0x2A/0", "0x2A/0", "0x27/1", "0x21/1", "0x22/1", "0x21/1", "0x27/1", "0x27/1", "0x20/1", "0x20/1", "0x27/0", "-", "0x20/1", "0x27/0"}, {}},
        {"eject", Via::Usb, OpEject, false, 1,
         {"0x20/1", "0x26/0", "0x26/0", "0x26/0", "0x26/1", "0x21/1", "0x22/1", "0x21/1", "0x26/1", "0x26/1", "0x20/1", "0x20/1", "0x26/0", "-", "0x20/1", "0x26/0"}, {}},
        {"eject", Via::Wifi, OpEject, false, 1,
         {"0x20/1", "0x27/0", "0x2A/0", "0x2A/0", "0x27/1", "0x20/1", "0x22/1", "0x27/1", "0x27/1", "0x27/1", "0x20/1", "0x20/1", "0x27/0", "-", "0x20/1", "0x27/0"},
         {{"lead", kWifiLead}}},
        // Paper cut (0xE029).
        {"cut", Via::Tcp, OpCut, false, 1,
         {"0x20/1", "0x27/0", "0x2A/0", "0x2A/0", "0x27/1", "0x21/1", "0x22/1", "0x21/1", "0x27/1", "0x27/1", "0x20/1", "0x20/1", "0x27/0", "-", "0x20/1", "0x27/0"}, {}},
        {"cut", Via::Usb, OpCut, false, 1,
         {"0x20/1", "0x26/0", "0x26/0", "0x26/0", "0x26/1", "0x21/1", "0x22/1", "0x21/1", "0x26/1", "0x26/1", "0x20/1", "0x20/1", "0x26/0", "-", "0x20/1", "0x26/0"}, {}},
        {"cut", Via::Wifi, OpCut, false, 1,
         {"0x20/1", "0x27/0", "0x2A/0", "0x2A/0", "0x27/1", "0x20/1", "0x22/1", "0x27/1", "0x27/1", "0x27/1", "0x20/1", "0x20/1", "0x27/0", "-", "0x20/1", "0x27/0"},
         {{"lead", kWifiLead}}},
        // The updater's engine (its relink limit of 60 s, its busy bound).
        {"updater ident", Via::Usb, OpUpdIdent, false, 1,
         {"0x20/1", "0x26/0", "0x26/0", "0x26/0", "0x22/0", "0x21/0", "0x22/0", "0x21/0", "0x26/0", "0x26/0", "0x20/1", "0x20/1", "0x26/0", "-", "0x20/1", "0x26/0"}, {}},
        {"updater ident", Via::Tcp, OpUpdIdent, false, 1,
         {"0x20/1", "0x27/0", "0x2A/0", "0x2A/0", "0x22/0", "0x21/0", "0x22/0", "0x21/0", "0x27/0", "0x27/0", "0x20/1", "0x20/1", "0x27/0", "-", "0x20/1", "0x27/0"}, {}},
        {"updater counter", Via::Usb, OpUpdCounter, false, 2,
         {"0x20/1", "0x26/0", "0x20/1", "0x26/0", "0x20/1", "0x20/1", "0x20/1", "0x20/1", "0x20/1", "0x20/1", "0x20/1", "0x20/1", "0x20/1", "-", "0x20/1", "0x26/0"}, {}},
        {"updater counter", Via::Tcp, OpUpdCounter, false, 2,
         {"0x20/5", "0x27/0", "0x20/5", "0x2A/0", "0x20/5", "0x20/5", "0x20/5", "0x20/5", "0x20/5", "0x20/5", "0x20/5", "0x20/5", "0x20/5", "-", "0x20/5", "0x27/0"}, {}},
        {"updater counter", Via::Spc, OpUpdCounter, false, 1,
         {"0x20/0x4D2", "0x27/0", "0x20/0x4D2", "0x2A/0", "0x20/0x4D2", "0x20/0x4D2", "0x20/0x4D2", "0x20/0x4D2", "0x20/0x4D2", "0x20/0x4D2", "0x20/0x4D2", "0x20/0x4D2", "0x20/0x4D2", "-", "0x20/0x4D2", "0x27/0"}, {}},
        // The updater's busy check: a relink during the check counts as busy (the printer was
        // away), a printer that does not come back is not waited for.
        {"updater busy", Via::Usb, OpUpdBusy, false, 1,
         {"0/1", "0/1", "1/1", "0/0", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "0/1", "1/1", "-", "0/1", "0/0"},
         {{"silent", kNotBusyWhenGone}, {"vanish", kNotBusyWhenGone}, {"refuse+vanish", kNotBusyWhenGone}}},
        {"updater busy", Via::Spc, OpUpdBusy, false, 1,
         {"0/1", "0/1", "0/1", "0/0", "0/1", "0/1", "0/1", "0/1", "0/1", "0/1", "1/1", "0/1", "0/1", "-", "0/1", "0/0"},
         {{"silent", kNotBusyWhenGone}, {"vanish", kNotBusyWhenGone}, {"late", kNotBusyWhenGone},
          {"very late", kNotBusyWhenGone}, {"refuse", kNotBusyWhenGone}, {"refuse+vanish", kNotBusyWhenGone}}},
        // Waiting while busy, with the status monitor's relink parameters: a failed query ends
        // the wait with its byte; busy for ever ends with the owner's cancel (0).
        {"wait busy", Via::Tcp, OpWaitBusy, false, 1,
         {"1/0", "0x27/0", "0x2A/0", "0x2A/0", "0x27/0", "0x21/0", "0x22/0", "0x21/0", "0x27/0", "0x27/0", "0/0", "1/0", "0x27/0", "-", "1/0", "39/0"}, {}},
        {"wait busy", Via::Usb, OpWaitBusy, false, 1,
         {"1/0", "0x26/0", "0x26/0", "0x26/0", "0x26/0", "0x21/0", "0x22/0", "0x21/0", "0x26/0", "0x26/0", "0/0", "1/0", "0x26/0", "-", "1/0", "38/0"}, {}},
        {"wait busy", Via::Spc, OpWaitBusy, false, 1,
         {"1/0", "1/1", "1/1", "1/1", "1/1", "1/0", "1/1", "1/1", "1/1", "1/1", "0/0", "1/0", "1/1", "-", "1/0", "1/1"},
         {{"silent", kSpcNotBusyWhenGone}, {"vanish", kSpcNotBusyWhenGone}, {"late", kSpcNotBusyWhenGone},
          {"very late", kSpcNotBusyWhenGone}, {"refuse", kSpcNotBusyWhenGone}, {"refuse+vanish", kSpcNotBusyWhenGone}}},
        // Two operations in a row on one link.
        {"version+queue", Via::Tcp, OpVersionThenQueue, false, 3,
         {"0x20/0x202", "0x27/0x1EE|2:0x27/0x3EE|3:0x27/0x2EE", "0x2A/0x1EE|2:0x2A/0x3EE|3:0x2A/0x2EE", "0x2A/0x1EE|2:0x2A/0x3EE|3:0x2A/0x2EE", "0x20/0x102|2:0x20/0x302|3:0x22/0x202", "0x20/0x102|2:0x20/0x302|3:0x21/0x2EE", "0x20/0x102|2:0x20/0x302|3:0x22/0x202", "0x20/0x102|2:0x20/0x302|3:0x21/0x2EE", "0x20/0x102|2:0x20/0x302|3:0x27/0x2EE", "0x27/0x1EE|2:0x27/0x3EE|3:0x27/0x2EE", "0x20/0x202", "0x20/0x202", "0x20/0x102|2:0x20/0x302|3:0x27/0x2EE", "-", "0x20/0x202", "0x2A/0x1EE|2:0x2A/0x3EE|3:0x27/0x2EE"},
         {}},
        {"version+queue", Via::Usb, OpVersionThenQueue, false, 2,
         {"0x20/0x202", "0x26/0x1EE|2:0x26/0x2EE", "0x16/0x1EE|2:0x26/0x2EE", "0x16/0x1EE|2:0x26/0x2EE", "0x20/0x102|2:0x22/0x202", "0x20/0x102|2:0x21/0x2EE", "0x20/0x102|2:0x22/0x202", "0x20/0x102|2:0x21/0x2EE", "0x20/0x102|2:0x26/0x2EE", "0x26/0x1EE|2:0x26/0x2EE", "0x20/0x202", "0x20/0x202", "0x20/0x102|2:0x26/0x2EE", "-", "0x20/0x202", "0x26/0x1EE|2:0x26/0x2EE"},
         {}},
        // The status monitor's recovery flows, each with links of its own (message boxes
        // answered with Cancel). Cutting: cut/"Warning" string; eject: result/ejected; OK: a bit
        // per command taken (1 the first, 2 the restart 0x0301/1)/the dialog's next action (0
        // ends, 2 again with the steps reset); cancel of an older job: cancel taken/offered.
        // Cutting: status, 0x0301/2, cut, then the cutter polls (WiFi: authentication first).
        {"cutting", Via::Tcp, OpFlowCut, false, 7,
         {"1/0", "1/0|1:0/279|2:0/279|3:0/0", "1/0|3:0/0", "1/0|1:0/279|2:0/279|3:0/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0|1:0/280", "1/0|3:0/0", "-", "1/0", "1/0|1:0/279|2:0/279|3:0/0"},
         {{"silent:3", kCutRelinkFailed}, {"vanish:3", kCutRelinkFailed}, {"silent:4,5,6,7", kCutPollFailed},
          {"vanish:4,5,6,7", kCutPollFailed}, {"refuse+vanish:3", kCutRelinkFailed}, {"vanish+back:3", kCutNotResent},
          {"refuse:3", kCutNotResent}}, true},
        {"cutting", Via::Usb, OpFlowCut, false, 7,
         {"1/0", "1/0|1:0/279|2:0/279|3:0/0", "1/0|3:0/0", "1/0|1:0/279|2:0/279|3:0/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0|1:0/280", "1/0|3:0/0", "-", "1/0", "1/0|1:0/279|2:0/279|3:0/0"},
         {{"silent:3", kCutRelinkFailed}, {"vanish:3", kCutRelinkFailed}, {"silent:4,5,6,7", kCutPollFailed},
          {"vanish:4,5,6,7", kCutPollFailed}, {"refuse+vanish:3", kCutRelinkFailed}, {"vanish+back:3", kCutNotResent},
          {"refuse:3", kCutNotResent}}, true},
        {"cutting", Via::Wifi, OpFlowCut, false, 8,
         {"1/0", "1/0|1:0/279|2:0/279|3:0/279|4:0/0", "1/0|4:0/0", "1/0|1:0/279|2:0/279|3:0/279|4:0/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0", "1/0|1:0/280|2:0/280", "1/0|4:0/0", "-", "1/0", "1/0|1:0/279|2:0/279|3:0/279|4:0/0"},
         {{"silent:4", kCutRelinkFailed}, {"vanish:4", kCutRelinkFailed}, {"vanish+back:4", kCutNotResent},
          {"refuse:4", kCutNotResent}, {"silent:5,6,7,8", kCutPollFailed},
          {"vanish:5,6,7,8", kCutPollFailed}, {"lead:1,2,3,4,5,6,7,8", kWifiLead}, {"length:1,2,3,4,5,6,7,8", kWifiLength},
          {"refuse+vanish:4", kCutRelinkFailed}}, true},
        // The walkthrough's eject on a network port (channel authentication, status, eject, its
        // busy wait, status).
        {"eject paper", Via::Tcp, OpFlowEject, false, 7,
         {"1/1", "1/1|1:1/0|2:1/0|3:1/0", "1/1|1:1/0|2:1/0", "1/1|1:1/0|2:1/0|3:1/0", "1/1|2:1/0", "1/1", "1/1|2:1/0", "1/1|2:1/0", "1/1", "1/1", "1/1", "0/1", "1/1|2:1/0", "-", "1/1", "1/1|1:1/0|2:1/0|3:1/0"},
         {{"silent:1,2,3", kEjectTrue}, {"vanish+back:1,2", kEjectTrue}, {"vanish:1,2,3", kEjectTrue}, {"short:2", kEjectTrue},
          {"length:2", kEjectTrue}, {"random:2", kEjectTrue}, {"refuse:2", kEjectTrue}, {"lead:1,2,3,4,5,6,7", kWifiLead},
          {"refuse+vanish:1,2,3", kEjectTrue}}, true, 0,
         {"--set", "wifi=1", "--set", "cover=1", "--set", "jam=0x030000"}},
        // OK's restart of the second choice (0x0301/1; WiFi: authentication first).
        {"ok restart", Via::Tcp, OpFlowRestart, false, 1,
         {"2/0", "0/0", "0/0", "0/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "0/0", "-", "2/0", "0/0"},
         {{"silent", kOkRelinkFailed}, {"vanish", kOkRelinkFailed}, {"refuse+vanish", kOkRelinkFailed},
          {"vanish+back", kRestartNotResent}, {"refuse", kRestartNotResent}}, true},
        {"ok restart", Via::Usb, OpFlowRestart, false, 1,
         {"2/0", "0/0", "0/0", "0/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "0/0", "-", "2/0", "0/0"},
         {{"silent", kOkRelinkFailed}, {"vanish", kOkRelinkFailed}, {"refuse+vanish", kOkRelinkFailed},
          {"vanish+back", kRestartNotResent}, {"refuse", kRestartNotResent}}, true},
        {"ok restart", Via::Wifi, OpFlowRestart, false, 2,
         {"2/0", "0/0", "0/0", "0/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0", "2/0|2:0/0", "-", "2/0", "0/0"},
         {{"silent:1,2", kOkRelinkFailed}, {"vanish:1,2", kOkRelinkFailed}, {"refuse+vanish:1,2", kOkRelinkFailed},
          {"vanish+back:1,2", kRestartNotResent}, {"refuse:2", kRestartNotResent}}, true},
        // The special recoveries of a stuck platen (0xE007 or, on models 1, 2, 13 and 15, 0xE006,
        // then the restart) and of the platen cam on model 12 (alert 0x0403, 0xE013, restart,
        // the status read with its busy waits).
        {"ok 0xE007", Via::Usb, OpFlowPlaten, false, 2,
         {"3/0", "0/0|2:1/0", "3/0|1:2/0|2:1/0", "0/0|2:1/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0|1:2/0|2:1/0", "-", "3/0", "0/0|2:1/0"},
         {{"silent:1,2", kOkRelinkFailed}, {"vanish:1,2", kOkRelinkFailed}, {"refuse+vanish:1,2", kOkRelinkFailed},
          {"vanish+back:1,2", kRestartNotResent}, {"refuse:1,2", kRestartNotResent}}, true},
        {"ok 0xE006", Via::Usb, OpFlowPlaten, false, 2,
         {"3/0", "0/0|2:1/0", "3/0|1:2/0|2:1/0", "0/0|2:1/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0|1:2/0|2:1/0", "-", "3/0", "0/0|2:1/0"},
         {{"silent:1,2", kOkRelinkFailed}, {"vanish:1,2", kOkRelinkFailed}, {"refuse+vanish:1,2", kOkRelinkFailed},
          {"vanish+back:1,2", kRestartNotResent}, {"refuse:1,2", kRestartNotResent}}, true, 1},
        {"ok 0xE007", Via::Tcp, OpFlowPlaten, false, 2,
         {"3/0", "0/0|2:1/0", "3/0|1:2/0|2:1/0", "0/0|2:1/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0|1:2/0|2:1/0", "-", "3/0", "0/0|2:1/0"},
         {{"silent:1,2", kOkRelinkFailed}, {"vanish:1,2", kOkRelinkFailed}, {"refuse+vanish:1,2", kOkRelinkFailed},
          {"vanish+back:1,2", kRestartNotResent}, {"refuse:1,2", kRestartNotResent}}, true, 20},
        {"ok 0xE013", Via::Usb, OpFlowPlatenCam, false, 6,
         {"3/0", "3/2|1:0/2|2:0/2|3:1/2", "3/0|2:2/0|3:1/0", "3/2|1:0/2|2:0/2|3:1/2", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0", "3/0|2:2/0|3:1/0", "-", "3/0", "3/2|1:0/0|2:0/2|3:1/2"},
         {{"vanish+back:2,3", kRestartNotResent}, {"refuse:2,3", kRestartNotResent}}, true, 12, {"--alert", "0x0403 0x008008"}},
        // The device error flow of a card printer: the queue read, the cancel, its busy wait.
        // OK on a card jam re-reads the alert (code: the 0x0405 frames taken; state 1: shown
        // again). The jammed printer keeps its dialog unless the read failed for good or the
        // printer now reports another state (alert).
        {"ok card jam", Via::Tcp, OpFlowRecheck, false, 1,
         {"1/1", "0/0", "1/1", "0/0", "2/1", "2/1", "2/1", "2/1", "1/1", "1/1", "1/1", "1/0", "1/1", "-", "2/1", "0/0"},
         {{"silent", kRecheckFailed}, {"vanish", kRecheckFailed}, {"refuse+vanish", kRecheckFailed}}, true, 20, {"--set", "jam=0x030000"}},
        {"ok card jam", Via::Usb, OpFlowRecheck, false, 1,
         {"1/1", "0/0", "1/1", "0/0", "2/1", "2/1", "2/1", "2/1", "2/1", "2/1", "1/1", "1/0", "1/1", "-", "2/1", "0/0"},
         {{"silent", kRecheckFailed}, {"vanish", kRecheckFailed}, {"refuse+vanish", kRecheckFailed}}, true, 20,
         {"--set", "jam=0x030000"}},
        {"cancel older job", Via::Tcp, OpFlowCancelOld, false, 4,
         {"1/1", "0/0|2:0/1|3:1/1|4:1/1", "1/1|1:0/0", "0/0|2:0/1|3:1/1|4:1/1", "1/1|1:0/0", "1/1|1:0/0", "1/1|1:0/0", "1/1|1:0/0", "1/1", "1/1", "1/1", "1/1", "1/1|1:0/0", "-", "1/1", "0/0|2:0/1|3:1/1|4:1/1"},
         {{"silent:2,3", kCancelAfter}, {"vanish:2,3", kCancelAfter}, {"refuse+vanish:2,3", kCancelAfter}}, true, 20},
        {"cancel older job", Via::Usb, OpFlowCancelOld, false, 4,
         {"1/1", "0/0|2:0/1|3:1/1|4:1/1", "1/1|1:0/0", "0/0|2:0/1|3:1/1|4:1/1", "1/1|1:0/0", "1/1|1:0/0", "1/1|1:0/0", "1/1|1:0/0", "1/1|1:0/0", "1/1|1:0/0", "1/1", "1/1", "1/1|1:0/0", "-", "1/1", "0/0|2:0/1|3:1/1|4:1/1"},
         {{"silent:2,3", kCancelAfter}, {"vanish:2,3", kCancelAfter}, {"refuse+vanish:2,3", kCancelAfter}}, true, 20},
        // vumoctl's commands (exit status / the command's result; the WiFi rows' first frame is
        // the channel's authentication, whose result is not used).
        // A printer that has not answered one exchange is given 30 s of relink, then reported
        // unreachable; a reply five time-outs late to the very first frame comes within that
        // bound, and the relinked printer's status is read.
        {"vumoctl status", Via::Tcp, CtlStatus, true, 3,
         {"0/0", "1/63", "0/0", "1/63", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/63", "0/0", "-", "0/0", "1/0x3F"},
         {{"busy:1,2,3", kVumoctlBusy}}},
        {"vumoctl status", Via::Usb, CtlStatus, true, 3,
         {"0/0", "1/63", "0/0", "1/63", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/63", "0/0", "1/-", "0/0", "1/0x3F"},
         {{"busy:1,2,3", kVumoctlBusy}}},
        {"vumoctl status", Via::Wifi, CtlStatus, true, 3,
         {"0/0", "1/63", "0/0", "1/63", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/63", "0/0", "-", "0/0", "1/0x3F"},
         {{"busy:1,2,3", kVumoctlBusy}}},
        {"vumoctl wait-busy", Via::Tcp, CtlWaitBusy, true, 1,
         {"0/1", "1/0x27", "1/0x2A", "1/0x2A", "1/0x27", "1/0x21", "1/0x22", "1/0x21", "1/0x27", "1/0x27", "1/0", "0/1", "1/0x27", "-", "0/1", "1/0x27"},
         {}},
        {"vumoctl alert", Via::Tcp, CtlAlert, true, 1,
         {"0/0", "1/63", "0/0", "1/63", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/63", "0/0", "-", "0/0", "1/0x3F"}, {}},
        {"vumoctl alert", Via::Usb, CtlAlert, true, 1,
         {"0/0", "1/63", "0/0", "1/63", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/63", "0/0", "1/-", "0/0", "1/0x3F"}, {}},
        {"vumoctl version", Via::Tcp, CtlVersion, true, 2,
         {"0/0x20", "1/0x27", "1/0x2A", "1/0x2A", "1/0x22|2:1/0x27", "1/0x21", "1/0x22", "1/0x21", "1/0x27", "1/0x27", "0/0x20", "0/0x20", "1/0x27", "-", "0/0x20", "1/0x27"},
         {}},
        {"vumoctl version", Via::Usb, CtlVersion, true, 1,
         {"0/0x20", "1/0x26", "1/0x26", "1/0x26", "1/0x22", "1/0x21", "1/0x22", "1/0x21", "1/0x26", "1/0x26", "0/0x20", "0/0x20", "1/0x26", "1/-", "0/0x20", "1/0x26"},
         {}},
        {"vumoctl version", Via::Wifi, CtlVersion, true, 2,
         {"0/0x20", "1/0x27", "1/0x2A", "1/0x2A", "0/0x20|2:1/0x27", "0/0x20", "0/0x20|2:1/0x27", "0/0x20|2:1/0x27", "0/0x20|2:1/0x27", "1/0x27", "0/0x20", "0/0x20", "0/0x20|2:1/0x27", "-", "0/0x20", "1/0x2A|2:1/0x27"},
         {{"lead:1,2", kWifiLead}}},
        {"vumoctl queue", Via::Tcp, CtlQueue, true, 1,
         {"0/0x20", "1/0x27", "1/0x2A", "1/0x2A", "1/0x22", "1/0x21", "1/0x22", "1/0x21", "1/0x27", "1/0x27", "0/0x20", "0/0x20", "1/0x27", "-", "0/0x20", "1/0x27"},
         {}},
        // vumoctl watch's poll: version, status (read as the status check reads it, without
        // its resume), ribbon, queue, counter. A failed exchange shows the printer as gone,
        // except the counter's, which not every model answers: the state stands without it.
        {"vumoctl watch", Via::Tcp, CtlWatchPoll, true, 7,
         {"0/0", "4/0x27|6:0/0|7:0/0", "4/0x2A|6:0/0|7:0/0", "4/0x2A|6:0/0|7:0/0", "4/0x22|2:4/0x27|3:4/0x27|6:0/0|7:0/0", "4/0x21|6:0/0|7:0/0", "4/0x22|6:0/0|7:0/0", "4/0x21|6:0/0|7:0/0", "4/0x27|6:0/0|7:0/0", "4/0x27|6:0/0|7:0/0", "0/0|1:1/0|2:1/0|3:1/0", "0/0|1:3/0x0302|2:3/0x0302|3:3/0x0302", "4/0x27|6:0/0|7:0/0", "-", "0/0", "4/0x27|6:0/0|7:0/0"},
         {}},
        {"vumoctl watch", Via::Usb, CtlWatchPoll, true, 6,
         {"0/0", "4/0x26|5:0/0|6:0/0", "4/0x26|5:0/0|6:0/0", "4/0x26|5:0/0|6:0/0", "4/0x22|2:4/0x26|5:0/0|6:0/0", "4/0x21|5:0/0|6:0/0", "4/0x22|5:0/0|6:0/0", "4/0x21|5:0/0|6:0/0", "4/0x26|5:0/0|6:0/0", "4/0x26|5:0/0|6:0/0", "0/0|1:1/0|2:1/0", "0/0|1:3/0x0302|2:3/0x0302", "4/0x26|5:0/0|6:0/0", "2/0", "0/0", "4/0x26|5:0/0|6:0/0"},
         {}},
        {"vumoctl watch", Via::Spc, CtlWatchPoll, true, 4,
         {"0/0", "4/0x27|4:0/0", "4/0x2A|4:0/0", "4/0x2A|4:0/0", "4/0x27|4:0/0", "0/0", "4/0x22|4:0/0", "4/0x22|4:0/0", "4/0x27|4:0/0", "4/0x27|4:0/0", "2/0|3:0/0|4:0/0", "3/0x0302|4:0/0", "4/0x27|4:0/0", "-", "0/0", "4/0x27|4:0/0"},
         {{"lead:1,2,3,4", kSpcLead}}},
        // The watch across polls (see WatchAcrossPolls): the frames of the faulted poll (the
        // version is not asked again), the whole run's in the fault-free column.
        {"vumoctl watch 3 polls", Via::Tcp, CtlWatch3, true, 5,
         {"0/0", "4/0|4:0/0|5:0/0", "4/0|4:0/0|5:0/0", "4/4|4:0/4|5:0/4", "4/0|4:0/0|5:0/0", "4/0|4:0/0|5:0/0", "4/0|4:0/0|5:0/0", "4/0|4:0/0|5:0/0", "4/0|4:0/0|5:0/0", "4/0|4:0/0|5:0/0", "0/0|1:1/0", "0/3|1:3/3", "4/0|4:0/0|5:0/0", "-", "0/0", "4/0|4:0/0|5:0/0"}, {}, false, 0, {}, true, 17},
        {"vumoctl watch 2 polls", Via::Spc, CtlWatch2, true, 3,
         {"0/0", "4/4|3:0/0", "4/4|3:0/0", "4/4|3:0/0", "4/4|3:0/0", "0/0", "4/4|3:0/0", "4/4|3:0/0", "4/4|3:0/0", "4/4|3:0/0", "0/0|1:2/2", "3/3|3:0/0", "4/4|3:0/0", "-", "0/0", "4/4|3:0/0"}, {{"lead:1,2,3", kSpcLead}}, false, 0, {}, true, 7},
        // vumoctl wait-busy on an Spc printer: the busy check answers "not busy" when the status
        // read failed (the library's rule), but the program could not read the printer and says so.
        {"vumoctl wait-busy", Via::Spc, CtlWaitBusy, true, 1,
         {"0/1", "1/0x27", "0/1", "1/0x2A", "0/1", "0/1", "0/1", "0/1", "0/1", "0/1", "1/0", "0/1", "0/1", "-", "0/1", "1/0x2A"}, {}},
        {"vumoctl raw cut", Via::Tcp, CtlCut, true, 1,
         {"0/0x20", "1/0x27", "1/0x2A", "1/0x2A", "1/0x27", "1/0x21", "1/0x22", "1/0x21", "1/0x27", "1/0x27", "0/0x20", "0/0x20", "1/0x27", "-", "0/0x20", "1/0x27"},
         {}},
        {"vumoctl raw cut", Via::Usb, CtlCut, true, 1,
         {"0/0x20", "1/0x26", "1/0x26", "1/0x26", "1/0x26", "1/0x21", "1/0x22", "1/0x21", "1/0x26", "1/0x26", "0/0x20", "0/0x20", "1/0x26", "1/-", "0/0x20", "1/0x26"},
         {}},
    };
    return rows;
}
// clang-format on

struct Cell {
    size_t row;
    size_t fault;
    int step; // 1-based frame the fault fires at; 0 for the fault-free column
};

std::vector<Cell> AllCells()
{
    std::vector<Cell> cells;
    for (size_t r = 0; r < Table().size(); ++r)
        for (size_t f = 0; f < kFaultCount; ++f) {
            if (f == kSecondOpen) {
                if (Table()[r].process && Table()[r].via == Via::Usb) cells.push_back({r, f, 0});
                continue;
            }
            if (f == 0) {
                cells.push_back({r, f, 0});
                continue;
            }
            for (int k = 1; k <= Table()[r].frames; ++k) cells.push_back({r, f, k});
        }
    return cells;
}

// The expected "V" or "V/S" of a cell.
std::string Expected(const Cell& c)
{
    const char* spec = Table()[c.row].expect[c.fault];
    return spec ? vumo::test::faults::ExpectedAt(spec, c.step) : "(none in the table)";
}

// "V/S": the result and the state the caller is left with ("-" for a state the program's
// output does not have). An entry without the state matches nothing.
bool Matches(const std::string& expected, const Outcome& o, bool codeOnly = false)
{
    const size_t slash = expected.find('/');
    if (slash == std::string::npos) return false;
    const long code = std::strtol(expected.substr(0, slash).c_str(), nullptr, 0);
    if (code != o.code) return false;
    if (codeOnly) return true;
    const std::string state = expected.substr(slash + 1);
    return state == "-" ? o.state == -1 : std::strtol(state.c_str(), nullptr, 0) == o.state;
}

int CountDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The printer's history in a report line, at most 400 characters of it.
std::string Vis(std::string s)
{
    if (s.size() > 400) s.replace(400, std::string::npos, "...");
    return s;
}

// ---- Results, printed and written at the end ---------------------------------------------

struct CellResult {
    Cell cell;
    bool wrong = false, slow = false;
    std::string expected, got, why;
    std::string open; // why the cell is open (a known fault), "" for the others
    double seconds = 0;
};

// Cells whose fault the code does not guard against yet, or that no host can see. They are run
// and reported apart as open, each with its reason; one that comes out right fails, so the list
// follows the code. Open now: the WiFi channel's firmware version item cut short by printer-sim
// inside a whole item (its length byte, the only length it has, announces the shorter text):
// nothing in the reply tells the shorter text from the printer's own, so the column's fault is
// a whole reply of another version there.
const char* OpenReason(const std::string& name)
{
    static const char kWholeItem[] = "the version item announces its own length and carries it whole: a text cut "
                                     "inside the item cannot be told from the printer's own by any field of the reply";
    static const std::map<std::string, const char*> open = {
        {"version_wifi_short_payload_f1", kWholeItem},
        {"vumoctl_version_wifi_short_payload_f2", kWholeItem},
    };
    const auto it = open.find(name);
    return it == open.end() ? nullptr : it->second;
}
std::vector<CellResult>& Results()
{
    static std::vector<CellResult> r;
    return r;
}

std::string CellName(const Cell& c)
{
    const Row& row = Table()[c.row];
    return vumo::test::faults::CellNameOf(std::string(row.op) + "_" + ViaName(row.via) + "_" + kFaults[c.fault].name,
                                          c.step);
}

// A row's mark names its fault column and the frames it holds for: "fault:2,3" (a row of one
// frame may leave the frame out). The reasoning of the cell's mark, nullptr for none.
const char* PartNote(const Cell& c)
{
    const Row& row = Table()[c.row];
    const std::string name = kFaults[c.fault].name;
    for (const auto& [fault, why] : row.parts) {
        const std::string mark = fault;
        if (mark == name && row.frames == 1) return why;
        if (mark.rfind(name + ":", 0) != 0) continue;
        std::istringstream frames(mark.substr(name.size() + 1));
        std::string f;
        while (std::getline(frames, f, ','))
            if (std::atoi(f.c_str()) == c.step) return why;
    }
    return nullptr;
}

// Writes every cell run to $VUMO_FAULTS_OUT as JSON (scripts/faults merges the shards and
// prints the matrix from it).
class MatrixReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        const auto& results = Results();
        const char* out = std::getenv("VUMO_FAULTS_OUT");
        if (results.empty() || !out || !*out) return;
        std::vector<std::string> columns, rows;
        for (const Fault& f : kFaults) columns.push_back(f.name);
        for (const Row& r : Table()) rows.push_back(std::string(r.op) + "/" + ViaName(r.via));
        std::vector<vumo::test::faults::CellRecord> cells;
        for (const auto& cr : results) {
            const char* part = PartNote(cr.cell);
            cells.push_back({cr.cell.row, cr.cell.fault, cr.cell.step, CellName(cr.cell), cr.expected, cr.got, cr.why,
                             part ? part : "", cr.wrong, cr.slow, cr.seconds, cr.open});
        }
        vumo::test::faults::WriteMatrixJson(out, columns, rows, cells);
    }
};
const auto* const g_report = ::testing::AddGlobalTestEnvironment(new MatrixReport);

// ---- The cell ------------------------------------------------------------------------------

class FaultMatrix : public ::testing::TestWithParam<Cell> {
public:
    static void SetUpTestSuite()
    {
        s_dir = vumo::test::MakeTempDir("fault_matrix_");
        // The I/O right's lock files lie apart from the device files' holds, so that printer-sim
        // sees exactly the hosts' rights in them.
        std::filesystem::create_directories(s_dir + "/locks");
        setenv("VUMO_LOCK_DIR", (s_dir + "/locks").c_str(), 1);
        setenv("VUMO_LOG_DIR", s_dir.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        Pool().Stop();
        std::filesystem::remove_all(s_dir);
    }
    static std::string s_dir;
    static vumo::test::faults::CellPool<Cell>& Pool();
};
std::string FaultMatrix::s_dir;

std::vector<std::string> SimArgs(const Row& row, const std::string& device)
{
    const Via via = row.via;
    std::vector<std::string> a = {"--model",      std::to_string(RowModel(row)),
                                  "--time-scale", std::to_string(int(kScale)),
                                  "--set",        "version=2.05",
                                  "--set",        "region=17",
                                  "--set",        "wifi-version=3.02",
                                  "--set",        "spc-version=012A",
                                  "--set",        "spc-counter=1234",
                                  "--job",        "7:3",
                                  "--job",        "9:1",
                                  "--alert",      "0x040A 0x080103 panel M"};
    if (via == Via::Usb) {
        a.push_back("--pty");
        a.push_back(device);
    }
    a.insert(a.end(), row.simExtra.begin(), row.simExtra.end());
    return a;
}

// Runs one cell in the cell's own process: its fields are what it got, what is wrong with it
// and its real time.
void RunCell(const Cell& cell, const std::string& dir, std::vector<std::string>& fields)
{
    const Row& row = Table()[cell.row];
    const Fault& fault = kFaults[cell.fault];
    const std::string device = dir + "/printer-" + CellName(cell);

    SimProcess sim;
    std::vector<std::string> args = SimArgs(row, device);
    args.push_back("--io-right");
    args.push_back(dir + "/locks");
    ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, args));
    const int fdsBefore = CountDescriptors();

    CellResult cr;
    cr.cell = cell;
    cr.expected = Expected(cell);
    std::string why;
    auto add = [&why](const std::string& w) { why += (why.empty() ? "" : ", ") + w; };
    {
        ScaledClock clock;
        LinkServices services;
        services.clock = &clock;
        services.namedMutexes = RecordingMutexOf;
        std::unique_ptr<CUsbLink> link;
        DWORD dwOpen = 0;
        if (row.via == Via::Usb) {
            link = std::make_unique<CUsbLink>(nullptr, nullptr, device.c_str(), services);
            CopyLinkText(link->m_szSymbolicLink, device);
        } else {
            link = std::make_unique<CUsbLink>(nullptr, nullptr, "", services);
            link->m_bUseTcpip = 1;
            CopyLinkText(link->m_szIP, "127.0.0.1");
            link->m_nPort = sim.Port();
        }
        link->m_dwModelSN = RowModel(row);
        link->SetTimeOuts(kTimeoutMs, kTimeoutMs);
        // Prepared as the error flows prepare theirs. A row that runs vumoctl keeps this link
        // closed: it only names the I/O right to check.
        BYTE bCancel = 0, bRelinked = 0;
        std::unique_ptr<CKalCmd> kal;
        // A flow finds the printer by its name: the port of a network printer, or the device file.
        vumo::test::FakeRegistry registry;
        if (row.flow) {
            const std::string printers =
                std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter;
            // A driver name the catalogue does not know: the port is the simulator's, the
            // flows go by the job's model.
            registry.SetString(printers, "Printer Driver", "Vumo Sim Network");
            registry.SetString(printers, "Port", row.via == Via::Usb ? "USB001" : "IP_127.0.0.1");
            const std::string port =
                "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1";
            registry.SetString(port, "IPAddress", "127.0.0.1");
            registry.SetDword(port, "PortNumber", uint32_t(sim.Port()));
        }
        if (!row.process && !row.flow) {
            dwOpen = link->OpenUsb();
            ASSERT_EQ(dwOpen, 0u) << "open";
            kal = std::make_unique<CKalCmd>(link.get());
            kal->m_bAlign64 = UsesAlign64Frames(link->m_dwModelSN);
            if (std::strncmp(row.op, "updater", 7) == 0) {
                // As the updater prepares its engine: no relink parameters (60 s), its busy bound.
                kal->m_bUpdater = 1;
                kal->m_dwBusyWaitLimitMs = 300000;
            } else {
                kal->SetRelinkParams(4, 5, &bCancel, &bRelinked);
            }
            if (row.via == Via::Wifi) kal->SwitchToWifi();
        }

        ASSERT_EQ(sim.Control("history-clear"), "ok");
        if (cell.fault != 0 && cell.fault != kSecondOpen && !row.setsFault) {
            const std::string spec =
                std::string("fault ") + fault.kind + " at " + std::to_string(cell.step) + " " + fault.args;
            ASSERT_EQ(sim.Control(spec), "ok") << spec;
            if (fault.secondKind) {
                const char* args = row.process && fault.processSecondArgs ? fault.processSecondArgs : fault.secondArgs;
                const std::string second =
                    std::string("fault ") + fault.secondKind + " at " + std::to_string(cell.step + 1) + " " + args;
                ASSERT_EQ(sim.Control(second), "ok") << second;
            }
        }
        // Another process's open of the device file: the hold the printer-class driver keeps.
        int holder = -1;
        if (cell.fault == kSecondOpen) {
            holder = ::open((device + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        const long exchangesBefore = sim.Stat("exchanges");
        Ctx ctx{row.process || row.flow ? nullptr : link.get(), kal.get(), sim, row.via, device};
        ctx.model = RowModel(row);
        ctx.clock = &clock;
        ctx.registry = &registry;
        ctx.fault = &fault;
        ctx.step = cell.step;
        ctx.dir = dir;
        ctx.relinked = &bRelinked;
        clock.Arm(&bCancel);
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome o = row.run(ctx);
        cr.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cr.got = o.got;
        cr.slow = cr.seconds > kRealCapSec;
        // $VUMO_FAULTS_RESULTS: each cell's result and state, one line each (for writing tables).
        if (const char* results = std::getenv("VUMO_FAULTS_RESULTS")) {
            std::ofstream(results, std::ios::app) << CellName(cell) << " " << o.code << " " << o.state << "\n";
        }

        if (!Matches(cr.expected, o))
            add(Has(cr.expected, "/") ? "result" : "the table's entry states no caller state");
        if (!o.effect) add("success without the effect");
        if (holder >= 0) ::close(holder);
        const long frames = sim.Stat("exchanges") - exchangesBefore;
        if (cell.fault == kSecondOpen && frames != 0) add("a refused open sent " + std::to_string(frames) + " frames");
        if (cell.fault == 0 && frames != (row.exchange ? row.exchange : row.frames))
            add("exchange of " + std::to_string(frames) + " frames");
        // The second fault of a two-fault column fires only when the operation sends another frame.
        const long fired = o.fired >= 0 ? o.fired : sim.Stat("faults-fired");
        if (cell.fault != 0 && cell.fault != kSecondOpen && (fired < 1 || fired > (fault.secondKind ? 2 : 1)))
            add("fault never fired");

        // What the host sent, taken or not.
        const auto offered = OfferedFrames(sim);
        const bool channel = RowUsesChannel(row);
        const std::string judged = JudgeOffered(ctx, offered, channel);
        if (!judged.empty()) add(judged);
        // The printer's effects: none twice, none its state forbade.
        if (row.flow) {
            const std::string effects = EffectsProblem(sim.Control("effects"));
            if (!effects.empty()) add(effects);
        }
        const bool watch = row.run == CtlWatchPoll || row.run == CtlWatch2 || row.run == CtlWatch3;
        // A reply cut short of its payload is never taken: a reading's result as the fault-free
        // one must rest on the same command answered whole after it (asked again). (A flow's
        // result may be its failure handling's, equal by chance: its effects are judged instead.)
        if (std::strcmp(fault.name, "short payload") == 0 && !row.flow &&
            Matches(Table()[cell.row].expect[0], o, true)) {
            for (size_t i = 0; i < offered.size(); ++i) {
                if (offered[i].fate != "garbled") continue;
                bool again = false;
                for (size_t j = i + 1; j < offered.size(); ++j)
                    again = again || (offered[j].command == offered[i].command && Answered(ctx, offered[j], channel));
                if (!again)
                    add("the result rests on the reply to frame " + std::to_string(i + 1) + " (" + offered[i].command +
                        "), short of its payload");
            }
        }
        if (row.process && !watch && o.code == 0 && SuccessOnUnreadPrinter(ctx, offered, channel))
            add("exit status 0 although the printer answered nothing after its reply was lost");
        if (row.process && !o.left.empty()) add("the program left descriptors open: " + o.left);

        // The I/O right: free again, as another opener finds it, and as the links' own
        // mutexes counted it (also those of links already gone).
        const std::string name = link->MutexName();
        if (!name.empty()) {
            uint32_t err = 0;
            auto other = vumo::platform::OpenNamedMutex(name, err);
            if (!other || !other->Wait(0))
                add("I/O right held");
            else
                other->Release();
        }
        if (g_right.held != 0) add("I/O right held " + std::to_string(g_right.held) + " times after the operation");
        if (g_right.droppedHeld != 0) add("a link went with its I/O right held");
        if (!why.empty() && (row.flow || row.process)) add("[offered: " + Vis(OfferedText(offered)) + "]");
    }
    const int fdsAfter = CountDescriptors();
    if (fdsAfter != fdsBefore) add(std::to_string(fdsAfter - fdsBefore) + " descriptors left");
    sim.Stop();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", cr.seconds);
    fields = {cr.got, why, seconds};
}

std::vector<std::string> CellFields(const Cell& cell)
{
    std::vector<std::string> f;
    RunCell(cell, FaultMatrix::s_dir, f);
    return f;
}

void CellLeaked(const Cell& cell)
{
    for (CellResult& cr : Results())
        if (cr.cell.row == cell.row && cr.cell.fault == cell.fault && cr.cell.step == cell.step)
            vumo::test::faults::MarkLeaked(cr, CellName(cell));
}

// The cells one after another in a worker process (a cell's own process and leak check would
// cost more than most cells).
vumo::test::faults::CellPool<Cell>& FaultMatrix::Pool()
{
    static vumo::test::faults::CellPool<Cell> pool(CellFields, CellLeaked);
    return pool;
}

TEST_P(FaultMatrix, Cell)
{
    const Cell& cell = GetParam();
    CellResult cr;
    cr.cell = cell;
    cr.expected = Expected(cell);
    const auto run = Pool().Run(cell, kCellBoundSec);
    std::string why = run.why;
    const bool record = run.ended && run.fields.size() >= 3;
    if (record) {
        cr.got = run.fields[0];
        why = run.fields[1];
        cr.seconds = std::strtod(run.fields[2].c_str(), nullptr);
    } else {
        cr.got = "-";
        cr.seconds = run.seconds;
    }
    for (size_t i = 3; i < run.fields.size(); ++i) why += (why.empty() ? "" : ", ") + run.fields[i];
    if (why.empty() && !record) why = "the cell's process handed over no record";
    cr.slow = cr.seconds > kRealCapSec || run.killed;
    if (const char* open = OpenReason(CellName(cell))) {
        cr.open = open;
        if (why.empty()) {
            why = "listed as open, but right now: take it off the list of open cells";
        } else {
            cr.open += ": " + why;
            why.clear();
        }
    }
    cr.why = why;
    cr.wrong = !why.empty();
    Results().push_back(cr);

    EXPECT_TRUE(why.empty()) << CellName(cell) << ": expected " << cr.expected << ", got " << cr.got << ": " << why;
    EXPECT_FALSE(cr.slow) << CellName(cell) << " took " << cr.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(All, FaultMatrix, ::testing::ValuesIn(AllCells()),
                         [](const ::testing::TestParamInfo<Cell>& i) { return CellName(i.param); });

} // namespace
