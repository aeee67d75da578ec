// The main dialog's decisions and the update worker's sequence, with scripted package and
// printer operations, a recording view and a fake clock.
#include "fwupdater/model/image_kinds.h"
#include "fwupdater/model/lang_table.h"
#include "fwupdater/model/transfer_meter.h"
#include "fwupdater/model/updater_presenter.h"
#include "fwupdater/model/updater_progress.h"
#include "platform/wide_text.h"
#include "resources/resource.h"
#include "resources/string_table.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sim_process.h"
#include "platform/osinfo.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace vumo::fwupdater {
namespace {

// One recorded DownloadImage call. The fake fills it with a braced list, so these members must
// stay in the order model, reopen, image, patch, variant, wait, kind; swapping two of a
// convertible type would compile and mix up the values that the tests compare.
struct Download {
    DWORD model, reopen;
    std::wstring image, patch;
    BYTE variant;
    WORD wait;
    int kind;
};

// The package and the printer: each section either loads or not; the printer is there or
// not; downloads answer from a script.
struct FakeOps : IUpdaterOps {
    // The job is shared by reference with the presenter under test. The fake answers partly
    // through return values and partly by writing job fields, so both must be built on the same
    // job or the presenter would not see the scripted model and versions.
    CUpdateJob& job;
    explicit FakeOps(CUpdateJob& j) : job(j) { }

    // Load result and model number for each settings section. Both maps are read with operator[],
    // so a section a test leaves out fails to load and sets model 0.
    std::map<int, bool> sectionLoads{{1, true}, {2, true}};
    std::map<int, DWORD> sectionModel{{1, 54}, {2, 54}};
    bool packageReads = true;
    // Models for which OpenUpdatePrinter succeeds. Clearing the set plays an unplugged printer,
    // and holding just the model of section 2 makes the section 1 attempt fail.
    std::set<DWORD> printersOfModel{54};
    std::wstring printerVersion = L"1.00";
    std::wstring fileVersion = L"1.05";
    bool idAnswers = true;
    // A script shorter than the run is fine: downloads beyond its end succeed. A test therefore
    // lists results up to the last one it cares about.
    std::vector<bool> downloadResults; // consumed in order; true when exhausted
    // Matched to downloads by index, independently of downloadResults; a missing entry leaves
    // m_dwLastError at 0, which is also how a failure without a code is played.
    std::vector<DWORD> downloadErrors; // m_dwLastError per download
    int bootState = 0;
    bool earlyImageExists = false;

    // Call logs from here on, in call order. Comparing whole vectors checks the order and the
    // number of calls together, for example loads {1, 2, 1} for a search that returns to section
    // 1.
    std::vector<int> loads;
    std::vector<DWORD> opens;
    std::vector<Download> downloads;
    std::vector<bool> marks;
    int linkCloses = 0;
    std::vector<bool> firstUseMarks;

    // Runs inside DownloadImage, after the call is recorded and before its result is set, so a
    // test can act as if reports arrived in the middle of a transfer.
    std::function<void()> onDownload;
    // What the settings file switches on, applied at every load.
    std::function<void(CUpdateJob&)> settings;

    bool LoadSettings(int n) override
    {
        loads.push_back(n);
        job.m_dwModelSN = sectionModel[n];
        if (settings) settings(job);
        return sectionLoads[n];
    }
    bool ReadPackage() override
    {
        job.m_szModelText = L"M" + std::to_wstring(job.m_dwModelSN);
        job.m_szFileVersion = fileVersion;
        job.m_dwFileModelSN = job.m_dwModelSN;
        return packageReads;
    }
    bool OpenUpdatePrinter(DWORD m) override
    {
        opens.push_back(m);
        const bool ok = printersOfModel.count(m) != 0;
        job.m_dwOpenModelSN = ok ? m : 0;
        job.m_szPrinterVersion = ok ? printerVersion : L"";
        return ok;
    }
    void CloseLink() override { ++linkCloses; }
    bool ReadPrinterInfo() override
    {
        job.m_szPrinterVersion = printerVersion;
        return !printerVersion.empty();
    }
    bool ReadPrinterId(std::wstring* text) override
    {
        if (text) *text = idAnswers ? L"ID-TEXT" : L"";
        return idAnswers;
    }
    bool DownloadImage(DWORD model, DWORD reopen, const std::wstring& image, const std::wstring& patch, BYTE variant,
                       WORD wait, int kind) override
    {
        const size_t i = downloads.size();
        downloads.push_back({model, reopen, image, patch, variant, wait, kind});
        if (onDownload) onDownload();
        job.m_dwLastError = i < downloadErrors.size() ? downloadErrors[i] : 0;
        const bool ok = i < downloadResults.size() ? downloadResults[i] : true;
        // The printer's evidence, as the download leaves it: confirmed when it answered true,
        // unless a second printer is scripted to have missed it (`secondMissed`).
        ImageEvidence e;
        e.nKind = kind;
        e.bOpened = e.bReady = e.bBlocksTaken = true;
        e.bEndsConfirmed = ok;
        job.PrinterAt(0).images.push_back(e);
        if (i < secondMissed.size() && secondMissed[i]) {
            e.bOpened = false;
            job.PrinterAt(1).images.push_back(e);
        }
        return ok;
    }
    std::vector<bool> secondMissed;
    int QueryBootState() override { return bootState; }
    bool WriteCardFlag() override { return false; }
    bool MarkUpdate(bool bStart) override
    {
        marks.push_back(bStart);
        return true;
    }
    bool WriteEepromFile() override { return false; }
    bool ReadDeviceData() override { return false; }
    bool FirstUseMark(bool bRestart) override
    {
        firstUseMarks.push_back(bRestart);
        return true;
    }
    bool FileExists(const std::wstring&) override { return earlyImageExists; }
};

struct FakeView : IUpdaterView {
    std::map<int, std::wstring> texts;
    // Tests read these maps with operator[], so an item the presenter never touched reads as
    // false. EXPECT_FALSE therefore accepts both a disabled item and one that was never enabled.
    std::map<int, bool> enabled, shown;
    // texts keeps just the last value of each item, while this keeps each status line in turn, so
    // texts shown for a moment during a run can still be checked after it.
    std::vector<std::wstring> statusHistory;
    std::vector<std::pair<std::wstring, bool>> boxes;
    // One shared list for posts, boxes, animation, focus and watches, so that their relative order
    // can be checked. Nothing posted here is delivered: a test plays the message loop by calling
    // the presenter itself.
    std::vector<std::string> events;
    std::function<void()> onBox;
    // Called after the new state is stored. It lets a test step in at the exact moment the worker
    // changes a button, which stands in for a user action handled between two calls of the worker.
    std::function<void(int, bool)> onEnable;

