// The composed message and the presentation of device errors, as a table of
// (model, code, flags) -> presentation, plus the composition rules around it.
#include "errors/error_presenter.h"
#include "errors/error_strings.h"
#include "errors/model_groups.h"
#include "resources/string_table.h"
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace vumo::errors;
using vumo::resources::EnglishString;

namespace {

// Expected texts are looked up by id, so a case states which string must appear and a change of
// wording in the string table does not break it. Texts that come from the message tables have no
// id here and are written out literally.
std::string S(unsigned id)
{
    return EnglishString(id);
}

// The class is derived with ModelClassOf, so a case names just the model number and the two cannot
// disagree. The printer name matters too: it must reappear inside the advice for a buffer under
// run. Other flags keep their defaults, and a test changes them on the returned copy before
// presenting.
ErrorContext ContextFor(uint32_t model)
{
    ErrorContext ctx;
    ctx.dwModelSN = model;
    ctx.nModelClass = ModelClassOf(model);
    ctx.szPrinterName = "Vumo Test";
    return ctx;
}

// Composes one error into a new ErrorPresentation, so nothing from an earlier call can influence
// the result. Tests about leftovers from a previous error, the translator or the log line call
// GetErrorString directly instead. `out` receives the second copy of the text, which can differ
// from m_strMessage, as it does for link errors.
ErrorPresentation Present(const ErrorContext& ctx, uint32_t code, std::string* out = nullptr, bool bPresentation = true)
{
    ErrorPresentation st;
    IdentityTranslator tr;
    GetErrorString(st, ctx, code, bPresentation, tr, out);
    return st;
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The length has to be compared first: the subtraction is unsigned, and for a tail longer than
    // `s` it would wrap to a huge position on which compare() throws. An empty tail matches any
    // string.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One row of the rule table. The defaults describe the plainest result, one choice with the
// standard captions and nothing extra, so a row names just what differs. Designated initializers
// must follow the declaration order, so moving a field here means reordering the rows that use it.
struct Case {
    const char* name;
    uint32_t model;
    uint32_t code;
    // flags of the job and the printer
    uint8_t ribbonType = 0;
    // Goes into bNeedCancelOldJobOption. For model 20 it turns the two choices of 0x00000100 into
    // three, while RollOldJobIgnored shows that model 35 stays at two.
    bool oldJob = false;
    bool fwEject = false;
    // True unless a row says otherwise; UnderRunOldSystem is the row that clears it, to get the
    // older advice and its two captions.
    bool win2000 = true;
    // expected presentation
    int selectNum = 1;
    // All three captions are compared, also those beyond selectNum. Tray1x1Models27to31, for
    // example, has two choices and still expects IDS_CHOICE_ALT as its third caption.
    unsigned caption[3] = {IDS_CHOICE1, IDS_CHOICE2, IDS_CHOICE3};
    // When set, caption[0] is not read: the expected text is built from IDS_CHOICE1 and the
    // bracketed note.
    bool cardChoice1 = false; // first caption "227 (245)"
    // 0 means that the step must be hidden; its text is then not compared.
    unsigned step[3] = {0, 0, 0};
    // Just the end of the message is checked, so a row that leaves this empty says nothing about
    // the message. Texts that need an exact match have their own tests further down.
    std::vector<unsigned> appended = {}; // "\n\n" + string, in order, at the end of the message
    // 0 means no link, and m_nLinkKind is then not compared. In the rows below, 1 comes with the
    // ribbon shop advice and 2 with the ribbon replacement steps.
    int linkKind = 0;
    // Expected for the card jams 0x00000500 and 0x00040000 on model 20, together with three
    // choices and the jam advice.
    bool recheck = false;
    bool slave = false;
    // Goes with the service advice where there are two choices. JamNoResponseCard shows the same
    // advice with a single choice and leaves this false.
    bool recoverOnSecond = false;
    bool infoButton = false;
    // Expected nSelection. In these rows the card models 20 and 50 get 1 when there are two or
    // more choices, 3 when the error is a slave error, and 0 when there is a single choice. The
    // other models stay at 0.
    int selection = 0;
};

// Many rows share a code and differ in the model, because the rule depends on both: 0x00000400
// gives plain captions on model 35, but the card caption, the info button and selection 1 on model
// 50. When a rule changes, look for its code under the other models as well. Names end up in the
// test names, so they must be unique and use just letters, digits and underscores.
const Case kCases[] = {
    {.name = "TrayMissingTwoChoices", .model = 1, .code = 0x00000008, .selectNum = 2},
    {.name = "OfflineAdvice",
     .model = 1,
     .code = 0x00000080,
     .selectNum = 2,
     .appended = {IDS_OFFLINE_ADVICE1, IDS_OFFLINE_ADVICE2, IDS_OFFLINE_ADVICE3}},
    {.name = "CoverOpen", .model = 35, .code = 0x00000100, .selectNum = 2},
    {.name = "SecurityCheck", .model = 29, .code = 0x00000203, .selectNum = 2},
    {.name = "RollPaperOut", .model = 35, .code = 0x00000400, .selectNum = 2},
    {.name = "CardOut",
     .model = 50,
     .code = 0x00000400,
     .selectNum = 2,
     .cardChoice1 = true,
     .infoButton = true,
     .selection = 1},
    {.name = "RollJamSteps",
     .model = 35,
     .code = 0x00000500,
     .selectNum = 2,
     .step = {IDS_STEP_OPEN_COVER, IDS_STEP_REMOVE_JAM, 0}},
    {.name = "JamPathSteps",
     .model = 35,
     .code = 0x00030A00,
     .selectNum = 2,
     .step = {IDS_STEP_OPEN_COVER, IDS_STEP_REMOVE_JAM, 0}},
    {.name = "JamWithEjectWalkthrough", .model = 77, .code = 0x00000500, .fwEject = true, .selectNum = 2},
    {.name = "CardJam",
     .model = 20,
     .code = 0x00000500,
     .selectNum = 3,
     .cardChoice1 = true,
     .appended = {IDS_JAM_ADVICE},
     .recheck = true,
     .selection = 1},
    {.name = "M39CoverOpen", .model = 39, .code = 0x00000601, .selectNum = 2},
    {.name = "ServiceGroup",
     .model = 35,
     .code = 0x00000700,
     .selectNum = 2,
     .appended = {IDS_SERVICE_ADVICE1, IDS_SERVICE_ADVICE2},
     .recoverOnSecond = true},
    {.name = "CardServiceGroup",
     .model = 20,
     .code = 0x00040101,
     .selectNum = 2,
     .cardChoice1 = true,
     .appended = {IDS_SERVICE_ADVICE1, IDS_SERVICE_ADVICE2},
     .recoverOnSecond = true,
     .selection = 1},
    // Model 41 reads jam 0x00030000 as 0x10030000: two choices and no check boxes.
    {.name = "Bit28JamRow", .model = 41, .code = 0x00030000, .selectNum = 2},
    {.name = "PaperLowRow", .model = 29, .code = 0x00008000, .selectNum = 2},
    {.name = "MobileMode",
     .model = 35,
     .code = 0x00007539,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_IGNORE, IDS_CHOICE3}},
    {.name = "StickerTray",
     .model = 1,
     .code = 0x00008012,
     .selectNum = 3,
     .caption = {IDS_CHOICE1, IDS_CHOICE2, IDS_CHOICE_ALT}},
    {.name = "Tray1x1Models27to31",
     .model = 29,
     .code = 0x00008014,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE2, IDS_CHOICE_ALT}},
    {.name = "Tray1x1Others",
     .model = 1,
     .code = 0x00008014,
     .selectNum = 3,
     .caption = {IDS_CHOICE1, IDS_CHOICE2, IDS_CHOICE_ALT}},
    {.name = "PvcTray", .model = 1, .code = 0x00008015, .selectNum = 2},
    {.name = "JamNoResponseRoll",
     .model = 35,
     .code = 0x0003000F,
     .selectNum = 2,
     .step = {IDS_STEP_OPEN_COVER, IDS_STEP_REMOVE_JAM, 0}},
    {.name = "JamNoResponseCard",
     .model = 20,
     .code = 0x0003000F,
     .selectNum = 1,
     .appended = {IDS_SERVICE_ADVICE1, IDS_SERVICE_ADVICE2}},
    {.name = "UnderRunOldSystem",
     .model = 29,
     .code = 0x000300FE,
     .win2000 = false,
     .selectNum = 2,
     .caption = {IDS_UNDERRUN_CHOICE1, IDS_UNDERRUN_CHOICE2, IDS_CHOICE3},
     .appended = {IDS_UNDERRUN_ADVICE_OLD}},
    {.name = "SlaveRibbonMissing", .model = 35, .code = 0x00080204, .selectNum = 2, .slave = true},
    {.name = "CardSlaveJam",
     .model = 20,
     .code = 0x00030100,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_IGNORE, IDS_CHOICE3},
     .cardChoice1 = true,
     .slave = true,
     .selection = 3},
    {.name = "HeatingTable",
     .model = 35,
     .code = 0x000304FE,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_ALT, IDS_CHOICE3}},
    {.name = "PinchCamRoll",
     .model = 35,
     .code = 0x00030601,
     .selectNum = 2,
     .appended = {IDS_SERVICE_ADVICE1, IDS_SERVICE_ADVICE2},
     .recoverOnSecond = true},
    {.name = "AdfCamOther", .model = 29, .code = 0x00030601, .selectNum = 1},
    {.name = "FlipperJam",
     .model = 20,
     .code = 0x00040000,
     .selectNum = 3,
     .cardChoice1 = true,
     .appended = {IDS_JAM_ADVICE},
     .recheck = true,
     .selection = 1},
    {.name = "BatteryLowNoChoice", .model = 29, .code = 0x000501FE, .selectNum = 0},
    {.name = "DustBox", .model = 35, .code = 0x000502FE, .selectNum = 2},
    {.name = "RibbonOutShopLink",
     .model = 29,
     .code = 0x00080103,
     .ribbonType = 4,
     .selectNum = 2,
     .appended = {IDS_RIBBON_SHOP_ADVICE},
     .linkKind = 1},
    {.name = "RibbonOutSupport",
     .model = 29,
     .code = 0x00080103,
     .ribbonType = 2,
     .selectNum = 2,
     .step = {IDS_STEP_OPEN_COVER, IDS_STEP_REPLACE_RIBBON, IDS_STEP_CLOSE_COVER},
     .linkKind = 2},
    {.name = "CardPrintFails",
     .model = 20,
     .code = 0x00080105,
     .selectNum = 2,
     .cardChoice1 = true,
     .step = {IDS_STEP_CARD_RIBBON_DOOR, IDS_STEP_REPLACE_RIBBON, IDS_STEP_CLOSE_COVER},
     .linkKind = 2,
     .selection = 1},
    {.name = "RibbonErrorShop",
     .model = 35,
     .code = 0x000802FE,
     .selectNum = 2,
     .appended = {IDS_RIBBON_SHOP_ADVICE},
     .linkKind = 1},
    {.name = "RibbonTypeMismatch",
     .model = 39,
     .code = 0x00080200,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_IGNORE, IDS_CHOICE3}},
    {.name = "BlackWhiteOther",
     .model = 1,
     .code = 0x00080201,
     .selectNum = 3,
     .caption = {IDS_CHOICE1, IDS_CHOICE_IGNORE, IDS_CHOICE_ALT}},
    {.name = "RibbonMismatchCard",
     .model = 20,
     .code = 0x00080203,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_IGNORE, IDS_CHOICE_ALT},
     .cardChoice1 = true,
     .selection = 1},
    {.name = "UnknownRibbon", .model = 35, .code = 0x000808FE, .selectNum = 2},
    {.name = "LaminatorMissing",
     .model = 20,
     .code = 0x1100000B,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_IGNORE, IDS_CHOICE3},
     .cardChoice1 = true,
     .selection = 1},
    {.name = "BlankPage", .model = 29, .code = 0x1100000C, .selectNum = 3},
    {.name = "FlipperMissing", .model = 20, .code = 0x1100000D, .selectNum = 1},
    {.name = "TableTooOld",
     .model = 75,
     .code = 0x1100000F,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_ALT, IDS_CHOICE3}},
    {.name = "AnyOtherCode", .model = 71, .code = 0x00000001, .selectNum = 1},
    {.name = "ConnectionRefused", .model = 71, .code = 0x0000274D, .selectNum = 2},
    // Old job waiting: two-choice card errors grow a third choice.
    {.name = "CardOldJobThreeChoices",
     .model = 20,
     .code = 0x00000100,
     .oldJob = true,
     .selectNum = 3,
     .caption = {IDS_CHOICE1, IDS_CHOICE_CANCEL_THIS_JOB, IDS_CHOICE_CANCEL_OLD_JOB},
     .cardChoice1 = true,
     .selection = 1},
    {.name = "CardOldJobThreeStaysThree",
     .model = 20,
     .code = 0x00000500,
     .oldJob = true,
     .selectNum = 3,
     .caption = {IDS_CHOICE1, IDS_CHOICE_CANCEL_THIS_JOB, IDS_CHOICE_CANCEL_OLD_JOB},
     .cardChoice1 = true,
     .appended = {IDS_JAM_ADVICE},
     .recheck = true,
     .selection = 1},
    {.name = "CardOldJobOneChoice", .model = 20, .code = 0x1100000D, .oldJob = true, .selectNum = 1},
    {.name = "CardOldJobSlaveKeepsIgnore",
     .model = 20,
     .code = 0x00080204,
     .oldJob = true,
     .selectNum = 2,
     .caption = {IDS_CHOICE1, IDS_CHOICE_IGNORE, IDS_CHOICE3},
     .cardChoice1 = true,
     .slave = true,
     .selection = 3},
    {.name = "RollOldJobIgnored", .model = 35, .code = 0x00000100, .oldJob = true, .selectNum = 2},
};

