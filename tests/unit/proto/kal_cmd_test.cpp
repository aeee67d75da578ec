// CKalCmd on scripted links: frames byte for byte on the wire, response checks, the 0x0301
// reconnect, firmware versions, the Spc set, the status decoding, link recovery and the
// WiFi channel.
#include "tests/unit/proto/proto_fixture.h"

#include "link/maint_codes.h"

#include <cstring>
#include <set>

using namespace proto_test;

// ---- Frames on the wire -------------------------------------------------------------------

TEST_F(KalFixture, AlignedFramesArePaddedTo64Bytes)
{
    Usb(5);
    script.Reply(Rsp({0, 0, 0}));
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_OK);
    Bytes want = Hex("A5 00 03 50 04 00");
    want.resize(64, 0);
    EXPECT_EQ(script.written, want);
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{64}));
    EXPECT_EQ(kal->m_dwSendRtrn, 64u);

    script.written.clear();
    script.writeCalls.clear();
    Bytes data(64, 0x77);
    EXPECT_EQ(kal->SendCommand(Hex("A5 00 43 50 83 08").data(), 6, data.data(), 64, true), LINK_WRITE_OK);
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{128})); // 70 bytes -> 128, data not split
    EXPECT_EQ(Bytes(script.written.begin() + 6, script.written.begin() + 70), data);
    EXPECT_EQ(Bytes(script.written.begin() + 70, script.written.end()), Bytes(58, 0));
    EXPECT_EQ(mutexes.held, 0);
}

TEST_F(KalFixture, DataCarryingCommandsWriteTheDataSeparately)
{
    Usb(40);
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i);
    const Bytes h8308 = Hex("A5 03 EB 40 83 08"), h8307 = Hex("A5 03 EB 40 83 07");
    EXPECT_EQ(kal->SendCommand(h8308.data(), 6, data.data(), 1000, false), LINK_WRITE_OK);
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{6, 1000}));
    EXPECT_EQ(kal->m_dwSendRtrn, 1006u);
    EXPECT_EQ(script.written, Cat(h8308, data));
    script.writeCalls.clear();
    EXPECT_EQ(kal->SendCommand(h8307.data(), 6, data.data(), 1000, false), LINK_WRITE_OK);
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{1006}));

    // A failed header write sends no data and returns the transport's byte.
    script.writeCalls.clear();
    script.WriteFault(Status::Failed);
    EXPECT_NE(kal->SendCommand(h8308.data(), 6, data.data(), 1000, false), LINK_WRITE_OK);
    EXPECT_EQ(script.writeCalls.size(), 1u);
}

TEST_F(KalFixture, SpecialFrames)
{
    Usb(40);
    script.Reply(Rsp({0, 0, 5, 0}));
    EXPECT_EQ(kal->DoCommand0(CMD_MAINT_040C, true), KAL_OK);
    EXPECT_EQ(script.written, Hex("A5 00 04 50 04 0C 00"));

    script.written.clear();
    mutexes.events.clear();
    script.Reply(Rsp({2, 0, 0x12, 0x34, 3, 0, 0, 7, 1}));
    BYTE first = 0xEE;
    EXPECT_EQ(kal->QueryJobQueuedActive(0x1234, &first, true), KAL_OK);
    EXPECT_EQ(script.written, Hex("A5 00 06 50 05 03 00 12 34"));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(mutexes.events.size(), 2u); // taken and released around the exchange

    script.written.clear();
    script.Reply(Rsp({}));
    EXPECT_EQ(kal->DoCommand1(EDM_EP, 0), KAL_OK);
    EXPECT_EQ(script.written, Hex("A5 00 04 50 E0 34 00"));

    Usb(71);
    script.written.clear();
    clock.SetWallTime({2026, 12, 15, 4, 31, 44, 0});
    script.Reply(Bytes(10, 0));
    EXPECT_EQ(kal->DoCommandSpc(SPC_SET_CLOCK, Hex("09 09").data(), 2), KAL_OK);
    EXPECT_EQ(script.written, Hex("11 40 07 00 01 2C 1F 04 0F 0C 1A"));
}

