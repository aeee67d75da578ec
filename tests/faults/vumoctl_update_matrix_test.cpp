// vumoctl update's rows of the fault matrix: the command's whole run (package read, the silent
// sequence, the wait for the printer after its final restart and the check of its version)
// in this process against a simulated printer on the fake clock, with one rule of printer-sim's
// fault plan at each frame: the identification, the download, the restart wait and the check,
// and the final wait for the printer. A cell checks the exit status, outcome and lastError
// written in the table, that exit status 0 is backed by the printer (it holds the whole image
// and reports the package's version), that the run ends within its bound on the fake clock (the
// two-minute wait included), that the I/O right is free afterwards and that the printer, which
// refuses a second open as a Linux USB printer does, was never asked for one. The cells are
// written as JSON beside the other rows' ($VUMO_FAULTS_OUT with "-vumoctl-update" before ".json").
#include "tests/faults/cell_process.h"
#include "tests/faults/matrix_cells.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include "tests/unit/fwupdater/package_fixture.h"
#include "tests/unit/fwupdater/sim_device.h"
#include "tools/printer-sim/sim_faults.h"
#include "tools/vumoctl/update_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

using namespace vumo::fwupdater;
using namespace vumo::fwupdater::testing;
using vumo::link::BYTE;
namespace faults = vumo::test::faults;

