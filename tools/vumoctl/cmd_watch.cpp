// vumoctl list / watch: every printer this machine reaches (USB printer-class devices of the
// catalogue, network addresses given or listed in a file), and a watch over all of them: a
// table redrawn in place on a terminal, one JSON line per change of a printer's state
// otherwise.
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/printer_watch.h"
#include "tools/vumoctl/watch_args.h"
#include "tools/vumoctl/watch_json.h"

#include "link/model_catalogue.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vumoctl {

using namespace vumoctl::watch;

// Options of list (bWatch false) and watch; 0 or the usage error's exit status.
int ParseWatchArgs(const char* name, bool bWatch, const Session& s, const std::vector<std::string>& args, WatchArgs& a)
{
    a.json = s.json;
    const std::string cmd = name;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        long long n = 0;
        if (arg == "--json") {
            a.json = true;
        } else if (arg == "--no-usb") {
            a.opt.usb = false;
        } else if (arg == "--ip") {
            Target t;
            std::string error;
            if (!hasValue) return UsageError(cmd + ": --ip takes HOST[:PORT][/MODEL]");
            if (!ParseAddress(args[++i], t, error)) return UsageError(cmd + ": " + error);
            a.opt.fixed.push_back(t);
        } else if (arg == "--file") {
            if (!hasValue) return UsageError(cmd + ": --file takes a file of addresses");
            a.opt.addressFile = args[++i];
            std::ifstream probe(a.opt.addressFile);
            if (!probe) return UsageError(cmd + ": cannot read " + a.opt.addressFile);
        } else if (bWatch && arg == "--interval") {
            char* end = nullptr;
            const double sec = hasValue ? std::strtod(args[i + 1].c_str(), &end) : 0;
            if (!hasValue || !end || *end || !(sec >= 0.01 && sec <= 3600))
                return UsageError(cmd + ": --interval takes seconds (0.01 to 3600)");
            ++i;
            a.opt.intervalMs = uint32_t(sec * 1000 + 0.5);
        } else if (bWatch && arg == "--timeout") {
            if (!hasValue || !ParseNumber(args[++i], 1, 600000, n))
                return UsageError(cmd + ": --timeout takes milliseconds (1 to 600000)");
            a.opt.poll.timeoutMs = DWORD(n);
        } else if (bWatch && arg == "--lang") {
            if (!hasValue) return UsageError(cmd + ": --lang takes a language code");
            a.opt.lang = args[++i];
        } else if (bWatch && arg == "--lang-dir") {
            if (!hasValue) return UsageError(cmd + ": --lang-dir takes a directory");
            a.opt.langDir = args[++i];
        } else if (bWatch && arg == "--once") {
            a.once = true;
        } else if (bWatch && arg == "--metrics") {
            if (!hasValue) return UsageError(cmd + ": --metrics takes a file");
            a.metricsFile = args[++i];
        } else if (bWatch && arg == "--exit-on-error") {
            a.exitOnError = true;
        } else {
            return UsageError(cmd + ": unexpected argument " + arg);
        }
    }
    return kExitOk;
}

namespace {
std::atomic<int> g_stopSignal{0};
struct sigaction g_savedSignals[3];

void OnStopSignal(int sig)
{
    g_stopSignal = sig;
}
} // namespace

StopSignals::StopSignals() : saved_(g_savedSignals)
{
    struct sigaction sa { };
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    g_stopSignal = 0;
    sigaction(SIGINT, &sa, &saved_[0]);
    sigaction(SIGTERM, &sa, &saved_[1]);
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_[2]);
}

StopSignals::~StopSignals()
{
    sigaction(SIGINT, &saved_[0], nullptr);
    sigaction(SIGTERM, &saved_[1], nullptr);
    sigaction(SIGPIPE, &saved_[2], nullptr);
}

int StopSignals::Raised() const
{
    return g_stopSignal;
}

namespace {

int RunList(Session& s, const std::vector<std::string>& args, Output& out)
{
    WatchArgs a;
    if (const int rc = ParseWatchArgs("list", false, s, args, a); rc != kExitOk) return rc;
    std::vector<Target> targets;
    std::vector<std::string> unknown;
    if (a.opt.usb) targets = ListUsbPrinters(vumo::platform::SystemDeviceEnum(), &unknown);
    targets.insert(targets.end(), a.opt.fixed.begin(), a.opt.fixed.end());
    if (!a.opt.addressFile.empty()) {
        std::ifstream in(a.opt.addressFile);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> errors;
        const auto fromFile = ParseAddressList(text.str(), errors);
        targets.insert(targets.end(), fromFile.begin(), fromFile.end());
        for (const auto& e : errors) std::fprintf(stderr, "vumoctl: %s: %s\n", a.opt.addressFile.c_str(), e.c_str());
    }
    Json list = Json::array(), unknownList = Json::array();
    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        const auto& m = vumo::link::GetModelInfo(t.model);
        list.push_back(TargetJson(t));
        char line[400];
        std::snprintf(line, sizeof line, "%-8s %3u  %-5s %-20s %s", t.kind == Kind::Usb ? "usb" : "network",
                      unsigned(t.model), m.szModelName, m.szDriverName, t.address.c_str());
        out.Line(line);
    }
    for (size_t i = 0; i < unknown.size(); ++i) {
        unknownList.push_back(unknown[i]);
        out.Line("usb        ?  (not in the catalogue) " + unknown[i]);
    }
    if (targets.empty() && unknown.empty()) out.Line("no printers found");
    out.Value("printers", std::move(list));
    out.Value("unknown", std::move(unknownList));
    if (a.json && !s.json) {
        std::printf("%s\n", out.Json().c_str());
        out.Clear();
    }
    return kExitOk;
}

