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
//   driverside settext TITLE CONTROL_ID TEXT       set the text of a control (WM_SETTEXT)
//   driverside combo TITLE CONTROL_ID [--selected] print the items of a combo box, one a line
//                                                  (--selected: only the selected one)
//   driverside select TITLE CONTROL_ID INDEX       select a combo box item and tell the dialog
//                                                  (CBN_SELCHANGE), as a user's choice does
//   driverside rows TITLE CONTROL_ID [--clipped]   print the rows of a list view, one a line,
//                                                  the columns separated by tabs (--clipped:
//                                                  only the cells wider than their column:
//                                                  row, column, text, need > width)
//
// Every command that takes a TITLE also takes --has ID: of the windows with that title, the
// one with a control ID (65535 is the text of a message box, which may share its title with
// the dialog that shows it).
//
// Numbers may be decimal or 0x hexadecimal. Exit status: 0 success, 1 the window or
// control was not found or the message failed, 2 usage error.
#include "statusmon/model/dev_err_info.h"
#include "statusmon/model/status_messages.h"
#include <windows.h>
#include <dbt.h>
#include <commctrl.h>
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
        "mouse|devchange|settext|combo|select|rows TITLE [ARGS] [--has ID]\n");
    return 2;
}

// Top-level windows with a title and, when `has` is not -1, a control of that id (a named
// stdcall callback: on i686 a lambda does not convert to WNDENUMPROC).
struct TitleSearch {
    const char* title;
    int has;
    int n;
    HWND first;
};
BOOL CALLBACK MatchTitle(HWND w, LPARAM p)
{
    auto* s = reinterpret_cast<TitleSearch*>(p);
    char buf[512] = {};
    GetWindowTextA(w, buf, sizeof buf);
    if (std::strcmp(buf, s->title) != 0 || (s->has != -1 && !GetDlgItem(w, s->has))) return TRUE;
    if (!s->n++) s->first = w;
    return TRUE;
}
TitleSearch SearchTitle(const char* title, int has)
{
    TitleSearch search{title, has, 0, nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search;
}

HWND FindStatusWindow(const char* title, double timeoutSeconds, int has)
{
    const ULONGLONG until = GetTickCount64() + ULONGLONG(timeoutSeconds * 1000.0);
    for (;;) {
        if (HWND h = has == -1 ? FindWindowA(nullptr, title) : SearchTitle(title, has).first) return h;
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

// Wide text as the console prints the other commands' texts.
std::string Narrow(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}

int SetControlText(HWND c, const char* text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::vector<wchar_t> wide(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), int(wide.size()));
    DWORD_PTR ok = 0;
    if (!SendMessageTimeoutW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.data()), SMTO_ABORTIFHUNG, 10000, &ok))
        return 1;
    return ok ? 0 : 1;
}

// The items of a combo box (the system carries CB_GETLBTEXT's text between processes).
int PrintComboItems(HWND c, bool selectedOnly)
{
    DWORD_PTR count = 0, sel = 0;
    if (!SendMessageTimeoutW(c, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 10000, &count) ||
        !SendMessageTimeoutW(c, CB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, 10000, &sel))
        return 1;
    if (LRESULT(count) == CB_ERR) return 1;
    if (selectedOnly && LRESULT(sel) == CB_ERR) return 1;
    for (LRESULT i = selectedOnly ? LRESULT(sel) : 0; i < LRESULT(count); ++i) {
        DWORD_PTR len = 0;
        if (!SendMessageTimeoutW(c, CB_GETLBTEXTLEN, WPARAM(i), 0, SMTO_ABORTIFHUNG, 10000, &len) ||
            LRESULT(len) == CB_ERR)
            return 1;
        std::vector<wchar_t> buf(size_t(len) + 1, L'\0');
        DWORD_PTR got = 0;
        if (!SendMessageTimeoutW(c, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                                 10000, &got) ||
            LRESULT(got) == CB_ERR)
            return 1;
        std::printf("%s\n", Narrow(buf.data()).c_str());
        if (selectedOnly) break;
    }
    return 0;
}

// A user's choice in a combo box: the selection moves and the dialog hears CBN_SELCHANGE
// (CB_SETCURSEL alone sends no notification).
int SelectComboItem(HWND dlg, HWND c, int id, long long index)
{
    DWORD_PTR r = 0;
    // CB_SETCURSEL answers the new index, or CB_ERR for an index out of range.
    if (!SendMessageTimeoutW(c, CB_SETCURSEL, WPARAM(index), 0, SMTO_ABORTIFHUNG, 10000, &r) || LRESULT(r) != index)
        return 1;
    return SendMessageTimeoutW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c),
                               SMTO_ABORTIFHUNG, 10000, &r)
        ? 0
        : 1;
}

