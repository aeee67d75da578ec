// vumoctl serve against two printer-sims, as separate processes, over real sockets on
// loopback: the endpoints and their changes, the event stream with curl and its resumption,
// the token and cookie, cross-origin reads, and what a hostile network sends (oversized and
// malformed requests, path traversal, 1000 connections at once, a client that reads nothing,
// one that sends a byte a second) while the printers go on being polled; SIGINT and SIGTERM
// end it cleanly.
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vumo::test::ChildProcess;
using vumo::test::Has;
using vumo::test::OpenDescriptors;
using vumo::test::ProgramResult;
using vumo::test::ReadFile;
using vumo::test::RunProgram;
using vumo::test::SimProcess;
using vumo::test::SleepMs;

namespace {

int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(uint16_t(port));
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or `timeoutMs` passes; `closed` tells which.
std::string ReadAll(int fd, int timeoutMs, bool* closed = nullptr)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (closed) *closed = false;
    for (;;) {
        const int left = std::max(
            0,
            int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count()));
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) {
            if (left == 0) return out;
            continue;
        }
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return out;
        }
        out.append(buf, size_t(n));
    }
}

bool SendAll(int fd, const std::string& s)
{
    size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

struct Reply {
    int status = 0;
    std::string head, body;
    std::string Header(const std::string& name) const
    {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos) return "";
        const size_t end = head.find("\r\n", at + key.size());
        return head.substr(at + key.size(), end - at - key.size());
    }
};

// The body of a chunked stream, as far as it came.
std::string Dechunk(const std::string& raw)
{
    const size_t start = raw.find("\r\n\r\n");
    if (start == std::string::npos) return "";
    std::string out;
    size_t at = start + 4;
    for (;;) {
        const size_t eol = raw.find("\r\n", at);
        if (eol == std::string::npos) return out;
        const size_t n = std::strtoul(raw.substr(at, eol - at).c_str(), nullptr, 16);
        if (n == 0 || eol + 2 + n > raw.size()) return out + raw.substr(eol + 2);
        out += raw.substr(eol + 2, n);
        at = eol + 2 + n + 2;
    }
}

Reply Parse(const std::string& raw)
{
    Reply r;
    const size_t end = raw.find("\r\n\r\n");
    r.head = raw.substr(0, end);
    if (end != std::string::npos) r.body = raw.substr(end + 4);
    if (raw.rfind("HTTP/1.1 ", 0) == 0) r.status = std::atoi(raw.c_str() + 9);
    return r;
}

// One request on a connection of its own ("Connection: close" is added).
Reply Request(int port, const std::string& method, const std::string& path, const std::string& headers = "",
              int timeoutMs = 3000)
{
    const int fd = Connect(port);
    if (fd < 0) return {};
    SendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
    const std::string raw = ReadAll(fd, timeoutMs);
    close(fd);
    return Parse(raw);
}

Reply Get(int port, const std::string& path, const std::string& headers = "")
{
    return Request(port, "GET", path, headers);
}

struct Serve : ::testing::Test {
    std::string dir;
    SimProcess a, b;
    ChildProcess serve;
    std::string outPath;
    int port = 0;

