// The clock seam: real clocks move forward and sleep; the fake moves only when slept.
#include "platform/clock.h"
#include "tests/support/fake_clock.h"
#include <gtest/gtest.h>

using namespace vumo;

TEST(SystemClock, SleepMovesMonotonicTimeForward)
{
    auto& clock = platform::SystemClock();
    const uint64_t before = clock.NowMs();
    clock.SleepMs(30);
    const uint64_t after = clock.NowMs();
    EXPECT_GE(after - before, 20u); // a sleep never ends much before its time
}

TEST(SystemClock, LocalTimeIsAPlausibleCalendarDate)
{
    platform::WallTime w = platform::SystemClock().LocalNow();
    EXPECT_GE(w.year, 2020);
    EXPECT_GE(w.month, 1);
    EXPECT_LE(w.month, 12);
    EXPECT_GE(w.day, 1);
    EXPECT_LE(w.day, 31);
    EXPECT_LE(w.hour, 23);
    EXPECT_LE(w.millisecond, 999);
}

TEST(FakeClock, LongWaitsRunInstantly)
{
    test::FakeClock clock(0);
    platform::IClock& c = clock;
    for (int i = 0; i < 80; ++i) c.SleepMs(1000); // an 80-second relink pass
    EXPECT_EQ(c.NowMs(), 80'000u);
    EXPECT_EQ(clock.Sleeps().size(), 80u);
    clock.Advance(5);
    EXPECT_EQ(c.NowMs(), 80'005u);
}
