// vumoctl update against printer-sim over a pseudo-terminal, as separate processes: both
// protocol generations and a secondary image bring the printer to the package's version with
// every frame checked by the printer; a refused block and a device error after the restart
// end with a non-zero status.
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using vumo::test::ProgramResult;
using vumo::test::RunProgram;
using vumo::test::SimProcess;

namespace {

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
    for (size_t i = 0; i < 4; ++i) h[11 + i] = uint8_t(version[i]);
    return img;
}

struct UpdateE2e : ::testing::Test {
    SimProcess sim;
    std::string dir;

    void SetUp() override { dir = vumo::test::MakeTempDir("fw_e2e_"); }
    void TearDown() override
    {
        sim.Stop();
        std::filesystem::remove_all(dir);
    }
    void File(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void Settings(const std::string& text) { std::ofstream(dir + "/FwPackage.ini") << "[Package1]\n" << text; }
    void StartSim(int model, const std::vector<std::string>& sets)
    {
        std::vector<std::string> args = {"--model", std::to_string(model), "--pty", dir + "/printer", "--quiet",
                                         "--set",   "restart-seconds=1"};
        for (const auto& s : sets) {
            args.push_back("--set");
            args.push_back(s);
        }
        ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, args));
    }
    ProgramResult Update()
    {
        return RunProgram({VUMOCTL_PATH, "update", dir, "--device", dir + "/printer"}, 120000,
                          {{"VUMO_LOCK_DIR", dir}, {"VUMO_LOG_DIR", dir}});
    }
    bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

} // namespace

TEST_F(UpdateE2e, NewerProtocolBringsThePrinterToThePackagesVersion)
{
    File("main.bin", Image(300000, 0x1040, 0x000B, 2, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {});
    const ProgramResult r = Update();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "target 2: 300000 bytes in 5 blocks ... sent")) << r.out;
    EXPECT_TRUE(Has(r.out, "restart wait: 0 s")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: updated, model 54, package 2.00, printer 2.00")) << r.out;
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
    EXPECT_TRUE(Has(m, "version=2.00 restarts=2")) << m;
    EXPECT_TRUE(Has(m, "frame-errors=0")) << m;
}

TEST_F(UpdateE2e, RefusedBlockAndDeviceErrorFail)
{
    File("main.bin", Image(200000, 0x1040, 0x000B, 1, "2.00"));
    Settings("MainImage=main.bin\nModelName=M54\nMainWait=0\n");
    StartSim(54, {"fault-reject=2"});
    ProgramResult r = Update();
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "refused")) << r.out;
    EXPECT_TRUE(Has(r.out, "error 0x10E0")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: failed")) << r.out;
    sim.Stop();

    StartSim(54, {"fault-error-after-restart=0x030302"});
    r = Update();
    EXPECT_NE(r.exitCode, 0) << r.out;
    // Found by the status check right after the transfer (the printer is back in a second).
    EXPECT_TRUE(Has(r.out, "error 0x30302")) << r.out;
    EXPECT_TRUE(Has(r.out, "outcome: failed")) << r.out;
}
