// printer-sim's fault plan: which frame each fault fires at (all frames or one command's),
// what it asks the server to do, the garbled replies, and the specs it refuses.
#include "tools/printer-sim/sim_faults.h"

#include <gtest/gtest.h>

using namespace vumo::sim;

TEST(SimFaultPlan, FiresAtTheCountedFrame)
{
    FaultPlan plan;
    std::string error;
    ASSERT_TRUE(plan.Add("refuse at 2 cmd 0xE029", error)) << error;
    ASSERT_TRUE(plan.Add("silent at 4", error)) << error;
    // Frames: 0x0400, 0xE029, 0x0400, 0xE029 (the 2nd cut is refused), then everything unread.
    EXPECT_FALSE(plan.OnFrame(0x0400, 0).drop);
    EXPECT_FALSE(plan.OnFrame(0xE029, 0).drop);
    EXPECT_FALSE(plan.OnFrame(0x0400, 0).drop);
    EXPECT_TRUE(plan.OnFrame(0xE029, 0).drop); // frame 4: the refusal and the silence
    EXPECT_TRUE(plan.OnFrame(0x0400, 0).drop);
    EXPECT_TRUE(plan.OnFrame(0xE029, 0).drop);
    EXPECT_EQ(plan.Fired(), 2);
    EXPECT_EQ(plan.Describe(), "ok [refuse at 2 cmd 0xE029: seen 2, fired] [silent at 4: seen 4, fired]");
}

TEST(SimFaultPlan, OneShotAndLastingFaults)
{
    FaultPlan plan;
    std::string error;
    ASSERT_TRUE(plan.Add("vanish at 1 back 20", error));
    ASSERT_TRUE(plan.Add("late at 2 800", error));
    ASSERT_TRUE(plan.Add("busy at 2 for 10", error));
    ASSERT_TRUE(plan.Add("alert at 3 0x0405 0x030000", error));
    FaultAction a = plan.OnFrame(1, 0);
    EXPECT_DOUBLE_EQ(a.vanishSeconds, 20);
    EXPECT_FALSE(a.busy);
    a = plan.OnFrame(1, 1000);
    EXPECT_EQ(a.delayMs, 800);
    EXPECT_TRUE(a.busy);
    EXPECT_LT(a.vanishSeconds, -1);
    a = plan.OnFrame(1, 10999); // still inside the ten seconds of busy
    EXPECT_TRUE(a.busy);
    EXPECT_EQ(a.delayMs, 0);
    EXPECT_TRUE(a.setAlert);
    EXPECT_EQ(a.alertCommand, 0x0405);
    EXPECT_EQ(a.state, 0x030000u);
    a = plan.OnFrame(1, 11000);
    EXPECT_FALSE(a.busy);
    EXPECT_FALSE(a.setAlert);

    FaultPlan forever;
    ASSERT_TRUE(forever.Add("busy at 1", error));
    ASSERT_TRUE(forever.Add("vanish at 2", error));
    EXPECT_TRUE(forever.OnFrame(1, 0).busy);
    EXPECT_DOUBLE_EQ(forever.OnFrame(1, 1u << 30).vanishSeconds, -1);
}

TEST(SimFaultPlan, GarbledReplies)
{
    const std::vector<uint8_t> status = {0xA5, 0x00, 0x06, 0x50, 0x04, 0x00, 0x00, 0x00, 0x00};
    struct Case {
        Garble kind;
        std::vector<uint8_t> in, want;
    } cases[] = {
        {Garble::Short, status, {0xA5, 0x00, 0x06, 0x50}},
        {Garble::Lead, status, {0x5A, 0x00, 0x06, 0x50, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {Garble::Length, status, {0xA5, 0x00, 0x0A, 0x50, 0x04, 0x00, 0x00, 0x00, 0x00}},
        // A WiFi pass-through: the carried header's length.
        {Garble::Length,
         {0, 9, 0x80, 1, 0, 0, 0xFF, 0xA5, 0, 3, 0x50, 4, 0},
         {0, 9, 0x80, 1, 0, 0, 0xFF, 0xA5, 0, 7, 0x50, 4, 0}},
        // A WiFi item reply: the first item's length.
        {Garble::Length,
         {0, 9, 0x80, 1, 1, 5, 7, 1, 5, 2, '1', '2', 0xFF},
         {0, 9, 0x80, 1, 1, 5, 7, 1, 5, 6, '1', '2', 0xFF}},
        // Well framed but short: the header announces and carries half the payload.
        {Garble::Payload, status, {0xA5, 0x00, 0x04, 0x50, 0x04, 0x00, 0x00}},
        {Garble::Payload,
         {0, 9, 0x80, 1, 0, 0, 0xFF, 0xA5, 0, 7, 0x50, 5, 3, 1, 2, 3, 4},
         {0, 9, 0x80, 1, 0, 0, 0xFF, 0xA5, 0, 5, 0x50, 5, 3, 1, 2}},
        {Garble::Payload,
         {0, 9, 0x80, 1, 1, 5, 7, 1, 5, 4, '1', '2', '3', '4', 0xFF},
         {0, 9, 0x80, 1, 1, 5, 7, 1, 5, 2, '1', '2', 0xFF}},
        // An Spc reply: ten header bytes, the payload's length at 8 (low byte first).
        {Garble::Payload, {0, 0x20, 0, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 4}, {0, 0x20, 0, 0, 0, 0, 0, 0, 2, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> r = c.in;
        GarbleReply(c.kind, r);
        EXPECT_EQ(r, c.want) << int(c.kind);
    }
    std::vector<uint8_t> noise = status;
    GarbleReply(Garble::Random, noise);
    EXPECT_EQ(noise.size(), status.size());
    EXPECT_NE(noise[0], 0xA5);
    EXPECT_NE(noise, status);
}

TEST(SimFaultPlan, RefusesBadSpecs)
{
    for (const char* spec :
         {"", "silent", "silent at 0", "silent at x", "silent at 1 now", "vanish at 1 back", "garbage at 1",
          "garbage at 1 odd", "late at 1", "late at 1 -5", "busy at 1 for -1", "busy at 1 for 1e308",
          "alert at 1 0x0400 1", "alert at 1 0x0405", "refuse at 1 cmd 0x10000", "melt at 1"}) {
        FaultPlan plan;
        std::string error;
        EXPECT_FALSE(plan.Add(spec, error)) << spec;
        EXPECT_FALSE(error.empty()) << spec;
    }
}
