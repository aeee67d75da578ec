// The update job's device operations against simulated printers in this process (on the fake
// clock): downloads with both protocol generations, restart wait and check, the failures the
// download must report, and the maintenance reads and writes.
#include "fwupdater/model/multi_printer.h"
#include "fwupdater/model/update_device.h"
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/updater_messages.h"
#include "link/maint_codes.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include "tests/unit/fwupdater/package_fixture.h"
#include "tests/unit/fwupdater/sim_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace vumo::fwupdater;
using namespace vumo::fwupdater::testing;
using vumo::link::BYTE;
using vumo::link::DWORD;

namespace {

// The number in each name is the model that goes with the product ID. SimDevices::Add takes both
// separately, so a test has to pass a matching pair.
constexpr uint16_t kPid5 = 0x0101, kPid54 = 0x000B, kPid50 = 0x0309, kPid68 = 0x0502, kPid35 = 0x010E;

// Keeps what the device operations report, in order of arrival. Progress sent with window 0 is
// dropped, so a test that checks messages needs a window other than 0: the fixture's job has 1,
// the workers are started with 7. Ended transfers are kept without regard to a window.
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

// The order of the members matters. SimDevices refers to the clock, the file factory from
// LinkServices() refers to SimDevices, and the services point to mutexes, registry and progress.
// All of these are declared before ops and so are destroyed after it.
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
        s.link = sims.LinkServices(mutexes, registry);
        s.progress = &progress;
        // A copy for tests that build their own CUpdateDevice or start a worker on the same
        // simulated printers. Such a test may replace its progress first; ops has been built with
        // the fixture's Recorder and goes on reporting there.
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
        // The pattern begins behind the header area, so the version at 0x1040 stays intact. It
        // runs through 256 different bytes before it repeats (0 at 0x1100, 13 at 0x1101), so
        // shifted or lost bytes show when the received image is compared.
        for (size_t i = 0x1100; i < img.size(); ++i) img[i] = BYTE(i * 13);
        return img;
    }
    // Puts the job into the state of an opened printer without opening one. The protocol
    // generation follows from the model number: 5 and 10 speak the older protocol, 19 and above
    // the newer one. Tests that need a mismatch change m_bNewProtocol afterwards.
    void OpenAs(DWORD model)
    {
        job.m_dwModelSN = job.m_dwOpenModelSN = model;
        job.m_bNewProtocol = model >= 19;
    }
    // Picks the countdown values out of the messages in their order. The end mark is sent under
    // the same type, so it is part of the result and counts towards its size.
    std::vector<uint32_t> Countdown() const
    {
        std::vector<uint32_t> v;
        for (auto& m : progress.messages)
            if (m.first == UP_COUNTDOWN) v.push_back(m.second);
        return v;
    }
    // What the run's record of printer `i` (device number - 1) makes of it.
    Outcome Of(size_t i) const { return DecideOutcome(job.m_printers.at(i)); }
    // Compares whole entries. An entry is the command, followed by a colon and the parameter bytes
    // where these are recorded, so searching for "0x0301" would not find "0x0301:01". The history
    // also keeps the frames from before a restart.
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
    // 215 down to 0 makes 216 messages, and the end mark is the 217th. The 0 is therefore at index
    // 215, directly before the mark.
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
    EXPECT_TRUE(Has(p, "0x0301:01"));
    // Its version is asked once it is back, then its state.
    const auto& h = p.printer.history;
    const auto restart = std::find(h.begin(), h.end(), std::string("0x0301:01"));
    // The next line reads the entry behind this one, so a history without the restart command has
    // to stop the test here.
    ASSERT_NE(restart, h.end());
    EXPECT_EQ(*(restart + 1), "0x0100");
    EXPECT_EQ(h.back(), "0x0400");
    EXPECT_TRUE(Has(p, "0x8400:00"));
    // The I/O right was given back as often as it was taken, also across the restart.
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
    // The two part files go to targets 0 and 1, the main image to target 2. Their different sizes
    // and fill bytes make a mix-up of the targets visible in the comparisons below.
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
    // One report for each target, in the order sent; 0x20 is the result reported for these
    // confirmed transfers.
    EXPECT_EQ(progress.transfers, (std::vector<std::pair<int, int>>{{0, 0x20}, {1, 0x20}, {2, 0x20}}));
    // The wait of 5 is used as given; the 190 seconds added for model 5 do not apply to model 54.
    EXPECT_EQ(Countdown().size(), 7u); // 5..0 and the end mark
    // The targets in order, each selected and ended, with the ready waits (status polls)
    // between them where the download puts them.
    std::vector<std::string> steps;
    for (const std::string& e : p.printer.history) {
        const bool poll = e.find("0x0400") != std::string::npos;
        if (!poll && e.find("0x8306") == std::string::npos && e.find("0x8307") == std::string::npos) continue;
        // How many polls a wait takes is not what is tested, so a row of them counts as one.
        // Entries skipped above do not break a row: poll, poll, 0x8306:00, a data block, poll
        // becomes poll, 0x8306:00, poll.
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
    // The simulated printer takes its second processor's version from the image, so this text has
    // to come back as cpu2Version below. Every other byte is 0x5C.
    std::memcpy(cpu2.data() + 70, "C201", 4);
    Write("cpu2.bin", cpu2);
    OpenAs(54);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("cpu2.bin"), L"", 0, 3, IMAGE_KIND_CPU2));
    EXPECT_EQ(p.printer.maint.images.at(6), cpu2);
    // 1000 bytes in blocks of 64 make 15 full blocks and a last one of 40 bytes.
    EXPECT_EQ(p.printer.maint.blocks, 16);
    EXPECT_EQ(p.printer.maint.cpu2Version, "C201");
    EXPECT_TRUE(p.printer.maint.errors.empty()) << p.printer.maint.Summary(p.printer.state);
}

// With several printers, one that reports a device error does not make the call fail and sends no
// UP_DEVICE_ERROR. B has taken the image and shows the new version; its error costs it the final
// restart command. A single printer with the same error is treated differently, as the next test
// shows.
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

