// The diagnostic log: golden logs of one conversation at levels 1, 2 and 5, the hex-dump
// layout, the fallback location and the switches.
#include "link/usb_link.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace vumo::link;
using vumo::test::Bytes;
using vumo::test::FakeClock;
using vumo::test::FakeRegistry;
using vumo::test::Hex;
using vumo::test::LinkScript;
using vumo::test::MutexLog;
namespace fs = std::filesystem;

namespace {

// Drives links over scripted transfers, a fake clock and a fake registry, and compares the text
// they leave in their log files with what is expected. The fixture gives each test a directory of
// its own and builds the links that write there. Conversation plays one fixed session and returns
// its log, which the golden test masks and compares level by level; the other tests write a few
// lines of their own to pin down one rule each. Turning the level to 0 or destroying the link ends
// a log, so a test that wants the end banner does one of these before it reads the file.
const char kPath[] = "\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The log as written; a Windows log is a text-mode file whose line ends are CR LF, read
// back here as LF so that one golden file serves both builds.
std::string ReadFile(const fs::path& p)
{
    // A file that cannot be opened reads as an empty string, so a missing golden file shows as a
    // difference in the comparison.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Only a CR directly before an LF is dropped; a lone CR stays, even as the last byte.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::string MaskDates(const std::string& text)
{
    // Matches the stamp as the banners print it, such as [2026/12/15], [04:30:01], so the golden
    // files do not depend on the time.
    static const std::regex stamp(R"(\[\d{4}/\d{2}/\d{2}\], \[\d{2}:\d{2}:\d{2}\])");
    return std::regex_replace(text, stamp, "[####/##/##], [##:##:##]");
}

// Links are handed pointers to members of this fixture, so a link must not outlive it. Tests keep
// theirs in local variables, which are gone before TearDown removes the directory.
struct LogFixture : ::testing::Test {
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    FakeRegistry reg;
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
            ("vumo-link-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run have to go first: a link appends to a log that exists, and
        // old text would end up in the comparison.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The directory is a parameter so that a test can also name one that does not exist.
    std::unique_ptr<CUsbLink> Link(const std::string& logDir)
    {
        auto s = vumo::test::ScriptedServices(script, clock, &mutexes, &reg);
        s.logDirectory = logDir;
        return std::make_unique<CUsbLink>(nullptr, nullptr, kPath, std::move(s));
    }
};

// One conversation: open, a 20-byte frame, a reply that stops short, a 300-byte transfer
// in 256-byte chunks, the I/O right around it, and the end of the log.
std::string Conversation(LogFixture& f, int level)
{
    // Set before logging is switched on, because that is when the start banner takes its time.
    f.clock.SetWallTime({2026, 12, 15, 4, 30, 1, 0});
    f.script.nextHandle = 0x100;
    auto link = f.Link(f.dir.string());
    link->SetLogEnable(level, ("level" + std::to_string(level)).c_str(), true);
    EXPECT_EQ(link->OpenUsb(), OPEN_OK);
    // With this limit the 300 bytes further down go out as 256 and 44.
    link->SetMaxTransfer(256);
    Bytes frame(20);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(0xA0 + i);
    DWORD n = 0;
    link->WaitIORight();
    EXPECT_EQ(link->WriteData(frame.data(), 20, n), LINK_WRITE_OK);
    // Four bytes for a read of six, which makes the read end as incomplete.
    f.script.Reply(Hex("E1 E2 E3 E4"));
    BYTE reply[6];
    EXPECT_EQ(link->ReadData(reply, 6, n), LINK_R_INCOMPLETE);
    link->ReleaseIORight();
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    EXPECT_EQ(link->WriteData(big.data(), 300, n), LINK_WRITE_OK);
    // Level 1, so the line belongs in the logs of all three levels.
    link->LogLine(1, "==>DoCommand0(0x%04X):: return = 0x%02X, m_wRspLen = %d,\n\n", 0x1234, 0x20, 6);
    // Fetched while the link still exists; the reset below destroys the only object that knows the
    // path.
    const std::string path = link->LogPath();
    f.clock.SetWallTime({2026, 12, 15, 4, 30, 2, 0});
    link.reset(); // teardown: close and end banner
    return ReadFile(path);
}

} // namespace

TEST_F(LogFixture, GoldenLogsAtLevels1_2_5)
{
    for (int level : {1, 2, 5}) {
        const std::string got = MaskDates(Conversation(*this, level));
        const fs::path golden = fs::path(VUMO_GOLDEN_DIR) / ("conversation-level" + std::to_string(level) + ".log");
        // With the variable set, whatever its value, the current output becomes the new golden
        // file and nothing is compared, so such a run proves nothing about the log.
        if (std::getenv("VUMO_UPDATE_GOLDEN")) {
            std::ofstream(golden, std::ios::binary) << got;
            continue;
        }
        EXPECT_EQ(got, ReadFile(golden)) << "level " << level << " differs from " << golden;
    }
}

TEST_F(LogFixture, BannersCarryTheClocksDateAndTime)
{
    clock.SetWallTime({2027, 3, 4, 5, 6, 7, 0});
    auto link = Link(dir.string());
    link->SetLogEnable(1, nullptr, true);
    // A null name selects the default file KalCmd.log.
    EXPECT_EQ(link->LogPath(), (dir / "KalCmd.log").string());
    // Level 0 closes the log and writes the end banner; the clock has not moved, so both banners
    // show the same time.
    link->SetLogEnable(0, nullptr, true);
    EXPECT_EQ(ReadFile(dir / "KalCmd.log"),
              "========================== Start  [2027/03/04], [05:06:07] ========================\n\n"
              "========================== End  [2027/03/04], [05:06:07] ========================\n\n");
    EXPECT_EQ(link->m_nLogLevel, 0);
    EXPECT_EQ(link->LogPath(), "");

    // No banner flag: the second link appends to the same file without banners.
    auto second = Link(dir.string());
    second->SetLogEnable(2, nullptr, false);
    second->LogLine(2, "two %d\n", 2);
    second->LogLine(3, "three\n");
    second.reset();
    const std::string text = ReadFile(dir / "KalCmd.log");
    // "two 2" and its line end are 6 characters. Finding them last shows that the level 3 line was
    // dropped at level 2 and that no end banner followed.
    EXPECT_EQ(text.substr(text.size() - 6), "two 2\n");
}

TEST_F(LogFixture, HexDumpLayout)
{
    auto link = Link(dir.string());
    link->SetLogEnable(5, "dump", false);
    Bytes data(2048);
    // Multiples of 7 cut to 8 bits, so neighbouring bytes differ: byte 19 is 133, printed as 85.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    link->LogHex(5, data.data(), 20, DUMP_OUT);
    link->LogHex(5, data.data(), 3, DUMP_OTHER);
    // A length of zero and a null pointer are both valid calls and print no byte values.
    link->LogHex(5, data.data(), 0, DUMP_IN);
    link->LogHex(5, nullptr, 4, DUMP_IN);
    link->LogHex(6, data.data(), 4, DUMP_IN); // above the level: nothing
    // Marks where the small dumps end, so that the large one can be cut out of the same file
    // below.
    const size_t before = ReadFile(dir / "dump.log").size();
    EXPECT_EQ(ReadFile(dir / "dump.log"),
              "OUT> 00 07 0E 15 1C 23 2A 31 38 3F 46 4D 54 5B 62 69 \n"
              "     70 77 7E 85 \n"
              "--> 00 07 0E \n"
              "\n"
              "IN > \n");
    link->LogHex(5, data.data(), 2048, DUMP_IN);
    const std::string big = ReadFile(dir / "dump.log").substr(before);
    std::vector<std::string> lines;
    std::stringstream ss(big);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u + 64 + 64);
    EXPECT_EQ(lines[0], "IN > ");
    EXPECT_EQ(lines[1].substr(0, 6), "00 07 "); // each block starts at the margin
    EXPECT_EQ(lines[2].substr(0, 5), "     ");
    EXPECT_EQ(lines[65].substr(0, 3), "00 "); // byte 1024: 1024 * 7 = 0x1C00
    // The last line of the first block is full: 5 characters of margin and 16 bytes of 3
    // characters each, 53 in all.
    EXPECT_EQ(lines[64].size(), 5u + 16 * 3);
}

TEST_F(LogFixture, FallsBackToTheSpoolDirectoryThenStaysSilent)
{
    // Names the directory to use when the configured one cannot be written to.
    reg.SetString("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", "DefaultSpoolDirectory", dir.string());
    auto link = Link((dir / "not-there" / "deeper").string());
    link->SetLogEnable(1, "fallback", true);
    EXPECT_EQ(link->LogPath(), (dir / "fallback.log").string());
    link->LogLine(1, "kept\n");
    EXPECT_NE(ReadFile(dir / "fallback.log").find("kept\n"), std::string::npos);

    FakeRegistry none;
    // Empties the registry in place, so the next link finds neither its own directory nor the
    // fallback.
    reg = none;
    auto silent = Link((dir / "not-there").string());
    silent->SetLogEnable(5, "lost", true);
    // An empty path is how a caller can tell that no log was opened, although level 5 was asked
    // for.
    EXPECT_EQ(silent->LogPath(), "");
    silent->LogLine(1, "dropped\n");
    Bytes b(8);
    silent->LogHex(1, b.data(), 8, DUMP_OUT);
    EXPECT_FALSE(fs::exists(dir / "lost.log"));
    // A missing log directory is not created on the way.
    EXPECT_FALSE(fs::exists(dir / "not-there"));
}

TEST_F(LogFixture, LevelZeroCreatesNoFile)
{
    auto link = Link(dir.string());
    link->SetLogEnable(0, "off", true);
    // The line's level equals the setting, yet it is dropped because level 0 means no log at all.
    link->LogLine(0, "x\n");
    link->LogLine(1, "x\n");
    DWORD n = 0;
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    BYTE b[4] = {};
    link->WriteData(b, 4, n);
    // Teardown is part of the check: despite the banner flag it must not create a file either.
    link.reset();
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(LogFixture, FailedConnectsAndFailedWritesAreLoggedWhereTheyHappen)
{
    // A connect that fails closes its socket, and says what closing it returned; when no
    // socket was made (the name did not resolve) there is nothing to close.
    auto s = vumo::test::ScriptedServices(script, clock, &mutexes, &reg);
    s.logDirectory = dir.string();
    CUsbLink net(nullptr, nullptr, "", s);
    net.SetLogEnable(1, "connect", false);
    // The failures are used up in order, the refusal by the first open and the unresolved name by
    // the second.
    script.FailConnect(vumo::platform::kSockConnRefused).FailConnect(vumo::platform::kSockHostNotFound);
    EXPECT_EQ(net.OpenPrinterLink("192.168.0.20"), OPEN_TCP_REFUSED);
    // Without a device path this goes to TCP again, with the address kept from the call before, as
    // the third log line shows.
    EXPECT_EQ(net.OpenUsb(), OPEN_FAILED_NONE);
    net.SetLogEnable(0, nullptr, false);
    const std::string connectLog = ReadFile(dir / "connect.log");
    // Cuts the text at a banner if there is one; otherwise find returns npos and the whole log is
    // compared.
    EXPECT_EQ(connectLog.substr(0, connectLog.find("=====")),
              "CUsbLink::OpenTcpip(), IP = 192.168.0.20, Port = 9100, connect = 10061,\n"
              "CUsbLink::OpenTcpip(), closesocket = 0, WSAGetLastError = 0,\n"
              "CUsbLink::OpenTcpip(), IP = 192.168.0.20, Port = 9100, connect = 11001,\n");

    // A write that fails after part of the data went out dumps the first 10 bytes of the
    // data, not the bytes at the point where it stopped.
    auto link = Link(dir.string());
    link->SetLogEnable(3, "write", false);
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    Bytes frame(20);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(0xA0 + i);
    // 12 of the 20 bytes are taken before the timeout, so the write has a point where it stopped.
    script.Accept(12).WriteFault(vumo::platform::Transfer::Status::TimedOut, 1460);
    DWORD n = 0;
    EXPECT_EQ(link->SingleWrite(link->WritePipe(), frame.data(), 20, n, 100), LINK_W_INCOMPLETE);
    const std::string path = link->LogPath();
    link.reset();
    const std::string log = ReadFile(path);
    // The dump has to start at A0; one taken from the stopping point would start at AC, which is
    // 0xA0 + 12.
    EXPECT_NE(log.find("GetOverlappedResult failed, dwError = 1460,\n--> A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 \n\n"),
              std::string::npos)
        << log;
}