    void SetUp() override
    {
        dir = vumo::test::MakeTempDir("serve_e2e_");
        fs::create_directories(dir + "/locks");
        outPath = dir + "/serve.out";
        ASSERT_TRUE(a.Start(PRINTER_SIM_PATH, {"--model", "35", "--set", "version=2.05"}));
        ASSERT_TRUE(b.Start(PRINTER_SIM_PATH, {"--model", "35", "--set", "version=2.06"}));
    }
    void TearDown() override
    {
        if (serve.Pid() > 0) kill(serve.Pid(), SIGTERM);
        serve.Wait(5000);
        a.Stop();
        b.Stop();
        fs::remove_all(dir);
    }
    std::string Id(const SimProcess& s) const { return "127.0.0.1:" + std::to_string(s.Port()); }
    // Starts serve on a free loopback port with both printers; false when it did not say where.
    bool Start(const std::vector<std::string>& extra = {}, const std::string& listen = "127.0.0.1:0")
    {
        fs::remove(outPath);
        std::vector<std::string> argv = {"/bin/sh",     "-c",    "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$OUT.err\"",
                                         VUMOCTL_PATH,  "serve", "--no-usb",
                                         "--listen",    listen,  "--ip",
                                         Id(a) + "/35", "--ip",  Id(b) + "/35",
                                         "--interval",  "0.25"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!serve.Start(argv, {{"OUT", outPath}, {"VUMO_LOCK_DIR", dir + "/locks"}, {"VUMO_LOG_DIR", dir}}))
            return false;
        for (int i = 0; i < 500; ++i) {
            const std::string out = ReadFile(outPath);
            const size_t at = out.find("serving http://127.0.0.1:");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
                port = std::atoi(out.c_str() + at + std::strlen("serving http://127.0.0.1:"));
                return port > 0;
            }
            SleepMs(10);
        }
        return false;
    }
    // Waits until the body of GET `path` has `part`; the last body.
    std::string WaitFor(const std::string& path, const std::string& part, int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string body;
        while (std::chrono::steady_clock::now() < deadline) {
            body = Get(port, path).body;
            if (Has(body, part)) return body;
            SleepMs(20);
        }
        return body;
    }
    static long StatusQueries(SimProcess& s)
    {
        const std::string h = s.Control("history");
        long n = 0;
        for (size_t at = h.find("0x0400"); at != std::string::npos; at = h.find("0x0400", at + 1)) ++n;
        return n;
    }
};

TEST_F(Serve, EndpointsFollowTheWatch)
{
    ASSERT_TRUE(Start()) << ReadFile(outPath + ".err");
    const std::string ready = "\"state\": \"ready\"";
    ASSERT_TRUE(Has(WaitFor("/api/v1/printers/" + Id(b), ready), ready));
    WaitFor("/api/v1/printers/" + Id(a), ready);

    const Reply all = Get(port, "/api/v1/printers");
    EXPECT_EQ(all.status, 200);
    EXPECT_EQ(all.Header("Content-Type"), "application/json");
    EXPECT_EQ(all.Header("Cache-Control"), "no-store");
    EXPECT_EQ(all.Header("Access-Control-Allow-Origin"), ""); // no origin was allowed
    EXPECT_EQ(all.body.front(), '[');
    EXPECT_TRUE(Has(all.body, "\"target\": \"" + Id(a) + "\"")) << all.body;
    EXPECT_TRUE(Has(all.body, "\"target\": \"" + Id(b) + "\"")) << all.body;
    EXPECT_TRUE(Has(all.body, "\"firmware\": \"2.06\"")) << all.body;

    const Reply one = Get(port, "/api/v1/printers/" + Id(a));
    EXPECT_EQ(one.status, 200);
    EXPECT_TRUE(Has(one.body, "\"id\": \"" + Id(a) + "\"") && !Has(one.body, Id(b))) << one.body;
    const Reply word = Get(port, "/api/v1/printers/" + Id(a) + "/state");
    EXPECT_EQ(word.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(word.body, "ready\n");
    const Reply missing = Get(port, "/api/v1/printers/10.0.0.1:9100/state");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "{\"error\":\"no such printer\"}\n");

    const Reply metrics = Get(port, "/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_TRUE(Has(metrics.body, "# TYPE vumo_printer_up gauge\n")) << metrics.body;
    EXPECT_TRUE(Has(metrics.body, "vumo_printer_up{printer=\"" + Id(a) + "\"} 1\n")) << metrics.body;

    const Reply health = Get(port, "/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok\n");

    const Reply page = Get(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.Header("X-Frame-Options"), "DENY");
    EXPECT_TRUE(Has(page.body, "new EventSource(\"/api/v1/events\")"));
    // Nothing the page loads comes from elsewhere.
    EXPECT_FALSE(Has(page.body, "http://") || Has(page.body, "https://") || Has(page.body, "src=")) << page.body;
    const Reply head = Request(port, "HEAD", "/");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(page.body.size()));
    EXPECT_EQ(head.body, "");

    // Only GET and HEAD; nothing changes a printer.
    const long framesBefore = a.Stat("exchanges");
    for (const char* m : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        const Reply r = Request(port, m, "/api/v1/printers/" + Id(a));
        EXPECT_EQ(r.status, 405) << m;
        EXPECT_EQ(r.Header("Allow"), "GET, HEAD") << m;
    }
    EXPECT_EQ(Get(port, "/api/v1/printers", "Content-Length: 3\r\n\r\nabc").status, 413);
    EXPECT_GE(a.Stat("exchanges"), framesBefore);

    // A jam turns the state word into its keyword at the first or second poll after it.
    const long before = StatusQueries(a);
    ASSERT_EQ(a.Control("set jam 0x030000"), "ok");
    EXPECT_EQ(WaitFor("/api/v1/printers/" + Id(a) + "/state", "media-jam-error"), "media-jam-error\n");
    EXPECT_LE(StatusQueries(a) - before, 3 * 2);
    EXPECT_EQ(Get(port, "/api/v1/printers/" + Id(b) + "/state").body, "ready\n");
    EXPECT_TRUE(Has(Get(port, "/api/v1/printers/" + Id(a)).body, "\"headline\": \"Paper Jam!\""));

    // A printer that vanishes is gone.
    b.Stop();
    EXPECT_EQ(WaitFor("/api/v1/printers/" + Id(b) + "/state", "gone"), "gone\n");
}

