// vumoctl explain / plain: what the error dialog and the plain headline show for an error
// code on a printer model, straight from the compiled-in catalogue (no printer needed).
#include "tools/vumoctl/commands.h"

#include "errors/error_presenter.h"
#include "errors/message_tables.h"
#include "errors/model_groups.h"
#include "errors/plain_error_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vumoctl {
namespace {

using namespace vumo::errors;

// Arguments shared by explain and plain, filled by ParseErrorArgs. A model of -1 means that none
// was given, which keeps it apart from an explicit --model 0. Only explain reads ctx; plain passes
// just the model and the code on.
struct ErrorArgs {
    long long model = -1;
    uint32_t code = 0;
    bool json = false;
    ErrorContext ctx; // the job and printer flags of explain
};

// [--model N] [--json] CODE, and for explain also the flags of the job and the printer.
int ParseErrorArgs(const char* name, const Session& s, const std::vector<std::string>& args, bool bJobFlags,
                   ErrorArgs& a)
{
    // Options and the code may come in any order. A repeated option overwrites the earlier value,
    // but a second code is an error, which is why haveCode is tracked apart from a.code: 0 is a
    // valid code.
    bool haveCode = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        long long value = 0;
        const bool hasValue = i + 1 < args.size();
        if (arg == "--json") {
            a.json = true;
        } else if (arg == "--model") {
            // The test of hasValue must come first: it keeps ++i from stepping past the end of
            // args when the option is the last argument.
            if (!hasValue || !ParseNumber(args[++i], 0, 255, a.model))
                return UsageError(std::string(name) + ": --model takes a model number (0 to 255)");
        } else if (bJobFlags && arg == "--ribbon-type") {
            if (!hasValue || !ParseNumber(args[++i], 0, 255, value))
                return UsageError(std::string(name) + ": --ribbon-type takes 0 to 255");
            a.ctx.byRibbonType = uint8_t(value);
        } else if (bJobFlags && arg == "--old-job") {
            a.ctx.bNeedCancelOldJobOption = true;
        } else if (bJobFlags && arg == "--fw-eject") {
            a.ctx.bFwEjectOk = true;
        } else if (bJobFlags && arg == "--old-windows") {
            a.ctx.bWin2000OrLater = false;
        } else if (bJobFlags && arg == "--printer-name") {
            if (!hasValue) return UsageError(std::string(name) + ": --printer-name takes a name");
            // The next argument is taken as it stands, even when it looks like an option.
            a.ctx.szPrinterName = args[++i];
        } else if (!haveCode && ParseNumber(arg, 0, 0xFFFFFFFFll, value)) {
            // The range given to ParseNumber makes this cast lossless.
            a.code = uint32_t(value);
            haveCode = true;
        } else {
            // Also reached by a second code, by a number out of range and, for plain, by the job
            // flags that only explain accepts.
            return UsageError(std::string(name) + ": unexpected argument " + arg);
        }
    }
    // An explicit --model wins over the session's model. A session model of 0 counts as not set,
    // so model 0 can only be chosen with --model 0.
    if (a.model < 0 && s.model > 0) a.model = s.model;
    if (a.model < 0) return UsageError(std::string(name) + " needs --model N");
    if (!haveCode) return UsageError(std::string(name) + " needs an error code");
    return kExitOk;
}

// A command given --json after its name prints the object itself (vumoctl prints it only
// for the --json in front of the command).
int Finish(const Session& s, const ErrorArgs& a, Output& out)
{
    // With s.json set the object stays in out for vumoctl to print. Otherwise it is printed here,
    // and Clear() keeps it from being left in out as well.
    if (a.json && !s.json) {
        std::printf("%s\n", out.Json().c_str());
        out.Clear();
    }
    return kExitOk;
}