// Here the error decides the call: its code lands in m_dwLastError and goes out once as
// UP_DEVICE_ERROR. It is the last message, so it comes after the countdown has finished.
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
    // The image can be read now, but the call asks for model 50 while the enumeration lists a
    // model 54. That is reported as DL_NO_PRINTER, distinct from the unreadable image above.
    EXPECT_FALSE(ops->DownloadImage(50, 50, Path("main.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_NO_PRINTER);
}

TEST_F(DeviceOps, NoRestartWaitAnswersRightAfterTheTransfer)
{
    auto& p = sims.Add(54, kPid54, "A");
    Write("main.bin", Image(100000, "3.10", kPid54));
    OpenAs(54);
    job.m_bNoRestartWait = true;
    // Time is read from the fake clock, so the 60 seconds passed as restart wait would show up in
    // full. A difference below 60000 ms proves that the wait was left out.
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
    // The device data belongs at 0xF4C00 and is 100 bytes long. This image ends 50 bytes behind
    // that offset, so the block would fit only halfway; the image then goes out as it is, without
    // a partial copy. The second image has 200 bytes there and takes the whole block.
    const auto small = Image(0xF4C00 + 50, "3.10", kPid54);
    Write("small.bin", small);
    OpenAs(54);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("small.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(p.printer.maint.images.at(2), small); // sent unchanged

    auto big = Image(0xF4C00 + 200, "3.20", kPid54);
    Write("big.bin", big);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("big.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    // The expected image is changed only after the download, so the file on disk did not contain
    // the device data: the 0xDD bytes the printer received were put in by the download.
    std::fill(big.begin() + 0xF4C00, big.begin() + 0xF4C00 + 100, 0xDD);
    EXPECT_EQ(p.printer.maint.images.at(2), big);
}

TEST_F(DeviceOps, ThirtyFailedReadyChecksStillSendTheImageAndCountAFailure)
{
    auto& p = sims.Add(54, kPid54, "A");
    // Each status query without a reply uses up one of the 30 silent answers. After the last of
    // them the printer answers normally again, so the image still arrives whole, but the failed
    // checks make the call return false.
    p.silentCommand = 0x0400;
    p.silentTimes = 30;
    const auto img = Image(50000, "3.10", kPid54);
    Write("main.bin", img);
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(p.printer.maint.images.at(2), img);
    // This total includes the transfer itself: after the failed checks the image went out without
    // a further open.
    EXPECT_EQ(p.opens, 30);
    EXPECT_TRUE(Countdown().empty()); // a single printer's failure ends before the restart wait
}

TEST_F(DeviceOps, ARefusedBlockEndsASinglePrintersRunAtOnceWithItsOwnCode)
{
    auto& p = sims.Add(54, kPid54, "A");
    // The first block is accepted and the second refused, so the transfer is already under way
    // when it ends. The outcome must carry the code of the refusal, 0x10E0, and not an error that
    // a later check might read.
    p.printer.maint.rejectBlock = 2;
    p.printer.maint.errorAfterRestart = 0x030302; // would otherwise overwrite the code
    Write("main.bin", Image(150000, "3.10", kPid54));
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 4, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_BLOCK_REJECTED);
    EXPECT_EQ(job.m_szError, REJECTED_ERROR_TEXT);
    EXPECT_EQ(Of(0), (Outcome{OutcomeKind::Failed, 0x10E0, NotTouched::None}));
    // No restart wait: the printer that refused a block is not waited for eleven minutes.
    EXPECT_TRUE(Countdown().empty());
    EXPECT_EQ(p.printer.state.version, "1.00");
    // The image target was never ended, and nothing was asked after the refused block.
    const auto& h = p.printer.history;
    EXPECT_EQ(std::count(h.begin(), h.end(), std::string("0x8307")), 0);
    EXPECT_EQ(h.back(), "0x8308");

    // Older protocol: a refused announcement.
    job.m_printers.clear();
    // Empties the listing alone. The earlier printer stays in SimDevices, so references to it
    // remain valid, but the enumeration no longer offers it to the next download.
    sims.devices.interfaces.clear();
    auto& old = sims.Add(5, kPid5, "B");
    old.printer.maint.rejectBlock = 1;
    Write("m5.bin", Image(5000, "2.00", kPid5));
    OpenAs(5);
    EXPECT_FALSE(ops->DownloadImage(5, 5, Path("m5.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_BLOCK_REJECTED);
    // The printer may have no entry for target 2 or an empty one; both mean that no image data was
    // stored. The count comes first because at() throws on a missing entry.
    EXPECT_FALSE(old.printer.maint.images.count(2) && !old.printer.maint.images.at(2).empty());
}

// Two answers are kept apart here. The return value stays true because one printer got through,
// while each printer's record has its own outcome. RunOutcome gives UO_FAILED as soon as one
// record failed, and m_dwLastError holds the code of the printer that refused.
TEST_F(DeviceOps, TwoPrintersOneRefusingKeepTheCountingRuleButNotTheOutcome)
{
    sims.Add(54, kPid54, "A");
    auto& b = sims.Add(54, kPid54, "B");
    b.printer.maint.rejectBlock = 1;
    Write("main.bin", Image(100000, "3.10", kPid54));
    OpenAs(54);
    EXPECT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(Of(0), (Outcome{OutcomeKind::Updated, 0, NotTouched::None}));
    EXPECT_EQ(Of(1), (Outcome{OutcomeKind::Failed, 0x10E0, NotTouched::None}));
    EXPECT_EQ(RunOutcome(job.m_printers), UO_FAILED);
    EXPECT_EQ(job.m_dwLastError, DL_BLOCK_REJECTED);
}

TEST_F(DeviceOps, PatchesStayInsideImageAndTable)
{
    auto& p = sims.Add(54, kPid54, "A");
    // 0x20200 is the smallest table that holds the source ranges: the second one starts at 512 and
    // is 0x20000 bytes long, which ends exactly there. The table is therefore large enough, and
    // the refusal below comes from the short image.
    std::vector<BYTE> table(0x20200, 0);
    for (size_t i = 0; i < table.size(); ++i) table[i] = BYTE(i % 251);
    Write("table.bin", table);
    Write("short.bin", Image(0x60000, "3.10", kPid54)); // shorter than 0x64000 + 0x4000
    OpenAs(54);
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("short.bin"), Path("table.bin"), 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_PATCH_OUT_OF_RANGE);
    // The ranges are checked before a link is opened, so a refused patch leaves the printer
    // untouched.
    EXPECT_EQ(p.opens, 0);

    // A table too short for its source ranges is refused as well.
    Write("long.bin", Image(0x70000, "3.10", kPid54));
    Write("small_table.bin", std::vector<BYTE>(1000, 1));
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("long.bin"), Path("small_table.bin"), 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_PATCH_OUT_OF_RANGE);

    // Both large enough: the three ranges are copied (the second overlaps the first).
    std::vector<BYTE> table2(49664, 0);
    // 49664 is the end of the third source range, 33280 + 0x4000. Up to there the pattern has a
    // period of 253, so a copy from an offset wrong by a power of two gives other bytes. The rest,
    // which only the second range reaches, is filled with 7.
    for (size_t i = 0; i < table2.size(); ++i) table2[i] = BYTE(i % 253);
    table2.resize(0x20200, 7);
    Write("table2.bin", table2);
    auto img = Image(0x70000, "3.10", kPid54);
    Write("long.bin", img);
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("long.bin"), Path("table2.bin"), 0, 1, IMAGE_KIND_MAIN));
    // The expected result is built by hand. The ranges share bytes in the table but not in the
    // image: they fill 0x2E000 to 0x2E7FF, 0x30000 to 0x4FFFF and 0x64000 to 0x67FFF. The order of
    // the three copies therefore makes no difference.
    std::copy(table2.begin(), table2.begin() + 2048, img.begin() + 0x2E000);
    std::copy(table2.begin() + 512, table2.begin() + 512 + 0x20000, img.begin() + 0x30000);
    std::copy(table2.begin() + 33280, table2.begin() + 33280 + 0x4000, img.begin() + 0x64000);
    EXPECT_EQ(p.printer.maint.images.at(2), img);
}

// Model 68 needs two part blocks even when the job names no part files; they are looked up beside
// the package under fixed names. The test adds them one after the other, and each refusal has to
// name the file that is still missing or has the wrong size.
TEST_F(DeviceOps, BuiltInPartBlocksOfModel68ComeFromThePackage)
{
    auto& p = sims.Add(68, kPid68, "A");
    Write("main.bin", Image(20000, "4.00", kPid68));
    OpenAs(68);
    EXPECT_FALSE(ops->DownloadImage(68, 68, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, DL_PART_BLOCK_MISSING);
    EXPECT_NE(job.m_szError.find("M68Part0.bin"), std::string::npos);
    EXPECT_FALSE(p.printer.maint.images.count(0));

    // The sizes have to match these constants exactly. The two fill bytes differ, so exchanged
    // parts would show at targets 0 and 1.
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

TEST_F(DeviceOps, APrinterThatNeverOpensIsAFailedPrinterNotAnUpdatedOne)
{
    Write("main.bin", Image(50000, "3.10", kPid54));
    auto& p = sims.Add(54, kPid54, "A");
    OpenAs(54);
    // Away for all 30 open attempts, back in time for the restart wait and the check.
    p.offlineUntil = clock.NowMs() + 40000;
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 30, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, 0x10E3u);
    EXPECT_EQ(job.m_szError, "The printer could not be opened for the download.");
    EXPECT_EQ(Of(0), (Outcome{OutcomeKind::Failed, 0x10E3, NotTouched::None}));
    EXPECT_TRUE(p.printer.maint.images.empty());
    EXPECT_EQ(p.printer.state.version, "1.00");
    EXPECT_FALSE(Has(p, "0x0301:01"));
    EXPECT_TRUE(Countdown().empty());

    // An interface that is listed but not active, without the restart wait: nothing opens,
    // nothing is reported done.
    sims.devices.interfaces[0].active = false;
    job.m_bNoRestartWait = true;
    // Remembers the count so that only the opens of the second download are judged.
    const int opens = p.opens;
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 30, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, 0x10E3u);
    EXPECT_EQ(p.opens, opens);
    EXPECT_TRUE(p.printer.maint.images.empty());
}

TEST_F(DeviceOps, OfTwoPrintersTheOneThatNeverOpensIsNeitherCheckedNorRestarted)
{
    auto& a = sims.Add(54, kPid54, "A");
    auto& b = sims.Add(54, kPid54, "B");
    // A time the fake clock does not reach in this test, so each open of B fails. SimFile returns
    // before it counts such an open, which is why b.opens is still 0 at the end.
    b.offlineUntil = uint64_t(1) << 50;
    Write("main.bin", Image(50000, "3.10", kPid54));
    OpenAs(54);
    // Several printers: the counting rule answers true, but the code tells that one missed it.
    EXPECT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, 0x10E3u);
    EXPECT_EQ(RunOutcome(job.m_printers), UO_FAILED);
    EXPECT_EQ(a.printer.state.version, "3.10");
    EXPECT_TRUE(Has(a, "0x0301:01"));
    EXPECT_EQ(b.printer.state.version, "1.00");
    EXPECT_EQ(b.opens, 0);
    EXPECT_EQ(Of(0), (Outcome{OutcomeKind::Updated, 0, NotTouched::None}));
    EXPECT_EQ(Of(1), (Outcome{OutcomeKind::Failed, 0x10E3, NotTouched::None}));

    // None of them opens: that is no update, whatever the count.
    job.m_printers.clear();
    // Both printers are out of reach now. With not a single one updated, the call returns false,
    // where one success out of two was enough for true.
    a.offlineUntil = uint64_t(1) << 50;
    EXPECT_FALSE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, 0x10E3u);
}

