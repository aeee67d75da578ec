// vumoctl: a command-line client of the printer command protocol for support technicians and
// Linux users. Opens one link (address, device file or printer name), prepares the command
// object as the error flows do, runs one command and reports it as text or one JSON object.
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/status_look.h"

#include "link/cmd_codes.h"
#include "link/kal_cmd.h"
#include "link/usb_link.h"
#include "link/wifi_cmd.h"
#include "platform/clock.h"
#include "platform/registry.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vumo::link;

// A clock whose waits pass `scale` times faster than asked: tests and demos use it to pass
// through relink waits of tens of seconds in a moment. The time spent outside the waits (in
// transfers, whose time-outs are real) counts `ioScale` times: 1 counts it as it passed; a test
// whose short time-outs stand for longer ones counts it as much as it stands for.
class ScaledClock final : public vumo::platform::IClock {
public:
    ScaledClock(double scale, long long ioScale)
        : scale_(scale), ioScale_(uint64_t(ioScale)), origin_(vumo::platform::SystemClock().NowMs())
    {
    }
    uint64_t NowMs() override
    {
        const uint64_t real = vumo::platform::SystemClock().NowMs() - origin_;
        const uint64_t outside = real > realSlept_ ? real - realSlept_ : 0;
        return origin_ + outside * ioScale_ + asked_;
    }
    void SleepMs(uint32_t ms) override
    {
        const uint64_t before = vumo::platform::SystemClock().NowMs();
        vumo::platform::SystemClock().SleepMs(uint32_t(double(ms) / scale_));
        realSlept_ += vumo::platform::SystemClock().NowMs() - before;
        asked_ += ms;
    }
    vumo::platform::WallTime LocalNow() override { return vumo::platform::SystemClock().LocalNow(); }

private:
    double scale_;
    uint64_t ioScale_;
    uint64_t origin_;
    uint64_t realSlept_ = 0; // real time spent in the waits
    uint64_t asked_ = 0;     // the waits as asked
};

// The link's clock, which can bound what is left of a command: once the deadline passes, the
// owner's cancel flag is raised, so the relink and busy waits give up at their next look.
// The deadline holds only while the printer has not answered one exchange on this link
// (`answered`): a printer that answered and then went away gets the whole relink.
class DeadlineClock final : public vumo::platform::IClock {
public:
    DeadlineClock(vumo::platform::IClock& inner, BYTE& bCancel, const bool& answered)
        : inner_(inner), bCancel_(bCancel), answered_(answered)
    {
    }
    void LimitFromNow(uint32_t ms) { deadline_ = inner_.NowMs() + ms; }
    uint64_t NowMs() override
    {
        const uint64_t now = inner_.NowMs();
        if (deadline_ && now >= deadline_ && !answered_) bCancel_ = 1;
        return now;
    }
    void SleepMs(uint32_t ms) override
    {
        inner_.SleepMs(ms);
        NowMs();
    }
    vumo::platform::WallTime LocalNow() override { return inner_.LocalNow(); }

private:
    vumo::platform::IClock& inner_;
    BYTE& bCancel_;
    const bool& answered_;
    uint64_t deadline_ = 0;
};

constexpr size_t kHelpWidth = 80;

