// vumoctl version: the firmware version with its region suffix.
#include "tools/vumoctl/commands.h"

namespace vumoctl {
namespace {

// Reads the firmware version into a zeroed buffer, so a call that fails without writing prints an
// empty string, and reports it with the result byte, which alone decides the exit status once the
// arguments are accepted.
int RunVersion(Session& s, const std::vector<std::string>& args, Output& out)
{
    if (!args.empty()) return UsageError("version takes no arguments");
    char szVersion[256] = {};
    const vumo::link::BYTE byRet = s.kal->GetFirmwareVersion(szVersion, sizeof szVersion);
    out.Number("result", byRet);
    out.String("version", szVersion);
    out.Line("result = " + HexText(byRet, 2) + ", version = \"" + szVersion + "\"");
    return byRet == vumo::link::KAL_OK ? kExitOk : kExitFailure;
}

const RegisterCommand reg{{"version", "", "read the firmware version", kNeedsPrinter, &RunVersion}};

} // namespace
} // namespace vumoctl
