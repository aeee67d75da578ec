// Status decoding: status bytes and alert records into dwReturn / dwErrState, the commands
// the check sends on the way, the owner's selections, the Spc status and busy waits.
#include "tests/unit/proto/proto_fixture.h"

#include <algorithm>
#include <cstdio>
#include <set>

using namespace proto_test;

namespace {

// The commands found in what the link wrote (aligned frames are not used here).
std::vector<std::string> Commands(const Bytes& w)
{
    // A frame is a lead byte, a big-endian length that counts everything after those first three
    // bytes, one more byte, then two command bytes and any data. A5 00 04 50 03 01 02 has length
    // 4, so only k = 6 is data and the text becomes "0301/02".
    std::vector<std::string> out;
    // Six bytes are the shortest frame that holds a command. Zero padding would be taken for
    // frames of length 0 and add "0000" entries, which is why the writes must be unaligned.
    for (size_t i = 0; i + 6 <= w.size();) {
        const size_t len = size_t(w[i + 1]) << 8 | w[i + 2];
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02X%02X", w[i + 4], w[i + 5]);
        std::string s = buf;
        for (size_t k = 6; k < 3 + len; ++k) {
            std::snprintf(buf, sizeof buf, "/%02X", w[i + k]);
            s += buf;
        }
        out.push_back(s);
        i += 3 + len;
    }
    return out;
}

} // namespace