    void SetItemText(int id, const std::wstring& text) override
    {
        texts[id] = text;
        if (id == IDC_UPD_STATUS) statusHistory.push_back(text);
    }
    void EnableItem(int id, bool e) override
    {
        enabled[id] = e;
        if (onEnable) onEnable(id, e);
    }
    void ShowItem(int id, bool s) override { shown[id] = s; }
    void PlayAnimation(bool play) override { events.push_back(play ? "play" : "stop"); }
    void ShowWarningLabel(bool show) override { events.push_back(show ? "warning-on" : "warning-off"); }
    void RememberClientRect() override { }
    void RepaintRemembered() override { events.push_back("repaint"); }
    void ShowMessage(const std::wstring& text, bool bError) override
    {
        boxes.emplace_back(text, bError);
        events.push_back("box");
        if (onBox) onBox(); // what the box's own message loop delivers meanwhile
        events.push_back("box-closed");
    }
    void PostFinished() override { events.push_back("finished"); }
    void PostClose() override { events.push_back("close"); }
    void InvokeOK() override { events.push_back("ok"); }
    void InvokeCancel() override { events.push_back("cancel"); }
    void StartWorker() override { events.push_back("worker"); }
    void WatchOpenedPrinter() override { events.push_back("watch-handle"); }
    void WatchArrivals() override { events.push_back("watch-arrivals"); }
    void StartMultiPrinterWorker(const std::wstring& path) override
    {
        events.push_back("multi:" + platform::WideToUtf8(path));
    }
    void SetTransfer(int percent) override { transfer.push_back(percent); }
    void StartDetectionWorker() override { events.push_back("detect-worker"); }
    void AddOutcome(const std::wstring& model, const std::wstring& identity, const std::wstring& port,
                    const std::wstring& before, const std::wstring& after, const std::wstring& result) override
    {
        outcomes.push_back(model + L"|" + identity + L"|" + port + L"|" + before + L"|" + after + L"|" + result);
    }
    void FocusItem(int id) override { events.push_back("focus:" + std::to_string(id)); }
    std::vector<int> transfer;
    std::vector<std::wstring> outcomes;

    bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
    size_t Count(const std::string& e) const { return size_t(std::count(events.begin(), events.end(), e)); }
};

// Text source handed to the presenters. The tests build their expected texts from the same ids, so
// they check which texts are chosen and how they are joined, not the wording.
std::wstring English(unsigned id)
{
    return platform::Utf8ToWide(resources::UpdaterString(id));
}

// The presenter is declared last because it is built from the four members above it: members are
// constructed in declaration order and destroyed in reverse, so nothing it refers to goes away
// before it does.
struct Dialog : ::testing::Test {
    CUpdateJob job;
    FakeOps ops{job};
    FakeView view;
    test::FakeClock clock;
    CUpdaterPresenter dlg{job, ops, view, English, clock};

    std::wstring Lines(unsigned a, unsigned b) { return English(a) + L"\r\n" + English(b); }
    // Opens the dialog and runs an update from button 1 to its end, as the window would.
    void OpenAndRun()
    {
        // The worker's body is called directly on the test's thread, so the run is complete when
        // this returns. OnWorkerEnded is not called here; a test that needs the end of the worker
        // delivers it itself.
        dlg.Initialise(true);
        dlg.Start();
        dlg.UpdateWorker();
    }
};

// The window shows at once while the printer is looked for on the worker; Update waits for the
// detection, a close waits for it, and a device change during it brings one more detection.
TEST_F(Dialog, StartUpShowsTheWindowAndLooksForThePrinterOnTheWorker)
{
    ops.settings = [](CUpdateJob& j) { j.m_bTableChoice = true; };
    ASSERT_TRUE(dlg.BeginStartup(true));
    EXPECT_EQ(dlg.Status(), L"Looking for the printer ...");
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);
    EXPECT_FALSE(view.enabled[IDC_UPD_TABLE]);
    EXPECT_TRUE(ops.opens.empty()); // nothing asked of the printer on the dialog's thread
    EXPECT_TRUE(ops.loads.empty());
    EXPECT_TRUE(dlg.WorkerActive());
    EXPECT_FALSE(dlg.BeginDetection()); // one detection at a time
    dlg.QueueDetection();               // a printer plugged in meanwhile
    dlg.StartupOnWorker();
    EXPECT_EQ(dlg.Status(), Lines(11, 12));
    EXPECT_TRUE(view.enabled[IDC_UPD_START]);
    EXPECT_TRUE(view.enabled[IDC_UPD_TABLE]);
    dlg.OnWorkerEnded();
    EXPECT_TRUE(view.Has("detect-worker")); // the queued detection starts at once
    EXPECT_TRUE(dlg.WorkerActive());
    EXPECT_EQ(dlg.RequestClose(), CloseAnswer::Deferred);
    dlg.DetectOnWorker();
    dlg.OnWorkerEnded();
    EXPECT_TRUE(view.Has("close"));

    // Without a settings file there is nothing to look for.
    CUpdateJob j;
    FakeOps o{j};
    FakeView v;
    CUpdaterPresenter p{j, o, v, English, clock};
    EXPECT_FALSE(p.BeginStartup(false));
    EXPECT_EQ(p.Status(), Lines(1, 2));
    EXPECT_FALSE(p.WorkerActive());
}

TEST_F(Dialog, OpensReadyWithModelAndBothVersions)
{
    dlg.Initialise(true);
    EXPECT_EQ(view.texts[IDC_UPD_MODEL], L"M54");
    EXPECT_EQ(view.texts[IDC_UPD_PKG_VERSION], L"1.05");
    EXPECT_EQ(view.texts[IDC_UPD_PRN_VERSION], L"1.00");
    // Two texts joined by a line break form the status, here 11 and 12 for a printer that can be
    // updated.
    EXPECT_EQ(dlg.Status(), Lines(11, 12));
    EXPECT_TRUE(view.enabled[IDC_UPD_START]);
    EXPECT_TRUE(view.Has("watch-handle"));
    EXPECT_TRUE(job.m_bNewProtocol);
}

TEST_F(Dialog, StopsWithTheTextOfEachMissingPiece)
{
    // Each row breaks one link of the chain settings, section, package, printer and leaves the
    // others whole, so the pair of texts identifies the step that stopped. The texts are 1 and 2,
    // 3 and 4, 5 and 6, then 9 and 10.
    struct Case {
        bool settings, loads, package, printer;
        unsigned a, b;
    } cases[] = {
        {false, true, true, true, 1, 2},
        {true, false, true, true, 3, 4},
        {true, true, false, true, 5, 6},
        {true, true, true, false, 9, 10},
    };
    for (const Case& c : cases) {
        // A fresh job, fake and view for each row, since a button enabled or a version stored by
        // one row would otherwise leak into the next.
        CUpdateJob j;
        FakeOps o{j};
        FakeView v;
        CUpdaterPresenter p{j, o, v, English, clock};
        o.sectionLoads[1] = c.loads;
        o.packageReads = c.package;
        if (!c.printer) o.printersOfModel.clear();
        p.Initialise(c.settings);
        EXPECT_EQ(p.Status(), Lines(c.a, c.b)) << c.a;
        EXPECT_FALSE(v.enabled[IDC_UPD_START]) << c.a;
    }
}

TEST_F(Dialog, RefusedDowngradeKeepsButton1DisabledWithText102)
{
    // RefuseDowngrade is a setting: the scripted load turns it on.
    FakeOps refusing{job};
    refusing.settings = [](CUpdateJob& j) { j.m_bRefuseDowngrade = true; };
    refusing.fileVersion = L"1.05";
    // The package's 1.05 is below the printer's 1.10, so the update is refused. The letters after
    // the number must not disturb the comparison.
    refusing.printerVersion = L"1.10xyz";
    CUpdaterPresenter p{job, refusing, view, English, clock};
    p.Initialise(true);
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);
    EXPECT_FALSE(view.enabled[IDC_UPD_TABLE]);
    // The refusal has one text, and the line break stays with an empty second line, so the status
    // is compared with the trailing break included.
    EXPECT_EQ(p.Status(), English(102) + L"\r\n");

    // The same versions compared the other way round: an upgrade is offered.
    CUpdateJob j2;
    FakeOps upgrade{j2};
    upgrade.settings = refusing.settings;
    upgrade.fileVersion = L"1.10";
    upgrade.printerVersion = L"1.05";
    FakeView v2;
    CUpdaterPresenter p2{j2, upgrade, v2, English, clock};
    p2.Initialise(true);
    EXPECT_TRUE(v2.enabled[IDC_UPD_START]);
}

