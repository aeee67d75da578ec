// Throughput of CUsbLink::WriteData over loopback TCP against a plain socket write loop of
// the same bytes and chunk size, both to a sink that reads and discards. Prints both rates
// and their ratio. Not a test: scripts/bench runs it (bench_link_throughput [MiB] [rounds]).
#include "bench/report.h"
#include "link/usb_link.h"
#include "tests/support/link_tcp_peer.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vumo;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The plain loop: connect, then send chunk after chunk until everything went out.
double PlainLoop(uint16_t port, const std::vector<uint8_t>& data, uint32_t chunk)
{
    // Creating, connecting and closing the socket stay outside the timed span, which covers the
    // send loop alone. A failure returns -1, which no real duration can be, and main stops on it.
    auto sock = platform::CreateTcpSocket();
    if (sock->Connect("127.0.0.1", port, 5000) != 0) return -1;
    const auto t0 = Clock::now();
    size_t off = 0;
    while (off < data.size()) {
        uint32_t err = 0;
        // The last chunk may be shorter, so the length is capped at what is left.
        const uint32_t len = uint32_t(std::min<size_t>(chunk, data.size() - off));
        const int32_t n = sock->Send(data.data() + off, len, err);
        if (n <= 0) return -1;
        // Send may take fewer bytes than offered, so the offset moves by n and the next pass
        // offers the remainder.
        off += size_t(n);
    }
    const double s = Seconds(t0);
    sock->Close();
    return s;
}

// The same transfer through the link. Opening it is left out of the time, as connecting is in
// PlainLoop.
double LinkWrite(uint16_t port, const std::vector<uint8_t>& data)
{
    link::LinkServices services;
    // This factory returns no mutex and error 0, so it creates no named lock for the benchmark.
    services.namedMutexes = [](const std::string&, uint32_t& e) -> std::unique_ptr<platform::INamedMutex> {
        e = 0;
        return nullptr;
    };
    link::CUsbLink usb(nullptr, nullptr, "", services);
    usb.m_bUseTcpip = 1;
    link::CopyLinkText(usb.m_szIP, "127.0.0.1");
    usb.m_nPort = port;
    if (usb.OpenUsb() != 0) return -1;
    const auto t0 = Clock::now();
    uint32_t written = 0;
    const uint8_t r = usb.WriteData(data.data(), uint32_t(data.size()), written);
    const double s = Seconds(t0);
    // An OK result with a short count also fails, since its time would belong to fewer bytes.
    if (r != link::LINK_WRITE_OK || written != data.size()) return -1;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<uint8_t> data(mib << 20);
    // A repeating 256-byte pattern: 7, 38, 69 and so on, modulo 256.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    const uint32_t chunk = link::DEFAULT_MAX_TRANSFER;

    test::TcpPeer sink([](int fd, test::TcpPeer& peer) { test::TcpPeer::Drain(fd, peer); });
    double bestPlain = 1e9, bestLink = 1e9;
    // Both ways run in every round, so a drift in machine load touches both, and the shortest time
    // of each is kept.
    for (int i = 0; i < rounds; ++i) {
        const double p = PlainLoop(sink.Port(), data, chunk);
        const double l = LinkWrite(sink.Port(), data);
        if (p < 0 || l < 0) {
            std::fprintf(stderr, "transfer failed in round %d\n", i + 1);
            return 1;
        }
        bestPlain = std::min(bestPlain, p);
        bestLink = std::min(bestLink, l);
    }
    const double mb = double(data.size()) / (1 << 20);
    // The shortest time gives the highest rate: 16 MiB in 0.01 s is 1600 MiB/s. A ratio above 1
    // means the link was faster.
    const double plainRate = mb / bestPlain, linkRate = mb / bestLink;
    std::printf("bytes: %zu MiB in chunks of %u bytes, best of %d rounds\n", mib, chunk, rounds);
    std::printf("plain socket loop:   %10.1f MiB/s\n", plainRate);
    std::printf("CUsbLink::WriteData: %10.1f MiB/s\n", linkRate);
    std::printf("ratio (link/plain):  %10.3f\n", linkRate / plainRate);
    bench::Report("link_throughput", "WriteData", linkRate, "MiB/s", "plain_socket_loop", plainRate);
    return 0;
}
