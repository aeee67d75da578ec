// printer-sim: a simulated printer speaking the standard frames, the Spc set and the WiFi
// envelope over TCP on 127.0.0.1 and over a pseudo-terminal, with a control channel.
#include "tools/printer-sim/sim_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Global because a signal handler receives nothing but the signal number. It is null except while
// main is about to run, or is running, the server.
vumo::sim::SimServer* g_server = nullptr;

void OnSignal(int)
{
    if (g_server) g_server->Stop();
}

const char kUsage[] =
    "usage: printer-sim [--model N] [--tcp PORT | --no-tcp] [--control PORT | --no-control]\n"
    "                   [--pty PATH] [--port-file FILE] [--time-scale X] [--reply-delay-ms N]\n"
    "                   [--set KEY=VALUE]... [--alert 'CMD STATE [panel L|text T|errnum HHHH]']...\n"
    "                   [--job ID:STATE]... [--fault 'KIND at N [cmd 0xCCCC] ...']... [--io-right DIR]\n"
    "                   [--quiet]\n"
    "Ports 0 (the default) pick free ports; the chosen ports are printed and written to FILE.\n"
    "Control commands (one per line): set KEY VALUE | alert ... | job ID STATE | jobs-clear |\n"
    "  refuse S | drop S | drop-now S | stall N|on|off | short BYTES [TIMES] | lead [TIMES] |\n"
    "  fault KIND at N [cmd 0xCCCC] [ARGS] | faults | fault-clear |\n"
    "  stats | history | history-clear | frames | offered | io-right [DIR] | quit\n"
    "Fault kinds: silent, vanish [back S], garbage short|lead|length|random, late MS,\n"
    "  busy [for S], alert CMD STATE, refuse (frames counted from 1, or only those of cmd).\n"
    "Paper path (set KEY VALUE): cover 0|1, jam STATE, cut-busy N, eject-busy N.\n";

// Prints the reason and then the full usage to stderr. It returns 2 so that main can return the
// call directly; a failed start gives 1 instead.
int Usage(const char* msg)
{
    std::fprintf(stderr, "printer-sim: %s\n%s", msg, kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vumo::sim;
    SimPrinter printer;
    ServerOptions opt;
    std::string portFile;
    std::vector<std::string> sets, alerts, jobs, faults;
    int model = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--quiet") {
            opt.quiet = true;
        } else if (a == "--no-tcp") {
            opt.tcpPort = -1;
        } else if (a == "--no-control") {
            opt.controlPort = -1;
        } else if (!(v = next(a.c_str()))) {
            return Usage(("missing value for " + a).c_str());
        } else if (a == "--model") {
            model = std::atoi(v);
        } else if (a == "--tcp") {
            opt.tcpPort = std::atoi(v);
        } else if (a == "--control") {
            opt.controlPort = std::atoi(v);
        } else if (a == "--pty") {
            opt.ptyLink = v;
        } else if (a == "--port-file") {
            portFile = v;
        } else if (a == "--time-scale") {
            opt.timeScale = std::atof(v);
        } else if (a == "--reply-delay-ms") {
            opt.replyDelayMs = std::atoi(v);
        } else if (a == "--set") {
            sets.push_back(v);
        } else if (a == "--alert") {
            alerts.push_back(v);
        } else if (a == "--job") {
            jobs.push_back(v);
        } else if (a == "--fault") {
            faults.push_back(v);
        } else if (a == "--io-right") {
            opt.ioRightDir = v;
        } else {
            return Usage(("unknown option " + a).c_str());
        }
    }
    if (model < 1 || model > 255) return Usage("--model takes 1 to 255");
    printer.SetModel(model);

    SimServer server(printer, opt);
    for (auto& s : sets) {
        auto eq = s.find('=');
        if (eq == std::string::npos) return Usage("--set takes KEY=VALUE");
        std::string r = server.Control("set " + s.substr(0, eq) + " " + s.substr(eq + 1));
        if (r != "ok") return Usage(r.c_str());
    }
    for (auto& s : alerts) {
        std::string r = server.Control("alert " + s);
        if (r != "ok") return Usage(r.c_str());
    }
    for (auto& s : jobs) {
        auto colon = s.find(':');
        if (colon == std::string::npos) return Usage("--job takes ID:STATE");
        std::string r = server.Control("job " + s.substr(0, colon) + " " + s.substr(colon + 1));
        if (r != "ok") return Usage(r.c_str());
    }

    for (auto& s : faults) {
        std::string r = server.Control("fault " + s);
        if (r != "ok") return Usage(r.c_str());
    }

    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "printer-sim: %s\n", error.c_str());
        return 1;
    }
    // The signal handler stops the server through this pointer; main returns only after
    // server.Run() has ended, and clears it first.
    g_server = &server; // cppcheck-suppress danglingLifetime
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("printer-sim: model=%d tcp=%d control=%d pid=%d\n", model, server.TcpPort(), server.ControlPort(),
                int(getpid()));
    std::fflush(stdout);
    if (!portFile.empty()) {
        // Written whole and renamed, so a reader never sees half a line.
        const std::string tmp = portFile + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%d %d\n", server.TcpPort(), server.ControlPort());
            std::fclose(f);
            std::rename(tmp.c_str(), portFile.c_str());
        }
    }

    server.Run();
    g_server = nullptr;
    std::printf("printer-sim: %s\n", server.StatsLine().c_str());
    return 0;
}