// ---- Responses -----------------------------------------------------------------------------

TEST_F(KalFixture, ResponseChecks)
{
    Usb(40);
    // Empty payload: too short for a status reply, asked twice more; a printer that keeps
    // answering so has its answer taken.
    for (int i = 0; i < 3; ++i) script.Reply(Hex("A5 00 03 50 04 00"));
    script.written.clear();
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_OK);
    EXPECT_EQ(script.written, Cat(Cat(Hex("A5 00 03 50 04 00"), Hex("A5 00 03 50 04 00")), Hex("A5 00 03 50 04 00")));
    const BYTE* p = reinterpret_cast<const BYTE*>(0xdeadbeef);
    DWORD n = 0xdeadbeef;
    kal->GetResponseData(&p, &n);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, 0u);

    // Wrong lead byte: the payload is not read.
    script.readCalls.clear();
    script.Reply(Hex("5A 00 06 50 04 00 01 02 03"));
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_BAD_LEAD);
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{6}));
    while (script.PendingReplies()) { // drain what the printer still had queued
        BYTE b[16];
        DWORD got;
        link->ReadData(b, 16, got);
    }

    // Shorter than announced: 0x22, the bytes that came remain readable.
    script.Reply(Hex("A5 00 0D 50 04 00 01 02 03 04"));
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_SHORT);
    EXPECT_EQ(kal->m_wRspLen, 4);
    EXPECT_EQ(Payload(), Hex("01 02 03 04"));

    // An announced length far beyond what comes (and one below 3, which wraps): short, in bounds.
    script.Reply(Cat(Hex("A5 FF FF 50 04 00"), Bytes(10, 0x11)));
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_SHORT);
    EXPECT_EQ(Payload(), Bytes(10, 0x11));
    script.Reply(Hex("A5 00 01 50 04 00 AA"));
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_SHORT);
    EXPECT_EQ(Payload(), Hex("AA"));

    // Header cut short, and a silent printer: not success.
    script.Reply(Hex("A5 00"));
    EXPECT_NE(kal->DoCommand0(RDS_RSS, true), KAL_OK);
    EXPECT_NE(kal->DoCommand0(RDS_RSS, true), KAL_OK);

    // A failed write: the response is not read.
    script.readCalls.clear();
    script.WriteFault(Status::Failed);
    EXPECT_NE(kal->DoCommand0(RDS_RSS, true), KAL_OK);
    EXPECT_TRUE(script.readCalls.empty());
    EXPECT_EQ(mutexes.held, 0);

    CKalCmd orphan(nullptr);
    EXPECT_EQ(orphan.DoCommand0(RDS_RSS, true), KAL_NO_LINK);
    EXPECT_EQ(orphan.GetResponse(), KAL_NO_LINK);
    DWORD st = 0;
    EXPECT_EQ(orphan.CheckDeviceStatus(st, false, true, true, true, true, true, true), DS_NO_LINK);
}

// ---- A reply belongs to its request -------------------------------------------------------

// A printer whose headers echo the request: learnt from the first good exchange; a reply that
// echoes another command is not taken. A reading command is asked again, a command with an
// effect is not.
TEST_F(KalFixture, EchoingPrinterReplyOfAnotherCommandIsNotTaken)
{
    Usb(40);
    script.Reply(Hex("A5 00 06 50 04 00 00 00 00"));
    ASSERT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_OK);
    EXPECT_EQ(link->m_nReplyEcho, 1);

    // The alert request meets a status reply (a jammed printer's, byte 0 = 0): asked again.
    script.written.clear();
    script.Reply(Hex("A5 00 06 50 04 00 00 02 00"));
    script.Reply(Hex("A5 00 08 50 04 05 01 03 00 00 00"));
    DWORD st = 0xdeadbeef;
    EXPECT_EQ(kal->CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, true), DS_FAILED);
    EXPECT_EQ(st, 0x030000u);
    EXPECT_EQ(script.written, Cat(Hex("A5 00 03 50 04 05"), Hex("A5 00 03 50 04 05")));

    // The cut meets a status reply: out of step, and the cut is not sent again.
    script.written.clear();
    script.Reply(Hex("A5 00 06 50 04 00 00 00 00"));
    EXPECT_EQ(kal->DoCommand0(CMD_CUT, true), KAL_OUT_OF_STEP);
    EXPECT_EQ(script.written, Hex("A5 00 03 50 E0 29"));

    // Three replies in a row that are not the alert's: the read fails, nothing is made up.
    script.written.clear();
    for (int i = 0; i < 3; ++i) script.Reply(Hex("A5 00 06 50 04 00 00 02 00"));
    st = 0xdeadbeef;
    EXPECT_EQ(kal->CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, false), DS_FAILED);
    EXPECT_EQ(st, KAL_OUT_OF_STEP);
    EXPECT_EQ(script.written.size(), 18u);
    EXPECT_EQ(script.PendingReplies(), 0u);
    EXPECT_EQ(mutexes.held, 0);
}

