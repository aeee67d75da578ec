// The error dialog's decisions: control states for its error cases, the confirmation
// steps, the countdown, the firmware and job queue checks on scripted links, both jam
// walkthroughs with good, missing and hostile pictures, help and OK.
#include "statusmon/model/show_msg_presenter.h"
#include "platform/osinfo.h"
#include "resources/resource.h"
#include "resources/string_table.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace vumo::statusmon {
namespace {

using test::Bytes;
using test::FakeClock;
using test::LinkScript;
using test::MutexLog;

// Expected texts are looked up by id in the English table instead of being spelled out, so
// rewording a string does not break the tests that use this. A test that quotes its text
// literally, as the one for the countdown notice does, pins the wording as well.
std::string S(unsigned id)
{
    return resources::EnglishString(id);
}

// The dialog window as the template leaves it, then as the presenter changes it.
struct FakeView final : IShowMsgView {
    std::map<int, std::string> text;
    // Visibility is kept as the set of hidden ids, so a control that is not listed here starts out
    // shown. The presenter has to show each of these explicitly, and a test that reuses the
    // fixture's view must assign a fresh FakeView first or it sees the previous dialog's state.
    std::set<int> hidden{IDC_MSG_INFO,        IDC_MSG_CHOICE_SLAVE,   IDC_MSG_CHOICE_EXTRA,
                         IDC_MSG_NOTICE,      IDC_MSG_STOP_COUNTDOWN, IDC_MSG_NEXT,
                         IDC_MSG_INSTRUCTION, IDC_MSG_NO_CUT,         IDC_MSG_CUT};
    // Both sets start empty: before the presenter acts, everything is enabled and nothing is
    // ticked.
    std::set<int> disabled, checked;
    std::string url;
    bool timerRunning = false;
    int redraws = 0;
    bool visible = true, ended = false;
    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    std::vector<std::pair<std::string, std::string>> opened; // program, argument

    bool Shown(int id) const { return !hidden.count(id); }
    bool Enabled(int id) const { return !disabled.count(id); }
    bool Checked(int id) const { return checked.count(id) != 0; }
    // The radio buttons of the choice group a user can see.
    std::vector<int> VisibleChoices() const
    {
        // The loop relies on the choice ids being consecutive in resource.h. The same order gives
        // the selection number: an id minus IDC_MSG_CHOICE1 is 0 for the first choice, 3 for the
        // slave printer and 4 for the extra one.
        std::vector<int> v;
        for (int id = IDC_MSG_CHOICE1; id <= IDC_MSG_CHOICE_EXTRA; ++id)
            if (Shown(id)) v.push_back(id);
        return v;
    }
    // A click on an automatic check box or radio button.
    void Click(int id)
    {
        // A real window gives no click to a hidden or disabled control, so a test cannot tick a
        // step early through Click. Tests that need such a state write to `checked` directly.
        if (!Enabled(id) || !Shown(id)) return;
        // Step boxes toggle independently of one another: erase returns 0 when the box was not
        // ticked, and then it is inserted.
        if (id >= IDC_MSG_STEP1 && id <= IDC_MSG_STEP3) {
            if (!checked.erase(id)) checked.insert(id);
            return;
        }
        // Any id that is not a step box is taken for a radio button, and the group is picked by
        // comparing with IDC_MSG_NO_CUT. Clearing just that group's range keeps the cut option and
        // the choices independent. Do not pass ids of other buttons here, since they would be
        // ticked like a radio button.
        const int first = id >= IDC_MSG_NO_CUT ? IDC_MSG_NO_CUT : IDC_MSG_CHOICE1;
        const int last = id >= IDC_MSG_NO_CUT ? IDC_MSG_CUT : IDC_MSG_CHOICE_EXTRA;
        for (int k = first; k <= last; ++k) checked.erase(k);
        checked.insert(id);
    }

    void SetItemText(int id, const std::string& t) override { text[id] = t; }
    // The void casts are needed because erase returns a count and insert returns a pair, and the
    // two arms of a conditional expression must have a common type.
    void ShowItem(int id, bool show) override { show ? (void)hidden.erase(id) : (void)hidden.insert(id); }
    void EnableItem(int id, bool enable) override { enable ? (void)disabled.erase(id) : (void)disabled.insert(id); }
    // Unlike Click, this changes a single control and leaves the rest of its group alone. When the
    // presenter selects a choice, it has to clear the others itself, and a forgotten one shows up
    // as two ticked buttons.
    void CheckItem(int id, bool c) override { c ? (void)checked.insert(id) : (void)checked.erase(id); }
    bool IsItemChecked(int id) const override { return checked.count(id) != 0; }
    void SetLinkUrl(const std::string& u) override { url = u; }
    void StartTimer(unsigned id, unsigned ms) override
    {
        // The countdown is the one timer these tests expect: id 1, one tick a second. The tests
        // send the ticks themselves through OnTimer, so no real time passes.
        EXPECT_EQ(id, 1u);
        EXPECT_EQ(ms, 1000u);
        timerRunning = true;
    }
    void StopTimer(unsigned) override { timerRunning = false; }
    void CenterAndForeground() override { }
    // A fixed height makes the picture position predictable: 120 plus the margin of 10 gives the y
    // of 130 that the walkthrough test expects.
    int PictureFrameHeight() const override { return 120; }
    void RedrawPicture() override { ++redraws; }
    void ShellOpen(const std::string& program, const std::string& argument) override
    {
        opened.push_back({program, argument});
    }
    void ShowDialog(bool show) override { visible = show; }
    void EndDialogOk() override { ended = true; }
    std::function<void()> whileBoxShown; // what arrives while a message box runs its loop
    bool ShowMessageBox(const std::string& t, const std::string& caption, MsgButtons, MsgIcon) override
    {
        // The box is recorded before the callback runs, so a callback that sends commands back to
        // the presenter acts while this call is still on the stack, as it would inside a message
        // box's own loop. The answer is true regardless of the buttons asked for.
        boxes.push_back({caption, t});
        if (whileBoxShown) whileBoxShown();
        return true;
    }
    // This goes through the same `disabled` set as EnableItem, so a recovery that switches OK off
    // is visible through Enabled(kIdOk) and to Click.
    void EnableOk(bool enable) override { EnableItem(kIdOk, enable); }
};

// Scripted device actions: eject answers in turn, cut and OK recorded.
struct FakeActions final : IShowMsgActions {
    std::vector<bool> ejectAnswers;
    int ejects = 0, cuts = 0, oks = 0;
    // The value -1 means that no cut has happened; 0 and 1 are real choices. It is taken during
    // the call because the presenter hides the cut options once the walkthrough ends.
    int cutChoiceAtCut = -1;
    std::vector<ShowMsgOkOutcome> outcomes; // OK answers in turn; then EndOk with the choice
    RecoveryContext lastOk;