TEST_F(Dialog, TrySection2WithoutAMatchEndsOnSection1WithItsFailureText)
{
    // Neither section's model, 54 or 20, matches the connected 77. The search loads section 1,
    // then 2, then 1 again; without the third load the job would be left with model 20 while the
    // dialog reports on section 1.
    FakeOps two{job};
    two.settings = [](CUpdateJob& j) { j.m_bTrySection2 = true; };
    two.sectionModel = {{1, 54}, {2, 20}};
    two.printersOfModel = {77};
    CUpdaterPresenter p{job, two, view, English, clock};
    p.Initialise(true);
    EXPECT_EQ(two.loads, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(p.m_nSection, 1);
    EXPECT_EQ(job.m_dwModelSN, 54u);
    EXPECT_EQ(p.Status(), Lines(9, 10));
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);

    // A printer of section 2's model: the dialog stays on section 2.
    CUpdateJob j2;
    FakeOps second{j2};
    second.settings = two.settings;
    second.sectionModel = {{1, 54}, {2, 20}};
    second.printersOfModel = {20};
    FakeView v2;
    CUpdaterPresenter p2{j2, second, v2, English, clock};
    p2.Initialise(true);
    // The match on model 20 ends the search, so there is no third load and the job keeps the
    // settings of section 2.
    EXPECT_EQ(second.loads, (std::vector<int>{1, 2}));
    EXPECT_EQ(p2.m_nSection, 2);
    EXPECT_TRUE(v2.enabled[IDC_UPD_START]);
}

TEST_F(Dialog, SuccessfulRunShowsTheStepTextsAndEndsIdle)
{
    OpenAndRun();
    ASSERT_EQ(ops.downloads.size(), 1u);
    EXPECT_EQ(ops.downloads[0].kind, IMAGE_KIND_MAIN);
    EXPECT_EQ(ops.linkCloses, 1);
    // While the image is sent the status is texts 13, 14, 106 and 107 joined by single spaces. It
    // is replaced by the result at the end, so it has to be looked up in the history.
    const std::wstring running = English(13) + L" " + English(14) + L" " + English(106) + L" " + English(107);
    EXPECT_NE(std::find(view.statusHistory.begin(), view.statusHistory.end(), running), view.statusHistory.end());
    EXPECT_EQ(view.texts[IDC_UPD_STATUS], English(15)); // the line keeps the result
    EXPECT_TRUE(dlg.Status().empty());                  // m_strStatus is cleared
    // One mark opens the run and one closes it. The closing mark belongs to success: a failed run
    // leaves just the first.
    EXPECT_EQ(ops.marks, (std::vector<bool>{true, false}));
    EXPECT_TRUE(view.enabled[IDC_UPD_START]);
    EXPECT_TRUE(view.enabled[IDC_UPD_CLOSE]);
    EXPECT_FALSE(job.m_bRunning);
    // The fake clock adds up the requested sleeps, so the five seconds are checked without the
    // test waiting for them.
    EXPECT_EQ(clock.TotalSlept(), 5000u); // the restart pause before the versions
    EXPECT_FALSE(view.Has("finished"));
    EXPECT_FALSE(view.Has("close"));
    EXPECT_EQ(view.events.front(), "watch-handle");
}

// The dialog shows what the printers' records say: with a second printer of the model that never
// got the image, the run failed, whatever the engine's answer.
TEST_F(Dialog, ASecondPrinterThatMissedTheImageMakesTheRunFail)
{
    ops.secondMissed = {true};
    OpenAndRun();
    ASSERT_EQ(ops.downloads.size(), 1u);
    EXPECT_EQ(view.texts[IDC_UPD_STATUS], Lines(16, 17));
    EXPECT_EQ(ops.marks, (std::vector<bool>{true, false})); // the engine answered true: its steps go on
    // With NoRestartWait the closing box would say "finished": it is not shown either.
    CUpdateJob j;
    FakeOps o{j};
    o.settings = [](CUpdateJob& j) { j.m_bNoRestartWait = true; };
    o.secondMissed = {true};
    FakeView v;
    test::FakeClock clk;
    CUpdaterPresenter p{j, o, v, English, clk};
    p.Initialise(true);
    p.Start();
    p.UpdateWorker();
    EXPECT_FALSE(v.Has("finished"));
    EXPECT_EQ(v.texts[IDC_UPD_STATUS], Lines(16, 17));
}

// A single printer that refused a block: the person is told what helps.
TEST_F(Dialog, ARefusedBlockTellsThePersonWhatToDo)
{
    ops.downloadResults = {false};
    ops.downloadErrors = {0x10E0};
    OpenAndRun();
    EXPECT_EQ(view.texts[IDC_UPD_STATUS], Lines(16, 305));
    EXPECT_EQ(English(305),
              L"The printer refused part of the image. Switch the printer off and on, then update again.");
}

// Model 26: a package of another region is refused as a downgrade is, with its own text.
TEST_F(Dialog, AModel26OfAnotherRegionIsNotOffered)
{
    CUpdateJob j;
    FakeOps o{j};
    o.sectionModel[1] = 26;
    o.printersOfModel = {26};
    o.fileVersion = L"1.05 NA";
    o.printerVersion = L"1.05 CN1";
    FakeView v;
    test::FakeClock clk;
    CUpdaterPresenter p{j, o, v, English, clk};
    p.Initialise(true);
    EXPECT_FALSE(v.enabled[IDC_UPD_START]);
    EXPECT_EQ(p.Status(), English(307) + L"\r\n");
    EXPECT_EQ(English(307),
              L"This firmware package is for printers of another region: this printer keeps its firmware.");
    // The same region at an older version is offered.
    o.printerVersion = L"1.04 NA";
    p.Initialise(true);
    EXPECT_TRUE(v.enabled[IDC_UPD_START]);
}

TEST_F(Dialog, NoRestartWaitSuccessPostsFinishedFromModel19ButNotOn41Or57)
{
    // With the restart wait switched off, a successful run reports finished for 19, 54 and 65 but
    // not for 18, which lies below the limit, nor for 41 and 57, which are excepted. The last row
    // shows that a failure on an otherwise eligible model reports nothing.
    struct Case {
        DWORD model;
        bool ok;
        bool finished;
    } cases[] = {{19, true, true},  {54, true, true}, {18, true, false}, {41, true, false},
                 {57, true, false}, {65, true, true}, {54, false, false}};
    for (const Case& c : cases) {
        CUpdateJob j;
        FakeOps o{j};
        o.settings = [](CUpdateJob& j) { j.m_bNoRestartWait = true; };
        o.sectionModel[1] = c.model;
        o.printersOfModel = {c.model};
        o.downloadResults = {c.ok};
        FakeView v;
        // Each row has its own clock, so the check for zero sleep covers that row alone.
        test::FakeClock clk;
        CUpdaterPresenter p{j, o, v, English, clk};
        p.Initialise(true);
        p.Start();
        p.UpdateWorker();
        EXPECT_EQ(v.Has("finished"), c.finished) << c.model << " " << c.ok;
        EXPECT_EQ(clk.TotalSlept(), 0u) << c.model;
    }
}

