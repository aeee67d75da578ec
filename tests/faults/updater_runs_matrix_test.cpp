// The updater's whole runs in the fault matrix: vumoctl update's (the silent sequence and its
// rendering) and the multi-printer workers', in this process against simulated printers on the
// fake clock, over the dimensions that decide an outcome: the package's switches (rows), when the
// printers run their new firmware (after their own restart, or only after the restart command),
// and the number and kind of printers (columns). A cell checks the rendering written in the
// table, and that "updated" is said of exactly the printers that hold the whole image and report
// the package's version; that the run ends within its bound, frees the I/O right and never asked
// a printer for a second open. The cells are written as JSON beside the other rows'
// ($VUMO_FAULTS_OUT with "-updater-runs" before ".json").
#include "fwupdater/model/multi_printer.h"
#include "tests/faults/cell_process.h"
#include "tests/faults/matrix_cells.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include "tests/unit/fwupdater/package_fixture.h"
#include "tests/unit/fwupdater/sim_device.h"
#include "tools/printer-sim/sim_faults.h"
#include "tools/vumoctl/update_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace vumo::fwupdater;
using namespace vumo::fwupdater::testing;
using vumo::link::BYTE;
namespace faults = vumo::test::faults;

namespace {

// The printers of a column (A is device 1, B device 2) and the package they get.
struct RColumn {
    const char* name;
    int packageModel; // 54, or 26 for the region column
    int printers;     // 1 or 2
    // What is wrong with B (or with A when it is the only one).
    enum Spoil {
        None,
        NeverOpens,
        RefusesBlock,
        RefusesEnd,
        FailsAfterRestart,
        SilentAfterRestart,
        OtherModel,
        OtherRegion
    } spoil;
};
const RColumn kColumns[] = {
    {"one", 54, 1, RColumn::None},
    {"second never opens", 54, 2, RColumn::NeverOpens},
    {"second refuses a block", 54, 2, RColumn::RefusesBlock},
    {"second refuses the end", 54, 2, RColumn::RefusesEnd},
    {"second fails after restart", 54, 2, RColumn::FailsAfterRestart},
    {"second silent after restart", 54, 2, RColumn::SilentAfterRestart},
    {"other model", 54, 1, RColumn::OtherModel},
    {"model 26 other region", 26, 1, RColumn::OtherRegion},
};
constexpr size_t kColumnCount = std::size(kColumns);

// One package (its switches) and the printers' firmware timing; per column the rendering:
// vumoctl "EXIT/OUTCOME/P1;P2" (Pn: each printer's outcome as the JSON gives it, with its code),
// the multi-printer workers "P1;P2" (each worker's line).
struct RRow {
    const char* name;
    const char* settings; // lines added to the package's section
    bool onCommand;       // the printers run their new firmware only after the restart command
    bool multi;           // MultiPrinter: the workers run, one per printer present
    std::array<const char*, kColumnCount> expect;
    // Cells whose result the design gives although a user might expect another: column name,
    // and the reasoning. Their "updated" is checked against the image the printer holds only.
    std::vector<std::pair<const char*, const char*>> parts = {};
};

// Without the restart wait the ends of the targets are all the run asks about.
const char kNoWaitUnseen[] =
    "without the restart wait nothing is asked after the transfer: the printer confirmed every end and holds the "
    "whole image, and a device error or silence after its own restart is not seen by this run";
// A printer that runs new firmware only after the restart command, updated without the
// restart wait: nothing is asked of it after the transfer.
const char kNoWaitOnCommand[] =
    "without the restart wait nothing is asked after the transfer: a printer that confirmed every end holds "
    "the whole image and runs it from its next restart, which this run does not cause";

// clang-format off
const std::vector<RRow>& RTable()
{
    static const std::vector<RRow> rows = {
        {"updater run plain", "", false, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x30302",
            "1/failed/updated;failed 0x10E5",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run plain on command", "", true, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x30302",
            "1/failed/updated;failed 0x10E4",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run NoRestartWait", "NoRestartWait=1\n", false, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "0/updated/updated;updated",
            "0/updated/updated;updated",
            "1/not run/",
            "1/not run/not touched: other region"}, {{"second fails after restart", kNoWaitUnseen}, {"second silent after restart", kNoWaitUnseen}}},
        {"updater run NoRestartWait on command", "NoRestartWait=1\n", true, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "0/updated/updated;updated",
            "0/updated/updated;updated",
            "1/not run/",
            "1/not run/not touched: other region"}, {{"one", kNoWaitOnCommand}, {"second never opens", kNoWaitOnCommand}, {"second refuses a block", kNoWaitOnCommand}, {"second refuses the end", kNoWaitOnCommand}, {"second fails after restart", kNoWaitOnCommand}, {"second silent after restart", kNoWaitOnCommand}}},
        {"updater run NoRestartCommand", "NoRestartCommand=1\n", false, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x30302",
            "1/failed/updated;failed 0x10E5",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run NoRestartCommand on command", "NoRestartCommand=1\n", true, false, {
            "1/failed/failed 0x10E4",
            "1/failed/failed 0x10E4;failed 0x10E3",
            "1/failed/failed 0x10E4;failed 0x10E0",
            "1/failed/failed 0x10E4;failed 0x10E0",
            "1/failed/failed 0x10E4;failed 0x10E4",
            "1/failed/failed 0x10E4;failed 0x10E4",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run FixedDelay", "FixedDelay=1\n", false, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x30302",
            "1/failed/updated;failed 0x10E5",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run FixedDelay on command", "FixedDelay=1\n", true, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x30302",
            "1/failed/updated;failed 0x10E4",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run RefuseDowngrade", "RefuseDowngrade=1\n", false, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x30302",
            "1/failed/updated;failed 0x10E5",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run RefuseDowngrade on command", "RefuseDowngrade=1\n", true, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x30302",
            "1/failed/updated;failed 0x10E4",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run SecondCpu", "SecondCpu=1\nCpu2Image=cpu2.bin\n", false, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E4",
            "1/failed/updated;failed 0x10E4",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run SecondCpu on command", "SecondCpu=1\nCpu2Image=cpu2.bin\n", true, false, {
            "0/updated/updated",
            "1/failed/updated;failed 0x10E3",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E0",
            "1/failed/updated;failed 0x10E4",
            "1/failed/updated;failed 0x10E4",
            "1/not run/",
            "1/not run/not touched: other region"}},
        {"updater run MultiPrinter", "MultiPrinter=1\n", false, true, {
            "updated",
            "updated;not touched: not answering",
            "updated;failed 0x10E0",
            "updated;failed 0x10E0",
            "updated;failed 0x30302",
            "updated;failed 0x10E5",
            "not touched: other model",
            "not touched: other region"}},
        {"updater run MultiPrinter on command", "MultiPrinter=1\n", true, true, {
            "updated",
            "updated;not touched: not answering",
            "updated;failed 0x10E0",
            "updated;failed 0x10E0",
            "updated;failed 0x30302",
            "updated;failed 0x10E4",
            "not touched: other model",
            "not touched: other region"}},
    };
    return rows;
}
// clang-format on

