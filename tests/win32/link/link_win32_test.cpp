// The Win32 backends of the link under wine: overlapped transfers against a named pipe
// standing in for the USB device file, port resolution from registry keys written into
// the prefix, Winsock against a local listener, and the I/O-right mutex met by a second
// process through a differently written device path.
#include "link/kal_cmd.h"
#include "link/usb_link.h"
#include "platform/named_mutex.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_registry.h"
#include "tests/win32/platform/wine_printer.h"
#include <gtest/gtest.h>
#include <aclapi.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <winsock2.h>
#include <windows.h>

using namespace vumo;
using vumo::link::CUsbLink;
using vumo::link::LINK_R_INCOMPLETE;
using vumo::link::LINK_R_NOT_OPEN;
using vumo::link::LINK_R_NOTHING;
using vumo::link::LINK_R_SHORT;
using vumo::link::LINK_R_SOCKET;
using vumo::link::LINK_READ_OK;
using vumo::link::LINK_W_NOTHING;
using vumo::link::LINK_WRITE_OK;
using vumo::link::LinkServices;
using vumo::link::OPEN_FAILED_NONE;
using vumo::link::OPEN_NO_DEVICE_ID;
using vumo::link::OPEN_NO_PRINTER;
using vumo::link::OPEN_NOT_IN_CATALOGUE;
using vumo::link::OPEN_OK;
using vumo::link::OPEN_TCP_REFUSED;

namespace {

const char kChildSwitch[] = "--mutex-child";
const char kClosedPipeSwitch[] = "--closed-pipe-child";
constexpr DWORD kChildHung = 999;

const char kPlainMutexSwitch[] = "--plain-mutex-child";
const char kTakeMutexSwitch[] = "--take-mutex-child";
const char kPathA[] = "\\\\?\\USB#VID_0D16&PID_0503#5&1A2B&0&1#{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}";
const char kPathB[] = "\\\\?\\usb#vid_0d16&pid_0503\\#5&1a2b&0&1#\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Starts this test program again with `args`; false when it could not start.
bool StartSelf(const std::string& args, PROCESS_INFORMATION& pi)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string cmd = std::string("\"") + self + "\" " + args;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    pi = PROCESS_INFORMATION{};
    return CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) != FALSE;
}

// Waits for a started child: its exit code, or kChildHung when it has not ended within
// `boundMs` (it is then terminated).
DWORD FinishChild(PROCESS_INFORMATION& pi, DWORD boundMs)
{
    DWORD code = 97;
    if (WaitForSingleObject(pi.hProcess, boundMs) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, kChildHung);
        WaitForSingleObject(pi.hProcess, 5000);
        code = kChildHung;
    } else {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// Runs this test program again with `args` and returns its exit code (see FinishChild).
DWORD RunSelf(const std::string& args, DWORD boundMs = 20000)
{
    PROCESS_INFORMATION pi;
    if (!StartSelf(args, pi)) return 98;
    return FinishChild(pi, boundMs);
}

// The server end of a named pipe; the link opens the client end by the pipe's path.
struct PipeDevice {
    std::string path =
        "\\\\.\\pipe\\vumo-link-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
    HANDLE server = INVALID_HANDLE_VALUE;
    explicit PipeDevice(DWORD outBuffer = 4096)
    {
        server = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                  outBuffer, outBuffer, 0, nullptr);
    }
    ~PipeDevice()
    {
        if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    }
    bool Send(const void* data, DWORD len)
    {
        DWORD n = 0;
        return WriteFile(server, data, len, &n, nullptr) && n == len;
    }
    std::string Receive(DWORD len)
    {
        std::string s(len, '\0');
        DWORD n = 0;
        if (!ReadFile(server, s.data(), len, &n, nullptr)) return {};
        s.resize(n);
        return s;
    }
};

LinkServices NoRegistry()
{
    static test::FakeRegistry empty;
    LinkServices s;
    s.registry = &empty;
    return s;
}

} // namespace