TEST_F(Dialog, FinishedReportShowsTheClosingBoxAndCloses)
{
    // The report is delivered by hand as the window would do it. The box has to come first and the
    // close request after it, with m_bClosing set.
    EXPECT_EQ(dlg.OnProgress(UP_FINISHED, 0), 0);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].first,
              English(103) + L" " + English(104) + L"\r\n" + English(106) + L"\r\n" + English(107) + L"\r\n" +
                  English(105));
    EXPECT_FALSE(view.boxes[0].second);
    EXPECT_TRUE(dlg.m_bClosing);
    EXPECT_TRUE(view.Has("close"));
}

TEST_F(Dialog, AutoCloseClosesAfterAFailedUpdate)
{
    ops.downloadResults = {false};
    dlg.m_bAutoClose = true;
    OpenAndRun();
    EXPECT_EQ(view.texts[IDC_UPD_STATUS], Lines(16, 17));
    EXPECT_TRUE(view.Has("close"));
    EXPECT_FALSE(view.Has("finished"));
    // The start mark has no matching end mark, because the image failed. The restart pause is
    // skipped for the same reason, which leaves the total sleep at 0.
    EXPECT_EQ(ops.marks, (std::vector<bool>{true}));
    EXPECT_EQ(clock.TotalSlept(), 0u);
}

TEST_F(Dialog, Models41_57_65KeepButton1DisabledWithTexts128And129)
{
    // Texts 128 and 129 appear for 41 and 57 whether or not the download succeeded, but for 65
    // after success alone. A failed 65 gets text 16 with a second line picked from the error code:
    // 111 for 0x030302 and 110 for 0x0501FE. Model 54 with the same 0x0501FE shows the same texts
    // but keeps Update enabled.
    struct Case {
        DWORD model;
        bool ok;
        DWORD error;
        std::wstring status;
    } cases[] = {
        {41, true, 0, Lines(128, 129)},        {57, false, 0, Lines(128, 129)},
        {65, true, 0, Lines(128, 129)},        {65, false, 0x030302, Lines(16, 111)},
        {65, false, 0x0501FE, Lines(16, 110)}, {54, false, 0x0501FE, Lines(16, 110)},
    };
    for (const Case& c : cases) {
        CUpdateJob j;
        FakeOps o{j};
        o.sectionModel[1] = c.model;
        o.printersOfModel = {c.model};
        o.printerVersion = L"3.00"; // above the early-image level
        o.downloadResults = {c.ok};
        o.downloadErrors = {c.error};
        FakeView v;
        CUpdaterPresenter p{j, o, v, English, clock};
        p.Initialise(true);
        p.Start();
        p.UpdateWorker();
        EXPECT_EQ(v.texts[IDC_UPD_STATUS], c.status) << c.model;
        EXPECT_EQ(v.enabled[IDC_UPD_START], c.model == 54) << c.model;
        // The focus ends on a button that works: Update, or Close where Update stays off.
        EXPECT_EQ(v.events.back(), "focus:" + std::to_string(c.model == 54 ? IDC_UPD_START : IDC_UPD_CLOSE)) << c.model;
        ASSERT_EQ(o.downloads.size(), 1u);
        // Models 54 and 65 take the main image and 41 and 57 the alternative one, so 65 shares the
        // button rule of the second group but not its image kind.
        EXPECT_EQ(o.downloads[0].kind,
                  c.model == 54 ? IMAGE_KIND_MAIN : (c.model == 65 ? IMAGE_KIND_MAIN : IMAGE_KIND_ALT));
    }
}

TEST_F(Dialog, SecondaryImageCountsDownTenSecondsBeforeTheMainImage)
{
    // The wait passed to the download is the sum of both settings: 20 + 3 gives the 23 checked
    // below.
    const auto secondary = [](CUpdateJob& j) {
        j.m_bSecondaryImage = true;
        j.m_szSecondaryPart0 = L"part0";
        j.m_szSecondaryImage = L"image2";
        j.m_wSecondaryExtraWait = 20;
        j.m_wSecondaryWait = 3;
    };
    FakeOps o{job};
    o.settings = secondary;
    CUpdaterPresenter p{job, o, view, English, clock};
    p.Initialise(true);
    p.Start();
    p.UpdateWorker();
    ASSERT_EQ(o.downloads.size(), 2u);
    EXPECT_EQ(o.downloads[0].kind, IMAGE_KIND_SECONDARY);
    EXPECT_EQ(o.downloads[0].image, L"image2"); // model 54: the third secondary file
    EXPECT_EQ(o.downloads[0].variant, 2);
    EXPECT_EQ(o.downloads[0].wait, 23);
    // Text 20 must be followed directly by the first countdown step, text 23 with 10 appended.
    // Looking one entry past text 20 checks that nothing is shown in between.
    EXPECT_EQ(view.statusHistory[std::find(view.statusHistory.begin(), view.statusHistory.end(), English(20)) -
                                 view.statusHistory.begin() + 1],
              English(23) + L"10");
    EXPECT_NE(std::find(view.statusHistory.begin(), view.statusHistory.end(), English(23) + L"1"),
              view.statusHistory.end());
    // Ten countdown steps of one second plus the usual restart pause after the main image: 15000
    // ms in all.
    EXPECT_EQ(clock.TotalSlept(), 10000u + 5000u);

    // A failed secondary image ends the run before the main image.
    CUpdateJob j2;
    FakeOps fail{j2};
    fail.settings = secondary;
    fail.downloadResults = {false};
    FakeView v2;
    test::FakeClock c2;
    CUpdaterPresenter p2{j2, fail, v2, English, c2};
    p2.Initialise(true);
    p2.Start();
    p2.UpdateWorker();
    // The single scripted failure belongs to the secondary image. Had the run gone on, the main
    // image would have succeeded by default and a second entry would appear here.
    EXPECT_EQ(fail.downloads.size(), 1u);
    EXPECT_EQ(v2.texts[IDC_UPD_STATUS], Lines(21, 22));
}

TEST_F(Dialog, BootImagesShowTheWarningLabelAroundTheMainImage)
{
    struct Boot : FakeOps {
        explicit Boot(CUpdateJob& j) : FakeOps(j)
        {
            settings = [](CUpdateJob& jb) {
                jb.m_bBootImages = true;
                jb.m_szBootImageA = L"bootA";
                jb.m_szBootImageB = L"bootB";
            };
        }
        // The counter belongs to each object, so both fakes answer 2 to their first query and 0
        // afterwards. The 2 selects boot image B, and the 0 is what the presenter finds if it asks
        // again.
        int queries = 0;
        int QueryBootState() override { return queries++ == 0 ? 2 : 0; }
    } o{job};
    CUpdaterPresenter p{job, o, view, English, clock};
    p.Initialise(true);
    p.Start();
    p.UpdateWorker();
    ASSERT_EQ(o.downloads.size(), 2u);
    EXPECT_EQ(o.downloads[0].kind, IMAGE_KIND_BOOT);
    EXPECT_EQ(o.downloads[0].image, L"bootB");
    const auto on = std::find(view.events.begin(), view.events.end(), "warning-on");
    ASSERT_NE(on, view.events.end());
    // Downloads record nothing in the view's events, so the two label events stand side by side
    // although the main image is sent between them. Another event here would mean the view was
    // used in the meantime.
    EXPECT_EQ(*(on + 1), "warning-off");

    // A boot image slower than its limit: the four texts, each followed by the separator.
    CUpdateJob j2;
    Boot slow{j2};
    slow.downloadResults = {false};
    // A failed boot image with this code gets its own message in place of the general failure
    // texts, and the trailing space after text 116 is part of the expected status.
    slow.downloadErrors = {0x0102};
    FakeView v2;
    CUpdaterPresenter p2{j2, slow, v2, English, clock};
    p2.Initialise(true);
    p2.Start();
    p2.UpdateWorker();
    EXPECT_EQ(v2.texts[IDC_UPD_STATUS],
              English(113) + L" " + English(114) + L" " + English(115) + L" " + English(116) + L" ");
}