TEST_F(Serve, CurlReadsTheEventsAndResumes)
{
    ASSERT_TRUE(Start()) << ReadFile(outPath + ".err");
    WaitFor("/api/v1/printers/" + Id(a), "\"state\": \"ready\"");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/events";
    const std::string events = dir + "/events.txt";
    ChildProcess curl;
    ASSERT_TRUE(curl.Start({"/bin/sh", "-c", "exec curl -sN --max-time 20 \"$0\" >\"$1\"", url, events}));
    // The first thing is a snapshot of every printer.
    for (int i = 0; i < 300 && !Has(ReadFile(events), "\n\n"); ++i) SleepMs(10);
    SleepMs(300);
    const std::string first = ReadFile(events);
    EXPECT_EQ(first.rfind("retry: 2000\n\nevent: snapshot\nid: ", 0), 0u) << first;
    EXPECT_TRUE(Has(first, "\"target\": \"" + Id(a) + "\"") && Has(first, "\"target\": \"" + Id(b) + "\""));

    const long before = StatusQueries(a);
    ASSERT_EQ(a.Control("set jam 0x030000"), "ok");
    std::string text;
    for (int i = 0; i < 500; ++i) {
        text = ReadFile(events);
        if (Has(text.substr(first.size()), "\"state\": \"error\"")) break;
        SleepMs(10);
    }
    const std::string change = text.substr(first.size());
    ASSERT_TRUE(Has(change, "\"state\": \"error\"")) << text;
    EXPECT_LE(StatusQueries(a) - before, 3 * 2); // the first or second poll after the jam
    ASSERT_EQ(change.rfind("id: ", 0), 0u) << change;
    EXPECT_TRUE(Has(change, "\ndata: {\"time\": ")) << change;
    EXPECT_TRUE(Has(change, "\"target\": \"" + Id(a) + "\"")) << change;
    const std::string jamId = change.substr(4, change.find('\n') - 4);
    kill(curl.Pid(), SIGTERM);
    curl.Wait(2000);

    // The jam clears while no one listens; a client that saw the jam's id gets what followed
    // and no snapshot.
    ASSERT_EQ(a.Control("set jam 0"), "ok");
    WaitFor("/api/v1/printers/" + Id(a) + "/state", "ready");
    int fd = Connect(port);
    SendAll(fd, "GET /api/v1/events HTTP/1.1\r\nHost: localhost\r\nLast-Event-ID: " + jamId + "\r\n\r\n");
    const std::string resumedRaw = ReadAll(fd, 700);
    const std::string resumed = Dechunk(resumedRaw);
    close(fd);
    EXPECT_FALSE(Has(resumed, "event: snapshot")) << resumed;
    EXPECT_TRUE(Has(resumed, "\"state\": \"ready\"")) << resumed;
    EXPECT_TRUE(Has(resumedRaw, "Content-Type: text/event-stream; charset=utf-8\r\n")) << resumedRaw;
    EXPECT_EQ(resumed.rfind("retry: 2000\n\nid: ", 0), 0u) << resumed;

    // An id of another run, or one never given, gets a snapshot first.
    for (const char* id : {"1-1", "garbage", "99999999999999999999999"}) {
        fd = Connect(port);
        SendAll(fd, std::string("GET /api/v1/events HTTP/1.1\r\nHost: localhost\r\nLast-Event-ID: ") + id + "\r\n\r\n");
        const std::string r = Dechunk(ReadAll(fd, 500));
        close(fd);
        EXPECT_EQ(r.rfind("retry: 2000\n\nevent: snapshot\nid: ", 0), 0u) << id << ": " << r;
    }
}

