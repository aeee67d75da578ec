// The update job's device operations against simulated printers in this process (on the fake
// clock): downloads with both protocol generations, restart wait and check, the failures the
// download must report, and the maintenance reads and writes.
#include "fwupdater/model/multi_printer.h"
#include "fwupdater/model/update_device.h"
#include "link/maint_codes.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include "tests/unit/fwupdater/package_fixture.h"
#include "tests/unit/fwupdater/sim_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace vumo::fwupdater;
using namespace vumo::fwupdater::testing;
using vumo::link::BYTE;
using vumo::link::DWORD;

namespace {

constexpr uint16_t kPid5 = 0x0101, kPid54 = 0x000B, kPid50 = 0x0309, kPid68 = 0x0502, kPid35 = 0x010E;

struct Recorder final : IUpdateProgress {
    std::vector<std::pair<uint32_t, uint32_t>> messages;
    std::vector<std::pair<int, int>> transfers; // (target, result)
    void SendProgress(uintptr_t hWnd, uint32_t type, uint32_t value) override
    {
        if (hWnd) messages.push_back({type, value});
    }
    void TransferEnded(uint8_t target, uint8_t result) override { transfers.push_back({target, result}); }
    size_t Count(uint32_t type) const
    {
        size_t n = 0;
        for (auto& m : messages) n += m.first == type;
        return n;
    }
};

struct DeviceOps : PackageDir {
    vumo::test::FakeClock clock;
    SimDevices sims{clock};
    vumo::test::MutexLog mutexes;
    vumo::test::FakeRegistry registry;
    Recorder progress;
    CUpdateJob job;
    std::unique_ptr<CUpdateDevice> ops;
    UpdateDeviceServices services;

    void SetUp() override
    {
        PackageDir::SetUp();
        Point(job);
        job.m_hWnd = 1;
        job.m_bShowCountdown = true;
        UpdateDeviceServices s;
        s.link.clock = &clock;
        s.link.deviceFiles = sims.Files();
        s.link.deviceEnum = &sims.devices;
        s.link.namedMutexes = mutexes.Factory();
        s.link.registry = &registry;
        s.link.osVersionCode = 15;
        s.progress = &progress;
        services = s;
        ops = std::make_unique<CUpdateDevice>(job, s);
    }
    // A main image of `size` bytes with a header naming `version` at 0x1040.
    std::vector<BYTE> Image(size_t size, const std::string& version, uint16_t pid)
    {
        ImageHeader h;
        h.pid = pid;
        h.version = version;
        auto img = MakeImage(size, {h});
        for (size_t i = 0x1100; i < img.size(); ++i) img[i] = BYTE(i * 13);
        return img;
    }
    void OpenAs(DWORD model)
    {
        job.m_dwModelSN = job.m_dwOpenModelSN = model;
        job.m_bNewProtocol = model >= 19;
    }
    std::vector<uint32_t> Countdown() const
    {
        std::vector<uint32_t> v;
        for (auto& m : progress.messages)
            if (m.first == UP_COUNTDOWN) v.push_back(m.second);
        return v;
    }
    static bool Has(const SimDevice& d, const std::string& entry)
    {
        return std::find(d.printer.history.begin(), d.printer.history.end(), entry) != d.printer.history.end();
    }
};

} // namespace

// ---- Downloads --------------------------------------------------------------------------------