    bool DoEjectPaper(const CShowMsgPresenter&) override
    {
        // When the scripted answers run out, an eject succeeds. With {false, true} the first call
        // fails and the second works, as would a third.
        const bool r = ejects < int(ejectAnswers.size()) ? ejectAnswers[size_t(ejects)] : true;
        ++ejects;
        return r;
    }
    void CutPaper(const CShowMsgPresenter& dlg) override
    {
        ++cuts;
        cutChoiceAtCut = dlg.CutChoice();
    }
    ShowMsgOkOutcome OnOk(const CShowMsgPresenter& dlg) override
    {
        // The context is captured before the outcome is returned, so it shows what the recovery
        // was given, not what the presenter stores afterwards. A retry count set by one OK
        // therefore first appears here at the next OK.
        lastOk = RecoveryActions::ContextOf(dlg);
        if (oks < int(outcomes.size())) return outcomes[size_t(oks++)];
        // The counter grows on both paths, so `oks` is the number of OK calls whether or not an
        // answer was scripted for them.
        ++oks;
        return {OkAction::EndOk, dlg.Selection(), dlg.RetryCount()};
    }
};

// A temporary printer-driver directory.
struct TempDir {
    // The clock's tick count keeps the directories of separate fixtures apart. The member
    // initializer runs before the constructor body, so the path is ready when the directory is
    // created.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
        ("show_msg_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir()
    {
        // Passing an error code selects the overload that does not report a failed removal by
        // throwing, which must not happen in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        // The stream is a temporary, so it is closed at the end of this statement and the complete
        // file is on disk before a presenter tries to load it.
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Writes the low byte first, as bitmap headers store their numbers: 0x7FFFFFFF becomes FF FF
    // FF 7F. There is no bounds check, so `at` + 4 must lie within the buffer.
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A bitmap file of `width` x `height` at `bits` per pixel (8-bit with a grey palette).
std::vector<uint8_t> Bmp(int width, int height, uint16_t bits, uint8_t fill)
{
    const size_t bpp = bits / 8;
    // Bitmap rows are padded to a multiple of four bytes. Three pixels at 24 bits take 9 bytes and
    // become 12; at 8 bits they take 3 and become 4. The header is 54 bytes, and an 8-bit file
    // adds 256 palette entries of 4 bytes, so its pixels start at 1078.
    const size_t stride = (size_t(width) * bpp + 3) / 4 * 4;
    const size_t off = 54 + (bits == 8 ? 1024 : 0);
    std::vector<uint8_t> b(off + stride * size_t(height), fill);
    // The whole buffer was created with `fill`, so the header and palette area has to be zeroed
    // before its fields are set. The padding bytes at the row ends keep the fill value, which lets
    // a test notice a conversion that copies them along.
    std::memset(b.data(), 0, off);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, uint32_t(off));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(height));
    b[26] = 1;
    b[28] = uint8_t(bits);
    // Palette entry i is the grey i, so an 8-bit pixel of 0x80 must come out as three bytes of
    // 0x80 after conversion. Any other palette would hide a loader that uses the index as the
    // colour only by luck.
    for (size_t i = 0; bits == 8 && i < 256; ++i) b[54 + 4 * i] = b[55 + 4 * i] = b[56 + 4 * i] = uint8_t(i);
    return b;
}

// A printer on USB, named by its device path, of the given product id.
std::string UsbName(const char* pid)
{
    return std::string("\\\\?\\usb#vid_0d16&pid_") + pid + "#sim";
}

// A standard response with the given payload.
Bytes Rsp(const Bytes& payload)
{
    // The length counts what follows the length field: the three bytes 50 00 00 and the payload,
    // high byte first. Rsp({0}) is therefore A5 00 04 50 00 00 00, and an empty payload gives a
    // length of 3.
    const size_t n = payload.size() + 3;
    Bytes b{0xA5, uint8_t(n >> 8), uint8_t(n), 0x50, 0x00, 0x00};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The printer-information reply carrying a firmware version text.
Bytes VersionReply(const std::string& version)
{
    // The version sits behind 33 zero bytes and a length-prefixed name, and has a length byte of
    // its own. For "1.08" the payload is 33 + 1 + 4 + 1 + 4 = 43 bytes. An empty version leaves a
    // length byte of 0 at the end.
    Bytes p(33, 0);
    p.push_back(4);
    for (char c : std::string("VUMO")) p.push_back(uint8_t(c));
    p.push_back(uint8_t(version.size()));
    for (char c : version) p.push_back(uint8_t(c));
    return Rsp(p);
}

// Model 22 reads the general message table; models below 19 read the early table, which
// lacks many of the codes used here.
struct ShowMsg : ::testing::Test {
    FakeView view;
    FakeActions actions;
    errors::IdentityTranslator translator;
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    test::FakeRegistry reg;
    TempDir drv;
    std::vector<std::string> log;
    std::string logDirectory; // of the link logs (none: the default)
    // Declared last so that it is destroyed first: the presenter works on the view, actions and
    // translator above, and its log callback writes to this fixture's `log`.
    std::unique_ptr<CShowMsgPresenter> dlg;

    bool olderJob = false; // the record says an older job waits in the printer
    std::unique_ptr<CShowMsgPresenter> Make(uint32_t model, uint32_t code, uint8_t msgMode = 0,
                                            const std::string& printer = "Vumo", bool relinked = false,
                                            const std::string& ext = "FAP")
    {
        ShowMsgInputs in;
        in.dwModelSN = model;
        in.szModelExt = ext;
        in.record.dwDevModelSN = model;
        in.record.dwErrCode = code;
        in.record.byMsgMode = msgMode;
        in.record.bJustRelinkUsbOk = relinked ? 1 : 0;
        in.record.wFwJobId = 0x0102;
        in.record.bNeedCancelOldJobOption = olderJob ? 1 : 0;
        std::snprintf(in.record.szPrinterName, sizeof in.record.szPrinterName, "%s", printer.c_str());
        std::snprintf(in.record.szPortName, sizeof in.record.szPortName, "USB001");
        in.szSymbolicLink = UsbName("010e");
        in.szPortName = "USB001";
        ShowMsgEnvironment env;
        env.linkServices = test::ScriptedServices(script, clock, &mutexes, &reg);
        env.linkServices.logDirectory = logDirectory;
        env.driverDirectory = drv.path.string();
        env.windowsDirectory = "C:\\windows";
        env.languageCode = "eng";
        env.log = [this](const std::string& l) { log.push_back(l); };
        return std::make_unique<CShowMsgPresenter>(view, actions, translator, std::move(in), std::move(env));
    }
    void Open(uint32_t model, uint32_t code, uint8_t msgMode = 0, const std::string& printer = "Vumo",
              bool relinked = false)
    {
        dlg = Make(model, code, msgMode, printer, relinked);
        dlg->OnInitDialog();
    }
    bool Logged(const std::string& prefix) const
    {
        for (const auto& l : log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// ---- opening: choices, pre-selection, header, code label ---------------------------------------

TEST_F(ShowMsg, ChoicesAndPreselectionOfTheErrorCases)
{
    struct Case {
        const char* what;
        uint32_t model, code;
        std::vector<int> visible;
        int selection;
    } cases[] = {
        {"no choice at all", 22, 0x000501FE, {}, 0},
        {"system resources: first choice hidden, third pre-selected", 22, 0x11000008, {}, 2},
        {"three choices", 22, 0x1100000C, {IDC_MSG_CHOICE2, IDC_MSG_CHOICE3}, 2},
        {"two choices", 22, 0x00000100, {IDC_MSG_CHOICE1, IDC_MSG_CHOICE2}, 0},
        {"one choice (unknown code)", 22, 0x00ABCDEF, {IDC_MSG_CHOICE1}, 0},
        // Card models pre-select the second choice, as the composition sets nSelection 1.
        {"card model, two choices", 20, 0x00000100, {IDC_MSG_CHOICE1, IDC_MSG_CHOICE2}, 1},
        {"card model, slave printer", 20, 0x00030100, {IDC_MSG_CHOICE1, IDC_MSG_CHOICE_SLAVE}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view = FakeView{};
        Open(c.model, c.code);
        // What is visible and what is selected are checked separately, since a hidden choice can
        // be the selected one. In the system resources case no button is shown, yet the third is
        // ticked and OK returns 2.
        EXPECT_EQ(view.VisibleChoices(), c.visible);
        EXPECT_EQ(dlg->Selection(), c.selection);
        for (int id = IDC_MSG_CHOICE1; id <= IDC_MSG_CHOICE_EXTRA; ++id)
            EXPECT_EQ(view.Checked(id), id == IDC_MSG_CHOICE1 + c.selection) << id;
        EXPECT_EQ(view.Shown(IDC_MSG_LABEL1), view.Shown(IDC_MSG_CHOICE1));
        EXPECT_EQ(view.Shown(IDC_MSG_LABEL3), view.Shown(IDC_MSG_CHOICE3));
        dlg->OnOK();
        EXPECT_TRUE(view.ended);
        EXPECT_EQ(dlg->Selection(), c.selection); // OK returns the pre-selection untouched
    }
}

TEST_F(ShowMsg, TextsHeaderCaptionsAndCodeLabel)
{
    Open(20, 0x00000100);
    EXPECT_EQ(view.text[IDC_MSG_HEADER], "Vumo :: USB001");
    EXPECT_EQ(view.text[IDC_MSG_TEXT], dlg->Presentation().m_strMessage);
    EXPECT_FALSE(view.text[IDC_MSG_TEXT].empty());
    EXPECT_EQ(view.text[IDC_MSG_LABEL1], S(227) + " (" + S(245) + ")");
    EXPECT_EQ(view.text[IDC_MSG_CHOICE2], dlg->Presentation().m_strChoice2);
    // The slave button carries the same text as the second choice. The two are alternatives on
    // screen, as the last case of the table above shows, so a change to one text must reach both
    // controls.
    EXPECT_EQ(view.text[IDC_MSG_CHOICE_SLAVE], dlg->Presentation().m_strChoice2);
    EXPECT_EQ(view.text[IDC_MSG_PICTURE], "[ " + S(278) + " = 00000100 ]");
    // No link: neither the link nor help; model 11 never has help.
    EXPECT_FALSE(view.Shown(IDC_MSG_LINK));
    EXPECT_FALSE(view.Shown(IDC_MSG_HELP));
}

TEST_F(ShowMsg, SupportLinkFollowsKindAndLanguage)
{
    Open(1, 0x00080104); // where to buy
    EXPECT_EQ(view.url, std::string(kSupportSiteHost) + "/english/Support/Wtbuy_Global.asp");
    EXPECT_TRUE(view.Shown(IDC_MSG_LINK));
    EXPECT_TRUE(view.Shown(IDC_MSG_HELP));
    view = FakeView{};
    Open(11, 0x00080104);
    EXPECT_TRUE(view.Shown(IDC_MSG_LINK));
    EXPECT_FALSE(view.Shown(IDC_MSG_HELP));

    // The path cannot be built from the language alone. For kind 1 cht and chs differ in the
    // directory, for kind 2 in the page name too, and a language such as "ger" falls back to the
    // English pages.
    EXPECT_EQ(SupportLinkUrl(1, "cht"), std::string(kSupportSiteHost) + "/tw/Support/Wtbuy_TW.asp");
    EXPECT_EQ(SupportLinkUrl(1, "chs"), std::string(kSupportSiteHost) + "/cn/Support/Wtbuy_TW.asp");
    EXPECT_EQ(SupportLinkUrl(2, "cht"), std::string(kSupportSiteHost) + "/tw/Support/FAQ_index.asp");
    EXPECT_EQ(SupportLinkUrl(2, "chs"), std::string(kSupportSiteHost) + "/cn/Support/index.asp");
    EXPECT_EQ(SupportLinkUrl(2, "ger"), std::string(kSupportSiteHost) + "/english/Support/FAQ_index.asp");
}

// ---- confirmation steps ------------------------------------------------------------------------

TEST_F(ShowMsg, StepsEnableOkOnlyInOrder)
{
    Open(1, 0x00080105); // ribbon replacement: three steps
    ASSERT_TRUE(view.Shown(IDC_MSG_STEP1) && view.Shown(IDC_MSG_STEP2) && view.Shown(IDC_MSG_STEP3));
    EXPECT_EQ(view.text[IDC_MSG_STEP1], S(220));
    EXPECT_TRUE(view.Enabled(IDC_MSG_STEP1));
    EXPECT_FALSE(view.Enabled(IDC_MSG_STEP2));
    EXPECT_FALSE(view.Enabled(IDC_MSG_STEP3));
    EXPECT_FALSE(view.Enabled(kIdOk));

    // Out of order (a box ticked from outside while disabled) counts for nothing and is
    // cleared again.
    view.checked.insert(IDC_MSG_STEP3);
    dlg->OnStep(IDC_MSG_STEP3);
    EXPECT_FALSE(view.Checked(IDC_MSG_STEP3));
    EXPECT_FALSE(view.Enabled(kIdOk));
    dlg->OnOK(); // a disabled OK takes no command
    EXPECT_EQ(actions.oks, 0);
    EXPECT_TRUE(view.visible);

    const std::pair<int, int> order[] = {
        {IDC_MSG_STEP1, IDC_MSG_STEP2}, {IDC_MSG_STEP2, IDC_MSG_STEP3}, {IDC_MSG_STEP3, kIdOk}};
    for (auto [box, next] : order) {
        // OK must still be off before each tick, the third included; the last pair then names OK
        // itself as the control that the third tick enables. A box is disabled once ticked, so a
        // confirmed step cannot be taken back.
        EXPECT_FALSE(view.Enabled(kIdOk)) << box;
        view.Click(box);
        dlg->OnStep(box);
        EXPECT_FALSE(view.Enabled(box)) << box;
        EXPECT_TRUE(view.Enabled(next)) << box;
    }
    dlg->OnOK();
    EXPECT_EQ(actions.oks, 1);
    EXPECT_TRUE(view.ended);
}

TEST_F(ShowMsg, TwoStepsEnableOkAfterTheSecond)
{
    Open(22, 0x00000500); // jam on a model without walkthrough: steps 1 and 2
    EXPECT_FALSE(view.Shown(IDC_MSG_STEP3));
    view.Click(IDC_MSG_STEP1);
    dlg->OnStep(IDC_MSG_STEP1);
    EXPECT_FALSE(view.Enabled(kIdOk));
    view.Click(IDC_MSG_STEP2);
    dlg->OnStep(IDC_MSG_STEP2);
    EXPECT_TRUE(view.Enabled(kIdOk));
}

// ---- dialog modes and countdown ----------------------------------------------------------------

TEST_F(ShowMsg, CountdownSelectsTheFirstChoiceAfterSixtySeconds)
{
    Open(22, 0x00000100, 1); // mode 1, two choices
    EXPECT_TRUE(view.timerRunning);
    EXPECT_TRUE(view.Shown(IDC_MSG_NOTICE));
    EXPECT_TRUE(view.Shown(IDC_MSG_STOP_COUNTDOWN));
    EXPECT_EQ(view.text[IDC_MSG_NOTICE], "The first choice is taken automatically in 60 seconds.");
    view.Click(IDC_MSG_CHOICE2); // the user leans to the second choice meanwhile
    // This sends 59 ticks, one fewer than the countdown needs, so that the notice reads 1 second
    // and the second choice is still there. The next tick with the right timer id is the sixtieth
    // and ends the countdown.
    for (int t = 1; t < kCountdownSeconds; ++t) EXPECT_TRUE(dlg->OnTimer(kCountdownTimerId));
    EXPECT_EQ(view.text[IDC_MSG_NOTICE], "The first choice is taken automatically in 1 seconds.");
    EXPECT_TRUE(view.Shown(IDC_MSG_CHOICE2));
    // The result tells the caller whether the tick belonged to the countdown. A foreign timer must
    // not shorten it: if it did, the tick after this one would no longer be the one that reaches
    // 0.
    EXPECT_FALSE(dlg->OnTimer(7)); // not the countdown's timer
    dlg->OnTimer(kCountdownTimerId);
    EXPECT_EQ(dlg->Countdown(), 0);
    EXPECT_FALSE(view.timerRunning);
    EXPECT_FALSE(view.Shown(IDC_MSG_CHOICE2));
    EXPECT_FALSE(view.Shown(IDC_MSG_CHOICE3));
    EXPECT_FALSE(view.Shown(IDC_MSG_STOP_COUNTDOWN));
    EXPECT_EQ(dlg->Selection(), 0);
    EXPECT_TRUE(view.Checked(IDC_MSG_CHOICE1));
    EXPECT_FALSE(view.Checked(IDC_MSG_CHOICE2));
    EXPECT_EQ(view.text[IDC_MSG_NOTICE], S(268));
    dlg->OnTimer(kCountdownTimerId); // a late tick changes nothing
    EXPECT_EQ(dlg->Countdown(), 0);
}

TEST_F(ShowMsg, StopButtonEndsTheCountdownAtOnce)
{
    Open(22, 0x00000100, 1);
    dlg->OnTimer(kCountdownTimerId);
    dlg->OnStopCountdown();
    EXPECT_FALSE(view.timerRunning);
    // Stopping freezes the counter where it was, here at 59 after one tick, and does not run it
    // down to 0. Code that wants to know whether the countdown is over cannot rely on the counter
    // being 0.
    EXPECT_EQ(dlg->Countdown(), kCountdownSeconds - 1);
    EXPECT_EQ(dlg->Selection(), 0);
    EXPECT_EQ(view.text[IDC_MSG_NOTICE], S(268));
}

TEST_F(ShowMsg, ModeOneWithOneChoiceAndModeTwo)
{
    Open(22, 0x00ABCDEF, 1); // one choice: the notice, no countdown
    EXPECT_FALSE(view.timerRunning);
    EXPECT_TRUE(view.Shown(IDC_MSG_NOTICE));
    EXPECT_EQ(view.text[IDC_MSG_NOTICE], S(268));
    EXPECT_FALSE(view.Shown(IDC_MSG_STOP_COUNTDOWN));

    view = FakeView{};
    Open(22, 0x00000100, 2); // mode 2, fewer than three choices: the extra choice
    EXPECT_TRUE(view.Shown(IDC_MSG_CHOICE_EXTRA));
    view.Click(IDC_MSG_CHOICE_EXTRA);
    dlg->OnOK();
    EXPECT_EQ(dlg->Selection(), 4);

    view = FakeView{};
    // The extra choice depends on how many choices the message has, not on how many can be seen:
    // this code shows two buttons because its first choice is hidden, but it still counts as
    // three.
    Open(22, 0x1100000C, 2); // three choices: no extra one
    EXPECT_FALSE(view.Shown(IDC_MSG_CHOICE_EXTRA));
}

// A card printer with an older job waiting: the system-resource errors never pre-select its
// cancel, and a cancel that is not shown cannot be the result. Without a visible choice OK keeps
// the first choice; with the two cancels shown (this job, the older job) nothing is checked and
// OK waits until the person picks one.
TEST_F(ShowMsg, OlderJobsCancelIsNeverPreselectedNorTakenUnshown)
{
    olderJob = true;
    Open(20, 0x11000008);
    EXPECT_TRUE(view.VisibleChoices().empty());
    EXPECT_EQ(dlg->Selection(), 0);
    EXPECT_TRUE(view.Enabled(kIdOk));
    dlg->OnOK();
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(dlg->Selection(), 0);

    for (const int pick : {IDC_MSG_CHOICE2, IDC_MSG_CHOICE3}) {
        view = FakeView{};
        Open(20, 0x1100000C);
        EXPECT_EQ(view.VisibleChoices(), (std::vector<int>{IDC_MSG_CHOICE2, IDC_MSG_CHOICE3}));
        EXPECT_EQ(view.text[IDC_MSG_LABEL3], "Cancel the older job waiting in the printer");
        for (int id = IDC_MSG_CHOICE1; id <= IDC_MSG_CHOICE_EXTRA; ++id) EXPECT_FALSE(view.Checked(id)) << id;
        EXPECT_FALSE(view.Enabled(kIdOk));
        view.Click(pick);
        dlg->OnChoice(pick);
        EXPECT_TRUE(view.Enabled(kIdOk));
        dlg->OnOK();
        EXPECT_TRUE(view.ended);
        EXPECT_EQ(dlg->Selection(), pick - IDC_MSG_CHOICE1);
    }

    // The caption of the third choice checks it as a click on the radio button does.
    view = FakeView{};
    Open(20, 0x1100000C);
    dlg->OnLabel(IDC_MSG_LABEL3);
    EXPECT_TRUE(view.Enabled(kIdOk));
    EXPECT_EQ(dlg->Selection(), 2);

    // Without an older job the third choice stays pre-selected.
    olderJob = false;
    view = FakeView{};
    Open(20, 0x1100000C);
    EXPECT_EQ(dlg->Selection(), 2);
    EXPECT_TRUE(view.Checked(IDC_MSG_CHOICE3));
    EXPECT_TRUE(view.Enabled(kIdOk));
}

// ---- labels, information, help ----------------------------------------------------------------

TEST_F(ShowMsg, LabelsCheckTheirRadioButtons)
{
    Open(22, 0x1100000C);
    // The third choice is already pre-selected for this code, so the call for the first label is
    // the one that shows the selection moving. It also shows that a label event selects a choice
    // even while its button is hidden.
    dlg->OnLabel(IDC_MSG_LABEL3);
    EXPECT_TRUE(view.Checked(IDC_MSG_CHOICE3));
    dlg->OnLabel(IDC_MSG_LABEL1);
    EXPECT_TRUE(view.Checked(IDC_MSG_CHOICE1));
    EXPECT_FALSE(view.Checked(IDC_MSG_CHOICE3));
    EXPECT_EQ(dlg->Selection(), 0);
}

TEST_F(ShowMsg, LabelClicksAndTheCountdownEndLeaveTheCutChoiceAlone)
{
    // Model 35, no job left in the printer: the cut option is offered beside the choices.
    // Each event selects in the choice group only; the ticked cut option reaches OK.
    const struct {
        const char* what;
        uint32_t code;
        int nextPresses; // picture walkthrough steps to go through first
        std::function<void(CShowMsgPresenter&)> event;
        int checkedChoice;
    } cases[] = {
        {"click on the first caption", 0x00000100, 0, [](CShowMsgPresenter& d) { d.OnLabel(IDC_MSG_LABEL1); },
         IDC_MSG_CHOICE1},
        {"click on the third caption", 0x00000100, 0, [](CShowMsgPresenter& d) { d.OnLabel(IDC_MSG_LABEL3); },
         IDC_MSG_CHOICE3},
        {"countdown runs out", 0x00000100, 0,
         [](CShowMsgPresenter& d) {
             for (int t = 0; t < kCountdownSeconds; ++t) d.OnTimer(kCountdownTimerId);
         },
         IDC_MSG_CHOICE1},
        {"countdown runs out at walkthrough step 6", 0x00000500, 5,
         [](CShowMsgPresenter& d) {
             for (int t = 0; t < kCountdownSeconds; ++t) d.OnTimer(kCountdownTimerId);
         },
         IDC_MSG_CHOICE1},
        {"countdown stopped", 0x00000100, 0, [](CShowMsgPresenter& d) { d.OnStopCountdown(); }, IDC_MSG_CHOICE1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view = FakeView{};
        actions = FakeActions{};
        script = LinkScript();
        // The reply must be queued before OnInitDialog, because the job query is sent during
        // opening. The device path as printer name and the relink flag are both needed for that
        // query to be made.
        script.Reply(Rsp({0})); // the job queue check: empty
        dlg = Make(35, c.code, 1, UsbName("010e"), true);
        dlg->OnInitDialog();
        ASSERT_TRUE(dlg->QueueEmpty());
        ASSERT_TRUE(view.timerRunning);
        for (int k = 0; k < c.nextPresses; ++k) dlg->OnBtnNext();
        ASSERT_TRUE(view.Shown(IDC_MSG_CUT));
        // Both groups are moved away from the state that the event should produce. Clearing a
        // range that reaches from the choices to the cut options would lose this tick, and the
        // printer would then not be asked to cut.
        view.Click(IDC_MSG_CUT);
        view.Click(IDC_MSG_CHOICE2);
        c.event(*dlg);
        EXPECT_TRUE(view.Checked(c.checkedChoice));
        EXPECT_FALSE(view.Checked(IDC_MSG_CHOICE2));
        EXPECT_TRUE(view.Checked(IDC_MSG_CUT));
        EXPECT_FALSE(view.Checked(IDC_MSG_NO_CUT));
        if (c.nextPresses == 0) {
            dlg->OnOK();
            EXPECT_EQ(actions.oks, 1);
            EXPECT_EQ(actions.lastOk.nCutChoice, 1);
            // The selection handed to the recovery is the ticked button's distance from the first:
            // 0 after a countdown and 2 after a click on the third caption.
            EXPECT_EQ(actions.lastOk.nSelection, c.checkedChoice - IDC_MSG_CHOICE1);
        } else {
            dlg->OnBtnNext(); // the end of the walkthrough cuts
            EXPECT_EQ(actions.cuts, 1);
            EXPECT_EQ(actions.cutChoiceAtCut, 1);
        }
    }
}

TEST_F(ShowMsg, DialogLinesGoToThePrintersLinkLogOnce)
{
    TempDir logs;
    logDirectory = logs.path.string();
    // The link log is off unless this value is set for the printer, and the key contains the
    // printer name. It therefore has to match the name given to Make in the next line.
    reg.SetDword("System\\CurrentControlSet\\Control\\Print\\Printers\\Vumo\\PrinterDriverData", "WriteLog", 1);
    dlg = Make(35, 0x00000500, 0, "Vumo", true, "../x"); // jam walkthrough; no picture files
    dlg->OnInitDialog();
    dlg->OnHelp();
    dlg->LogPaint();
    // The log is read after the presenter is gone, so the counts cover everything it wrote during
    // its life, including anything written while closing.
    dlg.reset();

    std::ifstream f(logs.path / "USB001.log");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    auto count = [&](const std::string& part) {
        // Counting the occurrences, instead of searching for one, is what catches a line that is
        // written both by the dialog and by the link.
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    // A printer name the spooler does not know: the open's own result (1801), written once.
    EXPECT_EQ(count("CShowMsgDlg::OnInitDialog(), OpenUsb = 1801,\n"), 1u) << text;
    EXPECT_EQ(count("CShowMsgDlg::OnBtnNext(), picture not shown: FAPjam1.bmp,\n"), 1u);
    EXPECT_EQ(count("CShowMsgDlg::OnHelp(), model extension not usable in a file name, no help,\n"), 1u);
    EXPECT_EQ(count("CShowMsgDlg::OnPaint()---------\n"), 1u);
}

// ---- the dialog's model lists, every model -----------------------------------------------------

TEST_F(ShowMsg, ModelListsOfTheDialogHoldEveryMemberAndNoOtherModel)
{
    const std::set<uint32_t> picture = {35, 36, 47, 48, 51, 54, 56, 63, 64, 67};
    const std::set<uint32_t> noSteps = {49, 52, 53, 68, 75};
    // This list is exactly the two above put together, ten models and five. The lists are still
    // checked separately, because a model added to just one of them should fail here.
    const std::set<uint32_t> cutOffer = {35, 36, 47, 48, 49, 51, 52, 53, 54, 56, 63, 64, 67, 68, 75};
    const std::set<uint32_t> cutNote = {35, 48, 51};
    for (uint32_t model = 1; model <= 82; ++model) {
        // A version of 9.99 is above both thresholds, so the answer depends on the model alone.
        SCOPED_TRACE(model);
        EXPECT_EQ(FirmwareSupportsEject(model, "9.99"), model == 77 || model == 78);

        // A jam: the picture walkthrough, or the jam without step boxes.
        view = FakeView{};
        actions = FakeActions{};
        // A fresh script for each step keeps an unread reply of one model from answering the query
        // of the next.
        script = LinkScript();
        Open(model, 0x00000500);
        EXPECT_EQ(dlg->WalkthroughActive(), picture.count(model) == 1);
        if (noSteps.count(model)) {
            EXPECT_FALSE(view.Shown(IDC_MSG_STEP1));
            EXPECT_FALSE(view.Shown(IDC_MSG_STEP2));
            EXPECT_TRUE(view.Enabled(kIdOk));
        } else if (!picture.count(model)) {
            EXPECT_EQ(view.Shown(IDC_MSG_STEP1), dlg->Presentation().m_bStep1);
        }

        // Another error while the printer holds no job: the cut offer.
        view = FakeView{};
        script = LinkScript();
        script.Reply(Rsp({0}));
        Open(model, 0x00000100, 0, UsbName("010e"), true);
        // Without an empty queue the cut is not offered on any model, so the comparison below
        // would fail for the wrong reason. Stopping here points to the query instead.
        ASSERT_TRUE(dlg->QueueEmpty());
        EXPECT_EQ(view.Shown(IDC_MSG_CUT), cutOffer.count(model) == 1);
        EXPECT_EQ(view.Shown(IDC_MSG_NO_CUT), cutOffer.count(model) == 1);

        // The end of the picture walkthrough mentions the cut on three of its models.
        if (picture.count(model)) {
            view = FakeView{};
            script = LinkScript();
            script.Reply(Rsp({0}));
            Open(model, 0x00000500, 0, UsbName("010e"), true);
            // Five presses lead from step 1 to step 6, and the sixth ends the walkthrough and puts
            // up the closing text.
            for (int k = 0; k < 6; ++k) dlg->OnBtnNext();
            EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], cutNote.count(model) ? S(276) + "\n\n" + S(281) : S(276));
        }
    }
}

TEST_F(ShowMsg, InformationBoxForCardPaperOut)
{
    Open(20, 0x00000400);
    EXPECT_TRUE(view.Shown(IDC_MSG_INFO));
    dlg->OnInfo();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].first, S(247));
    EXPECT_EQ(view.boxes[0].second,
              S(252) + "\n\n" + S(253) + "\n" + S(254) + "\n\n" + S(255) + "\n" + S(256) + "\n" + S(257));
}

TEST_F(ShowMsg, HelpCommandLine)
{
    const std::string dir = drv.path.string();
    EXPECT_EQ(HelpArgument(dir, "eng", "FAP", 35),
              "\"" + platform::JoinPath(dir, "vmengFAP") + ".chm::/Error_Message_and_Solution.htm\"");
    EXPECT_EQ(HelpArgument(dir, "ger", "M03", 3),
              "\"" + platform::JoinPath(dir, "vmgerM03") + ".chm::/vumofaeen/troubleshooting.htm\"");
    // The extension becomes part of a quoted command line and of a file name, so separators,
    // quotes and ".." are refused. An empty result means that no help is to be opened, and OnHelp
    // has to check for it.
    for (const char* bad : {"..\\..\\x", "a/b", "a\\b", "x\" \"y", ".."})
        EXPECT_EQ(HelpArgument(dir, "eng", bad, 35), "") << bad;

    dlg = Make(1, 0x00080104);
    dlg->OnInitDialog();
    dlg->OnHelp();
    ASSERT_EQ(view.opened.size(), 1u);
    EXPECT_EQ(view.opened[0].first, platform::JoinPath("C:\\windows", "hh.exe"));
    EXPECT_EQ(view.opened[0].second, HelpArgument(dir, "eng", "FAP", 1));

    // A hostile model extension: no help, the dialog goes on.
    dlg = Make(1, 0x00080104, 0, "Vumo", false, "\" & calc & \"");
    dlg->OnInitDialog();
    dlg->OnHelp();
    // The view is still the one from the first dialog, so a count of 1 means that the second
    // OnHelp opened nothing.
    EXPECT_EQ(view.opened.size(), 1u);
}

// ---- firmware check ----------------------------------------------------------------------------

TEST_F(ShowMsg, FirmwareThresholdsOfModels77And78)
{
    struct Case {
        uint32_t model;
        const char* pid;
        const char* version;
        bool ok;
    } cases[] = {{77, "0509", "1.03", false}, {77, "0509", "1.04", true}, {77, "0509", "2.00", true},
                 {78, "050a", "1.07", false}, {78, "050a", "1.08", true}, {78, "050a", "1.1", true},
                 {78, "050a", "1.0", false},  {78, "050a", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " on " + std::to_string(c.model));
        // Model 77 needs 1.04 and model 78 needs 1.08. The version 1.1 passes while 1.0 does not,
        // so the part after the dot must not be compared as a plain integer, where 1 would be less
        // than 8. An empty version counts as too old.
        EXPECT_EQ(FirmwareSupportsEject(c.model, c.version), c.ok);
        view = FakeView{};
        script.Reply(VersionReply(c.version));
        Open(c.model, 0x00000500, 0, UsbName(c.pid));
        EXPECT_EQ(dlg->FwEjectOk(), c.ok);
        // No reply left over proves that the version was really asked for. Without this, a refused
        // version could not be told from a check that never ran.
        EXPECT_EQ(script.PendingReplies(), 0u);
        // With the eject walkthrough the jam's steps give way to Next; without it, model 78
        // keeps its confirmation steps (it has no picture walkthrough).
        EXPECT_EQ(view.Shown(IDC_MSG_NEXT), c.ok);
        EXPECT_EQ(view.Shown(kIdOk), !c.ok);
        EXPECT_EQ(view.Shown(IDC_MSG_STEP1), !c.ok);
    }
    EXPECT_FALSE(FirmwareSupportsEject(35, "9.99"));
}

TEST_F(ShowMsg, FirmwareCheckOnlyForItsModelsAndCodes)
{
    // The number of opened paths is compared before and after, because the check leaves no other
    // trace when it is skipped: FwEjectOk would be false in either case.
    const size_t opens = script.openedPaths.size();
    Open(78, 0x00000100, 0, UsbName("050a")); // not one of the check's codes
    Open(35, 0x00000500, 0, UsbName("010e")); // not model 77 or 78
    EXPECT_EQ(script.openedPaths.size(), opens);
    // An unreachable printer: no eject walkthrough.
    script.FailOpen(2, 5);
    Open(78, 0x00000600, 0, UsbName("050a"));
    EXPECT_FALSE(dlg->FwEjectOk());
}

// ---- job queue check ---------------------------------------------------------------------------

TEST_F(ShowMsg, QueueCheckAgainstTranscripts)
{
    struct Case {
        const char* what;
        Bytes reply;
        bool empty;
        bool whole; // the reply can be the whole answer (else the query fails)
    } cases[] = {
        {"no job", Rsp({0}), true, true},
        {"two jobs", Rsp({2, 0, 0x01, 0x02, 3, 0, 0x01, 0x03, 1}), false, true},
        {"count promising more than arrived", Rsp({255, 0, 1}), false, false},
        // No count: the reply cannot be whole, the query fails and the queue stays unknown (no
        // cut is offered on a printer that may still hold a job).
        {"no payload", Rsp({}), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view = FakeView{};
        log.clear();
        script.written.clear();
        script.Reply(c.reply);
        Open(35, 0x00000100, 0, UsbName("010e"), true);
        EXPECT_EQ(dlg->QueueEmpty(), c.empty);
        const Bytes query = test::Hex("A5 00 06 50 05 03 00 01 02");
        if (c.whole)
            EXPECT_EQ(script.written, query);
        else
            EXPECT_EQ(Bytes(script.written.begin(), script.written.begin() + long(query.size())), query);
        EXPECT_TRUE(Logged("CShowMsgDlg::OnInitDialog(), m_dwErrCode = 256, bJustRelinkUsbOk = 1, m_dwModelSN = 35,"));
        EXPECT_TRUE(Logged("CShowMsgDlg::OnInitDialog(), OpenUsb = 0,"));
        EXPECT_EQ(Logged("CShowMsgDlg::OnInitDialog(), after QueryJobQueuedActive() = 32, lpRead = 0x"), c.whole);
        // Model 35 outside a jam offers the cut when the printer holds no job.
        EXPECT_EQ(view.Shown(IDC_MSG_CUT), c.empty);
        if (c.empty) EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], "  " + S(277));
    }
}

TEST_F(ShowMsg, QueueCheckAsksAgainAfterTheLinkComesBack)
{
    // The first query is not answered; the link is reopened and probed with a status
    // read, then the query is asked again.
    script.ReadFault(LinkScript::Status::TimedOut);
    script.Reply(Rsp({0, 0, 0}));
    script.Reply(Rsp({0}));
    Open(35, 0x00000100, 0, UsbName("010e"), true);
    EXPECT_TRUE(dlg->QueueEmpty());
    EXPECT_EQ(script.PendingReplies(), 0u);
    EXPECT_GE(script.openedPaths.size(), 2u);
    EXPECT_TRUE(Logged("CShowMsgDlg::OnInitDialog(), after QueryJobQueuedActive() = 32,"));
}

TEST_F(ShowMsg, QueueCheckRunsOnlyAfterARelinkForDeviceErrors)
{
    struct Case {
        uint32_t code;
        bool relinked;
    } cases[] = {{0x00000100, false}, {0x00000080, true}, {0x11000003, true}, {0x00030501, true}};
    for (const Case& c : cases) {
        log.clear();
        const size_t opens = script.openedPaths.size();
        Open(35, c.code, 0, UsbName("010e"), c.relinked);
        // Each case must leave the link untouched, since opening it is the first step of the
        // query. The first log line is still written, which shows that the dialog did open and
        // that the check itself was skipped.
        EXPECT_EQ(script.openedPaths.size(), opens) << std::hex << c.code; // 0x30501: recover on second
        EXPECT_TRUE(Logged("CShowMsgDlg::OnInitDialog(), m_dwErrCode = "));
        EXPECT_FALSE(dlg->QueueEmpty());
    }
    // An unreachable printer leaves the queue unknown.
    script.FailOpen(2, 5);
    Open(35, 0x00000100, 0, UsbName("010e"), true);
    // Unknown is treated like not empty. The cut is offered for an empty queue, so a printer that
    // cannot be asked never leads to that offer.
    EXPECT_FALSE(dlg->QueueEmpty());
    EXPECT_TRUE(Logged("CShowMsgDlg::OnInitDialog(), OpenUsb = 2,")); // the open's result: nothing opened
}

// ---- picture walkthrough -----------------------------------------------------------------------

TEST_F(ShowMsg, PictureWalkthroughStepsPicturesAndCut)
{
    // Each picture has its own width and fill byte, 41 and 1 for the first up to 45 and 5 for the
    // last, so the checks below can tell a wrong picture from the right one.
    for (int k = 1; k <= 5; ++k) drv.Write(WalkthroughPictureFile(k), Bmp(40 + k, 20, 24, uint8_t(k)));
    for (int cut : {0, 1}) {
        SCOPED_TRACE(cut);
        view = FakeView{};
        actions = FakeActions{};
        Open(35, 0x00000500); // jam on a picture-walkthrough model
        EXPECT_TRUE(dlg->WalkthroughActive());
        for (int id : {int(kIdOk), IDC_MSG_STEP1, IDC_MSG_STEP2, IDC_MSG_CHOICE1, IDC_MSG_CHOICE2, IDC_MSG_LABEL1})
            EXPECT_FALSE(view.Shown(id)) << id;
        EXPECT_TRUE(view.Shown(IDC_MSG_NEXT));
        for (int step = 1; step <= 6; ++step) {
            if (step > 1) dlg->OnBtnNext();
            EXPECT_EQ(dlg->StepNo(), step);
            // The instructions of the steps are consecutive strings: step 1 uses 269 and step 6
            // uses 274. The closing text, 276, is outside this run.
            EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(268 + unsigned(step)));
            EXPECT_EQ(dlg->HasPicture(), step <= 5);
            if (step <= 5) {
                const PicturePlacement p = dlg->Placement();
                EXPECT_EQ(p.x, 10);
                EXPECT_EQ(p.y, 130); // frame client height + 10
                EXPECT_EQ(p.width, 40 + step);
                EXPECT_EQ(p.height, 20);
                EXPECT_EQ(dlg->PictureRows().front(), uint8_t(step));
            }
            EXPECT_EQ(view.Shown(IDC_MSG_CUT), step == 6);
            EXPECT_FALSE(view.Shown(kIdOk));
        }
        // One redraw for the opening and one for each of the five presses. Step 6 has no picture
        // but must redraw too, or the picture of step 5 would stay on the screen.
        EXPECT_EQ(view.redraws, 6);
        dlg->OnOK(); // hidden OK: nothing happens
        EXPECT_EQ(actions.oks, 0);
        if (cut) view.Click(IDC_MSG_CUT);
        dlg->OnBtnNext();
        // The cut happens on the press that leaves step 6 and not when the option is ticked, so
        // the user can still change the choice until then.
        EXPECT_EQ(actions.cuts, cut);
        if (cut) EXPECT_EQ(actions.cutChoiceAtCut, 1);
        EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(276));
        for (int id : {IDC_MSG_NEXT, IDC_MSG_CUT, IDC_MSG_NO_CUT}) EXPECT_FALSE(view.Shown(id)) << id;
        for (int id : {int(kIdOk), IDC_MSG_CHOICE1, IDC_MSG_CHOICE2, IDC_MSG_LABEL1, IDC_MSG_INSTRUCTION})
            EXPECT_TRUE(view.Shown(id)) << id;
        EXPECT_TRUE(view.Enabled(kIdOk));
        dlg->OnBtnNext(); // after the end: nothing more
        EXPECT_EQ(actions.cuts, cut);
        dlg->OnOK();
        EXPECT_EQ(actions.oks, 1);
        // The cut option is hidden by now, but its tick still reaches the recovery. The recovery
        // can see from it what was chosen during the walkthrough.
        EXPECT_EQ(actions.lastOk.nCutChoice, cut);
        EXPECT_FALSE(dlg->HasPicture());
    }
}

TEST_F(ShowMsg, MissingHostileWideAndEightBitPictures)
{
    drv.Write("FAPjam1.bmp", Bmp(500, 10, 24, 7)); // wider than 360
    auto hostile = Bmp(30, 30, 24, 0);
    // Offset 22 holds the height. The file has pixel data for 30 rows, so a loader that trusted
    // this number would read far past its end; it has to compare the size with the data it really
    // has.
    Put32(hostile, 22, 0x7FFFFFFF); // height far past the file
    drv.Write("FAPjam2.bmp", hostile);
    // FAPjam3.bmp is missing
    drv.Write("FAPjam4.bmp", Bmp(3, 2, 8, 0x80));                   // 8-bit, grey 0x80
    drv.Write("FAPjam5.bmp", std::vector<uint8_t>{'B', 'M', 1, 2}); // cut short
    Open(36, 0x00030300);

    PicturePlacement p = dlg->Placement();
    // The drawn width is limited while the source width stays 500, so the picture is scaled down
    // and not cropped.
    EXPECT_EQ(p.width, kPictureMaxWidth);
    EXPECT_EQ(p.srcWidth, 500);
    dlg->OnBtnNext();
    EXPECT_FALSE(dlg->HasPicture());
    // A picture that cannot be loaded costs the user only the image: the step still advances and
    // its instruction, 268 + 2, is shown.
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(270));
    dlg->OnBtnNext();
    EXPECT_FALSE(dlg->HasPicture());
    dlg->OnBtnNext();
    ASSERT_TRUE(dlg->HasPicture());
    // Painted as 24-bit rows: 3 pixels of 3 bytes, padded to 12 bytes, 2 rows.
    EXPECT_EQ(dlg->PictureRows(),
              std::vector<uint8_t>({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0,
                                    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0}));
    dlg->OnBtnNext();
    EXPECT_FALSE(dlg->HasPicture());
    dlg->OnBtnNext();
    EXPECT_EQ(dlg->StepNo(), 6);
    EXPECT_TRUE(Logged("CShowMsgDlg::OnBtnNext(), picture not shown: FAPjam3.bmp"));
}

TEST_F(ShowMsg, WalkthroughEndMentionsTheCutWhenTheQueueIsEmpty)
{
    script.Reply(Rsp({0}));
    Open(35, 0x00000500, 0, UsbName("010e"), true);
    ASSERT_TRUE(dlg->QueueEmpty());
    for (int k = 0; k < 6; ++k) dlg->OnBtnNext();
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(276) + "\n\n" + S(281));
}

