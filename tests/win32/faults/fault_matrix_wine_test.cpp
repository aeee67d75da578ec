// The fault matrix for what only the Windows code does: the device file backend (overlapped
// ReadFile/WriteFile, CancelIo, time-outs) on a path opened directly, and the updater's link
// opened through the device-interface enumeration, against printer-sim behind a pseudo-terminal
// that the prefix's interface path leads to; the status monitor's status check with its relink
// through that path, and the updater's download with its restart wait over the real SetupDi
// enumeration, device files and named mutexes. Each cell sets one fault through the simulator's
// control port and checks the result written in the table, the real-time bound, that nothing
// the printer did not answer is reported as done, that the I/O right is free afterwards and
// that no handle is left open.
//
// Bound: a watchdog thread, apart from the cells, ends the process when a cell runs past its cap
// and a margin, after naming it ("wrong: ROW / COLUMN: no end ..." and "resume at N");
// fault_matrix_wine.sh then goes on with the next cell in a new process.
//
// Time: the relink's pauses and the updater's waits go through a clock that runs as fast as
// the simulator's (20 times real time), so a relink pass of 80 s or a restart wait of 30
// attempts takes seconds; read and write time-outs stay real.
#include "fwupdater/model/update_device.h"
#include "link/kal_cmd.h"
#include "link/maint_codes.h"
#include "link/usb_link.h"
#include "platform/clock.h"
#include "platform/wide_text.h"
#include "tests/unit/fwupdater/package_fixture.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <winsock2.h>
#include <windows.h>

using vumo::link::CKalCmd;
using vumo::link::CMD_OLD_DATA;
using vumo::link::CUsbLink;
using vumo::link::OPEN_OK;
using vumo::link::UPDATER_ENUM_FLAGS;

namespace {

constexpr DWORD kTimeOutMs = 1000; // read and write time-out of every cell's link

// Simulated seconds per real second: printer-sim's --time-scale in fault_matrix_wine.sh.
constexpr double kSimScale = 20;

// The system clock, running as fast as the simulator's: sleeps are kSimScale times shorter
// and elapsed time kSimScale times longer.
class ScaledClock final : public vumo::platform::IClock {
public:
    ScaledClock() : origin_(vumo::platform::SystemClock().NowMs()) { }
    uint64_t NowMs() override
    {
        return origin_ + uint64_t(double(vumo::platform::SystemClock().NowMs() - origin_) * kSimScale);
    }
    void SleepMs(uint32_t ms) override { vumo::platform::SystemClock().SleepMs(uint32_t(double(ms) / kSimScale)); }
    vumo::platform::WallTime LocalNow() override { return vumo::platform::SystemClock().LocalNow(); }

private:
    uint64_t origin_;
};

// One line to printer-sim's control port over Winsock; the reply line, or "" when it failed.
std::string SimControl(const std::string& line)
{
    const char* port = std::getenv("VUMO_SIM_CONTROL");
    if (!port) return {};
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    std::string reply;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(u_short(std::atoi(port)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        DWORD tmo = 10000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&tmo), sizeof tmo);
        const std::string out = line + "\n";
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            send(s, out.data(), int(out.size()), 0) == int(out.size())) {
            char c;
            while (recv(s, &c, 1, 0) == 1 && c != '\n')
                if (c != '\r') reply += c;
        }
        closesocket(s);
    }
    WSACleanup();
    return reply;
}

// The value of `key=` in printer-sim's `stats` line ("" when absent).
std::string StatsValue(const std::string& key)
{
    const std::string stats = SimControl("stats");
    const size_t at = stats.find(key + "=");
    if (at == std::string::npos) return {};
    const size_t end = stats.find_first_of(" ,", at);
    return stats.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

std::string DevicePath()
{
    const char* p = std::getenv("VUMO_SIM_PATH");
    return p ? p : "";
}

// Waits until the device path opens again (a device that vanished comes back as a new one).
bool DeviceBack()
{
    for (int i = 0; i < 100; ++i) {
        HANDLE h = CreateFileA(DevicePath().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return true;
        }
        Sleep(50);
    }
    return false;
}

// True when another thread takes the named I/O right of an open link at once (as a second
// process would: the owning thread of a mutex could take it again even while it holds it).
// `bGoneIsFree`: after an operation that destroyed its links, a right nobody holds any more.
bool IoRightFree(const std::string& name, bool bGoneIsFree = false)
{
    bool free = false;
    std::thread t([&] {
        HANDLE m = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
        if (!m) { // an open link holds it: it must exist
            free = bGoneIsFree && GetLastError() == ERROR_FILE_NOT_FOUND;
            return;
        }
        const DWORD w = WaitForSingleObject(m, 0);
        free = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        if (free) ReleaseMutex(m);
        CloseHandle(m);
    });
    t.join();
    return free;
}

// The handles this process holds: GetProcessHandleCount, or where it reports none (wine), the
// handle slots that GetHandleInformation accepts.
DWORD HandleCount()
{
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n != 0) return n;
    n = 0;
    for (uintptr_t v = 4; v < 0x8000; v += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    }
    return n;
}