// Empty fixture that ties the parameter type to the suite; googletest runs the body below once per
// row of kCases.
class Presentation : public ::testing::TestWithParam<Case> { };

TEST_P(Presentation, MatchesTheRule)
{
    const Case& c = GetParam();
    ErrorContext ctx = ContextFor(c.model);
    // These four inputs are taken from the case even when it does not mention them, so the
    // defaults in Case apply here and not those of ErrorContext.
    ctx.byRibbonType = c.ribbonType;
    ctx.bNeedCancelOldJobOption = c.oldJob;
    ctx.bFwEjectOk = c.fwEject;
    ctx.bWin2000OrLater = c.win2000;
    const ErrorPresentation st = Present(ctx, c.code);

    EXPECT_EQ(st.m_nSelectNum, c.selectNum);
    EXPECT_EQ(st.m_strChoice1,
              c.cardChoice1 ? S(IDS_CHOICE1) + " (" + S(IDS_CARD_CHOICE1_NOTE) + ")" : S(c.caption[0]));
    EXPECT_EQ(st.m_strChoice2, S(c.caption[1]));
    EXPECT_EQ(st.m_strChoice3, S(c.caption[2]));
    // Flags and texts are gathered into arrays so that step k of the result lines up with
    // c.step[k].
    const bool shown[] = {st.m_bStep1, st.m_bStep2, st.m_bStep3};
    const std::string texts[] = {st.m_strStep1, st.m_strStep2, st.m_strStep3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(shown[k], c.step[k] != 0) << "step " << k + 1;
        // A hidden step may carry any text, since the dialog flag alone decides whether it counts.
        if (c.step[k]) {
            EXPECT_EQ(texts[k], S(c.step[k])) << "step " << k + 1;
        }
    }
    // Rebuilds the expected ending with a blank line before each advice. ServiceGroup, for
    // example, gives "\n\n" + advice 1 + "\n\n" + advice 2; with no ids the tail stays empty and
    // the check below passes for any message.
    std::string tail;
    for (unsigned id : c.appended) tail += "\n\n" + S(id);
    EXPECT_TRUE(EndsWith(st.m_strMessage, tail)) << st.m_strMessage;
    EXPECT_EQ(st.m_bShowLink, c.linkKind != 0);
    // The kind is compared only when a link is expected, so its value without a link is left open.
    if (c.linkKind) {
        EXPECT_EQ(st.m_nLinkKind, c.linkKind);
    }
    EXPECT_EQ(st.m_bRecheckOnOk, c.recheck);
    EXPECT_EQ(st.m_bSlaveError, c.slave);
    EXPECT_EQ(st.m_bRecoverOnSecond, c.recoverOnSecond);
    EXPECT_EQ(st.m_bShowInfoButton, c.infoButton);
    EXPECT_EQ(st.nSelection, c.selection);
    // No row may disable the first choices; PlatenCamProcedure covers the models where that is
    // expected.
    EXPECT_FALSE(st.m_bDisableFirstChoices);
}