TEST_F(ShowMsg, JamOnModelsWithoutWalkthroughDropsTheSteps)
{
    Open(49, 0x00000500);
    EXPECT_FALSE(dlg->WalkthroughActive());
    EXPECT_FALSE(view.Shown(IDC_MSG_STEP1));
    EXPECT_FALSE(view.Shown(IDC_MSG_STEP2));
    EXPECT_TRUE(view.Enabled(kIdOk));
}

// ---- eject walkthrough -------------------------------------------------------------------------

TEST_F(ShowMsg, EjectWalkthroughRestartsWhenTheEjectFails)
{
    script.Reply(VersionReply("1.08"));
    // The two answers belong to the two passes through the walkthrough. The version reply is used
    // during opening, so a restart does not ask the printer for its firmware again.
    actions.ejectAnswers = {false, true};
    Open(78, 0x00000500, 0, UsbName("050a"));
    ASSERT_TRUE(dlg->FwEjectOk());
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(290) + "\n\n" + S(285));
    dlg->OnBtnNext();
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(286));
    dlg->OnBtnNext();
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(287));
    EXPECT_FALSE(dlg->HasPicture());
    dlg->OnBtnNext(); // step 4: the eject fails, back to step 1
    EXPECT_EQ(actions.ejects, 1);
    EXPECT_EQ(dlg->StepNo(), 1);
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(290) + "\n\n" + S(285));
    EXPECT_TRUE(view.Enabled(IDC_MSG_NEXT));
    EXPECT_FALSE(view.Shown(kIdOk));
    // Three presses lead from step 1 back to the eject at step 4. This shows that a failed eject
    // restarts the sequence completely and does not repeat the last step alone.
    for (int k = 0; k < 3; ++k) dlg->OnBtnNext();
    EXPECT_EQ(actions.ejects, 2);
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(289));
    EXPECT_FALSE(view.Shown(IDC_MSG_NEXT));
    EXPECT_TRUE(view.Shown(kIdOk));
    EXPECT_TRUE(view.Enabled(kIdOk));
    for (int id : {IDC_MSG_CHOICE1, IDC_MSG_CHOICE2, IDC_MSG_LABEL1}) EXPECT_TRUE(view.Shown(id)) << id;
    dlg->OnBtnNext();
    // Next has been hidden, but its command can still arrive. It must not move the paper a second
    // time after a successful eject.
    EXPECT_EQ(actions.ejects, 2);
}