enum class Row {
    PathVersion,
    SetupDiVersion,
    SetupDiReopen,
    SetupDiBlocks,
    PipeWrite,
    StatusRecovery,
    StatusCutting,
    Download
};
constexpr Row kRows[] = {Row::PathVersion, Row::SetupDiVersion, Row::SetupDiReopen, Row::SetupDiBlocks,
                         Row::PipeWrite,   Row::StatusRecovery, Row::StatusCutting, Row::Download};
const char* RowName(Row r)
{
    switch (r) {
    case Row::PathVersion: return "version, device path   ";
    case Row::SetupDiVersion: return "version, SetupDi link  ";
    case Row::SetupDiReopen: return "version, reopened link ";
    case Row::SetupDiBlocks: return "data blocks, SetupDi   ";
    case Row::PipeWrite: return "64 KiB write, pipe     ";
    case Row::StatusRecovery: return "status, recovery flags ";
    case Row::StatusCutting: return "status, cutting flags  ";
    case Row::Download: return "download, restart wait ";
    }
    return "";
}

// What one run of an operation gave.
struct Outcome {
    DWORD open = 0;
    BYTE result = 0;
    std::string version;       // the version text the operation reported
    bool rightFree = false;    // another thread took the I/O right at once, the link still open
    long long opMs = -1;       // the transfer's own time where the cell's includes a peer's end
    unsigned long peerGot = 0; // bytes the peer took (pipe row)
    std::string held;          // download row: the version printer-sim runs and its image's size
    bool frameErrorsAdded = false;
};

std::vector<BYTE> Blocks()
{
    std::vector<BYTE> data(256 * 1024);
    for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 7 + 1);
    return data;
}

// A write into a device that takes nothing (printer-sim always drains its device file): the
// server end of a named pipe with a small buffer that reads everything at once ("none"),
// nothing ("silent"), everything only after the write time-out ("late"), or disconnects while
// the write is pending ("vanish").
Outcome RunPipeWrite(const std::string& fault)
{
    Outcome o;
    const std::string path = "\\\\.\\pipe\\vumo-faults-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) {
        o.open = GetLastError();
        return o;
    }
    {
        CUsbLink link(nullptr, "VID_0D16&PID_000B", path.c_str());
        link.SetTimeOuts(kTimeOutMs, kTimeOutMs);
        o.open = link.OpenUsb();
        std::thread peer([&] {
            if (fault == "silent") return;
            if (fault == "vanish") {
                Sleep(300);
                DisconnectNamedPipe(server);
                return;
            }
            if (fault == "late") Sleep(kTimeOutMs + 500);
            std::vector<char> buf(4096);
            DWORD n = 0;
            while (o.peerGot < 64 * 1024 && ReadFile(server, buf.data(), DWORD(buf.size()), &n, nullptr) && n)
                o.peerGot += n;
        });
        if (o.open == OPEN_OK) {
            const std::vector<BYTE> data = Blocks();
            vumo::link::DWORD done = 0;
            const auto t0 = std::chrono::steady_clock::now();
            o.result = link.WriteData(data.data(), 64 * 1024, done);
            o.opMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            o.version = std::to_string(done);
            o.rightFree = IoRightFree(link.MutexName());
        }
        link.CancelAllIo();
        link.CloseUsb();
        peer.join();
    }
    CloseHandle(server);
    return o;
}

