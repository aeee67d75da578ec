// Real clock of the Windows backend.
#include "platform/clock.h"
#include <windows.h>

namespace vumo::platform {
namespace {
class Win32Clock final : public IClock {
public:
    Win32Clock() { QueryPerformanceFrequency(&frequency_); }

    // The performance counter, not GetTickCount64: the tick count advances in coarse
    // steps (and under wine only when the server updates it), too coarse for short waits.
    uint64_t NowMs() override
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return uint64_t(now.QuadPart / frequency_.QuadPart) * 1000u +
            uint64_t(now.QuadPart % frequency_.QuadPart) * 1000u / uint64_t(frequency_.QuadPart);
    }
    void SleepMs(uint32_t ms) override { Sleep(ms); }
    WallTime LocalNow() override
    {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return WallTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    }

private:
    LARGE_INTEGER frequency_{};
};
} // namespace

IClock& SystemClock()
{
    static Win32Clock clock;
    return clock;
}
} // namespace vumo::platform
