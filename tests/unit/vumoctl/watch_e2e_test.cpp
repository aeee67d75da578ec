// vumoctl watch against three printer-sims at once, as separate processes: a device-file
// printer found through a simulated sysfs, a TCP printer and a WiFi-channel printer. A jam
// shows up as one JSON line with its code and headline while the others keep reporting; a
// printer vanishes and comes back (also on a new device file); a printer plugged in during the
// watch is picked up; the I/O right is honoured; 200 vanish/return cycles leave no descriptor
// or thread behind; the terminal table is checked under tmux and captured into out/demo/.
#include "platform/named_mutex.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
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

// The number of threads of a process.
long Threads(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
}

struct Watch : ::testing::Test {
    std::string dir;
    SimProcess usb, tcp, wifi;
    ChildProcess watch;
    std::string outPath;
    size_t seen = 0; // lines of the output already looked at
    std::vector<std::string> lines;

    void SetUp() override
    {
        dir = vumo::test::MakeTempDir("watch_e2e_");
        fs::create_directories(dir + "/dev");
        fs::create_directories(dir + "/locks");
        outPath = dir + "/watch.out";
    }
    void TearDown() override
    {
        if (watch.Pid() > 0) kill(watch.Pid(), SIGTERM);
        watch.Wait(5000);
        usb.Stop();
        tcp.Stop();
        wifi.Stop();
        fs::remove_all(dir);
    }
    std::map<std::string, std::string> Env() const
    {
        return {{"VUMO_LOCK_DIR", dir + "/locks"},
                {"VUMO_LOG_DIR", dir + "/locks"},
                {"VUMO_SYSFS_ROOT", dir + "/sys"},
                {"VUMO_USB_DEV_DIR", dir + "/dev"}};
    }
    // A USB printer-class device `name` of the simulated sysfs with the given product id, on
    // the bus port "1-" + the device's number, with a serial number when one is given.
    void Plug(const std::string& name, const char* pid, const std::string& serial = "")
    {
        vumo::test::PlugUsbPrinter(dir + "/sys", name, pid, "1-" + name.substr(2), serial);
    }
    void Unplug(const std::string& name) { fs::remove_all(dir + "/sys/class/usbmisc/" + name); }
    std::string Ip(const SimProcess& s, int model) const
    {
        return "127.0.0.1:" + std::to_string(s.Port()) + "/" + std::to_string(model);
    }
    void StartSims()
    {
        ASSERT_TRUE(usb.Start(PRINTER_SIM_PATH, {"--model", "5", "--pty", dir + "/dev/lp0", "--set", "version=1.07"}));
        ASSERT_TRUE(tcp.Start(PRINTER_SIM_PATH, {"--model", "35", "--set", "version=2.05", "--set", "region=17"}));
        ASSERT_TRUE(wifi.Start(PRINTER_SIM_PATH, {"--model", "77", "--set", "wifi-version=3.02"}));
        Plug("lp0", "0101", "VM05-0001"); // model 5
    }
    void StartWatch(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"$WATCH_OUT\" 2>\"$WATCH_OUT.err\"",
                                         VUMOCTL_PATH, "watch"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = Env();
        env["WATCH_OUT"] = outPath;
        ASSERT_TRUE(watch.Start(argv, env));
    }
    // The next line of the output (after the ones looked at) that has every part; "" when none
    // comes within the bound.
    std::string NextLine(const std::vector<std::string>& parts, int timeoutMs = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::string text = ReadFile(outPath);
            std::vector<std::string> all;
            std::istringstream in(text);
            for (std::string l; std::getline(in, l);) all.push_back(l);
            if (!text.empty() && text.back() != '\n') all.pop_back(); // still being written
            lines = all;
            for (; seen < all.size(); ++seen) {
                bool ok = true;
                for (const auto& p : parts) ok = ok && Has(all[seen], p);
                if (ok) return all[seen++];
            }
            if (std::chrono::steady_clock::now() > deadline) return "";
            SleepMs(5);
        }
    }
    static std::string Printer(int n) { return "\"printer\": " + std::to_string(n) + ","; }
    static std::string StateIs(const char* s) { return std::string("\"state\": \"") + s + "\""; }
    // The commands with an effect (resume, cut, restart, cancel, eject) the simulator has
    // received so far, as its history names them; "" when none.
    static std::string EffectsSent(SimProcess& s)
    {
        std::istringstream in(s.Control("history"));
        std::string effects, h;
        while (in >> h) {
            if (h.rfind("0x", 0) != 0) continue; // "ok", and the WiFi envelope's "w0x...."
            const unsigned long cmd = std::strtoul(h.c_str(), nullptr, 16);
            if (cmd == 0x0301 || cmd == 0xE006 || cmd == 0xE007 || cmd == 0xE013 || cmd == 0xE029 || cmd == 0xE032 ||
                cmd == 0xE034)
                effects += h + " ";
        }
        return effects;
    }
    // The environment of the watch as `env` arguments of a shell command.
    std::string EnvText() const
    {
        std::string env;
        for (const auto& [k, v] : Env()) env += k + "='" + v + "' ";
        return env;
    }
    // A tmux server of the test's own, killed at the end. Commands run through the shell with
    // the output in a file: the server that new-session starts keeps whatever descriptors its
    // client had.
    struct TmuxServer {
        std::string sock, outFile;
        explicit TmuxServer(const std::string& dir) : sock(dir + "/tmux.sock"), outFile(dir + "/tmux.out") { }
        ~TmuxServer() { (*this)("kill-server"); }
        std::pair<int, std::string> operator()(const std::string& args) const
        {
            const int rc =
                std::system(("tmux -S '" + sock + "' " + args + " </dev/null >'" + outFile + "' 2>&1").c_str());
            return {rc, ReadFile(outFile)};
        }
    };
    // Status queries (0x0400) the simulator has received so far.
    static long StatusQueries(SimProcess& s)
    {
        const std::string h = s.Control("history");
        long n = 0;
        for (size_t at = h.find("0x0400"); at != std::string::npos; at = h.find("0x0400", at + 1)) ++n;
        return n;
    }
};