Outcome RunOperation(Row row)
{
    Outcome o;
    CUsbLink link(nullptr, nullptr, "");
    link.SetTimeOuts(kTimeOutMs, kTimeOutMs);
    CKalCmd kal(&link);
    if (row == Row::PathVersion) {
        o.open = link.OpenUsbByPath(DevicePath().c_str());
    } else {
        kal.m_bUpdater = 1;
        o.open = link.OpenByModel(54, 1, UPDATER_ENUM_FLAGS, 3);
    }
    if (o.open != OPEN_OK) return o;
    if (row == Row::SetupDiBlocks) {
        const std::vector<BYTE> data = Blocks();
        o.result = kal.SendDataBlocks(CMD_OLD_DATA, data.data(), DWORD(data.size()), 4096, false);
    } else {
        char version[64] = "poison";
        o.result = kal.GetFirmwareVersion(version, sizeof version);
        // The link recovery's way back: reopen the same interface path and ask again, three
        // times at most (a device that vanished is back after 50 ms).
        for (int i = 0; row == Row::SetupDiReopen && o.result != 0x20 && i < 3; ++i) {
            Sleep(100);
            if (link.ReOpenUsb() == OPEN_OK) o.result = kal.GetFirmwareVersion(version, sizeof version);
        }
        o.version = version;
    }
    o.rightFree = IoRightFree(link.MutexName());
    link.CancelAllIo();
    link.CloseUsb();
    return o;
}

// The status check as the status monitor's error flows run it: a link by device path with the
// flows' relink parameters (80 s, an owner's cancel and relinked flag), no device event
// callback. The version column holds "dwReturn/dwErrState".
Outcome RunStatus(Row row)
{
    Outcome o;
    ScaledClock clock;
    vumo::link::LinkServices services;
    services.clock = &clock;
    CUsbLink link(nullptr, nullptr, "", services);
    link.SetTimeOuts(kTimeOutMs, kTimeOutMs);
    CKalCmd kal(&link);
    BYTE bCancel = 0, bRelinked = 0;
    kal.SetRelinkParams(4, 5, &bCancel, &bRelinked);
    o.open = link.OpenUsbByPath(DevicePath().c_str());
    if (o.open != OPEN_OK) return o;
    const std::string mutexName = link.MutexName();
    vumo::link::DWORD dwErrState = 0xDEADBEEF;
    const vumo::link::DWORD dwReturn = row == Row::StatusRecovery
        ? kal.CheckDeviceStatus(dwErrState, false, true, true, true, true, true, true)
        : kal.CheckDeviceStatus(dwErrState, false, true, true, false, false, true, true);
    char text[64];
    std::snprintf(text, sizeof text, "%lu/0x%06lX", static_cast<unsigned long>(dwReturn),
                  static_cast<unsigned long>(dwErrState));
    o.version = text;
    // A relink that gave up leaves the link closed: then nobody holds the right at all.
    o.rightFree = IoRightFree(mutexName, !link.IsLinkOpen());
    link.CancelAllIo();
    link.CloseUsb();
    return o;
}

// The I/O right's name of the simulated printer (links by model and by path share it).
std::string PrinterMutexName()
{
    CUsbLink link(nullptr, nullptr, "");
    link.SetTimeOuts(kTimeOutMs, kTimeOutMs);
    std::string name;
    if (link.OpenUsbByPath(DevicePath().c_str()) == OPEN_OK) name = link.MutexName();
    link.CloseUsb();
    return name;
}

constexpr char kNewVersion[] = "3.10"; // the version in the downloaded image's header
constexpr size_t kImageSize = 130000;  // three blocks of the newer protocol
constexpr WORD kRestartWaitS = 2;

// The updater's main image download to model 54 (newer protocol) through the real device
// enumeration, device files and I/O right, restart wait included. The version column holds
// "answer/m_dwLastError"; `held` what printer-sim says it runs and holds afterwards.
Outcome RunDownload()
{
    Outcome o;
    using namespace vumo::fwupdater;
    // "ok version=V restarts=N blocks=B frame-errors=E image2=SIZE ...".
    auto maint = [](const std::string& key) {
        const std::string line = SimControl("maint");
        const size_t at = line.find(" " + key + "=");
        if (at == std::string::npos) return std::string("-");
        const size_t from = at + key.size() + 2;
        return line.substr(from, line.find(' ', from) - from);
    };
    const std::string frameErrorsBefore = maint("frame-errors");
    const std::string dir = std::string(std::getenv("TEMP") ? std::getenv("TEMP") : ".") + "\\vumo-faults-" +
        std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string file = dir + "\\main.bin";
    vumo::fwupdater::testing::ImageHeader h;
    h.version = kNewVersion;
    std::vector<BYTE> image = vumo::fwupdater::testing::MakeImage(kImageSize, {h});
    for (size_t i = 0x1100; i < image.size(); ++i) image[i] = BYTE(i * 13);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const std::string mutexName = PrinterMutexName();
    {
        ScaledClock clock;
        CUpdateJob job;
        job.m_dwModelSN = job.m_dwOpenModelSN = 54;
        job.m_bNewProtocol = true;
        UpdateDeviceServices services;
        services.link.clock = &clock;
        CUpdateDevice ops(job, services);
        const bool ok =
            ops.DownloadImage(54, 54, vumo::platform::Utf8ToWide(file), L"", 0, kRestartWaitS, IMAGE_KIND_MAIN);
        char text[64];
        std::snprintf(text, sizeof text, "%d/0x%lX", ok ? 1 : 0, static_cast<unsigned long>(job.m_dwLastError));
        o.version = text;
    }
    o.open = mutexName.empty() ? 1 : OPEN_OK;
    o.rightFree = IoRightFree(mutexName, true);
    DeleteFileA(file.c_str());
    RemoveDirectoryA(dir.c_str());
    // What the printer runs and holds: its version, the size of its image, no frame it took
    // for wrong.
    o.held = maint("version") + " " + maint("image2");
    o.frameErrorsAdded = maint("frame-errors") != frameErrorsBefore;
    return o;
}

