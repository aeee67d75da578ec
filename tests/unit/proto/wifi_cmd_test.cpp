// The WiFi command channel: authentication from the driver-data settings (masked in the
// log), pass-through of standard commands, status and information items, malformed item
// lists and the growth of the send buffer.
#include "tests/unit/proto/proto_fixture.h"

using namespace proto_test;

namespace {

const Bytes kAuthOk = Hex("00 09 80 01 06 01 FF");
// The printer's name is part of the key, so settings stored here are not found for another
// printer.
const char kDriverData[] = "System\\CurrentControlSet\\Control\\Print\\Printers\\Lab printer\\PrinterDriverData";

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Builds a status reply of three items: one data byte s0, one data byte state, and the status
// text. The text length is written as a single byte, so the text must stay below 256 characters.
Bytes StatusItems(const std::string& statusText, BYTE state = 5, BYTE s0 = 0x11)
{
    return Cat(
        Cat(Hex("00 09 80 01 03 02"),
            {0x01, 0x03, 0x03, 0x01, s0, 0x01, 0x03, 0x04, 0x01, state, 0x07, 0x03, 0x06, BYTE(statusText.size())}),
        Cat(Text(statusText), {0xFF}));
}

} // namespace

TEST_F(KalFixture, SwitchAuthenticatesWithTheConfiguredSettings)
{
    vumo::test::FakeRegistry reg;
    reg.SetString(kDriverData, WIFI_USER_VALUE, "tech").SetString(kDriverData, WIFI_ACCESS_CODE_VALUE, "990011");
    WifiAuthSettings s = ReadWifiAuthSettings(reg, "Lab printer");
    EXPECT_EQ(s.user, "tech");
    EXPECT_EQ(s.accessCode, "990011");
    // Nothing is stored under this printer's key, so the built-in settings are returned.
    WifiAuthSettings d = ReadWifiAuthSettings(reg, "Other printer");
    EXPECT_EQ(d.user, "vumo");
    EXPECT_EQ(d.accessCode, "7261");

    Tcp(77);
    kal->SetWifiAuth(s);
    // Forgets what was written during setup, so that the comparison below sees the authentication
    // request alone.
    script.written.clear();
    script.Reply(kAuthOk);
    kal->SwitchToWifi();
    // The byte before a text is its length, 4 for the user and 6 for the code, and 0xFF closes the
    // request.
    EXPECT_EQ(script.written,
              Cat(Cat(Hex("00 09 80 00 06 01 07 01 10 04"), Text("tech")),
                  Cat(Hex("07 01 11 06"), Cat(Text("990011"), {0xFF}))));
    EXPECT_EQ(link->m_dwMaxTransfer, WIFI_MAX_TRANSFER);
    EXPECT_EQ(kal->m_bWifi, 1);
    // The I/O right taken for the exchange has been given back.
    EXPECT_EQ(mutexes.held, 0);
}

TEST_F(KalFixture, AccessCodeIsMaskedInTheLog)
{
    // Only the code is masked: the exchange logs its lines in their usual order, at every
    // level, and each dump of the request shows the code as '*'.
    const std::string masked = "11 04 2A 2A 2A 2A FF";
    struct Case {
        int level;
        size_t dumps; // the level-5 chunk dump and the level-1 summary dump
    } cases[] = {{5, 2}, {2, 1}, {1, 1}};
    for (const Case& c : cases) {
        // A new script and a new log directory keep the lines of one level out of the counts of
        // the next.
        script = LinkScript();
        const std::string dir = TempLogDir();
        Tcp(77, nullptr, dir);
        kal->SetLogEnable(c.level, "wifi", false);
        script.Reply(kAuthOk);
        kal->SwitchToWifi();
        const std::string log = FinishLog(*link, dir);
        // The code could show up as a hex dump or as plain text, so both forms are searched for.
        EXPECT_EQ(log.find("37 32 36 31"), std::string::npos) << log;
        EXPECT_EQ(log.find("7261"), std::string::npos);
        size_t dumps = 0;
        for (size_t at = log.find(masked); at != std::string::npos; at = log.find(masked, at + 1)) ++dumps;
        EXPECT_EQ(dumps, c.dumps) << c.level << "\n" << log;

        std::vector<std::string> want;
        // The list of expected lines grows with the level. The 23 bytes in them are 6 head bytes,
        // two items of 4 + 4 bytes, and the end marker.
        if (c.level >= 2)
            want = {"CWifiCmd::SendAuthenticationData(), after WaitIORight,",
                    "CWifiCmd::SendCommand(), dwHeaderLen = 23, dwDataLen = 0,",
                    "Begin CUsbLink::WriteData, dwBytesToWrite = 23,"};
        if (c.level >= 5)
            want.push_back("OUT> 00 09 80 00 06 01 07 01 10 04 76 75 6D 6F 07 01 \n     11 04 2A 2A 2A 2A FF");
        if (c.level >= 2) want.push_back("CUsbLink::WriteData(), byRet = 0x10, dwWritten = 23, dwTotal = 23,");
        want.push_back("OUT> 00 09 80 00 06 01 07 01 10 04 76 75 6D 6F 07 01 \n     11 04 2A 2A 2A 2A FF");
        if (c.level >= 2)
            for (const char* line :
                 {"CWifiCmd::SendCommand(), byRet = 0x10, dwHeaderLen = 23, dwDataLen = 0,",
                  "Begin CWifiCmd::GetResponse", "CWifiCmd::SendAuthenticationData(), after ReleaseIORight,"})
                want.push_back(line);
        want.push_back("==>SendAuthenticationData, return = 0x20,");
        // The search goes on behind the previous match, which checks the order and makes the two
        // equal dumps at level 5 match two different places. A missing line leaves the position
        // alone, so later lines are still checked.
        size_t at = 0;
        for (const std::string& line : want) {
            const size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << "level " << c.level << ": missing or out of order: " << line << "\n"
                                                << log;
            if (found != std::string::npos) at = found + line.size();
        }
        // Nothing of the code stays in the command object's copy of the request either.
        EXPECT_EQ(std::string(kal->m_SendBuf.begin(), kal->m_SendBuf.begin() + 24).find("7261"), std::string::npos);
    }
}

