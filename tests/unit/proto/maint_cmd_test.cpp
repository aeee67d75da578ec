// The firmware updater's engine on scripted links: data blocks in one or two phases, block
// transfers, device records (bounded decoding), the print counter, the busy check and the
// differences from the status monitor's engine.
#include "link/maint_codes.h"
#include "link/maint_records.h"
#include "tests/unit/proto/proto_fixture.h"

#include <cstring>

using namespace proto_test;

namespace {

// Runs the command engine in updater mode against queued replies and compares the bytes, transfer
// sizes, pauses and mutex events it leaves behind. A test picks a model with Updater, queues
// replies in the order the engine will read them, makes the call and then checks the records; the
// two record decoders are also called directly. The script, clock and mutex log belong to the
// fixture and outlive a call to Updater, so tests that go round several models clear them or
// measure from a mark. The model number decides the path: 54 sends a data block in two phases, 10
// in one write.
struct MaintFixture : KalFixture {
    void Updater(DWORD model, bool align = false)
    {
        // Usb builds a new CKalCmd, so both flags have to be set after it; set earlier they would
        // be lost with the old object.
        Usb(model);
        kal->m_bUpdater = 1;
        // Replaces the value Usb derived from the model. Model 10 is below 19 and would get
        // aligned frames, but the size checks here count on bare ones, such as 6 + 4096 = 4102
        // bytes.
        kal->m_bAlign64 = align ? 1 : 0;
        ClearWire();
    }
    // Forgets the recorded traffic but not the queued replies, the clock's sleeps or the mutex
    // events. A test that compares those a second time must clear them itself or remember where
    // they stood.
    void ClearWire()
    {
        script.written.clear();
        script.writeCalls.clear();
        script.readCalls.clear();
    }
};

Bytes Pattern(size_t n)
{
    Bytes b(n);
    // Neighbouring bytes differ by 7 modulo 256, giving 1, 8, 15 and so on, with the sequence
    // repeating after 256 bytes. A payload shifted by a few bytes therefore fails the comparison.
    for (size_t i = 0; i < n; ++i) b[i] = BYTE(i * 7 + 1);
    return b;
}

} // namespace

// ---- Data blocks --------------------------------------------------------------------------

TEST_F(MaintFixture, TwoPhaseDataBlockOnModel54)
{
    Updater(54);
    const Bytes data = Pattern(4096);
    script.Reply(Rsp({})); // the answer to the header; none to the data
    EXPECT_EQ(kal->DoCommandData(CMD_NEW_DATA, data.data(), 4096, false), KAL_OK);
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{6, 4096}));
    // The header's length field counts the data although the data goes out in a second write:
    // 0x1003 = 4099 = 4096 + 3, the 3 being the header bytes after the length.
    EXPECT_EQ(script.written, Cat(Hex("A5 10 03 50 83 08"), data));
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{6})); // one answer only
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{TWO_PHASE_PAUSE_MS, DATA_ANSWER_PAUSE_MS}));
    EXPECT_EQ(mutexes.events.size(), 2u); // one take, one release around both phases
    EXPECT_EQ(mutexes.held, 0);

    // With the answer to the data awaited it is read after the pause.
    ClearWire();
    script.Reply(Rsp({})).Reply(Rsp({}));
    EXPECT_EQ(kal->DoCommandData(CMD_NEW_DATA, data.data(), 100, true), KAL_OK);
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{6, 6}));
    EXPECT_EQ(script.PendingReplies(), 0u);
}

TEST_F(MaintFixture, TwoPhaseStopsWhenTheHeaderIsNotAnswered)
{
    Updater(54);
    const Bytes data = Pattern(64);
    // The first byte is 5A where a response starts with A5, which is enough for KAL_BAD_LEAD. The
    // data phase depends on a good answer to the header.
    script.Reply(Hex("5A 00 03 50 83 08")); // not a response frame
    EXPECT_EQ(kal->DoCommandData(CMD_NEW_DATA, data.data(), 64, false), KAL_BAD_LEAD);
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{6})); // the data never went out

    ClearWire();
    // No reply is queued for this call, so the read comes back short. The link's own code is
    // returned, which tells silence apart from a wrong answer.
    EXPECT_EQ(kal->DoCommandData(CMD_NEW_DATA, data.data(), 64, false), LINK_R_INCOMPLETE); // silence
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{6}));
    EXPECT_EQ(mutexes.held, 0);
}