// A cell: an operation, the fault plan (empty: none) and the result written for it.
struct Cell {
    Row row;
    const char* column;
    const char* fault;
    BYTE want;
    BYTE alsoWant;       // a second defined result (0: none), where the step the fault meets is a race
    const char* version; // the version text reported ("" none; the blocks row reports none)
    DWORD capMs;
    const char* why; // set where the written result is the protocol's own (marked "ok*")
};

// Expected values. The version exchange is 0x0100 then the region query 0x8009 (model 54): a
// reply that never comes ends in the read time-out (0x26 after CancelIo); a device that hangs up
// ends the read at once (0x26 when the read was pending, 0x25 when the hang-up came before it
// started); a reply cut after its header is 0x22, one cut inside its header (the short region
// reply) waits out the time-out (0x26), a length 4 bytes too long is 0x22, a wrong lead byte
// 0x21. The version text of the first reply is handed out even when the region query fails
// (the caller goes by the result). Blocks of the older download carry no answer: a device that
// hangs up during them fails the write still to go, at once when the hang-up came before it
// started (0x15), else when it ends (0x16).
const Cell kCells[] = {
    {Row::PathVersion, "none", "", 0x20, 0, "1.00 EU", 3000, nullptr},
    {Row::PathVersion, "silent@1", "silent at 1", 0x26, 0, "", 4000, nullptr},
    {Row::PathVersion, "silent@2", "silent at 2", 0x26, 0, "1.00", 4000, nullptr},
    {Row::PathVersion, "vanish@1", "vanish at 1 back 1", 0x26, 0x25, "", 4000, nullptr},
    {Row::PathVersion, "vanish@2", "vanish at 2 back 1", 0x26, 0x25, "1.00", 4000, nullptr},
    {Row::PathVersion, "late@1", "late at 1 2500", 0x26, 0, "", 4000, nullptr},
    {Row::PathVersion, "late@2", "late at 2 2500", 0x26, 0, "1.00", 4000, nullptr},
    {Row::PathVersion, "short@1", "garbage at 1 short", 0x22, 0, "", 4000, nullptr},
    {Row::PathVersion, "lead@1", "garbage at 1 lead", 0x21, 0, "", 4000, nullptr},
    {Row::PathVersion, "lead@2", "garbage at 2 lead", 0x21, 0, "1.00", 4000, nullptr},
    {Row::SetupDiVersion, "none", "", 0x20, 0, "1.00 EU", 3000, nullptr},
    {Row::SetupDiVersion, "silent@1", "silent at 1", 0x26, 0, "", 4000, nullptr},
    {Row::SetupDiVersion, "silent@2", "silent at 2", 0x26, 0, "1.00", 4000, nullptr},
    {Row::SetupDiVersion, "vanish@1", "vanish at 1 back 1", 0x26, 0x25, "", 4000, nullptr},
    {Row::SetupDiVersion, "vanish@2", "vanish at 2 back 1", 0x26, 0x25, "1.00", 4000, nullptr},
    {Row::SetupDiVersion, "late@1", "late at 1 2500", 0x26, 0, "", 4000, nullptr},
    {Row::SetupDiVersion, "late@2", "late at 2 2500", 0x26, 0, "1.00", 4000, nullptr},
    {Row::SetupDiVersion, "short@1", "garbage at 1 short", 0x22, 0, "", 4000, nullptr},
    {Row::SetupDiVersion, "lead@1", "garbage at 1 lead", 0x21, 0, "", 4000, nullptr},
    {Row::SetupDiVersion, "lead@2", "garbage at 2 lead", 0x21, 0, "1.00", 4000, nullptr},
    {Row::SetupDiVersion, "short@2", "garbage at 2 short", 0x26, 0, "1.00", 4000, nullptr},
    {Row::SetupDiVersion, "length@1", "garbage at 1 length", 0x22, 0, "", 4000, nullptr},
    {Row::SetupDiReopen, "none", "", 0x20, 0, "1.00 EU", 3000, nullptr},
    {Row::SetupDiReopen, "silent@1", "silent at 1", 0x26, 0, "", 9000, nullptr},
    {Row::SetupDiReopen, "vanish@1", "vanish at 1 back 1", 0x20, 0, "1.00 EU", 4000, nullptr},
    {Row::SetupDiReopen, "vanish@2", "vanish at 2 back 1", 0x20, 0, "1.00 EU", 4000, nullptr},
    {Row::SetupDiReopen, "late@1", "late at 1 1500", 0x20, 0, "1.00 EU", 6000, nullptr},
    // A reply later than the read time-out and the drop's wait for it is not taken for the next
    // request's (the reply header echoes 0x0100, not the region query): the region query is
    // asked again on a quiet line and the version comes with its region.
    {Row::SetupDiReopen, "later@1", "late at 1 2500", 0x20, 0, "1.00 EU", 6000, nullptr},
    {Row::SetupDiReopen, "lead@1", "garbage at 1 lead", 0x20, 0, "1.00 EU", 4000, nullptr},
    {Row::SetupDiBlocks, "none", "", 0x10, 0, "", 8000, nullptr},
    {Row::SetupDiBlocks, "vanish@1", "vanish at 1 back 1", 0x15, 0x16, "", 8000, nullptr},
    {Row::SetupDiBlocks, "vanish@2", "vanish at 2 back 1", 0x15, 0x16, "", 8000, nullptr},
    // The version column holds the bytes written.
    {Row::PipeWrite, "none", "", 0x10, 0, "65536", 3000, nullptr},
    {Row::PipeWrite, "silent@1", "silent", 0x16, 0, "0", 3000, nullptr},
    {Row::PipeWrite, "late@1", "late", 0x16, 0, "0", 3000, nullptr},
    {Row::PipeWrite, "vanish@1", "vanish", 0x16, 0, "0", 3000, nullptr},

    // The status check of a printer with a paper jam (status 00 02 00, alert 0x0405 reports
    // 0x000500), as the recovery flow asks: a query whose failure only skips the busy wait,
    // WaitBusy's query, the status query and the alert 0x0405; with the cutting flow's flags
    // the status query and the alert. A failed query or alert relinks once: the relink pauses
    // 10 s, then reopens the device path every 2 s and probes with 0x0400 until 80 s have
    // passed. A printer that comes back is asked again and its jam reported (63: no owner
    // callback); one that does not, or stays silent, ends in 63 with no state (0), or with the
    // failed read's byte (0x26) when it was the alert's read that failed. A reply
    // later than the read time-out, or cut inside its header, fails the query as well: the
    // relink drops it and the check asks again. The version column holds dwReturn/dwErrState.
    {Row::StatusRecovery, "none", "", 0, 0, "63/0x000500", 3000, nullptr},
    {Row::StatusRecovery, "silent@1", "silent at 1", 0, 0, "63/0x000000", 12000, nullptr},
    {Row::StatusRecovery, "silent@4", "silent at 4", 0, 0, "63/0x000026", 12000, nullptr},
    {Row::StatusRecovery, "vanish@1", "vanish at 1 back 1", 0, 0, "63/0x000500", 5000, nullptr},
    {Row::StatusRecovery, "vanish@2", "vanish at 2 back 1", 0, 0, "63/0x000500", 5000, nullptr},
    {Row::StatusRecovery, "vanish@3", "vanish at 3 back 1", 0, 0, "63/0x000500", 5000, nullptr},
    {Row::StatusRecovery, "vanish@4", "vanish at 4 back 1", 0, 0, "63/0x000500", 5000, nullptr},
    {Row::StatusRecovery, "back30@3", "vanish at 3 back 30", 0, 0, "63/0x000500", 6000, nullptr},
    {Row::StatusRecovery, "gone@3", "vanish at 3", 0, 0, "63/0x000000", 10000, nullptr},
    {Row::StatusRecovery, "gone@4", "vanish at 4", 0, 0, "63/0x000026", 10000, nullptr},
    {Row::StatusRecovery, "late@3", "late at 3 1500", 0, 0, "63/0x000500", 6000, nullptr},
    {Row::StatusRecovery, "late@4", "late at 4 1500", 0, 0, "63/0x000500", 6000, nullptr},
    // The alert's reply later than the read time-out and the relink's wait for it: the reply is
    // not taken for the next request's (its header echoes the alert, and the probe's own reply
    // follows it), so the probe is asked again and the alert asked again reports the jam.
    {Row::StatusRecovery, "later@4", "late at 4 3100", 0, 0, "63/0x000500", 7000, nullptr},
    {Row::StatusRecovery, "short@3", "garbage at 3 short", 0, 0, "63/0x000500", 6000, nullptr},
    {Row::StatusRecovery, "short@4", "garbage at 4 short", 0, 0, "63/0x000500", 6000, nullptr},
    // Busy for 30 s from WaitBusy's first query: the check waits it out and then asks.
    {Row::StatusRecovery, "busy@2", "busy at 2 for 30", 0, 0, "63/0x000500", 5000, nullptr},
    {Row::StatusCutting, "none", "", 0, 0, "63/0x000500", 3000, nullptr},
    {Row::StatusCutting, "vanish@1", "vanish at 1 back 1", 0, 0, "63/0x000500", 5000, nullptr},
    {Row::StatusCutting, "vanish@2", "vanish at 2 back 1", 0, 0, "63/0x000500", 5000, nullptr},

    // The updater's download of a 130000-byte main image (version 3.10) to model 54 with a
    // restart wait of 2 s: the ready check, five preparations, the target's pauses, three
    // two-phase blocks, the end (frame 17); the printer restarts for 20 s, so the check right
    // after the transfer finds it gone; then up to 30 opens with a ready check, the busy waits,
    // the ready check, the status check (frames 18-24), the restart command (frame 25) and,
    // once the printer is back from that restart, its version (0x0100, 0x8009) and state. A
    // printer that stays away fails the download (0x10E5 when it never answered ready again,
    // 0x10E4 when it did but never told the image's version after the restart command); one
    // back late is waited for. The version column holds answer/m_dwLastError; a success needs
    // printer-sim at 3.10 with the whole image.
    {Row::Download, "none", "", 0, 0, "1/0x0", 8000, nullptr},
    {Row::Download, "gone@rst", "set fault-vanish 100000", 0, 0, "0/0x10E5", 10000, nullptr},
    {Row::Download, "late@rst", "set fault-vanish 40", 0, 0, "1/0x0", 8000, nullptr},
    {Row::Download, "vanish@18", "vanish at 18 back 20", 0, 0, "1/0x0", 12000, nullptr},
    // Hung up at the status check's query (relink on): the relink reopens the interface path the
    // link was opened by (its probe first drops what comes until the line is quiet for one read
    // time-out, 5 s, and after its reply waits one more for bytes that would show it was the one
    // the hung-up read was owed); gone for good, the relink gives up after 60 s, and the wait for
    // the printer after the restart command (two minutes) ends without its version.
    {Row::Download, "vanish@24", "vanish at 24 back 1", 0, 0, "1/0x0", 20000, nullptr},
    {Row::Download, "gone@24", "vanish at 24", 0, 0, "0/0x10E4", 20000, nullptr},
    // Gone or silent from the restart command on: it never tells the new version.
    {Row::Download, "gone@25", "vanish at 25", 0, 0, "0/0x10E4", 10000, nullptr},
    {Row::Download, "silent@25", "silent at 25", 0, 0, "0/0x10E4", 40000, nullptr},
    {Row::Download, "late@18", "late at 18 6000", 0, 0, "1/0x0", 26000, nullptr},
    // The restart command's reply late: the printer restarts all the same and is waited for.
    // (The caps of these download cells leave room for a loaded machine: 17 s were seen for
    // 6 s late replies on two busy cores.)
    {Row::Download, "late@25", "late at 25 6000", 0, 0, "1/0x0", 24000, nullptr},
};

