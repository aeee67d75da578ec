// vumoctl update against printer-sim over a pseudo-terminal, as separate processes: both
// protocol generations and a secondary image bring the printer to the package's version with
// every frame checked by the printer; a refused block and a device error after the restart
// end with a non-zero status. vumoctl runs with the preload library that makes the device
// refuse a second open, as a Linux USB printer does.
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

using vumo::test::ProgramResult;
using vumo::test::RunProgram;
using vumo::test::SimProcess;

namespace {

// Builds a firmware image whose filler depends on position: byte i is i * 7 + 3 modulo 256,
// repeating after 256 bytes. The header is laid over that filler with the pid and both waits high
// byte first, so pid 0x0201 becomes 0x02, 0x01. Bytes 5 and 10 of the header keep the filler. The
// caller must give a size of at least headerAt + 15 and a version of at least four characters,
// since neither is checked.
std::vector<uint8_t> Image(size_t size, size_t headerAt, uint16_t pid, uint16_t wait, const std::string& version)
{
    std::vector<uint8_t> img(size);
    for (size_t i = 0; i < size; ++i) img[i] = uint8_t(i * 7 + 3);
    uint8_t* h = img.data() + headerAt;
    h[0] = 'V';
    h[1] = 'M';
    h[2] = ' ';
    h[3] = uint8_t(pid >> 8);
    h[4] = uint8_t(pid);
    h[6] = uint8_t(wait >> 8);
    h[7] = uint8_t(wait); // wait A
    h[8] = uint8_t(wait >> 8);
    h[9] = uint8_t(wait); // wait B
    // Copies exactly four characters, to header bytes 11 to 14. A longer version text would lose
    // its tail.
    for (size_t i = 0; i < 4; ++i) h[11 + i] = uint8_t(version[i]);
    return img;
}

// Gives each test its own simulator and temporary directory. The directory holds the package, the
// printer's terminal path and the lock and log files, so tests share no files. A test writes the
// package with File and Settings, starts the simulator and then runs the update.
struct UpdateE2e : ::testing::Test {
    SimProcess sim;
    std::string dir;

