// vumoctl: a command-line client of the printer command protocol for support technicians and
// Linux users. Opens one link (address, device file or printer name), prepares the command
// object as the error flows do, runs one command and reports it as text or one JSON object.
#include "tools/vumoctl/commands.h"

#include "link/cmd_codes.h"
#include "link/kal_cmd.h"
#include "link/usb_link.h"
#include "platform/clock.h"
#include "platform/registry.h"

#include <array>
#include <cstdio>
#include <cstdlib>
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

void PrintHelp()
{
    std::printf(
        "usage: vumoctl [--model N] [--log LEVEL] [--json] [--repeat N] [--timeout MS] [--time-scale X]\n"
        "               (--ip HOST[:PORT] | --device PATH | --printer NAME) COMMAND [ARGS...]\n"
        "\n"
        "  --ip HOST[:PORT]  a network printer (port 9100 unless given)\n"
        "  --device PATH     a printer device file (a \\\\?\\USB# path is matched to its model)\n"
        "  --printer NAME    a printer known to the spooler (its driver data gives the log level\n"
        "                    and the WiFi channel's user name and access code)\n"
        "  --model N         model number of the printer (a bare address is taken as model 50)\n"
        "  --log LEVEL       write the link's diagnostic log at this level (1, 2, 3 or 5)\n"
        "  --json            print one JSON object instead of text\n"
        "  --repeat N        run the command N times on the same link, stopping at the first failure\n"
        "  --timeout MS      read and write time-out of the link\n"
        "  --time-scale X    run waits X times faster (tests and demonstrations)\n"
        "  --io-scale N      count the time of transfers N times (tests whose time-outs stand for longer ones)\n"
        "\n"
        "commands:\n");
    for (const auto& c : vumoctl::AllCommands()) {
        const std::string head = std::string(c.name) + (c.args[0] ? " " : "") + c.args;
        std::printf("  %-24s %s\n", head.c_str(), c.summary);
    }
    std::printf("\nexit status: 0 success, 1 the printer or the link reported a failure, 2 usage error\n");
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
        if (a.size() < 2 || a[0] != '-' || a[1] != '-') break; // the command
        if (a == "--help") {
            PrintHelp();
            return kExitOk;
        }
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
    const int targets = int(!ip.empty()) + int(!device.empty()) + int(!printer.empty());
    if (command->needsPrinter && targets != 1) return UsageError("give exactly one of --ip, --device or --printer");
    if (!command->needsPrinter && targets != 0) return UsageError(name + " does not talk to a printer");

    Session session;
    session.json = json;
    session.model = model > 0 ? DWORD(model) : 0;
    Output out;
    out.String("command", name);

    ScaledClock scaled(timeScale, ioScale);
    LinkServices services;
    if (timeScale != 1.0 || ioScale != 1) services.clock = &scaled;
    std::unique_ptr<CUsbLink> link;
    std::unique_ptr<CKalCmd> kal;
    BYTE bCancel = 0, bRelinked = 0;
    if (command->needsPrinter) {
        const bool bPlainDevice = !device.empty() && device.rfind("\\\\?\\", 0) != 0;
        const std::string target = !ip.empty() ? ip : !device.empty() ? device : printer;
        const DWORD dwErr =
            OpenCommandLink(target, bPlainDevice, services, timeoutMs > 0 ? DWORD(timeoutMs) : 0, false, link);
        if (dwErr != 0) {
            out.Number("openError", dwErr);
            if (json) std::printf("%s\n", out.Json().c_str());
            std::fprintf(stderr, "vumoctl: cannot open the link (error %u)\n", unsigned(dwErr));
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