struct Mark {
    Row row;
    std::string column;
    bool ok;
    std::string got;
    const char* why;
};

void PrintMatrix(const std::vector<Mark>& marks)
{
    std::vector<std::string> columns;
    for (const Mark& m : marks)
        if (std::find(columns.begin(), columns.end(), m.column) == columns.end()) columns.push_back(m.column);
    std::printf("%s", "                        ");
    for (const auto& c : columns) std::printf(" %-9s", c.c_str());
    std::printf("\n");
    int wrong = 0;
    for (Row r : kRows) {
        std::printf("%s", RowName(r));
        for (const auto& c : columns) {
            const char* mark = "-";
            for (const Mark& m : marks)
                if (m.row == r && m.column == c) mark = !m.ok ? "WRONG" : m.why ? "ok*" : "ok";
            std::printf(" %-9s", mark);
        }
        std::printf("\n");
    }
    for (const Mark& m : marks)
        if (m.ok && m.why) std::printf("*: %s / %s: %s\n", RowName(m.row), m.column.c_str(), m.why);
    for (const Mark& m : marks)
        if (!m.ok) {
            ++wrong;
            std::printf("wrong: %s / %s: %s\n", RowName(m.row), m.column.c_str(), m.got.c_str());
        }
    std::printf("%zu cells, %d wrong\n", marks.size(), wrong);
}