TEST_F(KalFixture, CheckDeviceStatusTable)
{
    struct Case {
        const char* name;
        DWORD model;
        Bytes status;
        Bytes alert; // reply to the alert command, if one is expected
        DWORD wantReturn;
        DWORD wantState;
        std::vector<std::string> wantCommands;
        bool cancelled;
    } cases[] = {
        {"idle", 40, {0, 0, 0}, {}, 0, 0, {"0400"}, false},
        {"busy is no error", 40, {0x81, 0, 0}, {}, 0, 0, {"0400"}, false},
        {"state 04", 40, {0x04, 0, 0}, {}, 3115, 0, {"0400"}, false},
        {"0407 with 0x0301FE",
         40,
         {0, 0, 0x02},
         Hex("01 03 01 FE 00"),
         3113,
         0x0301FE,
         {"0400", "0407", "0301/02"},
         false},
        {"0405 without owner", 40, {0, 0x02, 0}, Hex("01 05 00 00 00"), 63, 0x050000, {"0400", "0405"}, true},
        {"0406 no alert", 40, {0, 0, 0x08}, Hex("00 00 00 00 00"), 0, 0, {"0400", "0406"}, false},
        {"0403 masked", 40, {0, 0x08, 0}, Hex("01 02 12 34 00"), 63, 0x0034, {"0400", "0403"}, true},
        {"0403 minor reported", 40, {0, 0x08, 0}, Hex("01 00 80 08 00"), 63, 0x8008, {"0400", "0403"}, true},
        {"040A 080207", 40, {0, 0x01, 0}, Hex("01 08 02 07 00"), 0, 0x080007, {"0400", "040A"}, false},
        {"040A ribbon C", 40, {0, 0x01, 0}, Hex("01 08 01 03 01 43"), 63, 0x080105, {"0400", "040A"}, true},
        {"state 08", 40, {0x08, 0, 0}, {}, 63, 30016, {"0400"}, true},
        // Too short for a status reply: asked twice more before it counts as missing.
        {"no payload", 40, {}, {}, 63, 0x22, {"0400", "0400", "0400"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Usb(c.model);
        script.written.clear();
        const int cancelsBefore = script.cancels;
        script.Reply(Rsp(c.status));
        if (c.status.empty())
            for (int i = 0; i < 2; ++i) script.Reply(Rsp(c.status));
        if (!c.alert.empty()) script.Reply(Rsp(c.alert));
        if (!c.wantCommands.empty() && c.wantCommands.back() == "0301/02") script.Reply(Rsp({}));
        DWORD st = 0xdeadbeef;
        EXPECT_EQ(kal->CheckDeviceStatus(st, false, true, true, false, true, true, true), c.wantReturn);
        EXPECT_EQ(st, c.wantState);
        EXPECT_EQ(Commands(script.written), c.wantCommands);
        EXPECT_EQ(script.cancels > cancelsBefore, c.cancelled);
        EXPECT_EQ(script.PendingReplies(), 0u);
        EXPECT_EQ(mutexes.held, 0);
    }
}

TEST_F(KalFixture, CheckDeviceAlertRecords)
{
    struct Case {
        const char* name;
        DWORD model;
        WORD cmd;
        Bytes record;
        bool reportMinor;
        DWORD wantReturn, wantState;
        size_t asks = 1; // the alert frames sent: 3 when the record cannot be whole
    } cases[] = {
        {"PRINT FAIL text", 35, CMD_ALERT_0405,
         Cat(Hex("01 08 01 03 0A"), Bytes{'P', 'R', 'I', 'N', 'T', ' ', 'F', 'A', 'I', 'L'}), true, 63, 0x080105},
        {"ribbon y keeps", 35, CMD_ALERT_040A, Hex("01 08 01 03 01 79"), true, 63, 0x080103},
        {"ribbon o", 35, CMD_ALERT_040A, Hex("01 08 01 03 01 6F"), true, 63, 0x080105},
        {"other text keeps", 35, CMD_ALERT_0405, Cat(Hex("01 08 01 03 0A"), Bytes(10, 'x')), true, 63, 0x080103},
        {"model 66 ignores 0500FE", 66, CMD_ALERT_0405, Hex("01 05 00 FE 00"), true, 0, 0},
        {"model 35 reports 0500FE", 35, CMD_ALERT_0405, Hex("01 05 00 FE 00"), true, 63, 0x0500FE},
        {"model 49 hex number", 49, CMD_ALERT_0405, Cat(Hex("01 02 00 00 04"), Bytes{'0', '3', '0', '1'}), true, 63,
         0x0301},
        {"model 49 zero number keeps", 49, CMD_ALERT_0405, Cat(Hex("01 02 00 00 04"), Bytes{'0', '0', '0', '0'}), true,
         63, 0x020000},
        {"8007 carries on", 35, CMD_ALERT_0405, Hex("01 00 80 07 00"), true, 0, 0xdeadbeef},
        {"minor 8001 dropped", 35, CMD_ALERT_0405, Hex("01 00 80 01 00"), false, 0, 0},
        {"minor 8001 reported", 35, CMD_ALERT_0405, Hex("01 00 80 01 00"), true, 63, 0x8001},
        {"no alert, whole", 35, CMD_ALERT_0405, Hex("00 00 00 00 00"), true, 0, 0},
        {"empty reply", 35, CMD_ALERT_0405, {}, true, 63, 0},
        // Records that cannot be whole: asked twice more, then the read fails short (0x22) and,
        // as the printer does not come back, the check ends with 63. Never "no alert", never a
        // state read from a part of the record.
        {"record cut after byte 1", 35, CMD_ALERT_0405, Hex("01 03"), true, 63, KAL_SHORT, 3},
        {"no alert record cut after byte 1", 35, CMD_ALERT_0405, Hex("00 00"), true, 63, KAL_SHORT, 3},
        {"no alert record without its length byte", 35, CMD_ALERT_0405, Hex("00 00 00 00"), true, 63, KAL_SHORT, 3},
        {"panel letter announced, missing", 35, CMD_ALERT_040A, Hex("01 08 01 03 01"), true, 63, KAL_SHORT, 3},
        {"model 49 number cut short", 49, CMD_ALERT_0405, Hex("01 02 00 00 04 30 33"), true, 63, KAL_SHORT, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Usb(c.model);
        script.written.clear();
        for (size_t i = 0; i < c.asks; ++i) script.Reply(Rsp(c.record));
        DWORD st = 0xdeadbeef;
        EXPECT_EQ(kal->CheckDeviceAlert(c.cmd, st, false, true, c.reportMinor, true), c.wantReturn);
        EXPECT_EQ(st, c.wantState);
        const auto sent = Commands(script.written);
        char want[8];
        std::snprintf(want, sizeof want, "%04X", unsigned(c.cmd));
        EXPECT_EQ(size_t(std::count(sent.begin(), sent.end(), want)), c.asks);
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + long(std::min(sent.size(), c.asks))),
                  std::vector<std::string>(c.asks, want));
    }
}

// A printer that stops answering and does not come back: the alert check fails with 63 and
// leaves the failed read's byte in dwErrState, never what the caller passed in.
TEST_F(KalFixture, AlertOfAPrinterThatDoesNotComeBack)
{
    Usb(35);
    kal->SetRelinkParams(4, 5, nullptr, nullptr);
    script.FailOpen(2, 1000); // every reopen of the relink fails
    DWORD st = 0xdeadbeef;
    EXPECT_EQ(kal->CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, true), 63u);
    EXPECT_EQ(st, DWORD(LINK_R_INCOMPLETE));
}