// ---- OK ---------------------------------------------------------------------------------------

TEST_F(ShowMsg, OkAppliesTheRecoveryOutcome)
{
    // Each outcome holds the action, the selection and the retry count. The first clears the steps
    // again, the second shows the dialog with the steps left as they are, and the third closes it.
    actions.outcomes = {{OkAction::ShowAgainResetSteps, 1, 1}, {OkAction::ShowAgain, 1, 1}, {OkAction::EndOk, 0, 2}};
    Open(12, 0x00030601, 1); // platen cam on model 12: steps 1 and 2, first choices disabled
    EXPECT_FALSE(view.Enabled(IDC_MSG_CHOICE1));
    EXPECT_FALSE(view.Enabled(IDC_MSG_CHOICE2));
    auto tick = [&] {
        for (int box : {IDC_MSG_STEP1, IDC_MSG_STEP2}) {
            view.Click(box);
            dlg->OnStep(box);
        }
    };
    tick();
    dlg->OnOK();
    EXPECT_FALSE(view.timerRunning);
    EXPECT_EQ(actions.lastOk.m_dwErrCode, 0x00030601u);
    EXPECT_EQ(actions.lastOk.m_dwModelSN, 12u);
    EXPECT_TRUE(view.visible);
    EXPECT_FALSE(view.ended);
    EXPECT_TRUE(view.Enabled(IDC_MSG_STEP1));
    EXPECT_FALSE(view.Checked(IDC_MSG_STEP1));
    EXPECT_FALSE(view.Enabled(IDC_MSG_STEP2));
    EXPECT_FALSE(view.Checked(IDC_MSG_STEP2));
    EXPECT_FALSE(view.Enabled(kIdOk));
    EXPECT_EQ(dlg->RetryCount(), 1);
    // The outcome's selection is written to the button even though the user could not click it
    // here, because the first two choices are disabled for this message.
    EXPECT_TRUE(view.Checked(IDC_MSG_CHOICE2));
    // The steps were reset, so OK stays off until both are ticked again. After the second OK no
    // tick is needed, since a plain ShowAgain keeps the steps confirmed.
    tick();
    dlg->OnOK();
    EXPECT_EQ(actions.lastOk.m_nRetryCount, 1);
    EXPECT_TRUE(view.visible);
    EXPECT_TRUE(view.Enabled(kIdOk));
    dlg->OnOK();
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(dlg->Selection(), 0);
    EXPECT_EQ(dlg->RetryCount(), 2);
    EXPECT_TRUE(view.Checked(IDC_MSG_CHOICE1));
}

