// The updater's rows of the fault matrix: each download runs in this process against a
// simulated printer on the fake clock (tests/unit/fwupdater/sim_device.h), with one rule of
// printer-sim's fault plan at each frame of the download's exchange: the announcement, the
// blocks, the end, the restart and the check of the printer after it. A cell checks the result
// and error code written in the table, that a success is backed by the printer (it holds the
// whole image and reports the package's version after its restart), that the download ends
// within its bound on the fake clock and that the I/O right is free afterwards. The cells are
// written as JSON beside the other rows' ($VUMO_FAULTS_OUT with "-updater" before ".json");
// scripts/faults prints them in the same matrix.
#include "fwupdater/model/update_device.h"
#include "tests/support/fake_registry.h"
#include "tests/faults/matrix_cells.h"
#include "tests/support/link_transcript.h"
#include "tests/unit/fwupdater/package_fixture.h"
#include "tests/unit/fwupdater/sim_device.h"
#include "tools/printer-sim/sim_faults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace vumo::fwupdater;
using namespace vumo::fwupdater::testing;
using vumo::link::BYTE;
using vumo::link::DWORD;

namespace {

// The fault columns, shared with the other in-process rows.
using UFault = vumo::test::faults::SimFaultColumn;
constexpr const auto& kUFaults = vumo::test::faults::kSimFaultColumns;
constexpr size_t kUFaultCount = vumo::test::faults::kSimFaultColumnCount;

// One download: the printer, its image and the expected "R/CODE" per column (R: 1 when
// DownloadImage answers true; CODE: m_dwLastError), "V|k:W" for W at frame k.
// The operation of a row: the main image download, or a maintenance operation around it.
enum class UOp { Download, DeviceData, MarkDone, ParamFile, CardFlag };

struct URow {
    const char* op;
    int model;
    uint16_t pid;
    const char* version;
    size_t imageSize;
    BYTE target;     // where the simulated printer keeps the main image
    WORD wait;       // restart wait (s)
    int frames;      // frames of the fault-free exchange
    uint64_t boundS; // the download ends within this on the fake clock
    const char* expect[kUFaultCount];
    // Cells whose result the download's design gives although a user might expect another:
    // "fault" or "fault:step", and the line of reasoning. Their success is not checked against
    // the printer's image.
    std::vector<std::pair<const char*, const char*>> parts;
    bool partBlocks = false; // the package holds the model's built-in part 0 and part 1 blocks
    UOp run = UOp::Download;
};

// The older protocol's blocks are frames without answers: the printer that drops the second or
// third one (the header, in the first, intact) says nothing, and the check after the restart
// can only go by the version it then reports, which this simulated printer takes from the
// header. A lost first block or a refused end is caught: the printer then comes back with its
// old version.
const char kOlderLostBlock[] =
    "0x8301 blocks are unanswered frames: a dropped middle block is seen only by the printer, and "
    "the printer reports the new version after its restart, so the download is taken as done";

const char kCounterUnread[] =
    "an update counter that cannot be read is written as 1: the mark is cleared and the count restarts, "
    "so the operation answers true";

// clang-format off
const std::vector<URow>& UTable()
{
    static const std::vector<URow> rows = {
        // 0x0400 ready, 0x8305 x5, 0x0400 x2 (pauses), 0x8306 target 2, 0x0400, 0x8308 x6
        // (three blocks, header and data), 0x8307, then after the restart 0x0400 x7 (the check
        // and the ready waits), 0x0100 0x8009 (the version), 0x0301 (the restart command).
        {"updater download newer", 54, 0x000B, "3.10", 130000, 2, 2, 27, 2400,
         {"1/0",
          "0/0x10E0|16:0/0|17:0/0|18:0/0|19:0/0|20:0/0|21:0/0|22:0/0x10E4|23:0/0x10E4|24:0/0x10E4|25:0/0x10E4|26:0/0x10E4|27:1/0",
          "0/0x10E0|1:1/0|16:0/0|17:0/0x10E4|18:1/0|19:1/0|20:0/0|21:0/0|22:1/0|23:1/0|24:1/0|25:0/0x10E4|26:0/0x10E4|27:1/0",
          "0/0x10E0|1:0/0x10E3|16:0/0|17:0/0|18:0/0|19:0/0|20:0/0|21:0/0|22:0/0x10E4|23:0/0x10E4|24:0/0x10E4|25:0/0x10E4|26:0/0x10E4|27:1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|21:0/0|25:0/0x10E4|26:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|21:0/0|25:0/0x10E4|26:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|21:0/0|25:0/0x10E4|26:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|21:0/0|25:0/0x10E4|26:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|15:0/0x10E0|21:0/0|25:0/0x10E4|26:0/0x10E4",
          "1/0|8:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|15:0/0x10E0|20:0/0|21:0/0|25:0/0x10E4|26:0/0x10E4",
          "1/0",
          "1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|15:0/0x10E0|16:0/0|17:0/0x10E4|21:0/0|25:0/0x10E4|26:0/0x10E4"},
         {}},
        // 0x0400 ready, 0x8400, 0x8301 x3 (unanswered blocks), 0x8401, then after the restart
        // 0x0400 x7, 0x0100 (the version), 0x0301.
        {"updater download older", 5, 0x0101, "2.00", 130000, 2, 2, 15, 1500,
         {"1/0",
          "0/0|1:0/0x10E0|2:0/0x10E0|11:0/0x10E4|12:0/0x10E4|13:0/0x10E4|14:0/0x10E4|15:1/0",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E4|6:0/0x10E4|9:0/0|10:0/0|14:0/0x10E4",
          "0/0|1:0/0x10E3|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|11:0/0x10E4|12:0/0x10E4|13:0/0x10E4|14:0/0x10E4|15:1/0",
          "1/0|2:0/0x10E0|10:0/0|14:0/0x10E4",
          "1/0|2:0/0x10E0|10:0/0|14:0/0x10E4",
          "1/0|2:0/0x10E0|10:0/0|14:0/0x10E4",
          "1/0|2:0/0x10E0|10:0/0|14:0/0x10E4",
          "1/0|2:0/0x10E0|10:0/0|14:0/0x10E4",
          "1/0|2:0/0x10E0|9:0/0|10:0/0|14:0/0x10E4",
          "1/0",
          "1/0",
          "1/0|2:0/0x10E0|3:0/0x10E4|6:0/0x10E4|10:0/0|14:0/0x10E4"},
         {{"refuse:4", kOlderLostBlock}, {"refuse:5", kOlderLostBlock}}},
        // A newer model without two-phase blocks: 0x8308 x3, one frame per block.
        {"updater download one-phase", 30, 0x0206, "3.20", 130000, 2, 2, 24, 2400,
         {"1/0",
          "0/0x10E0|14:0/0|15:0/0|16:0/0|17:0/0|18:0/0|19:0/0x10E4|20:0/0x10E4|21:0/0x10E4|22:0/0x10E4|23:0/0x10E4|24:1/0",
          "0/0x10E0|1:1/0|14:0/0x10E4|15:1/0|16:1/0|17:0/0|18:0/0|19:1/0|20:1/0|21:1/0|22:0/0x10E4|23:0/0x10E4|24:1/0",
          "0/0x10E0|1:0/0x10E3|14:0/0|15:0/0|16:0/0|17:0/0|18:0/0|19:0/0x10E4|20:0/0x10E4|21:0/0x10E4|22:0/0x10E4|23:0/0x10E4|24:1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|18:0/0|22:0/0x10E4|23:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|18:0/0|22:0/0x10E4|23:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|18:0/0|22:0/0x10E4|23:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|18:0/0|22:0/0x10E4|23:0/0x10E4",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|18:0/0|22:0/0x10E4|23:0/0x10E4",
          "1/0|8:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|17:0/0|18:0/0|22:0/0x10E4|23:0/0x10E4",
          "1/0",
          "1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E4|18:0/0|22:0/0x10E4|23:0/0x10E4"},
         {}},
        // Model 68's built-in part blocks: targets 0 and 1 (one block each) before the image
        // (two blocks); every 0x8306 is followed by a pause. Busy for ever runs each of the
        // pauses and ready waits into its five-minute limit: the longest row.
        {"updater download part blocks", 68, 0x0502, "4.00", 70000, 2, 2, 34, 3000,
         {"1/0",
          "0/0x10E0|24:0/0|25:0/0|26:0/0|27:0/0|28:0/0|29:0/0|30:0/0x10E4|31:0/0x10E4|32:0/0x10E4|33:0/0x10E4|34:1/0",
          "0/0x10E0|1:1/0|24:0/0|25:0/0x10E4|26:1/0|27:1/0|28:0/0|29:0/0|30:1/0|31:1/0|32:1/0|33:0/0x10E4|34:1/0",
          "0/0x10E0|1:0/0x10E3|24:0/0|25:0/0|26:0/0|27:0/0|28:0/0|29:0/0|30:0/0x10E4|31:0/0x10E4|32:0/0x10E4|33:0/0x10E4|34:1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|13:0/0x10E0|15:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|29:0/0|33:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|13:0/0x10E0|15:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|29:0/0|33:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|13:0/0x10E0|15:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|29:0/0|33:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|13:0/0x10E0|15:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|29:0/0|33:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|13:0/0x10E0|15:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|29:0/0|33:0/0x10E4",
          "1/0|6:0/0x10E0|7:0/0x10E0|8:0/0x10E0|9:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|15:0/0x10E0|18:0/0x10E0|19:0/0x10E0|20:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|28:0/0|29:0/0|33:0/0x10E4",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|24:0/0|25:0/0x10E4|29:0/0|33:0/0x10E4"},
         {}, true},
        // 0x8000 (the device state record), 0x8702 (kind), 0xE028 x4 (three pieces of 512
        // bytes or less, then the empty one that ends the read).
        {"updater device data", 54, 0x000B, "", 0, 0, 0, 6, 60,
         {"1/0", "0/0|6:1/0", "0/0|6:1/0", "0/0|6:1/0", "0/0|6:1/0", "0/0|6:1/0", "0/0|6:1/0", "0/0|6:1/0",
          "0/0|6:1/0", "0/0|6:1/0", "1/0", "1/0", "0/0|6:1/0"},
         {}, false, UOp::DeviceData},
        // 0x8409 (mark 262 = 0), 0x8408 (counter 261), 0x8409 (counter + 1).
        {"updater update mark", 50, 0x0309, "", 0, 0, 0, 3, 60,
         {"1/0", "0/0", "0/0", "0/0", "0/0|2:1/0", "0/0|2:1/0", "0/0|2:1/0", "0/0|2:1/0", "0/0|2:1/0", "0/0", "1/0",
          "1/0", "0/0|2:1/0"},
         {{"short:2", kCounterUnread}, {"lead:2", kCounterUnread}, {"length:2", kCounterUnread},
          {"random:2", kCounterUnread}, {"late:2", kCounterUnread}, {"refuse:2", kCounterUnread}},
         false, UOp::MarkDone},
        // 0x8409 x3, one per byte of the file.
        {"updater parameter file", 54, 0x000B, "", 0, 0, 0, 3, 60,
         {"1/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/0", "1/0", "0/0"},
         {}, false, UOp::ParamFile},
        // 0x8407 (parameter 55 = 1: the main image's byte 62 is '7').
        {"updater card flag", 59, 0xA300, "", 0, 0, 0, 1, 60,
         {"1/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/0", "1/0", "0/0"},
         {}, false, UOp::CardFlag},
    };
    return rows;
}
// clang-format on

// The maintenance rows: what the printer holds and what the operation must leave there.
const std::vector<BYTE> kParamFile = {0x11, 0x22, 0x33};
constexpr uint16_t kParamFileAt = 0x0A1F;
constexpr BYTE kCounterBefore = 7; // update counter at 261 before MarkUpdate(false)

std::vector<BYTE> DeviceDataBlock()
{
    std::vector<BYTE> block(1200);
    for (size_t i = 0; i < block.size(); ++i) block[i] = BYTE(i * 3);
    block.push_back(101);
    BYTE sum = 0;
    for (BYTE b : block) sum = BYTE(sum + b);
    block.push_back(BYTE(BYTE(~sum) - 101));
    return block;
}

struct UCell {
    size_t row;
    size_t fault;
    int step;
};
std::string UCellName(const UCell& c);
void PrintTo(const UCell& c, std::ostream* os)
{
    *os << UCellName(c);
}

std::vector<UCell> UpdaterCells()
{
    return vumo::test::faults::SimCells<UCell>(UTable());
}

std::string UCellName(const UCell& c)
{
    return vumo::test::faults::CellNameOf(std::string(UTable()[c.row].op) + "_" + kUFaults[c.fault].name, c.step);
}

std::string UExpected(const UCell& c)
{
    return vumo::test::faults::ExpectedAt(UTable()[c.row].expect[c.fault], c.step);
}

const char* UPartNote(const UCell& c)
{
    return vumo::test::faults::PartNoteOf(UTable()[c.row], c.fault, c.step);
}

struct UResult {
    UCell cell;
    bool wrong = false, slow = false;
    std::string expected, got, why;
    double seconds = 0; // on the fake clock
};
std::vector<UResult>& UResults()
{
    static std::vector<UResult> r;
    return r;
}

class UpdaterReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        const auto& results = UResults();
        const std::string out = vumo::test::faults::SuiteJsonPath("-updater");
        if (results.empty() || out.empty()) return;
        std::vector<std::string> columns, rows;
        for (const UFault& f : kUFaults) columns.push_back(f.name);
        for (const URow& r : UTable()) rows.push_back(std::string(r.op) + "/usb");
        std::vector<vumo::test::faults::CellRecord> cells;
        for (const auto& cr : results) {
            const char* part = UPartNote(cr.cell);
            cells.push_back({cr.cell.row, cr.cell.fault, cr.cell.step, UCellName(cr.cell), cr.expected, cr.got, cr.why,
                             part ? part : "", cr.wrong, cr.slow, cr.seconds});
        }
        vumo::test::faults::WriteMatrixJson(out, columns, rows, cells);
    }
};
const auto* const g_updaterReport = ::testing::AddGlobalTestEnvironment(new UpdaterReport);