TEST(Win32DeviceFile, ShortReplyThenNothingOverAnOverlappedPipe)
{
    PipeDevice dev;
    ASSERT_NE(dev.server, INVALID_HANDLE_VALUE);
    CUsbLink link(nullptr, "VID_0D16&PID_0503", dev.path.c_str(), NoRegistry());
    link.SetTimeOuts(200, 200);
    ASSERT_EQ(link.OpenUsb(), OPEN_OK);
    ASSERT_TRUE(link.IsLinkOpen());

    ASSERT_TRUE(dev.Send("\x01\x02\x03\x04", 4));
    BYTE buf[6];
    uint32_t n = 0;
    EXPECT_EQ(link.SingleRead(link.ReadPipe(), buf, 6, n, 200), LINK_R_SHORT);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(link.SingleRead(link.ReadPipe(), buf, 2, n, 200), LINK_R_INCOMPLETE);
    EXPECT_EQ(n, 0u);

    ASSERT_TRUE(dev.Send("\x05\x06\x07\x08", 4));
    EXPECT_EQ(link.ReadData(buf, 6, n), LINK_R_INCOMPLETE);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[3], 8);

    // After the cancelled read the pipe still works both ways.
    EXPECT_EQ(link.WriteData(reinterpret_cast<const BYTE*>("hello"), 5, n), LINK_WRITE_OK);
    EXPECT_EQ(dev.Receive(5), "hello");
    ASSERT_TRUE(dev.Send("\x09\x0A", 2));
    EXPECT_EQ(link.ReadData(buf, 2, n), LINK_READ_OK);
    EXPECT_EQ(buf[1], 0x0A);
    link.CloseUsb();
    EXPECT_FALSE(link.IsLinkOpen());
    EXPECT_EQ(link.ReadData(buf, 2, n), LINK_R_NOT_OPEN);
}

TEST(Win32DeviceFile, ZeroCountWritesGiveNothingWritten)
{
    // A non-blocking pipe whose buffer is full accepts 0 bytes per write.
    PipeDevice dev(64);
    CUsbLink link(nullptr, "VID_0D16&PID_0503", dev.path.c_str(), NoRegistry());
    link.SetTimeOuts(200, 200);
    ASSERT_EQ(link.OpenUsb(), OPEN_OK);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    HANDLE h = reinterpret_cast<HANDLE>(link.WritePipe()->HandleValue());
    ASSERT_TRUE(SetNamedPipeHandleState(h, &mode, nullptr, nullptr));

    std::string block(4096, 'x');
    uint32_t n = 0;
    BYTE r = LINK_WRITE_OK;
    for (int i = 0; i < 64 && r != LINK_W_NOTHING; ++i)
        r = link.SingleWrite(link.WritePipe(), reinterpret_cast<const BYTE*>(block.data()), 4096, n, 200);
    EXPECT_EQ(r, LINK_W_NOTHING);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(link.WriteData(reinterpret_cast<const BYTE*>(block.data()), 4096, n), LINK_W_NOTHING);
}

TEST(Win32DeviceFile, MissingDeviceAndUnknownPath)
{
    CUsbLink link(nullptr, nullptr, "", NoRegistry());
    EXPECT_EQ(link.OpenUsbByPath("\\\\?\\USB#VID_0D16&PID_9999#1#{x}"), OPEN_NOT_IN_CATALOGUE);
    EXPECT_EQ(link.OpenUsbByPath("\\\\?\\USB#VID_0D16&PID_0503#no-such-device#{x}"), OPEN_FAILED_NONE);
    EXPECT_EQ(link.m_dwModelSN, 69u);
    EXPECT_FALSE(link.IsLinkOpen());
}