TEST_F(Watch, ThreePrintersJamVanishReturnAndANewOne)
{
    StartSims();
    StartWatch({"--ip", Ip(tcp, 35), "--ip", Ip(wifi, 77), "--interval", "0.25"});

    // One line per printer when it is first read.
    EXPECT_NE(NextLine({Printer(1), "\"kind\": \"usb\"", "\"target\": \"" + dir + "/dev/lp0\"", "\"model\": 5,",
                        "\"firmware\": \"1.07\"", StateIs("ready"), "\"reasons\": [\"none\"]"}),
              "")
        << ReadFile(outPath) << ReadFile(outPath + ".err");
    seen = 0;
    EXPECT_NE(NextLine({Printer(2), "\"model\": 35,", "\"firmware\": \"2.05 GB\"", StateIs("ready")}), "");
    seen = 0;
    EXPECT_NE(NextLine({Printer(3), "\"model\": 77,", "\"firmware\": \"3.02\"", StateIs("ready")}), "");
    const size_t firstLines = lines.size();
    EXPECT_EQ(firstLines, 3u) << ReadFile(outPath);
    seen = firstLines;

    // A jam on the TCP printer: one line, at the first or second poll after it happened.
    const long queriesBefore = StatusQueries(tcp);
    ASSERT_EQ(tcp.Control("set jam 0x030000"), "ok");
    const std::string jam = NextLine({Printer(2), StateIs("error")});
    ASSERT_NE(jam, "") << ReadFile(outPath);
    const long queriesAfter = StatusQueries(tcp);
    // Each poll asks the status once; one more poll may have started between the line and the
    // count.
    EXPECT_LE(queriesAfter - queriesBefore, 3) << queriesBefore << " " << queriesAfter;
    EXPECT_TRUE(Has(jam, "\"code\": \"0x00030000\", \"headline\": \"Paper Jam!\", ")) << jam;
    EXPECT_TRUE(Has(jam, "\"reasons\": [\"media-jam-error\"]")) << jam;
    EXPECT_TRUE(std::regex_search(jam, std::regex("^\\{\"time\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"")))
        << jam;

    // The others keep being polled and, unchanged, print nothing more; each poll of a network
    // printer is a connection of its own (nothing is held open between polls).
    const long usbBefore = usb.Stat("exchanges"), wifiBefore = wifi.Stat("exchanges");
    const long connectionsBefore = wifi.Stat("connections");
    SleepMs(1000);
    EXPECT_GT(usb.Stat("exchanges"), usbBefore);
    EXPECT_GT(wifi.Stat("exchanges"), wifiBefore);
    EXPECT_GE(wifi.Stat("connections") - connectionsBefore, 2);
    NextLine({"\"state\""}, 0);
    EXPECT_EQ(lines.size(), firstLines + 1) << ReadFile(outPath); // only the jam line
    EXPECT_EQ(tcp.Stat("interleaved"), 0);
    EXPECT_EQ(wifi.Stat("garbage"), 0);
    EXPECT_TRUE(Has(wifi.Control("stats"), "auth=ok"));

    // The jam cleared: back to ready.
    ASSERT_EQ(tcp.Control("set jam 0"), "ok");
    EXPECT_NE(NextLine({Printer(2), StateIs("ready")}), "") << ReadFile(outPath);

    // The WiFi-channel printer vanishes and comes back by itself.
    ASSERT_EQ(wifi.Control("refuse 1.5"), "ok");
    const std::string gone = NextLine({Printer(3), StateIs("gone")});
    EXPECT_TRUE(Has(gone,
                    "\"reasons\": [\"offline-report\"], \"failure\": {\"reason\": \"refused\", \"source\": "
                    "\"socket\", \"code\": 10061}"))
        << gone;
    EXPECT_TRUE(std::regex_search(gone, std::regex("\"since\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"")))
        << gone;
    EXPECT_NE(NextLine({Printer(3), StateIs("ready"), "\"firmware\": \"3.02\""}), "") << ReadFile(outPath);

    // The USB printer is unplugged and comes back on another device file.
    Unplug("lp0");
    EXPECT_NE(NextLine({Printer(1), StateIs("gone")}), "") << ReadFile(outPath);
    fs::create_symlink(fs::read_symlink(dir + "/dev/lp0"), dir + "/dev/lp3");
    Plug("lp3", "0101");
    EXPECT_NE(NextLine({Printer(1), StateIs("ready"), "\"target\": \"" + dir + "/dev/lp3\""}), "") << ReadFile(outPath);

    // A printer plugged in during the watch is picked up at the next poll.
    SimProcess added;
    ASSERT_TRUE(added.Start(PRINTER_SIM_PATH, {"--model", "35", "--pty", dir + "/dev/lp7", "--set", "version=2.10"}));
    Plug("lp7", "010e"); // model 35
    EXPECT_NE(NextLine({Printer(4), "\"kind\": \"usb\"", "\"model\": 35,", StateIs("ready")}), "") << ReadFile(outPath);

    // The alert after which the error flows' status check tells the printer to carry on: the
    // watch reports it and tells the printer nothing.
    ASSERT_EQ(tcp.Control("set status 00 00 02"), "ok");
    ASSERT_EQ(tcp.Control("alert 0x0407 0x0301FE"), "ok");
    EXPECT_NE(NextLine({Printer(2), StateIs("error"), "\"code\": \"0x000301FE\""}), "") << ReadFile(outPath);
    SleepMs(600); // more polls of the same state

    // Ctrl-C ends cleanly.
    kill(watch.Pid(), SIGINT);
    const ProgramResult r = watch.Wait(10000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile(outPath + ".err"), "");
    // Not one frame with an effect reached any of the printers.
    EXPECT_EQ(EffectsSent(usb), "");
    EXPECT_EQ(EffectsSent(tcp), "");
    EXPECT_EQ(EffectsSent(wifi), "");
    EXPECT_EQ(EffectsSent(added), "");
    EXPECT_GT(StatusQueries(tcp), 10);
    added.Stop();
}

TEST_F(Watch, IoRightOfOnePrinterHeldElsewhereDelaysNoOther)
{
    StartSims();
    setenv("VUMO_LOCK_DIR", (dir + "/locks").c_str(), 1);
    uint32_t err = 0;
    // Every link to 127.0.0.1 takes this right, as statusmon's and the updater's do.
    auto right = vumo::platform::OpenNamedMutex("Global\\127.0.0.1", err);
    ASSERT_TRUE(right) << err;
    ASSERT_TRUE(right->Wait());

    StartWatch({"--ip", Ip(tcp, 35), "--interval", "0.1", "--timeout", "500"});
    EXPECT_NE(NextLine({Printer(1), StateIs("ready")}), "") << ReadFile(outPath);
    ASSERT_EQ(usb.Control("set jam 0x030000"), "ok");
    EXPECT_NE(NextLine({Printer(1), StateIs("error"), "\"code\": \"0x00030000\""}), "") << ReadFile(outPath);
    EXPECT_EQ(tcp.Stat("exchanges"), 0); // not one frame without the right

    right->Release();
    EXPECT_NE(NextLine({Printer(2), StateIs("ready")}, 20000), "") << ReadFile(outPath);
    EXPECT_GT(tcp.Stat("exchanges"), 0);
    unsetenv("VUMO_LOCK_DIR");
}

TEST_F(Watch, TwoHundredVanishReturnCyclesLeaveNothingBehind)
{
    StartSims();
    StartWatch({"--ip", Ip(tcp, 35), "--interval", "0.01", "--timeout", "1000"});
    ASSERT_NE(NextLine({Printer(1), StateIs("ready")}), "") << ReadFile(outPath);
    seen = 0;
    ASSERT_NE(NextLine({Printer(2), StateIs("ready")}), "") << ReadFile(outPath);
    const pid_t pid = watch.Pid();
    // Counted between polls: the fewest of many looks (a poll holds its device file or socket
    // and its lock file for a moment).
    const auto fewestDescriptors = [pid] {
        size_t fewest = SIZE_MAX;
        for (int i = 0; i < 60; ++i, SleepMs(3)) fewest = std::min(fewest, OpenDescriptors(pid));
        return fewest;
    };
    SleepMs(100);
    const size_t fdsBefore = fewestDescriptors();
    const long threadsBefore = Threads(pid);

    // The USB printer unplugged and plugged in again, alternately on lp0 and lp1; every tenth
    // cycle the TCP printer refuses for a moment as well.
    fs::create_symlink(fs::read_symlink(dir + "/dev/lp0"), dir + "/dev/lp1");
    std::string name = "lp0";
    for (int cycle = 0; cycle < 200; ++cycle) {
        SCOPED_TRACE(cycle);
        Unplug(name);
        ASSERT_NE(NextLine({Printer(1), StateIs("gone")}), "") << ReadFile(outPath);
        name = name == "lp0" ? "lp1" : "lp0";
        Plug(name, "0101");
        ASSERT_NE(NextLine({Printer(1), StateIs("ready"), "/dev/" + name + "\""}), "");
        if (cycle % 10 == 0) {
            ASSERT_EQ(tcp.Control("refuse 0.3"), "ok");
            ASSERT_NE(NextLine({Printer(2), StateIs("gone")}), "");
            ASSERT_NE(NextLine({Printer(2), StateIs("ready")}), "");
        }
    }
    SleepMs(100);
    EXPECT_EQ(fewestDescriptors(), fdsBefore);
    EXPECT_EQ(Threads(pid), threadsBefore);
    kill(pid, SIGINT);
    EXPECT_EQ(watch.Wait(10000).exitCode, 0);
}

TEST_F(Watch, OnceExitOnErrorAndUsageErrors)
{
    StartSims();
    const std::vector<std::string> base = {VUMOCTL_PATH, "watch", "--once", "--ip", Ip(tcp, 35)};
    ProgramResult r = RunProgram(base, 30000, Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out; // one line per printer
    EXPECT_TRUE(Has(r.out, StateIs("ready"))) << r.out;
    EXPECT_TRUE(Has(r.out, "\"ribbon\": null")) << r.out;

    // The ribbon panel letter of the ribbon information.
    ASSERT_EQ(tcp.Control("alert 0x040A 0x080007 panel m"), "ok");
    r = RunProgram(base, 30000, Env());
    EXPECT_TRUE(Has(r.out, "\"ribbon\": \"M\"")) << r.out;
    EXPECT_TRUE(Has(r.out, StateIs("ready"))) << r.out;

    // Busy with a job in its queue: printing; busy without one: busy (never an error).
    ASSERT_EQ(tcp.Control("job 7 3"), "ok");
    ASSERT_EQ(tcp.Control("set busy 1000"), "ok");
    r = RunProgram(base, 30000, Env());
    EXPECT_TRUE(Has(r.out, StateIs("printing"))) << r.out;
    EXPECT_TRUE(Has(r.out, "\"jobs\": 1}")) << r.out;
    ASSERT_EQ(tcp.Control("jobs-clear"), "ok");
    r = RunProgram(base, 30000, Env());
    EXPECT_TRUE(Has(r.out, StateIs("busy"))) << r.out;
    EXPECT_TRUE(Has(r.out, "\"jobs\": 0}")) << r.out;
    ASSERT_EQ(tcp.Control("set busy 0"), "ok");

    ASSERT_EQ(tcp.Control("set cover 1"), "ok");
    auto args = base;
    const std::string metrics = dir + "/metrics.prom";
    args.insert(args.end(), {"--exit-on-error", "--metrics", metrics});
    r = RunProgram(args, 30000, Env());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string scraped = ReadFile(metrics);
    const std::string id = "printer=\"127.0.0.1:" + std::to_string(tcp.Port()) + "\"";
    EXPECT_TRUE(Has(scraped, "vumo_printer_state{" + id + ",state=\"error\"} 1\n")) << scraped;
    EXPECT_TRUE(Has(scraped, "vumo_printer_reason{" + id + ",reason=\"cover-open-error\"} 1\n")) << scraped;
    EXPECT_TRUE(Has(scraped, "vumo_printer_error_code{" + id + "} 256\n")) << scraped;
    if (std::system("command -v promtool >/dev/null 2>&1") == 0) {
        const ProgramResult lint =
            RunProgram({"/bin/sh", "-c", "promtool check metrics < \"$0\" 2>&1", metrics}, 30000);
        EXPECT_EQ(lint.exitCode, 0) << lint.out << scraped;
    }
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos);
    EXPECT_TRUE(Has(r.out, StateIs("error"))) << r.out;
    EXPECT_TRUE(Has(r.out, "\"reasons\": [\"cover-open-error\"]")) << r.out;

    // The streaming watch ends at the first error too.
    r = RunProgram({VUMOCTL_PATH, "watch", "--interval", "0.05", "--exit-on-error", "--ip", Ip(tcp, 35)}, 30000, Env());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;

    // A printer of the Spc command set: its own status command, no job queue.
    SimProcess spc;
    ASSERT_TRUE(spc.Start(PRINTER_SIM_PATH, {"--model", "71", "--set", "spc-version=012A"}));
    const std::vector<std::string> once = {VUMOCTL_PATH, "watch", "--once", "--no-usb", "--ip", Ip(spc, 71)};
    r = RunProgram(once, 30000, Env());
    EXPECT_TRUE(Has(r.out, "\"firmware\": \"01.2A\", \"state\": \"ready\"")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"jobs\": null}")) << r.out;
    ASSERT_EQ(spc.Control("set spc-state 0x050C"), "ok");
    r = RunProgram(once, 30000, Env());
    EXPECT_TRUE(Has(r.out, "\"state\": \"error\"")) << r.out;
    EXPECT_TRUE(Has(r.out,
                    "\"code\": \"0x0000050C\", \"headline\": \"Paper Jam 12.\", \"advice\": \"Please reload "
                    "paper after removing jammed paper.\", \"reasons\": [\"media-jam-error\"]"))
        << r.out;
    spc.Stop();

    // list names the device file and the addresses with their models, and a USB printer's
    // identity: its serial, else its port on the bus.
    Plug("lp3", "0101");
    r = RunProgram({VUMOCTL_PATH, "--json", "list", "--ip", Ip(wifi, 77)}, 30000, Env());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out,
                    "{\"kind\": \"usb\", \"target\": \"" + dir +
                        "/dev/lp0\", \"id\": \"usb:VM05-0001\", \"model\": 5, \"modelName\": "
                        "\"M05\", \"modelText\": \"Vumo Model M05\", \"serial\": \"VM05-0001\", \"usbPort\": \"1-0\"}"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "\"id\": \"usb-port:1-3\", \"model\": 5")) << r.out;
    EXPECT_TRUE(Has(r.out,
                    "{\"kind\": \"network\", \"target\": \"127.0.0.1:" + std::to_string(wifi.Port()) +
                        "\", \"id\": \"127.0.0.1:" + std::to_string(wifi.Port()) + "\", \"model\": 77"))
        << r.out;
    Unplug("lp3");

    for (const auto& bad : std::vector<std::vector<std::string>>{{"watch", "--interval", "0"},
                                                                 {"watch", "--ip", "printer.local"},
                                                                 {"watch", "--file", dir + "/none"},
                                                                 {"watch", "--file", dir},
                                                                 {"list", "--once"},
                                                                 {"--printer", "Sim FAP", "watch"}}) {
        std::vector<std::string> argv = {VUMOCTL_PATH};
        argv.insert(argv.end(), bad.begin(), bad.end());
        r = RunProgram(argv, 10000, Env());
        EXPECT_EQ(r.exitCode, 2) << bad[1];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The global options mean the same for watch as for every command.
TEST_F(Watch, GlobalModelAndAddress)
{
    StartSims();
    ASSERT_EQ(tcp.Control("set jam 0x030000"), "ok");
    const std::string addr = "127.0.0.1:" + std::to_string(tcp.Port());
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {VUMOCTL_PATH, "--model", "35", "watch", "--once", "--no-usb", "--ip", addr},
             {VUMOCTL_PATH, "--model", "35", "--ip", addr, "watch", "--once", "--no-usb"},
             {VUMOCTL_PATH, "--ip", addr + "/35", "watch", "--once", "--no-usb"}}) {
        const ProgramResult r = RunProgram(argv, 30000, Env());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "\"model\": 35, \"modelName\": \"M35\"")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"code\": \"0x00030000\", \"headline\": \"Paper Jam!\"")) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // Without a model an address is model 50, a card printer: its table's headline.
    const ProgramResult r = RunProgram({VUMOCTL_PATH, "watch", "--once", "--no-usb", "--ip", addr}, 30000, Env());
    EXPECT_TRUE(Has(r.out, "\"headline\": \"Card jam in card path.\"")) << r.out;
    // A device file given globally, its model from the USB ids.
    const ProgramResult d =
        RunProgram({VUMOCTL_PATH, "--device", dir + "/dev/lp0", "watch", "--once", "--no-usb"}, 30000, Env());
    EXPECT_TRUE(Has(d.out, "\"kind\": \"usb\", \"target\": \"" + dir + "/dev/lp0\", \"model\": 5,")) << d.out;
    EXPECT_TRUE(Has(d.out, StateIs("ready"))) << d.out;
}

// --once: only a printer actually read has a state. One whose I/O right another program holds
// is busy and in use; one that could not be read is an error for --exit-on-error.
TEST_F(Watch, OnceShowsOnlyWhatWasRead)
{
    StartSims();
    setenv("VUMO_LOCK_DIR", (dir + "/locks").c_str(), 1);
    uint32_t err = 0;
    auto right = vumo::platform::OpenNamedMutex("Global\\127.0.0.1", err);
    ASSERT_TRUE(right) << err;
    ASSERT_TRUE(right->Wait());
    ProgramResult r = RunProgram({VUMOCTL_PATH, "watch", "--once", "--no-usb", "--timeout", "300", "--ip", Ip(tcp, 35)},
                                 30000, Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, StateIs("busy"))) << r.out;
    EXPECT_TRUE(Has(r.out, "\"inUse\": true")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"reasons\": [\"none\"]")) << r.out;
    EXPECT_FALSE(Has(r.out, "\"gone\"")) << r.out;
    EXPECT_EQ(tcp.Stat("exchanges"), 0);
    right->Release();

    // A printer that is not there: gone with its reason, and an error for --exit-on-error.
    r = RunProgram({VUMOCTL_PATH, "watch", "--once", "--no-usb", "--exit-on-error", "--ip", "127.0.0.1:9/35"}, 30000,
                   Env());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\"state\": \"gone\", \"since\": \"")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"failure\": {\"reason\": \"refused\", \"source\": \"socket\", \"code\": 10061}")) << r.out;

    // Ctrl-C during the only poll (a silent printer): nothing was read, so nothing is claimed.
    ASSERT_EQ(tcp.Control("stall on"), "ok");
    ChildProcess once;
    std::vector<std::string> argv = {
        "/bin/sh",    "-c",        "exec \"$0\" \"$@\" >\"$WATCH_OUT\" 2>\"$WATCH_OUT.err\"",
        VUMOCTL_PATH, "watch",     "--once",
        "--no-usb",   "--timeout", "20000",
        "--ip",       Ip(tcp, 35)};
    auto env = Env();
    env["WATCH_OUT"] = outPath;
    ASSERT_TRUE(once.Start(argv, env));
    SleepMs(500);
    const auto start = std::chrono::steady_clock::now();
    kill(once.Pid(), SIGINT);
    EXPECT_EQ(once.Wait(10000).exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    const std::string out = ReadFile(outPath);
    EXPECT_TRUE(Has(out, "\"state\": \"unknown\", \"since\": null")) << out;
    EXPECT_TRUE(Has(out, "\"reasons\": []")) << out;
}

