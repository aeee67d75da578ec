// The recovery actions against scripted printer links: the commands each sequence sends,
// its waits, its questions to the user and what the OK button leads to.
#include "statusmon/model/recovery.h"
#include "errors/model_groups.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

namespace vumo::statusmon {
namespace {

using test::Bytes;
using Status = platform::Transfer::Status;
using Cmds = std::vector<std::string>;

Bytes Rsp(const Bytes& payload)
{
    const size_t n = payload.size() + 3;
    Bytes r = {0xA5, uint8_t(n >> 8), uint8_t(n), 0x50, 0x00, 0x00};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// The standard frames in what the link wrote, as "0400" or "0301:02" (padding skipped).
std::vector<std::string> Commands(const Bytes& w)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < w.size()) {
        if (w[i] != 0xA5) {
            ++i;
            continue;
        }
        if (i + 6 > w.size()) break;
        const size_t len = size_t(w[i + 1]) << 8 | w[i + 2];
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02X%02X", w[i + 4], w[i + 5]);
        std::string c = buf;
        for (size_t k = 6; k < 3 + len && i + k < w.size(); ++k) {
            std::snprintf(buf, sizeof buf, "%s%02X", k == 6 ? ":" : "", w[i + k]);
            c += buf;
        }
        out.push_back(c);
        i += 3 + len;
    }
    return out;
}

struct RecordingUi : IRecoveryUi {
    struct Box {
        std::string text, caption;
        MsgButtons buttons;
        MsgIcon icon;
    };
    std::vector<Box> boxes;
    std::deque<bool> answers; // empty: OK
    std::vector<bool> okStates;
    bool ShowMessageBox(const std::string& text, const std::string& caption, MsgButtons b, MsgIcon i) override
    {
        boxes.push_back({text, caption, b, i});
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void EnableOk(bool enable) override { okStates.push_back(enable); }
};

const char kDevice[] = "/dev/usb/lp-recovery-test";

struct Recovery : ::testing::Test {
    test::LinkScript script;
    test::FakeClock clock;
    test::FakeRegistry registry;
    RecordingUi ui;
    RecoveryContext ctx;
    RecoveryServices services;

