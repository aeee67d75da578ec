// Real clock of the posix backend.
#include "platform/clock.h"
#include <cerrno>
#include <ctime>

namespace vumo::platform {
namespace {
class PosixClock final : public IClock {
public:
    uint64_t NowMs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Seconds are widened to 64 bits before multiplying; 2 s and 345678901 ns give 2345 ms.
        return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    }
    void SleepMs(uint32_t ms) override
    {
        timespec req{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        // When a signal interrupts the sleep, nanosleep stores the remaining time back in req, so
        // the loop waits only for the rest; another error ends it.
        while (nanosleep(&req, &req) != 0 && errno == EINTR) { }
    }
    WallTime LocalNow() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm t{};
        localtime_r(&ts.tv_sec, &t);
        return WallTime{t.tm_year + 1900,         t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                        int(ts.tv_nsec / 1000000)};
    }
};
} // namespace

IClock& SystemClock()
{
    // Built on the first call; C++ makes that initialisation thread-safe.
    static PosixClock clock;
    return clock;
}
} // namespace vumo::platform