// A printer whose headers echo nothing: after a read that timed out, the late reply is told
// from the right one by what follows it. Cases by when the late reply comes: during the drain
// before the next request (dropped), or after it (taken, then the bytes behind it show it was
// the earlier request's).
TEST_F(KalFixture, LateReplyIsNotTakenForTheNextRequests)
{
    const Bytes stale = Hex("A5 00 06 00 00 00 00 00 00"); // the late reply: "no error"
    const Bytes fresh = Hex("A5 00 06 00 00 00 00 02 00"); // the jam, as it is now
    struct Case {
        const char* name;
        WORD cmd;
        bool lateBeforeRequest;
        BYTE wantRet;
        size_t wantFrames;
    } cases[] = {
        {"status, late reply before the request", RDS_RSS, true, KAL_OK, 1},
        {"status, late reply after the request", RDS_RSS, false, KAL_OK, 2},
        {"cut, late reply after the request", CMD_CUT, false, KAL_OUT_OF_STEP, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = LinkScript();
        Usb(40);
        script.Reply(Hex("A5 00 06 00 00 00 00 00 00"));
        ASSERT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_OK);
        EXPECT_EQ(link->m_nReplyEcho, 0);
        script.ReadFault(Status::TimedOut);
        ASSERT_EQ(kal->DoCommand0(RDS_RSS, true), LINK_R_INCOMPLETE);

        const size_t w = script.writeCalls.size();
        script.OnLine(stale, c.lateBeforeRequest ? w : w + 1);
        script.OnLine(fresh, w + 1); // the answer to the next request, right behind it
        script.OnLine(fresh, w + 2); // and to the one after
        script.written.clear();
        EXPECT_EQ(kal->DoCommand0(c.cmd, true), c.wantRet);
        EXPECT_EQ(script.writeCalls.size() - w, c.wantFrames);
        if (c.wantRet == KAL_OK) EXPECT_EQ(Payload(), Hex("00 02 00"));
        EXPECT_FALSE(link->IsSuspect() && c.wantRet == KAL_OK);
        EXPECT_EQ(mutexes.held, 0);
    }
}

