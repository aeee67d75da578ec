// Start-up decisions of the updater: command line, mode, packed versions, and the silent
// and query runs as transcripts over fake operations.
#include "fwupdater/model/update_device.h"
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/updater_messages.h"
#include "platform/wide_text.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vumo::fwupdater {
namespace {

// Parses into a new object, so a switch that is not given keeps its initial value and nothing
// carries over from an earlier call.
CUpdaterCmdLine Parse(const std::vector<std::wstring>& args)
{
    CUpdaterCmdLine cmd;
    cmd.ParseArguments(args);
    return cmd;
}

TEST(UpdaterCmdLine, SwitchesByFirstLetterAndWholeWords)
{
    // Mixes both prefixes, both letter cases and a plain word, which is ignored. "/Bee" sets the
    // first-use mark by its first letter alone.
    auto cmd = Parse({L"-S", L"/w4653120", L"-M69", L"plain", L"-a", L"/Bee"});
    EXPECT_EQ(cmd.m_bSilent, 1);
    EXPECT_EQ(cmd.m_hResultWnd, 4653120u);
    EXPECT_EQ(cmd.m_dwModelSN, 69);
    EXPECT_EQ(cmd.m_bAutoClose, 1);
    EXPECT_EQ(cmd.m_bFirstUseMark, 1);
    EXPECT_EQ(cmd.m_bQueryFileVer, 0);
    EXPECT_EQ(ChooseMode(cmd), UpdaterMode::Silent);

    // Every switch starting with S is silent, whatever follows; W without digits is 0.
    cmd = Parse({L"-Switch", L"-Window", L"-W12x3"});
    EXPECT_EQ(cmd.m_bSilent, 1);
    EXPECT_EQ(cmd.m_hResultWnd, 12u);
    // 99999999999 does not fit in 32 bits and is held at the maximum. Plain wrapping would give
    // 1215752191, which could be taken for a real handle.
    cmd = Parse({L"-W", L"-W99999999999"});
    EXPECT_EQ(cmd.m_hResultWnd, 0xFFFFFFFFu);

    // The query words match in any letter case, but as whole words, unlike the one-letter
    // switches.
    cmd = Parse({L"-queryfile"});
    EXPECT_EQ(cmd.m_bQueryFileVer, 1);
    EXPECT_EQ(ChooseMode(cmd), UpdaterMode::Query);
    cmd = Parse({L"/QUERYBOTH", L"-S"});
    EXPECT_EQ(cmd.m_bQueryBothVer, 1);
    EXPECT_EQ(ChooseMode(cmd), UpdaterMode::Query); // the query wins over -S

    // Near misses, plain arguments and an empty switch change nothing.
    cmd = Parse({L"-QueryFiles", L"QueryFile", L"-Query", L"-", L"/"});
    EXPECT_EQ(cmd.m_bQueryFileVer + cmd.m_bQueryBothVer + cmd.m_bSilent, 0);
    EXPECT_EQ(ChooseMode(cmd), UpdaterMode::Interactive);
}

TEST(UpdaterCmdLine, QuerySwitchesDoNotStartWithALetterTaken)
{
    for (const wchar_t* word : {SWITCH_QUERY_FILE, SWITCH_QUERY_BOTH}) {
        // Clearing bit 0x20 turns an ASCII lower-case letter into upper case. A query word
        // beginning with A, B, W, M or S would be taken by the one-letter switch of that name
        // before its full spelling mattered.
        const wchar_t c = wchar_t(word[0] & ~0x20);
        EXPECT_TRUE(c != L'A' && c != L'B' && c != L'W' && c != L'M' && c != L'S');
    }
}

TEST(UpdaterVersions, PackedVersionAndTextComparison)
{
    // The rows fix how loose text is read: "7" has no dot and its number serves as both parts,
    // "v1.2" has no leading number and gives 0 for the first part, a leading blank and trailing
    // letters are ignored, and a third part is dropped.
    struct Case {
        const wchar_t* text;
        // The first number goes to the top byte and the second to the byte below, each cut to
        // eight bits: 2.13 is 0x020D0000, 300 (0x12C) leaves 0x2C, and -1 leaves 0xFF.
        DWORD packed;
    } cases[] = {
        {L"2.13", 0x020D0000}, {L"7", 0x07070000},     {L"1.05", 0x01050000},  {L"", 0},
        {L"v1.2", 0x00020000}, {L"300.1", 0x2C010000}, {L" 3.4a", 0x03040000}, {L"1.2.3", 0x01020000},
        {L"-1.0", 0xFF000000},
    };
    for (const Case& c : cases) EXPECT_EQ(PackVersion(c.text), c.packed) << platform::WideToUtf8(c.text);

    // The order is that of text, not of numbers: "10.0" is older than "9.00" because '1' sorts
    // before '9'. Letter case makes no difference, a text that is the beginning of another is
    // older, and an empty version is older than "1.00".
    EXPECT_TRUE(IsOlderVersion(L"10.0", L"9.00"));
    EXPECT_FALSE(IsOlderVersion(L"9.00", L"10.0"));
    EXPECT_FALSE(IsOlderVersion(L"1.05", L"1.05"));
    EXPECT_FALSE(IsOlderVersion(L"1.05a", L"1.05A"));
    EXPECT_TRUE(IsOlderVersion(L"1.05", L"1.05a"));
    EXPECT_TRUE(IsOlderVersion(L"", L"1.00"));
}

// Fake operations: each call is written to a transcript, results come from the fields.
struct FakeRun : IUpdaterRun {
    CUpdateJob& job;
    std::vector<std::string> log;
    bool prepare = true, settings = true, package = true, open = true;
    // An openModel of 0 means that the printer opens as the model asked for.
    DWORD packageModel = 54, openModel = 0;
    std::wstring packageVersion = L"1.10", printerVersion = L"1.05";
    // One answer per download, in call order. A download beyond the end of the list fails.
    std::vector<bool> downloads{true, true};
    std::vector<DWORD> downloadErrors; // m_dwLastError each download leaves, when given
    size_t nextDownload = 0;