size_t TerminalWidth()
{
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Replaces `path` as a whole: a scraper reads the old file or the new one, never half of one.
bool WriteAtomically(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool Emit(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

int RunWatch(Session& s, const std::vector<std::string>& args, Output& out)
{
    WatchArgs a;
    if (const int rc = ParseWatchArgs("watch", true, s, args, a); rc != kExitOk) return rc;
    s.streamed = true; // the watch prints as it goes
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const bool table = !a.json && isatty(STDOUT_FILENO);
    const bool redraw = table && !a.once && !(term && std::string(term) == "dumb");
    const bool color = table && !(noColor && *noColor) && !(term && std::string(term) == "dumb");
    const double intervalSec = a.opt.intervalMs / 1000.0;

    const StopSignals stopSignals; // a closed pipe ends the watch through a failed write

    Watcher watcher(a.opt);
    for (const auto& w : watcher.Refresh()) std::fprintf(stderr, "vumoctl: %s\n", w.c_str());
    const auto nowText = [] { return UtcText(int64_t(std::time(nullptr))); };
    int rc = kExitOk;

    if (a.once) {
        // Every printer polled once: its time-outs bound the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(uint64_t(a.opt.poll.timeoutMs) * 8 + 2000);
        while (!watcher.AllPolled() && !stopSignals.Raised() && std::chrono::steady_clock::now() < deadline)
            watcher.WaitForReading(100);
        const auto rows = watcher.Snapshot();
        const std::string now = nowText();
        std::string text;
        if (table) {
            for (const auto& l : RenderTable(rows, now, intervalSec, TerminalWidth(), color)) text += l + "\n";
        } else {
            for (const auto& r : rows) text += JsonText(PrinterJson(r, now)) + "\n";
        }
        Emit(text);
        if (!a.metricsFile.empty() && !WriteAtomically(a.metricsFile, MetricsText(rows)))
            std::fprintf(stderr, "vumoctl: cannot write %s\n", a.metricsFile.c_str());
        for (const auto& r : rows)
            if (a.exitOnError && r.reading.state == State::Error) rc = kExitFailure;
    } else {
        std::map<int, std::string> lastKey;
        std::vector<std::string> lastFrame;
        std::string lastMetrics;
        bool metricsWarned = false;
        auto nextRefresh = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.opt.intervalMs);
        if (redraw) Emit("\x1b[?25l\x1b[H\x1b[2J");
        for (;;) {
            if (stopSignals.Raised()) break;
            const bool polled = watcher.WaitForReading(50);
            if (std::chrono::steady_clock::now() >= nextRefresh) {
                for (const auto& w : watcher.Refresh()) std::fprintf(stderr, "vumoctl: %s\n", w.c_str());
                nextRefresh = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.opt.intervalMs);
            }
            const auto rows = watcher.Snapshot();
            const std::string now = nowText();
            bool ok = true, sawError = false;
            for (const auto& r : rows) sawError = sawError || (r.polled && r.reading.state == State::Error);
            if (table) {
                const auto frame = RenderTable(rows, now, intervalSec, TerminalWidth(), color);
                if (frame != lastFrame) {
                    // Redrawn over the old frame line by line, without clearing the screen first.
                    std::string text = redraw ? "\x1b[H" : "";
                    for (const auto& l : frame) text += l + (redraw ? "\x1b[K\n" : "\n");
                    if (redraw) text += "\x1b[J";
                    ok = Emit(text);
                    lastFrame = frame;
                }
            } else {
                std::string text;
                for (const auto& r : rows) {
                    if (!r.polled) continue;
                    const std::string key = ChangeKey(r);
                    if (lastKey[r.number] == key) continue;
                    lastKey[r.number] = key;
                    text += JsonText(PrinterJson(r, now)) + "\n";
                }
                if (!text.empty()) ok = Emit(text);
            }
            if (!a.metricsFile.empty()) {
                // Rewritten after every poll (and whenever the rows change otherwise).
                const std::string metrics = MetricsText(rows);
                if (polled || metrics != lastMetrics) {
                    if (WriteAtomically(a.metricsFile, metrics)) {
                        lastMetrics = metrics;
                    } else if (!metricsWarned) {
                        std::fprintf(stderr, "vumoctl: cannot write %s\n", a.metricsFile.c_str());
                        metricsWarned = true;
                    }
                }
            }
            if (!ok) break;
            if (a.exitOnError && sawError) {
                rc = kExitFailure;
                break;
            }
        }
        if (redraw) Emit("\x1b[?25h");
    }
    // Polls end within their time-outs; one still waiting for an I/O right held elsewhere
    // does not keep the command from ending.
    if (!watcher.Stop(a.opt.poll.timeoutMs * 2 + 1000)) {
        std::fflush(stdout);
        std::_Exit(rc);
    }
    return rc;
}

const RegisterCommand regList{
    {"list", "[--ip HOST[:PORT][/MODEL]]... [--file FILE] [--no-usb] [--json]",
     "every printer this machine reaches: USB printers of the catalogue and the addresses given", kNoPrinter,
     &RunList}};
const RegisterCommand regWatch{
    {"watch",
     "[--ip HOST[:PORT][/MODEL]]... [--file FILE] [--no-usb] [--interval S] "
     "[--timeout MS] [--lang CODE] [--lang-dir DIR] [--once] [--exit-on-error] [--metrics FILE] "
     "[--json]",
     "polls every printer: state, error and its headline, firmware, ribbon, counter, jobs", kNoPrinter, &RunWatch}};

} // namespace
} // namespace vumoctl