// The generator uses the row's name as suffix, as in Rules/Presentation.MatchesTheRule/CoverOpen,
// so a failure names its row and one row can be run with a filter. Without it the suffix would be
// an index that shifts when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Rules, Presentation, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace

// An error without a row falls back to its number in decimal, one choice and the standard
// captions. Code 0 belongs here although each message table opens with a row for 0: that row's
// text is empty and must not be shown.
TEST(ErrorString, UnknownCodesAndCodeZero)
{
    for (uint32_t model : {1u, 20u, 29u, 35u, 39u, 71u, 75u}) {
        for (uint32_t code : {0u, 0x00012345u, 0x0000010Eu}) {
            const ErrorPresentation st = Present(ContextFor(model), code);
            // The number is decimal, unlike in the link headline: 0x0000010E must read "Error Code
            // = 270". The model is printed on failure because the loop hides which one was used.
            EXPECT_EQ(st.m_strMessage, "Error Code = " + std::to_string(code)) << model;
            EXPECT_EQ(st.m_nSelectNum, 1);
            EXPECT_EQ(st.m_strChoice1, S(IDS_CHOICE1));
            EXPECT_EQ(st.m_strChoice2, S(IDS_CHOICE2));
            EXPECT_EQ(st.nSelection, 0);
        }
    }
    // A code above 0x7FFFFFFF without a row is shown as an unsigned number.
    EXPECT_EQ(Present(ContextFor(29), 0xF0000099u).m_strMessage, "Error Code = 4026531993");
    // 0x00000601 has a row only in D and E: elsewhere it is unknown and no rule applies.
    EXPECT_EQ(Present(ContextFor(29), 0x00000601).m_strMessage, "Error Code = 1537");
    // Having no row also switches off the rule for the code: model 39 gets two choices for
    // 0x00000601 (M39CoverOpen), model 29 just the default one.
    EXPECT_EQ(Present(ContextFor(29), 0x00000601).m_nSelectNum, 1);
}