TEST_F(DeviceOps, APrinterThatNeverConfirmedTheEndMissedTheImage)
{
    auto& a = sims.Add(54, kPid54, "A");
    auto& b = sims.Add(54, kPid54, "B");
    // B takes the whole image but never the end of the download: it keeps running 1.00.
    vumo::sim::FaultPlan plan;
    std::string error;
    ASSERT_TRUE(plan.Add("refuse at 1 cmd 0x8307", error)) << error;
    // The printer keeps a bare pointer and asks the plan about each frame it takes, so the plan
    // has to live until the last download of the test is over.
    b.plan = &plan;
    Write("main.bin", Image(50000, "3.10", kPid54));
    OpenAs(54);
    // Several printers: the counting rule answers true, but the code tells that one missed it.
    EXPECT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 2, IMAGE_KIND_MAIN));
    EXPECT_EQ(job.m_dwLastError, 0x10E0u);
    EXPECT_EQ(Of(0), (Outcome{OutcomeKind::Updated, 0, NotTouched::None}));
    EXPECT_EQ(Of(1), (Outcome{OutcomeKind::Failed, 0x10E0, NotTouched::None}));
    EXPECT_EQ(a.printer.state.version, "3.10");
    EXPECT_EQ(b.printer.state.version, "1.00");
    EXPECT_TRUE(Has(a, "0x0301:01"));
    EXPECT_FALSE(Has(b, "0x0301:01"));
}

