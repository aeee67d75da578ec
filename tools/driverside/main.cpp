// driverside: plays the driver side of a print job for tests and demos. It finds a status
// window by its title and sends it the messages the printing system sends.
//
//   driverside find TITLE [--timeout SECONDS]      wait until the window exists; print its handle
//   driverside gone TITLE [--timeout SECONDS]      wait until no such window exists
//   driverside count TITLE                         print how many top-level windows have the title
//   driverside command TITLE ID                    post WM_COMMAND ID (1 = OK, 2 = Cancel)
//   driverside close TITLE                         post WM_CLOSE
//   driverside visible TITLE                       print 1 when the window is visible, else 0
//   driverside text TITLE CONTROL_ID               print the text of a control
//   driverside shown TITLE CONTROL_ID              print 1 when the control is visible, else 0
//   driverside record TITLE [OPTIONS]              send a job state record (WM_COPYDATA, dwData 111)
//       --file PATH        the record's bytes from a file (else built from the options below)
//       --printer NAME  --port NAME  --info TEXT  --link PATH  --ip-port NAME
//       --model N  --job N  --planes N  --pages N  --copies N  --plane-time N  --prepare N
//       --show-progress 0|1  --show-temp 0|1  --msg-mode N
//       --size BYTES       send this many bytes (0 ... 5000; the record is padded with 0xCC)
//       --dwdata N         another dwData than 111
//   driverside send TITLE WPARAM [LPARAM]          send WM_VUMO_PRINTER; print the result
//   driverside post TITLE WPARAM [LPARAM]          post WM_VUMO_PRINTER (for the modal operations)
//   driverside error TITLE CODE [--type 1000|1006|1100] [--timeout SECONDS]
//                                                  send the error request and wait (default 600 s)
//                                                  for the user's choice; print "choice N"
//   driverside click TITLE CONTROL_ID              post BM_CLICK to a button (check box, radio)
//   driverside checked TITLE CONTROL_ID            print 1 when the button is checked, else 0
//   driverside enabled TITLE CONTROL_ID            print 1 when the control is enabled, else 0
//   record options for the error flow: --fw-job N  --ribbon N  --need-cancel 0|1
//   driverside mouse TITLE X Y [KEYS]              post a left-button press at a client point
//                                                  (KEYS: MK_ flags, 8 = Ctrl, 4 = Shift)
//   driverside devchange TITLE EVENT KIND [PATH]   send WM_DEVICECHANGE (EVENT 0x8000 arrival,
//       0x8004 removal) with a broadcast: KIND interface (PATH), handle (PATH = the handle),
//       short (shorter than its type needs) or oversized (larger than any broadcast); prints
//       the result
//
// Numbers may be decimal or 0x hexadecimal. Exit status: 0 success, 1 the window or
// control was not found or the message failed, 2 usage error.
#include "statusmon/model/dev_err_info.h"
#include "statusmon/model/status_messages.h"
#include <windows.h>
#include <dbt.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using vumo::statusmon::DEVERRINFO;

int Usage()
{
    std::fprintf(
        stderr,
        "usage: driverside find|gone|count|command|close|visible|text|shown|record|send|post|error|click|checked|enabled|"
        "mouse|devchange TITLE [ARGS]\n");
    return 2;
}

HWND FindStatusWindow(const char* title, double timeoutSeconds)
{
    const ULONGLONG until = GetTickCount64() + ULONGLONG(timeoutSeconds * 1000.0);
    for (;;) {
        if (HWND h = FindWindowA(nullptr, title)) return h;
        if (GetTickCount64() >= until) return nullptr;
        Sleep(100);
    }
}

long long Number(const std::string& s)
{
    return std::strtoll(s.c_str(), nullptr, 0);
}

