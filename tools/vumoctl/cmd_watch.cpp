// vumoctl list / watch: every printer this machine reaches (USB printer-class devices of the
// catalogue, network addresses given or listed in a file), and a watch over all of them: a
// table redrawn in place on a terminal, plain lines on a terminal that cannot redraw, one JSON
// line per change of a printer's state otherwise.
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/mqtt_publish.h"
#include "tools/vumoctl/mqtt_sink.h"
#include "tools/vumoctl/printer_watch.h"
#include "tools/vumoctl/watch_args.h"
#include "tools/vumoctl/watch_json.h"

#include "link/model_catalogue.h"
#include "platform/device_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vumoctl {

using namespace vumoctl::watch;

namespace {

// A device file given with --device: its model from the USB ids the system gives, else the
// global --model.
Target DeviceTarget(const std::string& path, DWORD model)
{
    uint16_t vid = 0, pid = 0;
    // When the ids cannot be read, the target keeps the model passed in, which may be 0.
    if (vumo::platform::QueryUsbIds(path, vid, pid)) {
        const DWORD byIds = vumo::link::FindModelByVidPid(vid, pid);
        // The ids decide only when no model was given; an explicit --model wins over them, and an
        // unknown id pair leaves the model at 0.
        if (byIds != vumo::link::MODEL_UNKNOWN && model == 0) model = byIds;
    }
    return Target(Kind::Usb, path, model);
}

// The MQTT options shared by the commands that publish (watch, serve): true when `arg` was
// one of them (its value taken from args[++i]); `rc` is set to the usage error of a bad one.
bool ParseMqttArg(const std::string& cmd, const std::vector<std::string>& args, size_t& i, WatchArgs& a, int& rc)
{
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--mqtt-discovery") {
        a.mqttOpt.discovery = true;
        return true;
    }
    // This list must match the branches below. A name added here without its own branch would fall
    // into the last one and be read as a credentials file.
    static const char* const withValue[] = {"--mqtt", "--mqtt-site", "--mqtt-prefix", "--mqtt-credentials",
                                            "--mqtt-ca"};
    if (std::find(std::begin(withValue), std::end(withValue), arg) == std::end(withValue)) return false;
    if (!hasValue) {
        // Returning true with `rc` set means that the option belongs here but is wrong. False
        // would make the caller report an unexpected argument instead.
        rc = UsageError(cmd + ": " + arg + " takes a value");
        return true;
    }
    const std::string value = args[++i];
    std::string error;
    if (arg == "--mqtt") {
        // `mqtt` is set even for a bad URL; that does no harm, as the caller returns as soon as it
        // sees `rc`.
        if (!mqtt::ParseBrokerUrl(value, a.mqttOpt.broker, error)) rc = UsageError(cmd + ": --mqtt: " + error);
        a.mqtt = true;
    } else if (arg == "--mqtt-site") {
        if (value.empty()) rc = UsageError(cmd + ": --mqtt-site takes a name");
        a.mqttOpt.site = value;
    } else if (arg == "--mqtt-prefix") {
        if (value.empty()) rc = UsageError(cmd + ": --mqtt-prefix takes a topic level");
        a.mqttOpt.prefix = value;
    } else if (arg == "--mqtt-ca") {
        // Opened only to report an unreadable file now, as a usage error; the content is not
        // looked at here.
        std::ifstream probe(value);
        if (!probe) rc = UsageError(cmd + ": cannot read " + value);
        a.mqttOpt.caFile = value;
    } else { // --mqtt-credentials
        std::ifstream in(value);
        if (!in) {
            rc = UsageError(cmd + ": cannot read " + value);
            return true;
        }
        std::stringstream text;
        text << in.rdbuf();
        if (!mqtt::ParseCredentials(text.str(), a.mqttOpt.login, error)) {
            rc = UsageError(cmd + ": " + value + ": " + error);
            return true;
        }
        struct stat st { };
        // The mask 077 covers the group's and others' permissions: mode 0640 leaves 040 and warns,
        // 0600 leaves 0 and stays silent. The login is used either way.
        if (stat(value.c_str(), &st) == 0 && (st.st_mode & 077))
            std::fprintf(stderr, "vumoctl: %s can be read by other users (chmod 600 it)\n", value.c_str());
    }
    return true;
}

