// vumoctl serve: the watch's polling, served over HTTP/1.1 for booth software, a phone or a
// booth's screen and a monitoring system: the printers as JSON, one state word per printer,
// an event stream of changes, the metrics, a status page and a health check. It only looks.
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/http_server.h"
#include "tools/vumoctl/mqtt_sink.h"
#include "tools/vumoctl/serve_routes.h"
#include "tools/vumoctl/serve_state.h"
#include "tools/vumoctl/watch_args.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace vumoctl {
namespace {

using namespace vumoctl::serve;

// While it lives, the first SIGINT or SIGTERM raises a flag (serve then closes its connections
// and ends) and a second one ends the process at once, as for the watch; SIGPIPE is ignored.
std::atomic<int> g_stopSignal{0};

// The exchange stores the signal and returns the earlier value in one step, so two signals in
// quick succession cannot both count as the first. _exit may be called from a handler and runs no
// destructors; a second SIGINT (2) gives status 130.
void OnStopSignal(int sig)
{
    if (g_stopSignal.exchange(sig) != 0) _exit(128 + sig);
}

// The constructor installs the handlers and the destructor puts the earlier ones back. Copying is
// disabled because a copy would restore them a second time, possibly too early.
class StopSignals {
public:
    StopSignals()
    {
        struct sigaction sa { };
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        // Cleared before the handlers are installed, so a signal that arrives just after
        // installation is not wiped out.
        g_stopSignal = 0;
        sigaction(SIGINT, &sa, &saved_[0]);
        sigaction(SIGTERM, &sa, &saved_[1]);
        // With SIGPIPE ignored, writing to a connection that its client has closed fails with an
        // error instead of ending the process.
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &saved_[2]);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &saved_[0], nullptr);
        sigaction(SIGTERM, &saved_[1], nullptr);
        sigaction(SIGPIPE, &saved_[2], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Zero until a signal arrives, then that signal's number.
    int Raised() const { return g_stopSignal; }

private:
    // The slots are SIGINT, SIGTERM and SIGPIPE in that order; constructor and destructor must use
    // the same indexes.
    struct sigaction saved_[3] = {};
};

// The steady clock does not jump when the system time is set, but its values mean something only
// as differences.
uint64_t SteadyMs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A bearer token as a cookie value takes: letters, digits and -._~+/= only.
bool IsTokenText(const std::string& t)
{
    // The characters are read as unsigned because std::isalnum is undefined for negative values,
    // which a signed char above 127 would give.
    for (unsigned char c : t)
        if (!std::isalnum(c) && !std::strchr("-._~+/=", c)) return false;
    return !t.empty();
}

// Also used for the connection count, despite its name. On failure `out` keeps its value.
bool ParseSeconds(const std::string& text, unsigned lo, unsigned hi, unsigned& out)
{
    long long n = 0;
    if (!ParseNumber(text, lo, hi, n)) return false;
    out = unsigned(n);
    return true;
}

struct ServeArgs {
    ListenAddress listen;
    std::string tokenFile;
    SiteOptions site;
    HttpLimits limits;
};

// The serve options; the others are the watch's and land in `rest`.
int ParseServeArgs(const std::vector<std::string>& args, ServeArgs& a, std::vector<std::string>& rest)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Each branch tests this before it steps to args[i + 1]; short-circuiting keeps args[++i]
        // from running past the end.
        const bool hasValue = i + 1 < args.size();
        std::string error;
        if (arg == "--listen") {
            // When the value is absent the parser never runs and `error` stays empty, which
            // selects the general message.
            if (!hasValue || !ParseListenAddress(args[++i], a.listen, error))
                return UsageError("serve: " + (error.empty() ? "--listen takes ADDR:PORT" : error));
        } else if (arg == "--token-file") {
            if (!hasValue) return UsageError("serve: --token-file takes a file");
            a.tokenFile = args[++i];
        } else if (arg == "--cors-origin") {
            // The value is checked before it is consumed. A comma or blank is refused, so "a,b"
            // does not pass as one origin; more origins need the option again.
            if (!hasValue || args[i + 1].empty() || args[i + 1].find_first_of(" \r\n,") != std::string::npos)
                return UsageError("serve: --cors-origin takes one origin (such as http://localhost:3000)");
            a.site.corsOrigins.push_back(args[++i]);
        } else if (arg == "--max-connections") {
            if (!hasValue || !ParseSeconds(args[++i], 1, 100000, a.limits.maxConnections))
                return UsageError("serve: --max-connections takes 1 to 100000");
        } else if (arg == "--idle-time") {
            if (!hasValue || !ParseSeconds(args[++i], 1, 3600, a.limits.idleSec))
                return UsageError("serve: --idle-time takes seconds (1 to 3600)");
        } else if (arg == "--request-time") {
            if (!hasValue || !ParseSeconds(args[++i], 1, 600, a.limits.requestSec))
                return UsageError("serve: --request-time takes seconds (1 to 600)");
        } else {
            // Unknown options are not judged here but passed on to ParseWatchArgs, which refuses
            // what it does not know. For "--interval 5 --listen X", `rest` receives "--interval"
            // and "5" and the loop resumes at "--listen".
            rest.push_back(arg);
            // The watch's options with a value keep it.
            if (hasValue && args[i + 1].rfind("--", 0) != 0) rest.push_back(args[++i]);
        }
    }
    return kExitOk;
}