template <size_t N> void Copy(char (&field)[N], const std::string& text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

// The record's bytes, from a file or from the options.
bool BuildRecord(const std::map<std::string, std::string>& opt, std::vector<uint8_t>& bytes)
{
    auto get = [&](const char* k, const char* d) {
        auto it = opt.find(k);
        return it == opt.end() ? std::string(d) : it->second;
    };
    if (opt.count("--file")) {
        std::ifstream in(opt.at("--file"), std::ios::binary);
        if (!in) return false;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    DEVERRINFO r{};
    Copy(r.szPrinterName, get("--printer", ""));
    Copy(r.szPortName, get("--port", ""));
    Copy(r.szInfoText, get("--info", ""));
    Copy(r.szSymbolicLink, get("--link", ""));
    const std::string ipPort = get("--ip-port", get("--port", "").c_str());
    for (size_t i = 0; i < ipPort.size() && i < 31; ++i) r.wszPortName[i] = uint16_t(uint8_t(ipPort[i]));
    r.dwDevModelSN = uint32_t(Number(get("--model", "0")));
    r.dwSplJobId = uint32_t(Number(get("--job", "0")));
    r.nPlane = int32_t(Number(get("--planes", "4")));
    r.nTotalPage = int32_t(Number(get("--pages", "1")));
    r.nTotalCopy = int32_t(Number(get("--copies", "1")));
    r.nPlaneNeedTime = int32_t(Number(get("--plane-time", "10")));
    r.nPrepareTime = int32_t(Number(get("--prepare", "5")));
    r.bShowProgressbar = uint8_t(Number(get("--show-progress", "1")));
    r.bShowTemperature = uint8_t(Number(get("--show-temp", "0")));
    r.byMsgMode = uint8_t(Number(get("--msg-mode", "0")));
    r.wFwJobId = uint16_t(Number(get("--fw-job", "0")));
    r.byRibbonType = uint8_t(Number(get("--ribbon", "0")));
    r.bNeedCancelOldJobOption = uint8_t(Number(get("--need-cancel", "0")));
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    bytes.assign(p, p + sizeof r);
    return true;
}

int SendRecord(HWND h, int argc, char** argv)
{
    std::map<std::string, std::string> opt;
    for (int i = 3; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
    std::vector<uint8_t> bytes;
    if (!BuildRecord(opt, bytes)) {
        std::fprintf(stderr, "driverside: cannot read the record file\n");
        return 1;
    }
    if (opt.count("--size")) bytes.resize(size_t(Number(opt["--size"])), 0xCC);
    COPYDATASTRUCT cds{};
    cds.dwData = ULONG_PTR(opt.count("--dwdata") ? Number(opt["--dwdata"]) : vumo::statusmon::kCopyDataDevErrInfo);
    cds.cbData = DWORD(bytes.size());
    cds.lpData = bytes.empty() ? nullptr : bytes.data();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 10000, &result))
        return 1;
    std::printf("%lld\n", static_cast<long long>(result));
    return 0;
}

// WM_DEVICECHANGE with a broadcast built as the system builds them (Wine marshals them to
// the receiving process by their size field), or a malformed one.
int SendDeviceChange(HWND h, int argc, char** argv)
{
    if (argc < 5) return Usage();
    const WPARAM event = WPARAM(Number(argv[3]));
    const std::string kind = argv[4];
    const std::string arg = argc > 5 ? argv[5] : "";
    std::vector<unsigned char> buf;
    if (kind == "interface") {
        std::vector<wchar_t> wide(arg.size() + 1, 0);
        MultiByteToWideChar(CP_ACP, 0, arg.c_str(), -1, wide.data(), int(wide.size()));
        buf.resize(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + wide.size() * sizeof(wchar_t));
        auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buf.data());
        b->dbcc_size = DWORD(buf.size());
        b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        std::memcpy(b->dbcc_name, wide.data(), wide.size() * sizeof(wchar_t));
    } else if (kind == "handle") {
        buf.resize(sizeof(DEV_BROADCAST_HANDLE));
        auto* b = reinterpret_cast<DEV_BROADCAST_HANDLE*>(buf.data());
        b->dbch_size = DWORD(buf.size());
        b->dbch_devicetype = DBT_DEVTYP_HANDLE;
        b->dbch_handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(Number(arg)));
    } else if (kind == "short") {
        buf.assign(sizeof(DEV_BROADCAST_HDR), 0);
        auto* b = reinterpret_cast<DEV_BROADCAST_HDR*>(buf.data());
        b->dbch_size = DWORD(buf.size());
        b->dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    } else if (kind == "oversized") {
        buf.assign(70000, 0x41);
        auto* b = reinterpret_cast<DEV_BROADCAST_HDR*>(buf.data());
        b->dbch_size = DWORD(buf.size());
        b->dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    } else {
        return Usage();
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(h, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG, 30000,
                             &result))
        return 1;
    std::printf("%lld\n", static_cast<long long>(result));
    return 0;
}

// EnumWindows callback of "count" (a named stdcall function: on i686 a lambda does not
// convert to WNDENUMPROC).
struct TitleSearch {
    const char* title;
    int n;
};
BOOL CALLBACK CountTitle(HWND w, LPARAM p)
{
    auto* s = reinterpret_cast<TitleSearch*>(p);
    char buf[512] = {};
    GetWindowTextA(w, buf, sizeof buf);
    if (std::strcmp(buf, s->title) == 0) ++s->n;
    return TRUE;
}

