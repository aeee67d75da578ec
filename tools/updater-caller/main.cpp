// updater-caller: plays the program that starts the firmware updater. It owns a window,
// starts the updater with -W<window> and the given switches, and prints every
// WM_UPDATER_RESULT the window receives, in order, as "A CODE VALUE" lines.
//
//   updater-caller [--timeout SECONDS] [--second-copy] UPDATER.EXE [SWITCHES...]
//
// --second-copy: while the first copy waits on its first result message, a second copy is
// started with the same switches and its own window (lines "B CODE VALUE"); the first
// message is handled only after the second copy has ended. Exit status: 0 when every copy
// ended within the time-out, 1 when one did not (it is then ended), 2 usage error.
#include "fwupdater/model/updater_messages.h"
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using vumo::fwupdater::WM_UPDATER_RESULT;

std::wstring g_updater, g_switches;
DWORD g_timeoutMs = 60000;
bool g_secondCopy = false;
bool g_secondStarted = false;
bool g_failed = false;
HWND g_windowB = nullptr;

void Print(char who, WPARAM code, LPARAM value)
{
    std::printf("%c %u %u\n", who, unsigned(code), unsigned(DWORD(value)));
    std::fflush(stdout);
}

HANDLE Start(HWND resultWnd)
{
    std::wstring cmd =
        L"\"" + g_updater + L"\" -W" + std::to_wstring(reinterpret_cast<uintptr_t>(resultWnd)) + g_switches;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "updater-caller: cannot start the updater (error %lu)\n", GetLastError());
        return nullptr;
    }
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits for `process` while handling the messages sent to this thread's windows.
bool PumpUntilEnded(HANDLE process)
{
    const ULONGLONG until = GetTickCount64() + g_timeoutMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) break;
        const DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, DWORD(until - now), QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::fprintf(stderr, "updater-caller: the updater did not end in time\n");
    TerminateProcess(process, 3);
    return false;
}

LRESULT CALLBACK WndProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_UPDATER_RESULT) return DefWindowProcW(w, msg, wParam, lParam);
    const bool first = w != g_windowB;
    if (first && g_secondCopy && !g_secondStarted) {
        // The first copy is running and waits on us: start the second one now.
        g_secondStarted = true;
        if (HANDLE second = Start(g_windowB)) {
            if (!PumpUntilEnded(second)) g_failed = true;
            DWORD code = 0;
            GetExitCodeProcess(second, &code);
            std::printf("B exit %lu\n", code);
            CloseHandle(second);
        } else {
            g_failed = true;
        }
    }
    Print(first ? 'A' : 'B', wParam, lParam);
    return 0;
}

HWND MakeWindow(const wchar_t* title)
{
    return CreateWindowExW(0, L"VumoUpdaterCaller", title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    int i = 1;
    for (; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--timeout" && i + 1 < argc)
            g_timeoutMs = DWORD(_wtoi(argv[++i])) * 1000;
        else if (a == L"--second-copy")
            g_secondCopy = true;
        else
            break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: updater-caller [--timeout SECONDS] [--second-copy] UPDATER.EXE [SWITCHES...]\n");
        return 2;
    }
    g_updater = argv[i++];
    for (; i < argc; ++i) g_switches += std::wstring(L" ") + argv[i];

    WNDCLASSW wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VumoUpdaterCaller";
    RegisterClassW(&wc);
    HWND windowA = MakeWindow(L"updater caller A");
    g_windowB = MakeWindow(L"updater caller B");
    if (!windowA || !g_windowB) return 2;

    HANDLE first = Start(windowA);
    if (!first) return 1;
    if (!PumpUntilEnded(first)) g_failed = true;
    DWORD code = 0;
    GetExitCodeProcess(first, &code);
    std::printf("A exit %lu\n", code);
    CloseHandle(first);
    // Messages still queued for the windows (none are expected: results are sent, not posted).
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return g_failed ? 1 : 0;
}