    explicit FakeRun(CUpdateJob& j) : job(j) { }
    bool Prepare(bool t) override
    {
        log.push_back("Prepare(" + std::to_string(t) + ")");
        return prepare;
    }
    bool LoadSettings(int n) override
    {
        log.push_back("LoadSettings(" + std::to_string(n) + ")");
        return settings;
    }
    bool ReadPackage() override
    {
        log.push_back("ReadPackage");
        job.m_dwModelSN = packageModel;
        job.m_szFileVersion = packageVersion;
        return package;
    }
    bool OpenPrinter(DWORD m) override
    {
        log.push_back("Open(" + std::to_string(m) + ")");
        job.m_dwOpenModelSN = open ? (openModel ? openModel : m) : 0;
        return open;
    }
    bool ReadPrinterInfo() override
    {
        log.push_back("ReadInfo");
        job.m_szPrinterVersion = printerVersion;
        return !printerVersion.empty();
    }
    bool DownloadImage(DWORD m, DWORD re, const std::wstring& image, BYTE variant, WORD wait, int kind) override
    {
        log.push_back("Download(kind " + std::to_string(kind) + ", " + std::to_string(m) + "/" + std::to_string(re) +
                      ", " + platform::WideToUtf8(image) + ", variant " + std::to_string(variant) + ", wait " +
                      std::to_string(wait) + ", new " + std::to_string(job.m_bNewProtocol) + ")");
        const size_t i = nextDownload++;
        const bool ok = i < downloads.size() && downloads[i];
        const DWORD error = i < downloadErrors.size() ? downloadErrors[i] : 0;
        job.m_dwLastError = error;
        // The printer's evidence: it confirmed the image when the download answered true. A
        // code with a true answer is a second printer that refused a block.
        ImageEvidence e;
        e.nKind = kind;
        e.bOpened = e.bReady = e.bBlocksTaken = true;
        e.bEndsConfirmed = ok;
        job.PrinterAt(0).images.push_back(e);
        if (ok && error) {
            e.bBlocksTaken = e.bEndsConfirmed = false;
            job.PrinterAt(1).images.push_back(e);
        }
        return ok;
    }
    void SendResult(uint32_t code, uint32_t value) override
    {
        log.push_back("Result(" + std::to_string(code) + ", " + std::to_string(value) + ")");
    }
};

std::string Join(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

struct Runs : ::testing::Test {
    CUpdateJob job;
    // Must be declared after job, because members are initialised in order of declaration and run
    // keeps a reference to job.
    FakeRun run{job};
    void SetUp() override
    {
        job.m_szMainImage = L"main.bin";
        job.m_szSecondaryPart0 = L"sec0.bin";
        job.m_nHeaderVariant = 3;
        // The extra wait and the image's own wait are added for the download: 25 + 22 = 47 for the
        // main image, 20 + 11 = 31 for the secondary one. The values differ so that a mix-up shows
        // in the transcript.
        job.m_wMainExtraWait = 25;
        job.m_wMainWait = 22;
        job.m_wSecondaryExtraWait = 20;
        job.m_wSecondaryWait = 11;
    }
    void Silent(const std::vector<std::wstring>& args) { RunSilentUpdate(Parse(args), job, run); }
    // The whole transcript is compared as one text, so an extra call, a missing one or a changed
    // order fails the test.
    void Expect(const std::vector<std::string>& expected) { EXPECT_EQ(Join(run.log), Join(expected)); }
};

TEST_F(Runs, SilentUpdateOfAnOlderPrinter)
{
    Silent({L"-S", L"-M54", L"-W7"});
    EXPECT_TRUE(job.m_bQuiet);
    // The printer's 1.05 is older than the package's 1.10, so the download follows. The model
    // appears twice in it: as requested and as opened.
    Expect({"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Open(54)", "ReadInfo", "Result(101, 0)",
            "Download(kind 1, 54/54, main.bin, variant 3, wait 47, new 1)", "Result(100, 1)", "Result(110, 11)"});
}

TEST_F(Runs, SilentRunsThatStopBeforeTheComparison)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the setup lambdas capture nothing.
        void (*setup)(FakeRun&);
        std::vector<std::wstring> args;
        std::vector<std::string> expected;
    } cases[] = {
        {"missing settings file",
         [](FakeRun& r) { r.prepare = false; },
         {L"-S", L"-M54"},
         {"Prepare(1)", "Result(100, 0)", "Result(110, 0)"}},
        {"settings without a main image",
         [](FakeRun& r) { r.settings = false; },
         {L"-S", L"-M54"},
         {"Prepare(1)", "LoadSettings(1)", "Result(100, 0)", "Result(110, 0)"}},
        {"package without header",
         [](FakeRun& r) { r.package = false; },
         {L"-S", L"-M54"},
         {"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Result(100, 0)", "Result(110, 0)"}},
        {"another model's package",
         [](FakeRun&) {},
         {L"-S", L"-M69"},
         {"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Result(100, 0)", "Result(110, 0)"}},
        {"printer not connected",
         [](FakeRun& r) { r.open = false; },
         {L"-S", L"-M54"},
         {"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Open(54)", "Result(100, 0)", "Result(110, 0)"}},
        {"package of no known model",
         [](FakeRun& r) { r.packageModel = 0; },
         {L"-S"},
         {"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Result(100, 0)", "Result(110, 0)"}},
    };
    for (const Case& c : cases) {
        // Every case gets its own job and fake, since a run writes the package model and version
        // into the job. The setup has to come before the run, which reads the prepared results.
        CUpdateJob fresh;
        FakeRun fake(fresh);
        c.setup(fake);
        RunSilentUpdate(Parse(c.args), fresh, fake);
        EXPECT_EQ(Join(fake.log), Join(c.expected)) << c.name;
    }
}