TEST_F(KalFixture, PassThroughLooksLikeADirectLink)
{
    Tcp(77);
    script.Reply(kAuthOk);
    kal->SwitchToWifi();
    script.written.clear();
    script.readCalls.clear();
    script.Reply(Cat(Hex("00 09 80 01 00 00 FF"), Hex("A5 00 06 50 04 00 00 00 08")));
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_OK);
    EXPECT_EQ(script.written, Hex("00 09 80 00 00 00 FF A5 00 03 50 04 00"));
    // The reads follow the framing: 7 bytes of envelope, 6 of the inner header, then the inner
    // length 6 less the 3 bytes already read.
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{7, 6, 3}));
    EXPECT_EQ(kal->m_wRspLen, 3);
    EXPECT_EQ(Payload(), Hex("00 00 08"));
    // The response header keeps the envelope in front, so the inner frame starts at index 7.
    EXPECT_EQ(kal->GetResponseHeader()[7], 0xA5);

    script.written.clear();
    script.Reply(Cat(Hex("00 09 80 01 00 00 FF"), Hex("A5 00 0C 50 05 03 02 00 00 07 03 00 00 08 01")));
    BYTE first = 0;
    EXPECT_EQ(kal->QueryJobQueuedActive(7, &first, true), KAL_OK);
    EXPECT_EQ(script.written, Hex("00 09 80 00 00 00 FF A5 00 06 50 05 03 00 00 07"));
    // This is the first payload byte of the reply, ahead of the job records.
    EXPECT_EQ(first, 2);

    // A short pass-through payload: 0x22, what came is kept.
    script.Reply(Cat(Hex("00 09 80 01 00 00 FF"), Hex("A5 00 06 50 04 00 01")));
    // The inner length promises 6 - 3 = 3 payload bytes and one arrives.
    EXPECT_EQ(kal->DoCommand0(RDS_RSS, true), KAL_SHORT);
    EXPECT_EQ(Payload(), Hex("01"));

    // Command 0x0301 with 1 renews the connection after 5 s.
    const size_t connects = script.openedPaths.size();
    script.Reply(Cat(Hex("00 09 80 01 00 00 FF"), Hex("A5 00 03 50 03 01")));
    EXPECT_EQ(kal->DoCommand1(CMD_STOP_RESUME, 1), KAL_OK);
    EXPECT_EQ(clock.Sleeps().back(), 5000u);
    EXPECT_EQ(script.openedPaths.size(), connects + 1);
}

