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
#include "tests/faults/cell_process.h"
#include "tests/faults/matrix_cells.h"
#include "tests/support/link_transcript.h"
#include "tests/unit/fwupdater/package_fixture.h"
#include "tests/unit/fwupdater/sim_device.h"
#include "tools/printer-sim/sim_faults.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace vumo::fwupdater;
using namespace vumo::fwupdater::testing;
namespace faults = vumo::test::faults;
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
enum class UOp {
    Download,
    DeviceData,
    MarkDone,
    ParamFile,
    CardFlag,
    FirstUse,        // FirstUseMark(false)
    FirstUseRestart, // FirstUseMark(true)
    BootState,       // R: the answer of QueryBootState
    PrinterInfo,
    PrinterId,
};

// A parameter byte a maintenance row's printer holds before the operation.
struct UParam {
    uint16_t at;
    BYTE value;
};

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
    std::array<const char*, kUFaultCount> expect;
    // Cells whose result the download's design gives although a user might expect another:
    // "fault" or "fault:step", and the line of reasoning. Their success is not checked against
    // the printer's image.
    std::vector<std::pair<const char*, const char*>> parts;
    bool partBlocks = false; // the package holds the model's built-in part 0 and part 1 blocks
    UOp run = UOp::Download;
    int kind = IMAGE_KIND_MAIN;
    bool cardFile = false;        // the printer asks for the extra card file (target 3 last)
    std::vector<UParam> params{}; // parameter bytes of the printer
    bool jobFlags = false;        // the job starts with m_bSecondCpu and m_bBootImages set
};

// The older protocol's blocks are frames without answers: the printer that drops the second or
// third one (the header, in the first, intact) says nothing, and the check after the restart
// can only go by the version it then reports, which this simulated printer takes from the
// header. A lost first block or a refused end is caught: the printer then comes back with its
// old version.
const char kOlderLostBlock[] =
    "the printer lacks the effect (the image is not whole), which the host cannot see: 0x8301 blocks are unanswered frames: a dropped middle block is seen only by the printer, and "
    "the printer reports the new version after its restart, so the download is taken as done";

// Only the main image (kind 1) is checked against the version the printer reports after its
// restart; with blocks that go out unanswered, a block the printer dropped from another kind's
// image is seen only by the printer.
const char kOlderUnconfirmed[] =
    "the printer lacks the effect (the image is not whole), which the host cannot see: 0x8301 blocks are unanswered frames and only the main image (kind 1) is checked against the "
    "version the printer reports after its restart: a dropped block is seen only by the printer, and "
    "any state after the restart outside the failure list counts as success";

const char kBootLimit[] =
    "a boot image fails with 0x0102 once the time from the end of its transfer to the end of the "
    "download exceeds the boot-image limit, whatever was found before: a printer silent or busy from "
    "then on runs the ready attempts past it, and 0x0102 replaces the refusal's code";

const char kCounterUnread[] =
    "an update counter that cannot be read is written as 1: the mark is cleared and the count restarts, "
    "so the operation answers true";