TEST_F(DeviceOps, EveryFileOfTheDownloadIsReadBeforeTheFirstByteIsSent)
{
    Write("main.bin", Image(20000, "4.00", kPid68));
    Write("here.bin", std::vector<BYTE>(3000, 0x33));
    Write("M68Part0.bin", std::vector<BYTE>(PART0_BLOCK_SIZE_M68, 0x68));
    // In each case the files written above are present and the named one is missing. The third
    // case also lacks M68Part1.bin, yet the error names gone0.bin, so part 0 is read before part
    // 1. A missing built-in part gives 0x10E2; a missing configured file gives the system's code
    // 2, file not found.
    struct Case {
        const char* what;
        std::function<void(CUpdateJob&)> setup;
        DWORD error;
        const char* named; // in m_szError
    } cases[] = {
        {"built-in part 1 missing", [](CUpdateJob&) {}, 0x10E2, "M68Part1.bin"},
        {"configured part 1 missing",
         [&](CUpdateJob& j) {
             j.m_szMainPart0 = Path("here.bin");
             j.m_szMainPart1 = Path("gone1.bin");
         },
         2, "gone1.bin"},
        {"configured part 0 missing", [&](CUpdateJob& j) { j.m_szMainPart0 = Path("gone0.bin"); }, 2, "gone0.bin"},
        {"card file the printer asked for missing",
         [&](CUpdateJob& j) {
             j.m_szMainPart0 = j.m_szMainPart1 = Path("here.bin");
             j.m_bCardExtra = true;
             j.m_szCardExtraFile = Path("card.bin");
         },
         2, "card.bin"},
        {"parameter-memory file missing",
         [&](CUpdateJob& j) {
             j.m_szMainPart0 = j.m_szMainPart1 = Path("here.bin");
             j.m_bEepromFile = true;
             j.m_szEepromFile = Path("ee.bin");
         },
         2, "ee.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sims.devices.interfaces.clear();
        // The text of the case serves as serial number and becomes part of the device path. A path
        // used twice would replace the earlier printer, so each case needs its own.
        auto& p = sims.Add(68, kPid68, c.what);
        // The job is shared by the cases. Without this reset, a file name or switch from the case
        // before would decide which file is found missing.
        job.m_szMainPart0.clear();
        job.m_szMainPart1.clear();
        job.m_bCardExtra = job.m_bEepromFile = false;
        OpenAs(68);
        c.setup(job);
        EXPECT_FALSE(ops->DownloadImage(68, 68, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
        EXPECT_EQ(job.m_dwLastError, c.error);
        EXPECT_NE(job.m_szError.find(c.named), std::string::npos) << job.m_szError;
        EXPECT_EQ(p.opens, 0);
        // The message after << is evaluated only when the expectation fails, that is, when the
        // history has a first entry; front() is not called on an empty one.
        EXPECT_TRUE(p.printer.history.empty()) << p.printer.history.front();
    }
}

TEST_F(DeviceOps, TheRestartCommandFollowsModelKindAndSwitches)
{
    // Model 54 is restarted with 0x0301:01; models 70, 74, 76 and 82 get 0xE032. No restart
    // command is sent when either switch is set or when the image is of a kind other than
    // IMAGE_KIND_MAIN, although the download itself succeeds in each row.
    struct Case {
        int model;
        uint16_t pid;
        int kind;
        bool noRestartCommand, noRestartWait;
        const char* restart; // the restart frame sent last, or none
    } cases[] = {
        {54, kPid54, IMAGE_KIND_MAIN, false, false, "0x0301:01"},
        {70, 0x0504, IMAGE_KIND_MAIN, false, false, "0xE032"},
        {74, 0x0507, IMAGE_KIND_MAIN, false, false, "0xE032"},
        {76, 0x0508, IMAGE_KIND_MAIN, false, false, "0xE032"},
        {82, 0x050B, IMAGE_KIND_MAIN, false, false, "0xE032"},
        {54, kPid54, IMAGE_KIND_MAIN, true, false, nullptr},
        {70, 0x0504, IMAGE_KIND_MAIN, true, false, nullptr},
        {70, 0x0504, IMAGE_KIND_MAIN, false, true, nullptr},
        {54, kPid54, IMAGE_KIND_MAIN5, false, false, nullptr}, // only the main image of kind 1
        {70, 0x0504, IMAGE_KIND_SECONDARY, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " kind " + std::to_string(c.kind));
        sims.devices.interfaces.clear();
        auto& p = sims.Add(c.model, c.pid, "R" + std::to_string(c.model));
        // Written anew for each case because the header in the image names the product ID of the
        // model.
        Write("main.bin", Image(30000, "3.10", c.pid));
        OpenAs(DWORD(c.model));
        job.m_bNoRestartCommand = c.noRestartCommand;
        job.m_bNoRestartWait = c.noRestartWait;
        EXPECT_TRUE(ops->DownloadImage(DWORD(c.model), DWORD(c.model), Path("main.bin"), L"", 0, 1, c.kind));
        EXPECT_EQ(job.m_dwLastError, 0u);
        EXPECT_TRUE(p.printer.maint.errors.empty()) << p.printer.maint.errors.front();
        // Both commands are checked in each row, so the wrong one is noticed as well as a missing
        // one. The test of c.restart comes first because a std::string must not be built from a
        // null pointer.
        EXPECT_EQ(Has(p, "0x0301:01"), c.restart && std::string(c.restart) == "0x0301:01");
        EXPECT_EQ(Has(p, "0xE032"), c.restart && std::string(c.restart) == "0xE032");
        if (c.restart) {
            // After the restart command only the reads of the printer's version and state follow.
            const auto& h = p.printer.history;
            const auto at = std::find(h.begin(), h.end(), std::string(c.restart));
            ASSERT_NE(at, h.end());
            ASSERT_NE(at + 1, h.end());
            EXPECT_EQ(*(at + 1), "0x0100");
            // rfind with position 0 looks at the start of the entry alone, so the last condition
            // accepts each command beginning with 0x04, with or without parameters. A write or a
            // second restart behind the restart command would fail here.
            for (auto it = at + 1; it != h.end(); ++it)
                EXPECT_TRUE(*it == "0x0100" || *it == "0x8009" || *it == "0x0400" || it->rfind("0x04", 0) == 0) << *it;
        }
    }
}

TEST_F(DeviceOps, OnlyTheListedDeviceErrorsAfterTheRestartFailTheDownload)
{
    // The rows sit on the edges of what counts as a failure: 0x1300 and 0x1308 fail, 0x12FF and
    // 0x1309 do not; 0x0501FE fails, 0x0501FF does not; 0x031101 fails, 0x031102 does not. Whoever
    // changes the list of errors has to move these rows with it.
    struct Case {
        DWORD state;
        bool fails;
    } cases[] = {
        {0x1300, true},   {0x1304, true},    {0x1308, true},    {0x030302, true},  {0x030402, true},  {0x030701, true},
        {0x030802, true}, {0x030D02, true},  {0x031002, true},  {0x031101, true},  {0x0501FE, true},  {0x12FF, false},
        {0x1309, false},  {0x030303, false}, {0x030702, false}, {0x0501FF, false}, {0x031102, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.state));
        sims.devices.interfaces.clear();
        progress.messages.clear();
        // The state is part of the serial number so that each row gets a device path, and thereby
        // a fresh printer, of its own.
        auto& p = sims.Add(54, kPid54, "E" + std::to_string(c.state));
        p.printer.maint.errorAfterRestart = c.state;
        Write("main.bin", Image(30000, "3.10", kPid54));
        OpenAs(54);
        EXPECT_EQ(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN), !c.fails);
        // An unlisted state leaves no trace: the call succeeds and m_dwLastError is 0, although
        // the printer still reports that state.
        EXPECT_EQ(job.m_dwLastError, c.fails ? c.state : 0u);
        EXPECT_EQ(Has(p, "0x0301:01"), !c.fails); // a failed printer is not told to restart
    }
}

TEST_F(DeviceOps, ModelsWithTheEarlyStatusCheckFailBeforeTheRestartWait)
{
    // Without the restart wait only the check right after the transfer can see the error.
    struct Case {
        int model;
        uint16_t pid;
        DWORD state;
        bool fails;
    } cases[] = {
        {41, 0x0110, 0x030402, true},  {57, 0x9100, 0x030302, true}, {65, 0x0500, 0x0501FE, true},
        {65, 0x0500, 0x1300, false}, // listed after the restart, but not by the early check
        {54, kPid54, 0x030402, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        sims.devices.interfaces.clear();
        auto& p = sims.Add(c.model, c.pid, "S" + std::to_string(c.model));
        p.printer.maint.errorAfterRestart = c.state;
        Write("main.bin", Image(30000, "3.10", c.pid));
        OpenAs(DWORD(c.model));
        job.m_bNoRestartWait = true;
        // The last row shows the difference between the models: 54 reports 0x030402, which fails
        // the download after a restart wait, but succeeds here because 54 has no early check.
        // Models 41, 57 and 65 return false without that wait.
        EXPECT_EQ(ops->DownloadImage(DWORD(c.model), DWORD(c.model), Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN),
                  !c.fails);
        EXPECT_EQ(job.m_dwLastError, c.fails ? c.state : 0u);
    }
}

TEST_F(DeviceOps, FixedDelayPausesBySleepingInsteadOfPolling)
{
    auto& p = sims.Add(54, kPid54, "A");
    Write("main.bin", Image(30000, "3.10", kPid54));
    Write("p0.bin", std::vector<BYTE>(1000, 0x11));
    job.m_szMainPart0 = Path("p0.bin");
    OpenAs(54);
    job.m_bFixedDelay = true;
    // Also leaves out the check after the restart, whose status reads would otherwise appear
    // behind the last target and spoil the count of polls below.
    job.m_bNoRestartWait = true;
    const uint64_t t0 = clock.NowMs();
    ASSERT_TRUE(ops->DownloadImage(54, 54, Path("main.bin"), L"", 0, 1, IMAGE_KIND_MAIN));
    // From the first target selected to the last ended: no status poll, only the sleeps.
    const auto& h = p.printer.history;
    const auto first = std::find(h.begin(), h.end(), std::string("0x8306:00"));
    ASSERT_NE(first, h.end());
    // Counting starts at the first select because the ready check before it may still poll.
    EXPECT_EQ(std::count(first, h.end(), std::string("0x0400")), 0);
    // Two selected targets, each paused after its select, and the pause after part 0's gap.
    EXPECT_GE(clock.NowMs() - t0, 3u * 2000u);
    EXPECT_EQ(p.printer.maint.images.at(2).size(), 30000u);
}

// ---- Silent runs on the real operations ---------------------------------------------------

// The silent sequence on the fixture's job and simulated printers, as the program wires it.
struct DeviceRun final : IUpdaterRun, IJobHost {
    CUpdateJob& job;
    CUpdateDevice& ops;
    std::unique_ptr<vumo::link::CUsbLink> link;
    std::vector<std::pair<uint32_t, uint32_t>> results;
    std::wstring dir;
    DeviceRun(CUpdateJob& j, CUpdateDevice& o, std::wstring d) : job(j), ops(o), dir(std::move(d)) { }
    std::wstring ProgramDirectory() override { return dir; }
    // No window: the fixture's Recorder drops progress that is sent to window 0, and the result of
    // a run is read from results instead.
    uintptr_t ProgressWindow() override { return 0; }
    void PrepareTranslation(bool) override { }
    bool Prepare(bool b) override { return job.Prepare(*this, b); }
    bool LoadSettings(int n) override { return job.LoadSettings(n); }
    bool ReadPackage() override { return job.ReadPackage(); }
    // Identifies the printer and closes the link at once, whether that worked or not. The later
    // steps open the printer for themselves, so a printer can be lost between identification and
    // download; a test below relies on that. The link object stays until the next call replaces
    // it.
    bool OpenPrinter(DWORD m) override
    {
        link = ops.NewLink();
        const bool ok = ops.OpenUpdatePrinter(*link, m);
        link->CloseUsb();
        return ok;
    }
    bool ReadPrinterInfo() override { return ops.ReadPrinterInfo(); }
    // Passes an empty table path, so these silent runs send the image without the patches of a
    // table.
    bool DownloadImage(DWORD m, DWORD re, const std::wstring& image, BYTE variant, WORD wait, int kind) override
    {
        return ops.DownloadImage(m, re, image, L"", variant, wait, kind);
    }
    void SendResult(uint32_t code, uint32_t value) override { results.push_back({code, value}); }
    // The outcome is the value of the last result sent; 0 stands for a run that sent none.
    uint32_t Outcome() const { return results.empty() ? 0 : results.back().second; }
};

TEST_F(DeviceOps, SilentRunsReportWhatThePrinterReallyGot)
{
    // region belongs to the printer and variant to the package. For model 26 they have to agree:
    // region 3 with variant 3 goes on to compare versions, while region 2 with variant 3 is not
    // counted as found, so found is 0 and the outcome UO_NOT_RUN. The last three fields have
    // defaults that most rows leave as they are.
    struct Case {
        const char* what;
        int model;
        uint16_t pid;
        BYTE region;
        const char* printerVersion;
        std::string settings;
        BYTE variant;
        uint32_t outcome;
        const char* versionAfter;
        const char* fault = nullptr; // printer-sim's fault plan
        bool onCommand = false;      // the printer runs new firmware only after the restart command
        uint32_t found = 1;
    } cases[] = {
        // Multi-printer package without the restart wait: the download opens the printer the
        // identification found (its path is taken over before the first read), so the image
        // really arrives and the run reports it as updated.
        {"multi-printer package", 54, kPid54, 0, "1.00", "ModelName=M54\r\nMultiPrinter=1\r\nNoRestartWait=1\r\n", 0,
         UO_UPDATED, "3.10"},
        // The identity reads to a newer-protocol printer go out unpadded (the simulated
        // printer records padding as frame errors), and the update goes through.
        {"newer protocol", 54, kPid54, 0, "1.00", "ModelName=M54\r\nMainWait=0\r\n", 0, UO_UPDATED, "3.10"},
        // Model 26 at the package's version and region is up to date; one version back of
        // the same region is updated.
        {"model 26 current", 26, 0x0109, 3, "3.10", "ModelName=M26\r\nMainWait=0\r\n", 3, UO_UP_TO_DATE, "3.10"},
        {"model 26 older", 26, 0x0109, 3, "3.09", "ModelName=M26\r\nMainWait=0\r\n", 3, UO_UPDATED, "3.10"},
        // A package of another region is not written into a model 26 (3.10 CN1 against 3.10 NA).
        {"model 26 other region", 26, 0x0109, 2, "3.10", "ModelName=M26\r\nMainWait=0\r\n", 3, UO_NOT_RUN, "3.10",
         nullptr, false, 0},
        // Without the restart wait the transfer counts only when every end was confirmed.
        {"no restart wait, end refused", 54, kPid54, 0, "1.00", "ModelName=M54\r\nNoRestartWait=1\r\n", 0, UO_FAILED,
         "1.00", "refuse at 1 cmd 0x8307"},
        {"no restart wait, older end refused", 5, kPid5, 0, "1.00", "ModelName=M5\r\nNoRestartWait=1\r\n", 0, UO_FAILED,
         "1.00", "refuse at 1 cmd 0x8401"},
        // A printer that runs new firmware only after the restart command: its version is asked
        // for after that restart; without the command it keeps its old firmware, and the run says so.
        {"new firmware after the restart command", 54, kPid54, 0, "1.00", "ModelName=M54\r\nMainWait=0\r\n", 0,
         UO_UPDATED, "3.10", nullptr, true},
        {"no restart command", 54, kPid54, 0, "1.00", "ModelName=M54\r\nMainWait=0\r\nNoRestartCommand=1\r\n", 0,
         UO_FAILED, "1.00", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sims.devices.interfaces.clear();
        auto& p = sims.Add(c.model, c.pid, c.what);
        p.printer.state.version = c.printerVersion;
        p.printer.state.region = c.region;
        p.printer.maint.firmwareOnCommand = c.onCommand;
        vumo::sim::FaultPlan plan;
        if (c.fault) {
            std::string error;
            ASSERT_TRUE(plan.Add(c.fault, error)) << error;
            // The plan lives for one pass of the loop. It is declared before the job and the
            // device, so it outlives them, and the next pass takes this printer off the list
            // before its plan could be asked again.
            p.plan = &plan;
        }
        auto img = Image(60000, "3.10", c.pid);
        // Byte 62 of the image carries the package's variant, which the run compares with the
        // region of a model 26. It lies well below the header at 0x1040 and the pattern from
        // 0x1100.
        img[62] = c.variant;
        Write("main.bin", img);
        Settings("[Package1]\r\nMainImage=main.bin\r\n" + c.settings);
        // Each case starts with a new job and device, so nothing identified or recorded by the
        // case before can leak into the outcome. From the fixture's job only the package directory
        // is used.
        CUpdateJob j;
        CUpdateDevice device(j, services);
        DeviceRun run(j, device, job.m_szAppDir);
        CUpdaterCmdLine cmd;
        cmd.m_bSilent = 1;
        RunSilentUpdate(cmd, j, run);
        // The next line reads the last result but one, so at least two have to exist. UR_DONE
        // comes directly before the outcome and carries the number of printers found.
        ASSERT_GE(run.results.size(), 2u);
        EXPECT_EQ(run.results[run.results.size() - 2], (std::pair<uint32_t, uint32_t>{UR_DONE, c.found}));
        EXPECT_EQ(run.Outcome(), c.outcome);
        if (c.outcome == UO_NOT_RUN) EXPECT_TRUE(p.printer.maint.images.empty());
        EXPECT_EQ(p.printer.state.version, c.versionAfter);
        EXPECT_TRUE(p.printer.maint.errors.empty()) << p.printer.maint.errors.front();
    }
}

// Several printers of the package's model: each has its own outcome, and the caller hears
// "updated" only when every one was.
TEST_F(DeviceOps, ASilentRunOverTwoPrintersFailsWhenEitherDid)
{
    struct Case {
        // Each row spoils the second printer in its own way before the run starts. One spoiled
        // printer is enough to turn the outcome of the whole run into UO_FAILED, and the code
        // expected in the last field is that of the second printer's own record.
        const char* what;
        std::function<void(SimDevice&)> spoil; // the second printer (device 2, handled first)
        uint32_t outcome;
        DWORD error; // the second printer's code
    } cases[] = {
        {"both sound", [](SimDevice&) {}, UO_UPDATED, 0},
        {"fails after the restart", [](SimDevice& d) { d.printer.maint.errorAfterRestart = 0x030302; }, UO_FAILED,
         0x030302},
        {"never opens", [](SimDevice& d) { d.offlineUntil = uint64_t(1) << 50; }, UO_FAILED, 0x10E3},
        {"refuses a block", [](SimDevice& d) { d.printer.maint.rejectBlock = 1; }, UO_FAILED, 0x10E0},
        {"silent after the restart", [](SimDevice& d) { d.printer.maint.silentAfterRestart = true; }, UO_FAILED,
         0x10E5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sims.devices.interfaces.clear();
        auto& a = sims.Add(54, kPid54, std::string("A ") + c.what);
        auto& b = sims.Add(54, kPid54, std::string("B ") + c.what);
        c.spoil(b);
        Write("main.bin", Image(60000, "3.10", kPid54));
        Settings("[Package1]\r\nMainImage=main.bin\r\nModelName=M54\r\nMainWait=0\r\n");
        CUpdateJob j;
        CUpdateDevice device(j, services);
        DeviceRun run(j, device, job.m_szAppDir);
        CUpdaterCmdLine cmd;
        cmd.m_bSilent = 1;
        RunSilentUpdate(cmd, j, run);
        EXPECT_EQ(run.Outcome(), c.outcome);
        ASSERT_EQ(j.m_printers.size(), 2u);
        // The second printer is handled first, so this also shows that its failure does not keep
        // the first one from being updated.
        EXPECT_EQ(DecideOutcome(j.m_printers[0]).kind, OutcomeKind::Updated);
        EXPECT_EQ(DecideOutcome(j.m_printers[1]).dwError, c.error);
        EXPECT_EQ(a.printer.state.version, "3.10");
    }
}

TEST_F(DeviceOps, ASilentRunWhosePrinterGoesAwayAfterIdentificationReportsFailed)
{
    auto& p = sims.Add(54, kPid54, "A");
    p.printer.state.version = "1.00";
    Write("main.bin", Image(60000, "3.10", kPid54));
    Settings("[Package1]\r\nMainImage=main.bin\r\nModelName=M54\r\nNoRestartWait=1\r\n");
    CUpdateJob j;
    CUpdateDevice device(j, services);
    DeviceRun run(j, device, job.m_szAppDir);
    // Identified and read, then unplugged before the download opens it: the run's own
    // identification gets as many opens as this one took.
    ASSERT_TRUE(run.OpenPrinter(54));
    // If the identification above took two opens, the run may open the printer twice as well:
    // opens restarts at 0 and its third open fails as if the printer were gone. Setting the limit
    // from the measured count keeps the test independent of how many opens an identification
    // needs.
    p.opensAllowed = p.opens;
    p.opens = 0;
    CUpdaterCmdLine cmd;
    cmd.m_bSilent = 1;
    RunSilentUpdate(cmd, j, run);
    EXPECT_EQ(run.Outcome(), UO_FAILED);
    EXPECT_TRUE(p.printer.maint.images.empty());
    EXPECT_EQ(p.printer.state.version, "1.00");
}

TEST_F(DeviceOps, TheVersionQueryReadsANewerPrinterUnpadded)
{
    auto& p = sims.Add(54, kPid54, "A");
    p.printer.state.version = "1.07";
    Write("main.bin", Image(60000, "3.10", kPid54));
    Settings("[Package1]\r\nMainImage=main.bin\r\nModelName=M54\r\n");
    CUpdateJob j;
    CUpdateDevice device(j, services);
    DeviceRun run(j, device, job.m_szAppDir);
    CUpdaterCmdLine cmd;
    cmd.m_bQueryBothVer = 1;
    RunVersionQuery(cmd, j, run);
    // Versions are sent as numbers with the major part in the top byte and the minor part in the
    // next: 3.10 becomes 0x030A0000, as 10 is 0x0A, and 1.07 becomes 0x01070000. The file's
    // version comes before the printer's.
    EXPECT_EQ(
        run.results,
        (std::vector<std::pair<uint32_t, uint32_t>>{{UR_FILE_VERSION, 0x030A0000}, {UR_PRINTER_VERSION, 0x01070000}}));
    EXPECT_TRUE(p.printer.maint.errors.empty()) << p.printer.maint.errors.front();
}

TEST_F(DeviceOps, TheSimulatedPrinterChecksPaddingAndPreparations)
{
    // The five preparations with their bytes, in order; any other bytes are a frame error.
    const std::vector<std::vector<uint8_t>> prepare = {
        {0xFC, 26, 4}, {0xFC, 24, 160}, {0xFC, 25, 80}, {0xFC, 26, 2}, {0xFC, 26, 1}};
    // Passes 0 to 4 spoil one preparation each; in the last pass wrong equals the size, so nothing
    // is spoiled and no error may be recorded. This guards the other tests, which take an empty
    // error list as proof of correct frames.
    for (size_t wrong = 0; wrong <= prepare.size(); ++wrong) {
        SCOPED_TRACE(wrong);
        // A new printer for each pass, since recorded errors stay in the list.
        vumo::sim::SimPrinter printer;
        printer.SetModel(54);
        for (size_t i = 0; i < prepare.size(); ++i) {
            vumo::sim::Request q;
            q.flags = 0x50;
            q.command = 0x8305;
            q.params = prepare[i];
            // Flips the lowest bit of the third byte: 4 becomes 5, 160 becomes 161.
            if (i == wrong) q.params[2] ^= 1;
            printer.Reply(q);
        }
        EXPECT_EQ(printer.maint.errors.empty(), wrong == prepare.size());
    }

    auto& newer = sims.Add(54, kPid54, "A");
    OpenAs(54);
    job.m_bNewProtocol = false; // as if the generation were not known yet
    // Taking the printer for an older one makes the job send padded frames, which the simulated
    // model 54 records as errors. The return value is of no interest here.
    ops->ReadPrinterInfo();
    ASSERT_FALSE(newer.printer.maint.errors.empty());
    EXPECT_NE(newer.printer.maint.errors.front().find("zero padding"), std::string::npos);

    // The counterpart: model 10 is below 19, so OpenAs chooses the older protocol and the same
    // reads leave no error.
    auto& older = sims.Add(10, 0x0201, "B");
    OpenAs(10);
    EXPECT_TRUE(ops->ReadPrinterInfo());
    EXPECT_TRUE(older.printer.maint.errors.empty()) << older.printer.maint.errors.front();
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

    // The text is filled beforehand to show that ReadPrinterId replaces it and does not append. In
    // the last part the call fails, and the text has to be empty then, not the value of the read
    // before.
    std::wstring id = L"poison";
    p.printer.maint.printerId = std::string(60, 'X');
    EXPECT_TRUE(ops->ReadPrinterId(&id));
    // At most 47 characters are taken over; the remaining 13 of the 60 are cut off.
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
    // Parameter 261 is the counter and 262 the mark. MarkUpdate(true) sets the mark to 1;
    // MarkUpdate(false) sets it back to 0 and raises the counter, here from 7 to 8.
    p.printer.maint.params[261] = 7;
    EXPECT_TRUE(ops->MarkUpdate(true));
    EXPECT_EQ(p.printer.maint.params[262], 1);
    EXPECT_TRUE(ops->MarkUpdate(false));
    EXPECT_EQ(p.printer.maint.params[262], 0);
    EXPECT_EQ(p.printer.maint.params[261], 8);

    p.silentCommand = 0x8408;
    // Enough silence to outlast the repeated tries. The counter cannot be read, so it starts again
    // at 1 instead of going from 8 to 9, and the call still returns true.
    p.silentTimes = 100;
    EXPECT_TRUE(ops->MarkUpdate(false));
    EXPECT_EQ(p.printer.maint.params[261], 1);

    // Changes the job alone; the connected printer is still the model 50. The refusal depends on
    // the model in the job.
    OpenAs(54);
    EXPECT_FALSE(ops->MarkUpdate(true)); // not a model with an update mark
}

TEST_F(DeviceOps, FirstUseMark)
{
    auto& p = sims.Add(50, kPid50, "A");
    OpenAs(50);
    // Parameter 156 already holds 0xA5, so the call succeeds without a write or a restart. The
    // loop looks through the whole history, which works only while nothing has been written: the
    // part that sets the mark has to come after it.
    p.printer.maint.params[156] = 0xA5;
    EXPECT_TRUE(ops->FirstUseMark(true));
    for (const auto& h : p.printer.history) {
        EXPECT_EQ(h.rfind("0x8407", 0), std::string::npos) << h;
        EXPECT_NE(h, "0x0301:01");
    }

    p.printer.maint.params[156] = 0;
    // With 19 in the last counter byte the mark is set: 156 becomes 0xA5, 157 becomes 1 and the
    // printer is restarted. In the last part the byte is 20 and the call passes false; it returns
    // false and leaves 156 at 0.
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
        // The printer keeps its parameters from row to row, so each row has to set the three of
        // them, also those that are 0.
        p.printer.maint.params[250] = c.b250;
        p.printer.maint.params[251] = c.b251;
        p.printer.maint.params[240] = c.b240;
        EXPECT_EQ(ops->QueryBootState(), c.want);
    }

    job.m_bEepromFile = true;
    // The file's bytes go to consecutive addresses: three bytes from 0x0A1F on end at 0x0A21.
    job.m_wEepromAddr = 0x0A1F;
    Write("ee.bin", std::vector<BYTE>{1, 2, 3});
    job.m_szEepromFile = Path("ee.bin");
    EXPECT_TRUE(ops->WriteEepromFile());
    EXPECT_EQ(p.printer.maint.params[0x0A1F], 1);
    EXPECT_EQ(p.printer.maint.params[0x0A21], 3);
    // 0xFFFE + 3 is 0x10001, one more than the address space holds; two bytes would still have
    // fitted. The write is refused and does not wrap around to address 0.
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
    // The check byte is chosen so that the block as a whole has a fixed sum: a sum s plus (255 -
    // s) - 101 gives 154, modulo 256, whatever the contents are. The byte 101 appended above is
    // already part of s.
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
    // Set() has just put a single byte in place of the data, so the spoiled block has to be stored
    // after it. In the other order the printer would offer that one byte.
    p.printer.maint.deviceData = block;
    EXPECT_FALSE(ops->ReadDeviceData());
    // The read before had filled these members. A failed check empties them, so a later download
    // cannot place stale data into an image.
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
    // The image was taken and the printer did restart; the failure is that it did not come back
    // within the attempts, not that the transfer went wrong.
    EXPECT_EQ(gone.printer.maint.restarts, 1);
    EXPECT_EQ(progress.Count(UP_DEVICE_ERROR), 0u); // no device error was read

    // The vanished model 54 is still listed, but this download asks for model 50, so it plays no
    // part in the second half.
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
    // The Recorder keeps messages for a window other than 0; with 0 the comparisons below would
    // find an empty list.
    const uintptr_t hMainWnd = 7;
    // The path picks the printer for the worker. B has the same model and would accept the same
    // package, yet it is not opened even once.
    const std::wstring path = vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path);
    MultiPrinterWorker(path, job.m_szAppDir, services, hMainWnd);
    const std::vector<std::pair<uint32_t, uint32_t>> startEnd = {{UP_WORKER_START, 0}, {UP_WORKER_END, 0}};
    EXPECT_EQ(progress.messages, startEnd); // a worker reports nothing else
    EXPECT_EQ(mine.printer.state.version, "3.10");
    EXPECT_EQ(other.printer.state.version, before);
    EXPECT_EQ(other.opens, 0);

    // A failed download shows only as the worker's end.
    progress.messages.clear();
    // B now reports a device error after its restart. Run through ops, a single printer in that
    // state sends UP_DEVICE_ERROR; the worker passes on nothing but its start and end.
    other.printer.maint.errorAfterRestart = 0x030302;
    MultiPrinterWorker(vumo::platform::Utf8ToWide(sims.devices.interfaces[1].path), job.m_szAppDir, services, hMainWnd);
    EXPECT_EQ(progress.messages, startEnd);
}

TEST_F(DeviceOps, AMultiPrinterWorkerEndsQuietlyWithoutPackageOrPrinter)
{
    sims.Add(54, kPid54, "A");
    const std::wstring path = vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path);
    // This call has to come before Settings() writes the file, because it covers the missing
    // settings. The second call has a complete package, and its path matches no simulated printer.
    // In both cases not even the start is reported.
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
    // More busy replies than the test can use up, so the waits end by their time limit and not
    // because the printer becomes ready.
    p.printer.state.busyReplies = 1 << 30;
    OpenAs(54);
    const uint64_t before = clock.NowMs();
    std::wstring id;
    EXPECT_TRUE(ops->ReadPrinterId(&id)); // the ready wait gives up; the question is still asked
    EXPECT_FALSE(id.empty());
    EXPECT_GE(clock.NowMs() - before, 300000u);
    // The lower bound shows that the full five minutes were waited, the upper one that the limit
    // was not applied twice. The time passes on the fake clock only.
    EXPECT_LT(clock.NowMs() - before, 310000u);

    // The download's own ready waits are bounded the same way: the run ends.
    Write("m54.bin", Image(20000, "3.10", kPid54));
    const uint64_t start = clock.NowMs();
    // The result is left open on purpose of the bound: what counts is that the call returns
    // although the printer stays busy.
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
    // The serial number A appears as a in the path. SimDevices compares paths without regard to
    // case, so either spelling leads to the same printer.
    EXPECT_EQ(job.m_szDevicePath, L"\\\\?\\usb#vid_0d16&pid_000b#a#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(job.m_szPrinterVersion, L"1.00"); // read through that path, not an empty one
}

TEST_F(DeviceOps, AMultiPrinterWorkerReportsEachPrintersOutcome)
{
    struct Outcomes final : IUpdateProgress {
        std::vector<PrinterRecord> outcomes;
        void SendProgress(uintptr_t, uint32_t, uint32_t) override { }
        void ReportOutcome(uintptr_t hWnd, const PrinterRecord& o) override
        {
            // Records without a window are dropped, as the Recorder does with messages, so this
            // also proves that the worker hands on the window it was given.
            if (hWnd) outcomes.push_back(o);
        }
    } seen;
    // Replaced before the workers start, since they report to what services holds at that time.
    // The fixture's ops keeps its own Recorder.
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
    MultiPrinterWorker(b + L"-gone", job.m_szAppDir, services, 7); // never answered: a line says so
    ASSERT_EQ(seen.outcomes.size(), 3u);
    // The records arrive in the order of the three worker calls. The first one shows both
    // versions, read before and after the download; the third belongs to a path without a printer
    // and still produces a record, so the list has a line for each worker started.
    EXPECT_EQ(seen.outcomes[0].szDevice, a);
    EXPECT_EQ(seen.outcomes[0].dwModelSN, 54u);
    EXPECT_EQ(seen.outcomes[0].szIdentity, L"VUMO SIM");
    EXPECT_EQ(seen.outcomes[0].szVersionBefore, L"1.00");
    EXPECT_EQ(seen.outcomes[0].szVersionAfter, L"3.10");
    EXPECT_EQ(DecideOutcome(seen.outcomes[0]), (Outcome{OutcomeKind::Updated, 0, NotTouched::None}));
    EXPECT_EQ(seen.outcomes[1].szDevice, b);
    EXPECT_EQ(seen.outcomes[1].szVersionBefore, L"1.00");
    EXPECT_EQ(DecideOutcome(seen.outcomes[1]), (Outcome{OutcomeKind::Failed, 0x030302, NotTouched::None}));
    EXPECT_EQ(DecideOutcome(seen.outcomes[2]), (Outcome{OutcomeKind::NotTouched, 0, NotTouched::NotAnswering}));
}

// A multi-printer worker identifies its printer before the first byte: another model gets
// nothing and its line says so; without the restart wait a refused end is a failure.
TEST_F(DeviceOps, AMultiPrinterWorkerChecksItsPrinterAndTheEndsItConfirmed)
{
    struct Outcomes final : IUpdateProgress {
        std::vector<PrinterRecord> outcomes;
        int starts = 0;
        // Adds 1 for a start message and 0 for other types.
        void SendProgress(uintptr_t, uint32_t type, uint32_t) override { starts += type == UP_WORKER_START; }
        void ReportOutcome(uintptr_t, const PrinterRecord& o) override { outcomes.push_back(o); }
    } seen;
    services.progress = &seen;
    auto& other = sims.Add(30, 0x0206, "OTHER");
    auto& refusing = sims.Add(54, kPid54, "REFUSING");
    vumo::sim::FaultPlan plan;
    std::string error;
    ASSERT_TRUE(plan.Add("refuse at 1 cmd 0x8307", error)) << error;
    refusing.plan = &plan;
    Settings("[Package1]\r\nModelName=M54\r\nMainImage=main.bin\r\nMultiPrinter=1\r\nNoRestartWait=1\r\n");
    // The package is made for model 54, so the image would suit the second printer. The first is a
    // model 30 and must be turned away on its identity, before a block is sent.
    Write("main.bin", Image(60000, "3.10", kPid54));
    MultiPrinterWorker(vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path), job.m_szAppDir, services, 7);
    MultiPrinterWorker(vumo::platform::Utf8ToWide(sims.devices.interfaces[1].path), job.m_szAppDir, services, 7);
    ASSERT_EQ(seen.outcomes.size(), 2u);
    EXPECT_EQ(DecideOutcome(seen.outcomes[0]), (Outcome{OutcomeKind::NotTouched, 0, NotTouched::OtherModel}));
    // The record names the model that was found, 30, and not the 54 the package asks for.
    EXPECT_EQ(seen.outcomes[0].dwModelSN, 30u);
    EXPECT_TRUE(other.printer.maint.images.empty());
    EXPECT_EQ(other.printer.maint.blocks, 0);
    // Without the restart wait there is no later check that could notice the old firmware, so the
    // refused end itself has to make this a failure.
    EXPECT_EQ(DecideOutcome(seen.outcomes[1]), (Outcome{OutcomeKind::Failed, 0x10E0, NotTouched::None}));
    EXPECT_EQ(refusing.printer.state.version, "1.00");
    EXPECT_EQ(seen.starts, 1); // only the printer the package is for was worked on
}

TEST_F(DeviceOps, AMultiPrinterWorkerPatchesWithTheTableChosenInTheDialog)
{
    struct Outcomes final : IUpdateProgress {
        std::vector<bool> ok;
        void SendProgress(uintptr_t, uint32_t, uint32_t) override { }
        void ReportOutcome(uintptr_t, const PrinterRecord& o) override
        {
            ok.push_back(DecideOutcome(o).kind == OutcomeKind::Updated);
        }
    } seen;
    services.progress = &seen;
    sims.Add(54, kPid54, "A");
    Settings("[Package1]\r\nModelName=M54\r\nMainImage=main.bin\r\nMultiPrinter=1\r\nMainWait=0\r\nTableChoice=1\r\n");
    // The image reaches beyond 0x68000, the end of the last patched range, so only the table can
    // be the reason for a refusal.
    Write("main.bin", Image(0x70000, "3.10", kPid54));
    // A table too short for its ranges: the download refuses it, so its use shows as a failure.
    Write("small_table.bin", std::vector<BYTE>(1000, 1));
    const std::wstring path = vumo::platform::Utf8ToWide(sims.devices.interfaces[0].path);
    // Both calls go to the same printer with the same package and differ in the table alone. The
    // first is refused and the second updates the printer, which gives false and then true; the
    // order also shows that a refused table leaves the printer usable.
    MultiPrinterWorker(path, job.m_szAppDir, services, 7, Path("small_table.bin"));
    MultiPrinterWorker(path, job.m_szAppDir, services, 7); // no table chosen: the image as it is
    EXPECT_EQ(seen.ok, (std::vector<bool>{false, true}));
    EXPECT_EQ(sims.At(0).printer.state.version, "3.10");
}
