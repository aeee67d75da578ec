// Benchmark (not a test): a kind-1 download of a 2 MiB image to printer-sim over a
// pseudo-terminal with the newer protocol (model 54, two-phase blocks), through the whole
// DownloadImage with its restart wait and check. Reports the wall time, the sum of the waits
// the protocol mandates (every sleep the download asks its clock for), the rest, and beside
// it a raw write of the same number of bytes to the same pseudo-terminal.
//   bench_fwupdater_download [MIB]      (default 2)
#include "bench/report.h"
#include "fwupdater/model/update_device.h"
#include "platform/wide_text.h"
#include "tests/support/sim_process.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace vumo::fwupdater;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The system clock, adding up every sleep asked of it.
class CountingClock final : public vumo::platform::IClock {
public:
    uint64_t NowMs() override { return vumo::platform::SystemClock().NowMs(); }
    void SleepMs(uint32_t ms) override
    {
        slept += ms;
        vumo::platform::SystemClock().SleepMs(ms);
    }
    vumo::platform::WallTime LocalNow() override { return vumo::platform::SystemClock().LocalNow(); }
    std::atomic<uint64_t> slept{0};
};

class OneDevice final : public vumo::platform::IDeviceEnum {
public:
    explicit OneDevice(std::string path) : path_(std::move(path)) { }
    uint32_t ListPrinterInterfaces(uint32_t, uint32_t, std::vector<vumo::platform::DeviceInterfaceSlot>& slots) override
    {
        vumo::platform::DeviceInterfaceSlot s;
        s.listed = true;
        s.instanceId = "USB\\VID_0D16&PID_000B\\BENCH";
        s.path = path_;
        s.active = true;
        slots.assign(1, s);
        return 0;
    }

private:
    std::string path_;
};

} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 2;
    const size_t size = mib << 20;
    const std::string dir = vumo::test::MakeTempDir("bench_fw_");
    const std::string pty = dir + "/printer";
    setenv("VUMO_LOCK_DIR", dir.c_str(), 1);

    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 31 + 7);
    const char header[] = {'V', 'M', ' ', 0x00, 0x0B, 0, 0, 0, 0, 0, 0, '9', '.', '9', '9'};
    std::copy(header, header + sizeof header, image.begin() + 0x1040);
    std::ofstream(dir + "/main.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(size));

    vumo::test::SimProcess sim;
    if (!sim.Start(PRINTER_SIM_PATH,
                   {"--model", "54", "--no-tcp", "--pty", pty, "--quiet", "--set", "restart-seconds=1"})) {
        std::fprintf(stderr, "bench_fwupdater_download: printer-sim did not start\n");
        std::filesystem::remove_all(dir);
        return 1;
    }

    CountingClock clock;
    OneDevice device(pty);
    CUpdateJob job;
    job.m_dwModelSN = job.m_dwOpenModelSN = 54;
    job.m_bNewProtocol = true;
    job.m_bQuiet = true;
    UpdateDeviceServices services;
    services.link.clock = &clock;
    services.link.deviceEnum = &device;
    CUpdateDevice ops(job, services);

    const auto t0 = Clock::now();
    const bool ok =
        ops.DownloadImage(54, 54, vumo::platform::Utf8ToWide(dir + "/main.bin"), L"", 0, 0, IMAGE_KIND_MAIN);
    const double wall = Seconds(t0);
    const double waits = double(clock.slept) / 1000.0;
    const std::string summary = sim.Control("maint");

    // The same number of bytes written raw to the same pseudo-terminal (zeros: the printer
    // skips them as padding), in blocks of the download's size.
    double raw = 0;
    {
        const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
        std::vector<uint8_t> zeros(0xFC00, 0);
        const auto r0 = Clock::now();
        size_t left = size;
        while (fd >= 0 && left > 0) {
            const ssize_t n = write(fd, zeros.data(), std::min(left, zeros.size()));
            if (n <= 0) break;
            left -= size_t(n);
        }
        raw = Seconds(r0);
        if (fd >= 0) close(fd);
    }
    sim.Stop();
    std::filesystem::remove_all(dir);

    std::printf("download of %zu MiB: %s, printer: %s\n", mib, ok ? "ok" : "FAILED", summary.c_str());
    std::printf("wall %.3f s, mandated waits %.3f s, rest %.3f s, raw write %.3f s\n", wall, waits, wall - waits, raw);
    vumo::bench::Report("fwupdater_download", "wall", wall, "s");
    vumo::bench::Report("fwupdater_download", "mandated_waits", waits, "s");
    vumo::bench::Report("fwupdater_download", "transfer_and_exchanges", wall - waits, "s", "raw_write", raw);
    return ok ? 0 : 1;
}