TEST(Win32DeviceFile, TransfersOnAPipeWhoseServerIsGoneEndWithinTheirTimeOut)
{
    // A printer unplugged mid-exchange: the transfer fails at once and never becomes
    // pending. Each case runs in a process of its own, so a transfer that hangs shows as
    // a process that had to be ended.
    struct Case {
        const char* what;
        DWORD want;
    } cases[] = {{"write", vumo::link::LINK_W_NOT_STARTED},
                 {"read", vumo::link::LINK_R_NOT_STARTED},
                 {"writedata", vumo::link::LINK_W_NOT_STARTED},
                 {"readdata", vumo::link::LINK_R_NOT_STARTED}};
    for (const Case& c : cases)
        EXPECT_EQ(RunSelf(std::string(kClosedPipeSwitch) + " " + c.what, 10000), c.want) << c.what;
}

// ---- Registry keys written into the prefix ------------------------------------------------

namespace {

struct RegWriter {
    std::vector<std::string> created;
    void String(const std::string& path, const char* name, const std::string& value)
    {
        HKEY h = Create(path);
        RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        RegCloseKey(h);
    }
    void Dword(const std::string& path, const char* name, DWORD value)
    {
        HKEY h = Create(path);
        RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(h);
    }
    HKEY Create(const std::string& path)
    {
        HKEY h = nullptr;
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS)
            << path;
        return h;
    }
    void Remove(const std::string& path)
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    }
};

const std::string kPrinters = "System\\CurrentControlSet\\Control\\Print\\Printers\\";
const std::string kPorts = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
const std::string kClass = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// A Winsock listener on 127.0.0.1 that accepts connections and, for each, runs `serve`.
struct Listener {
    SOCKET s = INVALID_SOCKET;
    uint16_t port = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    explicit Listener(std::function<void(SOCKET)> serve)
    {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        listen(s, 4);
        thread = std::thread([this, serve] {
            while (!stop) {
                fd_set rd;
                FD_ZERO(&rd);
                FD_SET(s, &rd);
                timeval tv{0, 20000};
                if (select(0, &rd, nullptr, nullptr, &tv) <= 0) continue;
                SOCKET c = accept(s, nullptr, nullptr);
                if (c == INVALID_SOCKET) continue;
                serve(c);
                closesocket(c);
            }
        });
    }
    ~Listener()
    {
        stop = true;
        thread.join();
        closesocket(s);
        WSACleanup();
    }
};

} // namespace