// clang-format off
const std::vector<URow>& UTable()
{
    static const std::vector<URow> rows = {
        // 0x0400 ready, 0x8305 x5, 0x0400 x2 (pauses), 0x8306 target 2, 0x0400, 0x8308 x6
        // (three blocks, header and data), 0x8307, then after the restart 0x0400 x7 (the check
        // and the ready waits), 0x0301 (the restart command), 0x0100 0x8009 (the version once the
        // printer is back from that restart: what confirms the image) and 0x0400 (its state).
        {"updater download newer", 54, 0x000B, "3.10", 130000, 2, 2, 28, 2400,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|18:0/0x10E5|19:0/0x10E5|20:0/0x10E5|21:0/0x10E5|22:0/0x10E4|23:0/0x10E4|24:0/0x10E4|25:0/0x10E4|26:0/0x10E4|27:0/0x10E4|28:1/0",
          "0/0x10E0|1:1/0|18:1/0|19:1/0|20:0/0x10E5|21:0/0x10E5|22:1/0|23:1/0|24:1/0|25:1/0|26:1/0|27:1/0|28:1/0",
          "0/0x10E0|1:0/0x10E3|18:0/0x10E5|19:0/0x10E5|20:0/0x10E5|21:0/0x10E5|22:0/0x10E4|23:0/0x10E4|24:0/0x10E4|25:0/0x10E4|26:0/0x10E4|27:0/0x10E4|28:1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|21:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|21:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|21:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|21:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|21:0/0x10E5",
          "1/0|8:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|20:0/0x10E5|21:0/0x10E5",
          "1/0",
          "1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|21:0/0x10E5"},
         {}},
        // 0x0400 ready, 0x8400, 0x8301 x3 (unanswered blocks), 0x8401, then after the restart
        // 0x0400 x7, 0x0301, 0x0100 (the version once the printer is back), 0x0400 (its state).
        {"updater download older", 5, 0x0101, "2.00", 130000, 2, 2, 16, 1500,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:0/0x10E5|11:0/0x10E4|12:0/0x10E4|13:0/0x10E4|14:0/0x10E4|15:0/0x10E4|16:1/0",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|6:0/0x10E0|9:0/0x10E5|10:0/0x10E5",
          "0/0x10E0|1:0/0x10E3|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:0/0x10E5|11:0/0x10E4|12:0/0x10E4|13:0/0x10E4|14:0/0x10E4|15:0/0x10E4|16:1/0",
          "1/0|2:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|6:0/0x10E0|9:0/0x10E5|10:0/0x10E5",
          "1/0",
          "1/0",
          "1/0|2:0/0x10E0|3:0/0x10E4|6:0/0x10E0|10:0/0x10E5"},
         {{"refuse:4", kOlderLostBlock}, {"refuse:5", kOlderLostBlock}}},
        // A newer model without two-phase blocks: 0x8308 x3, one frame per block.
        {"updater download one-phase", 30, 0x0206, "3.20", 130000, 2, 2, 25, 2400,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|15:0/0x10E5|16:0/0x10E5|17:0/0x10E5|18:0/0x10E5|19:0/0x10E4|20:0/0x10E4|21:0/0x10E4|22:0/0x10E4|23:0/0x10E4|24:0/0x10E4|25:1/0",
          "0/0x10E0|1:1/0|15:1/0|16:1/0|17:0/0x10E5|18:0/0x10E5|19:1/0|20:1/0|21:1/0|22:1/0|23:1/0|24:1/0|25:1/0",
          "0/0x10E0|1:0/0x10E3|15:0/0x10E5|16:0/0x10E5|17:0/0x10E5|18:0/0x10E5|19:0/0x10E4|20:0/0x10E4|21:0/0x10E4|22:0/0x10E4|23:0/0x10E4|24:0/0x10E4|25:1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|18:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|18:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|18:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|18:0/0x10E5",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|18:0/0x10E5",
          "1/0|8:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|17:0/0x10E5|18:0/0x10E5",
          "1/0",
          "1/0",
          "1/0|9:0/0x10E0|11:0/0x10E0|12:0/0x10E0|13:0/0x10E0|14:0/0x10E0|18:0/0x10E5"},
         {}},
        // Model 68's built-in part blocks: targets 0 and 1 (one block each) before the image
        // (two blocks); every 0x8306 is followed by a pause. Busy for ever runs each of the
        // pauses and ready waits into its five-minute limit: the longest row.
        {"updater download part blocks", 68, 0x0502, "4.00", 70000, 2, 2, 35, 3000,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|26:0/0x10E5|27:0/0x10E5|28:0/0x10E5|29:0/0x10E5|30:0/0x10E4|31:0/0x10E4|32:0/0x10E4|33:0/0x10E4|34:0/0x10E4|35:1/0",
          "0/0x10E0|1:1/0|26:1/0|27:1/0|28:0/0x10E5|29:0/0x10E5|30:1/0|31:1/0|32:1/0|33:1/0|34:1/0|35:1/0",
          "0/0x10E0|1:0/0x10E3|26:0/0x10E5|27:0/0x10E5|28:0/0x10E5|29:0/0x10E5|30:0/0x10E4|31:0/0x10E4|32:0/0x10E4|33:0/0x10E4|34:0/0x10E4|35:1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|29:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|29:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|29:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|29:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|24:0/0x10E0|25:0/0x10E0|29:0/0x10E5",
          "0/0x10E0|1:1/0|2:1/0|3:1/0|4:1/0|5:1/0|26:1/0|27:1/0|28:0/0x10E5|29:0/0x10E5|30:1/0|31:1/0|32:1/0|33:1/0|34:1/0|35:1/0",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|24:0/0x10E0|25:0/0x10E0|29:0/0x10E5"},
         {}, true},
        // 0x8000 (the device state record), 0x8702 (kind), 0xE028 x4 (three pieces of 512
        // bytes or less, then the empty one that ends the read).
        {"updater device data", 54, 0x000B, "", 0, 0, 0, 6, 60,
         {"1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "0/0|6:1/0",
          "1/0",
          "1/0",
          "0/0|6:1/0"},
         {}, false, UOp::DeviceData},
        // 0x8409 (mark 262 = 0), 0x8408 (counter 261), 0x8409 (counter + 1).
        {"updater update mark", 50, 0x0309, "", 0, 0, 0, 3, 60,
         {"1/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0",
          "1/0",
          "1/0",
          "0/0|2:1/0"},
         {{"short:2", kCounterUnread}, {"lead:2", kCounterUnread}, {"length:2", kCounterUnread},
          {"random:2", kCounterUnread}, {"late:2", kCounterUnread}, {"refuse:2", kCounterUnread}},
         false, UOp::MarkDone},
        // 0x8409 x3, one per byte of the file.
        {"updater parameter file", 54, 0x000B, "", 0, 0, 0, 3, 60,
         {"1/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "1/0",
          "1/0",
          "0/0"},
         {}, false, UOp::ParamFile},
        // 0x8407 (parameter 55 = 1: the main image's byte 62 is '7').
        {"updater card flag", 59, 0xA300, "", 0, 0, 0, 1, 60,
         {"1/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "1/0",
          "1/0",
          "0/0"},
         {}, false, UOp::CardFlag},
        // The secondary image (kind 0) with its companions: 0x0400 ready, 0x8305 x5, then per target
        // 0x8306, a pause (0x0400), header and data of one 0x8308 block, 0x8307 — part 0 to target
        // 0, part 1 to target 1 (each after a pause), the image to target 2 — and after the restart
        // 0x0400 x7, 0x0100 0x8009 (its version, kept in its record). No version is asked of it:
        // the printer's answer to the end of each target is what confirms it (a lost one is a refusal); the matrix checks every file whole on its
        // target and the version the printer took from the image.
        {"updater kind 0 newer", 54, 0x000B, "3.30", 6000, 2, 2, 32, 3000,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "0/0x10E0|1:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "0/0x10E0|1:0/0x10E3|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "0/0x10E0|1:1/0|2:1/0|3:1/0|4:1/0|5:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5"},
         {}, false, UOp::Download, IMAGE_KIND_SECONDARY},
        // The generic-model image (kind 3): the same sequence with the generic companions.
        {"updater kind 3 newer", 54, 0x000B, "3.30", 6000, 2, 2, 32, 3000,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "0/0x10E0|1:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "0/0x10E0|1:0/0x10E3|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "0/0x10E0|1:1/0|2:1/0|3:1/0|4:1/0|5:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5"},
         {}, false, UOp::Download, IMAGE_KIND_GENERIC},
        // The main image as kind 5, with the main companions; confirmed by the end's answer as kind 0.
        {"updater kind 5 newer", 54, 0x000B, "3.30", 6000, 2, 2, 32, 3000,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:0/0x10E4|29:0/0x10E4|30:0/0x10E4|31:0/0x10E4|32:0/0x10E4",
          "0/0x10E0|1:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:0/0x10E4|32:0/0x10E4",
          "0/0x10E0|1:0/0x10E3|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:0/0x10E4|29:0/0x10E4|30:0/0x10E4|31:0/0x10E4|32:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5|31:0/0x10E4|32:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5|31:0/0x10E4|32:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5|31:0/0x10E4|32:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5|31:0/0x10E4|32:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5|31:0/0x10E4|32:0/0x10E4",
          "0/0x10E0|1:1/0|2:1/0|3:1/0|4:1/0|5:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:0/0x10E4|32:0/0x10E4",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5|31:0/0x10E4|32:0/0x10E4"},
         {}, false, UOp::Download, IMAGE_KIND_MAIN5},
        // The alternative main image (kind 6): its version lies elsewhere in the image, so the end's
        // answer confirms it as for kind 0.
        {"updater kind 6 newer", 54, 0x000B, "3.30", 6000, 2, 2, 32, 3000,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "0/0x10E0|1:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "0/0x10E0|1:0/0x10E3|24:0/0x10E5|25:0/0x10E5|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5",
          "0/0x10E0|1:1/0|2:1/0|3:1/0|4:1/0|5:1/0|24:1/0|25:1/0|26:0/0x10E5|27:0/0x10E5|28:1/0|29:1/0|30:1/0|31:1/0|32:1/0",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|27:0/0x10E5"},
         {}, false, UOp::Download, IMAGE_KIND_ALT},
        // Kind 6 to a model without two-phase blocks: one 0x8308 frame per block.
        {"updater kind 6 one-phase", 30, 0x0206, "3.40", 6000, 2, 2, 29, 3000,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|21:0/0x10E5|22:0/0x10E5|23:0/0x10E5|24:0/0x10E5|25:1/0|26:1/0|27:1/0|28:1/0|29:1/0",
          "0/0x10E0|1:1/0|21:1/0|22:1/0|23:0/0x10E5|24:0/0x10E5|25:1/0|26:1/0|27:1/0|28:1/0|29:1/0",
          "0/0x10E0|1:0/0x10E3|21:0/0x10E5|22:0/0x10E5|23:0/0x10E5|24:0/0x10E5|25:1/0|26:1/0|27:1/0|28:1/0|29:1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|12:0/0x10E0|14:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|20:0/0x10E0|24:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|12:0/0x10E0|14:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|20:0/0x10E0|24:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|12:0/0x10E0|14:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|20:0/0x10E0|24:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|12:0/0x10E0|14:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|20:0/0x10E0|24:0/0x10E5",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|12:0/0x10E0|14:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|20:0/0x10E0|24:0/0x10E5",
          "0/0x10E0|1:1/0|2:1/0|3:1/0|4:1/0|5:1/0|21:1/0|22:1/0|23:0/0x10E5|24:0/0x10E5|25:1/0|26:1/0|27:1/0|28:1/0|29:1/0",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|12:0/0x10E0|14:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|20:0/0x10E0|24:0/0x10E5"},
         {}, false, UOp::Download, IMAGE_KIND_ALT},
        // Kind 5 to a printer that asked for the extra card file: after the image (whose end does not
        // restart this printer) a pause, target 3, a pause, the card file, its end (the restart).
        {"updater kind 5 card file", 54, 0x000B, "3.30", 6000, 2, 2, 38, 3600,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|30:0/0x10E5|31:0/0x10E5|32:0/0x10E5|33:0/0x10E5|34:0/0x10E4|35:0/0x10E4|36:0/0x10E4|37:0/0x10E4|38:0/0x10E4",
          "0/0x10E0|1:1/0|30:1/0|31:1/0|32:0/0x10E5|33:0/0x10E5|34:1/0|35:1/0|36:1/0|37:0/0x10E4|38:0/0x10E4",
          "0/0x10E0|1:0/0x10E3|30:0/0x10E5|31:0/0x10E5|32:0/0x10E5|33:0/0x10E5|34:0/0x10E4|35:0/0x10E4|36:0/0x10E4|37:0/0x10E4|38:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|27:0/0x10E0|29:0/0x10E0|33:0/0x10E5|37:0/0x10E4|38:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|27:0/0x10E0|29:0/0x10E0|33:0/0x10E5|37:0/0x10E4|38:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|27:0/0x10E0|29:0/0x10E0|33:0/0x10E5|37:0/0x10E4|38:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|23:0/0x10E0|25:0/0x10E0|27:0/0x10E0|29:0/0x10E0|33:0/0x10E5|37:0/0x10E4|38:0/0x10E4",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|25:0/0x10E0|27:0/0x10E0|28:0/0x10E0|29:0/0x10E0|33:0/0x10E5|37:0/0x10E4|38:0/0x10E4",
          "0/0x10E0|1:1/0|2:1/0|3:1/0|4:1/0|5:1/0|30:1/0|31:1/0|32:0/0x10E5|33:0/0x10E5|34:1/0|35:1/0|36:1/0|37:0/0x10E4|38:0/0x10E4",
          "1/0",
          "1/0",
          "1/0|7:0/0x10E0|9:0/0x10E0|10:0/0x10E0|11:0/0x10E0|13:0/0x10E0|15:0/0x10E0|16:0/0x10E0|17:0/0x10E0|19:0/0x10E0|21:0/0x10E0|22:0/0x10E0|23:0/0x10E0|25:0/0x10E0|27:0/0x10E0|28:0/0x10E0|29:0/0x10E0|33:0/0x10E5|37:0/0x10E4|38:0/0x10E4"},
         {}, false, UOp::Download, IMAGE_KIND_MAIN5, true},
        // A boot image (kind 4): 0x0400 ready, target 3 without preparation or companions, one block,
        // 0x8307 (the restart), then 0x0400 x7. The boot-image limit (300 s) counts from the end of
        // the transfer: a printer silent or busy from then on runs the ready attempts past it.
        {"updater kind 4 newer", 54, 0x000B, "", 6000, 3, 2, 15, 1800,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|7:0/0x102|8:0/0x102|9:0/0x10E5|10:0/0x10E5|11:1/0|12:1/0|13:1/0|14:1/0|15:1/0",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|6:0/0x10E0|9:0/0x10E5|10:0/0x10E5",
          "0/0x10E0|1:0/0x10E3|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:0/0x10E5|11:1/0|12:1/0|13:1/0|14:1/0|15:1/0",
          "1/0|2:0/0x10E0|4:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|4:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|4:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|4:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|4:0/0x10E0|5:0/0x10E0|6:0/0x10E0|10:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|6:0/0x10E0|9:0/0x10E5|10:0/0x10E5",
          "0/0x102|14:1/0|15:1/0",
          "1/0",
          "1/0|2:0/0x10E0|4:0/0x10E0|5:0/0x10E0|6:0/0x10E0|10:0/0x10E5"},
         {{"silent:2", kBootLimit}, {"silent:3", kBootLimit}, {"silent:4", kBootLimit}, {"silent:5", kBootLimit}, {"silent:6", kBootLimit}, {"silent:7", kBootLimit}, {"silent:8", kBootLimit}, {"vanish+back:5", kBootLimit}, {"short:4", kBootLimit}, {"lead:4", kBootLimit},
          {"length:4", kBootLimit}, {"random:4", kBootLimit}, {"late:4", kBootLimit}, {"very late:3", kBootLimit}, {"very late:4", kBootLimit},
          {"busy", kBootLimit}, {"refuse:5", kBootLimit}},
         false, UOp::Download, IMAGE_KIND_BOOT},
        // The second processor's image (kind 2, 200 bytes): no ready check, 0x8306 target 6, four
        // 64-byte blocks each answered after its data (header and data frames), 0x8307 (the
        // restart), then 0x0400 x7; the link waits 10 s for a reply, so a late one is no fault.
        // Backed by the image whole on target 6 and the second processor's version taken from it.
        {"updater kind 2 newer", 54, 0x000B, "C200", 200, 6, 2, 17, 1500,
         {"1/0",
          "0/0x10E0|11:0/0x10E5|12:0/0x10E5|13:0/0x10E5|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "0/0x10E0|11:1/0|12:1/0|13:0/0x10E5|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "0/0x10E0|11:0/0x10E5|12:0/0x10E5|13:0/0x10E5|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "0/0x10E0|11:1/0|12:1/0|13:1/0|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "0/0x10E0|11:1/0|12:1/0|13:1/0|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "0/0x10E0|11:1/0|12:1/0|13:1/0|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "0/0x10E0|11:1/0|12:1/0|13:1/0|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "1/0",
          "0/0x10E0|11:1/0|12:1/0|13:1/0|14:0/0x10E5|15:1/0|16:1/0|17:1/0",
          "1/0",
          "1/0",
          "0/0x10E0|11:1/0|12:1/0|13:1/0|14:0/0x10E5|15:1/0|16:1/0|17:1/0"},
         {}, false, UOp::Download, IMAGE_KIND_CPU2},
        // The older protocol runs one sequence for every kind: 0x0400 ready, 0x8400, 0x8301 x2
        // (unanswered blocks), 0x8401 (the restart), then 0x0400 x7 and 0x0100 (its version, kept
        // in its record). Kinds without a version to ask for are confirmed by the answer to 0x8401.
        {"updater kind 0 older", 5, 0x0101, "2.10", 70000, 2, 2, 13, 1500,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "0/0x10E0|1:0/0x10E3|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "1/0",
          "1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5"},
         {{"refuse:3", kOlderUnconfirmed}, {"refuse:4", kOlderUnconfirmed}}, false, UOp::Download, IMAGE_KIND_SECONDARY},
        // Kind 2 on the older protocol: no ready check, one 0x8301 block of 200 bytes.
        {"updater kind 2 older", 5, 0x0101, "", 200, 2, 2, 10, 1500,
         {"1/0",
          "0/0x10E5|1:0/0x10E0|2:0/0x10E0|3:0/0x10E0|8:1/0|9:1/0|10:1/0",
          "1/0|1:0/0x10E0|2:0/0x10E0|3:0/0x10E0|6:0/0x10E5|7:0/0x10E5",
          "0/0x10E5|1:0/0x10E0|2:0/0x10E0|3:0/0x10E0|8:1/0|9:1/0|10:1/0",
          "1/0|1:0/0x10E0|3:0/0x10E0|7:0/0x10E5",
          "1/0|1:0/0x10E0|3:0/0x10E0|7:0/0x10E5",
          "1/0|1:0/0x10E0|3:0/0x10E0|7:0/0x10E5",
          "1/0|1:0/0x10E0|3:0/0x10E0|7:0/0x10E5",
          "1/0|1:0/0x10E0|2:0/0x10E0|3:0/0x10E0|7:0/0x10E5",
          "1/0|1:0/0x10E0|2:0/0x10E0|3:0/0x10E0|6:0/0x10E5|7:0/0x10E5",
          "1/0",
          "1/0",
          "1/0|1:0/0x10E0|3:0/0x10E0|7:0/0x10E5"},
         {{"refuse:2", kOlderUnconfirmed}}, false, UOp::Download, IMAGE_KIND_CPU2},
        {"updater kind 3 older", 5, 0x0101, "2.10", 70000, 2, 2, 13, 1500,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "0/0x10E0|1:0/0x10E3|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "1/0",
          "1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5"},
         {{"refuse:3", kOlderUnconfirmed}, {"refuse:4", kOlderUnconfirmed}}, false, UOp::Download, IMAGE_KIND_GENERIC},
        {"updater kind 4 older", 5, 0x0101, "2.10", 70000, 2, 2, 13, 1500,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|6:0/0x102|7:0/0x102|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "0/0x10E0|1:0/0x10E3|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "0/0x102|13:1/0",
          "1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5"},
         {{"silent:2", kBootLimit}, {"silent:3", kBootLimit}, {"silent:4", kBootLimit}, {"silent:5", kBootLimit}, {"silent:6", kBootLimit}, {"silent:7", kBootLimit}, {"busy", kBootLimit}, {"refuse:3", kOlderUnconfirmed}, {"refuse:4", kOlderUnconfirmed}},
         false, UOp::Download, IMAGE_KIND_BOOT},
        {"updater kind 5 older", 5, 0x0101, "2.10", 70000, 2, 2, 13, 1500,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:0/0x10E4|11:0/0x10E4|12:0/0x10E4|13:0/0x10E4",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5|13:0/0x10E4",
          "0/0x10E0|1:0/0x10E3|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:0/0x10E4|11:0/0x10E4|12:0/0x10E4|13:0/0x10E4",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5|13:0/0x10E4",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5|13:0/0x10E4",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5|13:0/0x10E4",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5|13:0/0x10E4",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|9:0/0x10E5|13:0/0x10E4",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5|13:0/0x10E4",
          "1/0",
          "1/0",
          "1/0|2:0/0x10E0|3:0/0x10E4|5:0/0x10E0|9:0/0x10E5|13:0/0x10E4"},
         {{"refuse:3", kOlderUnconfirmed}, {"refuse:4", kOlderUnconfirmed}}, false, UOp::Download, IMAGE_KIND_MAIN5},
        {"updater kind 6 older", 5, 0x0101, "2.10", 70000, 2, 2, 13, 1500,
         {"1/0",
          "0/0x10E0|1:0/0x10E6|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "0/0x10E0|1:0/0x10E3|6:0/0x10E5|7:0/0x10E5|8:0/0x10E5|9:0/0x10E5|10:1/0|11:1/0|12:1/0|13:1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|9:0/0x10E5",
          "1/0|2:0/0x10E0|3:0/0x10E0|4:0/0x10E0|5:0/0x10E0|8:0/0x10E5|9:0/0x10E5",
          "1/0",
          "1/0",
          "1/0|2:0/0x10E0|5:0/0x10E0|9:0/0x10E5"},
         {{"refuse:3", kOlderUnconfirmed}, {"refuse:4", kOlderUnconfirmed}}, false, UOp::Download, IMAGE_KIND_ALT},
        // FirstUseMark(false) on model 67: 0x8405 of 156, the print counter (0x8000, 0x8005), then
        // 0x8407 156 = 0xA5 and 157 = 1; done only when the printer confirmed both bytes.
        {"updater first-use mark", 67, 0x0501, "", 0, 0, 2, 5, 300,
         {"1/0",
          "0/0",
          "0/0|2:1/0|3:1/0",
          "0/0",
          "0/0|2:1/0|3:1/0",
          "0/0|2:1/0|3:1/0",
          "0/0|2:1/0|3:1/0",
          "0/0|2:1/0|3:1/0",
          "0/0|2:1/0|3:1/0",
          "0/0|2:1/0|3:1/0",
          "1/0",
          "1/0",
          "0/0|2:1/0|3:1/0"},
         {}, false, UOp::FirstUse},
        // FirstUseMark(true): the same, then the busy wait (0x0400), 0x0301 with 1 (the printer
        // restarts), and the busy waits after it (0x0400, relinking while the printer is away).
        {"updater first-use mark restart", 67, 0x0501, "", 0, 0, 2, 10, 1500,
         {"1/0",
          "0/0|8:1/0|9:1/0|10:1/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0",
          "0/0|8:1/0|9:1/0|10:1/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0",
          "1/0",
          "1/0",
          "1/0|1:0/0|4:0/0|5:0/0|7:0/0"},
         {}, false, UOp::FirstUseRestart},
        // QueryBootState on model 55 (0x8405 of 250, 251, 240): 250 = 0xA1 and 240 = 0xA0 give 2.
        // A byte the printer did not send is no state: the answer is then 0 (no boot image), not
        // an image the printer never asked for; 251 is not needed for this answer.
        {"updater boot state B", 55, 0x8300, "", 0, 0, 2, 3, 60,
         {"2/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0|2:2/0",
          "0/0|2:2/0",
          "0/0|2:2/0",
          "0/0|2:2/0",
          "0/0|2:2/0",
          "0/0",
          "2/0",
          "2/0",
          "0/0|2:2/0"},
         {}, false, UOp::BootState, IMAGE_KIND_MAIN, false, {{250, 0xA1}, {251, 1}, {240, 0xA0}}},
        // 250 = 0 and 251 = 1: no boot image (0), whatever fails.
        {"updater boot state none", 55, 0x8300, "", 0, 0, 2, 3, 60,
         {"0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0",
          "0/0"},
         {}, false, UOp::BootState, IMAGE_KIND_MAIN, false, {{250, 0}, {251, 1}, {240, 0xA0}}},
        // ReadPrinterInfo on model 35 with a second processor: version (0x0100 0x8009), the second
        // version (0x800E), the second processor's version (0x800B). No text the printer did not
        // send; the second processor is given up only when the printer answers without a version.
        {"updater printer info 35", 35, 0x010E, "", 0, 0, 2, 4, 60,
         {"1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "0/0|3:1/0|4:1/0",
          "1/0",
          "1/0",
          "0/0|3:1/0|4:1/0"},
         {}, false, UOp::PrinterInfo, IMAGE_KIND_MAIN, false, {}, true},
        // Model 59: version (0x0100), 0x8008 whose first byte asks for the extra card file.
        {"updater printer info 59", 59, 0xA300, "", 0, 0, 2, 2, 60,
         {"1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "0/0|2:1/0",
          "1/0",
          "1/0",
          "0/0|2:1/0"},
         {}, false, UOp::PrinterInfo, IMAGE_KIND_MAIN, true},
        // Model 55 with a second processor and boot images: version (0x0100), 0x800B, the state
        // record (0x8000) that says the printer wants boot images.
        {"updater printer info 55", 55, 0x8300, "", 0, 0, 2, 3, 60,
         {"1/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0|1:0/0",
          "1/0",
          "1/0",
          "1/0|1:0/0"},
         {}, false, UOp::PrinterInfo, IMAGE_KIND_MAIN, false, {}, true},
        // ReadPrinterId: the ready wait (0x0400), then 0x8008; the default text without a reply.
        {"updater printer id", 54, 0x000B, "", 0, 0, 2, 2, 400,
         {"1/0",
          "0/0",
          "0/0",
          "0/0",
          "1/0|2:0/0",
          "1/0|2:0/0",
          "1/0|2:0/0",
          "1/0|2:0/0",
          "1/0|2:0/0",
          "0/0",
          "1/0",
          "1/0",
          "1/0|2:0/0"},
         {}, false, UOp::PrinterId},
    };
    return rows;
}
// clang-format on

