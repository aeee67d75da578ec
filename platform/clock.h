// Time seam: monotonic time, sleeping and the local wall-clock time, injectable so that
// long waits (relink passes, busy waits, restart waits) run instantly under a fake clock.
#pragma once
#include <cstdint>

namespace vumo::platform {

struct WallTime {
    int year = 0, month = 0, day = 0; // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class IClock {
public:
    virtual ~IClock() = default;

    // Milliseconds since an arbitrary fixed origin; never goes backwards, never blocks,
    // never fails. Differences of two readings are elapsed time.
    virtual uint64_t NowMs() = 0;

    // Blocks the calling thread for about `ms` milliseconds (0 only yields). Under a fake
    // clock it returns at once and NowMs() has moved forward by `ms`. Never fails.
    virtual void SleepMs(uint32_t ms) = 0;

    // Local calendar time, for log banners and time stamps. Never fails.
    virtual WallTime LocalNow() = 0;
};

// The real clock of this backend (win32: GetTickCount64/Sleep/GetLocalTime;
// posix: CLOCK_MONOTONIC/nanosleep/localtime_r). One instance per process, thread-safe.
IClock& SystemClock();

} // namespace vumo::platform