// Checks whole messages: headline, blank line, advice. It also covers codes that some models look
// up under another row, and one advice that is held back.
TEST(ErrorString, HeadlineAndAdvice)
{
    const ErrorPresentation st = Present(ContextFor(29), 0x00008008);
    EXPECT_EQ(st.m_strMessage, "Tray missing!\n\nPlease put in the paper tray before continue.");
    // Model 29 reads paper out as the row 0x10008000 of table B.
    EXPECT_EQ(Present(ContextFor(29), 0x00008000).m_strMessage,
              "Paper out or paper low.\n\nPlease pull out the paper cassette and insert again after papers "
              "refill or sorting.");
    // The advice of 0x11000008 is never shown.
    std::string out;
    // Table K, for one, holds "Please reboot your system." for this code. Comparing the complete
    // text, in the message as well as in `out`, makes the test fail if such an advice slips
    // through.
    const ErrorPresentation res = Present(ContextFor(75), 0x11000008, &out);
    EXPECT_EQ(res.m_strMessage, "System resource is insufficient to print this page.");
    EXPECT_EQ(out, res.m_strMessage);
    EXPECT_EQ(res.m_nSelectNum, 1);
    // Model 41 reads 0x00030400 as 0x10030400.
    EXPECT_EQ(Present(ContextFor(41), 0x00030400).m_strMessage,
              "Paper Jam!\n\nPlease remove the jammed paper from the printer manually.");
}

