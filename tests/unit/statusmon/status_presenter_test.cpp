// The status dialog's decisions: record arrival, every WM_VUMO_PRINTER operation, the
// estimate, the timer, activity codes, relink, temperature and visibility.
#include "statusmon/model/status_presenter.h"
#include "resources/resource.h"
#include "statusmon/model/status_messages.h"
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace vumo::statusmon {
namespace {

// Drives CStatusPresenter with records, operations and timer ticks, then checks what it asked of
// its view and what its getters report. The fixture joins a recording fake view, a map-backed
// translator and the presenter. Send delivers a whole record, Msg one operation and Ticks a run of
// timer calls. Item texts and visibility keep just their latest value, while window requests pile
// up in order, so tests clear that list before comparing a later stretch. Two plain tests check
// the temperature offsets and the estimate formula without a presenter.
struct FakeView : IStatusView {
    std::map<int, std::string> text;
    std::map<int, bool> shown;
    std::vector<std::string> calls; // window-level requests in order
    // No test expects -1, so a range or position that was never set cannot pass for a real 0.
    int rangeLower = -1, rangeUpper = -1, pos = -1;
    // The presenter hands this choice back as the result of the error operations, and it also
    // decides whether progress runs afterwards: 3 leaves it running, 2 does not.
    int errorChoice = 3;
    bool openResult = true;
    std::vector<std::pair<uint32_t, int64_t>> toWait;

    void SetItemText(int id, const std::string& t) override { text[id] = t; }
    void ShowItem(int id, bool s) override { shown[id] = s; }
    void ShowWindowNow(bool s) override { calls.push_back(s ? "show" : "hide"); }
    // Recorded under a different word from ShowWindowNow(false), so tests can tell an immediate
    // hide from a requested one.
    void RequestHide() override { calls.push_back("hide-async"); }
    void SetProgressRange(int l, int u) override
    {
        rangeLower = l;
        rangeUpper = u;
    }
    void SetProgressPos(int p) override { pos = p; }
    int ShowDeviceError(uint32_t code, bool show, uint32_t type) override
    {
        calls.push_back("error " + std::to_string(code) + " " + std::to_string(show) + " " + std::to_string(type));
        return errorChoice;
    }
    void RunCleanDialog() override { calls.push_back("clean"); }
    bool OpenWaitTempDialog(int mode, int start, int target) override
    {
        calls.push_back("wait " + std::to_string(mode) + " " + std::to_string(start) + " " + std::to_string(target));
        return openResult;
    }
    void SendToWaitTempDialog(uint32_t w, int64_t l) override { toWait.emplace_back(w, l); }
    void DestroyWaitTempDialog() override { calls.push_back("wait-destroyed"); }
};

// Translates a few status texts the way a translation file would.
struct MapTranslator : errors::ITextTranslator {
    std::map<std::string, std::string> entries;
    std::string Translate(const std::string& section, const std::string& english) override
    {
        // Checks the section on each lookup, so a text requested from another section fails
        // whichever test triggered it.
        EXPECT_EQ(section, kStatusSection);
        auto it = entries.find(english);
        // Text without an entry comes back in English, so a test lists just the strings whose
        // translation it cares about.
        return it == entries.end() ? english : it->second;
    }
};

DEVERRINFO Record(int planes, int pages, int copies, int planeTime, int prepare, bool show = true)
{
    // Zeroing matters: the model number and bShowTemperature stay 0 unless a test sets them, which
    // means the default offset and no temperature display.
    DEVERRINFO r{};
    r.nPlane = planes;
    r.nTotalPage = pages;
    r.nTotalCopy = copies;
    r.nPlaneNeedTime = planeTime;
    r.nPrepareTime = prepare;
    r.bShowProgressbar = show;
    std::strcpy(r.szPrinterName, "Photo 1");
    std::strcpy(r.szPortName, "USB001");
    std::strcpy(r.szInfoText, "holiday.jpg");
    return r;
}

struct Fixture : ::testing::Test {
    FakeView view;
    MapTranslator tr;
    // Must stay below view and tr: members are built in declaration order, and the presenter is
    // constructed from both.
    CStatusPresenter p{view, tr, true};
    // A failed ASSERT here leaves only Send, not the calling test, which then carries on with the
    // old record.
    void Send(const DEVERRINFO& r) { ASSERT_TRUE(p.OnCopyData(kCopyDataDevErrInfo, &r, sizeof r)); }
    intptr_t Msg(uint64_t w, int64_t l = 0) { return p.OnPrinterMessage(w, l); }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) p.OnTimer();
    }
};