TEST_F(Dialog, CloseIsRefusedWhileRunningOrWhileWorkersRun)
{
    EXPECT_EQ(dlg.RequestClose(), CloseAnswer::Now);
    job.m_bRunning = true;
    EXPECT_EQ(dlg.RequestClose(), CloseAnswer::Refused);
    job.m_bRunning = false;
    // Two workers start but the animation starts once: play belongs to the step from no workers to
    // one. Likewise stop comes when the count is back at 0.
    dlg.OnProgress(UP_WORKER_START, 0);
    dlg.OnProgress(UP_WORKER_START, 0);
    EXPECT_EQ(dlg.Status(), L"2 " + English(131));
    EXPECT_EQ(view.events, (std::vector<std::string>{"play"}));
    // Refused visibly, and not carried out later: the person closes again when they are done.
    EXPECT_EQ(dlg.RequestClose(), CloseAnswer::Refused);
    // The refusal replaces the worker count on the status line; the next worker report writes the
    // count again.
    EXPECT_EQ(dlg.Status(), English(300));
    dlg.OnProgress(UP_WORKER_END, 0);
    EXPECT_EQ(dlg.Status(), L"1 " + English(130));
    dlg.OnProgress(UP_WORKER_END, 0);
    dlg.OnProgress(UP_WORKER_END, 0); // a stray end never counts below 0
    EXPECT_EQ(dlg.Status(), L"0 " + English(130));
    EXPECT_EQ(view.events.back(), "stop");
    EXPECT_FALSE(view.Has("close"));
    // Threads that have not reported yet (a worker in its first seconds) hold the dialog too.
    EXPECT_EQ(dlg.RequestClose(true), CloseAnswer::Refused);
    EXPECT_EQ(dlg.RequestClose(), CloseAnswer::Now);
}

// The window's side of a close, as CUpdaterDlg::OnCancel does it: the presenter goes when the
// close is carried out. Under ASan a close that is let through too early is a use after free.
struct Closing : ::testing::Test {
    CUpdateJob job;
    FakeOps ops{job};
    FakeView view;
    test::FakeClock clock;
    // Held by pointer so that Close can destroy it in the middle of a test, as carrying out a
    // close does. The job, fakes and clock are declared earlier and stay alive for checks
    // afterwards.
    std::unique_ptr<CUpdaterPresenter> dlg = std::make_unique<CUpdaterPresenter>(job, ops, view, English, clock);
    std::vector<CloseAnswer> answers;

    // Plays one delivered close request. Just the answer Now destroys the presenter; after
    // Deferred it must stay usable and post a close itself once the reason for holding has gone.
    void Close()
    {
        const CloseAnswer a = dlg->RequestClose();
        answers.push_back(a);
        if (a == CloseAnswer::Now) dlg.reset();
    }
};

TEST_F(Closing, AutoCloseInsideTheFinishedBoxWaitsForTheBoxAndClosesOnce)
{
    ops.settings = [](CUpdateJob& j) { j.m_bNoRestartWait = true; };
    dlg->m_bAutoClose = true;
    dlg->Initialise(true);
    dlg->Start();
    dlg->UpdateWorker();
    // The worker posted, in this order: the finished report, the auto-close, its end.
    const std::vector<std::string> posted(view.events.end() - 2, view.events.end());
    ASSERT_EQ(posted, (std::vector<std::string>{"finished", "close"}));
    view.events.clear();
    // The box's message loop delivers the auto-close and the worker's end.
    view.onBox = [this] {
        Close();
        // The worker's end alone must not release the held close, because OnProgress is still on
        // the call stack behind the box and would return into a destroyed presenter.
        dlg->OnWorkerEnded();
        EXPECT_FALSE(view.Has("close")); // not while the box is up
    };
    dlg->OnProgress(UP_FINISHED, 0);
    ASSERT_EQ(answers, (std::vector<CloseAnswer>{CloseAnswer::Deferred}));
    // The finished report asks for a close by itself and the held request asks for one too, yet a
    // single close is posted, after the box has gone.
    EXPECT_EQ(view.events, (std::vector<std::string>{"box", "box-closed", "close"}));
    Close();
    EXPECT_EQ(answers.back(), CloseAnswer::Now);
    EXPECT_EQ(view.boxes.size(), 1u);
}

TEST_F(Closing, CloseWhileTheWorkerEndsWaitsForItsLastCall)
{
    dlg->Initialise(true);
    dlg->Start();
    EXPECT_TRUE(dlg->m_bBusy); // set before the worker runs: plug events are ignored from here
    // Esc or the close box handled while the worker makes its last calls to the window.
    view.onEnable = [this](int id, bool e) {
        if (id == IDC_UPD_CLOSE && e) Close();
    };
    dlg->UpdateWorker();
    // Removed so that later button changes cannot add further answers; the list is expected to
    // hold exactly one.
    view.onEnable = nullptr;
    ASSERT_EQ(answers, (std::vector<CloseAnswer>{CloseAnswer::Deferred}));
    EXPECT_FALSE(view.Has("close"));
    // The worker's body has returned, but a held close is not released until the window is told
    // that the worker has ended. This call is that notice.
    dlg->OnWorkerEnded();
    EXPECT_EQ(view.Count("close"), 1u);
    Close();
    EXPECT_EQ(answers.back(), CloseAnswer::Now);
}

TEST_F(Closing, AnArrivalsDetectionRunsAsTheWorkerAndHoldsACloseAndAnotherStart)
{
    ops.printersOfModel.clear();
    dlg->Initialise(true); // no printer yet
    // The printer appears between the two detections, so Update can become enabled only through
    // the second one.
    ops.printersOfModel = {54};
    ASSERT_TRUE(dlg->BeginDetection());
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);
    EXPECT_TRUE(dlg->m_bBusy);           // plug events are ignored meanwhile
    EXPECT_FALSE(dlg->BeginDetection()); // one detection at a time
    Close();
    // Detection finishes its work here and clears m_bBusy, but the close asked for before it stays
    // held until OnWorkerEnded, the same as after an update.
    dlg->DetectOnWorker();
    EXPECT_TRUE(view.enabled[IDC_UPD_START]);
    EXPECT_FALSE(dlg->m_bBusy);
    ASSERT_EQ(answers, (std::vector<CloseAnswer>{CloseAnswer::Deferred}));
    EXPECT_FALSE(view.Has("close"));
    dlg->OnWorkerEnded();
    EXPECT_EQ(view.Count("close"), 1u);
}