TEST(Win32Registry, UsbPrinterResolvedFromTheKeysOfThePrefix)
{
    const std::string name = "Vumo Link Test " + std::to_string(GetCurrentProcessId());
    const std::string usbDev = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0D16&PID_0503";
    const std::string iface = "##?#USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    RegWriter w;
    w.String(kPrinters + name, "Printer Driver", "Vumo Series FAA");
    w.String(kPrinters + name, "Port", "USB001");
    w.String(kPrinters + name + "\\PnPData", "DeviceInstanceId", "USBPRINT\\VUMOM69\\7&2A3B&0&USB001");
    w.Dword(kPrinters + name + "\\PrinterDriverData", "WriteLog", 2);
    w.String(usbDev + "\\5&1a2b&0&1", "ParentIdPrefix", "7&2a3b&0");
    w.String(kClass + "\\" + iface + "\\#", "SymbolicLink", "\\\\?\\from-value");

    LinkServices s;
    s.osVersionCode = 15;
    CUsbLink link(nullptr, nullptr, "", s);
    std::string driver, port;
    EXPECT_EQ(link.GetPrinterDriverAndPort(name.c_str(), driver, port), 0u);
    EXPECT_EQ(driver, "Vumo Series FAA");
    EXPECT_EQ(port, "USB001");
    EXPECT_EQ(link.ReadWriteLogLevel(name.c_str()), 2u);
    // There is no such device under wine: the open fails once the path is settled.
    EXPECT_EQ(link.OpenPrinterLink(name.c_str()), OPEN_FAILED_NONE);
    EXPECT_STREQ(link.m_szSymbolicLink,
                 "\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(link.m_dwModelSN, 69u);

    s.osVersionCode = 13; // older systems read the value
    CUsbLink older(nullptr, nullptr, "", s);
    older.OpenPrinterLink(name.c_str());
    EXPECT_STREQ(older.m_szSymbolicLink, "\\\\?\\from-value");

    w.String(kPrinters + name + "\\PnPData", "DeviceInstanceId", "");
    CUsbLink empty(nullptr, nullptr, "", s);
    EXPECT_EQ(empty.OpenPrinterLink(name.c_str()), OPEN_NO_DEVICE_ID);
    w.Remove(kPrinters + name + "\\PnPData");
    CUsbLink nopnp(nullptr, nullptr, "", s);
    EXPECT_EQ(nopnp.OpenPrinterLink(name.c_str()), OPEN_NO_PRINTER);

    w.Remove(kPrinters + name);
    w.Remove(usbDev);
    w.Remove(kClass + "\\" + iface);
}

TEST(Win32Registry, TcpIpPortAndWinsock)
{
    Listener echo([](SOCKET c) {
        char buf[64];
        const int n = recv(c, buf, sizeof buf, 0);
        if (n > 0) send(c, buf, n, 0);
        recv(c, buf, sizeof buf, 0); // then silent until told to go, and closes
    });
    const std::string name = "Vumo Net Test " + std::to_string(GetCurrentProcessId());
    const std::string portName = "IP_127.0.0.1_" + std::to_string(GetCurrentProcessId());
    RegWriter w;
    w.String(kPrinters + name, "Printer Driver", "Vumo Series FAP");
    w.String(kPrinters + name, "Port", portName);
    w.String(kPorts + portName, "IPAddress", "");
    w.String(kPorts + portName, "HostName", "127.0.0.1");
    w.Dword(kPorts + portName, "PortNumber", echo.port);

    CUsbLink link(nullptr, nullptr, "");
    link.SetTimeOuts(200, 200);
    ASSERT_EQ(link.OpenPrinterLink(name.c_str()), OPEN_OK);
    EXPECT_EQ(link.m_bUseTcpip, 1);
    EXPECT_EQ(link.m_dwModelSN, 35u);
    EXPECT_EQ(link.m_nPort, int(echo.port));
    EXPECT_EQ(link.MutexName(), "Global\\127.0.0.1");
    link.m_dwTimeOutR = 1000;
    uint32_t n = 0;
    EXPECT_EQ(link.WriteData(reinterpret_cast<const BYTE*>("ping"), 4, n), LINK_WRITE_OK);
    BYTE buf[8];
    EXPECT_EQ(link.ReadData(buf, 4, n), LINK_READ_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "ping");
    link.m_dwTimeOutR = 100;
    EXPECT_EQ(link.ReadData(buf, 4, n), LINK_R_NOTHING); // silent peer
    EXPECT_EQ(link.WriteData(reinterpret_cast<const BYTE*>("bye"), 3, n), LINK_WRITE_OK);
    link.m_dwTimeOutR = 2000;
    EXPECT_EQ(link.ReadData(buf, 4, n), LINK_R_SOCKET); // then it closes

    // Nothing listens on the port any more: the refusal is passed on.
    w.Dword(kPorts + portName, "PortNumber", 1);
    CUsbLink refused(nullptr, nullptr, "");
    EXPECT_EQ(refused.OpenPrinterLink(name.c_str()), OPEN_TCP_REFUSED);
    auto sock = vumo::platform::CreateTcpSocket(); // its socket was closed, and that is reported
    EXPECT_EQ(sock->Connect("127.0.0.1", 1, 1000), vumo::platform::kSockConnRefused);
    EXPECT_TRUE(sock->FailedConnectClose().wasOpen);
    EXPECT_EQ(sock->FailedConnectClose().closeResult, 0);
    w.Remove(kPrinters + name);
    w.Remove(kPorts + portName);
}

TEST(Win32Spooler, DriverAndPortFromTheSystemSpoolerWhenTheKeyDoesNotOpen)
{
    // The printer exists only in the spooler as far as the link can see (its registry is
    // empty, as for a printer connection): the default services ask winspool.
    vumo::test::WinePrinter wp("Vumo Link Spooler " + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(wp.Ok()) << wp.Error();
    CUsbLink link(nullptr, nullptr, "", NoRegistry());
    std::string driver = "x", port = "y";
    EXPECT_EQ(link.GetPrinterDriverAndPort(wp.Name().c_str(), driver, port), 0u);
    EXPECT_EQ(driver, wp.DriverName());
    EXPECT_EQ(port, "FILE:");
    EXPECT_EQ(link.GetPrinterDriverAndPort("No Such Vumo Printer", driver, port), OPEN_NO_PRINTER);
    // Not a TCP/IP port and no PnPData key: the open ends with 1801 after the fallback.
    EXPECT_EQ(link.OpenPrinterLink(wp.Name().c_str()), OPEN_NO_PRINTER);
}

// ---- The I/O right across processes -----------------------------------------------------

TEST(Win32NamedMutex, TwoProcessesMeetOneMutexByPathsDifferingInCaseAndBackslashes)
{
    CUsbLink a(nullptr, "x", kPathA, NoRegistry());
    ASSERT_EQ(a.EnableMutex(true), 0u);
    ASSERT_TRUE(a.HasMutex());
    ASSERT_TRUE(a.WaitIORight());

    auto runChild = [](const char* mode) { return RunSelf(std::string(kChildSwitch) + " " + mode); };
    EXPECT_EQ(runChild("busy"), 0u); // the other process finds it held
    a.ReleaseIORight();
    EXPECT_EQ(runChild("free"), 0u); // and takes it once released

    // The mutex carries a NULL DACL: every process, of any logon, may open it as it likes.
    HANDLE h = OpenMutexA(READ_CONTROL, FALSE, a.MutexName().c_str());
    ASSERT_TRUE(h) << GetLastError();
    PACL dacl = reinterpret_cast<PACL>(0xdeadbeef);
    BOOL present = FALSE, defaulted = TRUE;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_EQ(dacl, nullptr);
    LocalFree(sd);
    CloseHandle(h);
}

TEST(Win32NamedMutex, APeerOpeningItThePlainWaySharesTheRight)
{
    // A driver-side component that follows the naming rule and opens the mutex with plain
    // CreateMutexA (all access) after this process created it.
    const std::string path = "\\\\?\\USB#VID_0D16&PID_0503#peer" + std::to_string(GetCurrentProcessId());
    CUsbLink a(nullptr, "x", path.c_str(), NoRegistry());
    ASSERT_EQ(a.EnableMutex(true), 0u);
    const std::string name = a.MutexName();
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::string takenName = "vumo-peer-taken-" + pid, goName = "vumo-peer-go-" + pid;
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, takenName.c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
    const std::string args = std::string(kPlainMutexSwitch) + " \"" + name + "\" " + takenName + " " + goName;

    // We hold it: the peer opens it and cannot take it.
    ASSERT_TRUE(a.WaitIORight());
    EXPECT_EQ(RunSelf(args + " busy"), 0u);
    a.ReleaseIORight();

    // The peer holds it: we cannot take it until the peer lets go.
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(StartSelf(args + " hold", pi));
    EXPECT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
    uint32_t err = 0;
    auto probe = vumo::platform::OpenNamedMutex(name, err);
    ASSERT_TRUE(probe) << err;
    EXPECT_FALSE(probe->Wait(200));
    SetEvent(go);
    EXPECT_EQ(FinishChild(pi, 10000), 0u);
    EXPECT_TRUE(probe->Wait(2000));
    probe->Release();
    CloseHandle(taken);
    CloseHandle(go);
}

namespace {

// A mutex a peer created first with a descriptor of its own: `turnOnly` grants everyone
// just synchronise and modify-state (all else denied explicitly, so that an administrator's
// token gets no more either); otherwise its DACL is empty and nobody else may open it.
HANDLE CreatePeerMutex(const std::string& name, bool turnOnly)
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return nullptr;
    alignas(DWORD) BYTE aclBuf[128] = {};
    PACL acl = reinterpret_cast<PACL>(aclBuf);
    SECURITY_DESCRIPTOR sd;
    bool ok = InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
        InitializeAcl(acl, sizeof aclBuf, ACL_REVISION);
    if (ok && turnOnly) {
        const DWORD turn = SYNCHRONIZE | MUTEX_MODIFY_STATE;
        ok = AddAccessDeniedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS & ~turn, everyone) &&
            AddAccessAllowedAce(acl, ACL_REVISION, turn, everyone);
    }
    ok = ok && SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    FreeSid(everyone);
    if (!ok) return nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    return CreateMutexExA(&sa, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
}

std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
        std::fclose(f);
    }
    return text;
}

} // namespace