namespace {

constexpr size_t kColumns = faults::kSimFaultColumnCount;

// One update: the package's model and main image with its version, the printer (restarting on
// the restart command, 3 s), and per column the expected "EXIT/OUTCOME/LASTERROR" ("V|k:W" for W
// at frame k).
struct VRow {
    const char* op;
    int model;
    uint16_t pid;
    const char* version;
    size_t imageSize;
    int printerModel; // the connected printer
    uint16_t printerPid;
    const char* printerVersion;
    bool secondary;  // the package has a secondary image (targets 0 and 1 before the main image)
    int frames;      // frames of the fault-free run
    uint64_t boundS; // the run ends within this on the fake clock
    const char* expect[kColumns];
    // Cells whose result the update's design gives although a user might expect another:
    // "fault" or "fault:step", and the line of reasoning.
    std::vector<std::pair<const char*, const char*>> parts;
};

// The older protocol's blocks are frames without answers: a printer that drops the second or
// third one says nothing, and comes back reporting the version of the header it got in the
// first.
const char kOlderLostBlock[] =
    "the printer lacks the effect (the image is not whole), which the host cannot see: 0x8301 blocks are unanswered frames: a dropped middle block is seen only by the printer, which comes back "
    "reporting the new version, so the download and vumoctl take it as updated";
// The identification's result is not checked: a version that was not read is older than any.
const char kUnreadVersion[] =
    "a failed identity read leaves the printer's version empty, older than any package: an up-to-date printer "
    "whose identification was lost is sent the package again (and one gone or silent fails as an older one does)";

// clang-format off
const std::vector<VRow>& VTable()
{
    static const std::vector<VRow> rows = {
        // 0x0100 0x8009 twice (the identification of the open and of the run), the download as
        // the updater's newer row has it (0x0400, 0x8305 x5, 0x0400 x2, 0x8306, 0x0400, 0x8308
        // x6, 0x8307, 0x0400 x7), 0x0301 (the restart command: the printer is away for 3 s) and
        // 0x0100 0x8009 (its version once it is back: what confirms the update), 0x0400 (its state).
        {"vumoctl update newer", 54, 0x000B, "3.10", 130000, 54, 0x000B, "1.00", false, 32, 2400,
         {"0/updated/0",
          "1/failed/0x10E0|1:1/failed/0x10E6|2:1/failed/0x10E6|3:1/failed/0x10E6|4:1/failed/0x10E6|5:1/failed/0x10E6|22:1/failed/0x10E5|23:1/failed/0x10E5|24:1/failed/0x10E5|25:1/failed/0x10E5|26:1/failed/0x10E4|27:1/failed/0x10E4|28:1/failed/0x10E4|29:1/failed/0x10E4|30:1/failed/0x10E4|31:1/failed/0x10E4|32:0/updated/0",
          "1/failed/0x10E0|1:0/updated/0|2:0/updated/0|3:0/updated/0|4:0/updated/0|5:0/updated/0|22:0/updated/0|23:0/updated/0|24:1/failed/0x10E5|25:1/failed/0x10E5|26:0/updated/0|27:0/updated/0|28:0/updated/0|29:0/updated/0|30:0/updated/0|31:0/updated/0|32:0/updated/0",
          "1/failed/0x10E0|1:1/failed/0x10E3|2:1/failed/0x10E3|3:1/failed/0x10E3|4:1/failed/0x10E3|5:1/failed/0x10E3|22:1/failed/0x10E5|23:1/failed/0x10E5|24:1/failed/0x10E5|25:1/failed/0x10E5|26:1/failed/0x10E4|27:1/failed/0x10E4|28:1/failed/0x10E4|29:1/failed/0x10E4|30:1/failed/0x10E4|31:1/failed/0x10E4|32:0/updated/0",
          "0/updated/0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|25:1/failed/0x10E5",
          "0/updated/0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|25:1/failed/0x10E5",
          "0/updated/0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|25:1/failed/0x10E5",
          "0/updated/0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|25:1/failed/0x10E5",
          "0/updated/0|13:1/failed/0x10E0|15:1/failed/0x10E0|16:1/failed/0x10E0|17:1/failed/0x10E0|18:1/failed/0x10E0|19:1/failed/0x10E0|20:1/failed/0x10E0|21:1/failed/0x10E0|25:1/failed/0x10E5",
          "0/updated/0|12:1/failed/0x10E0|13:1/failed/0x10E0|14:1/failed/0x10E0|15:1/failed/0x10E0|16:1/failed/0x10E0|17:1/failed/0x10E0|18:1/failed/0x10E0|19:1/failed/0x10E0|20:1/failed/0x10E0|21:1/failed/0x10E0|24:1/failed/0x10E5|25:1/failed/0x10E5",
          "0/updated/0",
          "0/updated/0",
          "0/updated/0|13:1/failed/0x10E0|15:1/failed/0x10E0|16:1/failed/0x10E0|17:1/failed/0x10E0|18:1/failed/0x10E0|19:1/failed/0x10E0|20:1/failed/0x10E0|21:1/failed/0x10E0|25:1/failed/0x10E5"}, {}},
        // 0x0100 twice, 0x0400, 0x8400, 0x8301 x3 (unanswered blocks), 0x8401, 0x0400 x7,
        // 0x0301, 0x0100 (the version once the printer is back), 0x0400 (its state).
        {"vumoctl update older", 10, 0x0201, "2.00", 130000, 10, 0x0201, "1.00", false, 18, 1500,
         {"0/updated/0",
          "1/failed/0x10E0|1:1/failed/0x10E6|2:1/failed/0x10E6|3:1/failed/0x10E6|9:1/failed/0x10E5|10:1/failed/0x10E5|11:1/failed/0x10E5|12:1/failed/0x10E5|13:1/failed/0x10E4|14:1/failed/0x10E4|15:1/failed/0x10E4|16:1/failed/0x10E4|17:1/failed/0x10E4|18:0/updated/0",
          "0/updated/0|4:1/failed/0x10E0|5:1/failed/0x10E0|6:1/failed/0x10E0|7:1/failed/0x10E0|8:1/failed/0x10E0|11:1/failed/0x10E5|12:1/failed/0x10E5",
          "1/failed/0x10E0|1:1/failed/0x10E3|2:1/failed/0x10E3|3:1/failed/0x10E3|9:1/failed/0x10E5|10:1/failed/0x10E5|11:1/failed/0x10E5|12:1/failed/0x10E5|13:1/failed/0x10E4|14:1/failed/0x10E4|15:1/failed/0x10E4|16:1/failed/0x10E4|17:1/failed/0x10E4|18:0/updated/0",
          "0/updated/0|4:1/failed/0x10E0|8:1/failed/0x10E0|12:1/failed/0x10E5",
          "0/updated/0|4:1/failed/0x10E0|8:1/failed/0x10E0|12:1/failed/0x10E5",
          "0/updated/0|4:1/failed/0x10E0|8:1/failed/0x10E0|12:1/failed/0x10E5",
          "0/updated/0|4:1/failed/0x10E0|8:1/failed/0x10E0|12:1/failed/0x10E5",
          "0/updated/0|4:1/failed/0x10E0|5:1/failed/0x10E0|6:1/failed/0x10E0|7:1/failed/0x10E0|8:1/failed/0x10E0|12:1/failed/0x10E5",
          "0/updated/0|4:1/failed/0x10E0|5:1/failed/0x10E0|6:1/failed/0x10E0|7:1/failed/0x10E0|8:1/failed/0x10E0|11:1/failed/0x10E5|12:1/failed/0x10E5",
          "0/updated/0",
          "0/updated/0",
          "0/updated/0|4:1/failed/0x10E0|5:1/failed/0x10E4|8:1/failed/0x10E0|12:1/failed/0x10E5"},
         {{"refuse:6", kOlderLostBlock}, {"refuse:7", kOlderLostBlock}}},
        // The secondary image first: 0x0100 0x8009 twice, 0x0400, 0x8305 x5, targets 0, 1 and 2
        // (0x8306, 0x0400, 0x8308 x2, 0x8307, 0x0400 each), 0x0400 x7; then the main image from
        // its 0x0400 on as in the first row. Busy for ever runs two downloads' pauses into their
        // limits.
        {"vumoctl update secondary", 54, 0x000B, "3.10", 70000, 54, 0x000B, "1.00", true, 62, 5400,
         {"0/updated/0",
          "1/failed/0x10E0|1:1/failed/0x10E6|2:1/failed/0x10E6|3:1/failed/0x10E6|4:1/failed/0x10E6|5:1/failed/0x10E6|28:1/failed/0x10E5|29:1/failed/0x10E5|30:1/failed/0x10E5|31:1/failed/0x10E5|32:1/failed/0x10E6|33:1/failed/0x10E6|34:1/failed/0x10E6|35:1/failed/0x10E6|36:1/failed/0x10E6|37:1/failed/0x10E6|52:1/failed/0x10E5|53:1/failed/0x10E5|54:1/failed/0x10E5|55:1/failed/0x10E5|56:1/failed/0x10E4|57:1/failed/0x10E4|58:1/failed/0x10E4|59:1/failed/0x10E4|60:1/failed/0x10E4|61:1/failed/0x10E4|62:0/updated/0",
          "1/failed/0x10E0|1:0/updated/0|2:0/updated/0|3:0/updated/0|4:0/updated/0|5:0/updated/0|28:0/updated/0|29:0/updated/0|30:1/failed/0x10E5|31:1/failed/0x10E5|32:0/updated/0|33:0/updated/0|34:0/updated/0|35:0/updated/0|36:0/updated/0|37:0/updated/0|52:0/updated/0|53:0/updated/0|54:1/failed/0x10E5|55:1/failed/0x10E5|56:0/updated/0|57:0/updated/0|58:0/updated/0|59:0/updated/0|60:0/updated/0|61:0/updated/0|62:0/updated/0",
          "1/failed/0x10E0|1:1/failed/0x10E3|2:1/failed/0x10E3|3:1/failed/0x10E3|4:1/failed/0x10E3|5:1/failed/0x10E3|28:1/failed/0x10E5|29:1/failed/0x10E5|30:1/failed/0x10E5|31:1/failed/0x10E5|32:1/failed/0x10E3|33:1/failed/0x10E3|34:1/failed/0x10E3|35:1/failed/0x10E3|36:1/failed/0x10E3|37:1/failed/0x10E3|52:1/failed/0x10E5|53:1/failed/0x10E5|54:1/failed/0x10E5|55:1/failed/0x10E5|56:1/failed/0x10E4|57:1/failed/0x10E4|58:1/failed/0x10E4|59:1/failed/0x10E4|60:1/failed/0x10E4|61:1/failed/0x10E4|62:0/updated/0",
          "0/updated/0|11:1/failed/0x10E0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|23:1/failed/0x10E0|25:1/failed/0x10E0|27:1/failed/0x10E0|31:1/failed/0x10E5|45:1/failed/0x10E0|47:1/failed/0x10E0|49:1/failed/0x10E0|51:1/failed/0x10E0|55:1/failed/0x10E5",
          "0/updated/0|11:1/failed/0x10E0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|23:1/failed/0x10E0|25:1/failed/0x10E0|27:1/failed/0x10E0|31:1/failed/0x10E5|45:1/failed/0x10E0|47:1/failed/0x10E0|49:1/failed/0x10E0|51:1/failed/0x10E0|55:1/failed/0x10E5",
          "0/updated/0|11:1/failed/0x10E0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|23:1/failed/0x10E0|25:1/failed/0x10E0|27:1/failed/0x10E0|31:1/failed/0x10E5|45:1/failed/0x10E0|47:1/failed/0x10E0|49:1/failed/0x10E0|51:1/failed/0x10E0|55:1/failed/0x10E5",
          "0/updated/0|11:1/failed/0x10E0|13:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|21:1/failed/0x10E0|23:1/failed/0x10E0|25:1/failed/0x10E0|27:1/failed/0x10E0|31:1/failed/0x10E5|45:1/failed/0x10E0|47:1/failed/0x10E0|49:1/failed/0x10E0|51:1/failed/0x10E0|55:1/failed/0x10E5",
          "0/updated/0|11:1/failed/0x10E0|13:1/failed/0x10E0|14:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|20:1/failed/0x10E0|21:1/failed/0x10E0|23:1/failed/0x10E0|25:1/failed/0x10E0|26:1/failed/0x10E0|27:1/failed/0x10E0|31:1/failed/0x10E5|45:1/failed/0x10E0|47:1/failed/0x10E0|48:1/failed/0x10E0|49:1/failed/0x10E0|50:1/failed/0x10E0|51:1/failed/0x10E0|55:1/failed/0x10E5",
          "0/updated/0|10:1/failed/0x10E0|11:1/failed/0x10E0|12:1/failed/0x10E0|13:1/failed/0x10E0|14:1/failed/0x10E0|15:1/failed/0x10E0|16:1/failed/0x10E0|17:1/failed/0x10E0|18:1/failed/0x10E0|19:1/failed/0x10E0|20:1/failed/0x10E0|21:1/failed/0x10E0|22:1/failed/0x10E0|23:1/failed/0x10E0|24:1/failed/0x10E0|25:1/failed/0x10E0|26:1/failed/0x10E0|27:1/failed/0x10E0|30:1/failed/0x10E5|31:1/failed/0x10E5|44:1/failed/0x10E0|45:1/failed/0x10E0|46:1/failed/0x10E0|47:1/failed/0x10E0|48:1/failed/0x10E0|49:1/failed/0x10E0|50:1/failed/0x10E0|51:1/failed/0x10E0|54:1/failed/0x10E5|55:1/failed/0x10E5",
          "0/updated/0",
          "0/updated/0",
          "0/updated/0|11:1/failed/0x10E0|13:1/failed/0x10E0|14:1/failed/0x10E0|15:1/failed/0x10E0|17:1/failed/0x10E0|19:1/failed/0x10E0|20:1/failed/0x10E0|21:1/failed/0x10E0|23:1/failed/0x10E0|25:1/failed/0x10E0|26:1/failed/0x10E0|27:1/failed/0x10E0|31:1/failed/0x10E5|45:1/failed/0x10E0|47:1/failed/0x10E0|48:1/failed/0x10E0|49:1/failed/0x10E0|50:1/failed/0x10E0|51:1/failed/0x10E0|55:1/failed/0x10E5"}, {}},
        // 0x0100 0x8009 twice: nothing is sent.
        {"vumoctl update up to date", 54, 0x000B, "3.10", 70000, 54, 0x000B, "3.10", false, 4, 2400,
         {"0/up to date/0",
          "1/failed/0x10E6|3:0/up to date/0|4:0/up to date/0",
          "0/updated/0|3:0/up to date/0|4:0/up to date/0",
          "1/failed/0x10E3|3:0/up to date/0|4:0/up to date/0",
          "0/up to date/0",
          "0/up to date/0",
          "0/up to date/0",
          "0/up to date/0",
          "0/up to date/0",
          "0/updated/0|3:0/up to date/0|4:0/up to date/0",
          "0/up to date/0",
          "0/up to date/0",
          "0/up to date/0"},
         {{"silent:1", kUnreadVersion}, {"silent:2", kUnreadVersion}, {"vanish+back:1", kUnreadVersion},
          {"vanish+back:2", kUnreadVersion}, {"vanish:1", kUnreadVersion}, {"vanish:2", kUnreadVersion},
          {"very late:1", kUnreadVersion}, {"very late:2", kUnreadVersion}}},
        // The package is for model 10, the printer connected is a model 54: no frame is
        // exchanged, so only the fault-free cell runs.
        {"vumoctl update other model", 10, 0x0201, "2.00", 70000, 54, 0x000B, "1.00", false, 0, 60,
         {"1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0",
          "1/not run/0"}, {}},
    };
    return rows;
}
// clang-format on

// The secondary image's files: part 0 (which is also the image sent to target 2), part 1, and
// the image whose header carries the secondary version.
constexpr size_t kSecondaryPart0Size = 20000, kSecondaryPart1Size = 3000, kSecondaryImageSize = 5000;

struct VCell {
    size_t row;
    size_t fault;
    int step;
};
std::string VCellName(const VCell& c)
{
    return faults::CellNameOf(std::string(VTable()[c.row].op) + "_" + faults::kSimFaultColumns[c.fault].name, c.step);
}
void PrintTo(const VCell& c, std::ostream* os)
{
    *os << VCellName(c);
}

std::vector<faults::CellRecord>& VResults()
{
    static std::vector<faults::CellRecord> r;
    return r;
}

class VumoctlUpdateReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        const std::string out = faults::SuiteJsonPath("-vumoctl-update");
        if (VResults().empty() || out.empty()) return;
        std::vector<std::string> columns, rows;
        for (const auto& f : faults::kSimFaultColumns) columns.push_back(f.name);
        for (const VRow& r : VTable()) rows.push_back(std::string(r.op) + "/usb");
        faults::WriteMatrixJson(out, columns, rows, VResults());
    }
};
const auto* const g_vumoctlUpdateReport = ::testing::AddGlobalTestEnvironment(new VumoctlUpdateReport);