TEST_F(Closing, ADeviceErrorBoxHoldsACloseUntilItIsGone)
{
    dlg->Initialise(true);
    // The box opens inside OnProgress, so destroying the presenter from here would pull it away
    // under its own call. No worker is running in this test; the box alone is the reason to hold.
    view.onBox = [this] { Close(); };
    dlg->OnProgress(UP_DEVICE_ERROR, 0x0501FE);
    ASSERT_EQ(answers, (std::vector<CloseAnswer>{CloseAnswer::Deferred}));
    EXPECT_EQ(view.events.back(), "close"); // asked again once the box is gone
    Close();
    EXPECT_EQ(answers.back(), CloseAnswer::Now);
}

TEST_F(Dialog, CountdownAndDeviceErrorReports)
{
    dlg.OnProgress(UP_COUNTDOWN, 42);
    EXPECT_EQ(dlg.Status(), English(132) + L"42");
    // The end marker is shown as 0 and not as its own value, so the line finishes the countdown in
    // the same form as its steps.
    dlg.OnProgress(UP_COUNTDOWN, UP_COUNTDOWN_END);
    EXPECT_EQ(dlg.Status(), English(132) + L"0");
    // Model 20 counts as a card model, which turns the paper wording of code 0x0500 into the card
    // wording. The box and the status line carry the same text.
    job.m_dwModelSN = 20;
    dlg.OnProgress(UP_DEVICE_ERROR, 0x00000500);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_TRUE(view.boxes[0].second);
    EXPECT_EQ(view.boxes[0].first, L"0500 Card jam.");
    EXPECT_EQ(dlg.Status(), L"0500 Card jam.");
}

TEST(DeviceErrorHeadline, TheUpdatersModelLists)
{
    // The headline depends on model and code together: 0x0500 reads card jam for 83, 85 and 66 but
    // paper jam for 84. The last row has a code without an entry, which is written as eight
    // hexadecimal digits so that it can still be reported.
    struct Case {
        DWORD model, code;
        const wchar_t* headline;
    } const cases[] = {
        {83, 0x00000500, L"0500 Card jam."}, // a card model for the updater only
        {85, 0x00000500, L"0500 Card jam."},
        {84, 0x00000500, L"0500 Paper jam."},
        {66, 0x00000500, L"0500 Card jam."}, // the catalogue's card models count as well
        {29, 0x00008008, L"Tray missing!"},  // models 27 to 31 are no card models
        {89, 0x00030000, L"Paper Jam!"},     // bit 28 added for the updater's jam models
        {70, 0x00030200, L"Paper jam occurred and removed successfully!"},
        {29, 0x00008000, L"Paper out or paper low."},
        {54, 0x00012345, L"Device error 0x00012345"}, // no row: the code stays visible
    };
    errors::IdentityTranslator english;
    for (const Case& c : cases)
        EXPECT_EQ(DeviceErrorHeadline(c.model, c.code, english), c.headline) << c.model << " " << std::hex << c.code;
}

TEST_F(Dialog, DeviceErrorHeadlineInThePrintersLanguageFile)
{
    // The file of the model the job runs on, in the user's language; another model's file and
    // a missing file leave the English text.
    const std::string dir = test::MakeTempDir("fw_headline_");
    const auto file = [&](const char* name) { return platform::JoinPath(dir, name); };
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before the first report reads it. Its name is made of vm, the language
        // code and the model's code.
        std::ofstream(file("vmgerqat.ini")) << "[LANGUAGE_MONITOR]\r\n0500 Paper jam 01.=0500 Papierstau 01.\r\n";
    }
    dlg.m_szErrorTextDir = dir;
    dlg.m_szErrorLangCode = "ger";
    job.m_dwModelSN = 54; // code "qat"
    dlg.OnProgress(UP_DEVICE_ERROR, 0x00000500);
    EXPECT_EQ(dlg.Status(), L"0500 Papierstau 01.");
    // The language is changed on the same presenter between two reports, so the file has to be
    // chosen for each report. No vmfrnqat.ini exists, hence the English text.
    dlg.m_szErrorLangCode = "frn";
    dlg.OnProgress(UP_DEVICE_ERROR, 0x00000500);
    EXPECT_EQ(dlg.Status(), L"0500 Paper jam 01.");
    dlg.m_szErrorLangCode = "ger";
    job.m_dwModelSN = 20; // a card model with its own file, which is missing
    dlg.OnProgress(UP_DEVICE_ERROR, 0x00000500);
    EXPECT_EQ(dlg.Status(), L"0500 Card jam.");
    // Not reached if the test is left early by an exception; the expectations above do not stop it
    // when they fail, so the directory is still removed then.
    std::filesystem::remove_all(dir);
}

TEST_F(Dialog, FirstUseMarkOnModel67)
{
    // Version 1.60 records a true mark and cancels the dialog; 1.40 with a printer present records
    // false and goes on through OK. The third row has the same 1.40 but no printer and behaves
    // like the first, so the version by itself does not decide.
    struct Case {
        std::wstring version;
        bool printer;
        std::vector<bool> marks;
        std::string action;
    } cases[] = {{L"1.60", true, {true}, "cancel"}, {L"1.40", true, {false}, "ok"}, {L"1.40", false, {true}, "cancel"}};
    for (const Case& c : cases) {
        CUpdateJob j;
        FakeOps o{j};
        o.sectionModel[1] = 67;
        o.printersOfModel = c.printer ? std::set<DWORD>{67} : std::set<DWORD>{};
        o.printerVersion = c.version;
        FakeView v;
        CUpdaterPresenter p{j, o, v, English, clock};
        p.m_bFirstUseMark = true;
        if (!c.printer) j.m_szPrinterVersion = c.version;
        p.Initialise(true);
        EXPECT_EQ(o.firstUseMarks, c.marks) << platform::WideToUtf8(c.version);
        EXPECT_TRUE(v.Has(c.action)) << platform::WideToUtf8(c.version);
    }
}

TEST_F(Dialog, PrinterLossAndReturnInSinglePrinterMode)
{
    dlg.Initialise(true);
    dlg.OnPrinterGone();
    // The loss shows the same pair of texts as a failed detection, but with a space at the end, so
    // the two statuses are not equal as strings.
    EXPECT_EQ(dlg.Status(), Lines(9, 10) + L" ");
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);
    EXPECT_FALSE(view.enabled[IDC_UPD_TABLE]);
    EXPECT_EQ(view.texts[IDC_UPD_PRN_VERSION], L"");

    // The argument tells whether the link is still open. With true the arrival is ignored and the
    // dialog stays as the loss left it; with false it detects again and restores texts, version
    // and button.
    dlg.OnPrinterArrived(true); // link still open: nothing
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);
    dlg.OnPrinterArrived(false);
    EXPECT_TRUE(view.enabled[IDC_UPD_START]);
    EXPECT_EQ(dlg.Status(), Lines(11, 12));
    EXPECT_EQ(view.texts[IDC_UPD_PRN_VERSION], L"1.00");
}

