// The recovery actions played against the simulated printer over TCP: its paper path
// (cover, jam, cutter, eject) and the frames it received, byte for byte.
#include "statusmon/model/recovery.h"
#include "errors/model_groups.h"
#include "statusmon/model/device_error_flow.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_registry.h"
#include "tests/support/fake_spooler.h"
#include "tests/support/sim_process.h"
#include "tools/printer-sim/sim_printer.h"
#include <gtest/gtest.h>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace vumo::statusmon {
namespace {

// Plays recovery actions against a simulated printer, first as an object inside the test and then
// as a separate process reached over TCP. For the process tests, Start launches the simulator and
// enters it in the fake registry, where the link code finds its address and port. Each test then
// runs one or more actions and reads back, over the simulator's control channel, which frames or
// commands arrived. Start has to come before any action, since it also fills in the context and
// the link services.
std::vector<uint8_t> ReplyTo(sim::SimPrinter& p, const std::vector<uint8_t>& frame)
{
    sim::ParseResult r = p.Parse(frame.data(), frame.size());
    EXPECT_EQ(r.kind, sim::ParseResult::Complete);
    return p.Reply(r.request);
}

TEST(SimPaperPath, EjectClearsAJamOnlyWithTheCoverOpenAndCuttingKeepsItBusy)
{
    sim::SimPrinter p;
    p.SetModel(35);
    std::string err;
    ASSERT_TRUE(p.Set("jam", "0x030000", err));
    // A frame is 0xA5, a two-byte length of what follows it, 0x50, two command bytes and data.
    // Here the length 6 counts 0x50, 0x04, 0x00 and three status bytes.
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x00}),
              (std::vector<uint8_t>{0xA5, 0, 6, 0x50, 0x04, 0x00, 0, 2, 0}));
    // The data is a flag of 1 and then the error, high byte first: 3, 0, 0 is the jam 0x030000 set
    // above.
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x05}),
              (std::vector<uint8_t>{0xA5, 0, 8, 0x50, 0x04, 0x05, 1, 3, 0, 0, 0}));
    ReplyTo(p, {0xA5, 0, 4, 0x50, 0xE0, 0x34, 0}); // cover closed: the jam stays
    EXPECT_EQ(p.state.paper.jam, 0x030000u);
    ASSERT_TRUE(p.Set("cover", "1", err));
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x06}),
              (std::vector<uint8_t>{0xA5, 0, 8, 0x50, 0x04, 0x06, 1, 0, 1, 0, 0}));
    ReplyTo(p, {0xA5, 0, 4, 0x50, 0xE0, 0x34, 0});
    EXPECT_EQ(p.state.paper.jam, 0u);
    EXPECT_EQ(p.state.busyReplies, p.state.paper.ejectBusy);

    ASSERT_TRUE(p.Set("cover", "0", err));
    // Clears the busy count left by the eject, so that the busy status checked below can only come
    // from the cut.
    p.state.busyReplies = 0;
    ReplyTo(p, {0xA5, 0, 3, 0x50, 0xE0, 0x29});
    EXPECT_EQ(p.state.paper.cuts, 1);
    // Index 6 is the first status byte, right behind the six header bytes.
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x00})[6], 0x81);
    EXPECT_EQ(p.frames.back(), "A5 00 03 50 04 00");
    EXPECT_FALSE(p.Set("jam", "0x1000000", err));
    EXPECT_FALSE(p.Set("cover", "2", err));

    // The recovery command cancels the oldest queued active job.
    p.state.jobs = {{5, 1}, {7, 3}, {9, 3}};
    // The pairs are job number and state. Job 5 comes first but is in state 1, so job 7, the first
    // in state 3, is the one removed.
    ReplyTo(p, {0xA5, 0, 4, 0x50, 0x03, 0x01, 1});
    EXPECT_EQ(p.state.jobs, (std::vector<std::pair<uint16_t, uint8_t>>{{5, 1}, {9, 3}}));
    // With 2 as its data the command leaves the jobs alone; this is the form the cutting sequence
    // sends before the cut.
    ReplyTo(p, {0xA5, 0, 4, 0x50, 0x03, 0x01, 2});
    EXPECT_EQ(p.state.jobs.size(), 2u);
}