// Replies whose own fields say how long they are: a reply that cannot be whole is asked again,
// and when the printer keeps answering so the exchange fails short. Never taken as far as it
// reaches. Per case: the short reply (answered to every ask), then the same command with the
// short reply once and a whole one after it.
TEST_F(KalFixture, RepliesThatCannotBeWholeAreAskedAgainThenFail)
{
    enum class Ask { Command0, Counter, Queue };
    enum class Way { Usb, Wifi };
    struct Case {
        const char* name;
        Way way;
        DWORD model;
        Ask ask;
        WORD cmd;
        Bytes shortPayload, wholePayload;
    } cases[] = {
        {"queue: two jobs announced, one came", Way::Usb, 40, Ask::Queue, CMD_JOB_QUEUE, Hex("02 00 00 07 03"),
         Hex("02 00 00 07 03 00 00 09 01")},
        {"queue: no count", Way::Usb, 40, Ask::Queue, CMD_JOB_QUEUE, {}, Hex("00")},
        {"queue: entry cut inside", Way::Usb, 40, Ask::Queue, CMD_JOB_QUEUE, Hex("01 00 00 07"), Hex("01 00 00 07 03")},
        {"no alert record cut short", Way::Usb, 40, Ask::Command0, CMD_ALERT_0405, Hex("00 00"), Hex("00 00 00 00 00")},
        {"alert record cut before its length byte", Way::Usb, 40, Ask::Command0, CMD_ALERT_0406, Hex("01 03 00 00"),
         Hex("01 03 00 00 00")},
        {"ribbon record without its panel letter", Way::Usb, 40, Ask::Command0, CMD_ALERT_040A, Hex("01 08 01 03 01"),
         Hex("01 08 01 03 01 4D")},
        {"error number cut short", Way::Usb, 49, Ask::Command0, CMD_ALERT_0405, Hex("01 02 00 00 04 30 33"),
         Hex("01 02 00 00 04 30 33 30 31")},
        {"printer information: version string cut", Way::Usb, 40, Ask::Command0, CMD_PRINTER_INFO,
         Cat(Bytes(33, 0), Hex("01 41 04 32 2E")), Cat(Bytes(33, 0), Hex("01 41 04 32 2E 30 35"))},
        {"region without its byte 2", Way::Usb, 35, Ask::Command0, CMD_REGION, Hex("00 00"), Hex("00 00 11")},
        {"device state record, other model: byte 21 missing", Way::Usb, 35, Ask::Command0, CMD_DEVICE_STATE,
         Bytes(21, 0), Bytes(22, 0)},
        {"device state record, card model: byte 12 missing", Way::Usb, 20, Ask::Command0, CMD_DEVICE_STATE,
         Bytes(12, 0), Bytes(13, 0)},
        {"print counter of two bytes", Way::Usb, 35, Ask::Counter, CMD_PRINT_COUNTER, Hex("00 37"), Hex("00 37 39 3A")},
        {"queue through the WiFi channel", Way::Wifi, 77, Ask::Queue, CMD_JOB_QUEUE, Hex("02 00 00 07 03"),
         Hex("02 00 00 07 03 00 00 09 01")},
        {"ribbon record through the WiFi channel", Way::Wifi, 77, Ask::Command0, CMD_ALERT_040A, Hex("01 08 01"),
         Hex("01 08 01 03 01 4D")},
        {"no alert record through the WiFi channel", Way::Wifi, 77, Ask::Command0, CMD_ALERT_0405, Hex("00"),
         Hex("00 00 00 00 00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = LinkScript();
        if (c.way == Way::Usb) {
            Usb(c.model);
        } else {
            Tcp(c.model);
            script.Reply(Hex("00 09 80 01 06 01 FF"));
            kal->SwitchToWifi();
        }
        auto reply = [&](const Bytes& payload) {
            script.Reply(c.way == Way::Wifi ? Cat(Hex("00 09 80 01 00 00 FF"), Rsp(payload)) : Rsp(payload));
        };
        BYTE first = 0xEE;
        auto exchange = [&] {
            switch (c.ask) {
            case Ask::Queue: return kal->QueryJobQueuedActive(7, &first, true);
            case Ask::Counter: return kal->DoCommand1(c.cmd, 1);
            case Ask::Command0: break;
            }
            return kal->DoCommand0(c.cmd, true);
        };
        const size_t frame = c.ask == Ask::Queue ? 9 : c.ask == Ask::Counter ? 7 : 6;
        const size_t envelope = c.way == Way::Wifi ? 7 : 0;
        const size_t written = c.way == Way::Usb && c.model < 19 ? 64 : envelope + frame;

        script.written.clear();
        for (int i = 0; i < 3; ++i) reply(c.shortPayload);
        EXPECT_EQ(exchange(), KAL_SHORT);
        EXPECT_EQ(script.written.size(), 3 * written); // asked three times in all
        EXPECT_EQ(script.PendingReplies(), 0u);

        script.written.clear();
        reply(c.shortPayload);
        reply(c.wholePayload);
        EXPECT_EQ(exchange(), KAL_OK);
        EXPECT_EQ(script.written.size(), 2 * written);
        EXPECT_EQ(Payload(), c.wholePayload);
        EXPECT_EQ(mutexes.held, 0);
    }
}

// The status query alone hands on a reply short of its three bytes once asking again gave no
// better one: the status check reports the missing bytes as 0x22 (its own rule), never as a
// printer without errors.
TEST_F(KalFixture, StatusReplyShortOfItsBytesIsReportedByTheCheck)
{
    Usb(40);
    for (int i = 0; i < 3; ++i) script.Reply(Rsp(Hex("00 02")));
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_OK);
    EXPECT_EQ(Payload(), Hex("00 02"));
    for (int i = 0; i < 3; ++i) script.Reply(Rsp(Hex("00 02")));
    DWORD st = 0xdeadbeef;
    EXPECT_EQ(kal->CheckDeviceStatus(st, false, true, true, false, true, false, true), DS_FAILED);
    EXPECT_EQ(st, DWORD(KAL_SHORT));
}

// An Spc reply whole by its own header but shorter than its command's fixed length: asked again.
TEST_F(KalFixture, SpcReplyShorterThanItsCommandIsAskedAgain)
{
    Usb(71);
    // Status (77 bytes on model 71): a header announcing 33 payload bytes, and those 33.
    Bytes cut(10 + 33, 0);
    cut[8] = 33;
    Bytes whole(77, 0);
    whole[8] = 67;
    whole[10 + 4] = 0xD2; // the print counter, 1234
    whole[10 + 5] = 0x04;
    // After the cut reply the printer sends nothing more: the read of 77 bytes times out.
    for (int i = 0; i < 3; ++i) script.Reply(cut).ReadFault(Status::TimedOut);
    script.written.clear();
    EXPECT_EQ(kal->DoCommandSpc(SPC_STATUS, nullptr, 0), KAL_SHORT);
    EXPECT_EQ(script.written, Cat(Cat(Hex("01 00 00 00"), Hex("01 00 00 00")), Hex("01 00 00 00")));

    script.Reply(cut).ReadFault(Status::TimedOut);
    script.Reply(whole);
    script.written.clear();
    DWORD dwCounter = 0;
    EXPECT_EQ(kal->GetPrintCounter(dwCounter), KAL_OK);
    EXPECT_EQ(dwCounter, 1234u);
    EXPECT_EQ(script.written, Cat(Hex("01 00 00 00"), Hex("01 00 00 00")));
    EXPECT_EQ(mutexes.held, 0);
}

TEST_F(KalFixture, StopResumeRenewsATcpConnection)
{
    // The I/O right is held from the command until after the reconnect: one wait and one
    // release of one mutex, also when the printer does not come back (the right is handed
    // back then too, or every peer would wait for ever).
    struct Case {
        bool tcp;
        DWORD model;
        BYTE para;
        std::vector<uint32_t> sleeps;
        size_t reconnects;
        bool reopenFails;
    } cases[] = {
        {true, 35, 1, {500}, 1, false},  {true, 49, 1, {500, 4500}, 1, false}, {true, 49, 2, {500, 4500}, 0, false},
        {false, 35, 1, {500}, 0, false}, {true, 35, 1, {500}, 1, true},
    };
    for (const auto& c : cases) {
        script = LinkScript();
        mutexes.events.clear();
        if (c.tcp)
            Tcp(c.model);
        else
            Usb(c.model);
        const std::string name = link->MutexName();
        mutexes.events.clear();
        const size_t before = script.openedPaths.size();
        const auto sleepsBefore = clock.Sleeps().size();
        script.Reply(Rsp({}));
        if (c.reopenFails) script.FailConnect(OPEN_TCP_REFUSED);
        const std::string what =
            std::to_string(c.model) + "/" + std::to_string(c.para) + (c.reopenFails ? " fails" : "");
        EXPECT_EQ(kal->DoCommand1(CMD_STOP_RESUME, c.para), KAL_OK) << what;
        EXPECT_EQ(script.written, Hex(c.para == 1 ? "A5 00 04 50 03 01 01" : "A5 00 04 50 03 01 02"));
        EXPECT_EQ(std::vector<uint32_t>(clock.Sleeps().begin() + long(sleepsBefore), clock.Sleeps().end()), c.sleeps)
            << what;
        EXPECT_EQ(script.openedPaths.size() - before, c.reconnects) << what;
        EXPECT_EQ(mutexes.events, (std::vector<std::string>{"wait " + name, "release " + name})) << what;
        EXPECT_EQ(mutexes.held, 0) << what;
        EXPECT_EQ(link->IsLinkOpen(), !c.reopenFails) << what;
    }
}

TEST_F(KalFixture, SlowRestartModelsWaitFiveSecondsAfterStopResume)
{
    const std::set<DWORD> slow{49, 50, 52, 53, 55, 66, 67, 68, 75, 79, 80, 81};
    for (DWORD m = MODEL_FIRST; m <= MODEL_LAST; ++m) {
        Usb(m);
        const auto before = clock.Sleeps().size();
        script.Reply(Rsp({}));
        EXPECT_EQ(kal->DoCommand1(CMD_STOP_RESUME, 2), KAL_OK) << m;
        const std::vector<uint32_t> want =
            slow.count(m) ? std::vector<uint32_t>{500, 4500} : std::vector<uint32_t>{500};
        EXPECT_EQ(std::vector<uint32_t>(clock.Sleeps().begin() + long(before), clock.Sleeps().end()), want)
            << "model " << m;
    }
}

// ---- Firmware version ----------------------------------------------------------------------

TEST_F(KalFixture, FirmwareVersionWithRegionSuffix)
{
    Bytes info(33, 0);
    info = Cat(info, Cat({4, 'V', 'U', 'M', 'O', 4}, {'1', '.', '2', '3'}));
    struct Case {
        DWORD model;
        bool region;
        BYTE r;
        const char* text;
    } cases[] = {
        {27, true, 1, "1.23 AP/ME"}, {35, true, 34, "1.23 CN2"}, {41, true, 99, "1.23"}, {49, false, 0, "1.23"}};
    for (const auto& c : cases) {
        Usb(c.model);
        script.written.clear();
        script.Reply(Rsp(info));
        if (c.region) script.Reply(Rsp({0, 0, c.r}));
        char text[64] = "poison";
        EXPECT_EQ(kal->GetFirmwareVersion(text, sizeof text), KAL_OK);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(script.written.size(), (c.model < 19 ? 64u : 6u) * (c.region ? 2 : 1));
    }
    // A cut-off output buffer gets a cut text; no buffer at all gives 0.
    Usb(49);
    script.Reply(Rsp(info));
    char small[3];
    EXPECT_EQ(kal->GetFirmwareVersion(small, sizeof small), KAL_OK);
    EXPECT_STREQ(small, "1.");
    EXPECT_EQ(kal->GetFirmwareVersion(nullptr, 0), 0);

    // Spc model 39: version command with data byte 2, bytes 34 and 35 of the payload.
    Usb(39);
    script.written.clear();
    Bytes spc(48, 0);
    spc[10 + 34] = 0x01;
    spc[10 + 35] = 0x2A;
    script.Reply(spc);
    char text[16];
    EXPECT_EQ(kal->GetFirmwareVersion(text, sizeof text), KAL_OK);
    EXPECT_STREQ(text, "01.2A");
    EXPECT_EQ(script.written, Hex("03 C0 01 00 02"));
}

TEST_F(KalFixture, SpcSecondBlockIsAppended)
{
    Usb(39);
    Bytes first(12, 0);
    first[8] = 2;
    first[10] = 0xAB;
    script.Reply(first);
    script.Reply(Bytes(1550, 0x5C));
    EXPECT_EQ(kal->DoCommandSpc(SPC_CMD_4005, nullptr, 0), KAL_OK);
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{12, 1550}));
    EXPECT_EQ(kal->m_dwRecvRtrn, 2u + 1550);
    EXPECT_EQ(kal->m_wRspLen, 2);
    Bytes p = Payload();
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(p.back(), 0x5C);
    // A reply cut short keeps what came and reports the transport's byte.
    script.Reply(Bytes(5, 0));
    EXPECT_NE(kal->DoCommandSpc(SPC_STATUS, nullptr, 0), KAL_OK);
}