TEST_F(KalFixture, OwnerSelectionsAndRelinkedEvent)
{
    // Selection 3 is the one that clears both the return value and the state. The unlisted
    // selection 9 ends like 0, with 63.
    struct Case {
        int answer;
        DWORD wantReturn, wantState;
    } cases[] = {{0, 63, 0x050000}, {1, 3113, 0x050000}, {2, 3114, 0x050000},
                 {3, 0, 0},         {4, 3117, 0x050000}, {9, 63, 0x050000}};
    for (const auto& c : cases) {
        Usb(40);
        Owner owner;
        owner.answer = c.answer;
        kal->SetDeviceEventCallback(&Owner::Callback, reinterpret_cast<uintptr_t>(&owner));
        // The flag makes the event arrive as DEV_EVENT_ERROR_RELINKED and must be used up by this
        // one alert, so it is set again for each selection.
        kal->bJustRelinkUsbOk = 1;
        script.Reply(Rsp(Hex("01 05 00 00 00")));
        DWORD st = 0;
        EXPECT_EQ(kal->CheckDeviceAlert(CMD_ALERT_0405, st, true, false, true, true), c.wantReturn) << c.answer;
        EXPECT_EQ(st, c.wantState) << c.answer;
        ASSERT_EQ(owner.events.size(), 1u);
        EXPECT_EQ(owner.events[0], (std::pair<DWORD, DWORD>{DEV_EVENT_ERROR_RELINKED, 0x050000}));
        EXPECT_EQ(kal->bJustRelinkUsbOk, 0);
        EXPECT_TRUE(link->IsLinkOpen()); // closed for the owner, opened again
    }
    // Right after a relink the alert 0x030000 becomes 0x03000F.
    Usb(40);
    kal->bJustRelinkUsbOk = 1;
    script.Reply(Rsp(Hex("01 03 00 00 00")));
    DWORD st = 0;
    EXPECT_EQ(kal->CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, true), 63u);
    // Only the reported number changes here. The alert 0x050000 above kept its value although the
    // same flag was set.
    EXPECT_EQ(st, 0x03000Fu);
}

