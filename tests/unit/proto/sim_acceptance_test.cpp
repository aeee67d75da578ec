// vumoctl against printer-sim over TCP (and a pseudo-terminal): status, version and queue of a
// standard, an Spc and a WiFi model; relinking after a drop of 20 simulated seconds; giving
// up with 63; four processes exchanging through the I/O right without interleaving; the frames
// offered to a printer that does not read them or is away, and those sent without the I/O right.
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

using vumo::test::ChildProcess;
using vumo::test::ProgramResult;
using vumo::test::RunProgram;
using vumo::test::SimProcess;

namespace {

// Starts the printer simulator and runs vumoctl as a separate process against it, then judges the
// run from both ends: exit code and JSON output on one side, the simulator's counters and history
// on the other. StartSim has to come before Vumoctl or Run, because the address is built from the
// port the simulator got. The processes of a test share one temporary directory for locks and
// logs, which is how they find the same I/O right. It also holds the device path and registry file
// that some tests create.
struct Acceptance : ::testing::Test {
    SimProcess sim;
    std::string lockDir;

    void SetUp() override { lockDir = vumo::test::MakeTempDir("proto_locks_"); }
    void TearDown() override
    {
        // The simulator goes first because its device path may lie inside the directory that is
        // removed next.
        sim.Stop();
        std::filesystem::remove_all(lockDir);
    }
    void StartSim(const std::vector<std::string>& args) { ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, args)); }
    std::map<std::string, std::string> Env() const { return {{"VUMO_LOCK_DIR", lockDir}, {"VUMO_LOG_DIR", lockDir}}; }
    std::vector<std::string> Vumoctl(const std::vector<std::string>& args) const
    {
        // The common options come first and the test's own arguments after them, so a test can
        // pass a faulty command and still have a valid address in front of it.
        std::vector<std::string> v = {VUMOCTL_PATH, "--json", "--ip", "127.0.0.1:" + std::to_string(sim.Port())};
        v.insert(v.end(), args.begin(), args.end());
        return v;
    }
    ProgramResult Run(const std::vector<std::string>& args, int timeoutMs = 30000)
    {
        return RunProgram(Vumoctl(args), timeoutMs, Env());
    }
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(Acceptance, StatusVersionQueueOnThreeKindsOfPrinter)
{
    // The simulator's settings are not always printed unchanged: region 17 adds GB to version
    // 2.05, and the Spc version 012A is shown with a point after the second character.
    struct Case {
        const char* model;
        std::vector<std::string> simArgs;
        const char* version;
        bool queue;
        const char* auth;
    } cases[] = {
        {"35", {"--set", "region=17", "--set", "version=2.05"}, "\"version\": \"2.05 GB\"", true, "auth=none"},
        {"71", {"--set", "spc-version=012A"}, "\"version\": \"01.2A\"", false, "auth=none"},
        {"77", {"--set", "wifi-version=3.02"}, "\"version\": \"3.02\"", true, "auth=ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The jobs are given to the Spc model as well, so its refusal below comes from the client
        // and not from an empty queue.
        std::vector<std::string> args = {"--model", c.model, "--job", "7:3", "--job", "9:1"};
        args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
        StartSim(args);

        ProgramResult r = Run({"--model", c.model, "status"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "\"result\": 32, \"dwReturn\": 0, \"dwErrState\": 0")) << r.out;

        r = Run({"--model", c.model, "version"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, c.version)) << r.out;

        r = Run({"--model", c.model, "queue", "7"});
        if (c.queue) {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            // Asking for job 7 lists job 9 too; the number does not filter the output.
            EXPECT_TRUE(Has(r.out, "\"jobs\": [{\"id\": 7, \"state\": 3}, {\"id\": 9, \"state\": 1}]")) << r.out;
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out; // no job queue in the Spc set; nothing is sent
            EXPECT_TRUE(Has(r.out, "\"error\"")) << r.out;
        }
        EXPECT_EQ(sim.Stat("garbage"), 0);
        EXPECT_EQ(sim.Stat("interleaved"), 0);
        // Model 77 is the one case that must have logged in. For the other two, auth=none shows
        // that no login was sent.
        EXPECT_TRUE(Has(sim.Control("stats"), c.auth));
        // The same SimProcess serves the next model, so it is stopped inside the loop and not left
        // to TearDown.
        sim.Stop();
    }
}

TEST_F(Acceptance, FailuresAndUsageErrors)
{
    // The 02 in the second status byte makes the client fetch the alert, whose 0x050000 is printed
    // in decimal as 327680.
    StartSim({"--model", "35", "--set", "status=00 02 00", "--alert", "0x0405 0x050000"});
    ProgramResult r = Run({"--model", "35", "status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.out, "\"dwReturn\": 63, \"dwErrState\": 327680")) << r.out;
    r = Run({"--model", "35", "alert", "0x0405"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.out, "\"payload\": \"01 05 00 00 00\"")) << r.out;

    ASSERT_EQ(sim.Control("lead"), "ok");
    r = Run({"--model", "35", "raw", "0x0400"});
    EXPECT_EQ(r.exitCode, 1);
    // A normal exchange reports result 32; after the lead control the same kind of request ends
    // with 33 and exit code 1.
    EXPECT_TRUE(Has(r.out, "\"result\": 33")) << r.out;

    // Usage errors end with 2 and a single line on stderr, whereas a failed run ends with 1. 70000
    // does not fit in 16 bits and 300 does not fit in a byte, so both count as usage errors.
    for (auto args : std::vector<std::vector<std::string>>{
             {"bogus"}, {"queue"}, {"queue", "70000"}, {"--model", "x", "status"}, {"raw", "0x0400", "300"}}) {
        r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    r = RunProgram({VUMOCTL_PATH, "status"}, 10000);
    EXPECT_EQ(r.exitCode, 2);
    // The command line is complete here, so the unreachable printer makes it a failed run and not
    // a usage error.
    r = RunProgram({VUMOCTL_PATH, "--ip", "127.0.0.1:1", "status"}, 10000, Env());
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(Acceptance, RelinkAfterTwentySimulatedSeconds)
{
    StartSim({"--model", "35", "--time-scale", "20"});
    ASSERT_EQ(sim.Control("drop 20"), "ok"); // the next request takes the printer away for 20 s
    // Client and simulator need the same scale: at 20, the 20 simulated seconds pass in about one
    // real second on both sides.
    ProgramResult r = Run({"--model", "35", "--time-scale", "20", "status"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\"dwReturn\": 0")) << r.out;
    EXPECT_EQ(sim.Stat("dropped"), 1);
    // Reconnected after the drop: the probe and the repeated query came on a new connection.
    EXPECT_GE(sim.Stat("connections"), 2);
    // The first request is the dropped one. The probe and the repeated status query both use
    // 0x0400, hence the two entries after it.
    EXPECT_TRUE(Has(sim.Control("history"), "drop 0x0400 0x0400")) << sim.Control("history");
}

TEST_F(Acceptance, PrinterThatStaysAwayGivesUpWith63)
{
    StartSim({"--model", "35", "--time-scale", "20"});
    // At scale 20 this is 5000 real seconds, far beyond the 60 s the run is allowed, so the
    // printer cannot come back while the client waits.
    ASSERT_EQ(sim.Control("drop 100000"), "ok");
    ProgramResult r = Run({"--model", "35", "--time-scale", "20", "status"}, 60000);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\"dwReturn\": 63")) << r.out;
    // The simulator is still refusing at the end, so the client stopped by its own limit.
    EXPECT_EQ(sim.Stat("refusing"), 1);
}

TEST_F(Acceptance, FourProcessesThroughTheIoRight)
{
    // A reply delay keeps each exchange open long enough that unserialised clients would meet.
    StartSim({"--model", "35", "--reply-delay-ms", "1"});
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(clients.back()->Start(Vumoctl({"--model", "35", "--repeat", "200", "raw", "0x0400"}), Env()));
    }
    // Waiting starts after all four are running; waiting inside the loop above would run them one
    // after another and test nothing about sharing.
    for (auto& c : clients) {
        ProgramResult r = c->Wait(120000);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "\"runs\": 200")) << r.out;
    }
    // 4 clients with 200 runs each make 800. A lost or repeated exchange would change the count
    // even if no two were mixed.
    EXPECT_EQ(sim.Stat("exchanges"), 800);
    EXPECT_EQ(sim.Stat("replies"), 800);
    EXPECT_EQ(sim.Stat("interleaved"), 0);
}