// The value of `key` in the command's JSON result: a string's text or a number's digits.
std::string Field(const std::string& json, const std::string& key)
{
    const std::string tag = "\"" + key + "\": ";
    const size_t at = json.find(tag);
    if (at == std::string::npos) return "?";
    size_t from = at + tag.size();
    if (json[from] == '"') return json.substr(from + 1, json.find('"', from + 1) - from - 1);
    return json.substr(from, json.find_first_of(",}", from) - from);
}

// What the run showed (the display goes to a memory stream).
class Shown {
public:
    Shown() : stream_(open_memstream(&text_, &size_)) { }
    ~Shown()
    {
        if (stream_) std::fclose(stream_);
        std::free(text_);
    }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;
    std::FILE* Stream() const { return stream_; }
    std::string Text()
    {
        std::fflush(stream_);
        return text_ ? std::string(text_, size_) : std::string();
    }

private:
    char* text_ = nullptr;
    size_t size_ = 0;
    std::FILE* stream_;
};

// A cell's record with its place in the matrix and its table entry.
faults::CellRecord VRecord(const VCell& cell)
{
    faults::CellRecord cr;
    cr.row = cell.row;
    cr.column = cell.fault;
    cr.step = cell.step;
    cr.name = VCellName(cell);
    cr.expected = faults::ExpectedAt(VTable()[cell.row].expect[cell.fault], cell.step);
    return cr;
}