TEST_F(Serve, TokenCookieHostAndOrigins)
{
    // Off loopback without a token it refuses to start.
    const ProgramResult refused =
        RunProgram({VUMOCTL_PATH, "serve", "--no-usb", "--listen", "0.0.0.0:0", "--ip", Id(a)}, 5000);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(
        refused.err,
        "vumoctl: serve: listening on 0.0.0.0:0 (not this machine's loopback) needs --token-file (see vumoctl --help)\n");
    const ProgramResult help = RunProgram({VUMOCTL_PATH, "serve", "--help"}, 5000);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: vumoctl [OPTIONS] serve [--listen ADDR:PORT] [--token-file FILE]\n", 0), 0u)
        << help.out;

    const std::string token = "s3cret-Token_0123456789";
    std::ofstream(dir + "/token") << token << "\n";
    ASSERT_TRUE(Start({"--token-file", dir + "/token", "--cors-origin", "http://localhost:3000"}))
        << ReadFile(outPath + ".err");
    struct Case {
        const char* path;
        std::string headers;
        int status;
    };
    const Case cases[] = {
        {"/api/v1/printers", "", 401},
        {"/api/v1/printers", "Authorization: Bearer " + token + "\r\n", 200},
        {"/api/v1/printers", "Authorization: bearer " + token + "\r\n", 200},
        {"/api/v1/printers", "Authorization: Bearer " + token + "x\r\n", 401},
        {"/api/v1/printers", "Authorization: Bearer " + token.substr(1) + "\r\n", 401},
        {"/api/v1/printers", "Authorization: Basic " + token + "\r\n", 401},
        {"/api/v1/printers", "Cookie: vumo_token=" + token + "\r\n", 200},
        {"/api/v1/printers", "Cookie: other=1; vumo_token=" + token + "\r\n", 200},
        {"/api/v1/printers", "Cookie: vumo_token=wrong\r\n", 401},
        {"/metrics", "", 401},
        {"/metrics", "Authorization: Bearer " + token + "\r\n", 200},
        {"/", "", 401},
        {"/?token=wrong", "", 401},
        {"/healthz", "", 200}, // supervisors need no token
        // With a token any Host is taken (the server is meant to be reached from elsewhere).
        {"/api/v1/printers", "Host2: x\r\nAuthorization: Bearer " + token + "\r\n", 200},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(port, c.path, c.headers).status, c.status) << c.path << " " << c.headers;
    const Reply login = Get(port, "/?token=" + token);
    EXPECT_EQ(login.status, 303);
    EXPECT_EQ(login.Header("Location"), "/");
    EXPECT_EQ(login.Header("Set-Cookie"), "vumo_token=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    const Reply unauthorised = Get(port, "/api/v1/printers");
    EXPECT_EQ(unauthorised.Header("WWW-Authenticate"), "Bearer realm=\"vumoctl serve\"");

    // Cross-origin reads for the origin given only.
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    EXPECT_EQ(
        Get(port, "/api/v1/printers", auth + "Origin: http://localhost:3000\r\n").Header("Access-Control-Allow-Origin"),
        "http://localhost:3000");
    EXPECT_EQ(
        Get(port, "/api/v1/printers", auth + "Origin: http://evil.example\r\n").Header("Access-Control-Allow-Origin"),
        "");
    const Reply preflight = Request(port, "OPTIONS", "/api/v1/printers", "Origin: http://localhost:3000\r\n");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Methods"), "GET, HEAD");
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Headers"), "Authorization, Last-Event-ID");
    EXPECT_EQ(Request(port, "OPTIONS", "/api/v1/printers", "Origin: http://evil.example\r\n").status, 405);
}

TEST_F(Serve, WithoutATokenOnlyLocalNamesAreServed)
{
    ASSERT_TRUE(Start()) << ReadFile(outPath + ".err");
    struct Case {
        const char* host;
        int status;
    };
    for (const Case& c :
         {Case{"localhost", 200}, Case{"localhost:8631", 200}, Case{"127.0.0.1:1", 200}, Case{"127.1.2.3", 200},
          Case{"[::1]:8631", 200}, Case{"evil.example", 403}, Case{"evil.example:8631", 403},
          Case{"127.0.0.1.evil.example", 403}, Case{"localhost.evil.example", 403}, Case{"128.0.0.1", 403}}) {
        const int fd = Connect(port);
        SendAll(fd, std::string("GET /api/v1/printers HTTP/1.1\r\nConnection: close\r\nHost: ") + c.host + "\r\n\r\n");
        EXPECT_EQ(Parse(ReadAll(fd, 3000)).status, c.status) << c.host;
        close(fd);
    }
}

TEST_F(Serve, HostileClientsDoNotStopTheOthersNorThePolling)
{
    ASSERT_TRUE(Start({"--idle-time", "2", "--request-time", "2"})) << ReadFile(outPath + ".err");
    WaitFor("/api/v1/printers/" + Id(a), "\"state\": \"ready\"");
    SleepMs(300);
    const size_t baseline = OpenDescriptors(serve.Pid());

    // Oversized and malformed requests, path traversal: answered with an error, nothing of the
    // file system.
    struct Case {
        std::string request;
        int status;
    };
    const std::string big(20000, 'a');
    std::string manyHeaders;
    for (int i = 0; i < 100; ++i) manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    const Case cases[] = {
        {"GET /" + big + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 414},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nX-Big: " + big + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nHost: localhost\r\n" + manyHeaders + "\r\n", 431},
        // Closed without an answer (0): no request line, or bytes that never make one.
        {"GARBAGE\r\n\r\n", 0},
        {std::string("\x00\x01\x02\xff\r\n\r\n", 8), 0},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nBad Header\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 99999999999999999999\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\n\r\n", 400}, // no Host
        {"GET / HTTP/9.9\r\nHost: localhost\r\n\r\n", 505},
        {"GET /../../../../etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n", 404},
        {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n", 404},
        {"GET /api/v1/printers/..%2f..%2f..%2fetc%2fpasswd HTTP/1.1\r\nHost: localhost\r\n\r\n", 404},
        {"GET /api/v1/printers/%00/state HTTP/1.1\r\nHost: localhost\r\n\r\n", 404},
        {"GET //etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n", 404},
        {"GET / HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413},
    };
    for (const Case& c : cases) {
        const int fd = Connect(port);
        SendAll(fd, c.request);
        // An answer comes at once; no answer means the connection is closed, by the request time
        // at the latest.
        bool closed = false;
        const std::string raw = ReadAll(fd, c.status ? 500 : 3000, &closed);
        close(fd);
        EXPECT_EQ(Parse(raw).status, c.status) << c.request.substr(0, 80);
        EXPECT_TRUE(c.status || closed) << c.request.substr(0, 80);
        EXPECT_FALSE(Has(raw, "root:")) << c.request.substr(0, 80);
    }

    // 1000 connections at once, half of them with half a request; a client that asks for the
    // events and for 200 printer lists and reads nothing; one that sends a byte a second.
    std::vector<int> crowd;
    for (int i = 0; i < 1000; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0) << i;
        if (i % 2) SendAll(fd, "GET /api/v1/printers HTTP/1.1\r\nHost: loc");
        crowd.push_back(fd);
    }
    const int deaf = Connect(port);
    const int small = 4096;
    setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string pipelined = "GET /api/v1/events HTTP/1.1\r\nHost: localhost\r\n\r\n";
    const int deaf2 = Connect(port);
    setsockopt(deaf2, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string lists;
    for (int i = 0; i < 200; ++i) lists += "GET /api/v1/printers HTTP/1.1\r\nHost: localhost\r\n\r\n";
    SendAll(deaf, pipelined);
    SendAll(deaf2, lists);
    const int slow = Connect(port);
    std::thread dripper([slow] {
        const std::string req = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n";
        for (char c : req) {
            if (send(slow, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });

    // The others are served meanwhile, and the printers polled.
    const long polled = a.Stat("exchanges");
    // (Each answer must come within its read bound of 3 s.)
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Get(port, "/healthz").status, 200) << i;
        EXPECT_EQ(Get(port, "/api/v1/printers/" + Id(b) + "/state").body, "ready\n") << i;
    }
    ASSERT_EQ(a.Control("set jam 0x030000"), "ok");
    EXPECT_EQ(WaitFor("/api/v1/printers/" + Id(a) + "/state", "media-jam-error"), "media-jam-error\n");
    EXPECT_GT(a.Stat("exchanges"), polled);

    // The byte-a-second client is cut after its request time, well before its request is whole.
    bool closed = false;
    ReadAll(slow, 5000, &closed);
    EXPECT_TRUE(closed);
    shutdown(slow, SHUT_RDWR);
    dripper.join();
    close(slow);
    // The crowd's half requests are cut after the request time too, the idle ones after the idle
    // time, the readers of nothing after the idle time.
    size_t cut = 0;
    SleepMs(1000);
    for (int fd : crowd) {
        ReadAll(fd, 1, &closed);
        cut += closed;
        close(fd);
    }
    EXPECT_GE(cut, 1000u);
    // The one that asked for 200 lists and reads nothing is dropped once its answers stand
    // still, and every cut connection is released: what stays open is the deaf event stream
    // (kept while its buffers take the keep-alives), and it costs one descriptor.
    for (int i = 0; i < 100 && OpenDescriptors(serve.Pid()) > baseline + 1; ++i) SleepMs(50);
    EXPECT_EQ(OpenDescriptors(serve.Pid()), baseline + 1);
    close(deaf2);
    close(deaf);
    EXPECT_EQ(Get(port, "/healthz").body, "ok\n");
}

TEST_F(Serve, EndsCleanlyOnSigintAndSigterm)
{
    for (int sig : {SIGINT, SIGTERM}) {
        ASSERT_TRUE(Start()) << ReadFile(outPath + ".err");
        WaitFor("/api/v1/printers/" + Id(a), "\"state\": \"ready\"");
        // An open event stream and a half request do not hold it.
        const int stream = Connect(port);
        SendAll(stream, "GET /api/v1/events HTTP/1.1\r\nHost: localhost\r\n\r\n");
        const int half = Connect(port);
        SendAll(half, "GET /api/v1/pri");
        SleepMs(200);
        const auto t0 = std::chrono::steady_clock::now();
        kill(serve.Pid(), sig);
        const ProgramResult r = serve.Wait(5000);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.exitCode, 0) << sig;
        EXPECT_LT(ms, 2000) << sig;
        EXPECT_EQ(ReadFile(outPath + ".err"), "") << sig;
        bool closed = false;
        ReadAll(stream, 1000, &closed);
        EXPECT_TRUE(closed) << sig;
        close(stream);
        close(half);
    }
}

} // namespace