// `text` in lines of at most kHelpWidth columns: the first after `first`, the others indented
// by `indent` blanks.
std::string Wrapped(const std::string& first, const std::string& text, size_t indent)
{
    std::string out, line = first;
    size_t at = 0;
    bool empty = first.empty() || first.back() == ' ';
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (word.empty()) continue;
        if (!empty && line.size() + 1 + word.size() > kHelpWidth) {
            out += line + "\n";
            line = std::string(indent, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return out + line + "\n";
}

void PrintHelp()
{
    std::printf("usage: vumoctl [OPTIONS] COMMAND [ARGS...]\n"
                "       vumoctl COMMAND --help      what a command takes\n"
                "       vumoctl --version\n"
                "\n"
                "options:\n"
                "  --ip HOST[:PORT]  a network printer (port 9100 unless given)\n"
                "  --device PATH     a printer device file (a \\\\?\\USB# path is matched to its\n"
                "                    model; /dev/usb/lpN by its USB ids)\n"
                "  --printer NAME    a printer known to the spooler (its driver data gives the\n"
                "                    log level and the WiFi channel's user name and access code)\n"
                "  --model N         model number of the printer (a bare address is model 50)\n"
                "  --log LEVEL       write the link's diagnostic log at this level (1, 2, 3 or 5)\n"
                "  --json            print one JSON object instead of text\n"
                "  --repeat N        run the command N times on the same link, stopping at the\n"
                "                    first failure\n"
                "  --timeout MS      read and write time-out of the link\n"
                "  --time-scale X    run waits X times faster (tests and demonstrations)\n"
                "  --io-scale N      count the time of transfers N times (tests whose time-outs\n"
                "                    stand for longer ones)\n"
                "  -h, --help        this help\n"
                "\n"
                "commands:\n");
    for (const auto& c : vumoctl::AllCommands()) {
        const std::string name = c.name;
        std::fputs(
            Wrapped("  " + name + std::string(name.size() < 12 ? 13 - name.size() : 1, ' '), c.summary, 15).c_str(),
            stdout);
    }
    std::printf("\nexit status: 0 success, 1 the printer or the link reported a failure,\n"
                "2 usage error\n");
}

void PrintCommandHelp(const vumoctl::Command& c)
{
    const std::string head = "usage: vumoctl [OPTIONS] " + std::string(c.name) + " ";
    // A bracketed group of the usage ("[--lang CODE]") is never split over two lines.
    std::string args = c.args;
    int depth = 0;
    for (char& ch : args) {
        depth += ch == '[' ? 1 : ch == ']' ? -1 : 0;
        if (ch == ' ' && depth > 0) ch = '\x01';
    }
    std::string usage = Wrapped(head, args, head.size());
    std::replace(usage.begin(), usage.end(), '\x01', ' ');
    std::fputs(usage.c_str(), stdout);
    std::printf("\n");
    std::fputs(Wrapped("", c.summary, 0).c_str(), stdout);
    if (const char* more = vumoctl::CommandHelp(c.name)) {
        std::printf("\n");
        // Lines of the form "  --option  text": the texts start in one column and wrap under
        // themselves.
        std::vector<std::string> lines;
        const std::string text = more;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        const auto gapOf = [](const std::string& line) {
            return line.rfind("  -", 0) == 0 ? line.find("  ", 2) : std::string::npos;
        };
        size_t column = 0;
        for (const auto& line : lines)
            if (const size_t gap = gapOf(line); gap != std::string::npos) column = std::max(column, gap + 2);
        for (const auto& line : lines) {
            const size_t gap = gapOf(line);
            if (gap == std::string::npos) {
                std::fputs(Wrapped("", line, 0).c_str(), stdout);
                continue;
            }
            const std::string option = line.substr(0, gap);
            std::fputs(Wrapped(option + std::string(column - option.size(), ' '),
                               line.substr(line.find_first_not_of(' ', gap)), column)
                           .c_str(),
                       stdout);
        }
    }
    std::printf("\n(vumoctl --help lists the options every command takes.)\n");
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vumoctl;
    std::string ip, device, printer;
    long long model = -1, logLevel = -1, repeat = 1, timeoutMs = -1;
    double timeScale = 1.0;
    long long ioScale = 1;
    bool json = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            PrintHelp();
            return kExitOk;
        }
        if (a == "--version") {
            std::printf("vumoctl %s\n", VUMO_VERSION);
            return kExitOk;
        }
        if (a.size() < 2 || a[0] != '-' || a[1] != '-') break; // the command
        if (a == "--json") {
            json = true;
            continue;
        }
        if (i + 1 >= argc) return UsageError("option " + a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--ip")
            ip = v;
        else if (a == "--device")
            device = v;
        else if (a == "--printer")
            printer = v;
        else if (a == "--model") {
            if (!ParseNumber(v, 1, 255, model)) return UsageError("--model takes a model number (1 to 255)");
        } else if (a == "--log") {
            if (!ParseNumber(v, 0, 5, logLevel)) return UsageError("--log takes a level from 0 to 5");
        } else if (a == "--repeat") {
            if (!ParseNumber(v, 1, 1000000, repeat)) return UsageError("--repeat takes a count from 1");
        } else if (a == "--timeout") {
            if (!ParseNumber(v, 1, 600000, timeoutMs)) return UsageError("--timeout takes milliseconds (1 to 600000)");
        } else if (a == "--io-scale") {
            if (!ParseNumber(v, 1, 1000, ioScale)) return UsageError("--io-scale takes a factor (1 to 1000)");
        } else if (a == "--time-scale") {
            char* end = nullptr;
            timeScale = std::strtod(v.c_str(), &end);
            if (!end || *end || !(timeScale >= 0.001 && timeScale <= 1000))
                return UsageError("--time-scale takes a factor");
        } else {
            return UsageError("unknown option " + a);
        }
    }
    if (i >= argc) return UsageError("no command given");
    const std::string name = argv[i++];
    const std::vector<std::string> args(argv + i, argv + argc);
    const Command* command = FindCommand(name);
    if (!command) return UsageError("unknown command " + name);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            PrintCommandHelp(*command);
            return kExitOk;
        }
        if (a == "--version") {
            std::printf("vumoctl %s\n", VUMO_VERSION);
            return kExitOk;
        }
    }
    const int targets = int(!ip.empty()) + int(!device.empty()) + int(!printer.empty());
    if (command->needsPrinter == PrinterUse::Link && targets != 1)
        return UsageError("give exactly one of --ip, --device or --printer");
    if (command->needsPrinter == PrinterUse::None && targets != 0)
        return UsageError(name + " does not talk to a printer");
    if (command->needsPrinter == PrinterUse::Targets && !printer.empty())
        return UsageError(name + " takes --ip and --device, not --printer");

    Session session;
    session.json = json;
    session.model = model > 0 ? DWORD(model) : 0;
    session.ip = ip;
    session.device = device;
    session.timeoutMs = timeoutMs > 0 ? DWORD(timeoutMs) : 0;
    Output out;
    out.String("command", name);

    BYTE bCancel = 0, bRelinked = 0;
    // Whether the printer has answered an exchange on this link: seen before each write.
    bool bAnswered = false;
    ScaledClock scaled(timeScale, ioScale);
    DeadlineClock clock(timeScale != 1.0 || ioScale != 1 ? static_cast<vumo::platform::IClock&>(scaled)
                                                         : vumo::platform::SystemClock(),
                        bCancel, bAnswered);
    // After the clock: the link's teardown writes its log with it.
    std::unique_ptr<CUsbLink> link;
    std::unique_ptr<CKalCmd> kal;
    const std::function<bool()> beforeWrite = [&kal, &bAnswered] {
        if (!kal) return true;
        if (kal->m_byLastResult == KAL_OK) bAnswered = true;
        // The WiFi channel's own exchanges (authentication, status) answer with its header.
        const CWifiCmd* wifi = kal->m_bWifi ? kal->WifiCmd() : nullptr;
        static constexpr BYTE kWifiReply[] = {0x00, 0x09, 0x80, 0x01};
        if (wifi && wifi->m_dwRspLen >= 4 && std::memcmp(wifi->Response(), kWifiReply, 4) == 0) bAnswered = true;
        return true;
    };
    LinkServices services;
    services.clock = &clock;
    // The open's own error (errno of a device file, the socket error of a connect) for the
    // message of a link that cannot be opened.
    uint32_t dwFileError = 0, dwConnectError = 0;
    services.deviceFiles = [&dwFileError, &beforeWrite] {
        return vumoctl::RecordingDeviceFile(vumo::platform::CreateDeviceFile(), dwFileError, false, beforeWrite);
    };
    services.tcpSockets = [&dwConnectError, &beforeWrite] {
        return vumoctl::RecordingSocket(vumo::platform::CreateTcpSocket(), dwConnectError, false, beforeWrite);
    };
    if (command->needsPrinter == PrinterUse::Link) {
        const bool bPlainDevice = !device.empty() && device.rfind("\\\\?\\", 0) != 0;
        const std::string target = !ip.empty() ? ip : !device.empty() ? device : printer;
        const DWORD dwErr =
            OpenCommandLink(target, bPlainDevice, services, timeoutMs > 0 ? DWORD(timeoutMs) : 0, false, link);
        if (dwErr != 0) {
            out.Number("openError", dwErr);
            std::string why;
            if (link && link->m_bUseTcpip && dwConnectError) {
                const std::string text = FailureText(FailureSource::Socket, dwConnectError);
                out.Value("openFailure",
                          {{"reason", FailureReason(FailureSource::Socket, dwConnectError)},
                           {"source", "socket"},
                           {"code", dwConnectError}});
                why = target + " is unreachable: " + text + " (socket error " + std::to_string(dwConnectError) + ")";
            } else if (dwFileError) {
                out.Value("openFailure",
                          {{"reason", FailureReason(FailureSource::DeviceFile, dwFileError)},
                           {"source", "errno"},
                           {"code", dwFileError}});
                why = target + ": " + FailureText(FailureSource::DeviceFile, dwFileError) + " (error " +
                    std::to_string(dwFileError) + ")";
            } else {
                why = "cannot open the link to " + target + " (error " + std::to_string(dwErr) + ")";
            }
            if (json) std::printf("%s\n", out.Json().c_str());
            std::fprintf(stderr, "vumoctl: %s\n", why.c_str());
            return kExitFailure;
        }
        if (model > 0) link->m_dwModelSN = DWORD(model);
        session.model = link->m_dwModelSN;

        const long long level =
            logLevel >= 0 ? logLevel : (printer.empty() ? 0 : link->ReadWriteLogLevel(printer.c_str()));
        kal = std::make_unique<CKalCmd>(link.get());
        PrepareCommandObject(*link, *kal, printer, int(level), &bCancel, &bRelinked);
        session.link = link.get();
        session.kal = kal.get();
        session.limitWaits = [&clock](uint32_t ms) { clock.LimitFromNow(ms); };
    }

    int rc = kExitOk;
    long long run = 0;
    while (run < repeat) {
        ++run;
        out.Clear();
        out.String("command", name);
        rc = command->run(session, args, out);
        if (rc != kExitOk) break;
    }
    if (rc == kExitUsage || session.streamed) return rc;
    if (session.link) out.Number("model", session.model);
    if (repeat > 1) out.Number("runs", run);
    if (json) {
        std::printf("%s\n", out.Json().c_str());
    } else {
        for (const auto& l : out.Lines()) std::printf("%s\n", l.c_str());
    }
    return rc;
}