// Link errors have two texts: the dialog shows a common headline with the code in hex, while `out`
// keeps the text of the code itself.
TEST(ErrorString, LinkErrorHeadline)
{
    // Preset to a marker so that the check below proves the call really wrote to it.
    std::string out = "untouched";
    const ErrorPresentation st = Present(ContextFor(35), 0x00000017, &out);
    EXPECT_EQ(st.m_strMessage, S(IDS_LINK_ERROR) + " (0x17)");
    EXPECT_EQ(out, "Printer has no response.");
    // The two CRC errors keep their own text.
    EXPECT_EQ(Present(ContextFor(35), 0x00000019).m_strMessage, "Output data CRC error.");
    // 0x19 and 0x29 lie between 0x13 and 0x61, which both get the headline, so these two are
    // exceptions inside the range.
    EXPECT_EQ(Present(ContextFor(35), 0x00000029).m_strMessage, "Printer response data CRC error.");
    // Bounds of the link range: 97 (0x61) is a link error, 0x80 is not.
    EXPECT_EQ(Present(ContextFor(1), 0x00000061).m_strMessage, S(IDS_LINK_ERROR) + " (0x61)");
    // The low side of the range: 0x13 gets the headline, while 0x06 keeps its own text.
    EXPECT_EQ(Present(ContextFor(1), 0x00000013).m_strMessage, S(IDS_LINK_ERROR) + " (0x13)");
    EXPECT_EQ(Present(ContextFor(1), 0x00000006).m_strMessage, "Starting Job...");
    // Even without a presentation the dialog text carries the link headline.
    EXPECT_EQ(Present(ContextFor(1), 0x00000042, nullptr, false).m_strMessage, S(IDS_LINK_ERROR) + " (0x42)");
}

