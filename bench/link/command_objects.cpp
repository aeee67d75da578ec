// Benchmark (not a test): command objects created and destroyed per second, as every flow
// link creates them: a CKalCmd (two 256 KiB buffers) and a WiFi channel (a 16 MiB send
// buffer and a 256 KiB response buffer), beside the same buffers made as zero-filled
// vectors in the same run.
//   command_objects [COUNT]      (default 2000)
#include "bench/report.h"
#include "link/kal_cmd.h"
#include "link/wifi_cmd.h"

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace vumo::link;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    volatile BYTE sink = 0;

    auto t = Clock::now();
    for (int i = 0; i < count; ++i) {
        CKalCmd kal(nullptr);
        CWifiCmd wifi(nullptr);
        sink = BYTE(sink + kal.m_RspBuf[7] + wifi.SentBytes()[9]);
    }
    const double objects = Seconds(t);

    t = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::vector<BYTE> send(KAL_BUFFER_SIZE, 0), rsp(KAL_BUFFER_SIZE, 0);
        std::vector<BYTE> wifiSend(WIFI_SEND_BUFFER_INITIAL, 0), wifiRsp(KAL_BUFFER_SIZE, 0);
        sink = BYTE(sink + rsp[7] + wifiSend[9] + send[1] + wifiRsp[2]);
    }
    const double vectors = Seconds(t);

    std::printf("%d command objects (CKalCmd + CWifiCmd): %.3f s; zero-filled vectors of the same sizes: %.3f s\n",
                count, objects, vectors);
    vumo::bench::Report("link", "command_objects_created", count / objects, "1/s", "zeroed_vectors", count / vectors);
    return sink == 0xFFFF ? 1 : 0;
}