TEST_F(Acceptance, DeviceFileWithAlignedFrames)
{
    // Model 5 is below 19, so its frames are padded, and the simulator offers it a pseudo-terminal
    // instead of a port. That is why the runs pass --device and not the --ip that Vumoctl adds.
    const std::string dev = lockDir + "/printer";
    StartSim({"--model", "5", "--pty", dev, "--set", "version=0.99"});
    ProgramResult r = RunProgram({VUMOCTL_PATH, "--json", "--model", "5", "--device", dev, "version"}, 30000, Env());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\"version\": \"0.99\"")) << r.out;
    EXPECT_EQ(sim.Stat("garbage"), 0); // the 64-byte padding was taken as padding
    EXPECT_EQ(sim.Stat("exchanges"), 1);

    // The device disappears for a while and comes back.
    ASSERT_EQ(sim.Control("drop-now 0.5"), "ok");
    // This run falls into the half-second gap and must fail: a device file that cannot be opened
    // at the start is reported, not waited for.
    r = RunProgram({VUMOCTL_PATH, "--model", "5", "--device", dev, "version"}, 30000, Env());
    EXPECT_EQ(r.exitCode, 1);
    // Polls for at most 50 x 50 ms = 2.5 s, so a simulator that stays away makes the next run fail
    // instead of hanging the test.
    for (int i = 0; i < 50 && sim.Stat("refusing") == 1; ++i) usleep(50 * 1000);
    r = RunProgram({VUMOCTL_PATH, "--model", "5", "--device", dev, "version"}, 30000, Env());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(Acceptance, PrinterNameTakesWifiSettingsFromItsDriverData)
{
    StartSim({"--model", "69", "--set", "auth-user=tech", "--set", "auth-code=4455", "--set", "wifi-version=6.9"});
    char port[16];
    // A registry dword is written as eight hexadecimal digits, so the port is formatted that way
    // before it goes into the file.
    std::snprintf(port, sizeof port, "%08x", unsigned(sim.Port()));
    const std::string regFile = lockDir + "/registry.txt";
    {
        std::ofstream reg(regFile);
        // The printer's Port value names the key under Standard TCP/IP Port that holds address and
        // port number, so the client has to follow two keys to reach the simulator. User name,
        // access code and log switch come from PrinterDriverData.
        reg << "[System\\CurrentControlSet\\Control\\Print\\Printers\\Lab printer]\n"
            << "\"Printer Driver\"=\"Some driver\"\n\"Port\"=\"IP_127.0.0.1\"\n"
            << "[System\\CurrentControlSet\\Control\\Print\\Printers\\Lab printer\\PrinterDriverData]\n"
            << "\"WriteLog\"=dword:00000001\n\"WifiUserName\"=\"tech\"\n\"WifiAccessCode\"=\"4455\"\n"
            << "[SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1]\n"
            << "\"IPAddress\"=\"127.0.0.1\"\n\"PortNumber\"=dword:" << port << "\n";
    }
    auto env = Env();
    env["VUMO_REGISTRY_FILE"] = regFile;
    ProgramResult r =
        RunProgram({VUMOCTL_PATH, "--json", "--model", "69", "--printer", "Lab printer", "version"}, 30000, env);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\"version\": \"6.9\"")) << r.out;
    EXPECT_TRUE(Has(sim.Control("stats"), "auth=ok"));

    // The driver data switched the log on; the access code is not in it.
    std::ifstream f(lockDir + "/vumoctl.log");
    std::stringstream ss;
    ss << f.rdbuf();
    // This check comes first because the two after it would also pass on an empty log.
    EXPECT_TRUE(Has(ss.str(), "==>SendAuthenticationData, return = 0x20")) << ss.str();
    // The log could show the code as a hex dump as well as in plain text: 34 34 35 35 are the
    // characters 4455.
    EXPECT_FALSE(Has(ss.str(), "34 34 35 35"));
    EXPECT_FALSE(Has(ss.str(), "4455"));

    // Without the settings the defaults are sent, and the simulated printer sees a wrong code.
    env.erase("VUMO_REGISTRY_FILE");
    // The simulator is the same one, still expecting user tech and code 4455, and now gets its
    // address from --ip because the registry file is no longer named.
    r = RunProgram(
        {VUMOCTL_PATH, "--json", "--model", "69", "--ip", "127.0.0.1:" + std::to_string(sim.Port()), "version"}, 30000,
        env);
    EXPECT_TRUE(Has(sim.Control("stats"), "auth=bad"));
}