// Ends the process when the armed cell is still running at its deadline, after naming it.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              while (!stop_) {
                  Sleep(100);
                  const long long deadline = deadline_;
                  if (deadline && NowMs() > deadline) {
                      std::printf("wrong: %s / %s: no end within its bound of %lu ms: the process is ended\n",
                                  RowName(cell_.load()->row), cell_.load()->column,
                                  static_cast<unsigned long>(boundMs_));
                      std::printf("resume at %d\n", index_.load() + 1);
                      std::fflush(stdout);
                      TerminateProcess(GetCurrentProcess(), 3);
                  }
              }
          })
    {
    }
    ~Watchdog()
    {
        stop_ = true;
        thread_.join();
    }
    void Arm(int index, const Cell& c, DWORD boundMs)
    {
        index_ = index;
        cell_ = &c;
        boundMs_ = boundMs;
        deadline_ = NowMs() + boundMs;
    }
    void Disarm() { deadline_ = 0; }

private:
    static long long NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::atomic<bool> stop_{false};
    std::atomic<long long> deadline_{0};
    std::atomic<int> index_{0};
    std::atomic<const Cell*> cell_{nullptr};
    std::atomic<DWORD> boundMs_{0};
    std::thread thread_;
};

} // namespace

TEST(WineFaultMatrix, EveryCellEndsInItsResultWithinItsBound)
{
    ASSERT_FALSE(DevicePath().empty()) << "run through fault_matrix_wine.sh (VUMO_SIM_PATH, VUMO_SIM_CONTROL)";
    ASSERT_EQ(SimControl("fault-clear"), "ok");
    // Loads what the system keeps loaded after a first use (SetupDi, Winsock), so that the
    // handle counts of the cells compare like with like.
    ASSERT_TRUE(DeviceBack());
    RunOperation(Row::SetupDiVersion);
    RunOperation(Row::PathVersion);

    // Wine now and then keeps one handle of its own a while after an operation (seen after a
    // late reply's cancelled read and after a broken pipe): a cell may end one handle up, and the
    // whole matrix at most two. A handle lost by every operation of a row shows over the matrix.
    constexpr DWORD kWineSlack = 2;
    Watchdog watchdog; // its thread's handles are there before the count begins
    // Counted from the end of the first cell: wine keeps a handle or two for good from the
    // first operation after the warm-up (a step during the first cell, flat over all the
    // others); the first cell itself is held to its own count below.
    DWORD handlesAtStart = 0;
    bool bCounting = false;
    std::vector<Mark> marks;
    // A run that goes on after a cell that did not end starts at the cell after it.
    const char* first = std::getenv("VUMO_FAULTS_FIRST");
    const int firstCell = first ? std::atoi(first) : 0;
    int index = -1;
    for (const Cell& c : kCells) {
        if (++index < firstCell) continue;
        SCOPED_TRACE(std::string(RowName(c.row)) + " / " + c.column);
        // The cap, the device's return and a late reply's wait on top: a cell past that hangs.
        watchdog.Arm(index, c, c.capMs + 15000);
        std::string got;
        ASSERT_TRUE(DeviceBack()) << "the device did not come back";
        ASSERT_EQ(SimControl("fault-clear"), "ok");
        const bool bStatus = c.row == Row::StatusRecovery || c.row == Row::StatusCutting;
        const bool bNewRow = bStatus || c.row == Row::Download;
        if (bStatus) {
            ASSERT_EQ(SimControl("set jam 0x000500"), "ok");
        }
        if (c.row == Row::Download) {
            ASSERT_EQ(SimControl("set version 1.00"), "ok");
            ASSERT_EQ(SimControl("set restart-seconds 20"), "ok");
        }
        // A fault of the plan, or a setting of the printer's own ("set ...": its restart).
        const bool bPlanFault = *c.fault && c.row != Row::PipeWrite && std::strncmp(c.fault, "set ", 4) != 0;
        if (bPlanFault) {
            ASSERT_EQ(SimControl(std::string("fault ") + c.fault), "ok");
        } else if (*c.fault && c.row != Row::PipeWrite) {
            ASSERT_EQ(SimControl(c.fault), "ok");
        }
        const std::string firedBefore = StatsValue("faults-fired");

        DWORD handlesBefore = 0, handlesAfter = 0;
        handlesBefore = HandleCount();
        const auto t0 = std::chrono::steady_clock::now();
        const Outcome o = c.row == Row::PipeWrite ? RunPipeWrite(c.fault)
            : bStatus                             ? RunStatus(c.row)
            : c.row == Row::Download              ? RunDownload()
                                                  : RunOperation(c.row);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        handlesAfter = HandleCount();
        // Wine lets go of what a broken pipe's pending transfer held a moment after the call
        // returns: a handle that is still there after a second is kept for good.
        for (int i = 0; i < 20 && handlesAfter > handlesBefore; ++i) {
            Sleep(50);
            handlesAfter = HandleCount();
        }
        if (o.opMs >= 0) ms = o.opMs;

        char line[256];
        std::snprintf(line, sizeof line, "open %lu, result 0x%02X, %lld ms, version '%s', handles %lu -> %lu, peer %lu",
                      static_cast<unsigned long>(o.open), o.result, static_cast<long long>(ms), o.version.c_str(),
                      static_cast<unsigned long>(handlesBefore), static_cast<unsigned long>(handlesAfter), o.peerGot);
        got = line;
        bool ok = true;
        auto check = [&](bool cond, const char* what) {
            EXPECT_TRUE(cond) << what << ": " << got;
            if (!cond) {
                ok = false;
                got += std::string(" [") + what + "]";
            }
        };
        check(o.open == OPEN_OK, "the link opens");
        if (!bNewRow)
            check(o.result == c.want || (c.alsoWant && o.result == c.alsoWant), "the result written in the table");
        check(ms <= static_cast<long long>(c.capMs), "within the real-time cap");
        // A version only from the printer's replies, never the caller's buffer as it was.
        check(o.version == c.version, "the version text written in the table");
        if (c.row == Row::PipeWrite)
            check(std::to_string(o.peerGot) == o.version, "the bytes reported written are those the device took");
        if (c.row == Row::Download) {
            got += ", printer " + o.held;
            if (o.version.rfind("1/", 0) == 0)
                check(o.held == std::string(kNewVersion) + " " + std::to_string(kImageSize) && !o.frameErrorsAdded,
                      "a success only for a printer that runs the new version and holds the whole image");
        }
        check(o.rightFree, "the I/O right is free afterwards");
        check(handlesAfter <= handlesBefore + 1, "no handle left open");
        if (bPlanFault) check(StatsValue("faults-fired") != firedBefore, "the fault fired");
        // A printer that stayed away is brought back for the next cell; its jam is cleared.
        if (std::strncmp(c.column, "gone", 4) == 0) SimControl("refuse 0");
        if (bStatus) SimControl("set jam 0");

        // A late reply still on its way is taken by nobody: let it arrive and end with the cell.
        if (std::strncmp(c.fault, "late", 4) == 0) Sleep(2000);
        watchdog.Disarm();
        std::printf("%s / %s: %s\n", RowName(c.row), c.column, got.c_str());
        marks.push_back({c.row, c.column, ok, got, c.why});
        if (!bCounting) {
            handlesAtStart = HandleCount();
            bCounting = true;
        }
    }
    SimControl("fault-clear");
    PrintMatrix(marks);
    DWORD handlesAtEnd = HandleCount();
    for (int i = 0; i < 20 && handlesAtEnd > handlesAtStart + kWineSlack; ++i) {
        Sleep(50);
        handlesAtEnd = HandleCount();
    }
    std::printf("handles %lu before the cells, %lu after them\n", static_cast<unsigned long>(handlesAtStart),
                static_cast<unsigned long>(handlesAtEnd));
    EXPECT_LE(handlesAtEnd, handlesAtStart + kWineSlack) << "handles left open over the matrix";
}
