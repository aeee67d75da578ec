// vumoctl wait-busy: waits (250 ms steps) until the printer is no longer busy.
#include "tools/vumoctl/commands.h"

namespace vumoctl {
namespace {

int RunWaitBusy(Session& s, const std::vector<std::string>& args, Output& out)
{
    if (!args.empty()) return UsageError("wait-busy takes no arguments");
    const vumo::link::BYTE byRet = s.kal->WaitBusy(250, false, true);
    out.Number("result", byRet);
    out.Line(byRet == 1 ? "not busy" : "result = " + HexText(byRet, 2));
    return byRet == 1 ? kExitOk : kExitFailure;
}

const RegisterCommand reg{{"wait-busy", "", "wait until the printer is no longer busy", kNeedsPrinter, &RunWaitBusy}};

} // namespace
} // namespace vumoctl
