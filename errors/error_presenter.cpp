// Composition of the error message and the presentation rules of each error code.
#include "errors/error_presenter.h"
#include "errors/error_codes.h"
#include "errors/error_strings.h"
#include "errors/message_tables.h"
#include "errors/model_groups.h"
#include "resources/string_table.h"
#include <algorithm>
#include <cstdio>

namespace vumo::errors {
namespace {

// Link result codes shown with the link headline, except the two CRC errors.
constexpr uint32_t kFirstLinkCode = 19;
constexpr uint32_t kLastLinkCode = 97;
// These two lie inside the range above, so Run has to exclude them by name; they keep their row's
// own text.
constexpr uint32_t kLinkCodeOutputCrc = 25;
constexpr uint32_t kLinkCodeInputCrc = 41;
// Ribbon types for which the shop link is offered on "Out of ribbon!".
constexpr uint8_t kRibbonTypeUnknown = 0;
constexpr uint8_t kRibbonTypeShop = 4;

// Codes that get two choices, the service advice and recovery on the second choice. The list is
// not fully sorted (0x000301FE comes after 0x00031601), so it must be searched linearly.
constexpr uint32_t kServiceGroup[] = {
    0x00000700, 0x00000800, 0x00000801, 0x00000802, 0x00000803, 0x00000900, 0x00001000, 0x00001100,
    0x00001101, 0x00001200, 0x00001300, 0x00001301, 0x00001400, 0x00001500, 0x00030001, 0x00030101,
    0x00030201, 0x00030301, 0x00030302, 0x00030501, 0x00030502, 0x00030602, 0x00030701, 0x00030702,
    0x00030802, 0x00030901, 0x00030A01, 0x00030B01, 0x00030C01, 0x00030C02, 0x00030D01, 0x00030D02,
    0x00030E01, 0x00030E02, 0x00030F02, 0x00031001, 0x00031002, 0x00031101, 0x00031102, 0x00031201,
    0x00031202, 0x00031302, 0x00031402, 0x00031502, 0x00031601, 0x000301FE, 0x00040001, 0x00040101,
};

// Codes that set m_bSlaveError. On card models ApplyCardChoices then turns the second choice into
// "ignore" and sets nSelection to 3.
constexpr uint32_t kSlaveErrors[] = {
    0x00030100, 0x00040100, 0x00050100, 0x00050201, 0x00080204, 0x00080303, 0x000805FE, 0x000807FE, 0x000809FE,
};

bool IsOneOf(uint32_t code, std::initializer_list<uint32_t> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool IsIn(std::span<const uint32_t> codes, uint32_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Both ends are included.
bool InRange(uint32_t code, uint32_t first, uint32_t last)
{
    return code >= first && code <= last;
}

// 0x00030400 to 0x00030A00 in steps of 0x100.
bool IsJamPathCode(uint32_t code)
{
    // The low byte must be zero, so 0x00030600 matches but 0x00030601 does not. That leaves
    // kErrPlatenCam and 0x000304FE to their own branches in ApplyPresentationRule.
    return InRange(code, 0x00030400, 0x00030A00) && (code & 0xFFu) == 0;
}

// Paper and card jams that the user clears by hand.
bool IsJamGroup(uint32_t code)
{
    return InRange(code, 0x00000500, 0x00000509) ||
        IsOneOf(code, {0x00000510, 0x00000511, 0x00030000, 0x00030200, 0x00030300}) || IsJamPathCode(code);
}

std::string Decimal(uint32_t code)
{
    return std::to_string(code);
}

// Replaces the first "%d" of a (possibly translated) format with the code in decimal;
// a translation without the placeholder gets nothing inserted.
std::string FormatCode(const std::string& format, uint32_t code)
{
    // With "Error Code = %d" and 0x00080103 the result is "Error Code = 524547". Only the first
    // placeholder is replaced.
    std::string out = format;
    const size_t at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, Decimal(code));
    return out;
}

// Builds one presentation and is then discarded. Run picks the row, applies the code's rule, then
// settles the choices and writes the result to the caller's state. It holds references to its
// arguments, so it must not outlive them. Message text is translated as it is added, whereas
// captions stay in English so that later steps can still replace them.
class Composer {
public:
    Composer(ErrorPresentation& state, const ErrorContext& ctx, ITextTranslator& translator)
        : m_state(state), m_ctx(ctx), m_translator(translator)
    {
    }

    void Run(uint32_t dwErrCode, bool bPresentation, std::string* pOutBuffer, const ErrorLogSink& log);

private:
    // S looks a text up by its resource id, T translates an English text directly and treats null
    // as empty.
    std::string S(unsigned id) { return TranslatedString(m_translator, id); }
    std::string T(const char* english) { return TranslatedText(m_translator, english ? english : ""); }
    void Append(unsigned id) { m_message += "\n\n" + S(id); }
    void SetStep(int k, unsigned id);
    std::string ComposeRow(const ErrorMessageRow& row, uint32_t code);
    void ApplyPresentationRule(uint32_t code);
    void ApplyCardChoices(const ErrorLogSink& log);
    bool IsCard() const { return m_ctx.nModelClass == kModelClassCard; }

    ErrorPresentation& m_state;
    const ErrorContext& m_ctx;
    ITextTranslator& m_translator;
    MessageTable m_table = MessageTable::B;
    std::string m_message;
    // English captions; translated once at the end.
    std::string m_caption1, m_caption2, m_caption3;
};

// k runs from 1 to 3 and is not checked; it indexes the two arrays as k - 1. The step's text is
// stored already translated.
void Composer::SetStep(int k, unsigned id)
{
    bool* shown[] = {&m_state.m_bStep1, &m_state.m_bStep2, &m_state.m_bStep3};
    std::string* text[] = {&m_state.m_strStep1, &m_state.m_strStep2, &m_state.m_strStep3};
    *shown[k - 1] = true;
    *text[k - 1] = S(id);
}

// Joins a row's message and advice with a blank line; a row without advice gives the message
// alone.
std::string Composer::ComposeRow(const ErrorMessageRow& row, uint32_t code)
{
    std::string message = T(row.message);
    // The advice of 0x11000008 ("Please reboot your system.") is never shown.
    if (row.advice && code != kErrSystemResource) message += "\n\n" + T(row.advice);
    return message;
}

// The reset comes first because the state belongs to the caller and may hold an earlier error. It
// covers only the steps, the link flag and the number of choices; other fields, such as
// m_bSlaveError and nSelection, keep the caller's values unless a rule sets them.
void Composer::Run(uint32_t dwErrCode, bool bPresentation, std::string* pOutBuffer, const ErrorLogSink& log)
{
    // From here on only the adjusted code counts, including in the number shown for an unknown
    // code.
    const uint32_t code = AdjustErrorCode(m_ctx.dwModelSN, dwErrCode);
    m_table = SelectMessageTable(m_ctx.dwModelSN, IsCard());

    m_state.m_bStep1 = m_state.m_bStep2 = m_state.m_bStep3 = false;
    m_state.m_bShowLink = false;
    // One choice is the default, and it stands when the code is unknown or bPresentation is false,
    // since no rule runs then.
    m_state.m_nSelectNum = 1;
    m_caption1 = resources::EnglishString(IDS_CHOICE1);
    m_caption2 = resources::EnglishString(IDS_CHOICE2);
    m_caption3 = resources::EnglishString(IDS_CHOICE3);

    const ErrorMessageRow* row = FindErrorRow(m_table, code, false);
    // A hit on the first row counts as unknown too, so a row pointer alone is not enough.
    const bool bKnown = row && row->code != kFirstRowCode;
    if (!bKnown) {
        // Unknown codes (and code 0) show their number and one choice; the card choices
        // are not applied to them.
        m_message = FormatCode(T("Error Code = %d"), code);
    } else {
        m_message = ComposeRow(*row, code);
        // The rule must come after the row's text is in m_message, because many rules append to it
        // and some replace it.
        if (bPresentation) ApplyPresentationRule(code);
    }

    if (bKnown && IsCard()) {
        ApplyCardChoices(log);
    } else {
        // All three captions are filled in whatever the count; m_nSelectNum tells how many choices
        // apply.
        m_state.m_strChoice1 = T(m_caption1.c_str());
        m_state.m_strChoice2 = T(m_caption2.c_str());
        m_state.m_strChoice3 = T(m_caption3.c_str());
    }

    m_state.m_strMessage = m_message;
    // The buffer is optional, and it is filled before the link headline below can replace the
    // state's message.
    if (pOutBuffer) *pOutBuffer = m_message;

    // Link failures: the dialog shows one headline with the code; the buffer keeps the row's text.
    if (InRange(code, kFirstLinkCode, kLastLinkCode) && code != kLinkCodeOutputCrc && code != kLinkCodeInputCrc) {
        char suffix[16];
        // The range ends at 97 (0x61), so two hex digits suffice and the suffix fits easily: code
        // 19 gives " (0x13)".
        std::snprintf(suffix, sizeof suffix, " (0x%02X)", static_cast<unsigned>(code));
        m_state.m_strMessage = S(IDS_LINK_ERROR) + suffix;
    }
}

// Adjusts the choices for card models. It must run after the rule, whose m_nSelectNum and
// m_bSlaveError it reads and whose captions it may overwrite.
void Composer::ApplyCardChoices(const ErrorLogSink& log)
{
    // The sink may be empty. The count is logged before the code below can raise it.
    if (log) {
        log("CShowMsgDlg::GetErrorString()::m_nSelectNum = " + std::to_string(m_state.m_nSelectNum) +
            ", bNeedCancelOldJobOption = " + std::to_string(m_ctx.bNeedCancelOldJobOption ? 1 : 0) + ",\n");
    }
    if (m_state.m_bSlaveError) {
        m_caption2 = resources::EnglishString(IDS_CHOICE_IGNORE);
        m_state.nSelection = 3;
    } else {
        if (m_caption2.empty()) m_caption2 = resources::EnglishString(IDS_CHOICE_CANCEL_THIS_JOB);
        // When an old job can be cancelled, two choices become three and both later captions are
        // replaced, even ones the rule chose. For 0x00080200 the rule gives two choices with
        // "ignore" second; here that turns into three, cancelling this job or the old one. Counts
        // of 0 and 1 stay as they are.
        if ((m_state.m_nSelectNum == 2 || m_state.m_nSelectNum == 3) && m_ctx.bNeedCancelOldJobOption) {
            m_state.m_nSelectNum = 3;
            m_caption2 = resources::EnglishString(IDS_CHOICE_CANCEL_THIS_JOB);
            m_caption3 = resources::EnglishString(IDS_CHOICE_CANCEL_OLD_JOB);
        }
    }
    m_state.m_strChoice1 = T(m_caption1.c_str());
    m_state.m_strChoice2 = T(m_caption2.c_str());
    m_state.m_strChoice3 = T(m_caption3.c_str());
    // With several choices the first one is rebuilt from the standard text plus a note in
    // brackets, whatever m_caption1 held.
    if (m_state.m_nSelectNum > 1) {
        m_state.m_strChoice1 = S(IDS_CHOICE1) + " (" + S(IDS_CARD_CHOICE1_NOTE) + ")";
        m_state.nSelection = m_state.m_bSlaveError ? 3 : 1;
    }
}

// A chain in which the first match wins, so a specific code must be tested before a wider group
// that contains it. Each path sets m_nSelectNum; captions that a path leaves alone keep the
// defaults from Run. A known code without a rule ends in the last branch with one choice.
void Composer::ApplyPresentationRule(uint32_t code)
{
    ErrorPresentation& st = m_state;
    const uint32_t model = m_ctx.dwModelSN;
    const bool bCard = IsCard();
    const bool bSpcModel = model == kModelM39 || model == kModelM71;

    if (IsOneOf(code, {0x00000008, 0x00000600, 0x00008008, 0x00008010, 0x00008011})) {
        st.m_nSelectNum = 2;
    } else if (code == kErrOffline) {
        st.m_nSelectNum = 2;
        Append(IDS_OFFLINE_ADVICE1);
        Append(IDS_OFFLINE_ADVICE2);
        Append(IDS_OFFLINE_ADVICE3);
    } else if (IsOneOf(code, {0x00000100, 0x00000101, 0x00050001, 0x00050101}) ||
               InRange(code, 0x00000200, 0x00000205) || InRange(code, 0x00000300, 0x00000304) || code == 0x00080004) {
        st.m_nSelectNum = 2;
    } else if (InRange(code, 0x00000400, 0x00000402) || code == 0x00008000) {
        st.m_nSelectNum = 2;
        if (bCard) {
            // The first advice follows a blank line and the others a single break, so the four
            // read as one block.
            m_message += "\n\n" + S(IDS_CARD_OUT_ADVICE1);
            m_message += "\n" + S(IDS_CARD_OUT_ADVICE2);
            m_message += "\n" + S(IDS_CARD_OUT_ADVICE3);
            m_message += "\n" + S(IDS_CARD_OUT_ADVICE4);
            st.m_bShowInfoButton = true;
        }
    } else if (IsJamGroup(code)) {
        // The card test comes first, so bFwEjectOk has no effect on card models.
        if (bCard) {
            st.m_nSelectNum = 3;
            st.m_bRecheckOnOk = true;
            Append(IDS_JAM_ADVICE);
        } else if (m_ctx.bFwEjectOk) {
            st.m_nSelectNum = 2; // the eject walkthrough replaces the check boxes
        } else {
            st.m_nSelectNum = 2;
            SetStep(1, IDS_STEP_OPEN_COVER);
            SetStep(2, IDS_STEP_REMOVE_JAM);
        }
    } else if (InRange(code, 0x00000601, 0x00000606) || InRange(code, 0x00000608, 0x0000060A) || code == 0x0000060C) {
        st.m_nSelectNum = 2;
    } else if (IsIn(kServiceGroup, code)) {
        st.m_nSelectNum = 2;
        st.m_bRecoverOnSecond = true;
        Append(IDS_SERVICE_ADVICE1);
        Append(IDS_SERVICE_ADVICE2);
    } else if (IsOneOf(code, {0x0000274D, 0x11000003})) {
        st.m_nSelectNum = 2;
    } else if (IsOneOf(code, {0x00007538, 0x00007539, 0x00007540, 0x00007544})) {
        st.m_nSelectNum = 2;
        m_caption2 = resources::EnglishString(IDS_CHOICE_IGNORE);
    } else if (IsOneOf(code, {0x00008012, 0x00008013})) {
        st.m_nSelectNum = 3;
        m_caption3 = resources::EnglishString(IDS_CHOICE_ALT);
    } else if (code == kErrTrayMismatch1x1) {
        // Both model limits are included. The third caption is set either way, but with a count of
        // 2 it does not apply.
        st.m_nSelectNum = (model >= kPaperLowFirstModel && model <= kPaperLowLastModel) ? 2 : 3;
        m_caption3 = resources::EnglishString(IDS_CHOICE_ALT);
    } else if (IsOneOf(code, {0x00008015, 0x000100FE})) {
        st.m_nSelectNum = 2;
    } else if (code == kErrJamNoResponse) {
        if (bCard) {
            st.m_nSelectNum = 1;
            Append(IDS_SERVICE_ADVICE1);
            Append(IDS_SERVICE_ADVICE2);
        } else {
            st.m_nSelectNum = 2;
            // Shows the text of the general jam, 0x00030000, in place of this code's own. If the
            // table lacks that row, the code's own row is used, which Run has already found, so
            // jam is not null. Assigning rather than appending drops the text composed earlier.
            const ErrorMessageRow* jam = FindErrorRow(m_table, kErrJam, false);
            if (!jam) jam = FindErrorRow(m_table, code, false);
            m_message = ComposeRow(*jam, jam->code);
            SetStep(1, IDS_STEP_OPEN_COVER);
            SetStep(2, IDS_STEP_REMOVE_JAM);
        }
    } else if (code == kErrBufferUnderRun) {
        if (m_ctx.bWin2000OrLater) {
            st.m_nSelectNum = 1;
            m_message += "\n\n";
            // The printer name is inserted untranslated between two translated halves of the
            // sentence.
            m_message += "\n\n" + S(IDS_UNDERRUN_ADVICE_PRE) + m_ctx.szPrinterName + S(IDS_UNDERRUN_ADVICE_POST);
        } else {
            st.m_nSelectNum = 2;
            m_message += "\n\n";
            m_message += S(IDS_UNDERRUN_ADVICE_OLD);
            // Only this path renames the first choice as well as the second.
            m_caption1 = resources::EnglishString(IDS_UNDERRUN_CHOICE1);
            m_caption2 = resources::EnglishString(IDS_UNDERRUN_CHOICE2);
        }
    } else if (IsIn(kSlaveErrors, code)) {
        st.m_nSelectNum = 2;
        st.m_bSlaveError = true;
    } else if (code == 0x000304FE) {
        st.m_nSelectNum = 2;
        m_caption2 = resources::EnglishString(IDS_CHOICE_ALT);
    } else if (code == kErrPlatenCam) {
        // Three outcomes: listed models get a yes/no question with two steps, other roll models
        // except the two in bSpcModel get the service advice, and the rest get one choice.
        if (IsModelIn(kPlatenCamModels, model)) {
            st.m_nSelectNum = 2;
            // Plain English literals work here because captions pass through T at the end.
            m_caption1 = "Yes.";
            m_caption2 = "No.";
            st.m_bDisableFirstChoices = true;
            SetStep(1, IDS_PLATEN_CAM_STEP1);
            SetStep(2, IDS_PLATEN_CAM_STEP2);
        } else if (m_ctx.nModelClass == kModelClassRoll && !bSpcModel) {
            st.m_nSelectNum = 2;
            st.m_bRecoverOnSecond = true;
            Append(IDS_SERVICE_ADVICE1);
            Append(IDS_SERVICE_ADVICE2);
        } else {
            st.m_nSelectNum = 1;
        }
    } else if (IsOneOf(code, {0x00040000, 0x00050000, 0x00060100, 0x00070100})) {
        st.m_nSelectNum = 3;
        st.m_bRecheckOnOk = true;
        Append(IDS_JAM_ADVICE);
    } else if (code == 0x000501FE) {
        // The one rule that offers no choice at all. ApplyCardChoices leaves a count of 0
        // unchanged.
        st.m_nSelectNum = 0;
    } else if (IsOneOf(code, {0x000502FE, 0x00050301, 0x00050401})) {
        st.m_nSelectNum = 2;
    } else if (code == kErrRibbonOut &&
               (m_ctx.byRibbonType == kRibbonTypeUnknown || m_ctx.byRibbonType == kRibbonTypeShop)) {
        // Ribbon types 0 and 4 stop here with link kind 1 and keep the row's message. "Out of
        // ribbon!" with another type falls to the next branch, which uses link kind 2 and its own
        // text.
        st.m_nSelectNum = 2;
        st.m_bShowLink = true;
        st.m_nLinkKind = 1;
        Append(IDS_RIBBON_SHOP_ADVICE);
    } else if (code == kErrRibbonOut || code == kErrRibbonPrintFail) {
        st.m_nSelectNum = 2;
        st.m_bShowLink = true;
        st.m_nLinkKind = 2;
        // Replaces the row's message; the code appears in decimal, so 0x00080103 shows as
        // "(524547)".
        m_message = S(IDS_RIBBON_OUT_HEADLINE) + " (" + Decimal(code) + ")\n\n" + S(IDS_RIBBON_OUT_ADVICE);
        SetStep(1, bCard ? IDS_STEP_CARD_RIBBON_DOOR : IDS_STEP_OPEN_COVER);
        SetStep(2, IDS_STEP_REPLACE_RIBBON);
        SetStep(3, IDS_STEP_CLOSE_COVER);
    } else if (IsOneOf(code, {0x00080104, 0x000802FE})) {
        st.m_nSelectNum = 2;
        st.m_bShowLink = true;
        st.m_nLinkKind = 1;
        Append(IDS_RIBBON_SHOP_ADVICE);
    } else if (code == 0x00080200) {
        st.m_nSelectNum = 2;
        m_caption2 = resources::EnglishString(IDS_CHOICE_IGNORE);
    } else if (IsOneOf(code, {0x00080201, 0x00080203})) {
        // Card models and the two in bSpcModel get two choices, the others a third with the
        // alternative caption.
        st.m_nSelectNum = (bCard || bSpcModel) ? 2 : 3;
        m_caption2 = resources::EnglishString(IDS_CHOICE_IGNORE);
        m_caption3 = resources::EnglishString(IDS_CHOICE_ALT);
    } else if (IsOneOf(code, {0x000804FE, 0x000806FE, 0x000808FE})) {
        st.m_nSelectNum = 2;
    } else if (IsOneOf(code, {0x10008000, 0x10030000, 0x10030200})) {
        st.m_nSelectNum = 2;
    } else if (IsOneOf(code, {kErrSystemResource, 0x1100000D})) {
        st.m_nSelectNum = 1;
    } else if (code == 0x1100000B) {
        st.m_nSelectNum = 2;
        m_caption2 = resources::EnglishString(IDS_CHOICE_IGNORE);
    } else if (code == 0x1100000C) {
        // Three choices with the default captions from Run.
        st.m_nSelectNum = 3;
    } else if (code == 0x1100000F) {
        st.m_nSelectNum = 2;
        m_caption2 = resources::EnglishString(IDS_CHOICE_ALT);
    } else {
        st.m_nSelectNum = 1;
    }
}

} // namespace

// Each call uses a temporary Composer, so what carries over between calls is only what the caller
// keeps in state. With bPresentation false the message and captions are still written, but the
// code's rule is skipped.
void GetErrorString(ErrorPresentation& state, const ErrorContext& ctx, uint32_t dwErrCode, bool bPresentation,
                    ITextTranslator& translator, std::string* pOutBuffer, const ErrorLogSink& log)
{
    Composer(state, ctx, translator).Run(dwErrCode, bPresentation, pOutBuffer, log);
}

} // namespace vumo::errors
