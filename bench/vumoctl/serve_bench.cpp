// vumoctl serve under load: requests per second and the 99th-percentile latency of
// GET /api/v1/printers with 50 printers and 100 concurrent keep-alive clients, side by side
// with the floor: the same HTTP library (libmicrohttpd, one epoll thread) answering every
// request with one fixed body of the same size. The printers are polled meanwhile at their
// interval (a poll that answers at once), so the publication runs as it does in service.
#include "bench/report.h"
#include "tools/vumoctl/http_server.h"
#include "tools/vumoctl/serve_routes.h"
#include "tools/vumoctl/serve_state.h"

#include <microhttpd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vumoctl::serve;
using Clock = std::chrono::steady_clock;

constexpr int kPrinters = 50;
constexpr int kClients = 100;
constexpr int kSeconds = 4;

// Result of one Run. The latencies come only from complete answers; errors counts clients that
// gave up, at most one each, since a client stops at its first failed exchange.
struct Load {
    double rps = 0, p99Ms = 0, p50Ms = 0;
    size_t bodyBytes = 0;
    long errors = 0;
};

// Returns a connected blocking socket on the loopback address, which the caller closes, or -1 with
// nothing left open.
int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        close(fd);
        return -1;
    }
    // Without this, Nagle's algorithm may hold back a small segment until earlier data is
    // acknowledged, which would add to the latencies.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One keep-alive request and its whole answer (Content-Length framed); the body size or -1.
long Exchange(int fd, const std::string& request, std::string& buf)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole benchmark.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return -1;
    buf.clear();
    // need stays npos until the blank line after the headers has arrived, and is then the full
    // length of the answer.
    size_t need = std::string::npos, head = 0;
    char chunk[65536];
    for (;;) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return -1;
        buf.append(chunk, size_t(n));
        if (need == std::string::npos) {
            head = buf.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            const size_t cl = buf.find("Content-Length: ");
            // A match past head lies in the body and does not count as a header.
            if (cl == std::string::npos || cl > head) return -1;
            // The 4 is the blank line's "\r\n\r\n", the 16 the length of "Content-Length: ". With
            // head = 120 and a length of 5000, need is 5124, and the return below gives back 5000.
            need = head + 4 + std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
        }
        if (buf.size() >= need) return long(need - head - 4);
    }
}