// A jammed printer on a device file whose first status reply comes late, by 1.5 to 5 read
// time-outs: the reply is not taken for a later request's, so the check never reads the jam as
// clear. With headers that echo the request and with headers that echo nothing.
TEST_F(Acceptance, JammedPrinterNeverReadsClearWhateverOneReplysDelay)
{
    const std::string dev = lockDir + "/printer";
    const int delays[] = {300, 475, 525, 575, 650, 1000};
    for (const char* echo : {"1", "0"}) {
        for (int ms : delays) {
            SCOPED_TRACE(std::string("echo ") + echo + ", late " + std::to_string(ms) + " ms");
            StartSim({"--model", "35", "--pty", dev, "--time-scale", "200", "--set", std::string("echo=") + echo,
                      "--set", "jam=0x030000", "--fault", "late at 1 " + std::to_string(ms)});
            const ProgramResult r = RunProgram({VUMOCTL_PATH, "--json", "--model", "35", "--device", dev, "--timeout",
                                                "200", "--time-scale", "20", "status"},
                                               30000, Env());
            EXPECT_EQ(r.exitCode, 1) << r.out << r.err << sim.Control("history");
            // The jam (0x030000, or 0x03000F read right after the relink), never 0.
            EXPECT_TRUE(Has(r.out, "\"dwErrState\": 196608") || Has(r.out, "\"dwErrState\": 196623"))
                << r.out << sim.Control("history");
            sim.Stop();
        }
    }
}