// The maintenance rows: what the printer holds and what the operation must leave there.
const std::vector<BYTE> kParamFile = {0x11, 0x22, 0x33};
constexpr uint16_t kParamFileAt = 0x0A1F;
constexpr BYTE kCounterBefore = 7;  // update counter at 261 before MarkUpdate(false)
const char kCpu2Version[] = "C200"; // in the second processor's image
const char kVersion2[] = "V2.7";    // the second version the printer carries in 0x800E

std::wstring WidenAscii(const char* s)
{
    return std::wstring(s, s + std::strlen(s));
}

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

class UpdaterFaults : public PackageDir, public ::testing::WithParamInterface<UCell> {
public:
    static faults::CellPool<UCell>& Pool();
    static void TearDownTestSuite() { Pool().Stop(); }

protected:
    // Runs one cell (in the suite's worker process): what it got, what is wrong, its time on
    // the fake clock and whether it was slow there.
    void Body(const UCell& cell, std::vector<std::string>& fields);
};

void UpdaterFaultsLeaked(const UCell& cell)
{
    for (auto& cr : UResults())
        if (cr.cell.row == cell.row && cr.cell.fault == cell.fault && cr.cell.step == cell.step)
            faults::MarkLeaked(cr, UCellName(cell));
}

faults::CellPool<UCell>& UpdaterFaults::Pool()
{
    static faults::CellPool<UCell> pool(faults::RunInOwnFixture<UpdaterFaults, UCell>, UpdaterFaultsLeaked);
    return pool;
}