// Random replies of random lengths (a fixed seed): every operation ends with a defined result
// byte and stays inside its buffers (the linux-asan preset checks the latter).
TEST_F(KalFixture, GarbageRepliesGiveDefinedResults)
{
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    auto defined = [](BYTE r) { return (r >= 0x10 && r <= 0x1A) || (r >= 0x20 && r <= 0x2A) || r == 0x42; };
    for (DWORD model : {40u, 71u, 77u}) {
        model == 77 ? Tcp(model) : Usb(model);
        if (model == 77) {
            script.Reply(Hex("00 09 80 01 06 01 FF"));
            kal->SwitchToWifi();
        }
        for (int i = 0; i < 150; ++i) {
            Bytes junk(next() % 40);
            for (auto& b : junk) b = BYTE(next());
            // Lead bytes that make the readers go further now and then.
            if (!junk.empty() && i % 3 == 0) junk[0] = model == 71 ? junk[0] : model == 77 ? 0x00 : 0xA5;
            if (junk.size() > 5 && model == 77 && i % 2) junk[4] = junk[5] = 0;
            script.Reply(junk);
            BYTE r;
            switch (i % 4) {
            case 0: r = model == 71 ? kal->DoCommandSpc(SPC_STATUS, nullptr, 0) : kal->DoCommand0(RDS_RSS, true); break;
            case 1: r = kal->QueryJobQueuedActive(1, nullptr, true); break;
            case 2: {
                char text[8];
                r = kal->GetFirmwareVersion(text, sizeof text);
                EXPECT_LT(std::strlen(text), sizeof text);
                break;
            }
            default: {
                DWORD st = 0;
                kal->CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, false);
                r = kal->m_byLastResult;
            }
            }
            EXPECT_TRUE(defined(r)) << "model " << model << " step " << i << " result " << int(r);
            while (script.PendingReplies()) {
                BYTE b[64];
                DWORD got;
                link->ReadData(b, sizeof b, got);
            }
        }
        EXPECT_EQ(mutexes.held, 0);
    }
}

