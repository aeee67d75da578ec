// The device error flow end to end over a scripted printer link and the fake spooler: what
// the error dialog is given, the spooler calls around it, the older-job cancel of card
// printers and the result.
#include "statusmon/model/device_error_flow.h"
#include "statusmon/model/status_messages.h"
#include "tests/support/fake_registry.h"
#include "tests/support/fake_spooler.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <set>

namespace vumo::statusmon {
namespace {

using test::Bytes;
using test::SpoolerCall;

// Runs ShowDeviceError against scripted printer replies, a fake spooler and a fake clock, then
// checks the dialog arguments, bytes written, spooler calls, log lines and result. The Flow
// fixture owns that shared state; a test adjusts the record, queues replies framed by Rsp, calls
// Run and inspects what was recorded. Replies must be queued before Run, in the order the flow
// reads them. Tests that loop over cases replace the script and clear the recorded lists first, so
// one case's leftovers do not reach the next. A last test checks ReadJobQueue directly on byte
// arrays.
Bytes Rsp(const Bytes& payload)
{
    // The length covers 0x50, the two zero bytes after it and the payload, high byte first.
    // Rsp({1, 0, 0, 5, 3}) has five payload bytes, so n is 8 and the frame starts A5 00 08 50 00
    // 00.
    const size_t n = payload.size() + 3;
    Bytes r = {0xA5, uint8_t(n >> 8), uint8_t(n), 0x50, 0x00, 0x00};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// Plays the person at the dialog: it returns the preset answer at once and keeps what the flow
// handed over. The dialog and warning lists grow until a test clears them, so looping tests do
// that before indexing element 0.
struct RecordingHost : IErrorFlowHost {
    bool liveWindow = true;
    int answer = 0;
    int minimised = 0;
    std::vector<ErrorDialogArgs> dialogs;
    std::vector<SpoolerCall> callsAtDialog;
    test::FakeSpooler* spooler = nullptr;
    bool IsLiveWindow(uint64_t) override { return liveWindow; }
    void ShowTopmostMinimised() override { ++minimised; }
    int RunErrorDialog(const ErrorDialogArgs& args) override
    {
        dialogs.push_back(args);
        // A copy taken while the dialog counts as open. It lets a test separate the spooler calls
        // made before the dialog from those made after it, which the full list alone cannot show.
        if (spooler) callsAtDialog = spooler->calls;
        return answer;
    }
    std::vector<std::string> warnings; // "caption: text"
    void ShowWarning(const std::string& text, const std::string& caption) override
    {
        warnings.push_back(caption + ": " + text);
    }
};

const char kDevice[] = "/dev/usb/lp-flow-test";
constexpr uint32_t kJob = 42;

// Defaults for each test: model 35, a zeroed record apart from the names, job id and model, and
// one spooled job in error. Tests change only the fields that matter to them.
struct Flow : ::testing::Test {
    test::LinkScript script;
    test::FakeClock clock;
    test::FakeRegistry registry;
    test::FakeSpooler spooler;
    RecordingHost host;
    DEVERRINFO state{};
    ErrorFlowInputs in;
    ErrorFlowServices services;
    std::vector<std::string> log;

    void SetUp() override
    {
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        services.spooler = &spooler;
        services.osVersionCode = 15;
        services.log = [this](const std::string& l) { log.push_back(l); };
        host.spooler = &spooler;
        std::strcpy(state.szPrinterName, "Photo 1");
        std::strcpy(state.szSymbolicLink, kDevice);
        // sizeof takes in the terminating zero, so the copy leaves a terminated UTF-16 name in the
        // record.
        const char16_t port[] = u"USB001";
        std::memcpy(state.wszPortName, port, sizeof port);
        state.dwSplJobId = kJob;
        state.dwDevModelSN = 35;
        spooler.AddPrinter("Photo 1");
        platform::JobInfo1 job;
        // A non-zero status and a text give the job reset something to clear; the pause test later
        // expects 0 and an empty string here.
        job.jobId = kJob;
        job.status = 0x2;
        job.statusText = "Error - paper jam";
        spooler.AddJob("Photo 1", job);
        in.state = &state;
        in.szIniFile = "C:\\drv\\Vmengfap.ini";
        in.szModelExt = "fap";
        in.szPortName = "USB001";
    }
    int Run(uint32_t code, bool show = true, uint32_t type = MSG_SHOW_ERROR_DLG)
    {
        return ShowDeviceError(in, code, show, type, host, services);
    }
    bool Logged(const std::string& part) const
    {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // The printer's job queue reply: count, then (0, id high, id low, state) per job.
    void Queue(std::initializer_list<std::pair<uint16_t, uint8_t>> jobs, int announced = -1)
    {
        // One count byte, then four bytes per job. Queue({{5, 3}, {7, 3}}) gives 2, 0 0 5 3, 0 0 7
        // 3: nine payload bytes, the dwReadLen that the log test expects.
        Bytes p = {uint8_t(announced >= 0 ? announced : int(jobs.size()))};
        for (auto& [id, st] : jobs) p.insert(p.end(), {0, uint8_t(id >> 8), uint8_t(id), st});
        script.Reply(Rsp(p));
    }
};

TEST_F(Flow, ShowFlagClearShowsNothingAndTouchesNoSpooler)
{
    // Mode 1 would pause the queue if the dialog were shown, so the empty call list below is due
    // to the clear flag and not to the mode.
    state.byMsgMode = 1;
    EXPECT_EQ(Run(0x00000500, false), 0);
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_EQ(host.minimised, 0);
    EXPECT_TRUE(spooler.calls.empty());
    EXPECT_TRUE(script.written.empty());
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("bShowDlg = 0, dwErrCode = 0x00000500"), std::string::npos) << log.front();
    // The last log line shows where the flow stopped: the error text was fetched, but no line
    // about the dialog follows.
    EXPECT_EQ(log.back(), "ShowDeviceError, after MsgDlg.GetErrorString,\n");
}

TEST_F(Flow, DialogGetsTheRecordCopyAndItsChoiceIsTheResult)
{
    host.answer = 3;
    // The relink message type is what sets bJustRelinkUsbOk in the dialog's copy of the record.
    EXPECT_EQ(Run(0x00000500, true, MSG_SHOW_ERROR_DLG_RELINK), 3);
    ASSERT_EQ(host.dialogs.size(), 1u);
    const ErrorDialogArgs& a = host.dialogs[0];
    EXPECT_EQ(a.dwModelSN, 35u);
    EXPECT_EQ(a.record.dwErrCode, 0x00000500u);
    EXPECT_EQ(a.record.bShowDlg, 1);
    EXPECT_EQ(a.record.bJustRelinkUsbOk, 1); // the dialog's job queue check runs for 1100
    EXPECT_EQ(a.szSymbolicLink, kDevice);
    EXPECT_EQ(a.szPortName, "USB001");
    EXPECT_EQ(a.szIniFile, "C:\\drv\\Vmengfap.ini");
    EXPECT_EQ(a.szModelExt, "fap");
    EXPECT_EQ(host.minimised, 1);
    EXPECT_EQ(state.dwErrCode, 0u); // the status dialog's record is untouched
    EXPECT_TRUE(Logged("ShowDeviceError, before MsgDlg.DoModal();\n"));
    EXPECT_EQ(log.back(), "ShowDeviceError, after GetUserSelection(), nSelection = 3,\n");

    host.answer = 9; // out of the range of choices
    EXPECT_EQ(Run(0x00000500), 0);
}

// Compares whole call lists, so an extra, missing or reordered call fails. Pause and resume each
// have their own Open and Close: no printer handle stays open while the dialog waits for the
// person.
TEST_F(Flow, QueuePausedExactlyWhileTheDialogIsOpenThenTheJobReset)
{
    state.byMsgMode = 1;
    Run(0x00000500);
    const std::vector<SpoolerCall> before = {{"Open", "Photo 1", 0, 1},
                                             {"SetStatus", "Photo 1", 0, 0},
                                             {"Pause", "Photo 1", 0, 0},
                                             {"Close", "Photo 1", 0, 0}};
    EXPECT_EQ(host.callsAtDialog, before);
    std::vector<SpoolerCall> all = before;
    // After the dialog the queue resumes first, and only then does a third Open read job 42 and
    // write it back with its status and text cleared.
    all.insert(all.end(),
               {{"Open", "Photo 1", 0, 1},
                {"SetStatus", "Photo 1", 0, 0},
                {"Resume", "Photo 1", 0, 0},
                {"Close", "Photo 1", 0, 0},
                {"Open", "Photo 1", 0, 1},
                {"SetStatus", "Photo 1", 0, 0},
                {"GetJob", "Photo 1", kJob, 0},
                {"SetJob", "Photo 1", kJob, 0},
                {"Close", "Photo 1", 0, 0}});
    EXPECT_EQ(spooler.calls, all);
    const platform::JobInfo1* job = spooler.Job("Photo 1", kJob);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->status, 0u);
    EXPECT_EQ(job->statusText, "");
    EXPECT_FALSE(spooler.IsPaused("Photo 1"));
    EXPECT_TRUE(Logged("ShowDeviceError, before SetPrinterStatus,\n"));
    EXPECT_TRUE(Logged("ShowDeviceError, after SetPrinterStatus,\n"));
}

// Three runs on one fixture, each changing one condition. The call list is cleared after the first
// run, because the later expectations are that it stays empty.
TEST_F(Flow, SpoolerStepsFollowTheModeTheNameAndTheSystem)
{
    // Mode 0: no pause and no resume, the job is still reset.
    Run(0x00000500);
    EXPECT_EQ(spooler.Ops(), (std::vector<std::string>{"Open", "SetStatus", "GetJob", "SetJob", "Close"}));

    // Windows 98: no reset.
    spooler.calls.clear();
    services.osVersionCode = 3;
    Run(0x00000500);
    EXPECT_TRUE(spooler.calls.empty());

    // No printer name: nothing at all, whatever the mode.
    services.osVersionCode = 15;
    // Mode 2 and system code 15 are set so that only the empty printer name can account for the
    // missing calls.
    state.byMsgMode = 2;
    state.szPrinterName[0] = '\0';
    host.answer = 1;
    EXPECT_EQ(Run(0x00000500), 1);
    EXPECT_TRUE(spooler.calls.empty());
}

// A failed spooler step must not change the dialog's answer or leave a printer handle open. Close
// still follows a failed Pause, Resume or GetJob, and SetJob is skipped when GetJob gave no job to
// write back.
TEST_F(Flow, SpoolerFailuresAreSilent)
{
    state.byMsgMode = 1;
    spooler.Fail("Pause", 122);
    spooler.Fail("Resume", 122);
    spooler.Fail("GetJob", 87);
    host.answer = 2;
    EXPECT_EQ(Run(0x00000500), 2);
    EXPECT_EQ(spooler.Ops(),
              (std::vector<std::string>{"Open", "SetStatus", "Pause", "Close", "Open", "SetStatus", "Resume", "Close",
                                        "Open", "SetStatus", "GetJob", "Close"}));
    std::strcpy(state.szPrinterName, "Gone"); // cannot be opened
    spooler.calls.clear();
    EXPECT_EQ(Run(0x00000500), 2);
    // One Open each for the pause, the resume and the job reset. Each fails on its own and is
    // followed by no other call, and the next step is still tried.
    EXPECT_EQ(spooler.Ops(), (std::vector<std::string>{"Open", "Open", "Open"}));
}

// The ribbon type comes from the letter in the sixth payload byte, for instance 'K' gives 8.
// Models 39 and 71 are not asked at all, even though a usable reply is waiting in the script.
TEST_F(Flow, RibbonTypeFromThePrinterExceptOnTheSpcModels)
{
    const struct {
        uint32_t model;
        Bytes reply;
        bool queried;
        uint8_t type;
    } cases[] = {
        {35, Rsp({1, 8, 1, 3, 1, 'm'}), true, 2},
        {35, Rsp({1, 8, 1, 3, 1, 'O'}), true, 128},
        {12, Rsp({1, 8, 1, 3, 1, 'K'}), true, 8},
        {35, Rsp({1, 8, 1, 3, 1, 'Z'}), true, 0x55}, // other letters keep the record's
        {35, Rsp({1, 8, 1, 3, 1}), true, 0x55},      // reply too short
        {39, Rsp({1, 8, 1, 3, 1, 'C'}), false, 0x55},
        {71, Rsp({1, 8, 1, 3, 1, 'C'}), false, 0x55},
    };
    for (const auto& c : cases) {
        script = test::LinkScript();
        host.dialogs.clear();
        state.dwDevModelSN = c.model;
        // A marker that none of the recognised letters in the table produces, so finding it in the
        // dialog's record proves the flow left the field alone.
        state.byRibbonType = 0x55;
        script.Reply(c.reply);
        Run(0x00080103);
        ASSERT_EQ(host.dialogs.size(), 1u);
        EXPECT_EQ(host.dialogs[0].record.byRibbonType, c.type) << c.model;
        // Model 12 is below 19, so its command is followed by padding; the length stays 3 because
        // it counts only 0x50 and the two command bytes.
        const Bytes frame =
            c.model < 19 ? Bytes{0xA5, 0, 3, 0x50, 0x04, 0x0A, 0, 0} : Bytes{0xA5, 0, 3, 0x50, 0x04, 0x0A};
        if (c.queried) {
            // Must come before std::equal, which would read past the end of a shorter written
            // buffer.
            ASSERT_GE(script.written.size(), frame.size()) << c.model;
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), script.written.begin())) << c.model;
            if (c.model < 19) {
                EXPECT_EQ(script.written.size(), 64u); // 64-byte frames for the early models
            }
        } else {
            EXPECT_TRUE(script.written.empty()) << c.model;
        }
    }
    // Other codes ask nothing.
    script = test::LinkScript();
    state.dwDevModelSN = 35;
    Run(0x00080104);
    EXPECT_TRUE(script.written.empty());
}