TEST(Win32NamedMutex, APeerThatCreatedItNarrowerIsOpenedForWaitAndRelease)
{
    const std::string name = "Global\\vumo-narrow-" + std::to_string(GetCurrentProcessId());
    HANDLE peer = CreatePeerMutex(name, true);
    ASSERT_TRUE(peer) << GetLastError();
    HANDLE plain = CreateMutexA(nullptr, FALSE, name.c_str());
    EXPECT_EQ(plain, nullptr); // all access is refused...
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    if (plain) CloseHandle(plain);

    uint32_t err = 0xdeadbeef;
    auto m = vumo::platform::OpenNamedMutex(name, err); // ...the turn's two rights are not
    ASSERT_TRUE(m) << err;
    EXPECT_EQ(err, 0u);
    ASSERT_TRUE(m->Wait(1000));
    DWORD seen = 0;
    std::thread([&] { seen = WaitForSingleObject(peer, 0); }).join();
    EXPECT_EQ(seen, DWORD(WAIT_TIMEOUT)); // the same object: held by this thread
    EXPECT_TRUE(m->Release());
    std::thread([&] {
        seen = WaitForSingleObject(peer, 0);
        if (seen == WAIT_OBJECT_0) ReleaseMutex(peer);
    }).join();
    EXPECT_EQ(seen, DWORD(WAIT_OBJECT_0));
    CloseHandle(peer);
}