// Memory in the process that owns a window: the list view's messages carry their pointers
// between processes as they are, so the item and its text must live over there.
class RemoteBuffer {
public:
    RemoteBuffer(HWND w, size_t size)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        m_process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (m_process) m_base = VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer()
    {
        if (m_base) VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
        if (m_process) CloseHandle(m_process);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Valid() const { return m_base != nullptr; }
    char* At(size_t offset) const { return static_cast<char*>(m_base) + offset; }
    bool Put(size_t offset, const void* data, size_t n) const
    {
        SIZE_T done = 0;
        return WriteProcessMemory(m_process, At(offset), data, n, &done) && done == n;
    }
    bool Get(size_t offset, void* data, size_t n) const
    {
        SIZE_T done = 0;
        return ReadProcessMemory(m_process, At(offset), data, n, &done) && done == n;
    }

private:
    HANDLE m_process = nullptr;
    void* m_base = nullptr;
};

int PrintListRows(HWND list, bool clippedOnly)
{
    DWORD_PTR rows = 0, header = 0, columns = 0;
    if (!SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 10000, &rows) ||
        !SendMessageTimeoutW(list, LVM_GETHEADER, 0, 0, SMTO_ABORTIFHUNG, 10000, &header) || !header ||
        !SendMessageTimeoutW(reinterpret_cast<HWND>(header), HDM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 10000,
                             &columns) ||
        LRESULT(columns) < 0)
        return 1;
    constexpr size_t kTextChars = 1024;
    const size_t textAt = (sizeof(LVITEMW) + 15) & ~size_t(15);
    RemoteBuffer remote(list, textAt + kTextChars * sizeof(wchar_t));
    if (!remote.Valid()) return 1;
    std::vector<wchar_t> text(kTextChars, L'\0');
    for (size_t r = 0; r < rows; ++r) {
        std::string line;
        for (size_t c = 0; c < columns; ++c) {
            LVITEMW item{};
            item.iSubItem = int(c);
            item.pszText = reinterpret_cast<LPWSTR>(remote.At(textAt));
            item.cchTextMax = int(kTextChars);
            const wchar_t none = L'\0';
            DWORD_PTR n = 0;
            if (!remote.Put(0, &item, sizeof item) || !remote.Put(textAt, &none, sizeof none) ||
                !SendMessageTimeoutW(list, LVM_GETITEMTEXTW, WPARAM(r), reinterpret_cast<LPARAM>(remote.At(0)),
                                     SMTO_ABORTIFHUNG, 10000, &n) ||
                !remote.Get(textAt, text.data(), text.size() * sizeof(wchar_t)))
                return 1;
            text.back() = L'\0';
            if (clippedOnly) {
                // The cell's text against its column, as the list view measures them (the text
                // is in the list's process already, where the message reads it).
                DWORD_PTR need = 0, width = 0;
                if (!SendMessageTimeoutW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(remote.At(textAt)),
                                         SMTO_ABORTIFHUNG, 10000, &need) ||
                    !SendMessageTimeoutW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0, SMTO_ABORTIFHUNG, 10000, &width))
                    return 1;
                if (int(need) + 12 > int(width))
                    std::printf("%zu\t%zu\t%s\t%d > %d\n", r, c, Narrow(text.data()).c_str(), int(need) + 12,
                                int(width));
                continue;
            }
            if (c) line += '\t';
            line += Narrow(text.data());
        }
        if (!clippedOnly) std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    const char* title = argv[2];
    double timeout = 0;
    int has = -1;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0) timeout = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--has") == 0) has = int(Number(argv[i + 1]));
    }

    if (cmd == "count") {
        std::printf("%d\n", SearchTitle(title, has).n);
        return 0;
    }
    if (cmd == "gone") {
        const ULONGLONG until = GetTickCount64() + ULONGLONG(timeout * 1000.0);
        while (SearchTitle(title, has).n) {
            if (GetTickCount64() >= until) return 1;
            Sleep(100);
        }
        return 0;
    }
    HWND h = FindStatusWindow(title, cmd == "find" ? timeout : 0, has);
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
    if (cmd == "settext" || cmd == "combo" || cmd == "select" || cmd == "rows") {
        if (argc < 4 || ((cmd == "settext" || cmd == "select") && argc < 5)) return Usage();
        const int id = int(Number(argv[3]));
        HWND c = GetDlgItem(h, id);
        if (!c) return 1;
        if (cmd == "settext") return SetControlText(c, argv[4]);
        if (cmd == "select") return SelectComboItem(h, c, id, Number(argv[4]));
        if (cmd == "rows") return PrintListRows(c, argc > 4 && std::strcmp(argv[4], "--clipped") == 0);
        bool selectedOnly = false;
        for (int i = 4; i < argc; ++i) selectedOnly = selectedOnly || std::strcmp(argv[i], "--selected") == 0;
        return PrintComboItems(c, selectedOnly);
    }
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