TEST_F(Dialog, MultiPrinterModeStartsAWorkerInsteadOfOfferingButton1)
{
    struct Multi : FakeOps {
        using FakeOps::FakeOps;
        bool OpenUpdatePrinter(DWORD m) override
        {
            job.m_szDevicePath = L"\\\\?\\usb#vid_0d16&pid_000b#sim1";
            return FakeOps::OpenUpdatePrinter(m);
        }
        std::vector<std::wstring> PresentPrinters() override { return {L"\\\\?\\usb#p1", L"\\\\?\\usb#p2"}; }
    } o{job};
    o.settings = [](CUpdateJob& j) { j.m_bMultiPrinter = true; };
    CUpdaterPresenter p{job, o, view, English, clock};
    p.Initialise(true);
    EXPECT_TRUE(view.Has("multi:\\\\?\\usb#vid_0d16&pid_000b#sim1"));
    EXPECT_TRUE(view.Has("watch-arrivals"));
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);
    EXPECT_EQ(view.texts[IDC_UPD_START], L"Automatic");
    EXPECT_FALSE(view.shown[IDC_UPD_PRN_VERSION]);
    // Printers connected at the start get workers too; each one's outcome gets a line.
    EXPECT_TRUE(view.Has("multi:\\\\?\\usb#p1"));
    EXPECT_TRUE(view.Has("multi:\\\\?\\usb#p2"));
    EXPECT_TRUE(view.shown[IDC_UPD_OUTCOMES]);
    // The list names each printer by model, identity and port, and says what the record says.
    PrinterRecord updated, failed, other, silent;
    updated.szDevice = L"\\\\?\\usb#vid_0d16&pid_000b#p1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    updated.dwModelSN = 54;
    updated.szIdentity = L"SN 0001";
    updated.bAnswered = true;
    updated.szVersionBefore = L"1.00";
    updated.szVersionAfter = L"1.05";
    ImageEvidence good;
    good.nKind = 1;
    good.bOpened = good.bReady = good.bBlocksTaken = good.bEndsConfirmed = true;
    updated.images.push_back(good);
    failed = updated;
    failed.szDevice = L"\\\\?\\usb#p2";
    failed.szIdentity.clear();
    failed.szVersionAfter.clear();
    failed.images[0].bEndsConfirmed = false;
    other.szDevice = L"\\\\?\\usb#p3";
    other.dwModelSN = 30;
    other.bAnswered = true;
    other.notTouched = NotTouched::OtherModel;
    silent.szDevice = L"\\\\?\\usb#p4";
    for (const PrinterRecord* r : {&updated, &failed, &other, &silent}) p.OnOutcome(*r);
    EXPECT_EQ(view.outcomes,
              (std::vector<std::wstring>{
                  L"M54|SN 0001|usb#vid_0d16&pid_000b#p1|1.00|1.05|updated", L"M54||usb#p2|1.00||failed (0x10E0)",
                  L"M30||usb#p3|||not touched: other model", L"?||usb#p4|||not touched: not answering"}));
    // The caption comes in the user's language, and a full worker table is said on the line.
    p.m_szMultiCaption = L"Automatisch";
    p.OnServiceDialogSaved(true, L"Aktualisieren");
    EXPECT_EQ(view.texts[IDC_UPD_START], L"Automatisch");
    p.OnWorkersFull(L"\\\\?\\usb#x");
    EXPECT_EQ(p.Status(), English(301) + L"\\\\?\\usb#x");
    // The notice stays while workers come and go, until the printer has its worker.
    p.OnWorkerCount(1);
    EXPECT_EQ(p.Status(), L"1 " + English(130) + L"\r\n" + English(301) + L"\\\\?\\usb#x");
    p.OnWaitingStarted();
    p.OnWorkerCount(1);
    EXPECT_EQ(p.Status(), L"2 " + English(131));
}

TEST_F(Dialog, PackageSettingsSavedOffersButton1AgainUnlessWorkersKeepIt)
{
    for (bool multi : {false, true}) {
        CUpdateJob j;
        FakeOps o{j};
        o.printersOfModel.clear(); // detection fails: the package settings still offer button 1
        FakeView v;
        CUpdaterPresenter p{j, o, v, English, clock};
        p.Initialise(true);
        // Set after Initialise, so the dialog opens in single-printer mode and meets the new
        // setting at the load that follows the save, the way an edited package would bring it in.
        o.settings = [multi](CUpdateJob& jb) { jb.m_bMultiPrinter = multi; };
        p.OnServiceDialogSaved(true, L"Aktualisieren");
        EXPECT_EQ(o.loads.back(), 1) << multi; // detection ran again
        EXPECT_EQ(v.enabled[IDC_UPD_START], !multi) << multi;
        EXPECT_EQ(v.shown[IDC_UPD_PRN_VERSION], !multi) << multi;
        EXPECT_EQ(v.texts[IDC_UPD_START], multi ? L"Automatic" : L"Aktualisieren") << multi;
    }
    // The settings editor only detects again.
    FakeOps o{job};
    CUpdaterPresenter p{job, o, view, English, clock};
    p.Initialise(true);
    // The count is taken after opening, so the check below proves exactly one further load. The
    // caption is put in by hand because an untouched caption could not be told from one that was
    // never set.
    const size_t loads = o.loads.size();
    view.texts[IDC_UPD_START] = L"Update";
    p.OnServiceDialogSaved(false, L"Aktualisieren");
    EXPECT_EQ(o.loads.size(), loads + 1);
    EXPECT_EQ(view.texts[IDC_UPD_START], L"Update");
}

TEST_F(Dialog, ARunEndsAsFinishedOnlyWhenEveryImageItSentSucceeded)
{
    // Results are used in download order, and kinds lists the downloads that must really happen.
    // In row three the second result stays unused, because a failed main image ends the run; in
    // row four a failed generic image lets the main image go ahead, but its success does not turn
    // the run into a finished one.
    struct Case {
        bool generic, secondCpu;
        std::vector<bool> results; // in the order of the downloads
        std::vector<int> kinds;    // downloads made
        bool finished;
        unsigned status1, status2; // status 2 is 0 for a single text
    } cases[] = {
        {false, true, {true, true}, {IMAGE_KIND_MAIN, IMAGE_KIND_CPU2}, true, 15, 0},
        {false, true, {true, false}, {IMAGE_KIND_MAIN, IMAGE_KIND_CPU2}, false, 16, 17},
        // A failed main image: no second-processor image after it, and the run failed.
        {false, true, {false, true}, {IMAGE_KIND_MAIN}, false, 16, 17},
        // A failed generic image is not hidden by the main image's success.
        {true, false, {false, true}, {IMAGE_KIND_GENERIC, IMAGE_KIND_MAIN}, false, 16, 17},
    };
    for (const Case& c : cases) {
        CUpdateJob j;
        FakeOps o{j};
        o.settings = [c](CUpdateJob& jb) {
            jb.m_bNoRestartWait = true;
            jb.m_bSecondCpu = c.secondCpu;
            jb.m_szCpu2Version = L"2.00";
            jb.m_szCpu2Image = L"cpu2.bin";
        };
        if (c.generic) {
            o.sectionModel[1] = 54;
            o.printersOfModel = {54};
        }
        o.downloadResults = c.results;
        FakeView v;
        test::FakeClock clk;
        CUpdaterPresenter p{j, o, v, English, clk};
        p.Initialise(true);
        // Must come after Initialise, whose open writes the section's own model 54 into this
        // field, and before Start. The difference between 19 and 54 brings in the generic image.
        if (c.generic) j.m_dwOpenModelSN = 19; // the printer answered as the generic model
        p.Start();
        p.UpdateWorker();
        std::vector<int> kinds;
        for (const Download& d : o.downloads) kinds.push_back(d.kind);
        EXPECT_EQ(kinds, c.kinds) << c.results[0];
        EXPECT_EQ(v.Has("finished"), c.finished) << c.results[0];
        EXPECT_EQ(v.texts[IDC_UPD_STATUS], c.status2 ? Lines(c.status1, c.status2) : English(c.status1))
            << c.results[0];
    }
}