    void SetUp() override
    {
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        services.loadString = [](unsigned id) { return "<" + std::to_string(id) + ">"; };
        ctx.m_szSymbolicLink = kDevice;
        ctx.m_szPortName = "USB001";
        std::strcpy(ctx.record.szPrinterName, kDevice); // a device file opens by its name
        const char16_t port[] = u"USB001";
        std::memcpy(ctx.record.wszPortName, port, sizeof port);
        Model(35);
    }
    void Model(uint32_t model)
    {
        ctx.m_dwModelSN = model;
        ctx.record.dwDevModelSN = model;
        ctx.m_nModelClass = errors::ModelClassOf(model);
    }
    void Status(const Bytes& s) { script.Reply(Rsp(s)); }
    void Ack() { script.Reply(Rsp({})); }
    // An alert record carrying error E (standard layout: flag, E high, middle, low).
    // An alert record: byte 0 set, the state, the length byte (no text).
    void Alert(uint32_t e) { script.Reply(Rsp({1, uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e), 0})); }
    // A whole "no alert" record: byte 0 is 0, and the record still holds its five bytes.
    void NoAlert() { script.Reply(Rsp({0, 0, 0, 0, 0})); }
    Cmds Sent() const { return Commands(script.written); }
    // The recovery's status check (with its busy wait) still finds the platen-cam fault.
    void StillFaulty()
    {
        for (int i = 0; i < 3; ++i) Status({0x00, 0x02, 0x00});
        Alert(0x030601);
    }
    // The printer drops off the link instead of answering the next command; with `back` it
    // answers the relink's status probe and is reachable again.
    void DropNext(bool back)
    {
        script.ReadFault(Status::TimedOut);
        if (back) this->Status({0x00, 0x00, 0x00});
    }
    // Sleeps of `ms` since `mark`.
    size_t mark = 0;
    int Slept(uint32_t ms) const
    {
        int n = 0;
        for (size_t i = mark; i < clock.Sleeps().size(); ++i) n += clock.Sleeps()[i] == ms;
        return n;
    }
};

// ---- OK: the special recoveries of a stuck platen ------------------------------------------

TEST_F(Recovery, StuckPlatenSendsTheModelsCommandThenTheRestart)
{
    const struct {
        uint32_t model;
        Cmds expect;
    } cases[] = {
        {1, {"E006", "0301:01"}},  {13, {"E006", "0301:01"}},
        {3, {"0301:01"}},                                     // the platen-cam models send nothing first
        {12, {"0301:01"}},         {20, {"E007", "0301:01"}}, // a card model
        {40, {"E007", "0301:01"}}, {35, {}},                  // roll models have no such recovery
    };
    for (const auto& c : cases) {
        script = test::LinkScript();
        mark = clock.Sleeps().size();
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        Model(c.model);
        ctx.m_dwErrCode = 0x00030501;
        for (int i = 0; i < 2; ++i) Ack();
        const OkOutcome o = HandleOk(ctx, services, ui);
        EXPECT_EQ(o.action, OkAction::EndOk) << c.model;
        EXPECT_EQ(Sent(), c.expect) << "model " << c.model;
        if (!c.expect.empty()) {
            EXPECT_EQ(Slept(2000), 1) << c.model;
            EXPECT_EQ(Slept(10000), 1) << c.model;
        }
    }
}

TEST_F(Recovery, PlatenCamModelsEndAtOnceOnOtherCodes)
{
    Model(10);
    ctx.m_dwErrCode = 0x00000500;
    ctx.nCutChoice = 1;
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(script.openedPaths.empty());
}

// ---- OK: the platen-cam procedure ----------------------------------------------------------

TEST_F(Recovery, PlatenCamFaultThatStaysResetsTheStepsThenCallsService)
{
    Model(12);
    ctx.m_dwErrCode = 0x00030601;
    ctx.nSelection = 0;

    // First press: the tray alert 0x8008 makes the printer recover its tray; the status
    // still reports the fault.
    Alert(0x008008);
    Ack(); // 0xE013
    Ack(); // 0x0301, 1
    StillFaulty();
    OkOutcome o = HandleOk(ctx, services, ui);
    EXPECT_EQ(o.action, OkAction::ShowAgainResetSteps);
    EXPECT_EQ(ctx.m_nRetryCount, 1);
    EXPECT_EQ(Sent(), (Cmds{"0403", "E013", "0301:01", "0400", "0400", "0400", "0405"}));
    EXPECT_EQ(Slept(5000), 1);
    EXPECT_EQ(ui.okStates, (std::vector<bool>{false}));
    EXPECT_TRUE(ui.boxes.empty());

    // Second press: no tray alert, the fault is still there: the message with both texts.
    script.written.clear();
    NoAlert();
    StillFaulty();
    o = HandleOk(ctx, services, ui);
    EXPECT_EQ(o.action, OkAction::EndOk);
    EXPECT_EQ(o.nSelection, 0);
    EXPECT_EQ(ctx.m_nRetryCount, 2);
    EXPECT_EQ(Sent(), (Cmds{"0403", "0400", "0400", "0400", "0405"}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "<209>\n\n<207>");
    EXPECT_EQ(ui.boxes[0].caption, "<206>");
    EXPECT_EQ(ui.boxes[0].buttons, MsgButtons::Ok);
}

TEST_F(Recovery, PlatenCamClearedNeedsNoMessageAndOtherChoiceGoesToService)
{
    Model(3);
    ctx.m_dwErrCode = 0x00030601;
    NoAlert();
    for (int i = 0; i < 3; ++i) Status({0x00, 0x00, 0x00});
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    EXPECT_TRUE(ui.boxes.empty());

    // The user did not follow the procedure: straight to the message, one attempt only.
    script.written.clear();
    ctx.m_nRetryCount = 0;
    ctx.nSelection = 1;
    const OkOutcome o = HandleOk(ctx, services, ui);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "<207>");
    EXPECT_EQ(o.nSelection, 0);
    EXPECT_EQ(ctx.nSelection, 0);
}

TEST_F(Recovery, PlatenCamStatusCheckOfABusyPrinterEndsAtTheBound)
{
    Model(12);
    ctx.m_dwErrCode = 0x00030601;
    NoAlert();
    for (uint32_t i = 0; i < kBusyWaitLimitMs / 250 + 50; ++i) Status({0x80, 0x00, 0x00});
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    EXPECT_LE(clock.NowMs() - start, uint64_t(kBusyWaitLimitMs) + 1000);
    EXPECT_GT(script.PendingReplies(), 0u);
}

// ---- OK: card models ---------------------------------------------------------------------

TEST_F(Recovery, CardJamRecheckKeepsTheDialogWhileTheJamStays)
{
    Model(20);
    ctx.m_dwErrCode = 0x00030000;
    ctx.m_bRecheckOnOk = true;

    ctx.nSelection = 0; // no recheck for the first choice
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    EXPECT_TRUE(Sent().empty());

    ctx.nSelection = 1;
    Alert(0x030000);
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::ShowAgain);
    EXPECT_EQ(Sent(), (Cmds{"0405"}));