void UpdaterFaults::Body(const UCell& cell, std::vector<std::string>& fields)
{
    const URow& row = UTable()[cell.row];

    vumo::test::FakeClock clock;
    SimDevices sims{clock};
    vumo::test::MutexLog mutexes;
    vumo::test::FakeRegistry registry;
    CUpdateJob job;
    Point(job);
    UpdateDeviceServices s;
    s.link = sims.LinkServices(mutexes, registry);
    CUpdateDevice ops(job, s);

    SimDevice& p = sims.Add(row.model, row.pid, "A");
    ImageHeader h;
    h.pid = row.pid;
    h.version = row.version;
    std::vector<BYTE> img;
    // The companions of kinds 0, 3, 5 and 6 (newer protocol) and the extra card file.
    const std::vector<BYTE> comp0(700, 0x30), comp1(300, 0x31), cardData(400, 0x33);
    const bool newer = row.model >= 19;
    const bool companions = row.run == UOp::Download && newer &&
        (row.kind == IMAGE_KIND_SECONDARY || row.kind == IMAGE_KIND_GENERIC || row.kind == IMAGE_KIND_MAIN5 ||
         row.kind == IMAGE_KIND_ALT);
    if (row.run == UOp::Download) {
        if (row.kind == IMAGE_KIND_CPU2) {
            // The second processor's image: its version text at offset 70, no main header.
            img.resize(row.imageSize);
            for (size_t i = 0; i < img.size(); ++i) img[i] = BYTE(i * 7 + 1);
            std::memcpy(img.data() + 70, kCpu2Version, 4);
        } else {
            img = MakeImage(row.imageSize, {h});
            for (size_t i = 0x1100; i < img.size(); ++i) img[i] = BYTE(i * 13);
        }
        Write("main.bin", img);
        Write("p0.bin", comp0);
        Write("p1.bin", comp1);
        Write("card.bin", cardData);
        std::wstring* parts[2] = {nullptr, nullptr};
        switch (row.kind) {
        case IMAGE_KIND_SECONDARY: parts[0] = &job.m_szSecondaryPart0, parts[1] = &job.m_szSecondaryPart1; break;
        case IMAGE_KIND_GENERIC: parts[0] = &job.m_szGenericPart0, parts[1] = &job.m_szGenericPart1; break;
        case IMAGE_KIND_MAIN5: parts[0] = &job.m_szMainPart0, parts[1] = &job.m_szMainPart1; break;
        case IMAGE_KIND_ALT: parts[0] = &job.m_szAltPart0, parts[1] = &job.m_szAltPart1; break;
        default: break;
        }
        if (parts[0]) {
            *parts[0] = Path("p0.bin");
            *parts[1] = Path("p1.bin");
        }
        job.m_bCardExtra = row.cardFile;
        job.m_szCardExtraFile = Path("card.bin");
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
    for (const UParam& pr : row.params) maint.params[pr.at] = pr.value;
    maint.cardExtra = row.cardFile;
    maint.version2 = kVersion2;
    maint.restartCommand = row.run == UOp::FirstUseRestart;
    if (row.jobFlags && row.model == 55) {
        // Model 55's state record (card layout): counter readable, boot images wanted (byte 23
        // of the record is payload byte 5).
        maint.stateRecord.assign(29, 0);
        maint.stateRecord[3] = 0x02;
        maint.stateRecord[5] = 0x08 | 0x20;
    }
    job.m_bSecondCpu = job.m_bBootImages = row.jobFlags;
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
    int answer = -1; // QueryBootState's
    std::wstring idText = L"poison";
    switch (row.run) {
    case UOp::Download:
        ok = ops.DownloadImage(DWORD(row.model), DWORD(row.model), Path("main.bin"), L"", 0, row.wait, row.kind);
        break;
    case UOp::DeviceData: ok = ops.ReadDeviceData(); break;
    case UOp::MarkDone: ok = ops.MarkUpdate(false); break;
    case UOp::ParamFile: ok = ops.WriteEepromFile(); break;
    case UOp::CardFlag: ok = ops.WriteCardFlag(); break;
    case UOp::FirstUse: ok = ops.FirstUseMark(false); break;
    case UOp::FirstUseRestart: ok = ops.FirstUseMark(true); break;
    case UOp::BootState: answer = ops.QueryBootState(); break;
    case UOp::PrinterInfo: ok = ops.ReadPrinterInfo(); break;
    case UOp::PrinterId: ok = ops.ReadPrinterId(&idText); break;
    }
    const int result = row.run == UOp::BootState ? answer : ok ? 1 : 0;
    UResult cr;
    cr.cell = cell;
    cr.expected = UExpected(cell);
    cr.seconds = double(clock.NowMs() - t0) / 1000.0;
    cr.got = std::to_string(result) + "/" + (job.m_dwLastError ? vumo::test::faults::HexCode(job.m_dwLastError) : "0");
    cr.slow = clock.NowMs() - t0 > row.boundS * 1000;

    std::string why;
    auto add = [&](const std::string& w) { why += (why.empty() ? "" : ", ") + w; };
    const size_t slash = cr.expected.find('/');
    const int wantResult = std::atoi(cr.expected.substr(0, slash).c_str());
    const unsigned long wantCode = std::strtoul(cr.expected.substr(slash + 1).c_str(), nullptr, 0);
    if (result != wantResult || job.m_dwLastError != wantCode) add("result");
    const auto holds = [&](int target, const std::vector<BYTE>& data) {
        return p.printer.maint.images.count(target) && p.printer.maint.images.at(target) == data;
    };
    if (row.run == UOp::Download) {
        // Every companion and the card file on their targets, the image on its own; the version
        // the printer reports after its restart (the second processor's for kind 2) where the
        // image carries one the printer takes.
        const bool whole = holds(row.target, img) && (!row.partBlocks || (holds(0, part0) && holds(1, part1))) &&
            (!companions || (holds(0, comp0) && holds(1, comp1))) && (!row.cardFile || holds(3, cardData));
        const std::string reported =
            row.kind == IMAGE_KIND_CPU2 && newer ? p.printer.maint.cpu2Version : p.printer.state.version;
        const bool version = !*row.version || reported == row.version;
        if (ok && !(whole && version) && !vumo::test::faults::AdmitsMissingEffect(UPartNote(cell)))
            add(std::string("success without the effect (") + (whole ? "" : "image not whole") +
                (whole || version ? "" : ", ") + (version ? "" : "version " + reported) + ")");
    } else if (row.run == UOp::PrinterInfo || row.run == UOp::PrinterId) {
        // Whatever the read gave, nothing the printer did not send: the texts are empty or the
        // printer's, a flag changed only to what the printer says.
        const auto& st = p.printer.state;
        const std::wstring version(st.version.begin(), st.version.end());
        const std::wstring v2(maint.version2.begin(), maint.version2.end());
        const std::wstring cpu2(maint.cpu2Version.begin(), maint.cpu2Version.end());
        const std::wstring id(maint.printerId.begin(), maint.printerId.end());
        if (!job.m_szPrinterVersion.empty() && job.m_szPrinterVersion.rfind(version, 0) != 0)
            add("version text the printer did not send");
        if (ok && row.run == UOp::PrinterInfo && job.m_szPrinterVersion.rfind(version, 0) != 0)
            add("success without the version");
        if (!job.m_szPrinterVersion2.empty() && job.m_szPrinterVersion2 != v2) add("second version not the printer's");
        if (!job.m_szPrinterCpu2Version.empty() && job.m_szPrinterCpu2Version != cpu2)
            add("second processor's version not the printer's");
        if (job.m_bCardExtra && !maint.cardExtra) add("card file the printer did not ask for");
        if (row.jobFlags && !job.m_bSecondCpu && !cpu2.empty()) add("second processor dropped although it answers");
        if (row.jobFlags && !job.m_bBootImages && row.model == 55) add("boot images dropped although asked for");
        if (row.run == UOp::PrinterId && !(ok ? idText == id : idText == WidenAscii(DEFAULT_PRINTER_ID)))
            add("identification text not the printer's");
    } else if (ok) {
        // What a success promises: the block as the printer holds it, the mark cleared and the
        // counter counted on, every byte of the file written.
        bool done = false;
        switch (row.run) {
        case UOp::Download: break;
        case UOp::DeviceData: done = job.m_bHaveDeviceData && job.m_pDeviceData == deviceData; break;
        case UOp::MarkDone:
            // A counter that could not be read restarts at 1, as its cells' mark says.
            done = maint.params[262] == 0 &&
                (maint.params[261] == kCounterBefore + 1 ||
                 (UPartNote(cell) == kCounterUnread && maint.params[261] == 1));
            break;
        case UOp::CardFlag: done = maint.params[55] == 1; break;
        case UOp::FirstUse: done = maint.params[156] == 0xA5 && maint.params[157] == 1; break;
        case UOp::FirstUseRestart:
            done = maint.params[156] == 0xA5 && maint.params[157] == 1 && maint.restarts == 1;
            break;
        case UOp::BootState:
        case UOp::PrinterInfo:
        case UOp::PrinterId: break;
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
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", cr.seconds);
    fields = {cr.got, why, seconds, cr.slow ? "1" : "0"};
}

TEST_P(UpdaterFaults, Cell)
{
    const UCell& cell = GetParam();
    UResult cr;
    cr.cell = cell;
    cr.expected = UExpected(cell);
    const auto run = Pool().Run(cell, faults::kFakeClockCellBoundSec);
    faults::TakeRun(run, cr.got, cr.why, cr.seconds, cr.slow);
    cr.wrong = !cr.why.empty();
    UResults().push_back(cr);

    EXPECT_TRUE(cr.why.empty()) << UCellName(cell) << ": expected " << cr.expected << ", got " << cr.got << ": "
                                << cr.why;
    EXPECT_FALSE(cr.slow) << UCellName(cell) << " took " << cr.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Updater, UpdaterFaults, ::testing::ValuesIn(UpdaterCells()),
                         [](const ::testing::TestParamInfo<UCell>& i) { return UCellName(i.param); });

} // namespace
