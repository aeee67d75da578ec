// vumoctl status: the status check with the recovery flow's flags (wait while busy, check
// state 0x08 and the ribbon alert, relink on a failed query). The relink and the busy wait
// are bounded, and a printer that could not be read is reported as unreachable.
#include "tools/vumoctl/commands.h"

namespace vumoctl {
namespace {

// Relink and busy waits of the check together take at most this long (of the link's clock):
// a printer that is switched off and on again is back well within it.
constexpr uint32_t kStatusWaitLimitMs = 30000;

int RunStatus(Session& s, const std::vector<std::string>& args, Output& out)
{
    using namespace vumo::link;
    if (!args.empty()) return UsageError("status takes no arguments");
    if (s.limitWaits) s.limitWaits(kStatusWaitLimitMs);
    DWORD dwErrState = 0;
    const DWORD dwReturn = s.kal->CheckDeviceStatus(dwErrState, false, true, true, true, true, true, true);
    const BYTE byRet = s.kal->m_byLastResult;
    out.Number("result", byRet);
    out.Number("dwReturn", dwReturn);
    out.Number("dwErrState", dwErrState);
    // The check gave up on the link: the printer never answered as a printer.
    const bool bUnreachable = dwReturn == DS_FAILED && byRet != KAL_OK && byRet != KAL_SENT;
    out.Bool("unreachable", bUnreachable);
    if (bUnreachable) {
        out.String("reason", FailureReason(FailureSource::Link, byRet));
        out.Line("unreachable: the printer could not be read (result = " + HexText(byRet, 2) + ", " +
                 FailureText(FailureSource::Link, byRet) + ")");
        return kExitFailure;
    }
    out.Line("result = " + HexText(byRet, 2) + ", dwReturn = " + std::to_string(dwReturn) +
             ", dwErrState = " + HexText(dwErrState, 8));
    return dwReturn == DS_CONTINUE ? kExitOk : kExitFailure;
}

const RegisterCommand reg{
    {"status", "", "check the printer's status and alerts (dwReturn, dwErrState)", kNeedsPrinter, &RunStatus}};

} // namespace
} // namespace vumoctl