    script.written.clear();
    NoAlert();
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    EXPECT_EQ(Sent(), (Cmds{"0405"}));
}

TEST_F(Recovery, SlavePrinterContinueDisablesOkAndWaits)
{
    Model(20);
    ctx.m_dwErrCode = 0x00000500;
    ctx.m_bSlaveError = true;
    ctx.m_bRecheckOnOk = true;
    ctx.nSelection = 3;
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    EXPECT_EQ(ui.okStates, (std::vector<bool>{false}));
    EXPECT_EQ(Slept(2000), 1);
    EXPECT_TRUE(Sent().empty()); // no recheck in the slave case
}

TEST_F(Recovery, RecoverOnSecondChoiceSendsTheRestart)
{
    Model(40);
    ctx.m_dwErrCode = 0x00000500;
    ctx.m_bRecoverOnSecond = true;
    ctx.nSelection = 1;
    Ack();
    EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
    EXPECT_EQ(Sent(), (Cmds{"0301:01"}));
    EXPECT_EQ(Slept(10000), 1);

    script.written.clear();
    ctx.nSelection = 0;
    HandleOk(ctx, services, ui);
    EXPECT_TRUE(Sent().empty());
}

// ---- OK: when the paper is cut ------------------------------------------------------------

TEST_F(Recovery, OkCutsOnTheRollModelsForTheirCodes)
{
    const struct {
        uint32_t model, code;
        int selection, cut;
        bool cuts;
    } cases[] = {
        {35, 0x00000400, 1, 0, true},                                 // second choice on a paper-end code
        {75, 0x00008000, 1, 0, true},  {35, 0x00000500, 1, 0, false}, // second choice, other code
        {48, 0x00000500, 0, 1, true},                                 // the cut option
        {48, 0x00030000, 0, 1, false},                                // ... not for these jams
        {48, 0x0003000F, 0, 1, false}, {40, 0x00000400, 1, 1, false}, // not a cutting model
    };
    for (const auto& c : cases) {
        script = test::LinkScript();
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        ui = RecordingUi();
        Model(c.model);
        ctx.m_dwErrCode = c.code;
        ctx.nSelection = c.selection;
        ctx.nCutChoice = c.cut;
        Status({0, 0, 0}); // nothing forbids cutting
        Ack();             // 0x0301, 2
        Ack();             // 0xE029
        Status({0, 0, 0}); // not busy: the cut is done
        EXPECT_EQ(HandleOk(ctx, services, ui).action, OkAction::EndOk);
        const Cmds sent = Sent();
        const bool cut = std::find(sent.begin(), sent.end(), "E029") != sent.end();
        EXPECT_EQ(cut, c.cuts) << c.model << " " << std::hex << c.code;
        EXPECT_EQ(ui.okStates.size(), c.cuts ? 1u : 0u);
    }
}

