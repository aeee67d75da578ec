// The temperature wait bar in both modes.
#include "statusmon/model/wait_temp.h"
#include <gtest/gtest.h>
#include <vector>

namespace vumo::statusmon {
namespace {

// Feeds the readings 45, 60 and 55 to a wait bar in both modes: mode 1 starts at 40 and holds its
// highest reading, mode 2 starts at 80 and follows the fall.
TEST(WaitTemp, ModesFollowReadings)
{
    struct Case {
        int mode;
        int initial;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{1, 40, {45, 60, 60}}, Case{2, 80, {45, 60, 55}}}) {
        CWaitTempModel m;
        m.SetParams(c.mode, 40, 80);
        // The range reaches one step beyond both ends: 40 - 1 and 80 + 1.
        EXPECT_EQ(m.RangeLower(), 39);
        EXPECT_EQ(m.RangeUpper(), 81);
        EXPECT_EQ(m.InitialPos(), c.initial);
        std::vector<int> got;
        for (int v : {45, 60, 55}) got.push_back(m.OnTemperature(v));
        EXPECT_EQ(got, c.expected) << "mode " << c.mode;
    }
}

} // namespace
} // namespace vumo::statusmon
