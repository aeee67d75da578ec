// vumoctl's own commands against printer-sims, as separate processes: help and version; a
// device file identified by its USB ids (no padding for a printer that does not take it); a
// device file another program holds; wait-busy and status on a printer that never answers.
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vumo::test::Has;
using vumo::test::ProgramResult;
using vumo::test::RunProgram;
using vumo::test::SimProcess;

struct Commands : ::testing::Test {
    std::string dir;
    SimProcess sim;
    void SetUp() override
    {
        dir = vumo::test::MakeTempDir("vumoctl_e2e_");
        fs::create_directories(dir + "/dev");
        fs::create_directories(dir + "/locks");
    }
    void TearDown() override
    {
        sim.Stop();
        fs::remove_all(dir);
    }
    std::map<std::string, std::string> Env() const
    {
        return {{"VUMO_LOCK_DIR", dir + "/locks"},
                {"VUMO_LOG_DIR", dir + "/locks"},
                {"VUMO_SYSFS_ROOT", dir + "/sys"},
                {"ASAN_OPTIONS", "detect_leaks=1:verify_asan_link_order=0"}};
    }
    void Plug(const std::string& name, const char* pid) { vumo::test::PlugUsbPrinter(dir + "/sys", name, pid, "1-1"); }
    std::string Address() const { return "127.0.0.1:" + std::to_string(sim.Port()); }
};

TEST_F(Commands, HelpAndVersionFitEightyColumns)
{
    for (const auto& argv : std::vector<std::vector<std::string>>{{"--help"},
                                                                  {"-h"},
                                                                  {"watch", "--help"},
                                                                  {"watch", "-h"},
                                                                  {"list", "--help"},
                                                                  {"status", "--help"},
                                                                  {"explain", "-h"},
                                                                  {"--model", "35", "raw", "--help"}}) {
        std::vector<std::string> full = {VUMOCTL_PATH};
        full.insert(full.end(), argv.begin(), argv.end());
        const ProgramResult r = RunProgram(full, 10000, Env());
        EXPECT_EQ(r.exitCode, 0) << argv[0];
        EXPECT_EQ(r.err, "") << argv[0];
        std::istringstream in(r.out);
        size_t lines = 0;
        for (std::string l; std::getline(in, l); ++lines) EXPECT_LE(l.size(), 80u) << l;
        EXPECT_GT(lines, 3u) << r.out;
        if (argv[0] == "watch") {
            EXPECT_TRUE(Has(r.out, "usage: vumoctl [OPTIONS] watch [--ip HOST[:PORT][/MODEL]]...")) << r.out;
            EXPECT_TRUE(Has(r.out, "  --interval S ")) << r.out;
            EXPECT_TRUE(Has(r.out, "sends no command that acts on paper")) << r.out;
        }
    }
    for (const auto& argv : std::vector<std::vector<std::string>>{{"--version"}, {"watch", "--version"}}) {
        std::vector<std::string> full = {VUMOCTL_PATH};
        full.insert(full.end(), argv.begin(), argv.end());
        const ProgramResult r = RunProgram(full, 10000, Env());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("vumoctl \\d+\\.\\d+\\.\\d+\n"))) << r.out;
    }
}

// A device file without --model is identified by its USB ids; one the system cannot identify
// gets its frames as they are: neither is padded as only the early models' frames are.
TEST_F(Commands, DeviceFileWithoutModelIsIdentifiedAndNotPadded)
{
    ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH,
                          {"--model", "35", "--pty", dir + "/dev/lp0", "--set", "version=2.05", "--set", "region=17"}));
    Plug("lp0", "010e"); // model 35
    ProgramResult r = RunProgram({VUMOCTL_PATH, "--json", "--device", dir + "/dev/lp0", "version"}, 30000, Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"version\": \"2.05 GB\"")) << r.out; // the region suffix of model 35
    EXPECT_TRUE(Has(r.out, "\"model\": 35")) << r.out;
    EXPECT_EQ(sim.Stat("garbage"), 0);

    fs::remove_all(dir + "/sys"); // nothing tells the model any more
    ASSERT_EQ(sim.Control("history-clear"), "ok");
    r = RunProgram({VUMOCTL_PATH, "--json", "--device", dir + "/dev/lp0", "version"}, 30000, Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"model\": 0")) << r.out;
    EXPECT_EQ(sim.Stat("garbage"), 0);
    EXPECT_EQ(sim.Control("frames"), "ok A5.00.03.50.01.00") << "the version request, unpadded";
}

// A device file that another program holds open: said in words, not as an error number.
TEST_F(Commands, DeviceHeldByAnotherProgramIsInUse)
{
    ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, {"--model", "35", "--pty", dir + "/dev/lp0"}));
    const std::string device = dir + "/dev/lp0";
    const int hold = open((device + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(hold, 0);
    ASSERT_EQ(flock(hold, LOCK_EX), 0);
    auto env = Env();
    env["LD_PRELOAD"] = EXCLUSIVE_OPEN_PATH;
    env["VUMO_EXCLUSIVE_DEVICE"] = device;
    const ProgramResult r = RunProgram({VUMOCTL_PATH, "--json", "--device", device, "version"}, 30000, env);
    close(hold);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "vumoctl: " + device + ": in use by another program (error 16)")) << r.err;
    EXPECT_TRUE(Has(r.out, "\"openFailure\": {\"reason\": \"in-use\", \"source\": \"errno\", \"code\": 16}")) << r.out;
}

// wait-busy on a printer that never answers (an Spc printer: its busy question counts a
// failed read as not busy) ends non-zero and says so.
TEST_F(Commands, WaitBusyOnAPrinterThatNeverAnswers)
{
    ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, {"--model", "71"}));
    ASSERT_EQ(sim.Control("stall on"), "ok");
    const ProgramResult r = RunProgram({VUMOCTL_PATH, "--json", "--timeout", "200", "--time-scale", "200", "--model",
                                        "71", "--ip", Address(), "wait-busy"},
                                       60000, Env());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\"unreachable\": true, \"reason\": \"timed-out\"")) << r.out;
    EXPECT_FALSE(Has(r.out, "\"result\": 1,")) << r.out;

    // The same printer answering: not busy, exit 0.
    ASSERT_EQ(sim.Control("stall off"), "ok");
    const ProgramResult ok = RunProgram(
        {VUMOCTL_PATH, "--json", "--timeout", "500", "--model", "71", "--ip", Address(), "wait-busy"}, 30000, Env());
    EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
    EXPECT_TRUE(Has(ok.out, "\"result\": 1")) << ok.out;
}

// status on a printer that has never answered gives up after a bounded relink and says
// "unreachable" instead of printing an empty error state.
TEST_F(Commands, StatusOfAPrinterThatNeverAnswersIsBoundedAndUnreachable)
{
    ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, {"--model", "35"}));
    ASSERT_EQ(sim.Control("stall on"), "ok");
    // At twice the speed the relink's 80 s would take 40 s; its 30 s bound takes 15 (the margin
    // is for a loaded machine: a sanitizer build on two busy cores).
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = RunProgram(
        {VUMOCTL_PATH, "--timeout", "200", "--time-scale", "2", "--ip", Address() + "", "status"}, 90000, Env());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "unreachable: the printer could not be read (result = 0x27, timed out)")) << r.out;
    EXPECT_LT(took, std::chrono::seconds(32));
    EXPECT_GT(took, std::chrono::seconds(12));
}

} // namespace
