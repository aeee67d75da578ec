// vumoctl status: the status check with the recovery flow's flags (wait while busy, check
// state 0x08 and the ribbon alert, relink on a failed query).
#include "tools/vumoctl/commands.h"

namespace vumoctl {
namespace {

int RunStatus(Session& s, const std::vector<std::string>& args, Output& out)
{
    if (!args.empty()) return UsageError("status takes no arguments");
    vumo::link::DWORD dwErrState = 0;
    const vumo::link::DWORD dwReturn = s.kal->CheckDeviceStatus(dwErrState, false, true, true, true, true, true, true);
    out.Number("result", s.kal->m_byLastResult);
    out.Number("dwReturn", dwReturn);
    out.Number("dwErrState", dwErrState);
    out.Line("result = " + HexText(s.kal->m_byLastResult, 2) + ", dwReturn = " + std::to_string(dwReturn) +
             ", dwErrState = " + HexText(dwErrState, 8));
    return dwReturn == vumo::link::DS_CONTINUE ? kExitOk : kExitFailure;
}

const RegisterCommand reg{
    {"status", "", "check the printer's status and alerts (dwReturn, dwErrState)", kNeedsPrinter, &RunStatus}};

} // namespace
} // namespace vumoctl