// ---- The cutting sequence ----------------------------------------------------------------

TEST_F(Recovery, CuttingAfterCoverOpenResumesBeforeEveryStatusRead)
{
    // The first read finds the cover open (alert 0x0405 with 0x000100), twice.
    Status({0x00, 0x02, 0x00});
    Alert(0x000100);
    Ack(); // 0x0301, 2
    Status({0x00, 0x02, 0x00});
    Alert(0x000100);
    Ack(); // 0x0301, 2
    Status({0x00, 0x00, 0x00});
    Ack();                      // 0x0301, 2 before the cut
    Ack();                      // 0xE029
    Status({0x80, 0x00, 0x00}); // cutting
    Status({0x01, 0x00, 0x00});
    Status({0x00, 0x00, 0x00}); // done
    DoCutPaper(ctx, services, ui);
    EXPECT_EQ(Sent(),
              (Cmds{"0400", "0405", "0301:02", "0400", "0405", "0301:02", "0400", "0301:02", "E029", "0400", "0400",
                    "0400"}));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].caption, "Warning");
    EXPECT_EQ(ui.boxes[0].icon, MsgIcon::Warning);
    EXPECT_EQ(ui.boxes[0].buttons, MsgButtons::OkCancel);
    EXPECT_NE(ui.boxes[0].text.find("\n\n<280>"), std::string::npos) << ui.boxes[0].text;
    EXPECT_GT(ui.boxes[0].text.size(), std::string("\n\n<280>").size()); // the error's headline first
    EXPECT_EQ(Slept(1000), 2 + 2);                                       // after each OK, and between the busy reads
    EXPECT_EQ(script.closes >= 2, true);
}

TEST_F(Recovery, CuttingAnUnreachablePrinterAsksAndCancelEnds)
{
    script.FailOpen(2, 100000);
    ui.answers = {true, false};
    DoCutPaper(ctx, services, ui);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[0].text.find("<279>"), std::string::npos) << ui.boxes[0].text;
    EXPECT_EQ(ui.boxes[1].text, ui.boxes[0].text);
    EXPECT_TRUE(script.written.empty()); // nothing was cut
}