    void SetUp() override { dir = vumo::test::MakeTempDir("fw_e2e_"); }
    void TearDown() override
    {
        // The simulator is stopped first because its terminal path lies in the directory that is
        // removed next. gtest calls TearDown after a failed assertion as well.
        sim.Stop();
        std::filesystem::remove_all(dir);
    }
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before vumoctl is started.
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void Settings(const std::string& text) { std::ofstream(dir + "/FwPackage.ini") << "[Package1]\n" << text; }
    void StartSim(int model, const std::vector<std::string>& sets)
    {
        // A one-second restart keeps the tests short. The settings of a test are appended after
        // it, so a test that passes its own restart-seconds relies on the later value winning.
        std::vector<std::string> args = {"--model", std::to_string(model), "--pty", dir + "/printer", "--quiet",
                                         "--set",   "restart-seconds=1"};
        for (const auto& s : sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, args));
    }
    // Runs a program with the lock, the logs and the exclusive-open library pointed at this test's
    // directory. UpdateOnTerminal sets the same five variables by hand, so a change here belongs
    // there too.
    ProgramResult Run(const std::vector<std::string>& argv, int timeoutMs = 120000)
    {
        // AddressSanitizer stops a program at start when a preloaded library comes ahead of its
        // runtime, unless verify_asan_link_order is 0. The option is added after the caller's own
        // options, which stay in force, with the colon as separator.
        const char* asan = std::getenv("ASAN_OPTIONS");
        return RunProgram(argv, timeoutMs,
                          {{"VUMO_LOCK_DIR", dir},
                           {"VUMO_LOG_DIR", dir},
                           {"LD_PRELOAD", EXCLUSIVE_OPEN_PATH},
                           {"VUMO_EXCLUSIVE_DEVICE", dir + "/printer"},
                           {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    }
    // vumoctl update with its output on a terminal: what the terminal received.
    std::string UpdateOnTerminal()
    {
        int master = -1;
        // forkpty makes the new terminal the child's standard input, output and error, so vumoctl
        // sees a terminal where RunProgram would give it captured output. The parent reads what is
        // drawn from the master side.
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) return "";
        if (pid == 0) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string asanOptions = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
            // The variables are set after the fork, so they reach vumoctl through execl and leave
            // the test process unchanged.
            setenv("VUMO_LOCK_DIR", dir.c_str(), 1);
            setenv("VUMO_LOG_DIR", dir.c_str(), 1);
            setenv("LD_PRELOAD", EXCLUSIVE_OPEN_PATH, 1);
            setenv("VUMO_EXCLUSIVE_DEVICE", (dir + "/printer").c_str(), 1);
            setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
            const std::string device = dir + "/printer";
            execl(VUMOCTL_PATH, VUMOCTL_PATH, "update", dir.c_str(), "--device", device.c_str(), nullptr);
            // Reached when execl fails. _exit leaves the copied test process without running its
            // exit handlers or flushing its buffers a second time.
            _exit(127);
        }
        std::string text;
        char buf[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // The 120 seconds limit each wait for more output, not the whole run. A timeout or a
            // poll error ends the reading with the text received so far.
            if (poll(&p, 1, 120000) <= 0) break;
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break; // EIO once the program has ended
            text.append(buf, size_t(n));
        }
        // Closing the master before waiting hangs up the terminal, so a child still running after
        // a timeout gets SIGHUP instead of leaving waitpid to wait on it indefinitely.
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        return text;
    }
    ProgramResult Update(int timeoutMs = 120000)
    {
        return Run({VUMOCTL_PATH, "update", dir, "--device", dir + "/printer"}, timeoutMs);
    }
    bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

} // namespace

TEST_F(UpdateE2e, NewerProtocolBringsThePrinterToThePackagesVersion)
{
    // At 64512 bytes a block, 300000 bytes make four full blocks (258048 bytes) and a last one of
    // 41952, hence the five blocks expected below.
    File("main.bin", Image(300000, 0x1040, 0x000B, 2, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {});
    const ProgramResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "target 2: 300000 bytes in 5 blocks ... sent")) << r.out;
    EXPECT_TRUE(Has(r.out, "restart wait: 0 s")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: updated, model 54, package 2.00, printer 2.00")) << r.out;
    // The simulator's own account is checked as well as vumoctl's output: the version it now runs,
    // one restart, no frame errors and the full image size.
    const std::string m = sim.Control("maint");
    EXPECT_TRUE(Has(m, "version=2.00 restarts=1")) << m;
    EXPECT_TRUE(Has(m, "frame-errors=0 image2=300000")) << m;
    EXPECT_EQ(sim.Stat("interleaved"), 0);

    // A second run finds the printer up to date and sends nothing.
    const ProgramResult again = Update();
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_TRUE(Has(again.out, "outcome: up to date")) << again.out;
    EXPECT_TRUE(Has(sim.Control("maint"), "restarts=1"));
}

// Model 10 and pid 0x0201 take the other protocol: progress is reported as "download:" without a
// target number. The 150000 bytes go in three blocks.
TEST_F(UpdateE2e, OlderProtocol)
{
    File("main.bin", Image(150000, 0x1040, 0x0201, 2, "1.50"));
    Settings("MainImage=main.bin\nModelName=M10\nMainWait=0\n");
    StartSim(10, {});
    const ProgramResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "download: 150000 bytes in 3 blocks ... sent")) << r.out;
    const std::string m = sim.Control("maint");
    EXPECT_TRUE(Has(m, "version=1.50 restarts=1")) << m;
    EXPECT_TRUE(Has(m, "frame-errors=0 image2=150000")) << m;
}

TEST_F(UpdateE2e, SecondaryImageFirst)
{
    File("main.bin", Image(100000, 0x1040, 0x000B, 1, "2.00"));
    // The secondary parts have their header at 0x40 because one at 0x1040 needs 4175 bytes (4160 +
    // 15) and sec1.bin has 3000. The three sizes differ, so "target 1: 3000 bytes" identifies
    // sec1.bin in the output.
    File("sec0.bin", Image(20000, 0x40, 0x000B, 1, "S1.0"));
    File("sec1.bin", Image(3000, 0x40, 0x000B, 1, "S1.0"));
    File("sec2.bin", Image(5000, 0x40, 0x000B, 1, "S1.0"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\nSecondaryImageOn=1\nSecondaryPart0=sec0.bin\n"
             "SecondaryPart1=sec1.bin\nSecondaryImage=sec2.bin\nSecondaryWait=0\n");
    StartSim(54, {});
    const ProgramResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "secondary image")) << r.out;
    EXPECT_TRUE(Has(r.out, "target 1: 3000 bytes")) << r.out;
    const std::string m = sim.Control("maint");
    // Two restarts, one more than with the main image alone: the printer restarts for the
    // secondary image and again for the main one.
    EXPECT_TRUE(Has(m, "version=2.00 restarts=2")) << m;
    EXPECT_TRUE(Has(m, "frame-errors=0")) << m;
}