// Answers every question with Cancel, so a sequence that would ask again after OK ends at its
// first box.
struct NoUi : IRecoveryUi {
    int boxes = 0;
    std::vector<bool> okStates;
    bool ShowMessageBox(const std::string&, const std::string&, MsgButtons, MsgIcon) override
    {
        ++boxes;
        return false;
    }
    void EnableOk(bool enable) override { okStates.push_back(enable); }
};

struct RecoveryOnSim : ::testing::Test {
    test::SimProcess sim;
    test::FakeClock clock;
    test::FakeRegistry registry;
    RecoveryContext ctx;
    RecoveryServices services;
    std::string dir;

    void Start(const std::vector<std::string>& args)
    {
        ASSERT_TRUE(sim.Start(PRINTER_SIM_PATH, args));
        dir = test::MakeTempDir("recovery_sim_");
        setenv("VUMO_LOCK_DIR", dir.c_str(), 1);
        const std::string printers = "System\\CurrentControlSet\\Control\\Print\\Printers\\Sim FAP";
        registry.SetString(printers, "Printer Driver", "Vumo Series FAP");
        registry.SetString(printers, "Port", "IP_127.0.0.1");
        const std::string port =
            "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_127.0.0.1";
        registry.SetString(port, "IPAddress", "127.0.0.1");
        registry.SetDword(port, "PortNumber", uint32_t(sim.Port()));
        services.link.clock = &clock;
        services.link.registry = &registry;
        std::strcpy(ctx.record.szPrinterName, "Sim FAP");
        const char16_t wport[] = u"IP_127.0.0.1";
        std::memcpy(ctx.record.wszPortName, wport, sizeof wport);
        ctx.m_szPortName = "IP_127.0.0.1";
        ctx.m_dwModelSN = ctx.record.dwDevModelSN = 35;
        ctx.m_nModelClass = 2;
    }
    void TearDown() override
    {
        sim.Stop();
        if (!dir.empty()) std::filesystem::remove_all(dir);
        dir.clear();
    }
    std::vector<std::string> History()
    {
        std::istringstream in(sim.Control("history"));
        std::vector<std::string> v;
        std::string h;
        in >> h; // "ok"
        while (in >> h) v.push_back(h);
        return v;
    }
    // The device error flow on the printer of `state`, with the dialog of `host`.
    int RunFlow(DEVERRINFO& state, uint32_t dwErrCode, IErrorFlowHost& host)
    {
        ErrorFlowInputs in;
        in.state = &state;
        in.szPortName = "IP_127.0.0.1";
        test::FakeSpooler spooler;
        ErrorFlowServices flow;
        flow.link = services.link;
        flow.spooler = &spooler;
        flow.osVersionCode = 15;
        return ShowDeviceError(in, dwErrCode, true, 1000, host, flow);
    }
    std::vector<std::string> Frames()
    {
        std::istringstream in(sim.Control("frames"));
        std::vector<std::string> v;
        std::string f;
        in >> f; // "ok"
        while (in >> f) v.push_back(f);
        return v;
    }
};

TEST_F(RecoveryOnSim, OkWithTheCutOptionCutsAndWaitsForTheCutter)
{
    // With cut-busy=2 two status replies after the cut say busy, hence three 0x0400 reads behind
    // 0xE029: busy, busy, done.
    Start({"--model", "35", "--set", "cut-busy=2"});
    ctx.m_dwErrCode = 0x00000500;
    ctx.nCutChoice = 1;
    NoUi ui;
    const OkOutcome o = HandleOk(ctx, services, ui);
    EXPECT_EQ(o.action, OkAction::EndOk);
    EXPECT_EQ(ui.boxes, 0);
    EXPECT_EQ(ui.okStates, (std::vector<bool>{false}));
    EXPECT_EQ(Frames(),
              (std::vector<std::string>{"A5.00.03.50.04.00", "A5.00.04.50.03.01.02", "A5.00.03.50.E0.29",
                                        "A5.00.03.50.04.00", "A5.00.03.50.04.00", "A5.00.03.50.04.00"}));
}