TEST_F(Recovery, CuttingWaitEndsAtItsBoundOnAPrinterThatStaysBusy)
{
    const std::string dir =
        (std::filesystem::temp_directory_path() /
         ("recovery_log_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
            .string();
    std::filesystem::create_directories(dir);
    services.link.logDirectory = dir;
    registry.SetDword(std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kDevice +
                          "\\PrinterDriverData",
                      "WriteLog", 1);
    Status({0, 0, 0});
    Ack();
    Ack();
    for (int i = 0; i < 400; ++i) Status({0x80, 0x00, 0x00});
    DoCutPaper(ctx, services, ui);
    const Cmds sent = Sent();
    const size_t polls = size_t(std::count(sent.begin(), sent.end(), "0400")) - 1;
    EXPECT_GE(polls, kCutWaitLimitMs / 1000);
    EXPECT_LE(polls, kCutWaitLimitMs / 1000 + 2);

    std::ifstream f(std::filesystem::path(dir) / "USB001.log");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string log = ss.str();
    EXPECT_NE(log.find("++++++++++ Begin cutting paper [2026/01/02], [03:04:05] ++++++++++"), std::string::npos) << log;
    EXPECT_NE(log.find("++++++++++ End cutting paper ["), std::string::npos);
    EXPECT_NE(log.find("still busy after 180000 ms"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// ---- Ejecting the paper ------------------------------------------------------------------

TEST_F(Recovery, EjectDependsOnTheCoverAndTheJam)
{
    const struct {
        const char* name;
        std::vector<Bytes> replies;
        bool result;
        Cmds sent;
    } cases[] = {
        {"cover closed", {Rsp({0x00, 0x02, 0x00})}, false, {"0400"}},
        {"jam cleared",
         {Rsp({0x00, 0x02, 0x08}), Rsp({}), Rsp({0x00, 0x00, 0x08}), Rsp({0x00, 0x00, 0x08})},
         true,
         {"0400", "E034:00", "0400", "0400"}},
        {"still jammed",
         {Rsp({0x00, 0x02, 0x08}), Rsp({}), Rsp({0x00, 0x02, 0x08}), Rsp({0x00, 0x02, 0x08})},
         false,
         {"0400", "E034:00", "0400", "0400"}},
        {"no first status", {}, true, {"0400"}},
        // A reply too short for the status is asked again; the printer answers nothing more.
        {"empty first status", {Rsp({})}, true, {"0400", "0400"}},
        {"short first status", {Rsp({0x00, 0x02})}, true, {"0400", "0400"}},
    };
    Model(77);
    for (const auto& c : cases) {
        script = test::LinkScript();
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        for (const auto& r : c.replies) script.Reply(r);
        EXPECT_EQ(DoEjectPaper(ctx, services), c.result) << c.name;
        EXPECT_EQ(Sent(), c.sent) << c.name;
        ASSERT_FALSE(script.openedPaths.empty()) << c.name;
        EXPECT_EQ(script.openedPaths[0], kDevice); // opened by the printer name
    }
}

TEST_F(Recovery, EjectBusyWaitEndsAtItsBound)
{
    Model(77);
    Status({0x00, 0x02, 0x08});
    Ack();
    const int busy = int(kBusyWaitLimitMs / 250) + 10;
    for (int i = 0; i < busy; ++i) Status({0x80, 0x02, 0x08});
    Status({0x00, 0x00, 0x08});
    const uint64_t start = clock.NowMs();
    // The wait stops at its bound and the sequence goes on: the printer still reports the jam.
    EXPECT_FALSE(DoEjectPaper(ctx, services));
    EXPECT_LE(clock.NowMs() - start, uint64_t(kBusyWaitLimitMs) + 2000 + 1000);
    EXPECT_GT(script.PendingReplies(), 0u);
}

TEST_F(Recovery, EjectWithoutAPrinterReturnsTrue)
{
    ctx.record.szPrinterName[0] = '\0';
    EXPECT_TRUE(DoEjectPaper(ctx, services));
    EXPECT_TRUE(script.openedPaths.empty());
}

// ---- A printer that stops answering ------------------------------------------------------

// What was sent up to and including the first `n` commands, and whether everything after
// them was only the relink's status probes.
bool OnlyProbesAfter(const Cmds& sent, size_t n)
{
    return sent.size() > n &&
        std::all_of(sent.begin() + long(n), sent.end(), [](const std::string& c) { return c == "0400"; });
}

TEST_F(Recovery, CuttingAPrinterThatStopsAnsweringWarnsUnreachableAndCutsNothing)
{
    // The device file opens, but no status read (nor the relink's probe) is ever answered.
    ui.answers = {true, false};
    DoCutPaper(ctx, services, ui);
    ASSERT_EQ(ui.boxes.size(), 2u);
    for (const auto& box : ui.boxes) {
        EXPECT_EQ(box.caption, "Warning");
        EXPECT_NE(box.text.find("\n\n<279>"), std::string::npos) << box.text;
    }
    const Cmds sent = Sent();
    EXPECT_TRUE(OnlyProbesAfter(sent, 0)) << ::testing::PrintToString(sent); // no 0x0301 and no cut
}

TEST_F(Recovery, CuttingAfterCoverOpenWhenTheResumeIsNotAnsweredWarnsUnreachable)
{
    Status({0x00, 0x02, 0x00});
    Alert(0x000100); // cover open: the next pass sends 0x0301, 2 first
    DropNext(false);
    ui.answers = {true, false};
    DoCutPaper(ctx, services, ui);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[0].text.find("<280>"), std::string::npos);
    EXPECT_NE(ui.boxes[1].text.find("<279>"), std::string::npos) << ui.boxes[1].text;
    const Cmds sent = Sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[2], "0301:02");
    EXPECT_TRUE(OnlyProbesAfter(sent, 3)) << ::testing::PrintToString(sent);
}

// Nothing forbids the cut, but the printer stops answering at the resume before it: the cut
// did not happen, and the person is told (279), then OK tries again from the status read.
TEST_F(Recovery, CuttingWhenTheResumeBeforeTheCutIsNotAnsweredWarnsUnreachable)
{
    Status({0x00, 0x00, 0x00});
    DropNext(false);
    ui.answers = {false};
    DoCutPaper(ctx, services, ui);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Warning");
    EXPECT_NE(ui.boxes[0].text.find("\n\n<279>"), std::string::npos) << ui.boxes[0].text;
    const Cmds sent = Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1], "0301:02");
    EXPECT_TRUE(OnlyProbesAfter(sent, 2)) << ::testing::PrintToString(sent); // no cut
}

TEST_F(Recovery, PlatenCamStatusThatCannotBeReadIsNotTakenForCleared)
{
    Model(12);
    ctx.m_dwErrCode = 0x00030601;
    NoAlert(); // no tray alert; then the printer answers nothing more
    OkOutcome o = HandleOk(ctx, services, ui);
    EXPECT_EQ(o.action, OkAction::ShowAgainResetSteps);
    EXPECT_TRUE(ui.boxes.empty());

    o = HandleOk(ctx, services, ui);
    EXPECT_EQ(o.action, OkAction::EndOk);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "<209>\n\n<207>");
}