TEST_F(MaintFixture, SinglePhaseDataBlockIsOneWriteAndOneAnswer)
{
    Updater(10);
    const Bytes data = Pattern(4096);
    script.Reply(Rsp({}));
    EXPECT_EQ(kal->DoCommandData(CMD_NEW_DATA, data.data(), 4096, false), KAL_OK);
    // Header and data share one buffer here, 6 + 4096 bytes, and the answer is read without either
    // of the two pauses that model 54 takes.
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{4102}));
    EXPECT_EQ(script.written, Cat(Hex("A5 10 03 50 83 08"), data));
    EXPECT_EQ(script.readCalls.size(), 1u);
    EXPECT_TRUE(clock.Sleeps().empty());

    // Too long a block is refused before anything is sent.
    ClearWire();
    const Bytes big(DATA_BLOCK_MAX + 1, 1);
    // The refusal shares the code KAL_NO_LINK although the link is open, so a caller cannot read
    // that value as proof of a lost connection.
    EXPECT_EQ(kal->DoCommandData(CMD_NEW_DATA, big.data(), DWORD(big.size()), false), KAL_NO_LINK);
    EXPECT_TRUE(script.writeCalls.empty());
}

TEST_F(MaintFixture, BlockTransferWithoutAnswers)
{
    Updater(10);
    const Bytes data = Pattern(10000);
    EXPECT_EQ(kal->SendDataBlocks(CMD_OLD_DATA, data.data(), 10000, 4096, false), KAL_SENT);
    // 10000 bytes split as 4096 + 4096 + 1808, and each block gains a 6-byte header. The last
    // block is sent at its real size and not filled up to 4096.
    ASSERT_EQ(script.writeCalls, (std::vector<uint32_t>{4102, 4102, 1814}));
    EXPECT_TRUE(script.readCalls.empty());
    size_t at = 0;
    for (uint32_t len : {4099u, 4099u, 1811u}) {
        const Bytes h(script.written.begin() + long(at), script.written.begin() + long(at) + 6);
        EXPECT_EQ(h, Bytes({0xA5, BYTE(len >> 8), BYTE(len), 0x40, 0x83, 0x01}));
        // The length field leaves out the lead byte and its own two bytes, so the next frame
        // starts len + 3 further on: 0, 4102, 8204.
        at += len + 3;
    }
    // Three blocks with a take and a release each. Another process can get in between blocks, but
    // not between the two phases of one block.
    EXPECT_EQ(mutexes.events.size(), 6u); // the right taken and released per block
    Bytes payload;
    for (size_t off : {size_t(6), size_t(4102 + 6), size_t(8204 + 6)}) {
        // The last round takes what is still missing, 10000 - 8192 = 1808 bytes, so the copy ends
        // where the written bytes end.
        const size_t n = std::min<size_t>(4096, 10000 - payload.size());
        payload.insert(payload.end(), script.written.begin() + long(off), script.written.begin() + long(off + n));
    }
    EXPECT_EQ(payload, data);

    // Nothing to send: nothing sent, 0.
    ClearWire();
    EXPECT_EQ(kal->SendDataBlocks(CMD_OLD_DATA, data.data(), 0, 4096, false), 0);
    EXPECT_TRUE(script.writeCalls.empty());
}

TEST_F(MaintFixture, BlockTransferStopsAtTheFirstFailure)
{
    Updater(54);
    const Bytes data = Pattern(300);
    script.Reply(Rsp({})).Reply(Hex("00 00 00 00 00 00")); // first block taken, second header refused
    EXPECT_EQ(kal->SendDataBlocks(CMD_NEW_DATA, data.data(), 300, 100, false), KAL_BAD_LEAD);
    // The first block gives the writes 6 and 100, the second only its header. The third block is
    // not tried, and the caller gets the code of the block that failed, not KAL_SENT.
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{6, 100, 6}));

    ClearWire();
    script.WriteFault(Status::TimedOut);
    // This command awaits no answer, so a write fault is the way a failure shows up; the write is
    // recorded once and not repeated.
    EXPECT_EQ(kal->SendDataBlocks(CMD_OLD_DATA, data.data(), 300, 100, false), LINK_W_INCOMPLETE);
    EXPECT_EQ(script.writeCalls.size(), 1u);
}