TEST_F(KalFixture, StatusCheckRepeatsOnlyWhileTheAnswerChanges)
{
    // 0x080007 found through 0x0407 raises no error but leaves dwErrState set, so the check
    // asks again. A printer that keeps giving the same answer must not hold the caller for
    // ever: a pass that answers as the one before ends the check.
    struct Case {
        const char* name;
        std::vector<Bytes> replies; // status, alert, status, alert, ...
        DWORD wantReturn, wantState;
        // With six replies queued, the first pass takes two and the second takes two more with the
        // same answer, so the last two must remain.
        size_t wantLeft; // replies never asked for
    } cases[] = {
        {"state clears on the repeat", {Bytes{0, 0, 0x02}, Hex("01 08 00 07 00"), Bytes{0, 0, 0}}, 0, 0x080007, 0},
        {"same answer twice ends",
         {Bytes{0, 0, 0x02}, Hex("01 08 00 07 00"), Bytes{0, 0, 0x02}, Hex("01 08 00 07 00"), Bytes{0, 0, 0x02},
          Hex("01 08 00 07 00")},
         0,
         0x080007,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Usb(40);
        for (const Bytes& r : c.replies) script.Reply(Rsp(r));
        DWORD st = 0;
        EXPECT_EQ(kal->CheckDeviceStatus(st, false, true, true, false, true, true, true), c.wantReturn);
        // The state stays 0x080007 even when the repeat finds the printer idle. The return value,
        // not the state, tells the caller that there is no error.
        EXPECT_EQ(st, c.wantState);
        EXPECT_EQ(script.PendingReplies(), c.wantLeft);
        EXPECT_EQ(mutexes.held, 0);
    }
}

TEST_F(KalFixture, StatusCheckWaitsWhileBusy)
{
    Usb(40);
    kal->SetRelinkParams(4, 5, nullptr, nullptr);
    // bWaitBusy: a first query, busy twice in the wait, then the real query.
    script.Reply(Rsp({0x80, 0, 0}));
    script.Reply(Rsp({0x80, 0, 0}));
    script.Reply(Rsp({0x01, 0, 0}));
    // This idle answer ends the wait, and the one after it serves the real query.
    script.Reply(Rsp({0x00, 0, 0}));
    script.Reply(Rsp({0x00, 0, 0}));
    DWORD st = 1;
    EXPECT_EQ(kal->CheckDeviceStatus(st, false, true, true, true, true, true, true), 0u);
    EXPECT_EQ(st, 0u);
    // Two sleeps for five queries: one for each busy answer inside the wait, none for the busy
    // answer to the first query.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{250, 250}));
    EXPECT_EQ(script.PendingReplies(), 0u);

    // The owner's cancel flag ends a busy wait with 0; a failed query with its byte.
    BYTE cancel = 1;
    kal->SetRelinkParams(4, 5, &cancel, nullptr);
    script.Reply(Rsp({0x80, 0, 0}));
    EXPECT_EQ(kal->WaitBusy(250, false, true), 0);
    // The printer is busy and also has an alert bit set. The test leaves cancel at 1, so the
    // result 1 instead of 0 shows that the error takes precedence over the cancel flag.
    script.Reply(Rsp({0x80, 0x02, 0}));
    EXPECT_EQ(kal->WaitBusy(250, true, true), 1);  // stop on error
    // No reply is queued, so the query itself fails, and that must not look like the device error
    // reported as 1.
    EXPECT_NE(kal->WaitBusy(250, false, true), 1); // silent printer
}

TEST_F(KalFixture, SpcStatusAndBusy)
{
    Usb(71);
    Bytes st77(77, 0);
    // Bytes 2 and 3 of the Spc reply form the state, high byte first: 0x12 and 0x34 give 0x1234.
    st77[2] = 0x12;
    st77[3] = 0x34;
    script.Reply(st77);
    DWORD st = 0;
    EXPECT_EQ(kal->CheckDeviceStatus(st, false, true, true, true, true, true, true), 63u);
    EXPECT_EQ(st, 0x1234u);
    // A single status command goes out although bWaitBusy is set, so on this model the flag adds
    // no queries.
    EXPECT_EQ(script.written, Hex("01 00 00 00"));

    Bytes idle(77, 0);
    script.Reply(idle);
    EXPECT_EQ(kal->CheckDeviceStatusSpc(st, false, true), 0u);
    EXPECT_EQ(st, 0u);

    // The rows pin the limits: 0x31 and 0x37 in status2 are busy and 0x38 is not, and the two
    // banks count as busy only when both are set.
    struct Busy {
        BYTE status1, status2, bank1, bank2;
        bool busy;
    } cases[] = {{0x21, 0, 0, 0, true}, {0, 0x31, 0, 0, true}, {0, 0x37, 0, 0, true}, {0, 0x38, 0, 0, false},
                 {0, 0, 1, 1, true},    {0, 0, 1, 0, false},   {0, 0, 0, 0, false}};
    for (auto c : cases) {
        Bytes r(77, 0);
        r[1] = c.status1;
        r[7] = c.status2;
        // The bank bytes lie in the payload, which starts after ten header bytes, so these are
        // bytes 45 and 53 of the reply.
        r[10 + 35] = c.bank1;
        r[10 + 43] = c.bank2;
        script.Reply(r);
        // The casts make the message show numbers, since a BYTE would be streamed as a character.
        EXPECT_EQ(kal->IsBusySpc(false), c.busy) << int(c.status1) << " " << int(c.status2);
    }
}

TEST_F(KalFixture, AlertModelListsHoldEveryMemberAndNoOther)
{
    // Models that ignore the alerts 0x0500FE and 0x0501FE, and models whose alert record
    // carries the error number as hexadecimal text: probed on every model of the catalogue.
    const std::set<DWORD> ignore05FE{50, 55, 66, 79, 80, 81};
    // All the models in ignore05FE are here too, but not the reverse: model 49 reads the number as
    // text and still reports 0x0500FE.
    const std::set<DWORD> hexNumber{49, 50, 52, 53, 55, 66, 67, 68, 69, 75, 77, 78, 79, 80, 81};
    // Walking the whole catalogue also catches a model wrongly added to a list, so a change to
    // either model list in the code needs the same change in these sets.
    for (DWORD m = MODEL_FIRST; m <= MODEL_LAST; ++m) {
        SCOPED_TRACE("model " + std::to_string(m));
        for (const DWORD alert : {0x0500FEu, 0x0501FEu}) {
            Usb(m);
            // The alert is split into its three record bytes, 0x0501FE into 05 01 FE, and the
            // closing 00 announces no text.
            script.Reply(Rsp({0x01, BYTE(alert >> 16), BYTE(alert >> 8), BYTE(alert), 0x00}));
            DWORD st = 0xdeadbeef;
            const DWORD ret = kal->CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, false);
            if (ignore05FE.count(m)) {
                EXPECT_EQ(ret, 0u);
                EXPECT_EQ(st, 0u);
            } else {
                // Only a nonzero return is required here; the exact check is on the state.
                EXPECT_NE(ret, 0u);
                EXPECT_EQ(st, alert);
            }
        }
        Usb(m);
        script.Reply(Rsp(Cat(Hex("01 02 00 00 04"), Bytes{'0', '3', '0', '1'})));
        DWORD st = 0xdeadbeef;
        kal->CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, false);
        EXPECT_EQ(st, hexNumber.count(m) ? 0x0301u : 0x020000u);
    }
}
