// vumoctl wait-busy: waits (250 ms steps) until the printer is no longer busy. A printer
// that could not be read is not "not busy".
#include "tools/vumoctl/commands.h"

namespace vumoctl {
namespace {

int RunWaitBusy(Session& s, const std::vector<std::string>& args, Output& out)
{
    using namespace vumo::link;
    if (!args.empty()) return UsageError("wait-busy takes no arguments");
    const BYTE byRet = s.kal->WaitBusy(250, false, true);
    // The Spc models' busy question counts a failed read as not busy: the last exchange
    // tells whether the printer answered.
    const BYTE byLast = s.kal->m_byLastResult;
    const bool bRead = byLast == KAL_OK || byLast == KAL_SENT;
    out.Number("result", byRet == 1 && !bRead ? byLast : byRet);
    if (byRet == 1 && bRead) {
        out.Line("not busy");
        return kExitOk;
    }
    if (!bRead) {
        out.Bool("unreachable", true);
        out.String("reason", FailureReason(FailureSource::Link, byLast));
        out.Line("unreachable: the printer could not be read (result = " + HexText(byLast, 2) + ", " +
                 FailureText(FailureSource::Link, byLast) + ")");
    } else {
        out.Line("result = " + HexText(byRet, 2));
    }
    return kExitFailure;
}

const RegisterCommand reg{{"wait-busy", "", "wait until the printer is no longer busy", kNeedsPrinter, &RunWaitBusy}};

} // namespace
} // namespace vumoctl