// The MQTT options as a whole: a site is required, and the login comes from the environment
// when no file gave one.
int CheckMqttArgs(const std::string& cmd, WatchArgs& a)
{
    const bool any = a.mqtt || !a.mqttOpt.site.empty() || !a.mqttOpt.caFile.empty() ||
        !a.mqttOpt.login.username.empty() || a.mqttOpt.discovery;
    // Without MQTT the environment is not consulted, so login variables that happen to be set
    // cannot make a plain watch fail.
    if (!any) return kExitOk;
    if (!a.mqtt) return UsageError(cmd + ": the --mqtt-* options need --mqtt URL");
    if (a.mqttOpt.site.empty()) return UsageError(cmd + ": --mqtt needs --mqtt-site NAME");
    // Needs the broker URL already parsed, which is why it is checked after all arguments and not
    // when --mqtt-ca is met. The two options may thus come in either order.
    if (!a.mqttOpt.caFile.empty() && !a.mqttOpt.broker.tls)
        return UsageError(cmd + ": --mqtt-ca is for an mqtts:// broker");
    std::string error;
    if (!mqtt::LoginFromEnvironment(a.mqttOpt, error)) return UsageError(cmd + ": " + error);
    a.mqttOpt.command = cmd;
    return kExitOk;
}

} // namespace

// Options of list (bWatch false) and watch; 0 or the usage error's exit status. The global
// --ip, --device and --model mean the same here as for every command: --ip and --device add
// a printer, --model is the model of an address given without /MODEL.
int ParseWatchArgs(const char* name, bool bWatch, const Session& s, const std::vector<std::string>& args, WatchArgs& a)
{
    a.json = s.json;
    const std::string cmd = name;
    // A session model of 0 means that none was given, and kBareAddressModel takes its place for
    // addresses without /MODEL.
    const DWORD defaultModel = s.model ? s.model : kBareAddressModel;
    a.opt.defaultModel = defaultModel;
    if (!s.ip.empty()) {
        Target t;
        std::string error;
        if (!ParseAddress(s.ip, t, error, defaultModel)) return UsageError(cmd + ": " + error);
        a.opt.fixed.push_back(t);
    }
    // Passes the raw session model and not defaultModel: a 0 lets DeviceTarget choose by the USB
    // ids, which a filled-in default would prevent.
    if (!s.device.empty()) a.opt.fixed.push_back(DeviceTarget(s.device, s.model));
    // Taken before the loop, so the command's own --timeout overrides the global one.
    if (s.timeoutMs) a.opt.poll.timeoutMs = s.timeoutMs;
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
            if (!ParseAddress(args[++i], t, error, defaultModel)) return UsageError(cmd + ": " + error);
            a.opt.fixed.push_back(t);
        } else if (arg == "--file") {
            if (!hasValue) return UsageError(cmd + ": --file takes a file of addresses");
            a.opt.addressFile = args[++i];
            std::error_code ec;
            // Asked separately because opening a directory for reading can succeed on Linux, and
            // the probe below would then accept it. The error_code form does not throw for a
            // missing path, which the probe reports.
            if (std::filesystem::is_directory(a.opt.addressFile, ec))
                return UsageError(cmd + ": " + a.opt.addressFile + " is a directory, not a file of addresses");
            std::ifstream probe(a.opt.addressFile);
            if (!probe) return UsageError(cmd + ": cannot read " + a.opt.addressFile);
        } else if (bWatch && arg == "--interval") {
            char* end = nullptr;
            const double sec = hasValue ? std::strtod(args[i + 1].c_str(), &end) : 0;
            // "2s" fails because parsing stops at the "s", and an empty value fails the range as
            // 0. The range is written as a negated condition so that "nan", for which each
            // comparison is false, is refused too.
            if (!hasValue || !end || *end || !(sec >= 0.01 && sec <= 3600))
                return UsageError(cmd + ": --interval takes seconds (0.01 to 3600)");
            ++i;
            // Adding 0.5 rounds to the nearest millisecond where the conversion alone would cut
            // off, so 2.5 gives 2500 and a product just under 10 still gives 10. The lower bound
            // of 0.01 keeps the interval from becoming 0.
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
        } else if (int rc = kExitOk; bWatch && ParseMqttArg(cmd, args, i, a, rc)) {
            // ParseMqttArg has taken the option whether it was good or bad; only `rc` tells the
            // two apart.
            if (rc != kExitOk) return rc;
        } else {
            // With bWatch false the watch-only branches are skipped, so list refuses options such
            // as --interval here.
            return UsageError(cmd + ": unexpected argument " + arg);
        }
    }
    return bWatch ? CheckMqttArgs(cmd, a) : kExitOk;
}