// Loads one server: every client thread holds one connection and sends its next request only after
// the previous answer is complete, so at most kClients requests are outstanding.
Load Run(uint16_t port)
{
    const std::string request = "GET /api/v1/printers HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::atomic<bool> go{false}, stop{false};
    std::atomic<long> errors{0};
    std::atomic<size_t> body{0};
    // One list per client, so recording needs no lock. The outer vector keeps its size while the
    // threads run, and the lists are read only after the joins.
    std::vector<std::vector<double>> lat(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
            const int fd = Connect(port);
            std::string buf;
            while (!go) std::this_thread::yield();
            // stop is looked at between exchanges, so a request already sent is still finished and
            // counted.
            while (!stop && fd >= 0) {
                const auto t0 = Clock::now();
                const long n = Exchange(fd, request, buf);
                if (n < 0) {
                    ++errors;
                    break;
                }
                body = size_t(n);
                lat[size_t(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            if (fd >= 0) close(fd);
        });
    // Gives the threads time to connect, so that connection set-up stays mostly outside the
    // measured time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t0 = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    stop = true;
    for (auto& t : threads) t.join();
    // Taken after the joins, because the requests finished after stop are in the count too.
    const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Load r;
    r.rps = double(all.size()) / sec;
    // In the sorted list, 1000 samples give index 990.
    r.p99Ms = all.empty() ? 0 : all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    r.p50Ms = all.empty() ? 0 : all[all.size() / 2];
    r.bodyBytes = body;
    r.errors = errors;
    return r;
}

// The floor: the library alone, one response object made once and handed out for every
// request, on the same kind of thread (one, epoll).
MHD_Result FloorAnswer(void* cls, MHD_Connection* c, const char*, const char*, const char*, const char*, size_t*,
                       void** reqCls)
{
    // Only the address serves, as a non-null mark; the value is never used, so all connections can
    // share it.
    static int seen;
    if (!*reqCls) {
        *reqCls = &seen;
        // libmicrohttpd calls the handler first with the headers alone. Returning without an
        // answer lets it go on, and the next call for the same request queues the response.
        return MHD_YES;
    }
    return MHD_queue_response(c, MHD_HTTP_OK, static_cast<MHD_Response*>(cls));
}

} // namespace

int main()
{
    // 50 printers, each polled every 2 s by a poll that answers at once.
    HubOptions ho;
    ho.run = "1";
    ho.watch.usb = false;
    ho.watch.intervalMs = 2000;
    for (int i = 0; i < kPrinters; ++i) {
        vumoctl::watch::Target t;
        std::string error;
        vumoctl::watch::ParseAddress("10.1.0." + std::to_string(i + 1) + ":9100/35", t, error);
        ho.watch.fixed.push_back(t);
    }
    // Declared before the hub, whose poller refers to it, so it is destroyed after the hub.
    std::atomic<long> polls{0};
    ho.watch.poller = [&polls](const vumoctl::watch::Target&, const vumoctl::watch::PollOptions&) {
        ++polls;
        vumoctl::watch::Reading r;
        r.state = vumoctl::watch::State::Ready;
        r.firmware = "2.05 GB";
        r.hasCounter = true;
        r.counter = 12345;
        r.hasJobs = true;
        r.jobs = 0;
        return r;
    };
    StateHub hub(ho);
    hub.Start(nullptr);
    // The sample body below is taken from the current publication, so all printers must be in it
    // first.
    while (hub.Current()->printers.size() < size_t(kPrinters) || hub.Events().LastSeq() < uint64_t(kPrinters))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    SiteState st;
    // These callbacks and the events pointer refer to the hub itself, so it must outlive the
    // server's last request.
    st.documents = [&hub] { return hub.Current(); };
    st.events = &hub.Events();
    st.msSinceLoop = [&hub] { return hub.MsSinceLoop(); };
    st.nowMs = [] { return uint64_t(0); };
    const SiteOptions site;
    HttpServer server;
    ListenAddress at;
    // Port 0 lets the system pick a free port; server.Port() gives it for the run.
    at.port = 0;
    std::string error;
    HttpLimits limits;
    if (!server.Start(
            at, limits, [st, site](const HttpRequest& rq) { return Respond(rq, site, st); }, error)) {
        std::fprintf(stderr, "serve: %s\n", error.c_str());
        return 1;
    }

    // The floor's body: as long as what serve answers (the array and its line end).
    const std::string sample = hub.Current()->printersJson + "\n";
    // MHD_RESPMEM_PERSISTENT makes the library use this buffer without copying it, so it must stay
    // unchanged while the response exists.
    static std::string fixed(sample.size(), 'x');
    MHD_Response* resp = MHD_create_response_from_buffer(fixed.size(), fixed.data(), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    MHD_Daemon* floor = MHD_start_daemon(MHD_USE_EPOLL_INTERNALLY, 0, nullptr, nullptr, &FloorAnswer, resp,
                                         MHD_OPTION_CONNECTION_LIMIT, 2048u, MHD_OPTION_END);
    if (!floor) {
        std::fprintf(stderr, "floor: cannot start\n");
        return 1;
    }
    const uint16_t floorPort = MHD_get_daemon_info(floor, MHD_DAEMON_INFO_BIND_PORT)->port;

    const long pollsBefore = polls;
    // The runs follow one another, so the two servers never share the load. The hub polls during
    // both: 50 printers every 2 s make about 200 polls in 8 s.
    const Load a = Run(floorPort);
    const Load b = Run(server.Port());
    const long pollsDuring = polls - pollsBefore;
    // The daemon stops before its response is released, and the server before the hub its handler
    // reads.
    MHD_stop_daemon(floor);
    MHD_destroy_response(resp);
    server.Stop();
    hub.Stop();

    std::printf("GET /api/v1/printers, %d printers, %d keep-alive clients, %d s each\n", kPrinters, kClients, kSeconds);
    std::printf("  floor (fixed %zu-byte body): %8.0f req/s  p50 %.2f ms  p99 %.2f ms  errors %ld\n", a.bodyBytes,
                a.rps, a.p50Ms, a.p99Ms, a.errors);
    std::printf("  serve (%zu-byte body):       %8.0f req/s  p50 %.2f ms  p99 %.2f ms  errors %ld\n", b.bodyBytes,
                b.rps, b.p50Ms, b.p99Ms, b.errors);
    std::printf("  ratio %.2f (target at least 0.80); polls meanwhile %ld (%d printers every 2 s)\n", b.rps / a.rps,
                pollsDuring, kPrinters);
    vumo::bench::Report("vumoctl_serve", "printers_rps", b.rps, "req/s", "fixed_body", a.rps);
    // For latency a ratio above 1 means serve is slower than the floor; for the request rate
    // above, it means faster.
    vumo::bench::Report("vumoctl_serve", "printers_p99", b.p99Ms, "ms", "fixed_body", a.p99Ms);
    // Unequal body sizes fail the run because the floor would then not be comparable. The 0.80
    // target is only printed and does not affect the exit code.
    return b.errors || a.errors || b.bodyBytes != a.bodyBytes ? 1 : 0;
}
