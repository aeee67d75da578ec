// driverside: plays the driver side of a print job for tests and demos. It finds a status
// window by its title and sends it the messages the printing system sends.
//
//   driverside find TITLE [--timeout SECONDS]      wait until the window exists; print its handle
//   driverside command TITLE ID                    send WM_COMMAND ID (1 = OK, 2 = Cancel)
//   driverside close TITLE                         send WM_CLOSE
//   driverside visible TITLE                       print 1 when the window is visible, else 0
//   driverside text TITLE CONTROL_ID               print the text of a control
//
// Exit status: 0 success, 1 the window or control was not found, 2 usage error.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: driverside find|command|close|visible|text TITLE [ARGS]\n");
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    const std::string cmd = argv[1];
    const char* title = argv[2];
    double timeout = 0;
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--timeout") == 0) timeout = std::atof(argv[i + 1]);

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
    if (cmd == "text") {
        if (argc < 4) return Usage();
        HWND c = GetDlgItem(h, int(std::strtol(argv[3], nullptr, 0)));
        if (!c) return 1;
        char buf[1024] = {};
        GetWindowTextA(c, buf, sizeof buf);
        std::printf("%s\n", buf);
        return 0;
    }
    return Usage();
}