namespace {

// Gathers targets in a fixed order: USB printers, then --ip and --device, then the address file.
// Nothing is removed as a duplicate, so a printer named twice is listed twice.
int RunList(Session& s, const std::vector<std::string>& args, Output& out)
{
    WatchArgs a;
    if (const int rc = ParseWatchArgs("list", false, s, args, a); rc != kExitOk) return rc;
    std::vector<Target> targets;
    std::vector<std::string> unknown;
    // Devices that are not in the catalogue go to `unknown` and are shown apart from the targets.
    // With --no-usb both lists start empty.
    if (a.opt.usb) targets = ListUsbPrinters(vumo::platform::SystemDeviceEnum(), &unknown);
    targets.insert(targets.end(), a.opt.fixed.begin(), a.opt.fixed.end());
    if (!a.opt.addressFile.empty()) {
        std::ifstream in(a.opt.addressFile);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> errors;
        const auto fromFile = ParseAddressList(text.str(), errors, a.opt.defaultModel);
        targets.insert(targets.end(), fromFile.begin(), fromFile.end());
        // Bad lines in the file are reported on stderr and do not change the exit status; the
        // addresses that did parse are still listed.
        for (const auto& e : errors) std::fprintf(stderr, "vumoctl: %s: %s\n", a.opt.addressFile.c_str(), e.c_str());
    }
    Json list = Json::array(), unknownList = Json::array();
    for (const Target& t : targets) {
        const auto& m = vumo::link::GetModelInfo(t.model);
        list.push_back(TargetJson(t));
        char line[400];
        // snprintf cuts a line that is too long at 399 characters, so a very long address is
        // shortened in the text. The JSON entry is built separately and is not cut.
        std::snprintf(line, sizeof line, "%-8s %3u  %-5s %-20s %s", t.kind == Kind::Usb ? "usb" : "network",
                      unsigned(t.model), m.szModelName, m.szDriverName, t.address.c_str());
        out.Line(line);
    }
    for (const auto& id : unknown) {
        unknownList.push_back(id);
        out.Line("usb        ?  (not in the catalogue) " + id);
    }
    if (targets.empty() && unknown.empty()) out.Line("no printers found");
    out.Value("printers", std::move(list));
    out.Value("unknown", std::move(unknownList));
    // Covers --json given after the command name, where the session itself is not in JSON mode.
    // The output is cleared after printing so that its text lines do not follow the JSON.
    if (a.json && !s.json) {
        std::printf("%s\n", out.Json().c_str());
        out.Clear();
    }
    return kExitOk;
}

// The first Ctrl-C (or SIGTERM) ends the watch within a second; a second one ends it at once.
std::atomic<int> g_stopSignal{0};
// Shared with the signal handler, which must know whether to bring the cursor back before it ends
// the process.
std::atomic<bool> g_cursorHidden{false};

void OnStopSignal(int sig)
{
    // The first signal only leaves its number for the loops in RunWatch to find; the code after
    // this line runs for a second one.
    if (g_stopSignal.exchange(sig) == 0) return;
    static const char kShowCursor[] = "\x1b[?25h";
    if (g_cursorHidden) {
        // write is allowed in a signal handler, where the stdio functions are not. The size leaves
        // out the string's terminator, so six bytes are sent.
        const ssize_t n = write(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
        (void)n;
    }
    // Gives 130 for SIGINT and 143 for SIGTERM, the values a shell reports for a program ended by
    // those signals.
    _exit(128 + sig);
}

// Asked anew for each table, so a resized window is followed. A terminal that reports 0 columns
// counts as unknown and gets 80.
size_t TerminalWidth()
{
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// As for the width, an unknown or zero height falls back, here to 24 rows.
size_t TerminalHeight()
{
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
    return 24;
}

// Replaces `path` as a whole: a scraper reads the old file or the new one, never half of one.
bool WriteAtomically(const std::string& path, const std::string& text)
{
    // The temporary file lies beside the target because rename replaces a file in one step only
    // within one file system. The process number keeps two watches writing to the same path from
    // sharing a temporary file.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closed even after a short write, so the handle is not leaked. Its result counts because
    // buffered data may reach the disk only now, and a full disk can show up here first.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
        // After a failure the old target is left as it was and the partial file is removed.
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool Emit(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    // The result of fputs need not be checked: its failure sets the stream's error flag, which
    // ferror reads. That flag stays set, so later calls fail too.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// True when nobody reads the output any more: the reader of a pipe went away, or the terminal
// hung up. A quiet room writes nothing for minutes, so this is asked at every turn.
bool OutputClosed()
{
    // No events are requested because poll reports errors and hang-ups regardless, and a time-out
    // of 0 makes it return at once. If poll itself fails, the output is taken as still open.
    pollfd p{STDOUT_FILENO, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

// Ends as a program whose reader went away ends: by SIGPIPE.
[[noreturn]] void EndForClosedOutput()
{
    // RunWatch has SIGPIPE ignored, so the default action must come back before raising it. _Exit
    // is reached only if the signal does not end the process, for example because it is blocked,
    // and then gives 141.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
}

// A printer that could not be read: gone, or (at the end of --once) never read.
bool Unread(const Row& r)
{
    return !r.polled || r.reading.state == State::Gone || r.reading.state == State::Unknown;
}

// Both modes read snapshots of the same Watcher: --once waits for each printer's first poll and
// prints once, the other mode loops until a signal, a closed output or a printer error under
// --exit-on-error. Both end through the same shutdown steps, whose order matters.
int RunWatch(Session& s, const std::vector<std::string>& args, Output& out)
{
    WatchArgs a;
    if (const int rc = ParseWatchArgs("watch", true, s, args, a); rc != kExitOk) return rc;
    s.streamed = true; // the watch prints as it goes
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const bool dumb = term && std::string(term) == "dumb";
    // --json counts as not being on a terminal, which turns off table, redrawing, colour and plain
    // lines together. With TERM=dumb on a terminal only `plain` is true; with output to a pipe
    // neither `table` nor `plain` is, and JSON lines are written.
    const bool tty = !a.json && isatty(STDOUT_FILENO);
    const bool table = tty && !dumb;
    const bool redraw = table && !a.once;
    const bool plain = tty && dumb; // a terminal that cannot redraw: a line per change
    // NO_COLOR set to an empty string counts as not set.
    const bool color = table && !(noColor && *noColor);
    const double intervalSec = a.opt.intervalMs / 1000.0;

    struct sigaction sa { };
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // The earlier handlers are kept here and put back at the normal end of the function.
    struct sigaction oldInt {
    }, oldTerm{}, oldPipe{};
    sigaction(SIGINT, &sa, &oldInt);
    sigaction(SIGTERM, &sa, &oldTerm);
    struct sigaction ignore { };
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe); // a closed pipe is seen by OutputClosed or a failed write
    g_stopSignal = 0;

    MqttSink mqttSink(a);
    if (!mqttSink.Start()) return kExitUsage;
    Watcher watcher(a.opt);
    // Warnings go to stderr, so stdout holds nothing but the table, the plain lines or the JSON.
    for (const auto& w : watcher.Refresh()) std::fprintf(stderr, "vumoctl: %s\n", w.c_str());
    const auto nowText = [] { return UtcText(int64_t(std::time(nullptr))); };
    int rc = kExitOk;
    bool closed = false;

    if (a.once) {
        // Every printer polled once: its time-outs bound the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(uint64_t(a.opt.poll.timeoutMs) * 8 + 2000);
        // At the default time-out of 2000 ms the deadline is 18 seconds away. When it passes, the
        // rows are printed as they stand, with some printers possibly not polled.
        while (!watcher.AllPolled() && !g_stopSignal && std::chrono::steady_clock::now() < deadline)
            watcher.WaitForReading(100);
        // One snapshot and one time serve the printed text, the broker, the metrics and the exit
        // status, so they agree with each other.
        const auto rows = watcher.Snapshot();
        const std::string now = nowText();
        std::string text;
        if (table) {
            for (const auto& l : RenderTable(rows, now, intervalSec, TerminalWidth(), 0, color)) text += l + "\n";
        } else {
            for (const auto& r : rows) text += (plain ? PlainLine(r, now) : JsonText(PrinterJson(r, now))) + "\n";
        }
        // A closed output is only remembered here; the broker and the metrics file still get their
        // data before the process ends for it.
        closed = !Emit(text);
        mqttSink.Publish(rows, now);
        mqttSink.Drain(10000);
        if (!a.metricsFile.empty() && !WriteAtomically(a.metricsFile, MetricsText(rows)))
            std::fprintf(stderr, "vumoctl: cannot write %s\n", a.metricsFile.c_str());
        // Here a printer that was not polled in time counts as a failure, unlike in the loop
        // below, where it is still waiting for its turn. One bad row is enough.
        for (const auto& r : rows)
            if (a.exitOnError && (Unread(r) || r.reading.state == State::Error)) rc = kExitFailure;
    } else {
        // Holds the last printed key for each row number. Looking up a new printer creates an
        // empty key, which differs from a real one, so its first reading is printed.
        std::map<int, std::string> lastKey;
        std::vector<std::string> lastFrame;
        std::string lastMetrics;
        bool metricsWarned = false;
        auto nextRefresh = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.opt.intervalMs);
        if (redraw) {
            // Set before the cursor is hidden: a second signal between the two steps then sends a
            // needless sequence, where the other order could leave the cursor hidden.
            g_cursorHidden = true;
            Emit("\x1b[?25l\x1b[H\x1b[2J");
        }
        for (;;) {
            if (g_stopSignal) break;
            if (OutputClosed()) {
                closed = true;
                break;
            }
            // This wait also paces the loop: with no new reading, the signal and the output are
            // looked at again after about 50 ms.
            const bool polled = watcher.WaitForReading(50);
            if (std::chrono::steady_clock::now() >= nextRefresh) {
                for (const auto& w : watcher.Refresh()) std::fprintf(stderr, "vumoctl: %s\n", w.c_str());
                // Counted from the end of the refresh and not from the planned time, so a slow
                // refresh does not cause several in a row to catch up.
                nextRefresh = std::chrono::steady_clock::now() + std::chrono::milliseconds(a.opt.intervalMs);
            }
            const auto rows = watcher.Snapshot();
            const std::string now = nowText();
            bool ok = true, sawError = false;
            for (const auto& r : rows)
                sawError =
                    sawError || (r.polled && (r.reading.state == State::Error || r.reading.state == State::Gone));
            // Called at every turn, whether or not anything changed.
            mqttSink.Publish(rows, now);
            if (table) {
                const auto frame = RenderTable(rows, now, intervalSec, TerminalWidth(), TerminalHeight(), color);
                // An unchanged frame is not sent again, which saves terminal output at up to
                // twenty turns a second.
                if (frame != lastFrame) {
                    // Redrawn over the old frame line by line, without clearing the screen first;
                    // the last line ends without a line feed, so a full screen never scrolls.
                    std::string text = "\x1b[H";
                    for (size_t i = 0; i < frame.size(); ++i)
                        text += frame[i] + (i + 1 < frame.size() ? "\x1b[K\n" : "\x1b[K");
                    // Clears whatever lies below the frame, such as rows of printers that are no
                    // longer listed.
                    text += "\x1b[J";
                    ok = Emit(text);
                    lastFrame = frame;
                }
            } else {
                std::string text;
                for (const auto& r : rows) {
                    if (!r.polled) continue;
                    const std::string key = ChangeKey(r);
                    // A printer whose key has not changed prints nothing, so a quiet room produces
                    // no output.
                    if (lastKey[r.number] == key) continue;
                    lastKey[r.number] = key;
                    text += (plain ? PlainLine(r, now) : JsonText(PrinterJson(r, now))) + "\n";
                }
                if (!text.empty()) ok = Emit(text);
            }
            if (!a.metricsFile.empty()) {
                // Rewritten after every poll (and whenever the rows change otherwise).
                const std::string metrics = MetricsText(rows);
                // A new poll rewrites the file even when the text is the same, so its modification
                // time shows that the watch is alive.
                if (polled || metrics != lastMetrics) {
                    if (WriteAtomically(a.metricsFile, metrics)) {
                        // Remembered only after a successful write, so changed text is tried again
                        // at the next turn. The warning is given once and not at each attempt.
                        lastMetrics = metrics;
                    } else if (!metricsWarned) {
                        std::fprintf(stderr, "vumoctl: cannot write %s\n", a.metricsFile.c_str());
                        metricsWarned = true;
                    }
                }
            }
            if (!ok) {
                closed = true;
                break;
            }
            // Tested after the output and the metrics, so the error that ends the watch has been
            // shown first.
            if (a.exitOnError && sawError) {
                rc = kExitFailure;
                break;
            }
        }
        // The line feed is needed because the table's last line has none, and the shell's prompt
        // would land on it. A closed output gets nothing more.
        if (redraw && !closed) Emit("\x1b[?25h\n");
        g_cursorHidden = false;
    }
    // Comes before the two exits below, neither of which returns to this function, so the broker
    // connection is shut down on each path.
    mqttSink.Stop();
    // Ends the process without waiting for the watcher, since nobody is left to read the result.
    if (closed) EndForClosedOutput();
    // Polls end within their time-outs, a wait for an I/O right at once; after Ctrl-C the
    // watch does not wait for a silent printer's time-out.
    const uint32_t stopWait = g_stopSignal ? 500 : a.opt.poll.timeoutMs * 2 + 1000;
    if (!watcher.Stop(stopWait)) {
        std::fflush(stdout);
        // A poll is still running, so the process ends without destructors, which would take the
        // watcher away from under it. _Exit does not flush stdio, hence the flush before it.
        std::_Exit(rc);
    }
    // Reached only when the watcher has stopped; the other endings leave the process, so they have
    // nothing to restore.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    return rc;
}

// The options shown here are those ParseWatchArgs accepts with bWatch false.
const RegisterCommand regList{
    {"list", "[--ip HOST[:PORT][/MODEL]]... [--file FILE] [--no-usb] [--json]",
     "every printer this machine reaches: USB printers of the catalogue and the addresses given", kFindsPrinters,
     &RunList}};
// ParseWatchArgs also serves the serve command, so an option added there for watch reaches serve
// as well unless RunServe refuses it.
const RegisterCommand regWatch{
    {"watch",
     "[--ip HOST[:PORT][/MODEL]]... [--file FILE] [--no-usb] [--interval S] "
     "[--timeout MS] [--lang CODE] [--lang-dir DIR] [--once] [--exit-on-error] [--metrics FILE] "
     "[--json] [--mqtt URL] [--mqtt-site NAME] [--mqtt-prefix P] [--mqtt-credentials FILE] [--mqtt-ca FILE] "
     "[--mqtt-discovery]",
     "polls every printer: state, error with headline and advice, firmware, ribbon, counter, jobs", kFindsPrinters,
     &RunWatch}};

const RegisterCommandHelp helpList{
    "list",
    "  --ip HOST[:PORT][/MODEL]  a network printer (port 9100, model 50 or --model unless "
    "given); may be repeated\n"
    "  --file FILE  a file of such addresses, one a line ('#' starts a comment)\n"
    "  --no-usb  leave out the USB printers of this machine\n"
    "  --json  one JSON object: printers (kind, target, id, model, modelName, modelText) "
    "and the unknown USB devices"};
// The port, model, interval and time-out defaults are repeated here as text and must be kept in
// step with the code that sets them.
const RegisterCommandHelp helpWatch{
    "watch",
    "  --ip HOST[:PORT][/MODEL]  a network printer (port 9100, model 50 or --model unless given); may be repeated\n"
    "  --file FILE  a file of such addresses, read again at every interval\n"
    "  --no-usb  leave out the USB printers of this machine\n"
    "  --interval S  seconds between the polls of a printer (default 2)\n"
    "  --timeout MS  time-out of each exchange and of the TCP connect (default 2000)\n"
    "  --lang CODE  headlines and advice from the error-text file vm<CODE><model code>.ini\n"
    "  --lang-dir DIR  where that file is (default: the current directory)\n"
    "  --once  poll every printer once, print and end\n"
    "  --exit-on-error  end with status 1 when a printer is in error or could not be read\n"
    "  --metrics FILE  keep FILE in the text exposition format of monitoring systems\n"
    "  --json  one JSON line per change of a printer, also on a terminal\n"
    "  --mqtt URL  also publish every printer's state to the MQTT broker mqtt://HOST[:PORT] or "
    "mqtts://HOST[:PORT]\n"
    "  --mqtt-site NAME  the booth's name in the topics (needed with --mqtt)\n"
    "  --mqtt-prefix P  the topics' first level (default vumo)\n"
    "  --mqtt-credentials FILE  the broker's login: username = NAME and password = SECRET lines (else "
    "VUMO_MQTT_USERNAME and VUMO_MQTT_PASSWORD)\n"
    "  --mqtt-ca FILE  the CA of an mqtts:// broker (default: the system's)\n"
    "  --mqtt-discovery  also announce each printer to home-automation systems\n"
    "The watch only reads: it sends no command that acts on paper, a job or the printer's power. "
    "On a terminal it redraws a table in place (TERM=dumb: a line per change); elsewhere it writes "
    "one JSON line per change. Ctrl-C ends it."};

} // namespace
} // namespace vumoctl
