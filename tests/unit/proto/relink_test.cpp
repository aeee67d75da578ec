// Link recovery on a fake clock: the timeline of events and pauses, the time limit, the
// owner's cancel flag and retry answer, and the probe command.
#include "tests/unit/proto/proto_fixture.h"

#include "platform/tcp_socket.h"

using namespace proto_test;
using Event = std::pair<DWORD, DWORD>;

// Calls WaitRelinkUsb on a scripted link and checks what the owner sees while the engine tries to
// get the printer back. The outcome reaches the caller in several places at once: the return
// value, the event list, the two flags given to SetRelinkParams and bJustRelinkUsbOk. Replies and
// connect failures are queued after the link is opened, since opening would otherwise run into
// them. One test goes through CheckDeviceStatus to show the recovery inside a normal query.
TEST_F(KalFixture, UsbPrinterBackAfterSevenSeconds)
{
    Usb(40);
    Owner owner;
    BYTE cancel = 0, relinked = 0;
    kal->SetRelinkParams(4, 5, &cancel, &relinked);
    kal->SetDeviceEventCallback(&Owner::Callback, reinterpret_cast<uintptr_t>(&owner));
    script.written.clear();
    script.Reply(Rsp({0, 0, 0}));
    EXPECT_TRUE(kal->WaitRelinkUsb(true, 0));
    EXPECT_EQ(owner.events, (std::vector<Event>{{20, 1}, {20, 1}, {20, 0}, {1005, 1}}));
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{10000, 2000, 300}));
    EXPECT_EQ(kal->bJustRelinkUsbOk, 1);
    EXPECT_EQ(relinked, 1);
    EXPECT_EQ(cancel, 0);
    EXPECT_EQ(kal->m_bInRelink, 0);
    EXPECT_EQ(script.written, Hex("A5 00 03 50 04 00"));
}

TEST_F(KalFixture, SpcProbeUsesTheSpcStatus)
{
    Usb(39);
    script.written.clear();
    // The Spc reply is queued raw, without the response header that Rsp adds.
    script.Reply(Bytes(51, 0));
    EXPECT_TRUE(kal->WaitRelinkUsb(true, 0));
    EXPECT_EQ(script.written, Hex("01 00 00 00"));
    // Without the probe flag a reopen is enough.
    script.written.clear();
    EXPECT_TRUE(kal->WaitRelinkUsb(false, 0));
    EXPECT_TRUE(script.written.empty());
}

TEST_F(KalFixture, OwnerCancelsDuringAPass)
{
    Tcp(40);
    Owner owner;
    BYTE cancel = 0, relinked = 0;
    owner.raiseCancelAt = &cancel;
    owner.cancelAtCode = 2;
    kal->SetRelinkParams(4, 5, &cancel, &relinked);
    kal->SetDeviceEventCallback(&Owner::Callback, reinterpret_cast<uintptr_t>(&owner));
    script.FailConnect(vumo::platform::kSockConnRefused, 100);
    EXPECT_FALSE(kal->WaitRelinkUsb(true, 0));
    EXPECT_EQ(owner.events, (std::vector<Event>{{20, 1}, {20, 2}, {1005, 2}}));
    // The relinked flag says that a relink was run, not that it worked; it is 1 after a cancel
    // too. Success is told by bJustRelinkUsbOk.
    EXPECT_EQ(relinked, 1);
    EXPECT_EQ(kal->bJustRelinkUsbOk, 0);
}

TEST_F(KalFixture, TimeLimitGivesUp)
{
    struct Case {
        WORD a;
        DWORD b, limit;
        uint32_t sockError;
        // With refused connects the count is the limit in seconds plus one: 80 gives 81, 10 gives
        // 11. Connects that wait 10 s each use up the same 80 s in 8 attempts.
        DWORD attempts;
    } cases[] = {
        {4, 5, 0, vumo::platform::kSockConnRefused, 81},  // T = 80 s: about 80 attempts of 1 s
        {0, 0, 0, vumo::platform::kSockConnRefused, 61},  // T = 60 s
        {4, 5, 10, vumo::platform::kSockConnRefused, 11}, // an explicit limit
        {4, 5, 0, vumo::platform::kSockWouldBlock, 8},    // each connect waits 10 s: the clock decides
    };
    for (const auto& c : cases) {
        Tcp(40);
        Owner owner;
        BYTE cancel = 0, relinked = 0;
        kal->SetRelinkParams(c.a, c.b, &cancel, &relinked);
        kal->SetDeviceEventCallback(&Owner::Callback, reinterpret_cast<uintptr_t>(&owner));
        script.FailConnect(c.sockError, 1000);
        EXPECT_FALSE(kal->WaitRelinkUsb(true, c.limit));
        ASSERT_GE(owner.events.size(), 2u);
        EXPECT_EQ(owner.events[owner.events.size() - 2], (Event{1005, c.attempts})) << c.limit << "/" << c.sockError;
        EXPECT_EQ(owner.events.back(), (Event{DEV_EVENT_ERROR, RELINK_GAVE_UP}));
        // Nobody but the engine raised this flag: giving up sets it, so code that watches it stops
        // as well.
        EXPECT_EQ(cancel, 1);
        EXPECT_EQ(relinked, 1);
        // Most of the 1000 queued failures are still unused and would make the next case's Tcp
        // call fail to open.
        script = LinkScript();
    }
}

TEST_F(KalFixture, OwnerRetriesAfterGivingUp)
{
    Tcp(40);
    Owner owner;
    owner.answer = 1; // retry
    BYTE cancel = 0;
    kal->SetRelinkParams(4, 5, &cancel, nullptr);
    kal->SetDeviceEventCallback(&Owner::Callback, reinterpret_cast<uintptr_t>(&owner));
    // The first round uses up about 81 of the 90 failures before its limit; the rest fall into the
    // round the owner asked for, which then connects.
    script.FailConnect(vumo::platform::kSockConnRefused, 90);
    script.Reply(Rsp({0, 0, 0}));
    EXPECT_TRUE(kal->WaitRelinkUsb(true, 0));
    int ends = 0, errors = 0;
    for (auto& e : owner.events) {
        ends += e.first == DEV_EVENT_RELINK_END;
        errors += e.first == DEV_EVENT_ERROR;
    }
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(cancel, 0);
    EXPECT_EQ(kal->bJustRelinkUsbOk, 1);
}

TEST_F(KalFixture, StatusCheckRelinksOnceThenQueriesAgain)
{
    Tcp(40);
    kal->SetRelinkParams(4, 5, nullptr, nullptr);
    script.ReadFault(Status::Failed);         // the first status query fails
    script.Reply(Rsp({0, 0, 0}));             // relink probe
    script.Reply(Rsp({0, 0x02, 0}));          // the repeated query
    script.Reply(Rsp(Hex("01 03 00 00 00"))); // alert right after the relink
    DWORD st = 0;
    EXPECT_EQ(kal->CheckDeviceStatus(st, false, true, true, false, true, true, true), 63u);
    // The alert reply holds 03 00 00, but the state ends in 0F: the low byte is filled in because
    // the alert came right after a relink.
    EXPECT_EQ(st, 0x03000Fu);
}