TEST_F(Runs, SilentWithoutModelSwitchUsesThePackagesModel)
{
    // Equal versions end the run without a download: no code 101, and 110 carries 1. The open call
    // shows 54, the package's model, as no -M was given.
    run.printerVersion = L"1.10";
    Silent({L"-S"});
    Expect(
        {"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Open(54)", "ReadInfo", "Result(100, 1)", "Result(110, 1)"});
}

TEST_F(Runs, SilentComparesVersionsAsText)
{
    // The row with the empty printer version also shows that a failed ReadPrinterInfo does not
    // stop the run: the empty text counts as older and the update goes ahead.
    struct Case {
        const wchar_t* printer;
        const wchar_t* package;
        bool update;
    } cases[] = {{L"1.10", L"1.10", false},
                 {L"10.0", L"9.00", true},
                 {L"9.00", L"10.0", false},
                 {L"", L"1.00", true},
                 {L"1.10A", L"1.10a", false}};
    for (const Case& c : cases) {
        CUpdateJob fresh;
        FakeRun fake(fresh);
        fake.printerVersion = c.printer;
        fake.packageVersion = c.package;
        RunSilentUpdate(Parse({L"-S", L"-M54"}), fresh, fake);
        const std::string log = Join(fake.log);
        // Code 101 must appear exactly when an update is due, while code 100 with value 1 is
        // expected in both cases.
        EXPECT_EQ(log.find("Result(101, 0)") != std::string::npos, c.update) << log;
        EXPECT_NE(log.find(c.update ? "Result(110, 11)" : "Result(110, 1)"), std::string::npos) << log;
        EXPECT_NE(log.find("Result(100, 1)"), std::string::npos) << log;
    }
}

