// The fault matrix's lateness sweep: one reply late by 0.5 to 5 read time-outs in quarter
// steps, at every frame of the status check, the alert read, the cutting sequence and the card
// jam's recheck on OK, on a device file (which keeps what the printer sent across opens) and
// over TCP (a new connection starts empty), with response headers that echo the request and
// headers that echo nothing. Runs in this process against printer-sim's printer on the fake
// clock. A cell checks the result written in its row, that a jammed printer is never read as
// clear, and the printer's effects: no cut twice, none that its state forbade. The cells are
// written as JSON beside the other rows' ($VUMO_FAULTS_OUT with "-lateness" before ".json").
#include "errors/model_groups.h"
#include "link/kal_cmd.h"
#include "statusmon/model/flow_link.h"
#include "statusmon/model/recovery.h"
#include "tests/faults/cell_process.h"
#include "tests/faults/matrix_cells.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include "tools/printer-sim/sim_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace vumo::link;
namespace faults = vumo::test::faults;
namespace sm = vumo::statusmon;

namespace {

// ---- The line to the printer ---------------------------------------------------------------
// What the printer sent, reply by reply, each readable from its time on. Replies leave in the
// order of their requests: one behind a late reply waits for it. The late one is due `factor`
// read time-outs after its request, the read time-out being the one the link reads with.
struct Line {
    explicit Line(vumo::test::FakeClock& c) : clock(c) { }
    vumo::test::FakeClock& clock;
    vumo::sim::SimPrinter printer;
    long lateAt = 0;          // the frame whose reply is late (1-based; 0: none)
    double factor = 0;        // by this many read time-outs
    uint32_t readTimeout = 0; // learnt from the link's first timed read
    long frames = 0;
    std::vector<std::string> offered; // each frame's command as printer-sim's history writes it

    struct Reply {
        std::vector<uint8_t> bytes;
        uint64_t sentAt = 0;
        bool late = false;
    };
    std::deque<Reply> out;
    std::vector<uint8_t> in;

