// Benchmark (not a test): exchanges per second of DoCommand0(0x0400) against printer-sim over
// loopback, and the time to send a 16 MiB block stream with SendCommand, each beside a raw
// socket doing the same bytes in the same run.
//   proto_bench [EXCHANGES]      (default 5000)
#include "bench/report.h"
#include "link/cmd_frame.h"
#include "link/kal_cmd.h"
#include "tests/support/sim_process.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace vumo::link;
using Clock = std::chrono::steady_clock;

namespace {

constexpr DWORD kBlock = 32768;
// 16 MiB is a whole number of blocks (512 of 32768 bytes), so the send loops need no short last
// block.
constexpr DWORD kStream = 16u << 20;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int RawConnect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    int one = 1;
    // Without TCP_NODELAY the kernel may hold back a small frame until earlier data is
    // acknowledged, which would distort the exchange rate.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Sends one frame and waits for a reply of known length, which must fit the 64-byte buffer. The
// reply's bytes are counted but not examined.
bool RawExchange(int fd, const std::vector<BYTE>& frame, size_t replyLen)
{
    if (send(fd, frame.data(), frame.size(), 0) != ssize_t(frame.size())) return false;
    BYTE buf[64];
    size_t got = 0;
    while (got < replyLen) {
        // A reply may arrive in pieces. Asking only for the missing bytes keeps the read from
        // running into a later reply.
        ssize_t n = recv(fd, buf + got, replyLen - got, 0);
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// The length field is big-endian and counts the flag byte, the two command bytes and the data: 3 +
// 32768 = 32771 = 0x8003, sent as 0x80, 0x03. The block itself is sent separately after these six
// bytes.
std::vector<BYTE> BlockHeader()
{
    const DWORD len = 3 + kBlock;
    return {FRAME_LEAD,         BYTE(len >> 8), BYTE(len), FRAME_FLAG_NO_RESPONSE, BYTE(CMD_DATA_8308 >> 8),
            BYTE(CMD_DATA_8308)};
}

} // namespace

int main(int argc, char** argv)
{
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 5000;
    vumo::test::SimProcess sim;
    if (!sim.Start(PRINTER_SIM_PATH, {"--model", "35"})) {
        std::fprintf(stderr, "proto_bench: printer-sim did not start\n");
        return 1;
    }
    const std::string address = "127.0.0.1:" + std::to_string(sim.Port());
    // The raw baseline sends a frame built from the same arguments that DoCommand0 gets below, so
    // both sides ask the same question.
    const std::vector<BYTE> status = BuildCommand0Frame(RDS_RSS, true);
    const std::vector<BYTE> header = BlockHeader();
    std::vector<BYTE> block(kBlock, 0x5A);

    // Raw socket baselines.
    int fd = RawConnect(sim.Port());
    auto t = Clock::now();
    for (int i = 0; i < exchanges; ++i)
        if (!RawExchange(fd, status, 9)) return 1;
    const double rawExchange = Seconds(t);
    t = Clock::now();
    for (DWORD sent = 0; sent < kStream; sent += kBlock) {
        send(fd, header.data(), header.size(), 0);
        for (size_t off = 0; off < block.size();)
            off += size_t(std::max<ssize_t>(0, send(fd, block.data() + off, block.size() - off, 0)));
    }
    RawExchange(fd, status, 9); // the printer has taken every block when it answers
    const double rawStream = Seconds(t);
    close(fd);

    // The same through CUsbLink and CKalCmd (I/O right, logging off).
    CUsbLink link(nullptr, nullptr, "");
    if (link.OpenPrinterLink(address.c_str()) != 0) return 1;
    // Matches the model that printer-sim was started with.
    link.m_dwModelSN = 35;
    CKalCmd kal(&link);
    t = Clock::now();
    for (int i = 0; i < exchanges; ++i)
        if (kal.DoCommand0(RDS_RSS, true) != KAL_OK) return 1;
    const double kalExchange = Seconds(t);
    t = Clock::now();
    for (DWORD sent = 0; sent < kStream; sent += kBlock)
        if (kal.SendCommand(header.data(), DWORD(header.size()), block.data(), kBlock, true) != LINK_WRITE_OK) return 1;
    // This closing exchange mirrors the raw run: both stream times end when the printer has
    // answered after the last block, not when the last send returns.
    kal.DoCommand0(RDS_RSS, true);
    const double kalStream = Seconds(t);

    std::printf("exchanges of 0x0400 (%d):   raw socket %8.0f/s   DoCommand0 %8.0f/s\n", exchanges,
                exchanges / rawExchange, exchanges / kalExchange);
    std::printf("16 MiB in %u-byte blocks:    raw socket %8.1f ms  SendCommand %8.1f ms\n", unsigned(kBlock),
                rawStream * 1000, kalStream * 1000);
    std::printf("printer-sim: %s\n", sim.Control("stats").c_str());
    // The two ratios read in opposite directions. For exchanges per second, 0.5 means half the
    // speed of the raw socket; for the stream time in ms, 2.0 means the same thing.
    vumo::bench::Report("proto", "DoCommand0_exchanges", exchanges / kalExchange, "1/s", "raw_socket",
                        exchanges / rawExchange);
    vumo::bench::Report("proto", "SendCommand_16MiB", kalStream * 1000, "ms", "raw_socket", rawStream * 1000);
    return 0;
}