// The first advice follows a blank line, the other three a single line break, so the "\n\n" tail
// of the rule table cannot express this. The CardOut row lists no appended text and therefore does
// not check the message; this test does.
TEST(ErrorString, CardPaperOutAdvice)
{
    const ErrorPresentation st = Present(ContextFor(20), 0x00000400);
    EXPECT_EQ(st.m_strMessage,
              "0400 Card out.\n\n" + S(IDS_CARD_OUT_ADVICE1) + "\n" + S(IDS_CARD_OUT_ADVICE2) + "\n" +
                  S(IDS_CARD_OUT_ADVICE3) + "\n" + S(IDS_CARD_OUT_ADVICE4));
}

// 0x0003000F takes its text from the jam row 0x00030000 of the model's table. Where that row has
// an advice it is shown too, as for model 1; for model 75 the headline stands alone.
TEST(ErrorString, JamWithoutResponseShowsTheJamRow)
{
    EXPECT_EQ(Present(ContextFor(1), 0x0003000F).m_strMessage, "Paper Jam!\n\nPlease follow the procedure.");
    EXPECT_EQ(Present(ContextFor(75), 0x0003000F).m_strMessage, "Paper Jam!");
}

// Counterpart of UnderRunOldSystem: ContextFor leaves bWin2000OrLater at its default, and the
// result has one choice instead of two and an advice built around the printer name. The four line
// breaks are part of the expected text, so a change in how the pieces are joined shows up here.
TEST(ErrorString, BufferUnderRunOnNewerSystems)
{
    const ErrorPresentation st = Present(ContextFor(29), 0x000300FE);
    EXPECT_EQ(st.m_strMessage,
              "Printing system encountered buffer under run.\n\nIt is recommended to use Direct Printing mode "
              "printing your photo.\n\n\n\n" +
                  S(IDS_UNDERRUN_ADVICE_PRE) + "Vumo Test" + S(IDS_UNDERRUN_ADVICE_POST));
    EXPECT_EQ(st.m_nSelectNum, 1);
}