// Reads the token: the file's first line without surrounding blanks.
int ReadToken(const std::string& path, std::string& token)
{
    std::ifstream in(path);
    if (!in) return UsageError("serve: cannot read the token file " + path);
    std::getline(in, token);
    // For "  abc \r" the bounds are 2 and 4, which leaves "abc"; the carriage return is included
    // for files with CRLF line ends. A blank line becomes empty and is then refused by
    // IsTokenText.
    const size_t b = token.find_first_not_of(" \t\r");
    const size_t e = token.find_last_not_of(" \t\r");
    token = b == std::string::npos ? "" : token.substr(b, e - b + 1);
    if (!IsTokenText(token))
        return UsageError("serve: the token file's first line must be a token of letters, digits and -._~+/=");
    // A short token is only warned about; the server still starts with it.
    if (token.size() < 16)
        std::fprintf(stderr, "vumoctl: serve: a token of fewer than 16 characters is easy to guess\n");
    return kExitOk;
}

// Enough descriptors for the connections, the printers' links and the process's own.
void RaiseDescriptorLimit(unsigned connections)
{
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    // The default of 2048 connections asks for 2304 descriptors.
    const rlim_t want = rlim_t(connections) + 256;
    if (rl.rlim_cur >= want) return;
    // The soft limit can rise no further than the hard one: wanting 2304 under a hard limit of
    // 2048 gives 2048. This is best effort, and a failure here does not stop the server.
    rl.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > want ? want : rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
}