class UpdaterFaults : public PackageDir, public ::testing::WithParamInterface<UCell> { };

TEST_P(UpdaterFaults, Cell)
{
    const UCell& cell = GetParam();
    const URow& row = UTable()[cell.row];

    vumo::test::FakeClock clock;
    SimDevices sims{clock};
    vumo::test::MutexLog mutexes;
    vumo::test::FakeRegistry registry;
    CUpdateJob job;
    Point(job);
    UpdateDeviceServices s;
    s.link.clock = &clock;
    s.link.deviceFiles = sims.Files();
    s.link.deviceEnum = &sims.devices;
    s.link.namedMutexes = mutexes.Factory();
    s.link.registry = &registry;
    s.link.osVersionCode = 15;
    CUpdateDevice ops(job, s);

    SimDevice& p = sims.Add(row.model, row.pid, "A");
    ImageHeader h;
    h.pid = row.pid;
    h.version = row.version;
    std::vector<BYTE> img;
    if (row.run == UOp::Download) {
        img = MakeImage(row.imageSize, {h});
        for (size_t i = 0x1100; i < img.size(); ++i) img[i] = BYTE(i * 13);
        Write("main.bin", img);
    }
    const std::vector<BYTE> part0(PART0_BLOCK_SIZE_M68, 0x68), part1(PART1_BLOCK_SIZE, 0x61);
    if (row.partBlocks) {
        Write("M68Part0.bin", part0);
        Write("M68Part1.bin", part1);
    }
    job.m_dwModelSN = job.m_dwOpenModelSN = DWORD(row.model);
    job.m_bNewProtocol = row.model >= 19;

    vumo::sim::FaultPlan plan;
    if (cell.fault != 0) {
        const std::string spec = vumo::test::faults::SimFaultSpec(kUFaults[cell.fault], cell.step);
        std::string error;
        ASSERT_TRUE(plan.Add(spec, error)) << spec << ": " << error;
        p.plan = &plan;
    }

    const std::vector<BYTE> deviceData = DeviceDataBlock();
    auto& maint = p.printer.maint;
    maint.deviceData = deviceData;
    maint.deviceDataKind = 'Q';
    maint.params[261] = kCounterBefore;
    maint.params[262] = 1;
    Write("ee.bin", kParamFile);
    if (row.run == UOp::CardFlag) {
        std::vector<BYTE> card(100, 0);
        card[62] = '7';
        Write("main.bin", card);
        job.m_szMainImage = Path("main.bin");
    }
    job.m_bEepromFile = row.run == UOp::ParamFile;
    job.m_wEepromAddr = kParamFileAt;
    job.m_szEepromFile = Path("ee.bin");

    const uint64_t t0 = clock.NowMs();
    bool ok = false;
    switch (row.run) {
    case UOp::Download:
        ok = ops.DownloadImage(DWORD(row.model), DWORD(row.model), Path("main.bin"), L"", 0, row.wait, IMAGE_KIND_MAIN);
        break;
    case UOp::DeviceData: ok = ops.ReadDeviceData(); break;
    case UOp::MarkDone: ok = ops.MarkUpdate(false); break;
    case UOp::ParamFile: ok = ops.WriteEepromFile(); break;
    case UOp::CardFlag: ok = ops.WriteCardFlag(); break;
    }
    UResult cr;
    cr.cell = cell;
    cr.expected = UExpected(cell);
    cr.seconds = double(clock.NowMs() - t0) / 1000.0;
    cr.got =
        std::string(ok ? "1" : "0") + "/" + (job.m_dwLastError ? vumo::test::faults::HexCode(job.m_dwLastError) : "0");
    cr.slow = clock.NowMs() - t0 > row.boundS * 1000;

    std::string why;
    auto add = [&](const std::string& w) { why += (why.empty() ? "" : ", ") + w; };
    const size_t slash = cr.expected.find('/');
    const bool wantOk = std::atoi(cr.expected.substr(0, slash).c_str()) == 1;
    const unsigned long wantCode = std::strtoul(cr.expected.substr(slash + 1).c_str(), nullptr, 0);
    if (ok != wantOk || job.m_dwLastError != wantCode) add("result");
    const auto holds = [&](int target, const std::vector<BYTE>& data) {
        return p.printer.maint.images.count(target) && p.printer.maint.images.at(target) == data;
    };
    if (row.run == UOp::Download) {
        const bool whole = holds(row.target, img) && (!row.partBlocks || (holds(0, part0) && holds(1, part1)));
        const bool version = p.printer.state.version == row.version;
        if (ok && !(whole && version) && !UPartNote(cell))
            add(std::string("success without the effect (") + (whole ? "" : "image not whole") +
                (whole || version ? "" : ", ") + (version ? "" : "version " + p.printer.state.version) + ")");
    } else if (ok && !UPartNote(cell)) {
        // What a success promises: the block as the printer holds it, the mark cleared and the
        // counter counted on, every byte of the file written.
        bool done = false;
        switch (row.run) {
        case UOp::Download: break;
        case UOp::DeviceData: done = job.m_bHaveDeviceData && job.m_pDeviceData == deviceData; break;
        case UOp::MarkDone: done = maint.params[262] == 0 && maint.params[261] == kCounterBefore + 1; break;
        case UOp::CardFlag: done = maint.params[55] == 1; break;
        case UOp::ParamFile:
            done = true;
            for (size_t i = 0; i < kParamFile.size(); ++i)
                done = done && maint.params[uint16_t(kParamFileAt + i)] == kParamFile[i];
            break;
        }
        if (!done) add("success without the effect");
    }
    if (cell.fault == 0 && p.frames != row.frames) add("exchange of " + std::to_string(p.frames) + " frames");
    if (cell.fault != 0 && plan.Fired() != 1) add("fault never fired");
    if (mutexes.held != 0) add("I/O right held");
    cr.wrong = !why.empty();
    if (cr.wrong || std::getenv("VUMO_FAULTS_HISTORY")) {
        std::string h;
        for (const auto& e : p.printer.history) h += (h.empty() ? "" : " ") + e;
        if (h.size() > 600) h.replace(600, std::string::npos, "...");
        why += " [frames: " + h + "]";
    }
    cr.why = why;
    UResults().push_back(cr);

    EXPECT_TRUE(why.empty()) << UCellName(cell) << ": expected " << cr.expected << ", got " << cr.got << ": " << why;
    EXPECT_FALSE(cr.slow) << UCellName(cell) << " took " << cr.seconds << " s on the fake clock";
}

INSTANTIATE_TEST_SUITE_P(Updater, UpdaterFaults, ::testing::ValuesIn(UpdaterCells()),
                         [](const ::testing::TestParamInfo<UCell>& i) { return UCellName(i.param); });

} // namespace
