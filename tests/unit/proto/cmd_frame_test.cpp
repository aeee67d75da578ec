// Frames of the command protocol, byte for byte: standard and Spc frames, alignment,
// response lengths, version strings and region suffixes, alert text numbers, status
// pre-checks, the WiFi envelope and its items walker.
#include "link/cmd_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vumo::link;
using Bytes = std::vector<BYTE>;

// Compares the frames built for the printer protocol with literal bytes, and feeds the parsers
// well-formed, truncated and over-long input. Standard frames start with 0xA5 and carry length and
// command high byte first; Spc frames have no start byte and put the low byte first. The WiFi
// envelope wraps a list of typed items that ends in 0xFF, and the walker takes such a list apart
// again. The functions are called with their whole input, so the tests need no fixture and no
// order.
TEST(CmdFrame, StandardFrames)
{
    // The length counts the flag byte, the two command bytes and the parameters, but not 0xA5 or
    // itself: 1 + 2 + 0 = 3. The second argument selects 0x50 or 0x40 as the flag byte.
    EXPECT_EQ(BuildCommand0Frame(RDS_RSS, true), (Bytes{0xA5, 0x00, 0x03, 0x50, 0x04, 0x00}));
    EXPECT_EQ(BuildCommand0Frame(CMD_CUT, false), (Bytes{0xA5, 0x00, 0x03, 0x40, 0xE0, 0x29}));
    // This command gets a zero parameter byte although the caller passes none, so its length is 4.
    EXPECT_EQ(BuildCommand0Frame(CMD_MAINT_040C, true), (Bytes{0xA5, 0x00, 0x04, 0x50, 0x04, 0x0C, 0x00}));
    const BYTE one = 0x02;
    EXPECT_EQ(BuildStdFrame(CMD_STOP_RESUME, 0x50, &one, 1), (Bytes{0xA5, 0x00, 0x04, 0x50, 0x03, 0x01, 0x02}));
    const BYTE three[] = {0x00, 0x12, 0x34};
    EXPECT_EQ(BuildStdFrame(CMD_JOB_QUEUE, 0x50, three, 3),
              (Bytes{0xA5, 0x00, 0x06, 0x50, 0x05, 0x03, 0x00, 0x12, 0x34}));
    // A long parameter block still carries its length big-endian.
    Bytes big(0x1234, 0xEE);
    // 0x1234 parameter bytes plus 3 give the length 0x1237, stored as 0x12 and 0x37. The whole
    // frame is 6 bytes longer than its parameters.
    Bytes f = BuildStdFrame(0x8307, 0x50, big.data(), big.size());
    EXPECT_EQ(f[1], 0x12);
    EXPECT_EQ(f[2], 0x37);
    EXPECT_EQ(f.size(), 0x1234u + 6);
}

TEST(CmdFrame, AlignmentAndDataCarryingCommands)
{
    EXPECT_EQ(Align64(6), 64u);
    EXPECT_EQ(Align64(64), 64u);
    EXPECT_EQ(Align64(65), 128u);
    EXPECT_EQ(Align64(70), 128u);
    for (WORD c : {0x0304, 0x8300, 0x8304, 0x8308, 0x8309, 0x850A, 0xE001, 0xE002})
        EXPECT_TRUE(IsDataCarryingCommand(c)) << std::hex << c;
    // 0x8307 lies between 0x8304 and 0x8308, which do carry data, so the commands have to be
    // matched one by one and not as a range.
    for (WORD c : {0x8307, 0x0400, 0x0301, 0xE029}) EXPECT_FALSE(IsDataCarryingCommand(c)) << std::hex << c;
}

TEST(CmdFrame, ResponseLength)
{
    const BYTE empty[] = {0xA5, 0x00, 0x03, 0, 0, 0};
    const BYTE three[] = {0xA5, 0x00, 0x06, 0, 0, 0};
    const BYTE big[] = {0xA5, 0x01, 0x02, 0, 0, 0};
    const BYTE under[] = {0xA5, 0x00, 0x02, 0, 0, 0};
    EXPECT_EQ(StdPayloadLength(empty), 0);
    EXPECT_EQ(StdPayloadLength(three), 3);
    // The payload is the length field less the 3 bytes for flag and command: 0x0102 = 258, and 258
    // - 3 = 255.
    EXPECT_EQ(StdPayloadLength(big), 255);
    EXPECT_EQ(StdPayloadLength(under), 0xFFFF); // wraps; the reader then reports it short
}