TEST_F(RecoveryOnSim, CuttingWithTheCoverOpenWarnsAndCancelEnds)
{
    Start({"--model", "35", "--set", "cover=1"});
    NoUi ui;
    DoCutPaper(ctx, services, ui);
    EXPECT_EQ(ui.boxes, 1);
    const auto frames = Frames();
    // The status leads to the alert read that finds the open cover. Cancel then ends the sequence
    // before the resume 0x0301, 2 and the cut.
    EXPECT_EQ(frames, (std::vector<std::string>{"A5.00.03.50.04.00", "A5.00.03.50.04.06"}));
}

TEST_F(RecoveryOnSim, EjectThroughTheNetworkChannelClearsTheJam)
{
    Start({"--model", "35", "--set", "wifi=1", "--set", "cover=1", "--set", "jam=0x030000"});
    EXPECT_TRUE(DoEjectPaper(ctx, services));
    const auto frames = Frames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), "A5.00.04.50.E0.34.00"), frames.end());
    EXPECT_EQ(sim.Control("history").find("w0x0601") != std::string::npos, true); // authenticated first
    // The status after the eject finds no jam: the walkthrough completes.
    sim.Control("set jam 196608");
    // The jam just set, 196608, is 0x030000 in decimal, the same as at the start, so the closed
    // cover is what makes the next eject fail.
    sim.Control("set cover 0");
    EXPECT_FALSE(DoEjectPaper(ctx, services)); // cover closed
}

struct NoDialogHost : IErrorFlowHost {
    bool IsLiveWindow(uint64_t) override { return false; }
    void ShowTopmostMinimised() override { }
    int RunErrorDialog(const ErrorDialogArgs&) override { return 0; }
    void ShowWarning(const std::string&, const std::string&) override { }
};

// Models 69 and 77 on a network port: every flow that opens a link speaks through the WiFi
// command channel (authenticated first, each standard frame carried in a pass-through).
TEST_F(RecoveryOnSim, NetworkModelsSpeakThroughTheChannelInEveryFlow)
{
    for (const uint32_t model : {69u, 77u}) {
        SCOPED_TRACE(model);
        Start({"--model", std::to_string(model)});
        // A driver name the catalogue does not know keeps the port of the port monitor (the
        // simulator's); the flows go by the job's model.
        registry.SetString("System\\CurrentControlSet\\Control\\Print\\Printers\\Sim FAP", "Printer Driver",
                           "Vumo Sim Network");
        ctx.m_dwModelSN = ctx.record.dwDevModelSN = model;
        ctx.m_nModelClass = errors::ModelClassOf(model);
        NoUi ui;

        DoCutPaper(ctx, services, ui); // the cutting sequence

        ctx.m_dwErrCode = 0x00000500; // OK's restart of the second choice
        ctx.m_bRecoverOnSecond = true;
        ctx.nSelection = 1;
        HandleOk(ctx, services, ui);

        DEVERRINFO state = ctx.record; // the device error flow's ribbon query
        NoDialogHost host;
        RunFlow(state, 0x00080103, host);

        const std::vector<std::string> h = History();
        EXPECT_EQ(ui.boxes, 0);
        EXPECT_NE(std::find(h.begin(), h.end(), "w0x0601"), h.end()) << ::testing::PrintToString(h);
        for (const char* cmd : {"0xE029", "0x0301:02", "0x0301:01", "0x040A"})
            EXPECT_NE(std::find(h.begin(), h.end(), cmd), h.end()) << cmd << " " << ::testing::PrintToString(h);
        for (size_t i = 0; i < h.size(); ++i)
            if (h[i][0] != 'w') {
                EXPECT_TRUE(i > 0 && h[i - 1] == "w0x0000") << h[i] << " went out bare";
            }
        TearDown();
    }
}

// A reply lost after the printer took a command with an effect: the printer acts once. The
// cut with a garbled reply is not sent again (no second cut into the paper path); the older
// job's cancel with a garbled reply is not sent again either while the queue, read after the
// relink, no longer holds that job (a second cancel would drop the current job too).
std::string EffectsOf(test::SimProcess& sim)
{
    return sim.Control("effects");
}