// For models 3, 10 and 12 the code 0x00030601 becomes a yes/no question with two steps. The same
// code gives model 35 the service advice (PinchCamRoll) and model 29 a single choice
// (AdfCamOther).
TEST(ErrorString, PlatenCamProcedure)
{
    for (uint32_t model : {3u, 10u, 12u}) {
        const ErrorPresentation st = Present(ContextFor(model), 0x00030601);
        EXPECT_EQ(st.m_nSelectNum, 2);
        EXPECT_EQ(st.m_strChoice1, "Yes.");
        EXPECT_EQ(st.m_strChoice2, "No.");
        // The one place that expects this flag to be set; each row of the rule table expects it to
        // be false.
        EXPECT_TRUE(st.m_bDisableFirstChoices);
        EXPECT_EQ(st.m_strStep1, S(IDS_PLATEN_CAM_STEP1));
        EXPECT_EQ(st.m_strStep2, S(IDS_PLATEN_CAM_STEP2));
        EXPECT_FALSE(st.m_bStep3);
        // Two choices alone must not turn on recovery: PinchCamRoll has two choices for the same
        // code and does expect it.
        EXPECT_FALSE(st.m_bRecoverOnSecond);
    }
}

// For model 35 with ribbon type 1, the headline and the advice both come from the string table.
// The code follows in decimal: 0x00080103 is 524288 + 259 = 524547.
TEST(ErrorString, RibbonOutReplacementText)
{
    ErrorContext ctx = ContextFor(35);
    ctx.byRibbonType = 1;
    const ErrorPresentation st = Present(ctx, 0x00080103);
    EXPECT_EQ(st.m_strMessage, S(IDS_RIBBON_OUT_HEADLINE) + " (524547)\n\n" + S(IDS_RIBBON_OUT_ADVICE));
}

// Uses the input of CardOldJobThreeStaysThree, which normally yields three choices, the jam
// advice, a recheck and selection 1. With bPresentation false none of these may appear, and the
// fields keep the values of a new ErrorPresentation.
TEST(ErrorString, WithoutPresentationOnlyTheMessage)
{
    ErrorContext ctx = ContextFor(20);
    ctx.bNeedCancelOldJobOption = true;
    std::string out;
    const ErrorPresentation st = Present(ctx, 0x00000500, &out, false);
    EXPECT_EQ(st.m_strMessage, "0500 Card jam.");
    EXPECT_EQ(out, "0500 Card jam.");
    EXPECT_EQ(st.m_nSelectNum, 1);
    EXPECT_FALSE(st.m_bRecheckOnOk);
    EXPECT_EQ(st.nSelection, 0);
}

// A dialog can reuse one presentation for several errors, so each call has to take back the steps
// and the link of the one before. That is why `st` is shared by both calls here and Present() is
// not used.
TEST(ErrorString, PreviousStepsAndLinkAreCleared)
{
    ErrorPresentation st;
    IdentityTranslator tr;
    ErrorContext ctx = ContextFor(29);
    ctx.byRibbonType = 1;
    GetErrorString(st, ctx, 0x00080105, true, tr);
    // Precondition of the test: unless the first error really set a step and the link, finding
    // them cleared afterwards would prove nothing.
    ASSERT_TRUE(st.m_bStep3 && st.m_bShowLink);
    GetErrorString(st, ctx, 0x00000001, true, tr);
    EXPECT_FALSE(st.m_bStep1 || st.m_bStep2 || st.m_bStep3 || st.m_bShowLink);
    EXPECT_EQ(st.m_nSelectNum, 1);
}

namespace {
// Marks every text it translates, and knows a few translations.
class MarkingTranslator final : public ITextTranslator {
public:
    // A text without a known translation comes back in angle brackets, so any text that reached
    // the presentation without passing through here stands out by lacking them. The section is
    // recorded before the lookup, for known texts as well.
    std::string Translate(const std::string& section, const std::string& english) override
    {
        sections.push_back(section);
        auto it = known.find(english);
        return it != known.end() ? it->second : "<" + english + ">";
    }
    // Keyed by the exact English text, placeholders included.
    std::map<std::string, std::string> known;
    std::vector<std::string> sections;
};
} // namespace