// The record's own job is 7 and state 3 means active. A whole reply sets the dialog's flag to 1 if
// another job is active and to 0 if not; a failed query keeps the record's flag. The cancel goes
// out only when that flag is set and the answer is 2, and the result then becomes 1. With the flag
// clear, the same answer 2 is returned unchanged.
TEST_F(Flow, CardPrinterOlderJobChecks)
{
    const struct {
        const char* name;
        std::vector<Bytes> replies; // empty: the printer does not answer
        uint32_t code;
        uint8_t recordFlag; // the status dialog's record
        int answer;
        // What the dialog saw. Cases with a recordFlag of 1 tell a flag cleared by the reply (only
        // this job, empty queue) from one kept after a failed query (empty reply, no answer).
        uint8_t dialogFlag;
        int result;
        bool cancelSent;
    } cases[] = {
        {"another active job, cancel chosen",
         {Rsp({1, 0, 0, 5, 3}), Rsp({}), Rsp({0, 0, 0})},
         0x00000500,
         0,
         2,
         1,
         1,
         true},
        {"another active job, other choice", {Rsp({1, 0, 0, 5, 3})}, 0x00000500, 0, 1, 1, 1, false},
        {"only this job", {Rsp({1, 0, 0, 7, 3})}, 0x00000500, 1, 2, 0, 2, false},
        {"another job not active", {Rsp({1, 0, 0, 5, 1})}, 0x00000500, 0, 2, 0, 2, false},
        // A reply that cannot be whole (fewer entries than its count, or no count at all) fails
        // the query: the record's flag stays, and nothing is cancelled on a part of the queue.
        {"count promises more than arrived", {Rsp({3, 0, 0, 5, 3, 0, 0})}, 0x00000500, 0, 2, 0, 2, false},
        {"empty queue", {Rsp({0})}, 0x00000500, 1, 2, 0, 2, false},
        {"empty reply", {Rsp({})}, 0x00000500, 1, 2, 1, 2, false},
        {"no answer: the record's flag stays", {}, 0x00000500, 1, 2, 1, 2, false},
        {"a link error code asks no queue", {}, 26, 1, 2, 1, 2, false},
    };
    for (const auto& c : cases) {
        // A fresh script drops replies the last case did not read and bytes it wrote; either would
        // spoil the search for the cancel frame below.
        script = test::LinkScript();
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        host.dialogs.clear();
        log.clear();
        state.dwDevModelSN = 20;
        state.wFwJobId = 7;
        state.bNeedCancelOldJobOption = c.recordFlag;
        host.answer = c.answer;
        for (const auto& r : c.replies) script.Reply(r);
        EXPECT_EQ(Run(c.code), c.result) << c.name;
        ASSERT_EQ(host.dialogs.size(), 1u) << c.name;
        EXPECT_EQ(host.dialogs[0].record.bNeedCancelOldJobOption, c.dialogFlag) << c.name;
        const Bytes cancel = {0xA5, 0, 4, 0x50, 0x03, 0x01, 1};
        // Searched for anywhere in the stream, because the queue query is written before any
        // cancel.
        const bool sent = std::search(script.written.begin(), script.written.end(), cancel.begin(), cancel.end()) !=
            script.written.end();
        EXPECT_EQ(sent, c.cancelSent) << c.name;
        if (c.code == 26) {
            EXPECT_TRUE(script.written.empty()) << c.name;
        }
    }
}