TEST_F(RecoveryOnSim, GarbledReplyToTheCutCutsOnce)
{
    Start({"--model", "35", "--fault", "garbage at 1 cmd 0xE029 lead"});
    ctx.m_dwErrCode = 0x00000500;
    ctx.nCutChoice = 1;
    NoUi ui;
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    const auto h = History();
    EXPECT_EQ(std::count(h.begin(), h.end(), "0xE029"), 1) << ::testing::PrintToString(h);
    EXPECT_EQ(EffectsOf(sim),
              "ok cuts=1 cut-refused=0 ejects=0 eject-refused=0 cancelled=0 cancel-idle=0 resumes=1 "
              "recoveries=0 restarts=0");
}

struct AnswerHost : IErrorFlowHost {
    int answer = 2;
    std::vector<std::string> warnings;
    bool IsLiveWindow(uint64_t) override { return false; }
    void ShowTopmostMinimised() override { }
    int RunErrorDialog(const ErrorDialogArgs&) override { return answer; }
    void ShowWarning(const std::string& text, const std::string&) override { warnings.push_back(text); }
};

TEST_F(RecoveryOnSim, GarbledReplyToTheOlderJobsCancelKeepsTheCurrentJob)
{
    Start({"--model", "20", "--job", "7:3", "--job", "9:3", "--fault", "garbage at 1 cmd 0x0301 lead"});
    ctx.m_dwModelSN = ctx.record.dwDevModelSN = 20;
    DEVERRINFO state = ctx.record;
    state.wFwJobId = 9;
    AnswerHost host;
    EXPECT_EQ(RunFlow(state, 0x00000500, host), 1);
    const auto h = History();
    EXPECT_EQ(std::count(h.begin(), h.end(), "0x0301:01"), 1) << ::testing::PrintToString(h);
    EXPECT_EQ(EffectsOf(sim),
              "ok cuts=0 cut-refused=0 ejects=0 eject-refused=0 cancelled=1 cancel-idle=0 resumes=0 "
              "recoveries=0 restarts=0");
    EXPECT_TRUE(host.warnings.empty()); // the queue read again shows the older job gone
}

// A clock whose sleeps pass 200 times faster than asked, so a relink's pauses take real time
// (the simulator's refusal ends in real time) without holding the test.
struct FastClock final : platform::IClock {
    uint64_t now = 0;
    uint64_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override
    {
        now += ms;
        usleep(useconds_t(ms) * 5);
    }
    platform::WallTime LocalNow() override { return {2027, 1, 2, 3, 4, 5, 6}; }
};

// The channel models on a network port whose first open fails: the link that the relink
// brings back speaks through the channel too (authenticated), from the relink's probe on.
TEST_F(RecoveryOnSim, ChannelModelsUseTheChannelAlsoAfterAFailedFirstOpen)
{
    for (const uint32_t model : {68u, 69u, 77u, 78u}) {
        SCOPED_TRACE(model);
        Start({"--model", std::to_string(model), "--time-scale", "1"});
        FastClock fast;
        services.link.clock = &fast;
        registry.SetString("System\\CurrentControlSet\\Control\\Print\\Printers\\Sim FAP", "Printer Driver",
                           "Vumo Sim Network");
        ctx.m_dwModelSN = ctx.record.dwDevModelSN = model;
        ctx.m_nModelClass = errors::ModelClassOf(model);
        ASSERT_EQ(sim.Control("refuse 0.3"), "ok"); // the port is closed for 0.3 s
        NoUi ui;
        DoCutPaper(ctx, services, ui);
        const std::vector<std::string> h = History();
        EXPECT_EQ(ui.boxes, 0);
        ASSERT_FALSE(h.empty());
        EXPECT_EQ(h[0], "w0x0601") << ::testing::PrintToString(h); // authenticated first
        EXPECT_NE(std::find(h.begin(), h.end(), "0xE029"), h.end()) << ::testing::PrintToString(h);
        for (size_t i = 0; i < h.size(); ++i)
            if (h[i][0] != 'w') {
                EXPECT_TRUE(i > 0 && h[i - 1] == "w0x0000") << h[i] << " went out bare";
            }
        services.link.clock = &clock;
        TearDown();
    }
}

} // namespace
} // namespace vumo::statusmon