// Each text is translated on its own and the line breaks are added afterwards, which is why "\n\n"
// stands between the brackets and not inside them.
TEST(ErrorString, EveryTextPassesTheTranslator)
{
    MarkingTranslator tr;
    tr.known["Error Code = %d"] = "Fehlercode %d";
    ErrorPresentation st;
    GetErrorString(st, ContextFor(35), 0x00000700, true, tr);
    EXPECT_EQ(st.m_strMessage,
              "<0700 Cam error 01.>\n\n<Please turn on the power again. If status remain happen, "
              "please contact customer sevices.>\n\n<" +
                  S(IDS_SERVICE_ADVICE1) + ">\n\n<" + S(IDS_SERVICE_ADVICE2) + ">");
    EXPECT_EQ(st.m_strChoice1, "<" + S(IDS_CHOICE1) + ">");
    EXPECT_EQ(st.m_strChoice3, "<" + S(IDS_CHOICE3) + ">");
    // On its own this loop would also pass with no recorded calls; the bracketed texts above show
    // that there were some.
    for (const std::string& section : tr.sections) EXPECT_EQ(section, "LANGUAGE_MONITOR");

    // The pattern is translated before the number goes in, so one entry for "Error Code = %d"
    // serves all codes. 0x00012345 becomes 74565.
    GetErrorString(st, ContextFor(35), 0x00012345, true, tr);
    EXPECT_EQ(st.m_strMessage, "Fehlercode 74565");
    // A translation that lost its placeholder shows no number rather than garbage.
    tr.known["Error Code = %d"] = "Fehlercode";
    GetErrorString(st, ContextFor(35), 0x00012345, true, tr);
    EXPECT_EQ(st.m_strMessage, "Fehlercode");
}

// Card models write one log line for a known error, model 35 writes none. The line is compared
// exactly, including the trailing comma and line break.
TEST(ErrorString, CardLogLine)
{
    std::vector<std::string> lines;
    ErrorPresentation st;
    IdentityTranslator tr;
    ErrorContext ctx = ContextFor(20);
    ctx.bNeedCancelOldJobOption = true;
    GetErrorString(st, ctx, 0x00000100, true, tr, nullptr, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ(lines.size(), 1u);
    // The logged count is the one before the old job is taken into account: the same input ends
    // with three choices in CardOldJobThreeChoices, yet the line says 2.
    EXPECT_EQ(lines[0], "CShowMsgDlg::GetErrorString()::m_nSelectNum = 2, bNeedCancelOldJobOption = 1,\n");
    lines.clear();
    GetErrorString(st, ContextFor(35), 0x00000100, true, tr, nullptr,
                   [&](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(lines.empty());
}

// A code without a row skips the card choices: a slave flag left from an earlier error
// neither changes the captions nor the pre-selection.
TEST(ErrorString, UnknownCodeOnCardModelSkipsTheCardChoices)
{
    std::vector<std::string> lines;
    ErrorPresentation st;
    IdentityTranslator tr;
    GetErrorString(st, ContextFor(20), 0x00030100, true, tr);
    // The leftover flag is what this test is about, so it must be present before the second call.
    ASSERT_TRUE(st.m_bSlaveError);
    // The slave error pre-selects 3 (see CardSlaveJam). Resetting it means that any other value
    // found below was set by the second call.
    st.nSelection = 0;
    GetErrorString(st, ContextFor(20), 0x00012345, true, tr, nullptr,
                   [&](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(lines.empty());
    // If the stale slave flag were applied, this caption would be IDS_CHOICE_IGNORE.
    EXPECT_EQ(st.m_strChoice2, S(IDS_CHOICE2));
    EXPECT_EQ(st.nSelection, 0);
    EXPECT_EQ(st.m_nSelectNum, 1);
}