TEST_F(Acceptance, EveryOfferedFrameIsListedWithWhatBecameOfIt)
{
    StartSim({"--model", "35", "--time-scale", "200", "--io-right", lockDir});
    ASSERT_EQ(sim.Control("fault silent at 2"), "ok");
    ProgramResult r = Run({"--model", "35", "--time-scale", "200", "--timeout", "100", "status"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The first query was answered; from the second on nothing was read, yet each frame the
    // host sent into the silence (queries, relink probes) is listed, each under the I/O right.
    std::istringstream offered(sim.Control("offered"));
    std::vector<std::string> frames;
    for (std::string f; offered >> f;) frames.push_back(f);
    ASSERT_GE(frames.size(), 4u) << sim.Control("offered");
    EXPECT_EQ(frames[0], "ok");
    EXPECT_EQ(frames[1], "0x0400/taken");
    for (size_t i = 2; i < frames.size(); ++i) EXPECT_EQ(frames[i], "0x0400/unread") << i;
    EXPECT_EQ(sim.Stat("unheld"), 0);

    // A client that holds no I/O right: its frame is marked free.
    ASSERT_EQ(sim.Control("history-clear"), "ok");
    ASSERT_EQ(sim.Control("fault-clear"), "ok");
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(sim.Port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const uint8_t status[] = {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00};
    ASSERT_EQ(write(fd, status, sizeof status), ssize_t(sizeof status));
    uint8_t reply[16];
    EXPECT_GT(read(fd, reply, sizeof reply), 0);
    close(fd);
    EXPECT_EQ(sim.Control("offered"), "ok 0x0400/taken/free");
    EXPECT_EQ(sim.Stat("unheld"), 1);
}

TEST_F(Acceptance, FramesSentToADeviceFileWhileTheDeviceIsAway)
{
    const std::string dev = lockDir + "/printer";
    StartSim({"--model", "5", "--pty", dev});
    const int fd = open(dev.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(sim.Control("drop-now 100"), "ok");
    // An open file of the device still takes bytes: the frames among them are listed as gone.
    const uint8_t frames[] = {0xA5, 0x00, 0x03, 0x50, 0x04, 0x00, 0x00, 0x00, 0xA5, 0x00, 0x04, 0x50, 0x03, 0x01, 0x01};
    ASSERT_EQ(write(fd, frames, sizeof frames), ssize_t(sizeof frames));
    std::string offered;
    for (int i = 0; i < 100 && !Has(offered = sim.Control("offered"), "0x0301"); ++i) usleep(10 * 1000);
    EXPECT_EQ(offered, "ok 0x0400/gone 0x0301:01/gone");
    EXPECT_EQ(sim.Control("history"), "ok"); // nothing was carried out
    close(fd);
}