struct RCell {
    size_t row, column;
};
std::string RCellName(const RCell& c)
{
    return faults::CellNameOf(std::string(RTable()[c.row].name) + "_" + kColumns[c.column].name, 0);
}
void PrintTo(const RCell& c, std::ostream* os)
{
    *os << RCellName(c);
}
std::vector<RCell> RCells()
{
    std::vector<RCell> cells;
    for (size_t r = 0; r < RTable().size(); ++r)
        for (size_t c = 0; c < kColumnCount; ++c) cells.push_back({r, c});
    return cells;
}

std::vector<faults::CellRecord>& RResults()
{
    static std::vector<faults::CellRecord> r;
    return r;
}

class RunsReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        const std::string out = faults::SuiteJsonPath("-updater-runs");
        if (RResults().empty() || out.empty()) return;
        std::vector<std::string> columns, rows;
        for (const RColumn& c : kColumns) columns.push_back(c.name);
        for (const RRow& r : RTable()) rows.push_back(r.name);
        faults::WriteMatrixJson(out, columns, rows, RResults());
    }
};
const auto* const g_runsReport = ::testing::AddGlobalTestEnvironment(new RunsReport);

// A printer's outcome as the renderings give it: the word, and the code of a failure.
std::string Rendered(const std::string& outcome, unsigned long error)
{
    char code[24] = "";
    if (outcome == "failed") std::snprintf(code, sizeof code, " 0x%lX", error);
    return outcome + code;
}