// The estimate is copies × plane time × planes × pages + preparation: 3 × 10 × 4 × 2 + 5 = 245.
// Page and copy counters start at 1, and their texts begin with a space.
TEST_F(Fixture, RecordFillsControlsAndEstimatesTheJob)
{
    Send(Record(4, 2, 3, 10, 5));
    EXPECT_EQ(view.text[IDC_INFO_TEXT], "holiday.jpg");
    EXPECT_EQ(view.text[IDC_PAGE_COUNTER], " 1 / 2");
    EXPECT_EQ(view.text[IDC_COPY_COUNTER], " 1 / 3");
    EXPECT_EQ(view.text[IDC_PRINTER_NAME], "Photo 1");
    EXPECT_EQ(view.text[IDC_PORT_NAME], "USB001");
    EXPECT_EQ(view.text[IDC_STATUS_LINE], "");
    EXPECT_EQ(p.StripTotal(), 245);
    EXPECT_EQ(view.rangeLower, 0);
    EXPECT_EQ(view.rangeUpper, 245);
    EXPECT_EQ(view.pos, 0);
    EXPECT_FALSE(p.HideDlg());
    EXPECT_EQ(view.calls, std::vector<std::string>{"show"});
}

TEST_F(Fixture, TemperatureAndRibbonLabelsKeepTheDialogsLanguage)
{
    // The labels were translated with the dialog; showing them must not bring the English back.
    tr.entries = {{"Temperature:", "Temperatur:"}, {"Ribbon:", "Farbband:"}};
    DEVERRINFO r = Record(4, 1, 1, 10, 5);
    r.bShowTemperature = 1;
    Send(r);
    Msg(MSG_TEMPERATURE, 250);
    Msg(MSG_RIBBON_COUNT, 57);
    EXPECT_EQ(view.text[IDC_TEMP_LABEL], "Temperatur:");
    EXPECT_EQ(view.text[IDC_RIBBON_LABEL], "Farbband:");
}

// The estimate is 245, so the limit is 243: that many ticks reach it, and 20 more leave the
// position there.
TEST_F(Fixture, BarStopsTwoShortOfTheEstimate)
{
    Send(Record(4, 2, 3, 10, 5));
    Msg(MSG_DEVICE_STATUS, ACT_PRINTING);
    Ticks(243);
    EXPECT_EQ(view.pos, 243);
    Ticks(20);
    EXPECT_EQ(p.ProgressPos(), 243);
}

TEST_F(Fixture, TinyOrWrappingEstimateNeverAdvances)
{
    Send(Record(4, 0, 3, 10, 2)); // estimate 2
    Ticks(5);
    EXPECT_EQ(p.ProgressPos(), 0);
    // 32-bit signed arithmetic wraps: 65536 × 65536 × 1 × 1 + 0 is 0.
    Send(Record(1, 1, 65536, 65536, 0));
    EXPECT_EQ(p.StripTotal(), 0);
    // The estimate becomes 1 + INT32_MIN = -2147483647. Taking 2 off that would pass the lowest
    // 32-bit value and could wrap to a huge positive limit, so the bar must stay at 0 here as
    // well.
    Send(Record(1, 1, 1, 1, INT32_MIN));
    Ticks(3);
    EXPECT_EQ(p.ProgressPos(), 0);
}

TEST_F(Fixture, ShortRecordUpdatesOnlyLeadingBytesAndForeignBlocksAreIgnored)
{
    DEVERRINFO r = Record(4, 2, 3, 10, 5);
    Send(r);
    DEVERRINFO r2 = r;
    std::strcpy(r2.szPrinterName, "Other");
    r2.nTotalPage = 9;
    // The block ends just before szPortName. The printer name lies ahead of the cut and changes;
    // nTotalPage lies behind it and stays 2 although the sender had 9.
    ASSERT_TRUE(p.OnCopyData(kCopyDataDevErrInfo, &r2, offsetof(DEVERRINFO, szPortName)));
    EXPECT_EQ(p.StateInfo().nTotalPage, 2);
    EXPECT_STREQ(p.StateInfo().szPrinterName, "Other");
    EXPECT_FALSE(p.OnCopyData(112, &r2, sizeof r2));
    EXPECT_STREQ(p.StateInfo().szPrinterName, "Other");
    // Larger blocks are cut to the record; empty ones change nothing.
    std::vector<uint8_t> big(5000, 'A');
    ASSERT_TRUE(p.OnCopyData(kCopyDataDevErrInfo, big.data(), big.size()));
    EXPECT_EQ(view.text[IDC_PRINTER_NAME], std::string(256, 'A')); // no terminator: bounded
    ASSERT_TRUE(p.OnCopyData(kCopyDataDevErrInfo, nullptr, 0));
}