class VumoctlUpdateFaults : public PackageDir, public ::testing::WithParamInterface<VCell> {
public:
    static faults::CellPool<VCell>& Pool();
    static void TearDownTestSuite() { Pool().Stop(); }

protected:
    // Runs one cell (in the suite's worker process): what it got, what is wrong, its time on
    // the fake clock and whether it was slow there.
    void Body(const VCell& cell, std::vector<std::string>& fields);
};

void VumoctlUpdateFaultsLeaked(const VCell& cell)
{
    for (auto& cr : VResults())
        if (cr.name == VCellName(cell)) faults::MarkLeaked(cr, VCellName(cell));
}

faults::CellPool<VCell>& VumoctlUpdateFaults::Pool()
{
    static faults::CellPool<VCell> pool(faults::RunInOwnFixture<VumoctlUpdateFaults, VCell>, VumoctlUpdateFaultsLeaked);
    return pool;
}

void VumoctlUpdateFaults::Body(const VCell& cell, std::vector<std::string>& fields)
{
    const VRow& row = VTable()[cell.row];

    // The package: the main image with its header, and the secondary image's files.
    ImageHeader h;
    h.pid = row.pid;
    h.version = row.version;
    h.waitA = h.waitB = 2;
    std::vector<BYTE> img = MakeImage(row.imageSize, {h});
    for (size_t i = 0x1100; i < img.size(); ++i) img[i] = BYTE(i * 13);
    Write("main.bin", img);
    std::string settings = "[Package1]\nMainImage=main.bin\nModelName=M" + std::to_string(row.model) + "\nMainWait=0\n";
    ImageHeader sh = h;
    sh.version = "S1.0";
    std::vector<BYTE> sec0 = MakeImage(kSecondaryPart0Size, {sh}), sec1(kSecondaryPart1Size, 0x51);
    for (size_t i = 0x1100; i < sec0.size(); ++i) sec0[i] = BYTE(i * 5);
    if (row.secondary) {
        Write("sec0.bin", sec0);
        Write("sec1.bin", sec1);
        Write("sec2.bin", MakeImage(kSecondaryImageSize, {sh}));
        settings += "SecondaryImageOn=1\nSecondaryPart0=sec0.bin\nSecondaryPart1=sec1.bin\nSecondaryImage=sec2.bin\n"
                    "SecondaryWait=0\n";
    }
    Settings(settings);

    vumo::test::FakeClock clock;
    SimDevices sims{clock};
    vumo::test::MutexLog mutexes;
    vumo::test::FakeRegistry registry;
    SimDevice& p = sims.Add(row.printerModel, row.printerPid, "A");
    p.printer.state.version = row.printerVersion;
    p.printer.maint.restartCommand = true;
    p.exclusive = true; // as a Linux USB printer: the run opens it once at a time
    vumo::sim::FaultPlan plan;
    if (cell.fault != 0) {
        const std::string spec = faults::SimFaultSpec(faults::kSimFaultColumns[cell.fault], cell.step);
        std::string error;
        ASSERT_TRUE(plan.Add(spec, error)) << spec << ": " << error;
        p.plan = &plan;
    }

    vumoctl::UpdateRunServices s;
    s.device.link = sims.LinkServices(mutexes, registry);
    s.clock = &clock;
    Shown shown;
    s.display = shown.Stream();
    vumoctl::Output out;
    const uint64_t t0 = clock.NowMs();
    const int status = vumoctl::RunUpdateWith(dir.string(), "", false, s, out);

    faults::CellRecord cr = VRecord(cell);
    cr.seconds = double(clock.NowMs() - t0) / 1000.0;
    const std::string json = out.Json();
    const std::string error = Field(json, "lastError");
    cr.got = std::to_string(status) + "/" + Field(json, "outcome") + "/" +
        (error == "0" || error == "?" ? error : faults::HexCode(std::strtoul(error.c_str(), nullptr, 10)));
    cr.slow = clock.NowMs() - t0 > row.boundS * 1000;
    const char* part = faults::PartNoteOf(row, cell.fault, cell.step);
    cr.part = part ? part : "";

    std::string why;
    auto add = [&](const std::string& w) { why += (why.empty() ? "" : ", ") + w; };
    if (cr.got != cr.expected) add("result");
    // Exit status 0 promises a printer that reports the package's version and, when it was
    // older, holds every image sent whole.
    const auto holds = [&](int target, const std::vector<BYTE>& data) {
        return p.printer.maint.images.count(target) && p.printer.maint.images.at(target) == data;
    };
    const bool older = std::string(row.printerVersion) != row.version;
    const std::string outcome = Field(json, "outcome");
    const bool whole = holds(2, img) && (!row.secondary || (holds(0, sec0) && holds(1, sec1)));
    const bool version = p.printer.state.version == row.version;
    const bool backed = version && (outcome == "updated" ? whole : outcome == "up to date" && !older);
    if (status == 0 && !backed && !faults::AdmitsMissingEffect(part))
        add("exit 0 without the effect (" + outcome + (whole ? "" : ", image not whole") +
            (version ? "" : ", version " + p.printer.state.version) + ")");
    if (cell.fault == 0 && p.frames != row.frames) add("run of " + std::to_string(p.frames) + " frames");
    if (cell.fault != 0 && plan.Fired() != 1) add("fault never fired");
    if (mutexes.held != 0) add("I/O right held");
    if (p.refusedOpens != 0) add("a second open while one was held");
    // The fault-free printer restarts on the restart command: the run waited for it and says so.
    const std::string text = shown.Text();
    if (cell.fault == 0 && older && row.frames &&
        (text.find("waiting for the printer to come back (at most 120 s)\n") == std::string::npos ||
         text.find("printer answered after") == std::string::npos))
        add("final wait not shown");
    cr.wrong = !why.empty();
    if (cr.wrong || std::getenv("VUMO_FAULTS_HISTORY")) {
        std::string hist;
        for (const auto& e : p.printer.history) hist += (hist.empty() ? "" : " ") + e;
        if (hist.size() > 600) hist.replace(600, std::string::npos, "...");
        why += " [frames: " + hist + "]";
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", cr.seconds);
    fields = {cr.got, why, seconds, cr.slow ? "1" : "0"};
}

TEST_P(VumoctlUpdateFaults, Cell)
{
    const VCell& cell = GetParam();
    const VRow& row = VTable()[cell.row];
    faults::CellRecord cr = VRecord(cell);
    const char* part = faults::PartNoteOf(row, cell.fault, cell.step);
    cr.part = part ? part : "";
    const auto run = Pool().Run(cell, faults::kFakeClockCellBoundSec);
    faults::TakeRun(run, cr.got, cr.why, cr.seconds, cr.slow);
    cr.wrong = !cr.why.empty();
    VResults().push_back(cr);

    EXPECT_FALSE(cr.wrong) << cr.name << ": expected " << cr.expected << ", got " << cr.got << ": " << cr.why;
    EXPECT_FALSE(cr.slow) << cr.name << " took " << cr.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(VumoctlUpdate, VumoctlUpdateFaults, ::testing::ValuesIn(faults::SimCells<VCell>(VTable())),
                         [](const ::testing::TestParamInfo<VCell>& i) { return VCellName(i.param); });

} // namespace
