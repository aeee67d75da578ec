// A clock for tests: time moves only when the code under test sleeps or the test advances it.
#pragma once
#include "platform/clock.h"
#include <atomic>
#include <functional>
#include <vector>

namespace vumo::test {

class FakeClock final : public platform::IClock {
public:
    explicit FakeClock(uint64_t startMs = 1'000'000) : now_(startMs) { }
    uint64_t NowMs() override { return now_; }
    void SleepMs(uint32_t ms) override
    {
        sleeps_.push_back(ms);
        now_ += ms;
        if (onSleep) onSleep(ms);
    }
    // Runs at every sleep, after the time moved: lets a test look at the world mid-wait.
    std::function<void(uint32_t ms)> onSleep;
    platform::WallTime LocalNow() override { return wall_; }

    void Advance(uint64_t ms) { now_ += ms; }
    void SetWallTime(const platform::WallTime& w) { wall_ = w; }
    const std::vector<uint32_t>& Sleeps() const { return sleeps_; }
    uint64_t TotalSlept() const
    {
        uint64_t t = 0;
        for (auto s : sleeps_) t += s;
        return t;
    }

private:
    std::atomic<uint64_t> now_;
    std::vector<uint32_t> sleeps_;
    platform::WallTime wall_{2026, 1, 2, 3, 4, 5, 6};
};

} // namespace vumo::test
