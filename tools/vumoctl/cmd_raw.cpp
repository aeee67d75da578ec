// vumoctl raw 0xCMD [BYTE...]: sends one command with the given parameter bytes (an Spc
// command with that data on the Spc models) and shows the response payload.
#include "tools/vumoctl/commands.h"

#include "link/cmd_frame.h"
#include "link/wifi_cmd.h"

namespace vumoctl {
namespace {

using namespace vumo::link;

// Sends one command of the caller's choice and shows the result byte and the response payload. The
// model, the number of parameters and the channel select which CKalCmd call or hand-built frame
// carries it; every route leaves its result in byRet, which also decides the exit status.
int RunRaw(Session& s, const std::vector<std::string>& args, Output& out)
{
    long long cmd = 0;
    if (args.empty() || !ParseNumber(args[0], 0, 0xFFFF, cmd))
        return UsageError("raw takes a command code and parameter bytes");
    std::vector<BYTE> params;
    for (size_t i = 1; i < args.size(); ++i) {
        long long b = 0;
        if (!ParseNumber(args[i], 0, 255, b)) return UsageError("raw: parameter '" + args[i] + "' is not a byte");
        params.push_back(BYTE(b));
    }
    // The Spc call takes the count as a WORD; this limit (65520) keeps the cast from wrapping.
    if (params.size() > 0xFFF0) return UsageError("raw: too many parameter bytes");
    CKalCmd& k = *s.kal;
    const WORD wCmd = WORD(cmd);
    BYTE byRet;
    if (IsSpcModel(s.link->m_dwModelSN)) {
        byRet = k.DoCommandSpc(wCmd, params.data(), WORD(params.size()));
    } else if (params.empty()) {
        byRet = k.DoCommand0(wCmd, true);
    } else if (params.size() == 1) {
        byRet = k.DoCommand1(wCmd, params[0]);
    } else if (k.m_bWifi) {
        // Counts 0 and 1 were handled above for both channels, so only 3 is left here.
        if (params.size() != 3) return UsageError("raw over the WiFi channel takes 0, 1 or 3 parameter bytes");
        byRet = k.WifiCmd()->DoKalCmd3(wCmd, params[0], params[1], params[2]);
        // The exchange ran on the WifiCmd object, while ReportPayload is given k.
        k.CopyWifiExchange();
    } else {
        const std::vector<BYTE> frame = BuildStdFrame(wCmd, FRAME_FLAG_RESPONSE, params.data(), params.size());
        // Held across write and read so that both belong to one exchange. Nothing may return
        // before the release.
        s.link->WaitIORight();
        byRet = k.SendCommand(frame.data(), DWORD(frame.size()), nullptr, 0, false);
        if (byRet == LINK_WRITE_OK) byRet = k.GetResponse();
        s.link->ReleaseIORight();
    }
    out.Number("result", byRet);
    out.Line("result = " + HexText(byRet, 2));
    ReportPayload(k, out);
    return byRet == KAL_OK ? kExitOk : kExitFailure;
}

const RegisterCommand reg{
    {"raw", "0xCMD [BYTE...]", "send one command with parameter bytes and show the reply", kNeedsPrinter, &RunRaw}};

} // namespace
} // namespace vumoctl