TEST_F(DeviceOps, OlderProtocolOnModel5WithTheLongRestartWait)
{
    auto& p = sims.Add(5, kPid5, "A");
    const auto img = Image(300000, "2.00", kPid5);
    Write("main.bin", img);
    OpenAs(5);
    ASSERT_TRUE(ops->DownloadImage(5, 5, Path("main.bin"), L"", 0, 25, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, 0u);
    // 25 + 190 seconds: 215 down to 0, then the end mark.
    const auto cd = Countdown();
    ASSERT_EQ(cd.size(), 217u);
    EXPECT_EQ(cd.front(), 215u);
    EXPECT_EQ(cd[215], 0u);
    EXPECT_EQ(cd.back(), UP_COUNTDOWN_END);
    EXPECT_EQ(progress.Count(UP_DEVICE_ERROR), 0u);
    // The printer got the image whole, restarted with its version, and was told to restart.
    EXPECT_EQ(p.printer.maint.images.at(2), img);
    EXPECT_TRUE(p.printer.maint.errors.empty()) << p.printer.maint.Summary(p.printer.state);
    EXPECT_EQ(p.printer.state.version, "2.00");
    EXPECT_EQ(p.printer.maint.restarts, 1);
    EXPECT_EQ(p.printer.history.back(), "0x0301:01");
    EXPECT_TRUE(Has(p, "0x8400:00"));
    EXPECT_EQ(mutexes.held, 0);
}

TEST_F(DeviceOps, NewerProtocolSendsPartsAndImageToTheirTargets)
{
    auto& p = sims.Add(54, kPid54, "A");
    const auto img = Image(200000, "3.10", kPid54);
    std::vector<BYTE> part0(70000, 0x11), part1(1000, 0x22);
    Write("main.bin", img);
    Write("p0.bin", part0);
    Write("p1.bin", part1);
    job.m_szMainPart0 = Path("p0.bin");
    job.m_szMainPart1 = Path("p1.bin");
    OpenAs(54);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 5, IMAGE_KIND_MAIN));
    auto& m = p.printer.maint;
    EXPECT_TRUE(m.errors.empty()) << m.Summary(p.printer.state);
    EXPECT_EQ(m.images.at(0), part0);
    EXPECT_EQ(m.images.at(1), part1);
    EXPECT_EQ(m.images.at(2), img);
    EXPECT_EQ(p.printer.state.version, "3.10");
    EXPECT_EQ(progress.transfers, (std::vector<std::pair<int, int>>{{0, 0x20}, {1, 0x20}, {2, 0x20}}));
    EXPECT_EQ(Countdown().size(), 7u); // 5..0 and the end mark
    // The targets in order, each selected and ended, with the ready waits (status polls)
    // between them where the download puts them.
    std::vector<std::string> steps;
    for (const std::string& e : p.printer.history) {
        const bool poll = e.find("0x0400") != std::string::npos;
        if (!poll && e.find("0x8306") == std::string::npos && e.find("0x8307") == std::string::npos) continue;
        if (poll && !steps.empty() && steps.back() == "poll") continue;
        steps.push_back(poll ? "poll" : e);
    }
    const std::vector<std::string> expected = {"poll",      "0x8306:00", "poll",   "0x8307", "poll",
                                               "0x8306:01", "poll",      "0x8307", "poll",   "0x8306:02",
                                               "poll",      "0x8307",    "poll"};
    EXPECT_EQ(steps, expected);
}

TEST_F(DeviceOps, SecondProcessorImageGoesIn64ByteBlocksWithAnswers)
{
    auto& p = sims.Add(54, kPid54, "A");
    std::vector<BYTE> cpu2(1000, 0x5C);
    std::memcpy(cpu2.data() + 70, "C201", 4);
    Write("cpu2.bin", cpu2);
    OpenAs(54);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("cpu2.bin"), L"", 0, 3, IMAGE_KIND_CPU2));
    EXPECT_EQ(p.printer.maint.images.at(6), cpu2);
    EXPECT_EQ(p.printer.maint.blocks, 16);
    EXPECT_EQ(p.printer.maint.cpu2Version, "C201");
    EXPECT_TRUE(p.printer.maint.errors.empty()) << p.printer.maint.Summary(p.printer.state);
}

TEST_F(DeviceOps, TwoPrintersOneFailingAfterTheRestart)
{
    auto& a = sims.Add(54, kPid54, "A");
    auto& b = sims.Add(54, kPid54, "B");
    b.printer.maint.errorAfterRestart = 0x030302;
    Write("main.bin", Image(100000, "3.10", kPid54));
    OpenAs(54);
    EXPECT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(progress.Count(UP_DEVICE_ERROR), 0u);
    EXPECT_EQ(a.printer.state.version, "3.10");
    EXPECT_EQ(b.printer.state.version, "3.10");
    EXPECT_TRUE(Has(a, "0x0301:01")); // only the sound printer is told to restart
    EXPECT_FALSE(Has(b, "0x0301:01"));
}

TEST_F(DeviceOps, ASinglePrinterWithADeviceErrorAfterTheRestartFails)
{
    auto& p = sims.Add(54, kPid54, "A");
    p.printer.maint.errorAfterRestart = 0x030302;
    Write("main.bin", Image(100000, "3.10", kPid54));
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, 0x030302u);
    ASSERT_EQ(progress.Count(UP_DEVICE_ERROR), 1u);
    EXPECT_EQ(progress.messages.back(), (std::pair<uint32_t, uint32_t>{UP_DEVICE_ERROR, 0x030302}));
}