class UpdaterRunFaults : public PackageDir, public ::testing::WithParamInterface<RCell> {
public:
    static faults::CellPool<RCell>& Pool();
    static void TearDownTestSuite() { Pool().Stop(); }

protected:
    // Runs one cell (in the suite's worker process): what it got, what is wrong, its time on
    // the fake clock and whether it was slow there.
    void Body(const RCell& cell, std::vector<std::string>& fields);
};

void UpdaterRunFaultsLeaked(const RCell& cell)
{
    for (auto& cr : RResults())
        if (cr.name == RCellName(cell)) faults::MarkLeaked(cr, RCellName(cell));
}

faults::CellPool<RCell>& UpdaterRunFaults::Pool()
{
    static faults::CellPool<RCell> pool(faults::RunInOwnFixture<UpdaterRunFaults, RCell>, UpdaterRunFaultsLeaked);
    return pool;
}

constexpr uint64_t kBoundS = 3600;

void UpdaterRunFaults::Body(const RCell& cell, std::vector<std::string>& fields)
{
    const RRow& row = RTable()[cell.row];
    const RColumn& col = kColumns[cell.column];
    const bool region = col.spoil == RColumn::OtherRegion;
    const uint16_t pid = region ? 0x0109 : 0x000B;

    // The package: the main image 3.10 (model 26: of the NA region), a second processor's image.
    ImageHeader h;
    h.pid = pid;
    h.version = "3.10";
    h.waitA = h.waitB = 2;
    std::vector<BYTE> img = MakeImage(70000, {h});
    for (size_t i = 0x1100; i < img.size(); ++i) img[i] = BYTE(i * 13);
    img[62] = 3;
    Write("main.bin", img);
    std::vector<BYTE> cpu2(300, 0x5C);
    std::memcpy(cpu2.data() + 70, "C201", 4);
    Write("cpu2.bin", cpu2);
    Settings("[Package1]\nMainImage=main.bin\nModelName=M" + std::to_string(col.packageModel) + "\nMainWait=0\n" +
             row.settings);

    vumo::test::FakeClock clock;
    SimDevices sims{clock};
    vumo::test::MutexLog mutexes;
    vumo::test::FakeRegistry registry;
    vumo::sim::FaultPlan plan;
    std::vector<SimDevice*> printers;
    for (int i = 0; i < col.printers; ++i) {
        const bool other = col.spoil == RColumn::OtherModel;
        SimDevice& p = sims.Add(other ? 30 : col.packageModel, other ? 0x0206 : pid, i ? "B" : "A");
        p.printer.state.version = region ? "3.00" : "1.00";
        if (region) p.printer.state.region = 2; // CN1
        p.printer.maint.restartCommand = true;
        p.printer.maint.firmwareOnCommand = row.onCommand;
        p.exclusive = !row.multi; // a Linux USB printer for vumoctl
        printers.push_back(&p);
    }
    SimDevice& spoilt = *printers.back();
    std::string error;
    switch (col.spoil) {
    case RColumn::NeverOpens: spoilt.offlineUntil = uint64_t(1) << 50; break;
    case RColumn::RefusesBlock: spoilt.printer.maint.rejectBlock = 1; break;
    case RColumn::RefusesEnd:
        ASSERT_TRUE(plan.Add("refuse at 1 cmd 0x8307", error)) << error;
        spoilt.plan = &plan;
        break;
    case RColumn::FailsAfterRestart: spoilt.printer.maint.errorAfterRestart = 0x030302; break;
    case RColumn::SilentAfterRestart: spoilt.printer.maint.silentAfterRestart = true; break;
    default: break;
    }

    const uint64_t t0 = clock.NowMs();
    std::string got;
    std::vector<std::string> said; // per printer: its rendered outcome ("" when none was said)
    if (!row.multi) {
        // vumoctl update: the silent sequence, its outcome and each printer's as --json gives them.
        vumoctl::UpdateRunServices s;
        s.device.link = sims.LinkServices(mutexes, registry);
        s.clock = &clock;
        s.display = nullptr;
        vumoctl::Output out;
        const int status = vumoctl::RunUpdateWith(dir.string(), "", true, s, out);
        const nlohmann::json j = nlohmann::json::parse(out.Json());
        got = std::to_string(status) + "/" + j.value("outcome", "?") + "/";
        const auto& list = j.at("printers");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string one = Rendered(list[i].value("outcome", "?"), list[i].value("error", 0ul));
            got += (i ? ";" : "") + one;
            said.push_back(one);
        }
    } else {
        struct Lines final : IUpdateProgress {
            std::vector<PrinterRecord> records;
            void SendProgress(uintptr_t, uint32_t, uint32_t) override { }
            void ReportOutcome(uintptr_t, const PrinterRecord& r) override { records.push_back(r); }
        } lines;
        UpdateDeviceServices s;
        s.link = sims.LinkServices(mutexes, registry);
        s.progress = &lines;
        for (const auto& itf : sims.devices.interfaces)
            MultiPrinterWorker(vumo::platform::Utf8ToWide(itf.path), vumo::platform::Utf8ToWide(dir.string()), s, 7);
        for (size_t i = 0; i < lines.records.size(); ++i) {
            const Outcome o = DecideOutcome(lines.records[i]);
            const std::string one = Rendered(OutcomeWords(o), o.dwError);
            got += (i ? ";" : "") + one;
            said.push_back(one);
        }
    }

    faults::CellRecord cr;
    cr.row = cell.row;
    cr.column = cell.column;
    cr.name = RCellName(cell);
    cr.expected = row.expect[cell.column];
    cr.got = got;
    cr.seconds = double(clock.NowMs() - t0) / 1000.0;
    cr.slow = clock.NowMs() - t0 > kBoundS * 1000;
    const char* part = nullptr;
    for (const auto& [name, why] : row.parts)
        if (std::string(name) == col.name) part = why;
    cr.part = part ? part : "";

    std::string why;
    auto add = [&](const std::string& w) { why += (why.empty() ? "" : ", ") + w; };
    if (cr.got != cr.expected) add("result");
    // "updated" exactly of the printers that hold the whole image and report the package's
    // version and no device error (a prescribed cell: hold the image and took its end).
    for (size_t i = 0; i < printers.size(); ++i) {
        const auto& m = printers[i]->printer.maint;
        const bool holds = m.images.count(2) && m.images.at(2) == img;
        // It reports the version, and neither stays silent nor reports a device error.
        const bool reports =
            printers[i]->printer.state.version == "3.10" && !m.silent && !(printers[i]->printer.state.status[1] & 0x02);
        const auto& h = printers[i]->printer.history;
        const bool tookEnd = std::find(h.begin(), h.end(), std::string("0x8307")) != h.end();
        const bool updated = holds && (reports || (part && tookEnd));
        const bool saidUpdated = i < said.size() && said[i] == "updated";
        if (saidUpdated != updated)
            add("printer " + std::to_string(i + 1) + (saidUpdated ? " said updated" : " not said updated") +
                " (holds " + (holds ? "the image" : "no whole image") + ", version " +
                printers[i]->printer.state.version + ")");
        if (printers[i]->refusedOpens) add("a second open while one was held");
    }
    if (mutexes.held != 0) add("I/O right held");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", cr.seconds);
    fields = {cr.got, why, seconds, cr.slow ? "1" : "0"};
}

TEST_P(UpdaterRunFaults, Cell)
{
    const RCell& cell = GetParam();
    const RRow& row = RTable()[cell.row];
    faults::CellRecord cr;
    cr.row = cell.row;
    cr.column = cell.column;
    cr.name = RCellName(cell);
    cr.expected = row.expect[cell.column];
    const char* part = nullptr;
    for (const auto& [name, why] : row.parts)
        if (std::string(name) == kColumns[cell.column].name) part = why;
    cr.part = part ? part : "";
    const auto run = Pool().Run(cell, faults::kFakeClockCellBoundSec);
    faults::TakeRun(run, cr.got, cr.why, cr.seconds, cr.slow);
    cr.wrong = !cr.why.empty();
    RResults().push_back(cr);
    EXPECT_FALSE(cr.wrong) << cr.name << ": expected " << cr.expected << ", got " << cr.got << ": " << cr.why;
    EXPECT_FALSE(cr.slow) << cr.name << " took " << cr.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(UpdaterRuns, UpdaterRunFaults, ::testing::ValuesIn(RCells()),
                         [](const ::testing::TestParamInfo<RCell>& i) { return RCellName(i.param); });

} // namespace