// The error request: WM_VUMO_PRINTER with the code; the status monitor answers when the
// user has chosen, so the wait is long.
int SendErrorRequest(HWND h, int argc, char** argv)
{
    if (argc < 4) return Usage();
    WPARAM type = vumo::statusmon::MSG_SHOW_ERROR_DLG;
    double timeout = 600;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--type") == 0)
            type = WPARAM(Number(argv[i + 1]));
        else if (std::strcmp(argv[i], "--timeout") == 0)
            timeout = std::atof(argv[i + 1]);
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(h, vumo::statusmon::WM_VUMO_PRINTER, type, LPARAM(Number(argv[3])), SMTO_NORMAL,
                             UINT(timeout * 1000.0), &result)) {
        std::fprintf(stderr, "driverside: no answer to the error request (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("choice %lld\n", static_cast<long long>(result));
    return 0;
}

// click, checked, enabled: one button or control of the window.
int ButtonCommand(HWND h, const std::string& cmd, int argc, char** argv)
{
    if (argc < 4) return Usage();
    HWND c = GetDlgItem(h, int(std::strtol(argv[3], nullptr, 0)));
    if (!c) return 1;
    if (cmd == "click") return PostMessageA(c, BM_CLICK, 0, 0) ? 0 : 1;
    if (cmd == "enabled") {
        std::printf("%d\n", IsWindowEnabled(c) ? 1 : 0);
        return 0;
    }
    DWORD_PTR state = 0;
    if (!SendMessageTimeoutA(c, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 10000, &state)) return 1;
    std::printf("%d\n", state == BST_CHECKED ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    const char* title = argv[2];
    double timeout = 0;
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--timeout") == 0) timeout = std::atof(argv[i + 1]);

    if (cmd == "count") {
        TitleSearch search{title, 0};
        EnumWindows(CountTitle, reinterpret_cast<LPARAM>(&search));
        std::printf("%d\n", search.n);
        return 0;
    }
    if (cmd == "gone") {
        const ULONGLONG until = GetTickCount64() + ULONGLONG(timeout * 1000.0);
        while (FindWindowA(nullptr, title)) {
            if (GetTickCount64() >= until) return 1;
            Sleep(100);
        }
        return 0;
    }
    HWND h = FindStatusWindow(title, cmd == "find" ? timeout : 0);
    if (!h) {
        std::fprintf(stderr, "driverside: no window titled \"%s\"\n", title);
        return 1;
    }
    if (cmd == "find") {
        std::printf("%p\n", static_cast<void*>(h));
        return 0;
    }
    if (cmd == "command") {
        if (argc < 4) return Usage();
        const WPARAM id = WPARAM(std::strtoul(argv[3], nullptr, 0));
        // Posted: a command that ends the program must not leave us waiting on a dying window.
        return PostMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0) ? 0 : 1;
    }
    if (cmd == "close") return PostMessageA(h, WM_CLOSE, 0, 0) ? 0 : 1;
    if (cmd == "visible") {
        std::printf("%d\n", IsWindowVisible(h) ? 1 : 0);
        return 0;
    }
    if (cmd == "text" || cmd == "shown") {
        if (argc < 4) return Usage();
        HWND c = GetDlgItem(h, int(std::strtol(argv[3], nullptr, 0)));
        if (!c) return 1;
        if (cmd == "shown") {
            std::printf("%d\n", (GetWindowLongPtrA(c, GWL_STYLE) & WS_VISIBLE) ? 1 : 0);
            return 0;
        }
        // GetWindowText does not reach into another process's controls; WM_GETTEXT does.
        char buf[1024] = {};
        DWORD_PTR n = 0;
        if (!SendMessageTimeoutA(c, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 10000, &n))
            return 1;
        std::printf("%s\n", buf);
        return 0;
    }
    if (cmd == "mouse") {
        if (argc < 5) return Usage();
        const WPARAM keys = argc > 5 ? WPARAM(Number(argv[5])) : 0;
        return PostMessageA(h, WM_LBUTTONDOWN, keys, MAKELPARAM(int(Number(argv[3])), int(Number(argv[4])))) ? 0 : 1;
    }
    if (cmd == "devchange") return SendDeviceChange(h, argc, argv);
    if (cmd == "record") return SendRecord(h, argc, argv);
    if (cmd == "error") return SendErrorRequest(h, argc, argv);
    if (cmd == "click" || cmd == "checked" || cmd == "enabled") return ButtonCommand(h, cmd, argc, argv);
    if (cmd == "send" || cmd == "post") {
        if (argc < 4) return Usage();
        const WPARAM w = WPARAM(Number(argv[3]));
        const LPARAM l = argc > 4 ? LPARAM(Number(argv[4])) : 0;
        if (cmd == "post") return PostMessageA(h, vumo::statusmon::WM_VUMO_PRINTER, w, l) ? 0 : 1;
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(h, vumo::statusmon::WM_VUMO_PRINTER, w, l, SMTO_ABORTIFHUNG, 30000, &result)) return 1;
        std::printf("%lld\n", static_cast<long long>(result));
        return 0;
    }
    return Usage();
}