// With 0 planes the record gives 2 × 10 × 0 × 1 + 5 = 5. The added-page operation turns 0 planes
// into 4 and takes 3 pages from the low part of 0x10003, so the range grows to 245 while the
// position stays at 2.
TEST_F(Fixture, AddPageDefaultsPlanesAndKeepsPosition)
{
    Send(Record(0, 1, 2, 10, 5));
    EXPECT_EQ(p.StripTotal(), 5); // the record itself takes 0 planes as they are
    Msg(MSG_DEVICE_STATUS, ACT_PRINTING);
    Ticks(2);
    Msg(MSG_ADD_1_PAGE, 0x10003);
    EXPECT_EQ(p.StateInfo().nPlane, 4);
    EXPECT_EQ(p.StateInfo().nTotalPage, 3);
    EXPECT_EQ(p.StripTotal(), 2 * 10 * 4 * 3 + 5);
    EXPECT_EQ(view.rangeUpper, 245);
    EXPECT_EQ(view.text[IDC_PAGE_COUNTER], " 1 / 3");
    EXPECT_EQ(p.ProgressPos(), 2);
}

// Page 2 starts at position 7. Five ticks move the bar to 12, the restart puts it back to 7, and
// one more tick gives 8. A new copy then marks the current position, 8, as the page start.
TEST_F(Fixture, RestartPageReturnsToThePageStart)
{
    Send(Record(4, 2, 3, 10, 5));
    Msg(MSG_DEVICE_STATUS, ACT_PRINTING);
    Ticks(7);
    Msg(MSG_PRINT_ONE_PAGE, 0xABCD0002); // the high bits are not part of the number
    EXPECT_EQ(view.text[IDC_PAGE_COUNTER], " 2 / 2");
    Ticks(5);
    Msg(MSG_RESTART_PAGE);
    Ticks(1);
    EXPECT_EQ(view.pos, 8);
    Msg(MSG_PRINT_ONE_COPY, 3);
    EXPECT_EQ(view.text[IDC_COPY_COUNTER], " 3 / 3");
    EXPECT_EQ(p.PageStartPos(), 8);
}

TEST_F(Fixture, ActivityCodesSetTextAndProgress)
{
    tr.entries["Printing..."] = "Drucken...";
    struct Case {
        int64_t code;
        const char* text;
        bool run;
    };
    const Case cases[] = {
        {ACT_LOADING_PAPER, "Loading paper...", false},
        {ACT_PRINTING, "Drucken...", true},
        {ACT_PRINTING_OVERCOAT, "Printing overcoating...", true},
        {ACT_PROCESSING_DATA, "Processing data...", false},
        {ACT_SENDING_DATA, "Sending data...", false},
        {ACT_PRINTING_ALT, "Drucken...", true},
        {ACT_RIBBON_OUT, "Ribbon out!", false},
    };
    for (const Case& c : cases) {
        Msg(MSG_DEVICE_STATUS, c.code);
        EXPECT_EQ(p.Status(), c.text) << c.code;
        EXPECT_EQ(view.text[IDC_STATUS_LINE], c.text) << c.code;
        EXPECT_EQ(p.ProgressRun(), c.run) << c.code;
    }
    Msg(MSG_DEVICE_STATUS, ACT_PRINTING);
    Msg(MSG_DEVICE_STATUS, ACT_PAUSED); // keeps the text, stops the bar
    EXPECT_EQ(p.Status(), "Drucken...");
    EXPECT_FALSE(p.ProgressRun());
    // Blanked by hand so that any rewrite of the status line by the unknown code would show up.
    view.text[IDC_STATUS_LINE] = "";
    Msg(MSG_DEVICE_STATUS, 7); // not an activity: nothing changes
    EXPECT_FALSE(p.ProgressRun());
    EXPECT_EQ(view.text[IDC_STATUS_LINE], "");
}

// Ticks alternate between text and blank, beginning with the text. The fourth tick leaves the line
// blank, so the fifth, after the record, is a visible one. The record clears the control but not
// the stored status.
TEST_F(Fixture, StatusLineBlinks)
{
    Msg(MSG_DEVICE_STATUS, ACT_SENDING_DATA);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        p.OnTimer();
        seen.push_back(view.text[IDC_STATUS_LINE]);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Sending data...", "", "Sending data...", ""}));
    // A record blanks the line but the next visible blink brings the text back.
    Send(Record(4, 1, 1, 10, 5));
    EXPECT_EQ(view.text[IDC_STATUS_LINE], "");
    p.OnTimer();
    EXPECT_EQ(view.text[IDC_STATUS_LINE], "Sending data...");
}