// Ctrl-C ends the watch within a second whatever the time-out; a second one at once.
TEST_F(Watch, CtrlCEndsWithinASecond)
{
    StartSims();
    ASSERT_EQ(tcp.Control("stall on"), "ok"); // every poll of it waits for its whole time-out
    StartWatch({"--no-usb", "--ip", Ip(tcp, 35), "--timeout", "20000", "--interval", "0.2"});
    SleepMs(1000); // inside the poll's first read
    auto start = std::chrono::steady_clock::now();
    kill(watch.Pid(), SIGINT);
    EXPECT_EQ(watch.Wait(10000).exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));

    StartWatch({"--no-usb", "--ip", Ip(tcp, 35), "--timeout", "20000"});
    SleepMs(500);
    start = std::chrono::steady_clock::now();
    kill(watch.Pid(), SIGINT);
    SleepMs(20);
    kill(watch.Pid(), SIGINT);
    EXPECT_EQ(watch.Wait(10000).exitCode, 128 + SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

// `watch | head -1` in a quiet room ends as soon as head is gone, as a pipe's writer ends.
TEST_F(Watch, ClosedPipeEndsTheWatch)
{
    StartSims();
    const std::string command = std::string("{ \"$0\" watch --json --no-usb --ip \"$1\" --interval 0.2; echo "
                                            "\"watch=$?\" >&2; } | head -1");
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = RunProgram({"/bin/sh", "-c", command, VUMOCTL_PATH, Ip(tcp, 35)}, 20000, Env());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_TRUE(Has(r.out, StateIs("ready"))) << r.out;
    EXPECT_TRUE(Has(r.err, "watch=141")) << r.err; // ended by SIGPIPE, as `yes | head -1`
}

// The table as a person sees it: run in a tmux pane of 80 columns, captured and compared.
TEST_F(Watch, TerminalTableUnderTmux)
{
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    StartSims();
    ASSERT_EQ(tcp.Control("set jam 0x030000"), "ok");
    TmuxServer tmux(dir);
    const std::string env = EnvText();
    const std::string command = "env " + env + "TERM=xterm-256color " + VUMOCTL_PATH + " watch --ip " + Ip(tcp, 35) +
        " --ip " + Ip(wifi, 77) + " --interval 0.2";
    ASSERT_EQ(tmux("new-session -d -x 80 -y 12 -s watch \"" + command + "\"").first, 0);
    ASSERT_EQ(tmux("new-session -d -x 80 -y 12 -s plain \"NO_COLOR=1 " + command + "\"").first, 0);

    // The printer column is as wide as the longest address (127.0.0.1 and a five-digit port).
    // The WiFi printer answers the device state record (0x8000) with nothing, which cannot be
    // the whole record: it has no counter to show.
    const std::string tcpLabel = "127.0.0.1:" + std::to_string(tcp.Port());
    const std::string wifiLabel = "127.0.0.1:" + std::to_string(wifi.Port());
    ASSERT_EQ(tcpLabel.size(), 15u);
    ASSERT_EQ(wifiLabel.size(), 15u);
    const std::string expected = std::string("vumoctl watch  3 printers  every 0.2 s  TIME\n") +
        " # PRINTER         MODEL           FIRMWARE   STATE    RIBBON  COUNTER JOBS\n" +
        " 1 lp0             Vumo Model M05  1.07       ready    -             1    0\n" + " 2 " + tcpLabel +
        " Vumo Series FAP 2.05 GB    error    -             5    0\n" +
        "   0x00030000 Paper Jam!  [media-jam-error]\n" + " 3 " + wifiLabel +
        " M77             3.02       ready    -             -    0\n";

    // Captured once every printer has been read (the table settles within a few polls).
    std::string plain, colored;
    const std::regex when("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC");
    for (int i = 0; i < 100; ++i) {
        SleepMs(100);
        plain = tmux("capture-pane -p -t watch").second;
        plain = std::regex_replace(plain, when, "TIME");
        while (Has(plain, "\n\n")) plain.replace(plain.find("\n\n"), 2, "\n");
        if (plain == expected) break;
    }
    EXPECT_EQ(plain, expected);
    colored = tmux("capture-pane -p -e -t watch").second;
    EXPECT_TRUE(Has(colored, "\x1b[1m\x1b[31merror") || Has(colored, "\x1b[1;31merror")) << colored;
    const std::string noColor = tmux("capture-pane -p -e -t plain").second;
    EXPECT_TRUE(Has(noColor, "error")) << noColor;
    EXPECT_FALSE(Has(noColor, "31m") || Has(noColor, "32m")) << noColor;

    // The screenshot-like capture of the demonstration.
    const fs::path demo = fs::path(VUMO_SOURCE_DIR) / "out" / "demo";
    fs::create_directories(demo);
    std::ofstream(demo / "vumoctl-watch.txt") << tmux("capture-pane -p -t watch").second;
    std::ofstream(demo / "vumoctl-watch.ansi") << colored;
}

// More printers than the terminal has lines: redrawn in place (nothing scrolls into the
// scrollback), the printer in error first, the rest counted; TERM=dumb gets a plain line per
// change and no redrawing.
TEST_F(Watch, TallTableAndDumbTerminalUnderTmux)
{
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    StartSims();
    ASSERT_EQ(tcp.Control("set jam 0x030000"), "ok");
    TmuxServer tmux(dir);
    const std::string env = EnvText();
    // 21 addresses where nothing listens (gone at once) and the jammed printer: 22 printers.
    std::string ips;
    for (int port = 1; port <= 21; ++port) ips += " --ip 127.0.0.1:" + std::to_string(port) + "/35";
    const std::string command = "env " + env + "TERM=xterm-256color " + VUMOCTL_PATH + " watch --no-usb" + ips +
        " --ip " + Ip(tcp, 35) + " --interval 0.1";
    ASSERT_EQ(tmux("new-session -d -x 80 -y 24 -s tall \"" + command + "\"").first, 0);
    std::string screen;
    for (int i = 0; i < 100; ++i) {
        SleepMs(100);
        screen = tmux("capture-pane -p -t tall").second;
        if (Has(screen, "and ") && Has(screen, "Paper Jam!")) break;
    }
    SleepMs(1000); // ten more redraws
    screen = tmux("capture-pane -p -t tall").second;
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    ASSERT_GE(rows.size(), 24u) << screen;
    EXPECT_EQ(rows[0].rfind("vumoctl watch  22 printers  every 0.1 s  ", 0), 0u) << screen;
    EXPECT_EQ(rows[1].rfind(" # PRINTER", 0), 0u) << screen;
    EXPECT_TRUE(Has(rows[2], "127.0.0.1:" + std::to_string(tcp.Port())) && Has(rows[2], "error")) << screen;
    EXPECT_TRUE(Has(rows[3], "0x00030000 Paper Jam!")) << screen;
    EXPECT_EQ(rows[23], "   and 2 more (0 ready)") << screen;
    EXPECT_EQ(tmux("display -p -t tall '#{history_size}'").second, "0\n") << screen;

    // TERM=dumb: one plain line per printer when its state changes, nothing redrawn.
    const std::string dumb =
        "env " + env + "TERM=dumb " + VUMOCTL_PATH + " watch --no-usb --ip " + Ip(tcp, 35) + " --interval 0.1";
    ASSERT_EQ(tmux("new-session -d -x 80 -y 24 -s dumb \"" + dumb + "\"").first, 0);
    for (int i = 0; i < 50 && !Has(screen, "Paper Jam!"); ++i) {
        SleepMs(100);
        screen = tmux("capture-pane -p -J -t dumb").second;
    }
    SleepMs(1000);
    ASSERT_EQ(tcp.Control("set jam 0"), "ok");
    for (int i = 0; i < 50 && !Has(screen, "  ready"); ++i) {
        SleepMs(100);
        screen = tmux("capture-pane -p -J -t dumb").second;
    }
    const std::string raw = tmux("capture-pane -p -e -t dumb").second;
    EXPECT_FALSE(Has(raw, "\x1b")) << raw;
    const std::regex line("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ  127\\.0\\.0\\.1:\\d+  Vumo Series FAP  (error  "
                          "firmware 2\\.05 GB  0x00030000 Paper Jam!  \\[media-jam-error\\]|ready  firmware 2\\.05 GB  "
                          "\\[none\\])$");
    std::istringstream dumbIn(screen);
    size_t printed = 0;
    for (std::string l; std::getline(dumbIn, l);) {
        if (l.empty()) continue;
        ++printed;
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    }
    EXPECT_EQ(printed, 2u) << screen; // the jam, then ready: nothing in between
}

} // namespace