TEST(Win32NamedMutex, ARightThatCannotBeOpenedIsLoggedWithItsError)
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string dir = std::string(tmp) + "vumo-denied-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    LinkServices s = NoRegistry();
    s.logDirectory = dir;
    PipeDevice dev;
    CUsbLink link(nullptr, "VID_0D16&PID_0503", dev.path.c_str(), s);
    HANDLE peer = CreatePeerMutex(link.MutexName(), false);
    ASSERT_TRUE(peer) << GetLastError();
    link.SetLogEnable(1, "denied", false);
    EXPECT_EQ(link.OpenUsb(), OPEN_OK); // the link works on without the right
    EXPECT_FALSE(link.HasMutex());
    EXPECT_EQ(link.EnableMutex(true), DWORD(ERROR_ACCESS_DENIED));
    const std::string path = link.LogPath();
    link.SetLogEnable(0, nullptr, false);
    const std::string log = ReadWholeFile(path);
    EXPECT_NE(log.find("CUsbLink::EnableMutex(), create failed, dwError = 5,"), std::string::npos) << log;
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
    CloseHandle(peer);
}

TEST(Win32NamedMutex, HeldAcrossThePrintersRestart)
{
    // Command 0x0301 with 1 on a TCP link: the connection is renewed around the restart and
    // the mutex stays owned throughout (its handle outlives the connection), also when the
    // printer does not come back; afterwards another process takes it.
    for (const bool reopenFails : {false, true}) {
        auto printer = std::make_unique<Listener>([](SOCKET c) {
            char buf[16];
            int got = 0;
            while (got < 7) {
                const int n = recv(c, buf + got, 7 - got, 0);
                if (n <= 0) return;
                got += n;
            }
            send(c, "\xA5\x00\x03\x50\x00\x00", 6, 0);
            while (recv(c, buf, sizeof buf, 0) > 0) { }
        });
        vumo::test::FakeClock clock;
        LinkServices s = NoRegistry();
        s.clock = &clock;
        CUsbLink link(nullptr, nullptr, "", s);
        link.SetTimeOuts(2000, 2000);
        const std::string address = "127.0.0.1:" + std::to_string(printer->port);
        ASSERT_EQ(link.OpenPrinterLink(address.c_str()), OPEN_OK);
        vumo::link::CKalCmd kal(&link);
        const std::string takeArgs = std::string(kTakeMutexSwitch) + " \"" + link.MutexName() + "\" ";
        std::vector<DWORD> takenMidRestart;
        clock.onSleep = [&](uint32_t) {
            takenMidRestart.push_back(RunSelf(takeArgs + "200"));
            if (reopenFails) printer.reset(); // the printer does not come back
        };
        EXPECT_EQ(kal.DoCommand1(vumo::link::CMD_STOP_RESUME, vumo::link::STOP_RESUME_RECOVER), vumo::link::KAL_OK);
        clock.onSleep = nullptr;
        EXPECT_EQ(takenMidRestart, (std::vector<DWORD>{0, 0})) << reopenFails; // model 50: 500 + 4500 ms
        EXPECT_EQ(link.IsLinkOpen(), !reopenFails);
        EXPECT_EQ(RunSelf(takeArgs + "2000"), 1u) << reopenFails;
    }
}