// The log of one exchange at level 2 and of a relink at level 1: the lines in their order.
TEST_F(KalFixture, LogLinesOfAnExchangeAndARelink)
{
    const std::string dir = TempLogDir();
    Usb(40, dir);
    kal->SetDeviceInfo("Lab printer", 12);
    kal->SetLogEnable(2, "kal", true);
    script.Reply(Rsp({0, 0, 0}));
    kal->DoCommand0(RDS_RSS, true);
    kal->SetLogEnable(1, "kal", false);
    script.Reply(Rsp({0, 0, 0}));
    kal->WaitRelinkUsb(true, 0);
    const std::string log = FinishLog(*link, dir);
    const char* expected[] = {
        "szPrinterName = \"Lab printer\", dwSplJobId = 12,\n\n",
        "CKalCmd::SendCommand, dwHeaderLen = 6, dwDataLen = 0,\n",
        "CKalCmd::SendCommand, byRet = 0x10, dwHeaderLen = 6, dwDataLen = 0, dwBuf = 6, m_dwSendRtrn = 6,\n",
        "Begin CKalCmd::GetResponse\n",
        "CKalCmd::GetResponse(2):: m_wRspLen = 3,\n",
        "==>DoCommand0(0x0400):: return = 0x20, m_wRspLen = 3,\n\n",
        "@@@@@@@@@@ Begin to try to relink USB [2026/01/02], [03:04:05] @@@@@@@@@@\n",
        "CKalCmd::WaitRelinkUsb(), dwPageNeedTime = 60, dwSleepCount = 0, dwRetryCount = 0,\n",
        "@@@@@@@@@@ after ReOpenUsb, dwRetryCount = 1, [2026/01/02], [03:04:05] @@@@@@@@@@\n\n",
        "@@@@@@@@@@ End of relink USB [2026/01/02], [03:04:05] @@@@@@@@@@\n\n",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- log ---\n" << log;
        at = found + std::strlen(line);
    }
}