// ---- Commands with parameters --------------------------------------------------------------

TEST_F(MaintFixture, ParameterFrames)
{
    Updater(54);
    // The expected length field is the number of parameters plus 3: two parameters give 05, three
    // give 06. The parameters follow the command in call order, with 55 as 37 and 26 as 1A.
    struct Case {
        std::function<BYTE()> call;
        const char* frame;
    } cases[] = {
        {[&] { return kal->DoCommand2(CMD_PARAM_WRITE, 55, 1); }, "A5 00 05 50 84 07 37 01"},
        {[&] { return kal->DoCommand3(CMD_PARAM_WRITE16, 0x01, 0x06, 0xAB); }, "A5 00 06 50 84 09 01 06 AB"},
        {[&] { return kal->DoCommand8305(0xFC, 26, 4); }, "A5 00 06 50 83 05 FC 1A 04"},
    };
    for (auto& c : cases) {
        ClearWire();
        // ClearWire leaves the mutex log alone, so without this line the second case would find
        // four events instead of its own two.
        mutexes.events.clear();
        script.Reply(Rsp({}));
        EXPECT_EQ(c.call(), KAL_OK) << c.frame;
        EXPECT_EQ(script.written, Hex(c.frame));
        EXPECT_EQ(mutexes.events.size(), 2u) << c.frame;
    }
}

TEST_F(MaintFixture, RestartPausesOnTheUpdatersModelListWithoutReopening)
{
    for (DWORD model : {83u, 85u, 54u}) {
        Updater(model);
        const int closes = script.closes;
        // The clock keeps the sleeps of the earlier models, so the comparison starts at this mark.
        // The same goes for the close count taken above it.
        const size_t before = clock.Sleeps().size();
        script.Reply(Rsp({}));
        EXPECT_EQ(kal->DoCommand1(CMD_STOP_RESUME, 1), KAL_OK);
        // Models 83 and 85 wait another 4500 ms after the first 500 ms, while 54 stops at 500. The
        // unchanged close count shows that the link stays open through the longer wait.
        const std::vector<uint32_t> want = model == 54 ? std::vector<uint32_t>{500} : std::vector<uint32_t>{500, 4500};
        EXPECT_EQ(std::vector<uint32_t>(clock.Sleeps().begin() + long(before), clock.Sleeps().end()), want) << model;
        EXPECT_EQ(script.closes, closes) << model;
    }
}

TEST_F(MaintFixture, UpdaterAlertLists)
{
    // 0x0501FE is no error on model 83 for the updater; the status monitor reports it.
    for (bool updater : {true, false}) {
        // Usb is called directly because the updater flag is what varies between the two rounds;
        // Updater would force it to 1.
        Usb(83);
        kal->m_bUpdater = updater;
        Owner owner;
        kal->SetDeviceEventCallback(&Owner::Callback, reinterpret_cast<uintptr_t>(&owner));
        script.Reply(Rsp({1, 0x05, 0x01, 0xFE, 0}));
        // A start value that is neither expected result makes sure that ERR_NONE was written by
        // the call and not left over.
        DWORD dwErr = 0xdeadbeef;
        kal->CheckDeviceAlert(CMD_ALERT_0405, dwErr, false, true, true, false);
        EXPECT_EQ(dwErr, updater ? ERR_NONE : ERR_ALERT_0501FE) << updater;
        EXPECT_EQ(owner.events.empty(), updater);
    }
}

// ---- Device records ------------------------------------------------------------------------