namespace {
int MutexChild(const std::string& mode)
{
    CUsbLink b(nullptr, "x", kPathB, NoRegistry());
    uint32_t err = 0;
    auto m = platform::OpenNamedMutex(b.MutexName(), err);
    if (!m) return 10;
    const bool taken = m->Wait(200);
    if (taken) m->Release();
    return (mode == "busy") == !taken ? 0 : 11;
}
} // namespace

// Opens the I/O right `name` through the backend and tries to take it within `waitMs`:
// 1 when taken (and released again), 0 when not.
int TakeMutexChild(const std::string& name, const std::string& waitMs)
{
    uint32_t err = 0;
    auto m = platform::OpenNamedMutex(name, err);
    if (!m) return 10;
    if (!m->Wait(uint32_t(std::stoul(waitMs)))) return 0;
    m->Release();
    return 1;
}

// A peer that opens the I/O right with plain CreateMutexA. "busy": it must find it held
// (0), "hold": it takes it, says so on the event `taken`, and lets go when `go` is set.
int PlainMutexChild(const std::string& name, const std::string& taken, const std::string& go, const std::string& mode)
{
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!h) return 10; // ERROR_ACCESS_DENIED: the peer would go on without the right
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 12;
    if (mode == "busy") {
        const DWORD r = WaitForSingleObject(h, 200);
        CloseHandle(h);
        return r == WAIT_TIMEOUT ? 0 : 11;
    }
    if (WaitForSingleObject(h, 5000) != WAIT_OBJECT_0) return 13;
    HANDLE t = OpenEventA(EVENT_MODIFY_STATE, FALSE, taken.c_str());
    HANDLE g = OpenEventA(SYNCHRONIZE, FALSE, go.c_str());
    if (!t || !g) return 14;
    SetEvent(t);
    const DWORD r = WaitForSingleObject(g, 10000);
    ReleaseMutex(h);
    CloseHandle(h);
    return r == WAIT_OBJECT_0 ? 0 : 15;
}