TEST_F(Fixture, RelinkShowsAttemptAndResumes)
{
    tr.entries["Trying to re-connect to device..."] = "Reconnexion...";
    Send(Record(4, 1, 1, 10, 5, /*show*/ false));
    // Drops the requests made by the record itself, leaving one hide request for each relink
    // message in the final comparison.
    view.calls.clear();
    Msg(MSG_RELINK_USB, 3);
    // The attempt number is appended directly to the translated text; attempt 0 means resuming and
    // restores the printing text.
    EXPECT_EQ(view.text[IDC_STATUS_LINE], "Reconnexion...3");
    EXPECT_FALSE(p.ProgressRun());
    Msg(MSG_RELINK_USB, 0);
    EXPECT_EQ(view.text[IDC_STATUS_LINE], "Printing...");
    EXPECT_TRUE(p.ProgressRun());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hide-async", "hide-async"}));
}

// The value shown is the raw reading divided by 5 plus the model's offset: 250 gives 50, then
// 80.0, 75.0 or 63.0 with offsets 30, 25 and 13.
TEST_F(Fixture, TemperaturePerModel)
{
    struct Case {
        uint32_t model;
        const char* shown;
    };
    const Case cases[] = {{69, "80.0"}, {41, "80.0"}, {49, "75.0"}, {53, "75.0"}, {39, "63.0"}, {0, "63.0"}};
    for (const Case& c : cases) {
        DEVERRINFO r = Record(4, 1, 1, 10, 5);
        r.dwDevModelSN = c.model;
        r.bShowTemperature = 1;
        Send(r);
        Msg(MSG_TEMPERATURE, 250);
        EXPECT_EQ(view.text[IDC_TEMP_VALUE], c.shown) << c.model;
    }
    EXPECT_EQ(view.text[IDC_TEMP_LABEL], "Temperature:");
    EXPECT_TRUE(view.shown[IDC_TEMP_LABEL]);
    // Relies on model 0 being the last case, with offset 13: the reading is -1, so -0.2 + 13 =
    // 12.8. Read as unsigned it would show a value in the hundreds of millions.
    Msg(MSG_TEMPERATURE, 0xFFFFFFFF); // raw readings are signed 32-bit
    EXPECT_EQ(view.text[IDC_TEMP_VALUE], "12.8");
}

TEST(TemperatureOffset, EveryModelOfEachListAndNoOther)
{
    const std::set<uint32_t> plus30{41, 57, 65, 69, 72, 73, 78}, plus25{49, 52, 53};
    // Sweeps past both lists, so a model missing from one, or wrongly added to one, fails with its
    // number.
    for (uint32_t m = 0; m <= 100; ++m) {
        const double want = plus30.count(m) ? 30.0 : plus25.count(m) ? 25.0 : 13.0;
        EXPECT_EQ(TemperatureOffset(m), want) << "model " << m;
    }
}

TEST_F(Fixture, TemperatureHiddenButForwardedToWaitDialog)
{
    DEVERRINFO r = Record(4, 1, 1, 10, 5);
    r.dwDevModelSN = 69;
    Send(r);
    // The high 16 bits carry the target, 80, and the low 16 bits the start, 40.
    Msg(MSG_SHOW_TEMP_DLG, (80 << 16) | 40);
    Msg(MSG_TEMPERATURE, 250);
    // Uses count because indexing the map would itself create the entry.
    EXPECT_EQ(view.text.count(IDC_TEMP_VALUE), 0u);
    EXPECT_EQ(view.shown.count(IDC_TEMP_LABEL), 0u);
    ASSERT_EQ(view.toWait.size(), 1u);
    // The wait dialog gets the raw 250, not the 80.0 that model 69 would display.
    EXPECT_EQ(view.toWait[0], std::make_pair(MSG_TEMPERATURE, int64_t(250)));
}