TEST_F(DeviceOps, MissingImageOpensNoLink)
{
    sims.Add(54, kPid54, "A");
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("nothing.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_IMAGE_UNREADABLE);
    EXPECT_EQ(job.m_szError, IMAGE_ERROR_TEXT);
    EXPECT_EQ(sims.TotalOpens(), 0);
    EXPECT_TRUE(sims.devices.flagsSeen.empty()); // not even counted

    // No printer of the model connected.
    Write("main.bin", Image(5000, "3.10", kPid54));
    EXPECT_FALSE(ops->DownloadImage(50, 50, Path("main.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_NO_PRINTER);
}

TEST_F(DeviceOps, NoRestartWaitAnswersRightAfterTheTransfer)
{
    auto& p = sims.Add(54, kPid54, "A");
    Write("main.bin", Image(100000, "3.10", kPid54));
    OpenAs(54);
    job.m_bNoRestartWait = true;
    const uint64_t t0 = clock.NowMs();
    EXPECT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 60, IMAGE_KIND_MAIN));
    EXPECT_TRUE(Countdown().empty());
    EXPECT_FALSE(Has(p, "0x0301:01"));
    EXPECT_LT(clock.NowMs() - t0, 60000u);
}

TEST_F(DeviceOps, DeviceDataIsPlacedOnlyIntoAnImageThatHoldsIt)
{
    auto& p = sims.Add(54, kPid54, "A");
    job.m_pDeviceData.assign(100, 0xDD);
    job.m_dwDeviceDataLen = 100;
    job.m_bHaveDeviceData = true;
    const auto small = Image(0xF4C00 + 50, "3.10", kPid54);
    Write("small.bin", small);
    OpenAs(54);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("small.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(p.printer.maint.images.at(2), small); // sent unchanged

    auto big = Image(0xF4C00 + 200, "3.20", kPid54);
    Write("big.bin", big);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("big.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    std::fill(big.begin() + 0xF4C00, big.begin() + 0xF4C00 + 100, 0xDD);
    EXPECT_EQ(p.printer.maint.images.at(2), big);
}

TEST_F(DeviceOps, ThirtyFailedReadyChecksStillSendTheImageAndCountAFailure)
{
    auto& p = sims.Add(54, kPid54, "A");
    p.silentCommand = 0x0400;
    p.silentTimes = 30;
    const auto img = Image(50000, "3.10", kPid54);
    Write("main.bin", img);
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(p.printer.maint.images.at(2), img);
    EXPECT_EQ(p.opens, 30);
    EXPECT_TRUE(Countdown().empty()); // a single printer's failure ends before the restart wait
}

TEST_F(DeviceOps, ARefusedBlockIsAFailureThatKeepsTheRestartWaitAndItsOwnCode)
{
    auto& p = sims.Add(54, kPid54, "A");
    p.printer.maint.rejectBlock = 2;
    p.printer.maint.errorAfterRestart = 0x030302; // would otherwise overwrite the code
    Write("main.bin", Image(150000, "3.10", kPid54));
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 4, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_BLOCK_REJECTED);
    EXPECT_EQ(job.m_szError, REJECTED_ERROR_TEXT);
    ASSERT_EQ(ops->RejectedPrinters(), std::vector<bool>{true});
    EXPECT_EQ(Countdown().size(), 6u); // the restart wait still runs
    EXPECT_EQ(p.printer.state.version, "1.00");
    // The image target was never ended, and the printer was checked after the wait.
    const auto& h = p.printer.history;
    EXPECT_EQ(std::count(h.begin(), h.end(), std::string("0x8307")), 0);
    const auto lastBlock = std::find(h.rbegin(), h.rend(), std::string("0x8308"));
    EXPECT_NE(std::find(h.rbegin(), lastBlock, std::string("0x0400")), lastBlock);

    // Older protocol: a refused announcement.
    auto& old = sims.Add(5, kPid5, "B");
    old.printer.maint.rejectBlock = 1;
    Write("m5.bin", Image(5000, "2.00", kPid5));
    OpenAs(5);
    EXPECT_FALSE(ops->DownloadImage(5, 5, Path("m5.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_BLOCK_REJECTED);
    EXPECT_FALSE(old.printer.maint.images.count(2) && !old.printer.maint.images.at(2).empty());
}

TEST_F(DeviceOps, TwoPrintersOneRefusingKeepTheCountingRule)
{
    sims.Add(54, kPid54, "A");
    auto& b = sims.Add(54, kPid54, "B");
    b.printer.maint.rejectBlock = 1;
    Write("main.bin", Image(100000, "3.10", kPid54));
    OpenAs(54);
    EXPECT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(ops->RejectedPrinters(), (std::vector<bool>{false, true}));
    EXPECT_EQ(job.m_dwLastError, DL_BLOCK_REJECTED);
}

TEST_F(DeviceOps, PatchesStayInsideImageAndTable)
{
    auto& p = sims.Add(54, kPid54, "A");
    std::vector<BYTE> table(0x20200, 0);
    for (size_t i = 0; i < table.size(); ++i) table[i] = BYTE(i % 251);
    Write("table.bin", table);
    Write("short.bin", Image(0x60000, "3.10", kPid54)); // shorter than 0x64000 + 0x4000
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("short.bin"), Path("table.bin"), 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_PATCH_OUT_OF_RANGE);
    EXPECT_EQ(p.opens, 0);

    // A table too short for its source ranges is refused as well.
    Write("long.bin", Image(0x70000, "3.10", kPid54));
    Write("small_table.bin", std::vector<BYTE>(1000, 1));
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("long.bin"), Path("small_table.bin"), 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_PATCH_OUT_OF_RANGE);

    // Both large enough: the three ranges are copied (the second overlaps the first).
    std::vector<BYTE> table2(49664, 0);
    for (size_t i = 0; i < table2.size(); ++i) table2[i] = BYTE(i % 253);
    table2.resize(0x20200, 7);
    Write("table2.bin", table2);
    auto img = Image(0x70000, "3.10", kPid54);
    Write("long.bin", img);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("long.bin"), Path("table2.bin"), 0, 1, IMAGE_KIND_MAIN));
    std::copy(table2.begin(), table2.begin() + 2048, img.begin() + 0x2E000);
    std::copy(table2.begin() + 512, table2.begin() + 512 + 0x20000, img.begin() + 0x30000);
    std::copy(table2.begin() + 33280, table2.begin() + 33280 + 0x4000, img.begin() + 0x64000);
    EXPECT_EQ(p.printer.maint.images.at(2), img);
}

TEST_F(DeviceOps, BuiltInPartBlocksOfModel68ComeFromThePackage)
{
    auto& p = sims.Add(68, kPid68, "A");
    Write("main.bin", Image(20000, "4.00", kPid68));
    OpenAs(68);
    EXPECT_FALSE(ops->DownloadImage(68, 68, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_PART_BLOCK_MISSING);
    EXPECT_NE(job.m_szError.find("M68Part0.bin"), std::string::npos);
    EXPECT_FALSE(p.printer.maint.images.count(0));

    const std::vector<BYTE> b0(PART0_BLOCK_SIZE_M68, 0x68), b1(PART1_BLOCK_SIZE, 0x61);
    Write("M68Part0.bin", b0);
    Write("M68Part1.bin", std::vector<BYTE>(100, 1)); // wrong size: refused
    EXPECT_FALSE(ops->DownloadImage(68, 68, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_NE(job.m_szError.find("M68Part1.bin"), std::string::npos);

    Write("M68Part1.bin", b1);
    ASSERT_TRUE(ops->DownloadImage(68, 68, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(p.printer.maint.images.at(0), b0);
    EXPECT_EQ(p.printer.maint.images.at(1), b1);
    EXPECT_TRUE(p.printer.maint.errors.empty()) << p.printer.maint.Summary(p.printer.state);
}

// ---- Identity ------------------------------------------------------------------------------

TEST_F(DeviceOps, PrinterInfoAndIdentification)
{
    auto& p = sims.Add(35, kPid35, "A");
    p.printer.state.version = "1.23";
    p.printer.state.region = 17;
    p.printer.maint.version2 = "2.34";
    OpenAs(35);
    EXPECT_TRUE(ops->ReadPrinterInfo());
    EXPECT_EQ(job.m_szPrinterVersion, L"1.23 GB"); // with the region suffix of model 35 (region 17)
    EXPECT_EQ(job.m_szPrinterVersion2, L"2.34");

    std::wstring id = L"poison";
    p.printer.maint.printerId = std::string(60, 'X');
    EXPECT_TRUE(ops->ReadPrinterId(&id));
    EXPECT_EQ(id, std::wstring(47, L'X'));

    // Nothing connected under the job's model: empty text, false.
    job.m_dwModelSN = 50;
    EXPECT_FALSE(ops->ReadPrinterId(&id));
    EXPECT_TRUE(id.empty());
}

// ---- Maintenance operations ------------------------------------------------------------------------

TEST_F(DeviceOps, MarkUpdateWritesOneWhenTheCounterCannotBeRead)
{
    auto& p = sims.Add(50, kPid50, "A");
    OpenAs(50);
    p.printer.maint.params[261] = 7;
    EXPECT_TRUE(ops->MarkUpdate(true));
    EXPECT_EQ(p.printer.maint.params[262], 1);
    EXPECT_TRUE(ops->MarkUpdate(false));
    EXPECT_EQ(p.printer.maint.params[262], 0);
    EXPECT_EQ(p.printer.maint.params[261], 8);

    p.silentCommand = 0x8408;
    p.silentTimes = 100;
    EXPECT_TRUE(ops->MarkUpdate(false));
    EXPECT_EQ(p.printer.maint.params[261], 1);

    OpenAs(54);
    EXPECT_FALSE(ops->MarkUpdate(true)); // not a model with an update mark
}

TEST_F(DeviceOps, FirstUseMark)
{
    auto& p = sims.Add(50, kPid50, "A");
    OpenAs(50);
    p.printer.maint.params[156] = 0xA5;
    EXPECT_TRUE(ops->FirstUseMark(true));
    for (const auto& h : p.printer.history) {
        EXPECT_EQ(h.rfind("0x8407", 0), std::string::npos) << h;
        EXPECT_NE(h, "0x0301:01");
    }

    p.printer.maint.params[156] = 0;
    p.printer.maint.counterBytes = {0, 0, 0, 19};
    EXPECT_TRUE(ops->FirstUseMark(true));
    EXPECT_EQ(p.printer.maint.params[156], 0xA5);
    EXPECT_EQ(p.printer.maint.params[157], 1);
    EXPECT_TRUE(Has(p, "0x0301:01"));

    p.printer.maint.params[156] = 0;
    p.printer.maint.counterBytes = {0, 0, 0, 20};
    EXPECT_FALSE(ops->FirstUseMark(false));
    EXPECT_EQ(p.printer.maint.params[156], 0);
}

TEST_F(DeviceOps, BootStateCardFlagAndParameterFile)
{
    auto& p = sims.Add(54, kPid54, "A");
    OpenAs(54);
    struct Case {
        BYTE b250, b251, b240;
        int want;
    } cases[] = {
        {0xA1, 0, 0xA0, BOOT_STATE_B}, {0xA1, 1, 0, BOOT_STATE_A}, {0, 0, 0, BOOT_STATE_A}, {0, 1, 0, BOOT_STATE_NONE}};
    for (const auto& c : cases) {
        p.printer.maint.params[250] = c.b250;
        p.printer.maint.params[251] = c.b251;
        p.printer.maint.params[240] = c.b240;
        EXPECT_EQ(ops->QueryBootState(), c.want);
    }

    job.m_bEepromFile = true;
    job.m_wEepromAddr = 0x0A1F;
    Write("ee.bin", std::vector<BYTE>{1, 2, 3});
    job.m_szEepromFile = Path("ee.bin");
    EXPECT_TRUE(ops->WriteEepromFile());
    EXPECT_EQ(p.printer.maint.params[0x0A1F], 1);
    EXPECT_EQ(p.printer.maint.params[0x0A21], 3);
    job.m_wEepromAddr = 0xFFFE; // three bytes do not fit below 0x10000
    EXPECT_FALSE(ops->WriteEepromFile());
}

TEST_F(DeviceOps, DeviceDataBlockIsCheckedAndBounded)
{
    auto& p = sims.Add(54, kPid54, "A");
    OpenAs(54);
    std::vector<uint8_t> block(3000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 3);
    block.push_back(101);
    uint8_t sum = 0;
    for (uint8_t b : block) sum = uint8_t(sum + b);
    block.push_back(uint8_t(uint8_t(~sum) - 101));
    p.printer.maint.deviceData = block;
    p.printer.maint.deviceDataKind = 'Q';
    ASSERT_TRUE(ops->ReadDeviceData());
    EXPECT_EQ(job.m_pDeviceData, block);
    EXPECT_EQ(job.m_dwDeviceDataLen, block.size());

    // A wrong check byte: nothing kept.
    block.back() ^= 1;
    std::string err;
    p.printer.maint.Set(p.printer.state, "device-data", "00", err); // rewinds the pieces
    p.printer.maint.deviceData = block;
    EXPECT_FALSE(ops->ReadDeviceData());
    EXPECT_FALSE(job.m_bHaveDeviceData);
    EXPECT_TRUE(job.m_pDeviceData.empty());

    // More than 12288 bytes: pieces stop when the next does not fit, and the check fails.
    p.printer.maint.Set(p.printer.state, "device-data", "00", err);
    p.printer.maint.deviceData.assign(20000, 1);
    EXPECT_FALSE(ops->ReadDeviceData());
}

TEST_F(DeviceOps, APrinterThatVanishesOrFallsSilentAfterTheRestartFails)
{
    auto& gone = sims.Add(54, kPid54, "A");
    gone.printer.maint.vanishSeconds = 100000; // away for longer than every attempt
    Write("m54.bin", Image(20000, "3.10", kPid54));
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("m54.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(gone.printer.maint.restarts, 1);
    EXPECT_EQ(progress.Count(UP_DEVICE_ERROR), 0u); // no device error was read

    auto& mute = sims.Add(50, kPid50, "B");
    mute.printer.maint.silentAfterRestart = true;
    Write("m50.bin", Image(20000, "3.10", kPid50));
    OpenAs(50);
    EXPECT_FALSE(ops->DownloadImage(50, 50, Path("m50.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_TRUE(mute.printer.maint.silent);
    EXPECT_GE(mute.opens, 30); // the ready checks were tried again and again
}

// ---- Multi-printer workers ------------------------------------------------------------------

TEST_F(DeviceOps, AMultiPrinterWorkerUpdatesOnlyItsOwnPrinterAndReportsStartAndEnd)
{
    auto& mine = sims.Add(54, kPid54, "A");
    auto& other = sims.Add(54, kPid54, "B");
    const std::string before = other.printer.state.version;
    Settings("[Package1]\r\nModelName=M54\r\nMainImage=main.bin\r\nMultiPrinter=1\r\nMainWait=0\r\n");
    Write("main.bin", Image(100000, "3.10", kPid54));
    const uintptr_t hMainWnd = 7;
    const std::wstring path = vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path);
    MultiPrinterWorker(path, job.m_szAppDir, services, hMainWnd);
    const std::vector<std::pair<uint32_t, uint32_t>> startEnd = {{UP_WORKER_START, 0}, {UP_WORKER_END, 0}};
    EXPECT_EQ(progress.messages, startEnd); // a worker reports nothing else
    EXPECT_EQ(mine.printer.state.version, "3.10");
    EXPECT_EQ(other.printer.state.version, before);
    EXPECT_EQ(other.opens, 0);

    // A failed download shows only as the worker's end.
    progress.messages.clear();
    other.printer.maint.errorAfterRestart = 0x030302;
    MultiPrinterWorker(vumo::platform::Utf8ToWide(sims.devices.interfaces[1].path), job.m_szAppDir, services, hMainWnd);
    EXPECT_EQ(progress.messages, startEnd);
}

TEST_F(DeviceOps, AMultiPrinterWorkerEndsQuietlyWithoutPackageOrPrinter)
{
    sims.Add(54, kPid54, "A");
    const std::wstring path = vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path);
    MultiPrinterWorker(path, job.m_szAppDir, services, 7); // no settings file beside the program
    Settings("[Package1]\r\nModelName=M54\r\nMainImage=main.bin\r\nMultiPrinter=1\r\n");
    Write("main.bin", Image(100000, "3.10", kPid54));
    MultiPrinterWorker(path + L"-gone", job.m_szAppDir, services, 7); // the printer was unplugged
    EXPECT_TRUE(progress.messages.empty());
    EXPECT_EQ(sims.At(0).printer.state.version, "1.00");
}

TEST_F(DeviceOps, APrinterThatStaysBusyIsWaitedForFiveMinutesAtMost)
{
    auto& p = sims.Add(54, kPid54, "A");
    p.printer.state.busyReplies = 1 << 30;
    OpenAs(54);
    const uint64_t before = clock.NowMs();
    std::wstring id;
    EXPECT_TRUE(ops->ReadPrinterId(&id)); // the ready wait gives up; the question is still asked
    EXPECT_FALSE(id.empty());
    EXPECT_GE(clock.NowMs() - before, 300000u);
    EXPECT_LT(clock.NowMs() - before, 310000u);

    // The download's own ready waits are bounded the same way: the run ends.
    Write("m54.bin", Image(20000, "3.10", kPid54));
    const uint64_t start = clock.NowMs();
    ops->DownloadImage(54, 54, Path("m54.bin"), L"", 0, 2, IMAGE_KIND_MAIN);
    EXPECT_GE(clock.NowMs() - start, 300000u);
}

// ---- Multi-printer mode: the opened printer's path and each printer's outcome ----------------

TEST_F(DeviceOps, MultiPrinterOpenReadsThePrinterByItsOwnPath)
{
    sims.Add(54, kPid54, "A");
    job.m_bMultiPrinter = true;
    job.m_bNewProtocol = true;
    auto link = ops->NewLink();
    ASSERT_TRUE(ops->OpenUpdatePrinter(*link, 54));
    EXPECT_EQ(job.m_szDevicePath, L"\\\\?\\usb#vid_0d16&pid_000b#a#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(job.m_szPrinterVersion, L"1.00"); // read through that path, not an empty one
}

TEST_F(DeviceOps, AMultiPrinterWorkerReportsEachPrintersOutcome)
{
    struct Outcomes final : IUpdateProgress {
        std::vector<PrinterOutcome> outcomes;
        void SendProgress(uintptr_t, uint32_t, uint32_t) override { }
        void ReportOutcome(uintptr_t hWnd, const PrinterOutcome& o) override
        {
            if (hWnd) outcomes.push_back(o);
        }
    } seen;
    services.progress = &seen;
    sims.Add(54, kPid54, "A");
    auto& failing = sims.Add(54, kPid54, "B");
    failing.printer.maint.errorAfterRestart = 0x030302;
    Settings("[Package1]\r\nModelName=M54\r\nMainImage=main.bin\r\nMultiPrinter=1\r\nMainWait=0\r\n");
    Write("main.bin", Image(100000, "3.10", kPid54));
    const std::wstring a = vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path);
    const std::wstring b = vumo::platform::Utf8ToWide(sims.devices.interfaces[1].path);
    MultiPrinterWorker(a, job.m_szAppDir, services, 7);
    MultiPrinterWorker(b, job.m_szAppDir, services, 7);
    MultiPrinterWorker(b + L"-gone", job.m_szAppDir, services, 7); // never answered: no outcome
    ASSERT_EQ(seen.outcomes.size(), 2u);
    EXPECT_EQ(seen.outcomes[0].devicePath, a);
    EXPECT_EQ(seen.outcomes[0].versionBefore, L"1.00");
    EXPECT_EQ(seen.outcomes[0].versionAfter, L"3.10");
    EXPECT_TRUE(seen.outcomes[0].ok);
    EXPECT_EQ(seen.outcomes[1].devicePath, b);
    EXPECT_EQ(seen.outcomes[1].versionBefore, L"1.00");
    EXPECT_EQ(seen.outcomes[1].versionAfter, L"");
    EXPECT_FALSE(seen.outcomes[1].ok);
}

TEST_F(DeviceOps, AMultiPrinterWorkerPatchesWithTheTableChosenInTheDialog)
{
    struct Outcomes final : IUpdateProgress {
        std::vector<bool> ok;
        void SendProgress(uintptr_t, uint32_t, uint32_t) override { }
        void ReportOutcome(uintptr_t, const PrinterOutcome& o) override { ok.push_back(o.ok); }
    } seen;
    services.progress = &seen;
    sims.Add(54, kPid54, "A");
    Settings("[Package1]\r\nModelName=M54\r\nMainImage=main.bin\r\nMultiPrinter=1\r\nMainWait=0\r\nTableChoice=1\r\n");
    Write("main.bin", Image(0x70000, "3.10", kPid54));
    // A table too short for its ranges: the download refuses it, so its use shows as a failure.
    Write("small_table.bin", std::vector<BYTE>(1000, 1));
    const std::wstring path = vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path);
    MultiPrinterWorker(path, job.m_szAppDir, services, 7, Path("small_table.bin"));
    MultiPrinterWorker(path, job.m_szAppDir, services, 7); // no table chosen: the image as it is
    EXPECT_EQ(seen.ok, (std::vector<bool>{false, true}));
    EXPECT_EQ(sims.At(0).printer.state.version, "3.10");
}