// Every command of the recovery sequences, each with an effect: when its write failed it is
// sent once more when the printer comes back; when only its reply was lost it is not (the
// printer may have acted on it), unless the printer's state shows it did not (the eject with
// the jam still there); nothing more is sent when the printer does not come back.
TEST_F(Recovery, EffectCommandIsResentOnlyWhenItCannotHaveArrivedAndNothingFollowsWhenTheRelinkFails)
{
    enum Run { Ok, Eject, Cut };
    struct Case {
        const char* name;
        std::function<void(Recovery&)> setup; // the context and the replies before the drop
        std::function<void(Recovery&)> after; // the replies after the resent command
        Run run;
        size_t upToDrop; // commands sent up to the dropped one
        Cmds whenBack;   // everything sent when the write failed and the printer came back (with the failed try)
        Cmds whenLost;   // ... when the reply was lost and the printer came back
        OkAction whenGone = OkAction::EndOk; // OK's outcome when it does not come back
        // The replies after the relink when the command is not sent again (default: `after`).
        std::function<void(Recovery&)> afterLost = {};
    };
    // The eject: a jammed model 77 with its cover open; the status reads after the eject.
    const auto jammed = [](Recovery& t) {
        t.Model(77);
        t.Status({0x00, 0x02, 0x08});
    };
    const auto cleared = [](Recovery& t) {
        t.Status({0x00, 0x00, 0x08});
        t.Status({0x00, 0x00, 0x08});
    };
    const Case cases[] = {
        {"eject",
         jammed,
         cleared,
         Eject,
         2,
         {"0400", "E034:00", "0400", "E034:00", "0400", "0400"},
         // The status after the relink shows the jam gone: the eject happened.
         {"0400", "E034:00", "0400", "0400", "0400", "0400"},
         OkAction::EndOk,
         [](Recovery& t) {
             for (int i = 0; i < 3; ++i) t.Status({0x00, 0x00, 0x08});
         }},
        {"eject, the jam still there",
         jammed,
         cleared,
         Eject,
         2,
         {"0400", "E034:00", "0400", "E034:00", "0400", "0400"},
         // The status after the relink still shows the jam with the cover open: sent again.
         {"0400", "E034:00", "0400", "0400", "E034:00", "0400", "0400"},
         OkAction::EndOk,
         [cleared](Recovery& t) {
             t.Status({0x00, 0x02, 0x08});
             t.Ack();
             cleared(t);
         }},
        {"cutting: the resume after a cover-open error",
         [](Recovery& t) {
             t.Status({0x00, 0x02, 0x00});
             t.Alert(0x000100);
         },
         [](Recovery& t) {
             t.Status({0, 0, 0});
             t.Ack();
             t.Ack();
             t.Status({0, 0, 0});
         },
         Cut,
         3,
         {"0400", "0405", "0301:02", "0400", "0301:02", "0400", "0301:02", "E029", "0400"},
         {"0400", "0405", "0301:02", "0400", "0400", "0301:02", "E029", "0400"}},
        {"cutting: the cut command",
         [](Recovery& t) {
             t.Status({0, 0, 0});
             t.Ack();
         },
         [](Recovery& t) {
             t.Status({0, 0, 0});
         },
         Cut,
         3,
         {"0400", "0301:02", "E029", "0400", "E029", "0400"},
         {"0400", "0301:02", "E029", "0400", "0400"}},
        {"stuck platen 0xE006",
         [](Recovery& t) {
             t.Model(2);
             t.ctx.m_dwErrCode = 0x00030501;
         },
         [](Recovery& t) { t.Ack(); },
         Ok,
         1,
         {"E006", "0400", "E006", "0301:01"},
         {"E006", "0400", "0301:01"}},
        {"stuck platen 0xE007, then the restart",
         [](Recovery& t) {
             t.Model(20);
             t.ctx.m_dwErrCode = 0x00030501;
             t.Ack();
         },
         [](Recovery&) {},
         Ok,
         2,
         {"E007", "0301:01", "0400", "0301:01"},
         {"E007", "0301:01", "0400"}},
        {"tray recovery 0xE013",
         [](Recovery& t) {
             t.Model(10);
             t.ctx.m_dwErrCode = 0x00030601;
             t.Alert(0x000008);
         },
         [](Recovery& t) {
             t.Ack();
             for (int i = 0; i < 3; ++i) t.Status({0x00, 0x00, 0x00});
         },
         Ok,
         2,
         {"0403", "E013", "0400", "E013", "0301:01", "0400", "0400", "0400"},
         {"0403", "E013", "0400", "0301:01", "0400", "0400", "0400"},
         OkAction::ShowAgainResetSteps}, // the fault was not seen to clear
        {"restart of the second choice, then the cut",
         [](Recovery& t) {
             t.Model(35);
             t.ctx.m_dwErrCode = 0x00000400;
             t.ctx.m_bRecoverOnSecond = true;
             t.ctx.nSelection = 1;
         },
         [](Recovery& t) {
             t.Status({0, 0, 0});
             t.Ack();
             t.Ack();
             t.Status({0, 0, 0});
         },
         Ok,
         1,
         {"0301:01", "0400", "0301:01", "0400", "0301:02", "E029", "0400"},
         {"0301:01", "0400", "0400", "0301:02", "E029", "0400"}},
    };
    enum Drop { WriteFailed, ReplyLost, Gone };
    for (const Case& c : cases) {
        for (const Drop drop : {WriteFailed, ReplyLost, Gone}) {
            SCOPED_TRACE(drop == WriteFailed ? "write failed" : drop == ReplyLost ? "reply lost" : "gone");
            script = test::LinkScript();
            services.link = test::ScriptedServices(script, clock, nullptr, &registry);
            ui = RecordingUi();
            ctx = RecoveryContext();
            SetUp();
            c.setup(*this);
            if (drop == WriteFailed) {
                // The writes before the dropped command go out; its own never starts.
                for (size_t i = 0; i < c.upToDrop - 1; ++i) script.Accept(100000);
                script.WriteFault(Status::InvalidFunction);
                this->Status({0x00, 0x00, 0x00}); // the relink's probe
                Ack();                            // the resent command
                c.after(*this);
            } else if (drop == ReplyLost) {
                DropNext(true);
                (c.afterLost ? c.afterLost : c.after)(*this);
            } else {
                DropNext(false);
            }
            if (c.run == Eject) {
                EXPECT_TRUE(DoEjectPaper(ctx, services)) << c.name;
            } else if (c.run == Cut) {
                ui.answers = {true, false}; // the cover-open warning: OK; a later one: Cancel
                DoCutPaper(ctx, services, ui);
            } else {
                EXPECT_EQ(HandleOk(ctx, services, ui).action, drop != Gone ? OkAction::EndOk : c.whenGone) << c.name;
            }
            const Cmds sent = Sent();
            if (drop == WriteFailed) {
                // The write that never started put nothing on the wire: the command is there once.
                Cmds want = c.whenBack;
                want.erase(want.begin() + long(c.upToDrop) - 1);
                EXPECT_EQ(sent, want) << c.name;
            } else if (drop == ReplyLost) {
                EXPECT_EQ(sent, c.whenLost) << c.name;
            } else {
                EXPECT_TRUE(std::equal(c.whenBack.begin(), c.whenBack.begin() + long(c.upToDrop), sent.begin()))
                    << c.name << ": " << ::testing::PrintToString(sent);
                EXPECT_TRUE(OnlyProbesAfter(sent, c.upToDrop)) << c.name << ": " << ::testing::PrintToString(sent);
                EXPECT_TRUE(ui.boxes.empty() || c.run == Cut) << c.name;
            }
        }
    }
}

