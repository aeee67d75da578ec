// vumoctl queue JOBID: the printer's job queue (command 0x0503) with each job's id and state.
#include "tools/vumoctl/commands.h"

namespace vumoctl {
namespace {

int RunQueue(Session& s, const std::vector<std::string>& args, Output& out)
{
    long long jobId = 0;
    if (args.size() != 1 || !ParseNumber(args[0], 0, 0xFFFF, jobId))
        return UsageError("queue takes one job id (0 to 65535)");
    if (RefuseOnSpc(s, "job queue", out)) return kExitFailure;
    vumo::link::BYTE byCount = 0;
    const vumo::link::BYTE byRet = s.kal->QueryJobQueuedActive(vumo::link::WORD(jobId), &byCount, true);
    out.Number("result", byRet);
    out.Line("result = " + HexText(byRet, 2));
    if (byRet != vumo::link::KAL_OK) return kExitFailure;

    // Byte 0 is the number of entries; each entry is (not used, id high, id low, state).
    const vumo::link::BYTE* p = nullptr;
    vumo::link::DWORD n = 0;
    s.kal->GetResponseData(&p, &n);
    Json jobs = Json::array();
    const size_t count = n ? p[0] : 0;
    size_t listed = 0;
    for (size_t k = 0; k < count && 1 + 4 * k + 4 <= n; ++k, ++listed) {
        const unsigned id = unsigned(p[2 + 4 * k]) << 8 | p[3 + 4 * k];
        const unsigned state = p[4 + 4 * k];
        jobs.push_back({{"id", id}, {"state", state}});
        out.Line("job " + std::to_string(id) + ": state " + std::to_string(state) +
                 (state == 3 ? " (queued, active)" : ""));
    }
    out.Value("jobs", std::move(jobs));
    if (listed < count)
        out.Line("(the printer announced " + std::to_string(count) + " jobs, sent " + std::to_string(listed) + ")");
    return kExitOk;
}

const RegisterCommand reg{
    {"queue", "JOBID", "list the jobs the printer holds (job ids and states)", kNeedsPrinter, &RunQueue}};

} // namespace
} // namespace vumoctl