// Walks models 1 to 82 with an active older job waiting each time, so a model missing from the set
// fails if it asks, and a listed one fails if it does not. A new card model has to be added to
// this set.
TEST_F(Flow, OlderJobCheckOnEveryCardModelAndNoOtherModel)
{
    const std::set<uint32_t> card = {20, 21, 37, 38, 42, 43, 44, 45, 46, 50, 55, 59, 60, 61, 62, 66, 79, 80, 81};
    // Only the start of the frame: its length of 6 also counts three bytes that carry the job id,
    // left out here so the match does not depend on them.
    const Bytes query = {0xA5, 0, 6, 0x50, 0x05, 0x03};
    for (uint32_t model = 1; model <= 82; ++model) {
        script = test::LinkScript();
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        state.dwDevModelSN = model;
        Queue({{5, 3}});
        Run(0x00000500);
        const bool asked = std::search(script.written.begin(), script.written.end(), query.begin(), query.end()) !=
            script.written.end();
        EXPECT_EQ(asked, card.count(model) == 1) << model;
    }
}

TEST_F(Flow, CardQueueCheckLogsWhatArrived)
{
    state.dwDevModelSN = 20;
    state.wFwJobId = 7;
    Queue({{5, 3}, {7, 3}});
    Run(0x00000500);
    EXPECT_TRUE(Logged("ShowDeviceError()::QueryJobQueuedActive, byRet = 0x20, job num = 2, status = 0x03, "
                       "dwReadLen = 9,\n"));
    EXPECT_TRUE(Logged("ShowDeviceError()::wJobId = 5, lpDevErrInfo->wFwJobId = 7,\n"));
    EXPECT_TRUE(Logged("ShowDeviceError()::wJobId = 7, lpDevErrInfo->wFwJobId = 7,\n"));
    // The last three bytes are the record's job id 7 in the layout of a queue entry: zero, id
    // high, id low.
    const Bytes query = {0xA5, 0, 6, 0x50, 0x05, 0x03, 0, 0, 7};
    EXPECT_TRUE(std::equal(query.begin(), query.end(), script.written.begin()));
}