TEST_F(Dialog, AfterARunUpdateActsOnThePrinterConnectedNow)
{
    ops.settings = [](CUpdateJob& j) { j.m_bRefuseDowngrade = true; };
    OpenAndRun(); // printer A: 1.00, package 1.05
    ASSERT_EQ(ops.downloads.size(), 1u);
    // The run closed the long-lived link; the dialog opened it again and watches its handle.
    const auto lastClose = std::find(view.events.rbegin(), view.events.rend(), "repaint");
    EXPECT_NE(std::find(lastClose, view.events.rend(), "watch-handle"), view.events.rend());
    // One open comes from the dialog's start and at least one more from the end of the run, after
    // the link had been closed for the update.
    EXPECT_GE(ops.opens.size(), 2u);
    dlg.OnWorkerEnded();

    // Printer A unplugged, printer B with newer firmware plugged in: Update refuses it.
    ops.printerVersion = L"1.10";
    dlg.Start();
    EXPECT_EQ(ops.downloads.size(), 1u);
    EXPECT_EQ(view.Count("worker"), 1u);
    EXPECT_EQ(view.texts[IDC_UPD_PRN_VERSION], L"1.10");
    EXPECT_EQ(dlg.Status(), English(102) + L"\r\n");
    EXPECT_FALSE(view.enabled[IDC_UPD_START]);
    // A refused start must leave the dialog free, or later plug events would be ignored with no
    // worker left to clear the flag.
    EXPECT_FALSE(dlg.m_bBusy);

    // No printer at all: Update says so and starts nothing.
    ops.printerVersion.clear();
    dlg.Start();
    EXPECT_EQ(view.Count("worker"), 1u);
    EXPECT_EQ(dlg.Status(), Lines(9, 10));
    EXPECT_EQ(view.texts[IDC_UPD_PRN_VERSION], L"");
    EXPECT_EQ(view.events.back(), "watch-arrivals");
}

TEST_F(Dialog, ARunShowsItsTransferBarAndEndsWithTheFocusOnUpdate)
{
    dlg.Initialise(true);
    dlg.Start();
    // Reports from the download reach the bar while the run lasts.
    ops.onDownload = [this] {
        dlg.OnTransfer(40);
        dlg.OnTransfer(250); // out of range: held at the end
    };
    dlg.UpdateWorker();
    EXPECT_EQ(view.texts[IDC_UPD_PROGRESS_LABEL], English(302));
    // The bar is set to 0 at the start, takes 40, holds 250 at 100 and ends with -1. The last
    // value also closes it to late reports, so the 70 sent afterwards adds nothing.
    EXPECT_EQ(view.transfer, (std::vector<int>{0, 40, 100, -1}));
    dlg.OnTransfer(70); // a report that arrives after the end
    EXPECT_EQ(view.transfer.back(), -1);
    EXPECT_EQ(view.events.back(), "focus:" + std::to_string(IDC_UPD_START));
}

TEST(TransferMeter, TheShareOfTheCurrentFileSent)
{
    std::vector<int> seen;
    CTransferMeter meter([&seen](int p) { seen.push_back(p); });
    meter.Add(500); // before any file: not counted
    // The trace on a file of 1000: the start reports 0, then 250 gives 25, 0 changes nothing, 505
    // gives 50 and 1205 is held at 99. Success alone brings 100, so the bar cannot look complete
    // before the printer has accepted the file.
    meter.Start(1000);
    meter.Add(250);
    meter.Add(0);
    meter.Add(255); // 50.5 %: still 50, not reported again
    meter.Add(700); // frame headers push past the size: held below 100 until the end
    meter.End(true);
    meter.Add(100); // after the end: not counted
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 99, 100}));

    // A file the printer refused keeps its share; an empty file shows nothing moving.
    seen.clear();
    meter.Start(400);
    meter.Add(100);
    meter.End(false);
    // A size of 0 must not be divided by. The start still reports 0, which resets the 25 left by
    // the refused file, and the bytes that follow are not shown.
    meter.Start(0);
    meter.Add(10);
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 0}));
}

TEST(TransferMeter, TheMeteredFileCountsWhatEachCompleteWriteMoved)
{
    struct File : platform::IDeviceFile {
        // Each Write takes the first entry away, so the script needs one answer for each call; the
        // loop below makes four calls for four entries.
        std::vector<platform::Transfer> writes; // answers in order
        uint32_t Open(const std::string&, bool, PathText) override { return 0; }
        bool IsOpen() const override { return true; }
        uintptr_t HandleValue() const override { return 1; }
        platform::Transfer Write(const uint8_t*, uint32_t, uint32_t) override
        {
            platform::Transfer t = writes.front();
            writes.erase(writes.begin());
            return t;
        }
        platform::Transfer Read(uint8_t*, uint32_t, uint32_t) override { return {}; }
        void CancelIo() override { }
        void Close() override { }
    };
    using S = platform::Transfer::Status;
    auto inner = std::make_unique<File>();
    // Of the four answers just the two complete ones count: 300 gives 30 and a further 200 gives
    // 50. The failed write also names 500 bytes, which would have brought the share to 80 had they
    // been counted.
    inner->writes = {{S::Complete, 300, 0}, {S::TimedOut, 0, 0}, {S::Failed, 500, 31}, {S::Complete, 200, 0}};
    std::vector<int> seen;
    CTransferMeter meter([&seen](int p) { seen.push_back(p); });
    // The wrapper takes over the inner file, so the script has to be filled before this line. The
    // meter is declared earlier and therefore outlives the wrapper that feeds it.
    auto file = MeteredDeviceFile(std::move(inner), meter);
    meter.Start(1000);
    const uint8_t data[8] = {};
    for (int i = 0; i < 4; ++i) file->Write(data, sizeof data, 100);
    EXPECT_EQ(seen, (std::vector<int>{0, 30, 50}));
}

TEST_F(Dialog, TextsComeFromTheTranslationTableFirst)
{
    std::u16string utf16;
    // Widening char by char gives valid UTF-16 because the text is plain ASCII; a translation with
    // other letters would need a real conversion.
    for (char c : std::string("[ger]\r\nTXT_11=Bereit\r\nTXT_12=Los\r\n")) utf16 += char16_t(c);
    CLangTable lang([](unsigned id) { return English(id); });
    // The length is given in bytes, hence two for each UTF-16 unit. Passing the unit count would
    // cut the text in half.
    ASSERT_TRUE(lang.LoadLangText(utf16.data(), utf16.size() * 2));
    ASSERT_TRUE(lang.SelectLanguage(L"ger"));
    // Builds the key from the id, so 11 is looked up as TXT_11, and passes the id along for the
    // fallback. Only 11 and 12 are in the table; the countdown's 132 goes through the callback
    // given to the table and comes back in English.
    auto translated = [&lang](unsigned id) {
        wchar_t key[16];
        std::swprintf(key, 16, TEXT_KEY_PATTERN, id);
        return lang.Text(key, id);
    };
    CUpdaterPresenter p{job, ops, view, translated, clock};
    p.Initialise(true);
    EXPECT_EQ(p.Status(), L"Bereit\r\nLos");
    p.OnProgress(UP_COUNTDOWN, 3);
    EXPECT_EQ(p.Status(), English(132) + L"3"); // untranslated ids keep the string table's text
}

} // namespace
} // namespace vumo::fwupdater
