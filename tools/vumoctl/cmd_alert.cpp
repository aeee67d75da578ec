// vumoctl alert 0xCMD: one alert command (0x0403 to 0x040A) decoded into dwErrState.
#include "tools/vumoctl/commands.h"

namespace vumoctl {
namespace {

int RunAlert(Session& s, const std::vector<std::string>& args, Output& out)
{
    long long cmd = 0;
    // The size test comes first, so args[0] is not read from an empty list. The upper bound of
    // 0xFFFF makes the later cast to WORD lossless; codes outside the documented alert range are
    // still passed on to CheckDeviceAlert.
    if (args.size() != 1 || !ParseNumber(args[0], 0, 0xFFFF, cmd))
        return UsageError("alert takes one command code (for example 0x0405)");
    if (RefuseOnSpc(s, "alert commands (its status carries the state)", out)) return kExitFailure;
    vumo::link::DWORD dwErrState = 0;
    const vumo::link::DWORD dwReturn =
        s.kal->CheckDeviceAlert(vumo::link::WORD(cmd), dwErrState, false, true, true, true);
    out.Number("result", s.kal->m_byLastResult);
    out.Number("dwReturn", dwReturn);
    out.Number("dwErrState", dwErrState);
    out.Line("result = " + HexText(s.kal->m_byLastResult, 2) + ", dwReturn = " + std::to_string(dwReturn) +
             ", dwErrState = " + HexText(dwErrState, 8));
    ReportPayload(*s.kal, out);
    // The exit status depends on dwReturn alone: a nonzero dwErrState still exits with kExitOk
    // when the call returned DS_CONTINUE.
    return dwReturn == vumo::link::DS_CONTINUE ? kExitOk : kExitFailure;
}

const RegisterCommand reg{{"alert", "0xCMD", "read one alert record and decode it", kNeedsPrinter, &RunAlert}};

} // namespace
} // namespace vumoctl