TEST_F(KalFixture, StatusAndInformationItems)
{
    Tcp(77);
    CWifiCmd w(link.get());
    script.Reply(StatusItems("0302"));
    BYTE state = 0;
    DWORD status = 0;
    EXPECT_EQ(w.GetPrinterStatus(&state, &status), KAL_OK);
    EXPECT_EQ(state, 5);
    EXPECT_EQ(status, 0x0302u);
    // A read takes the rest of an item together with the type byte of the next. Here that is 6 +
    // 1, then 4 + 1 twice, then the 3 bytes up to the text length, then 4 characters and the end
    // marker.
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{7, 5, 5, 3, 5}));

    // The information item asked for, and one that is not in the answer.
    std::string version = "poison";
    script.Reply(Cat(Hex("00 09 80 01 01 01 07 01 05 04"), Cat(Text("2.10"), {0xFF})));
    EXPECT_EQ(w.QueryFwVersion(version), KAL_OK);
    EXPECT_EQ(version, "2.10");
    // The reply carries item 01 where 05 was asked for. The exchange counts as successful, and the
    // result is an empty string.
    script.Reply(Cat(Hex("00 09 80 01 01 01 07 01 01 03"), Cat(Text("abc"), {0xFF})));
    EXPECT_EQ(w.QueryFwVersion(version), KAL_OK);
    EXPECT_EQ(version, "");

    // An items list without its end marker, and a stalled reply: not success, nothing overrun.
    script.Reply(Hex("00 09 80 01 03 02 01 03 04 01 05"));
    EXPECT_NE(w.DoWiFiCmd(WIFI_GET_STATUS), KAL_OK);
    // The bytes that did arrive are still counted: 6 head bytes and one item of 5.
    EXPECT_EQ(w.m_dwRspLen, 11u);
    // No reply is queued for this call or for the one after it, so both meet a stalled device.
    EXPECT_NE(w.DoWiFiCmd(WIFI_GET_STATUS), KAL_OK);
    status = 0;
    EXPECT_NE(w.GetPrinterStatus(nullptr, &status), KAL_OK);
    EXPECT_NE(status, 0u); // the failure byte is passed on as the status word

    // An unknown item type reads with the size of the previous one.
    script.readCalls.clear();
    script.Reply(Hex("00 09 80 01 03 02 02 00 01 02 AA BB 0C 00 02 02 CC DD FF"));
    EXPECT_EQ(w.DoWiFiCmd(WIFI_GET_STATUS), KAL_OK);
    // After 6 + 1 bytes, the known item takes 5 more plus the next type. Type 0C is then read as 5
    // + 1 as well, and that last byte is the end marker.
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{7, 6, 6}));
}

TEST_F(KalFixture, WifiStatusCheckAndBusyWait)
{
    struct Case {
        std::string text;
        DWORD wantReturn, wantState;
    } cases[] = {{"0000", 0, 0}, {"0001", 0, 0}, {"0302", 63, 0x0302}};
    for (const auto& c : cases) {
        Tcp(69);
        script.Reply(kAuthOk);
        kal->SwitchToWifi();
        script.Reply(StatusItems(c.text));
        // A value no case expects, so a call that leaves the state unwritten fails even where the
        // result should be 0.
        DWORD st = 0xdeadbeef;
        // The status 0001 is reported like 0000, with a state of 0. The status 0302 is passed on
        // unchanged and gives 63.
        EXPECT_EQ(kal->CheckDeviceStatus(st, false, true, true, false, true, true, true), c.wantReturn) << c.text;
        EXPECT_EQ(st, c.wantState) << c.text;
    }
    // Busy wait on the first item's data bytes.
    script.Reply(StatusItems("0000", 0, 0x80));
    script.Reply(StatusItems("0000", 0, 0x00));
    // The first reply has 0x80 in its first item and counts as busy, so the wait sleeps 250 ms and
    // asks again. The second has 0 there and ends it.
    EXPECT_EQ(kal->WaitBusy(250, false, true), 1);
    EXPECT_EQ(clock.Sleeps().back(), 250u);
    EXPECT_EQ(script.PendingReplies(), 0u);

    // The firmware version through the channel.
    script.Reply(Cat(Hex("00 09 80 01 01 01 07 01 05 04"), Cat(Text("3.01"), {0xFF})));
    char text[16];
    EXPECT_EQ(kal->GetFirmwareVersion(text, sizeof text), KAL_OK);
    EXPECT_STREQ(text, "3.01");
}

TEST_F(KalFixture, SendBufferGrowsInFourMiBSteps)
{
    Tcp(77);
    CWifiCmd w(link.get());
    EXPECT_EQ(w.SendCapacity(), 16777216u);
    const Bytes header = Hex("00 09 80 00 00 00 FF");
    Bytes five(5u << 20, 0x55);
    EXPECT_EQ(w.SendCommand(header.data(), 7, five.data(), DWORD(five.size())), LINK_WRITE_OK);
    // 5 MiB and the header fit into the initial 16 MiB, so nothing grows.
    EXPECT_EQ(w.SendCapacity(), 16777216u);
    Bytes twenty(20u << 20, 0x66);
    EXPECT_EQ(w.SendCommand(header.data(), 7, twenty.data(), DWORD(twenty.size())), LINK_WRITE_OK);
    // One step to 20 MiB would be short by the 7 header bytes, so the buffer goes to 24 MiB.
    EXPECT_EQ(w.SendCapacity(), 25165824u);
    // The count covers the header and data of the last call, whereas the script holds the bytes of
    // both calls.
    EXPECT_EQ(w.m_dwSendRtrn, 7u + (20u << 20));
    EXPECT_EQ(script.written.size(), 7u + (5u << 20) + 7u + (20u << 20));
}