TEST(CmdFrame, SpcLengthsPerModel)
{
    struct Case {
        WORD cmd;
        DWORD m39, m71;
    } cases[] = {{1, 51, 77},      {2, 111, 113},    {3, 58, 10},      {4, 71, 72},      {5, 10, 14},
                 {6, 10, 18},      {7, 10, 19},      {8, 10, 54},      {0x4005, 12, 12}, {0x400E, 10, 266},
                 {0x4011, 10, 10}, {0x8003, 33, 10}, {0xC003, 48, 48}, {0x1234, 10, 10}};
    // 0x1234 is in the table to show the fallback: a command without an entry of its own is given
    // 10 bytes on both models.
    for (const auto& c : cases) {
        EXPECT_EQ(SpcResponseLength(39, c.cmd), c.m39) << std::hex << c.cmd;
        EXPECT_EQ(SpcResponseLength(71, c.cmd), c.m71) << std::hex << c.cmd;
    }
    // The answer to 0x4005 comes in two parts: 12 bytes on either model, then a block whose size
    // depends on the model. For command 1 the second length is 0.
    EXPECT_EQ(SpcSecondBlockLength(39, 0x4005), 1550u);
    EXPECT_EQ(SpcSecondBlockLength(71, 0x4005), 1728u);
    EXPECT_EQ(SpcSecondBlockLength(71, 1), 0u);
}

TEST(CmdFrame, SpcFramesWithTheModel71Rules)
{
    vumo::platform::WallTime t{2026, 12, 15, 4, 31, 44, 0};
    // Model 71 ignores the missing parameters and builds them from t: a leading 1, then the time
    // in reverse order of the initialiser, with 2026 sent as 26. The length 07 00 is 1 + 6, low
    // byte first.
    EXPECT_EQ(BuildSpcFrame(71, SPC_SET_CLOCK, nullptr, 0, t),
              (Bytes{0x11, 0x40, 0x07, 0x00, 0x01, 44, 31, 4, 15, 12, 26}));
    const BYTE d[] = {9, 9};
    // Model 39 sends what the caller gave.
    EXPECT_EQ(BuildSpcFrame(39, SPC_SET_CLOCK, d, 2, t), (Bytes{0x11, 0x40, 0x02, 0x00, 9, 9}));
    // Model 71 gets two zero bytes where the caller gave no parameters; model 39 gets an empty
    // block with length 0.
    EXPECT_EQ(BuildSpcFrame(71, SPC_CMD_4, nullptr, 0, t), (Bytes{0x04, 0x00, 0x02, 0x00, 0, 0}));
    EXPECT_EQ(BuildSpcFrame(39, SPC_CMD_4, nullptr, 0, t), (Bytes{0x04, 0x00, 0x00, 0x00}));
    const BYTE v71[] = {2, 0};
    EXPECT_EQ(BuildSpcFrame(71, SPC_VERSION, v71, 2, t), (Bytes{0x03, 0xC0, 0x02, 0x00, 2, 0}));
}

TEST(CmdFrame, VersionStringFromPrinterInfo)
{
    // The version is the second of two strings, each behind its length byte, that follow 33 fixed
    // bytes. Here that makes 33 + 1 + 4 + 1 + 4 = 43 bytes.
    Bytes p(33, 0);
    const std::string first = "VUMO", ver = "1.23";
    p.push_back(BYTE(first.size()));
    p.insert(p.end(), first.begin(), first.end());
    p.push_back(BYTE(ver.size()));
    p.insert(p.end(), ver.begin(), ver.end());
    std::string out = "poison";
    ASSERT_TRUE(ExtractVersionString(p.data(), p.size(), out));
    EXPECT_EQ(out, "1.23");
    // Cut inside the version string, and before its length byte: nothing is read past the end.
    EXPECT_FALSE(ExtractVersionString(p.data(), p.size() - 1, out));
    // 33 + 1 + 4 = 38 bytes end right after the first string, where the length byte of the version
    // should follow.
    EXPECT_FALSE(ExtractVersionString(p.data(), 33 + 1 + first.size(), out));
    // out held "1.23" after the successful call, so a failed one has to clear it; a caller never
    // sees an old version.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ExtractVersionString(p.data(), 20, out));
}