TEST_F(Runs, SilentSecondaryImageComesFirstAndItsFailureStopsTheMain)
{
    job.m_bSecondaryImage = true;
    run.packageModel = 10;
    // The one listed answer is a failure for the secondary image. The transcript ends without a
    // main download, and 110 carries 12. Code 100 still carries 1.
    run.downloads = {false};
    Silent({L"-S", L"-M10"});
    Expect({"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Open(10)", "ReadInfo", "Result(101, 0)",
            "Download(kind 0, 10/10, sec0.bin, variant 2, wait 31, new 0)", "Result(100, 1)", "Result(110, 12)"});

    CUpdateJob second;
    second.m_bSecondaryImage = true;
    second.m_szSecondaryPart0 = L"s.bin";
    second.m_szMainImage = L"m.bin";
    second.m_wSecondaryExtraWait = 20;
    second.m_wMainExtraWait = 25;
    FakeRun ok(second);
    ok.packageModel = 10;
    ok.downloads = {true, false};
    RunSilentUpdate(Parse({L"-S", L"-M10"}), second, ok);
    // Six calls come before the first download, so it is entry 6. The secondary image is sent with
    // variant 2 whatever the job's header variant is: the job above has 3, this one has its
    // default of 0, which the main image shows.
    EXPECT_EQ(ok.log[6], "Download(kind 0, 10/10, s.bin, variant 2, wait 20, new 0)");
    EXPECT_EQ(ok.log[7], "Download(kind 1, 10/10, m.bin, variant 0, wait 25, new 0)");
    EXPECT_EQ(ok.log.back(), "Result(110, 12)");
}

// With several printers attached a download answers true although one printer refused a
// block; the caller must not hear "updated" for firmware that never arrived everywhere.
TEST_F(Runs, SilentRefusedBlockIsNoUpdateEvenWhenTheDownloadAnswersTrue)
{
    // The fake's downloads still answer true here, so the last error is the sole sign of the
    // refusal.
    run.downloadErrors = {DL_BLOCK_REJECTED};
    Silent({L"-S", L"-M54"});
    EXPECT_EQ(run.log.back(), "Result(110, 12)");

    CUpdateJob second;
    second.m_bSecondaryImage = true;
    second.m_szSecondaryPart0 = L"s.bin";
    second.m_szMainImage = L"m.bin";
    FakeRun refusedFirst(second);
    refusedFirst.packageModel = 10;
    // The second download would leave 0 and wipe out the first one's refusal, so looking at the
    // last error once at the end would not be enough.
    refusedFirst.downloadErrors = {DL_BLOCK_REJECTED, 0};
    RunSilentUpdate(Parse({L"-S", L"-M10"}), second, refusedFirst);
    EXPECT_EQ(refusedFirst.log.back(), "Result(110, 12)");
}

TEST_F(Runs, SilentModelSixSkipsTheSecondaryImageFromTheThreshold)
{
    // The threshold compares by number, unlike the test for an older version: "2.0x" reads as 2.0
    // and skips the secondary image, while "x" has no number, counts as 0 and still gets it. As
    // text, "x" would sort above "2.00".
    struct Case {
        const wchar_t* printer;
        bool secondary;
    } cases[] = {{L"1.99", true}, {L"2.00", false}, {L"2.0x", false}, {L"x", true}};
    for (const Case& c : cases) {
        CUpdateJob fresh;
        fresh.m_bSecondaryImage = true;
        FakeRun fake(fresh);
        fake.packageModel = 6;
        fake.packageVersion = L"z"; // newer than every printer text below
        fake.printerVersion = c.printer;
        RunSilentUpdate(Parse({L"-S", L"-M6"}), fresh, fake);
        const std::string log = Join(fake.log);
        EXPECT_EQ(log.find("Download(kind 0") != std::string::npos, c.secondary) << log;
        EXPECT_NE(log.find("Download(kind 1"), std::string::npos) << log;
        EXPECT_EQ(fake.log.back(), "Result(110, 11)");
    }
}

TEST_F(Runs, SilentPrinterOpenedAsTheGenericModelUsesTheNewerProtocol)
{
    run.packageModel = 25;
    // The download must carry both numbers, 25 as requested and 19 as opened, and take the newer
    // protocol.
    run.openModel = 19;
    Silent({L"-S", L"-M25"});
    EXPECT_EQ(run.log[6], "Download(kind 1, 25/19, main.bin, variant 3, wait 47, new 1)");
}