TEST_F(Fixture, WaitDialogOpensOnceAndCloses)
{
    EXPECT_EQ(Msg(MSG_SHOW_TEMP_DLG, (80 << 16) | 40), 0);
    Msg(MSG_SHOW_TEMP_DLG2, (80 << 16) | 40); // ignored while one is open
    EXPECT_EQ(view.calls, std::vector<std::string>{"wait 1 40 80"});
    Msg(MSG_CLOSE_TEMP_DLG, 5);
    EXPECT_EQ(view.toWait.back(), std::make_pair(MSG_CLOSE_TEMP_DLG, int64_t(5)));
    EXPECT_FALSE(p.WaitTempOpen());
    Msg(MSG_CLOSE_TEMP_DLG, 5); // nothing open: nothing sent
    EXPECT_EQ(view.toWait.size(), 1u);
    Msg(MSG_SHOW_TEMP_DLG2, (90 << 16) | 50);
    EXPECT_EQ(view.calls.back(), "wait 2 50 90");
    // A window that cannot be created leaves nothing open.
    Msg(MSG_CLOSE_TEMP_DLG);
    view.openResult = false;
    Msg(MSG_SHOW_TEMP_DLG, 1);
    EXPECT_FALSE(p.WaitTempOpen());
}

// The recorded codes are decimal: 0x00080103 is 524547, 0x30000 is 196608 and 0x8000 is 32768. The
// last number differs for each of the three operations. A hide request follows the dialog only
// when the record keeps the window away.
TEST_F(Fixture, ErrorDialogReturnsChoiceAndRestoresVisibility)
{
    Send(Record(4, 1, 1, 10, 5, /*show*/ true));
    view.calls.clear();
    EXPECT_EQ(Msg(MSG_SHOW_ERROR_DLG, 0x00080103), 3);
    EXPECT_TRUE(p.ProgressRun());
    EXPECT_EQ(Msg(MSG_SHOW_ERROR_DLG_RELINK, 0x30000), 3);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"error 524547 1 1000", "error 196608 1 1100"}));

    // A record that keeps the window away keeps it away after the error dialog too.
    Send(Record(4, 1, 1, 10, 5, /*show*/ false));
    view.calls.clear();
    view.errorChoice = 2;
    EXPECT_EQ(Msg(MSG_SHOW_ERROR_DLG2, 0x8000), 2);
    EXPECT_FALSE(p.ProgressRun());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"error 32768 1 1006", "hide-async"}));
}

// Before any record HideDlg is true, so the cleaning dialog is followed by a hide request. After a
// record that shows the window, the same operation leaves it visible.
TEST_F(Fixture, HideRequestsAndCleaningReminder)
{
    Msg(MSG_JOB_FINISHED);
    Msg(MSG_HIDE_WINDOW);
    Msg(MSG_HIDE_WINDOW2);
    EXPECT_TRUE(p.HideDlg()); // hiding does not change the flag
    Msg(MSG_SHOW_CLEAN_DLG);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"hide", "hide-async", "hide-async", "clean", "hide-async"}));
    Send(Record(4, 1, 1, 10, 5, true));
    view.calls.clear();
    Msg(MSG_SHOW_CLEAN_DLG);
    EXPECT_EQ(view.calls, std::vector<std::string>{"clean"});
}

TEST_F(Fixture, JobIdsAndUnknownOperations)
{
    // The spooler id keeps the low 32 bits and the firmware id the low 16, so 0x54321 becomes
    // 0x4321.
    Msg(MSG_SET_SPL_JOB_ID, 0x1234567890LL);
    EXPECT_EQ(p.StateInfo().dwSplJobId, 0x34567890u);
    Msg(MSG_SET_FW_JOB_ID, 0x54321);
    EXPECT_EQ(p.StateInfo().wFwJobId, 0x4321);
    Msg(MSG_RIBBON_COUNT, 57);
    EXPECT_EQ(view.text[IDC_RIBBON_COUNT], "57");
    EXPECT_EQ(view.text[IDC_RIBBON_LABEL], "Ribbon:");
    EXPECT_TRUE(view.shown[IDC_RIBBON_LABEL] && view.shown[IDC_RIBBON_COUNT]);
    view.calls.clear();
    view.text.clear();
    // 0x100000003 has 3 in its low 32 bits, so it checks that the operation is compared at full
    // width rather than cut down first.
    for (uint64_t w : {0ull, 2ull, 999ull, 1004ull, 0x100000003ull, ~0ull}) EXPECT_EQ(Msg(w, 5), 0);
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(view.text.empty());
}

TEST(DevErrInfo, EstimateFormula)
{
    DEVERRINFO r{};
    r.nPlane = 3;
    r.nTotalPage = 5;
    r.nTotalCopy = 2;
    r.nPlaneNeedTime = 7;
    r.nPrepareTime = 11;
    EXPECT_EQ(EstimateStripTotal(r), 2 * 7 * 3 * 5 + 11);
    // A negative count is not clamped: -1 × 7 × 3 × 5 + 11 = -94.
    r.nTotalCopy = -1;
    EXPECT_EQ(EstimateStripTotal(r), -105 + 11);
}

} // namespace
} // namespace vumo::statusmon
