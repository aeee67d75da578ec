// Real clock of the Windows backend.
#include "platform/clock.h"
#include <windows.h>

namespace vumo::platform {
namespace {
class Win32Clock final : public IClock {
public:
    uint64_t NowMs() override { return GetTickCount64(); }
    void SleepMs(uint32_t ms) override { Sleep(ms); }
    WallTime LocalNow() override
    {
        SYSTEMTIME st;
        GetLocalTime(&st);
        return WallTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    }
};
} // namespace

IClock& SystemClock()
{
    static Win32Clock clock;
    return clock;
}
} // namespace vumo::platform