TEST_F(Runs, QueryReportsPackageAndPrinterVersions)
{
    run.packageVersion = L"2.13";
    run.printerVersion = L"7";
    // The mode is not chosen here: the query runs directly, with -S given as well. Its transcript
    // has the two version codes and none of the codes 100, 101 and 110.
    RunVersionQuery(Parse({L"-QueryBoth", L"-S"}), job, run);
    Expect({"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Open(54)", "ReadInfo",
            "Result(102, " + std::to_string(0x020D0000) + ")", "Result(103, " + std::to_string(0x07070000) + ")"});
}

TEST_F(Runs, QueryOfThePackageOnlyOrAfterAFailure)
{
    run.packageVersion = L"2.13";
    // -QueryFile leaves the printer alone: there is no open call, and 103 is still sent, with 0,
    // so the receiver gets both answers.
    RunVersionQuery(Parse({L"-QueryFile"}), job, run);
    Expect({"Prepare(1)", "LoadSettings(1)", "ReadPackage", "Result(102, " + std::to_string(0x020D0000) + ")",
            "Result(103, 0)"});

    CUpdateJob fresh;
    FakeRun fake(fresh);
    fake.settings = false;
    RunVersionQuery(Parse({L"-QueryBoth"}), fresh, fake);
    EXPECT_EQ(Join(fake.log), Join({"Prepare(1)", "LoadSettings(1)", "Result(102, 0)", "Result(103, 0)"}));

    CUpdateJob closed;
    FakeRun noPrinter(closed);
    // The open call is tried with the package's model, and its failure turns into a printer
    // version of 0.
    noPrinter.open = false;
    RunVersionQuery(Parse({L"-QueryBoth"}), closed, noPrinter);
    EXPECT_EQ(noPrinter.log.back(), "Result(103, 0)");
    EXPECT_EQ(noPrinter.log[3], "Open(54)");
}

} // namespace
namespace {
// A mutex that is free or already held by another copy.
struct GuardMutex final : platform::INamedMutex {
    bool held;
    explicit GuardMutex(bool h) : held(h) { }
    // Answers at once whatever the timeout: true when the mutex is free, false when another copy
    // holds it. Waiting does not change the state.
    bool Wait(uint32_t) override { return !held; }
    bool Release() override { return true; }
};
} // namespace

TEST(InstanceGuard, OnlyAnUnusableGlobalNamespaceFallsBackToTheSessionsGuard)
{
    // The error number that means access was denied is handed to TakeInstanceGuard, so the rule
    // can be tested with plain numbers.
    constexpr uint32_t kDenied = 5;
    // What opening the global and the session's guard gives: 0 = a free mutex, 1 = a held
    // one, other values = that error.
    struct Case {
        // The local value matters in the rows where the global guard fails to open with an error
        // other than kDenied. A held global mutex already proves that another copy runs, so the
        // session's guard is not tried there.
        uint32_t global, local;
        bool taken;
        std::vector<std::string> opened;
    } cases[] = {
        {0, 0, true, {"Global\\G"}},
        {1, 0, false, {"Global\\G"}},
        {kDenied, 0, false, {"Global\\G"}}, // another user's or an elevated copy holds it
        {3, 0, true, {"Global\\G", "Local\\G"}},
        {3, 1, false, {"Global\\G", "Local\\G"}},
        {3, 3, false, {"Global\\G", "Local\\G"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.global) + "/" + std::to_string(c.local));
        std::vector<std::string> opened;
        auto open = [&](const std::string& name, uint32_t& error) -> std::unique_ptr<platform::INamedMutex> {
            opened.push_back(name);
            // The name has just been added, so a size of 1 means the first call, which is for the
            // global guard. A later call gets the local result.
            const uint32_t what = opened.size() == 1 ? c.global : c.local;
            error = 0xDEADBEEF;
            if (what > 1) {
                error = what;
                return nullptr;
            }
            error = 0;
            return std::make_unique<GuardMutex>(what == 1);
        };
        EXPECT_EQ(TakeInstanceGuard("G", open, kDenied) != nullptr, c.taken);
        // The names are compared in order, which proves both that the global guard is tried first
        // and that no second one is opened when the first answer settles the matter.
        EXPECT_EQ(opened, c.opened);
    }
}

} // namespace vumo::fwupdater