// Settles all arguments first, then connects hub, server and MQTT sink, and waits for a signal.
// The hub polls and hands changes to the sinks, while the server answers requests from the hub's
// current documents.
int RunServe(Session& s, const std::vector<std::string>& args, Output&)
{
    ServeArgs a;
    std::vector<std::string> rest;
    if (const int rc = ParseServeArgs(args, a, rest); rc != kExitOk) return rc;
    WatchArgs w;
    if (const int rc = ParseWatchArgs("serve", true, s, rest, w); rc != kExitOk) return rc;
    // ParseWatchArgs accepts these because it is called in its watch mode, so they must be refused
    // here.
    if (w.once || w.exitOnError || !w.metricsFile.empty())
        return UsageError("serve: --once, --exit-on-error and --metrics are watch options (serve has /metrics)");
    if (!a.tokenFile.empty()) {
        if (const int rc = ReadToken(a.tokenFile, a.site.token); rc != kExitOk) return rc;
    } else if (!a.listen.IsLoopback()) {
        return UsageError("serve: listening on " + a.listen.Text() +
                          " (not this machine's loopback) needs --token-file");
    }
    s.streamed = true;

    // Declared before the hub and server, so it is in force before they start and is destroyed
    // after them.
    const StopSignals stopSignals;
    RaiseDescriptorLimit(a.limits.maxConnections);

    HubOptions ho;
    ho.watch = w.opt;
    // The two numbers are joined as text: time 1000 and process 12345 give "1000345". The process
    // part separates two runs started within the same second.
    ho.run = std::to_string(std::time(nullptr)) + std::to_string(getpid() % 1000);
    // The sinks added below hold references to the server and MQTT sink, which are destroyed
    // before the hub. A started hub must therefore have stopped before this function returns.
    StateHub hub(ho);
    HttpServer server;
    MqttSink mqttSink(w);
    if (!mqttSink.Start()) return kExitUsage;
    // Every change goes to the broker as well (the sinks run on the hub's thread).
    hub.AddSink([&mqttSink](const std::shared_ptr<const Documents>&, const std::vector<ChangeEvent>& changes) {
        for (const auto& c : changes) mqttSink.PublishChange(c.printerId, c.json);
    });
    hub.AddSink([&server](const std::shared_ptr<const Documents>&, const std::vector<ChangeEvent>& changes) {
        // A round without changes leaves the server asleep.
        if (!changes.empty()) server.Wake();
    });

    // The handler given to server.Start holds a copy of this state, so each member must be set
    // before that call. The copy still refers to the hub, which has to outlive the server's work.
    SiteState st;
    st.documents = [&hub] { return hub.Current(); };
    st.events = &hub.Events();
    st.msSinceLoop = [&hub] { return hub.MsSinceLoop(); };
    st.nowMs = &SteadyMs;
    const SiteOptions site = a.site;
    std::string error;
    // The server starts before the hub, so an address that cannot be bound ends the command before
    // any polling begins.
    if (!server.Start(
            a.listen, a.limits, [st, site](const HttpRequest& rq) { return Respond(rq, site, st); }, error)) {
        std::fprintf(stderr, "vumoctl: serve: %s\n", error.c_str());
        return kExitFailure;
    }
    hub.Start([](const std::string& warning) { std::fprintf(stderr, "vumoctl: %s\n", warning.c_str()); });
    ListenAddress bound = a.listen;
    // With port 0 the system picks the port, so the printed address takes the real one from the
    // server.
    bound.port = server.Port();
    std::printf("serving http://%s/\n", bound.Text().c_str());
    // Flushed because stdout is buffered when it is a pipe, and a program waiting for this line
    // would otherwise not see it.
    std::fflush(stdout);

    while (!stopSignals.Raised()) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // The server goes first because its handler reads from the hub.
    server.Stop();
    mqttSink.Stop();
    // A poll still waiting for its printer (or for an I/O right held elsewhere) does not keep
    // the command from ending.
    if (!hub.Stop(500)) {
        // _Exit runs no destructors, which keeps the server and sink alive for a hub thread that
        // is still running. It does not flush stdio either, hence the flush before it.
        std::fflush(stdout);
        std::_Exit(kExitOk);
    }
    return kExitOk;
}

// These options are parsed in two places: the serve options by ParseServeArgs, the others by
// ParseWatchArgs. A new option needs its parser and this text changed together.
const RegisterCommand regServe{
    {"serve",
     "[--listen ADDR:PORT] [--token-file FILE] [--cors-origin ORIGIN]... [--ip HOST[:PORT][/MODEL]]... "
     "[--file FILE] [--no-usb] [--interval S] [--timeout MS] [--lang CODE] [--lang-dir DIR] "
     "[--max-connections N] [--idle-time S] [--request-time S] [--mqtt URL] [--mqtt-site NAME] [--mqtt-...]",
     "the watch over HTTP: /api/v1/printers, /api/v1/events, /metrics, a status page at /", kFindsPrinters, &RunServe}};

// The defaults named here are text only; changing one in HttpLimits or ListenAddress does not
// change this help.
const RegisterCommandHelp helpServe{
    "serve",
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8631; port 0: a free one)\n"
    "  --token-file FILE  a bearer token, needed off loopback (a browser opens /?token=T once)\n"
    "  --cors-origin ORIGIN  a page of ORIGIN may read the answers; may be repeated\n"
    "  --max-connections N  connections at once (default 2048)\n"
    "  --idle-time S  a connection that sends and takes nothing this long is closed (default 30)\n"
    "  --request-time S  a request must have arrived within this (default 10)\n"
    "The printers and their polling: --ip, --file, --no-usb, --interval, --timeout, --lang and "
    "--lang-dir, as for vumoctl watch; --mqtt and its options publish every change to an MQTT broker, as for "
    "vumoctl watch.\n"
    "Endpoints: /api/v1/printers, /api/v1/printers/ID, /api/v1/printers/ID/state, "
    "/api/v1/events, /metrics, /healthz and the status page at /. It only reads the printers. "
    "Ctrl-C or SIGTERM ends it with status 0."};

} // namespace
} // namespace vumoctl