TEST_F(Flow, CancelledJobWaitEndsAtItsBound)
{
    state.dwDevModelSN = 20;
    state.wFwJobId = 7;
    Queue({{5, 3}});
    script.Reply(Rsp({})); // 0x0301, 1
    // A first byte of 0x80 reads as busy. There are twenty more such replies than one every 250 ms
    // would use up within the limit, so the printer never stops being busy during the wait.
    for (uint32_t i = 0; i < kCancelJobBusyLimitMs / 250 + 20; ++i) script.Reply(Rsp({0x80, 0, 0}));
    host.answer = 2;
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(Run(0x00000500), 1);
    // Measured on the fake clock, so the test itself does not wait. The 8000 ms on top leaves room
    // for the flow's other pauses.
    EXPECT_LE(clock.NowMs() - start, uint64_t(kCancelJobBusyLimitMs) + 2000 + 5000 + 1000);
    // Unread busy replies prove that the time limit ended the wait, not a script that ran dry.
    EXPECT_GT(script.PendingReplies(), 0u);
}

// The cancel of the older job: sent again only when the printer's queue, read after the
// relink, still holds the job (a lost reply is not a lost cancel: sending it again would drop
// the current job too); the queue read again at the end confirms the cancel, else the person
// is told. The result stays 1 in every case.
TEST_F(Flow, CancelOfTheOlderJobIsSentAgainOnlyWhileTheQueueHoldsItAndIsConfirmed)
{
    const Bytes cancel = {0xA5, 0, 4, 0x50, 0x03, 0x01, 1};
    const Bytes probe = {0xA5, 0, 3, 0x50, 0x04, 0x00};
    // Counts a frame in everything written. The step past each match keeps the search from finding
    // the same bytes again.
    auto count = [&](const Bytes& frame) {
        int n = 0;
        for (auto it = script.written.begin();
             (it = std::search(it, script.written.end(), frame.begin(), frame.end())) != script.written.end(); ++it)
            ++n;
        return n;
    };
    // How the printer behaves after the cancel is written. The replies queued for each must follow
    // the flow's reading order: the queue, the cancel's reply, after a lost reply the relink's
    // probe and the queue again, then the busy check and the confirming queue.
    enum Printer { TakesIt, LostReplyStillQueued, LostReplyGone, AnsweredButKept, StaysAway };
    const struct {
        const char* name;
        Printer printer;
        int cancels;
        bool warned;
    } cases[] = {
        {"answered, the job gone", TakesIt, 1, false},
        {"reply lost, the queue still holds the job", LostReplyStillQueued, 2, false},
        {"reply lost, the job gone", LostReplyGone, 1, false},
        {"answered, the queue still holds the job", AnsweredButKept, 1, true},
        {"the printer stays away", StaysAway, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = test::LinkScript();
        services.link = test::ScriptedServices(script, clock, nullptr, &registry);
        host.warnings.clear();
        state.dwDevModelSN = 20;
        state.wFwJobId = 7;
        host.answer = 2;
        // Read before the dialog opens. Job 5 is active beside the record's job 7, which is what
        // makes answer 2 mean a cancel.
        Queue({{5, 3}, {7, 3}});
        switch (c.printer) {
        case TakesIt:
        case AnsweredButKept:
            script.Reply(Rsp({}));        // the cancel
            script.Reply(Rsp({0, 0, 0})); // not busy
            // Both printers accept the cancel and stop being busy; only this last queue differs.
            // Job 5 still listed is what leads to the warning.
            if (c.printer == TakesIt)
                Queue({{7, 3}});
            else
                Queue({{5, 3}, {7, 3}});
            break;
        case LostReplyStillQueued:
        case LostReplyGone:
            script.ReadFault(platform::Transfer::Status::TimedOut); // the cancel's reply is lost
            script.Reply(Rsp({0, 0, 0}));                           // the relink's probe
            // The queue read after the relink decides: with job 5 still in it the cancel is sent a
            // second time, otherwise the flow goes straight on to the busy check.
            if (c.printer == LostReplyStillQueued) {
                Queue({{5, 3}, {7, 3}}); // the cancel did not happen
                script.Reply(Rsp({}));   // sent again
            } else {
                Queue({{7, 3}});
            }
            script.Reply(Rsp({0, 0, 0})); // not busy
            Queue({{7, 3}});
            break;
        // Nothing is queued after the timeout, so the relink's probes get no answer and the cancel
        // can be neither repeated nor confirmed.
        case StaysAway: script.ReadFault(platform::Transfer::Status::TimedOut); break;
        }
        EXPECT_EQ(Run(0x00000500), 1);
        EXPECT_EQ(count(cancel), c.cancels);
        // Every scripted reply was read. Skipping the confirming queue read would leave one
        // behind, even where the result and the cancel count look right.
        EXPECT_EQ(script.PendingReplies(), 0u);
        // An ASSERT, since warnings[0] is read below when a warning is expected.
        ASSERT_EQ(host.warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(host.warnings[0],
                      "Warning: The printer did not confirm that the older job was cancelled: it may "
                      "still hold that job and print it. Check the printer before you print again.");
            EXPECT_TRUE(Logged("ShowDeviceError, the printer did not confirm the cancel of the older job,\n"));
        }
        if (c.printer == StaysAway) {
            // Nothing but the relink's probes follows a cancel that was never answered.
            const size_t afterCancel =
                size_t(std::search(script.written.begin(), script.written.end(), cancel.begin(), cancel.end()) -
                       script.written.begin()) +
                cancel.size();
            // Each probe is six bytes, so any other frame sent after the cancel would make the
            // left side larger than the probes account for.
            EXPECT_EQ(script.written.size() - afterCancel, size_t(count(probe)) * probe.size());
        }
    }
}

// The dialog gets hwndApp as its parent only if the window is live and the system code is low
// enough: 2 and 9 get it, 11 and 15 get 0. Code 9 with a dead window also gives 0.
TEST_F(Flow, ParentOnlyForALiveWindowOnOlderSystems)
{
    state.hwndApp = 0x1234;
    const struct {
        int os;
        bool live;
        uint64_t parent;
    } cases[] = {{9, true, 0x1234}, {2, true, 0x1234}, {11, true, 0}, {15, true, 0}, {9, false, 0}};
    for (const auto& c : cases) {
        host.dialogs.clear();
        services.osVersionCode = c.os;
        host.liveWindow = c.live;
        Run(0x00000500);
        ASSERT_EQ(host.dialogs.size(), 1u);
        EXPECT_EQ(host.dialogs[0].hwndParent, c.parent) << c.os << c.live;
    }
}

// Neither an empty record nor a null one may keep the person from seeing the dialog, and its
// answer is still the result. Without a printer name there is nothing to open in the spooler.
TEST_F(Flow, EmptyRecordRunsTheDialogAndTouchesNothing)
{
    state = DEVERRINFO{};
    host.answer = 1;
    EXPECT_EQ(Run(0x00080103), 1);
    EXPECT_TRUE(spooler.calls.empty());
    in.state = nullptr;
    EXPECT_EQ(Run(0x00030000), 1);
    EXPECT_EQ(host.dialogs.size(), 2u);
}

// An entry is read only if all four of its bytes arrived and the count covers it. The announced
// count is kept beside the jobs, so a caller can tell a queue that was cut short from a whole one.
TEST(JobQueueReader, ReadsOnlyWhatArrived)
{
    // Count 2, then the entries 0 01 02 3 and 9 00 07 1. The ids are 0x0102 and 7; the 9 in an
    // entry's first byte does not enter the id.
    const uint8_t full[] = {2, 0, 0x01, 0x02, 3, 9, 0x00, 0x07, 1};
    JobQueue q = ReadJobQueue(full, sizeof full);
    EXPECT_EQ(q.nAnnounced, 2u);
    ASSERT_EQ(q.jobs.size(), 2u);
    EXPECT_EQ(q.jobs[0].wJobId, 0x0102);
    EXPECT_EQ(q.jobs[0].byState, 3);
    EXPECT_EQ(q.jobs[1].wJobId, 7);
    EXPECT_EQ(ReadJobQueue(full, 8).jobs.size(), 1u); // the second job cut short
    EXPECT_EQ(ReadJobQueue(full, 0).nAnnounced, 0u);
    // A null buffer yields no jobs, even with a length that claims five bytes.
    EXPECT_EQ(ReadJobQueue(nullptr, 5).jobs.size(), 0u);
    // Nine bytes hold two full entries, but the count of 1 stops the reader after the first.
    const uint8_t more[] = {1, 0, 0, 1, 3, 0, 0, 2, 3}; // more bytes than the count says
    EXPECT_EQ(ReadJobQueue(more, sizeof more).jobs.size(), 1u);
}

} // namespace
} // namespace vumo::statusmon