TEST_F(ShowMsg, OkHandsTheFlagsAndChoicesToTheRecovery)
{
    Open(20, 0x00040000); // card jam: recheck on OK, three choices
    view.Click(IDC_MSG_CHOICE3);
    dlg->OnOK();
    // The dialog is hidden when OK is taken, and ending it does not show it again. An outcome that
    // shows it again has to make it visible, as the test above checks.
    EXPECT_FALSE(view.visible);
    EXPECT_TRUE(actions.lastOk.m_bRecheckOnOk);
    EXPECT_EQ(actions.lastOk.m_nModelClass, 1);
    EXPECT_EQ(actions.lastOk.nSelection, 2);
    EXPECT_EQ(actions.lastOk.m_szSymbolicLink, UsbName("010e"));
    EXPECT_EQ(actions.lastOk.m_szPortName, "USB001");
    EXPECT_STREQ(actions.lastOk.record.szPrinterName, "Vumo");
}

// The recovery behind OK, as the program runs it: OK disabled, then the cut's warning box.
struct WarningOnOk final : IShowMsgActions {
    IRecoveryUi* ui = nullptr;
    int oks = 0, cuts = 0;
    bool DoEjectPaper(const CShowMsgPresenter&) override { return true; }
    void CutPaper(const CShowMsgPresenter&) override
    {
        ++cuts;
        ui->ShowMessageBox("Close the cover", "Warning", MsgButtons::OkCancel, MsgIcon::Warning);
    }
    ShowMsgOkOutcome OnOk(const CShowMsgPresenter& dlg) override
    {
        ++oks;
        // OK is switched off before the warning box opens, because that box runs a loop in which
        // further commands can reach the presenter.
        ui->EnableOk(false);
        CutPaper(dlg);
        return {OkAction::ShowAgain, dlg.Selection(), 0};
    }
};

