// Fuzz target of printer-sim's fault plan: any text as a fault spec of its control channel, the
// rule counting frames, and any bytes as a reply to garble. A refused spec leaves the plan
// empty; a reply is never garbled longer than it was.
#include "tools/printer-sim/sim_faults.h"
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumo::sim;
    const std::string spec(reinterpret_cast<const char*>(data), size);
    FaultPlan plan;
    std::string error;
    const bool added = plan.Add(spec, error);
    if (added != error.empty()) std::abort();
    for (long frame = 0; frame < 8; ++frame)
        plan.OnFrame(frame & 1 ? 0x0400 : long(data[0 % (size ? size : 1)]), 1000u * uint64_t(frame));
    if (!added && (plan.Fired() != 0 || plan.Describe() != "ok")) std::abort();

    for (const Garble g : {Garble::Short, Garble::Lead, Garble::Length, Garble::Random}) {
        std::vector<uint8_t> reply(data, data + size);
        GarbleReply(g, reply);
        if (reply.size() > size) std::abort();
    }
    return 0;
}