// ---- The model lists of OK, every model --------------------------------------------------

TEST_F(Recovery, OkModelListsHoldEveryMemberAndNoOtherModel)
{
    const std::set<uint32_t> cut = {35, 36, 47, 48, 49, 51, 52, 53, 54, 56, 63, 64, 67, 68, 75};
    const std::set<uint32_t> e006 = {1, 2, 13, 15};
    const std::set<uint32_t> platenCam = {3, 10, 12};
    const std::set<uint32_t> roll = {35, 36, 39, 47, 48, 49, 51, 52, 53, 54, 56, 63, 64, 67, 68, 71, 75};
    auto fresh = [&](uint32_t model) {
        script = test::LinkScript();
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        ui = RecordingUi();
        ctx = RecoveryContext();
        SetUp();
        Model(model);
    };
    for (uint32_t model = 1; model <= 82; ++model) {
        SCOPED_TRACE(model);
        // The cut option after a jam that does not forbid cutting.
        fresh(model);
        ctx.m_dwErrCode = 0x00000500;
        ctx.nCutChoice = 1;
        Status({0, 0, 0});
        Ack();
        Ack();
        Status({0, 0, 0});
        HandleOk(ctx, services, ui);
        Cmds sent = Sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "E029"), cut.count(model) ? 1 : 0);

        // A stuck platen: the model's recovery command, then the restart.
        fresh(model);
        ctx.m_dwErrCode = 0x00030501;
        Ack();
        Ack();
        HandleOk(ctx, services, ui);
        const Cmds expect = roll.count(model) ? Cmds{}
            : platenCam.count(model)          ? Cmds{"0301:01"}
            : e006.count(model)               ? Cmds{"E006", "0301:01"}
                                              : Cmds{"E007", "0301:01"};
        EXPECT_EQ(Sent(), expect);

        // The platen-cam procedure not followed: only those models call for service.
        fresh(model);
        ctx.m_dwErrCode = 0x00030601;
        ctx.nSelection = 1;
        HandleOk(ctx, services, ui);
        EXPECT_EQ(ui.boxes.size(), platenCam.count(model));
    }
}

} // namespace
} // namespace vumo::statusmon