// Splits text at each line feed and indents every piece, so "a\nb" gives two lines under the
// title. Empty text still gives one line holding just the indent, and so does the end of a text
// that closes with a line feed; the <= in the loop condition lets both through.
void AddIndented(Output& out, const std::string& title, const std::string& text)
{
    out.Line(title);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        out.Line("  " + text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Builds the presentation with GetErrorString, looks up the table row separately, and then writes
// both either as one JSON object or as text lines. The lists are gathered before the branch so
// that both forms show the same choices, steps and flags.
int RunExplain(Session& s, const std::vector<std::string>& args, Output& out)
{
    ErrorArgs a;
    if (const int rc = ParseErrorArgs("explain", s, args, true, a); rc != kExitOk) return rc;
    const bool json = a.json || s.json;
    a.ctx.dwModelSN = uint32_t(a.model);
    // Model and class must be in ctx before GetErrorString and the table selection below read
    // them.
    a.ctx.nModelClass = ModelClassOf(a.ctx.dwModelSN);

    ErrorPresentation st;
    IdentityTranslator translator;
    GetErrorString(st, a.ctx, a.code, true, translator);

    // The row the dialog read, for the headline and the advice on their own.
    const MessageTable table = SelectMessageTable(a.ctx.dwModelSN, a.ctx.nModelClass == kModelClassCard);
    // The row is looked up by the adjusted code, and this is also the code printed at the end, so
    // it can differ from the one typed.
    const uint32_t adjusted = AdjustErrorCode(a.ctx.dwModelSN, a.code);
    const ErrorMessageRow* row = FindErrorRow(table, adjusted, true);
    // Without a row both texts stay empty; a row may also have a null advice, which must not reach
    // std::string.
    const std::string headline = row ? row->message : "";
    const std::string advice = row && row->advice ? row->advice : "";

    const std::string captions[] = {st.m_strChoice1, st.m_strChoice2, st.m_strChoice3};
    // The count is clamped to the three captions so the range stays inside the array: 5 gives
    // three choices, -1 gives none. The output still reports m_nSelectNum unclamped.
    std::vector<std::string> choices(captions, captions + std::max(0, std::min(st.m_nSelectNum, 3)));
    std::vector<std::string> steps;
    // Hidden steps are left out and the rest close up: with steps 1 and 3 shown, the text output
    // numbers them 1 and 2.
    for (const auto& [shown, text] : {std::pair{st.m_bStep1, st.m_strStep1}, std::pair{st.m_bStep2, st.m_strStep2},
                                      std::pair{st.m_bStep3, st.m_strStep3}})
        if (shown) steps.push_back(text);
    std::vector<std::string> flags;
    for (const auto& [on, flag] :
         {std::pair{st.m_bRecheckOnOk, "recheckOnOk"}, std::pair{st.m_bSlaveError, "slaveError"},
          std::pair{st.m_bRecoverOnSecond, "recoverOnSecond"}, std::pair{st.m_bShowInfoButton, "infoButton"},
          std::pair{st.m_bDisableFirstChoices, "firstChoicesDisabled"}})
        if (on) flags.push_back(flag);

    if (json) {
        out.String("message", st.m_strMessage);
        out.String("headline", headline);
        out.String("advice", advice);
        out.Value("choices", choices);
        out.Number("selectNum", st.m_nSelectNum);
        out.Value("steps", steps);
        out.Bool("showLink", st.m_bShowLink);
        // The kind is reported as 0 when no link is shown, whatever m_nLinkKind holds.
        out.Number("linkKind", st.m_bShowLink ? st.m_nLinkKind : 0);
        out.Number("selection", st.nSelection);
        out.Value("flags", flags);
        out.String("table", std::string(1, MessageTableLetter(table)));
        out.Number("model", a.ctx.dwModelSN);
        out.String("code", HexText(adjusted, 8));
        return Finish(s, a, out);
    }

    AddIndented(out, "message:", st.m_strMessage);
    out.Line("headline: " + headline);
    out.Line("advice: " + (advice.empty() ? std::string("(none)") : advice));
    out.Line("choices: " + std::to_string(st.m_nSelectNum) + ", selected " + std::to_string(st.nSelection));
    // Choices are numbered from 0, while the steps below are numbered from 1.
    for (size_t i = 0; i < choices.size(); ++i) out.Line("  [" + std::to_string(i) + "] " + choices[i]);
    out.Line(steps.empty() ? "steps: (none)" : "steps:");
    for (size_t i = 0; i < steps.size(); ++i) out.Line("  " + std::to_string(i + 1) + ". " + steps[i]);
    out.Line(!st.m_bShowLink           ? "link: (none)"
                 : st.m_nLinkKind == 1 ? "link: where-to-buy page (kind 1)"
                                       : "link: support page (kind 2)");
    std::string flagText;
    for (const auto& f : flags) flagText += " " + f;
    out.Line("flags:" + (flagText.empty() ? std::string(" (none)") : flagText));
    out.Line(std::string("table: ") + MessageTableLetter(table) + ", model " + std::to_string(a.ctx.dwModelSN) +
             ", code " + HexText(adjusted, 8));
    return kExitOk;
}

// Uses the same parser as explain with the job flags turned off, so those are usage errors here.
int RunPlain(Session& s, const std::vector<std::string>& args, Output& out)
{
    ErrorArgs a;
    if (const int rc = ParseErrorArgs("plain", s, args, false, a); rc != kExitOk) return rc;
    std::string text;
    IdentityTranslator translator;
    const bool found = GetPlainErrorText(uint32_t(a.model), a.code, text, translator);
    if (a.json || s.json) {
        out.Bool("found", found);
        out.String("headline", text);
        return Finish(s, a, out);
    }
    // A code without a plain headline prints nothing and still returns kExitOk; only the JSON form
    // reports it, as found = false.
    if (found) out.Line(text);
    return kExitOk;
}

// The usage text is written by hand: an option added to ParseErrorArgs has to be added here too,
// and to plain below unless it depends on bJobFlags.
const RegisterCommand regExplain{{"explain",
                                  "--model N [--json] [--ribbon-type N] [--old-job] [--fw-eject] "
                                  "[--old-windows] [--printer-name NAME] CODE",
                                  "the error dialog's message and presentation of an error code", kNoPrinter,
                                  &RunExplain}};
const RegisterCommand regPlain{
    {"plain", "--model N [--json] CODE", "the plain headline of an error code", kNoPrinter, &RunPlain}};

} // namespace
} // namespace vumoctl