// Opens a pipe as the device, closes the pipe's server end and runs one transfer with a
// 500 ms time-out. Exit code: the result byte; 200 when the link did not open, 201 when
// the transfer took longer than its time-out (with slack), 202 when the log lacks the
// transfer's native error.
int ClosedPipeChild(const std::string& what)
{
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    const std::string dir = std::string(tmp) + "vumo-closed-pipe-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    LinkServices s = NoRegistry();
    s.logDirectory = dir;
    DWORD r = 0;
    std::string log;
    {
        PipeDevice dev;
        CUsbLink link(nullptr, "VID_0D16&PID_0503", dev.path.c_str(), s);
        link.SetTimeOuts(500, 500);
        if (link.OpenUsb() != OPEN_OK) return 200;
        link.SetLogEnable(3, "closed-pipe", false);
        CloseHandle(dev.server);
        dev.server = INVALID_HANDLE_VALUE;

        BYTE buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint32_t n = 0;
        const ULONGLONG start = GetTickCount64();
        if (what == "write")
            r = link.SingleWrite(link.WritePipe(), buf, 8, n, 500);
        else if (what == "read")
            r = link.SingleRead(link.ReadPipe(), buf, 8, n, 500);
        else if (what == "writedata")
            r = link.WriteData(buf, 8, n);
        else
            r = link.ReadData(buf, 8, n);
        if (GetTickCount64() - start > 1500) return 201;
        if (n != 0) return 203;
        const std::string path = link.LogPath();
        link.SetLogEnable(0, nullptr, false);
        log = ReadWholeFile(path);
        DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(dir.c_str());
    const std::string call = what.find("write") == 0 ? "WriteFile" : "ReadFile";
    const size_t at = log.find(call + " error = ");
    if (at == std::string::npos || log.compare(at + call.size() + 9, 2, "0,") == 0) return 202;
    return int(r);
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == kChildSwitch) return MutexChild(argv[2]);
    if (argc == 3 && std::string(argv[1]) == kClosedPipeSwitch) return ClosedPipeChild(argv[2]);
    if (argc == 4 && std::string(argv[1]) == kTakeMutexSwitch) return TakeMutexChild(argv[2], argv[3]);
    if (argc == 6 && std::string(argv[1]) == kPlainMutexSwitch)
        return PlainMutexChild(argv[2], argv[3], argv[4], argv[5]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// ---- Device-interface enumeration (SetupDi) over an interface registered in the prefix ---------

TEST(Win32DeviceEnum, PrinterInterfaceRegisteredInThePrefix)
{
    RegWriter w;
    const std::string inst = "USB\\VID_0D16&PID_000B\\ENUMTEST1";
    const std::string enumKey = "System\\CurrentControlSet\\Enum\\" + inst;
    const std::string ifKey = kClass + "\\##?#USB#VID_0D16&PID_000B#ENUMTEST1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    w.String(enumKey, "ClassGUID", "{36fc9e60-c465-11cf-8056-444553540000}");
    w.String(ifKey, "DeviceInstance", inst);
    RegCloseKey(w.Create(ifKey + "\\#"));
    w.Dword(ifKey + "\\#\\Control", "Linked", 1);

    std::vector<vumo::platform::DeviceInterfaceSlot> slots;
    ASSERT_EQ(vumo::platform::SystemDeviceEnum().ListPrinterInterfaces(vumo::platform::ENUM_PRESENT, 100, slots), 0u);
    const vumo::platform::DeviceInterfaceSlot* found = nullptr;
    for (const auto& s : slots)
        if (_stricmp(s.instanceId.c_str(), inst.c_str()) == 0) found = &s;
    ASSERT_NE(found, nullptr) << slots.size() << " interfaces listed";
    EXPECT_TRUE(found->active);
    EXPECT_EQ(found->path, "\\\\?\\usb#vid_0d16&pid_000b#enumtest1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");

    // The maintenance link counts it as a model 54 printer and chooses it; the path leads to
    // no device here, so the open itself fails.
    CUsbLink link(nullptr, nullptr, "", NoRegistry());
    EXPECT_GE(link.CountDevices(54, vumo::link::UPDATER_ENUM_FLAGS), 1u);
    EXPECT_EQ(link.CountDevices(35, vumo::link::UPDATER_ENUM_FLAGS), 0u);
    EXPECT_EQ(link.OpenByModel(54, 1, vumo::link::UPDATER_ENUM_FLAGS, 3), vumo::link::OPEN_FAILED_NONE);
    EXPECT_EQ(link.m_bLinked, 1u);
    EXPECT_FALSE(link.IsLinkOpen());

    w.Remove(ifKey);
    w.Remove(enumKey);
}