TEST_F(MaintFixture, DeviceInformationRecord)
{
    Updater(54);
    Bytes pl(33);
    // Each byte tells its own offset, since value minus 0x10 is the position in the payload. A
    // wrong field value thus shows which byte was read instead.
    for (size_t i = 0; i < pl.size(); ++i) pl[i] = BYTE(0x10 + i);
    const std::string t1 = "VUMO", ver = "2.13", t3 = "SN-42";
    pl.push_back(BYTE(t1.size()));
    pl.insert(pl.end(), t1.begin(), t1.end());
    pl.push_back(BYTE(ver.size()));
    pl.insert(pl.end(), ver.begin(), ver.end());
    pl.push_back(BYTE(t3.size()));
    pl.insert(pl.end(), t3.begin(), t3.end());
    pl.push_back(0x12);
    pl.push_back(0x34);
    script.Reply(Rsp(pl));
    DEVICEINFO rec;
    // The fill is non-zero so that missing terminators or fields left unwritten show up in the
    // comparisons below.
    std::memset(&rec, 0xEF, sizeof rec);
    ASSERT_EQ(kal->GetDeviceInfo(CMD_PRINTER_INFO, &rec, sizeof rec), KAL_OK);
    EXPECT_EQ(script.written, Hex("A5 00 03 50 01 00"));
    EXPECT_EQ(rec.byB0, 0x10);
    EXPECT_EQ(rec.byB4, 0x14);
    EXPECT_EQ(rec.byB7, 0x17);
    // Words and double words arrive high byte first: offsets 5 and 6 hold 0x15 and 0x16 and give
    // 0x1516. The number in a field's name is its payload offset, as in dwB19, which starts at
    // 0x10 + 19 = 0x23.
    EXPECT_EQ(rec.wB5, 0x1516);
    EXPECT_EQ(rec.wB8, 0x1819);
    EXPECT_EQ(rec.wB13, 0x1D1E);
    EXPECT_EQ(rec.dwB19, 0x23242526u);
    EXPECT_EQ(rec.wB25, 0x292A);
    EXPECT_EQ(rec.byB27[5], 0x30);
    EXPECT_EQ(std::string(rec.szText1), t1);
    EXPECT_EQ(std::string(rec.szVersion), ver);
    EXPECT_EQ(rec.byLen3, t3.size());
    EXPECT_EQ(std::string(rec.szText3), t3);
    // The tail has no fixed offset; it follows the third text, so it comes out right only if all
    // three length bytes were stepped over correctly.
    EXPECT_EQ(rec.wTail, 0x1234);

    // A failed exchange leaves the record untouched.
    std::memset(&rec, 0xEF, sizeof rec);
    EXPECT_NE(kal->GetDeviceInfo(CMD_PRINTER_INFO, &rec, sizeof rec), KAL_OK);
    EXPECT_EQ(rec.byB0, 0xEF);
    EXPECT_EQ(rec.wTail, 0xEFEF);
}

TEST(MaintRecords, TextsLongerThanTheirFieldsOrThePayloadAreCut)
{
    Bytes pl(33, 0);
    pl.push_back(255);             // first text claims 255 bytes
    pl.insert(pl.end(), 100, 'a'); // 100 arrive, nothing after them
    DEVICEINFO rec;
    DecodeDeviceInfo(pl.data(), pl.size(), rec);
    // The stored length is cut along with the text: 255 claimed, 100 present, 63 kept plus the
    // terminator. With the payload used up, the second text must come out empty.
    EXPECT_EQ(rec.byLen1, 63);
    EXPECT_EQ(std::strlen(rec.szText1), 63u);
    EXPECT_EQ(rec.byLen2, 0);
    EXPECT_EQ(rec.szVersion[0], 0);

    // Second text longer than its 24 bytes, third than its 27.
    Bytes p2(33, 0);
    p2.push_back(0);
    p2.push_back(40);
    p2.insert(p2.end(), 40, 'v');
    p2.push_back(30);
    p2.insert(p2.end(), 30, 't');
    DecodeDeviceInfo(p2.data(), p2.size(), rec);
    // 23 characters and a terminator fill the 24-byte field. The decoder still has to step over
    // all 40 payload bytes; stepping by the 23 kept would take a 'v' for the third text's length.
    EXPECT_EQ(std::string(rec.szVersion), std::string(23, 'v'));
    EXPECT_EQ(std::string(rec.szText3), std::string(26, 't'));
    DecodeDeviceInfo(nullptr, 0, rec);
    EXPECT_EQ(rec.byLen1, 0);
}