TEST(CmdFrame, RegionSuffixes)
{
    // The same region means different things per model: 34 is " CN2" on model 64 and " CN3" on
    // model 40. An unknown pair yields an empty text, not null, and the leading space lets the
    // suffix be appended directly to a name.
    struct Case {
        DWORD model;
        BYTE region;
        const char* suffix;
    } cases[] = {
        {35, 17, " GB"},   {64, 34, " CN2"},    {48, 23, " DB"},  {56, 1, ""},    {41, 1, " GB"},
        {57, 210, " CN"},  {65, 212, " ME/DB"}, {41, 213, " SA"}, {41, 2, ""},    {27, 1, " AP/ME"},
        {29, 1, " AP/TW"}, {31, 1, " AP/TW"},   {26, 1, " ME"},   {40, 1, " ME"}, {28, 5, " EU/R"},
        {30, 66, " CN5"},  {40, 34, " CN3"},    {26, 99, ""},     {50, 17, ""},   {39, 1, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(RegionSuffix(c.model, c.region), c.suffix) << c.model << "/" << int(c.region);
    // True says that the model has suffixes at all, not that every region has one: model 56 is
    // listed here, yet its region 1 gives an empty text above.
    for (DWORD m : {26u, 31u, 35u, 36u, 40u, 41u, 47u, 48u, 51u, 54u, 56u, 57u, 63u, 64u, 65u})
        EXPECT_TRUE(HasRegionSuffix(m)) << m;
    for (DWORD m : {1u, 25u, 32u, 39u, 49u, 66u, 71u}) EXPECT_FALSE(HasRegionSuffix(m)) << m;
}

TEST(CmdFrame, HexTextOfAlertNumbers)
{
    // Spaces, dashes and colons are skipped, even between the two digits of a byte. Any other
    // character ends the parse, so "03x1" keeps 03 and "zz01" gives nothing, and a single digit
    // left at the end is dropped.
    struct Case {
        const char* text;
        Bytes expect;
    } cases[] = {{"0301", {0x03, 0x01}},  {"03-01", {0x03, 0x01}},
                 {"ab:CD", {0xAB, 0xCD}}, {"0 3 0 1", {0x03, 0x01}},
                 {"03x1", {0x03}},        {"zz01", {}},
                 {"030", {0x03}},         {"", {}}};
    for (const auto& c : cases) {
        BYTE out[2] = {0xEE, 0xEE};
        const std::string t = c.text;
        size_t n = ParseHexText(reinterpret_cast<const BYTE*>(t.data()), t.size(), out, 2);
        EXPECT_EQ(Bytes(out, out + n), c.expect) << c.text;
    }
    BYTE out[2];
    const std::string longer = "01020304";
    // Four bytes of text meet room for two: parsing stops when out is full and returns the number
    // stored.
    EXPECT_EQ(ParseHexText(reinterpret_cast<const BYTE*>(longer.data()), longer.size(), out, 2), 2u);
}

TEST(CmdFrame, StatusPreChecksAndBusyWait)
{
    // pass means that a status bit to act on was found. check08 decides whether 0x08 in the first
    // byte counts, check040A whether 0x01 in the second does: {0x00, 0x01, 0x00} passes with
    // check040A and fails without it.
    struct Case {
        BYTE s[3];
        bool check08, check040A, pass;
    } cases[] = {
        {{0x00, 0x00, 0x00}, true, true, false},   // (c) has nothing to act on
        {{0x81, 0x00, 0x00}, false, false, false}, // busy is no error
        {{0x04, 0x00, 0x00}, true, true, true},
        {{0x04, 0x00, 0x00}, false, true, true}, // S0 & 0x04 lies inside both masks
        {{0x00, 0x00, 0x02}, false, false, true},
        {{0x00, 0x02, 0x00}, false, false, true},
        {{0x00, 0x01, 0x00}, true, true, true},
        {{0x00, 0x01, 0x00}, true, false, false},
        {{0x08, 0x00, 0x00}, true, true, true},
        {{0x08, 0x00, 0x00}, false, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusPreChecksPass(c.s, c.check08, c.check040A), c.pass)
            << std::hex << int(c.s[0]) << " " << int(c.s[1]) << " " << int(c.s[2]) << " " << c.check08 << c.check040A;

    // Either 0x80 or 0x01 in the first byte means busy. The first flag lets an error bit end the
    // wait while the printer is still busy; the second widens the error mask from 0x0A to 0x0B.
    // busyJam has 0x02 set, which is in both masks, so the first flag alone decides its result.
    const BYTE idle[3] = {0x00, 0x00, 0x00}, busy[3] = {0x80, 0x00, 0x00}, busyJam[3] = {0x01, 0x02, 0x00},
               busy01[3] = {0x01, 0x01, 0x00};
    EXPECT_TRUE(BusyWaitDone(idle, false, true));
    EXPECT_FALSE(BusyWaitDone(busy, true, true));
    EXPECT_FALSE(BusyWaitDone(busyJam, false, true));
    EXPECT_TRUE(BusyWaitDone(busyJam, true, false));
    EXPECT_TRUE(BusyWaitDone(busy01, true, true));   // S1 & 0x0B
    EXPECT_FALSE(BusyWaitDone(busy01, true, false)); // S1 & 0x0A
}

TEST(CmdFrame, WifiEnvelopes)
{
    std::vector<WifiItem> items = {{7, WIFI_ITEM_USER, {'v', 'u', 'm', 'o'}},
                                   {7, WIFI_ITEM_ACCESS_CODE, {'7', '2', '6', '1'}}};
    Bytes auth = BuildWifiEnvelope(WIFI_AUTHENTICATE, items, nullptr, 0);
    EXPECT_EQ(auth, (Bytes{0x00, 0x09, 0x80, 0x00, 0x06, 0x01, 0x07, 0x01, 0x10, 0x04, 'v', 'u',
                           'm',  'o',  0x07, 0x01, 0x11, 0x04, '7',  '2',  '6',  '1',  0xFF}));
    // 15 is the fixed part: 6 bytes up to the command, 4 bytes of type, id and length for each of
    // the two items, and the end marker. The two texts add 4 bytes each.
    EXPECT_EQ(auth.size(), 15u + 4 + 4);
    const BYTE info[] = {0x01, 0x01, 0x05};
    // Raw data goes behind the 0xFF marker, outside the item list.
    EXPECT_EQ(BuildWifiEnvelope(WIFI_GET_INFO, {}, info, 3),
              (Bytes{0x00, 0x09, 0x80, 0x00, 0x01, 0x01, 0xFF, 0x01, 0x01, 0x05}));
    EXPECT_EQ(BuildWifiEnvelope(WIFI_GET_STATUS, {}, nullptr, 0), (Bytes{0x00, 0x09, 0x80, 0x00, 0x03, 0x02, 0xFF}));

    // Sizes include the 4 bytes of type, id and length, so type 1 with its one-byte value takes 5.
    // 0 means that the length byte decides, as for text; -1 marks an unknown type.
    struct Size {
        BYTE type;
        int size;
    } sizes[] = {{1, 5}, {4, 5}, {9, 5}, {2, 6}, {5, 6}, {3, 8}, {6, 8}, {10, 12}, {7, 0}, {8, 0}, {0, -1}, {11, -1}};
    for (auto s : sizes) EXPECT_EQ(WifiItemSize(s.type), s.size) << int(s.type);
}

TEST(CmdFrame, WifiItemsWalker)
{
    const Bytes rsp = {0x00, 0x09, 0x80, 0x01, 0x03, 0x02,                  // envelope, command
                       0x01, 0x03, 0x03, 0x01, 0x11,                        // id 0x0303, 1 byte
                       0x01, 0x03, 0x04, 0x01, 0x05,                        // id 0x0304, 1 byte
                       0x07, 0x03, 0x06, 0x04, '0',  '3',  '0', '2', 0xFF}; // id 0x0306, text
    std::vector<std::pair<WORD, std::string>> seen;
    auto collect = [&](WORD id, const BYTE* p, BYTE l) {
        // The text in the buffer has no terminating zero, so the string is built from the length
        // passed in.
        seen.push_back({id, std::string(reinterpret_cast<const char*>(p), l)});
        return true;
    };
    WalkWifiItems(rsp.data(), rsp.size(), collect);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, 0x0303);
    EXPECT_EQ(seen[1].second, std::string(1, '\x05'));
    EXPECT_EQ(seen[2].second, "0302");

    // Without the end marker, and cut inside the last item: only whole items are visited.
    for (size_t cut : {rsp.size() - 1, rsp.size() - 3, size_t(13)}) {
        seen.clear();
        WalkWifiItems(rsp.data(), cut, collect);
        // The items end at offsets 11, 16 and 24 of the 25 bytes. A cut at 24 loses just the
        // marker and shows three items, a cut at 22 shows two, and a cut at 13 shows one.
        EXPECT_EQ(seen.size(), cut >= rsp.size() - 1 ? 3u : cut > 16 ? 2u : 1u) << cut;
    }
    // An over-long announced length stops the walk instead of reading past the buffer.
    Bytes bad = {0x00, 0x09, 0x80, 0x01, 0x03, 0x02, 0x07, 0x03, 0x06, 0xF0, '0'};
    seen.clear();
    WalkWifiItems(bad.data(), bad.size(), collect);
    EXPECT_TRUE(seen.empty());
}
