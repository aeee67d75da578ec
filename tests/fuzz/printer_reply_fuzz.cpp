// Fuzz target of the error flow's readers of printer replies: any bytes as the job queue
// reply (command 0x0503) and as the ribbon information reply (command 0x040A). Nothing is
// read beyond the reply; the jobs found are exactly the whole 4-byte entries announced.
#include "statusmon/model/device_error_flow.h"
#include <algorithm>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumo::statusmon;
    // A copy of exactly `size` bytes, so that a read past its end is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::copy(data, data + size, copy.get());

    const JobQueue q = ReadJobQueue(size ? copy.get() : nullptr, size);
    const size_t whole = size ? (size - 1) / 4 : 0;
    const size_t expect = size ? std::min<size_t>(copy[0], whole) : 0;
    if (q.jobs.size() != expect || q.nAnnounced != (size ? copy[0] : 0u)) std::abort();
    for (size_t k = 0; k < q.jobs.size(); ++k)
        if (q.jobs[k].wJobId != (copy[2 + 4 * k] << 8 | copy[3 + 4 * k]) || q.jobs[k].byState != copy[4 + 4 * k])
            std::abort();

    uint8_t type = 0xA5;
    const bool mapped = RibbonTypeFromReply(size ? copy.get() : nullptr, size, type);
    if (!mapped && type != 0xA5) std::abort();
    if (mapped && type != 1 && type != 2 && type != 4 && type != 8 && type != 128) std::abort();
    if (mapped && size < 6) std::abort();
    return 0;
}