TEST_F(MaintFixture, DeviceStateRecordInBothLayouts)
{
    Bytes pl(29);
    // The value minus 0x40 is the payload offset, so the expected 0x53 at record byte 22 means
    // payload byte 19.
    for (size_t i = 0; i < pl.size(); ++i) pl[i] = BYTE(0x40 + i);
    struct Case {
        DWORD model;
        std::vector<std::pair<size_t, BYTE>> bytes;
    } cases[] = {
        // Card model: byte 3 -> 22, 5 -> 23, 9 -> 20, 12 -> 31, 11 -> 35, word of 1,2 at 4.
        {50, {{0, 0x40}, {22, 0x43}, {23, 0x45}, {20, 0x49}, {31, 0x4C}, {35, 0x4B}, {28, 0x48}, {21, 0}}},
        {83, {{22, 0x43}, {23, 0x45}}},
        // Other models: 19 -> 22, 20 -> 23, 13..16 -> 16..19, 26 -> 29, 28 -> 31.
        {54,
         {{0, 0x40}, {22, 0x53}, {23, 0x54}, {16, 0x4D}, {19, 0x50}, {21, 0x52}, {29, 0x5A}, {30, 0x5B}, {31, 0x5C}}},
    };
    for (const auto& c : cases) {
        Updater(c.model);
        script.Reply(Rsp(pl));
        BYTE rec[DEVICE_STATE_SIZE];
        std::memset(rec, 0xEF, sizeof rec);
        ASSERT_EQ(kal->GetDeviceInfo(CMD_DEVICE_STATE, rec, sizeof rec), KAL_OK);
        for (auto [at, v] : c.bytes) EXPECT_EQ(rec[at], v) << "model " << c.model << " byte " << at;
        WORD w = 0;
        // The word is copied out because record byte 4 is a plain BYTE address. Payload bytes 0x41
        // and 0x42 arrive high byte first and must end up in host order as 0x4142.
        std::memcpy(&w, rec + 4, 2);
        EXPECT_EQ(w, 0x4142) << c.model;
    }
    // Other models, a short record: the late bytes fall back to byte 17 or stay 0.
    BYTE rec[DEVICE_STATE_SIZE];
    // With 22 bytes present, payload bytes 26 to 28 are missing. Record byte 29 becomes 0, while
    // 30 and 31 take byte 17, which is 0x40 + 17 = 0x51. The buffer is not preset here, so the
    // zeros must come from the decoder.
    DecodeDeviceState(54, pl.data(), 22, rec);
    EXPECT_EQ(rec[29], 0);
    EXPECT_EQ(rec[30], 0x51);
    EXPECT_EQ(rec[31], 0x51);
    EXPECT_EQ(rec[24], 0);
}