TEST_F(UpdateE2e, RefusedBlockAndDeviceErrorFail)
{
    // 200000 bytes make four blocks (3 * 64512 = 193536, then 6464), so a refusal can fall inside
    // the transfer.
    File("main.bin", Image(200000, 0x1040, 0x000B, 1, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {"fault-reject=2"});
    ProgramResult r = Update();
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "refused")) << r.out;
    EXPECT_TRUE(Has(r.out, "error 0x10E0")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: failed")) << r.out;
    // The first simulator must be gone before the next one starts, because both use the same
    // terminal path. The new process also begins without the fault-reject setting.
    sim.Stop();

    StartSim(54, {"fault-error-after-restart=0x030302"});
    r = Update();
    EXPECT_NE(r.exitCode, 0) << r.out;
    // Found by the status check right after the transfer (the printer is back in a second).
    EXPECT_TRUE(Has(r.out, "error 0x30302")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: failed")) << r.out;
}

TEST_F(UpdateE2e, TheDeviceRefusesASecondOpenAndTheUpdateOpensItOnceAtATime)
{
    File("main.bin", Image(100000, 0x1040, 0x000B, 1, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {});
    // While another holder has the device, vumoctl cannot open it: the update finds no printer.
    {
        // The test takes the place of another holder by locking the file beside the device path.
        // O_CLOEXEC keeps vumoctl from inheriting the descriptor, and LOCK_NB makes a lock already
        // held fail the test instead of blocking it. Closing the descriptor releases the lock.
        const int lock = ::open((dir + "/printer.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const ProgramResult busy = Update();
        ::close(lock);
        EXPECT_NE(busy.exitCode, 0) << busy.out;
        EXPECT_TRUE(Has(busy.out, "outcome: not run")) << busy.out;
        // Version 1.00 is what the simulator starts with, so the run that found no printer changed
        // nothing.
        EXPECT_TRUE(Has(sim.Control("maint"), "version=1.00")) << sim.Control("maint");
    }
    // With the lock released the same command succeeds. It would fail if vumoctl opened the device
    // again while still holding it, since the preload library refuses a second open.
    const ProgramResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "outcome: updated, model 54, package 2.00, printer 2.00")) << r.out;
    EXPECT_TRUE(Has(sim.Control("maint"), "version=2.00")) << sim.Control("maint");
}

TEST_F(UpdateE2e, ThePrinterIsWaitedForAfterItsFinalRestart)
{
    File("main.bin", Image(100000, 0x1040, 0x000B, 1, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    // The printer stays away for four seconds while the header asks for a wait of one and MainWait
    // adds none, so it is still absent when that wait ends. With restart-command=1 the main image
    // alone leads to two restarts, as checked at the end.
    StartSim(54, {"restart-seconds=4", "restart-command=1"});
    const ProgramResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "waiting for the printer to come back (at most 120 s)")) << r.out;
    EXPECT_TRUE(Has(r.out, "printer answered after")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: updated, model 54, package 2.00, printer 2.00")) << r.out;
    EXPECT_TRUE(Has(sim.Control("maint"), "restarts=2")) << sim.Control("maint");
}

TEST_F(UpdateE2e, JsonGivesOneObjectPerEvent)
{
    File("main.bin", Image(70000, 0x1040, 0x000B, 1, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {});
    // Calls Run directly because --json stands before the update command, where Update has no
    // place for an option.
    const ProgramResult r = Run({VUMOCTL_PATH, "--json", "update", dir, "--device", dir + "/printer"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "{\"event\": \"transfer\", \"target\": 2, \"bytes\": 70000, \"blocks\": 2}\n")) << r.out;
    // The byte count in "sent" is the running total: 64512 after the first block, then 70000 after
    // the remaining 5488.
    EXPECT_TRUE(Has(r.out, "{\"event\": \"sent\", \"target\": 2, \"bytes\": 64512, \"of\": 70000}\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "{\"event\": \"sent\", \"target\": 2, \"bytes\": 70000, \"of\": 70000}\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "{\"event\": \"restart-wait\", \"seconds\": 0}\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"outcome\": \"updated\"")) << r.out;
    // Every line is one object.
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        // Without a final newline end is npos and substr takes the rest of the text, which is
        // still checked before the loop breaks. An empty line fails the check.
        const std::string line = r.out.substr(at, end - at);
        EXPECT_TRUE(!line.empty() && line.front() == '{' && line.back() == '}') << line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

TEST_F(UpdateE2e, ATerminalGetsABarAndTheCountdownInPlace)
{
    File("main.bin", Image(70000, 0x1040, 0x000B, 2, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {});
    const std::string t = UpdateOnTerminal();
    EXPECT_TRUE(Has(t, "\rtarget 2: [..............................] 0 of 70000 bytes")) << t;
    // The bar has 30 places and rounds down: 64512 * 30 / 70000 is 27.6, so 27 are filled and
    // three dots remain.
    EXPECT_TRUE(Has(t, "\rtarget 2: [###########################...] 64512 of 70000 bytes")) << t;
    EXPECT_TRUE(Has(t, "\rtarget 2: [##############################] 70000 of 70000 bytes sent (0x20)")) << t;
    // The header's wait of 2 shows as 1 and then 0. Matching the whole sequence as one string
    // proves that each state overwrites the last after a carriage return, with no newline between.
    // The blanks after "s" cover leftovers of a longer text.
    EXPECT_TRUE(Has(t, "\rrestart wait: 1 s   \rrestart wait: 0 s   \rrestart wait: done")) << t;
    EXPECT_TRUE(Has(t, "outcome: updated, model 54, package 2.00, printer 2.00")) << t;
}

// A printer that runs its new firmware only after the restart command: the version is asked for
// once it is back from that restart, so the run ends updated at the new version.
TEST_F(UpdateE2e, APrinterThatRunsTheNewFirmwareOnlyAfterTheRestartCommandEndsUpdated)
{
    File("main.bin", Image(130000, 0x1040, 0x000B, 1, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {"firmware-on-command=1"});
    const ProgramResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "waiting for the printer to come back (at most 120 s)")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: updated, model 54, package 2.00, printer 2.00")) << r.out;
    EXPECT_TRUE(Has(sim.Control("maint"), "version=2.00 restarts=1"));

    // With NoRestartCommand the printer never gets the command: it keeps 1.00, and says so.
    sim.Stop();
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\nNoRestartCommand=1\n");
    StartSim(54, {"firmware-on-command=1"});
    const ProgramResult kept = Update();
    EXPECT_NE(kept.exitCode, 0) << kept.out;
    EXPECT_TRUE(Has(kept.out, "outcome: failed")) << kept.out;
    EXPECT_TRUE(Has(kept.out, "printer 1: failed (error 0x10E4)")) << kept.out;
    EXPECT_TRUE(Has(sim.Control("maint"), "version=1.00 restarts=0"));
}

// NoRestartWait: the transfer counts only when the printer confirmed the end of every target.
TEST_F(UpdateE2e, WithoutTheRestartWaitARefusedEndFails)
{
    struct Case {
        int model;
        uint16_t pid;
        const char* fault;
    } cases[] = {{54, 0x000B, "refuse at 1 cmd 0x8307"}, {5, 0x0101, "refuse at 1 cmd 0x8401"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        File("main.bin", Image(130000, 0x1040, c.pid, 1, "2.00"));
        Settings("MainImage=main.bin\nModelName=M" + std::to_string(c.model) + "\nMainWait=0\nNoRestartWait=1\n");
        StartSim(c.model, {});
        ASSERT_EQ(sim.Control(std::string("fault ") + c.fault).rfind("ok", 0), 0u);
        const ProgramResult r = Run({VUMOCTL_PATH, "--json", "update", dir, "--device", dir + "/printer"});
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_TRUE(Has(r.out, "\"outcome\": \"failed\"")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"endsConfirmed\": false")) << r.out;
        sim.Stop();
    }
}

// Model 26: a package of another region is not written into the printer.
TEST_F(UpdateE2e, AModel26OfAnotherRegionIsLeftAlone)
{
    auto img = Image(60000, 0x1040, 0x0109, 1, "3.10");
    img[62] = 3; // the package is for the NA region
    File("main.bin", img);
    Settings("MainImage=main.bin\nModelName=M26\nMainWait=0\n");
    StartSim(26, {"region=2", "version=3.10"}); // a CN1 printer at the same version
    const ProgramResult r = Update();
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "printer 1: not touched: other region")) << r.out;
    EXPECT_TRUE(Has(sim.Control("maint"), "restarts=0 blocks=0")) << sim.Control("maint");
}