    // When the front reply can be read (it and every earlier one are due).
    uint64_t FrontDue() const
    {
        const Reply& r = out.front();
        return r.late ? r.sentAt + uint64_t(factor * readTimeout) : r.sentAt;
    }
    void Learn(uint32_t timeoutMs)
    {
        if (timeoutMs && !readTimeout) readTimeout = timeoutMs;
    }
    // Waits up to `timeoutMs` for the front reply; true when bytes can be read now.
    bool Wait(uint32_t timeoutMs)
    {
        Learn(timeoutMs);
        if (out.empty() || (out.front().late && !readTimeout)) {
            clock.SleepMs(timeoutMs);
            return false;
        }
        const uint64_t due = FrontDue(), now = clock.NowMs();
        if (due <= now) return true;
        if (due - now > timeoutMs) {
            clock.SleepMs(timeoutMs);
            return false;
        }
        clock.SleepMs(uint32_t(due - now));
        return true;
    }
    uint32_t Take(uint8_t* data, uint32_t len)
    {
        Reply& r = out.front();
        const uint32_t n = std::min<uint32_t>(len, uint32_t(r.bytes.size()));
        std::memcpy(data, r.bytes.data(), n);
        r.bytes.erase(r.bytes.begin(), r.bytes.begin() + n);
        if (r.bytes.empty()) {
            // The replies behind a late one leave right after it.
            const uint64_t due = FrontDue();
            out.pop_front();
            for (Reply& next : out) next.sentAt = std::max(next.sentAt, due);
        }
        return n;
    }
    void Write(const uint8_t* data, uint32_t len)
    {
        in.insert(in.end(), data, data + len);
        for (;;) {
            vumo::sim::ParseResult r = printer.Parse(in.data(), in.size());
            if (r.kind == vumo::sim::ParseResult::NeedMore) return;
            in.erase(in.begin(), in.begin() + long(r.consumed));
            if (r.kind != vumo::sim::ParseResult::Complete) continue;
            ++frames;
            const size_t before = printer.history.size();
            std::vector<uint8_t> reply = printer.Reply(r.request);
            if (printer.history.size() > before) offered.push_back(printer.history.back());
            if (reply.empty()) continue;
            Reply rep;
            rep.bytes = std::move(reply);
            rep.sentAt = clock.NowMs();
            rep.late = frames == lateAt;
            if (!out.empty() && !rep.late) rep.sentAt = std::max(rep.sentAt, out.back().late ? 0 : out.back().sentAt);
            out.push_back(std::move(rep));
        }
    }
};

// A device file: what the printer sent stays on the line across opens.
class LineFile final : public vumo::platform::IDeviceFile {
public:
    explicit LineFile(Line& l) : l_(l) { }
    uint32_t Open(const std::string&, bool, PathText) override
    {
        open_ = true;
        return 0;
    }
    bool IsOpen() const override { return open_; }
    uintptr_t HandleValue() const override { return open_ ? 0x300 : 0; }
    vumo::platform::Transfer Write(const uint8_t* d, uint32_t n, uint32_t) override
    {
        vumo::platform::Transfer t;
        if (!open_) return t;
        l_.Write(d, n);
        t.status = vumo::platform::Transfer::Status::Complete;
        t.count = n;
        return t;
    }
    vumo::platform::Transfer Read(uint8_t* d, uint32_t n, uint32_t ms) override
    {
        vumo::platform::Transfer t;
        if (!open_) return t;
        if (!l_.Wait(ms)) {
            t.status = vumo::platform::Transfer::Status::TimedOut;
            return t;
        }
        t.status = vumo::platform::Transfer::Status::Complete;
        t.count = l_.Take(d, n);
        return t;
    }
    void CancelIo() override { }
    void Close() override { open_ = false; }

private:
    Line& l_;
    bool open_ = false;
};

// A TCP connection: a new one carries nothing of the old one.
class LineSocket final : public vumo::platform::ITcpSocket {
public:
    explicit LineSocket(Line& l) : l_(l) { }
    uint32_t Connect(const std::string&, uint16_t, uint32_t) override
    {
        l_.out.clear();
        l_.in.clear();
        connected_ = true;
        return 0;
    }
    bool IsConnected() const override { return connected_; }
    uint32_t SetSendTimeout(uint32_t) override { return 0; }
    uint32_t SetBufferSizes(uint32_t) override { return 0; }
    bool WaitReadable(uint32_t ms) override { return connected_ && l_.Wait(ms); }
    int32_t Send(const uint8_t* d, uint32_t n, uint32_t&) override
    {
        if (!connected_) return -1;
        l_.Write(d, n);
        return int32_t(n);
    }
    int32_t Recv(uint8_t* d, uint32_t n, uint32_t& e) override
    {
        e = 0;
        if (!connected_ || l_.out.empty() || l_.FrontDue() > l_.clock.NowMs()) return 0;
        return int32_t(l_.Take(d, n));
    }
    vumo::platform::SocketCloseReport Close() override
    {
        vumo::platform::SocketCloseReport r;
        r.wasOpen = connected_;
        connected_ = false;
        return r;
    }

private:
    Line& l_;
    bool connected_ = false;
};

// ---- The rows ------------------------------------------------------------------------------
enum class Op { Status, Alert, Cut, CutJammed, Recheck };
struct LRow {
    const char* name;
    Op op;
    bool tcp;
    bool echo;
};
const std::vector<LRow>& LTable()
{
    static const std::vector<LRow> rows = [] {
        std::vector<LRow> r;
        const std::pair<const char*, Op> ops[] = {{"status (jammed)", Op::Status},
                                                  {"alert (jammed)", Op::Alert},
                                                  {"cutting", Op::Cut},
                                                  {"cutting (jammed)", Op::CutJammed},
                                                  {"ok card jam", Op::Recheck}};
        for (const auto& [name, op] : ops)
            for (const bool tcp : {false, true})
                for (const bool echo : {true, false}) r.push_back({name, op, tcp, echo});
        return r;
    }();
    return rows;
}
std::string RowName(const LRow& r)
{
    return std::string(r.name) + "/" + (r.tcp ? "tcp" : "usb") + (r.echo ? "" : " no echo");
}

constexpr int kLateSteps = 19; // 0.5 to 5 read time-outs in quarter steps
double Lateness(size_t column)
{
    return 0.5 + 0.25 * double(column);
}
std::string ColumnName(size_t column)
{
    char b[32];
    std::snprintf(b, sizeof b, "late %.2f", Lateness(column));
    return b;
}

constexpr DWORD kJam = 0x030000;
constexpr DWORD kJamRelinked = 0x03000F;

struct CellRun {
    long code = -1, state = -1;
    std::string got;
    std::string why; // empty when right
    long frames = 0;
    std::string history, effects;
};

struct CutUi final : sm::IRecoveryUi {
    std::vector<std::string> texts;
    bool ShowMessageBox(const std::string& text, const std::string&, sm::MsgButtons, sm::MsgIcon) override
    {
        texts.push_back(text);
        return false; // Cancel
    }
    void EnableOk(bool) override { }
};

// Runs one row's operation with the reply to frame `step` late by `factor` read time-outs
// (step 0: no fault).
CellRun RunCell(const LRow& row, int step, double factor)
{
    vumo::test::FakeClock clock;
    Line line(clock);
    const bool card = row.op == Op::Recheck;
    const int model = card ? 20 : 35;
    line.printer.SetModel(model);
    std::string err;
    line.printer.Set("echo", row.echo ? "1" : "0", err);
    if (row.op != Op::Cut) line.printer.Set("jam", "0x030000", err);
    line.printer.Set("cut-busy", "2", err);
    line.lateAt = step;
    line.factor = factor;

    vumo::test::FakeRegistry registry;
    const std::string printers = "System\\CurrentControlSet\\Control\\Print\\Printers\\Sim FAP";
    registry.SetString(printers, "Printer Driver", "Vumo Sim Network");
    registry.SetString(printers, "Port", row.tcp ? "IP_127.0.0.1" : "USB001");
    const std::string port =
        "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1";
    registry.SetString(port, "IPAddress", "127.0.0.1");
    registry.SetDword(port, "PortNumber", 9100);
    vumo::test::MutexLog mutexes;

    sm::RecoveryServices services;
    services.link.clock = &clock;
    services.link.registry = &registry;
    services.link.namedMutexes = mutexes.Factory();
    services.link.osVersionCode = 15;
    services.link.deviceFiles = [&line] { return std::unique_ptr<vumo::platform::IDeviceFile>(new LineFile(line)); };
    services.link.tcpSockets = [&line] { return std::unique_ptr<vumo::platform::ITcpSocket>(new LineSocket(line)); };

    sm::RecoveryContext ctx;
    std::strcpy(ctx.record.szPrinterName, "Sim FAP");
    const std::u16string wport = row.tcp ? u"IP_127.0.0.1" : u"USB001";
    std::memcpy(ctx.record.wszPortName, wport.c_str(), (wport.size() + 1) * sizeof(char16_t));
    const std::string device = "\\\\?\\usb#vid_0d16&pid_0503#sim#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    if (!row.tcp) std::snprintf(ctx.record.szSymbolicLink, sizeof ctx.record.szSymbolicLink, "%s", device.c_str());
    ctx.record.dwDevModelSN = DWORD(model);
    ctx.m_dwModelSN = DWORD(model);
    ctx.m_szSymbolicLink = row.tcp ? "" : device;
    ctx.m_szPortName = row.tcp ? "IP_127.0.0.1" : "USB001";
    ctx.m_nModelClass = vumo::errors::ModelClassOf(DWORD(model));

    CellRun run;
    const uint64_t start = clock.NowMs();
    switch (row.op) {
    case Op::Status:
    case Op::Alert: {
        sm::CFlowLink fl(services.link, ctx.m_szSymbolicLink.c_str(), ctx.record, DWORD(model));
        if (!fl.Open()) {
            run.why = "the link did not open";
            break;
        }
        DWORD st = 0xDEADBEEF;
        run.code = long(row.op == Op::Status ? fl.Kal().CheckDeviceStatus(st, false, true, true, true, true, true, true)
                                             : fl.Kal().CheckDeviceAlert(CMD_ALERT_0405, st, false, true, true, true));
        run.state = long(st);
        char b[32];
        std::snprintf(b, sizeof b, "%ld/0x%lX", run.code, run.state);
        run.got = b;
        // The jam is reported (right after a relink as 0x03000F), never "no error".
        if (!(run.code == long(DS_FAILED) && (st == kJam || st == kJamRelinked))) run.why = "the jam was not read";
        break;
    }
    case Op::Cut:
    case Op::CutJammed: {
        CutUi ui;
        sm::DoCutPaper(ctx, services, ui);
        const auto& p = line.printer.state.paper;
        const bool box280 = !ui.texts.empty() && ui.texts[0].find("The printer cannot cut now.") != std::string::npos;
        run.code = p.cuts;
        run.state = ui.texts.empty() ? 0 : box280 ? 280 : 279;
        run.got = std::to_string(p.cuts) + "/" + std::to_string(run.state);
        const std::string want = row.op == Op::Cut ? "1/0" : "0/280";
        if (run.got != want) run.why = "expected " + want;
        break;
    }
    case Op::Recheck: {
        ctx.m_dwErrCode = kJam;
        ctx.m_bRecheckOnOk = true;
        ctx.nSelection = 1;
        CutUi ui;
        const sm::OkOutcome out = sm::HandleOk(ctx, services, ui);
        run.code = long(out.action);
        run.got = std::to_string(run.code);
        if (out.action != sm::OkAction::ShowAgain) run.why = "the dialog ended while the jam stays";
        break;
    }
    }
    // The effects: nothing twice, nothing the printer's state forbade.
    const auto& p = line.printer.state.paper;
    run.effects = vumo::sim::EffectsLine(p, line.printer.maint.restarts);
    if (p.cuts > 1 || p.ejects > 1 || p.cancelled > 1 || p.recoveries > 1)
        run.why += (run.why.empty() ? "" : "; ") + std::string("an effect twice: ") + run.effects;
    if (p.cutsRefused || p.ejectsRefused || p.cancelsIdle)
        run.why += (run.why.empty() ? "" : "; ") + std::string("an effect the state forbade: ") + run.effects;
    if (mutexes.held != 0) run.why += (run.why.empty() ? "" : "; ") + std::string("the I/O right is held");
    // Every wait is bounded: the flows' relink passes and the cutter's wait, on the fake clock.
    if (clock.NowMs() - start > 600000) run.why += (run.why.empty() ? "" : "; ") + std::string("longer than 600 s");
    run.frames = line.frames;
    for (const auto& h : line.offered) run.history += (run.history.empty() ? "" : " ") + h;
    return run;
}

// ---- The cells -----------------------------------------------------------------------------
struct LCell {
    size_t row;
    size_t column; // lateness step; the fault-free cell of a row has column 0 and step 0
    int step;
};
std::string LCellName(const LCell& c)
{
    const LRow& r = LTable()[c.row];
    if (!c.step) return faults::CellNameOf(RowName(r) + "_none", 0);
    char b[16];
    std::snprintf(b, sizeof b, "_late_%03d", int(Lateness(c.column) * 100));
    return faults::CellNameOf(RowName(r) + b, c.step);
}
void PrintTo(const LCell& c, std::ostream* os)
{
    *os << LCellName(c);
}

std::vector<LCell> LatenessCells()
{
    std::vector<LCell> cells;
    for (size_t r = 0; r < LTable().size(); ++r) {
        cells.push_back({r, 0, 0});
        // Every frame of the row's fault-free exchange.
        const long frames = RunCell(LTable()[r], 0, 0).frames;
        for (size_t k = 0; k < size_t(kLateSteps); ++k)
            for (int f = 1; f <= frames; ++f) cells.push_back({r, k, f});
    }
    return cells;
}

std::vector<faults::CellRecord>& LResults()
{
    static std::vector<faults::CellRecord> r;
    return r;
}

class LatenessReport : public ::testing::Environment {
public:
    void TearDown() override
    {
        const std::string out = faults::SuiteJsonPath("-lateness");
        if (LResults().empty() || out.empty()) return;
        std::vector<std::string> columns, rows;
        for (size_t k = 0; k < size_t(kLateSteps); ++k) columns.push_back(ColumnName(k));
        for (const LRow& r : LTable()) rows.push_back(RowName(r));
        faults::WriteMatrixJson(out, columns, rows, LResults());
    }
};
const auto* const g_latenessReport = ::testing::AddGlobalTestEnvironment(new LatenessReport);

std::vector<std::string> LBody(const LCell& cell)
{
    const CellRun run = RunCell(LTable()[cell.row], cell.step, cell.step ? Lateness(cell.column) : 0);
    std::string why = run.why;
    if (!why.empty()) why += " [frames: " + run.history + "] [" + run.effects + "]";
    return {run.got, why, "0", "0"};
}

void LLeaked(const LCell& cell)
{
    for (faults::CellRecord& cr : LResults())
        if (cr.name == LCellName(cell)) faults::MarkLeaked(cr, cr.name);
}

class LatenessSweep : public ::testing::TestWithParam<LCell> {
public:
    static faults::CellPool<LCell>& Pool()
    {
        static faults::CellPool<LCell> pool(LBody, LLeaked);
        return pool;
    }
    static void TearDownTestSuite() { Pool().Stop(); }
};

TEST_P(LatenessSweep, Cell)
{
    const LCell& cell = GetParam();
    const LRow& row = LTable()[cell.row];
    faults::CellRecord cr;
    cr.row = cell.row;
    cr.column = cell.column;
    cr.step = cell.step;
    cr.name = LCellName(cell);
    switch (row.op) {
    case Op::Status:
    case Op::Alert: cr.expected = "63/jam"; break;
    case Op::Cut: cr.expected = "1/0"; break;
    case Op::CutJammed: cr.expected = "0/280"; break;
    case Op::Recheck: cr.expected = "1"; break;
    }
    // The cell in the suite's worker process, under a bound kept from outside it.
    const auto bounded = Pool().Run(cell, faults::kFakeClockCellBoundSec);
    faults::TakeRun(bounded, cr.got, cr.why, cr.seconds, cr.slow);
    cr.wrong = !cr.why.empty();
    LResults().push_back(cr);
    EXPECT_TRUE(cr.why.empty()) << cr.name << ": got " << cr.got << ": " << cr.why;
    EXPECT_FALSE(cr.slow) << cr.name << " took " << cr.seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Lateness, LatenessSweep, ::testing::ValuesIn(LatenessCells()),
                         [](const ::testing::TestParamInfo<LCell>& i) { return LCellName(i.param); });

} // namespace