TEST_F(MaintFixture, SmallRecords)
{
    Updater(54);
    script.Reply(Rsp({1, 2, 0x33, 4}));
    BYTE b = 0xEF;
    EXPECT_EQ(kal->GetDeviceInfo(CMD_MAINT_040C, &b, 1), KAL_OK);
    EXPECT_EQ(b, 0x33);
    script.Reply(Rsp({1, 2, 0x33}));
    EXPECT_EQ(kal->GetDeviceInfo(CMD_MAINT_040C, &b, 1), KAL_OK);
    // The value sits in the third byte, yet the decoder wants four. A three-byte reply still
    // counts as success and stores 0, so the caller cannot tell it from a real 0.
    EXPECT_EQ(b, 0); // fewer than 4 bytes

    BYTE r8[8];
    std::memset(r8, 0xEF, sizeof r8);
    script.Reply(Rsp({0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(kal->GetDeviceInfo(CMD_DEVICE_8001, r8, sizeof r8), KAL_OK);
    // Two payload bytes are kept, the third is dropped and the rest of the record is zeroed over
    // the 0xEF fill.
    EXPECT_EQ(Bytes(r8, r8 + 8), Hex("AA BB 00 00 00 00 00 00"));

    BYTE r4[4];
    std::memset(r4, 0xEF, sizeof r4);
    script.Reply(Rsp({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(kal->GetDeviceInfo(CMD_PRINTER_ID, r4, sizeof r4), KAL_OK);
    EXPECT_EQ(Bytes(r4, r4 + 4), Hex("01 02 03 04"));
}

// ---- Print counter -----------------------------------------------------------------------

TEST_F(MaintFixture, PrintCounter)
{
    Bytes state(22, 0); // bytes 0 to 21, all the layout reads on this model
    state[19] = STATE22_COUNTER;
    state[20] = STATE23_COUNTER;
    struct Case {
        DWORD model;
        bool stateFirst;
        DWORD want;
    } cases[] = {
        {54, true, 0x00020303},      // stored as read
        {40, true, 0x00020303 >> 2}, // divided by 4
        {50, false, 0x00020303},     // card model: no state record
        {85, false, 0x00020303},
    };
    for (const auto& c : cases) {
        Updater(c.model);
        if (c.stateFirst) script.Reply(Rsp(state));
        script.Reply(Rsp({0x00, 0x37, 0x39, 0x3A}));
        DWORD v = 0xdeadbeef;
        EXPECT_EQ(kal->GetPrintCounter(v), KAL_OK) << c.model;
        EXPECT_EQ(v, c.want) << c.model;
        const Bytes last(script.written.end() - 7, script.written.end());
        EXPECT_EQ(last, Hex("A5 00 04 50 80 05 01")) << c.model;
    }

    // The state record says there is no counter: 0 and no counter command.
    Updater(54);
    script.Reply(Rsp(Bytes(22, 0)));
    DWORD v = 0xdeadbeef;
    EXPECT_EQ(kal->GetPrintCounter(v), KAL_OK);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(script.written, Hex("A5 00 03 50 80 00"));

    // A counter below 0x35 in its second byte is taken as it is.
    Updater(50);
    script.Reply(Rsp({0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(kal->GetPrintCounter(v), KAL_OK);
    EXPECT_EQ(v, 0x01020304u);
}

TEST_F(MaintFixture, PrintCounterRelinksOnceAfterAFailure)
{
    Updater(50);
    script.ReadFault(Status::TimedOut); // the counter read fails
    script.Reply(Rsp({0, 0, 0}));       // relink probe
    script.Reply(Rsp({0, 0, 1, 0}));    // second counter read
    DWORD v = 0;
    EXPECT_EQ(kal->GetPrintCounter(v), KAL_OK);
    EXPECT_EQ(v, 0x100u);

    Updater(71);
    Bytes spc(77, 0); // model 71's status reply
    // The Spc reply has no response header and is queued as it is. The 67 matches the bytes that
    // follow the first ten of the 77, and the counter starts 4 bytes into that part, low byte
    // first.
    spc[8] = 67;
    spc[10 + 4] = 0x78;
    spc[10 + 5] = 0x56;
    spc[10 + 6] = 0x34;
    spc[10 + 7] = 0x12;
    script.Reply(spc);
    EXPECT_EQ(kal->GetPrintCounter(v), KAL_OK);
    EXPECT_EQ(v, 0x12345678u);
}

// ---- Busy check ----------------------------------------------------------------------------

TEST_F(MaintFixture, IsBusyAfterARelinkOnAnIdlePrinter)
{
    Updater(54);
    script.ReadFault(Status::TimedOut); // first status read fails
    script.Reply(Rsp({0, 0, 0}));       // relink probe
    script.Reply(Rsp({0, 0, 0}));       // retry: idle
    // The retry says idle, but the call still answers true, so a caller that polls asks once more.
    // The next idle status then gives false.
    EXPECT_TRUE(kal->IsBusy(false));    // true once: a relink was needed
    script.Reply(Rsp({0, 0, 0}));
    EXPECT_FALSE(kal->IsBusy(false));
    script.Reply(Rsp({0x80, 0, 0}));
    EXPECT_TRUE(kal->IsBusy(false));
    EXPECT_EQ(kal->m_dwLastError, 0u);
}

TEST_F(MaintFixture, IsBusyReportsASecondFailure)
{
    Updater(54);
    Owner owner;
    kal->SetDeviceEventCallback(&Owner::Callback, reinterpret_cast<uintptr_t>(&owner));
    script.ReadFault(Status::TimedOut);
    script.Reply(Rsp({0, 0, 0}));           // the relink succeeds
    script.Reply(Hex("00 00 00 00 00 00")); // the retry answers garbage
    // False does not mean idle here: the error is in m_dwLastError, which a caller has to look at
    // before trusting the answer.
    EXPECT_FALSE(kal->IsBusy(true));
    EXPECT_EQ(kal->m_dwLastError, KAL_BAD_LEAD);
    ASSERT_FALSE(owner.events.empty());
    // The relink itself sends events first, so the check looks at the last one, which carries the
    // code of the failed retry.
    EXPECT_EQ(owner.events.back(), (std::pair<DWORD, DWORD>{DEV_EVENT_ERROR_RELINKED, KAL_BAD_LEAD}));
}