TEST_F(ShowMsg, OkNextAndCancelArrivingWhileARecoveryRunsAreIgnored)
{
    WarningOnOk recovery;
    // The recovery and the presenter use the same view, so the presenter sees OK being disabled,
    // and the view's callback runs inside the recovery.
    recovery.ui = &view;
    ShowMsgInputs in;
    in.dwModelSN = 35;
    in.record.dwDevModelSN = 35;
    in.record.dwErrCode = 0x00000500;
    ShowMsgEnvironment env;
    env.linkServices = test::ScriptedServices(script, clock, &mutexes, &reg);
    env.driverDirectory = drv.path.string();
    CShowMsgPresenter p(view, recovery, translator, in, env);
    p.OnInitDialog();
    for (int k = 0; k < 5; ++k) p.OnBtnNext();
    view.Click(IDC_MSG_CUT);

    // The walkthrough's cut: Next and Cancel sent from outside during its warning.
    bool cancelled = true;
    view.whileBoxShown = [&] {
        p.OnBtnNext();
        cancelled = p.OnCancel();
    };
    p.OnBtnNext();
    // A count of 1 covers the nested Next as well: had it been accepted, it would have ended the
    // walkthrough a second time and cut again.
    EXPECT_EQ(recovery.cuts, 1);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(view.text[IDC_MSG_INSTRUCTION], S(276));

    // OK's recovery: another OK during its warning runs no second recovery.
    bool sent = false;
    view.whileBoxShown = [&] {
        // OK's recovery opens the box, and the box calls this function. Without the flag, a
        // presenter that accepted the nested OK would recurse without end instead of failing the
        // counts below.
        if (sent) return;
        sent = true;
        EXPECT_FALSE(p.OkAvailable());
        p.OnOK();
    };
    p.OnOK();
    EXPECT_EQ(recovery.oks, 1);
    // One cut comes from the end of the walkthrough and one from OK's recovery. A third would mean
    // that the nested OK had got through.
    EXPECT_EQ(recovery.cuts, 2);
    EXPECT_TRUE(view.visible);
    EXPECT_TRUE(view.Enabled(kIdOk)); // shown again for another attempt
    // Cancel was refused while the cut was running and is accepted now, so the busy state must be
    // cleared when a recovery returns, also when the dialog stays open.
    EXPECT_TRUE(p.OnCancel());
}

TEST_F(ShowMsg, CancelStopsTheCountdownAndKeepsTheChoice)
{
    Open(22, 0x00000100, 1);
    view.Click(IDC_MSG_CHOICE2);
    dlg->OnCancel();
    EXPECT_FALSE(view.timerRunning);
    EXPECT_EQ(actions.oks, 0);
    EXPECT_EQ(dlg->Selection(), 0); // the controls are not read on cancel
}

} // namespace
} // namespace vumo::statusmon
