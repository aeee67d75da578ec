// A fleet of booths on a real broker: twenty `vumoctl watch --mqtt` processes, five printer-sims
// each, and a subscriber that must see every printer's retained state; a jam reaches it within
// two polls; the broker stopped for 30 s and started again empty gets every printer's latest
// state back, changes made during the outage included; a booth killed turns offline by its
// last will; a refused login, a wrong CA and an unreachable broker are said plainly while the
// watch goes on polling and printing.
#include "tests/support/sim_process.h"
#include "tests/unit/vumoctl/mqtt_broker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

using vumo::test::ChildProcess;
using vumo::test::Has;
using vumo::test::ReadFile;
using vumo::test::SimProcess;
using vumo::test::mqtt::Broker;
using vumo::test::mqtt::Subscriber;

namespace {

constexpr int kBooths = 20;
constexpr int kPrintersPerBooth = 5;

std::string Site(int booth)
{
    return "booth" + std::to_string(100 + booth).substr(1);
}

struct Fleet : ::testing::Test {
    Broker broker;
    std::string dir;
    std::vector<std::unique_ptr<SimProcess>> sims; // booth b's printers: sims[b * 5 .. b * 5 + 4]
    std::vector<std::unique_ptr<ChildProcess>> booths;

    void SetUp() override
    {
        ASSERT_TRUE(broker.Start());
        dir = vumo::test::MakeTempDir("mqtt_fleet_");
    }
    void TearDown() override
    {
        for (auto& b : booths)
            if (b->Pid() > 0) kill(b->Pid(), SIGTERM);
        for (auto& b : booths) b->Wait(5000);
        for (auto& s : sims) s->Stop();
        std::filesystem::remove_all(dir);
    }
    // Starts a watch that publishes to the broker; its output goes to files of `dir`.
    std::unique_ptr<ChildProcess> StartWatch(const std::string& name, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"/bin/sh",    "-c",         "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$OUT.err\"",
                                         VUMOCTL_PATH, "watch",      "--no-usb",
                                         "--json",     "--interval", "0.5",
                                         "--timeout",  "1000"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto child = std::make_unique<ChildProcess>();
        EXPECT_TRUE(child->Start(argv, {{"OUT", dir + "/" + name + ".out"}, {"VUMO_LOCK_DIR", dir}}));
        return child;
    }
    std::string Out(const std::string& name) { return ReadFile(dir + "/" + name + ".out"); }
    std::string Err(const std::string& name) { return ReadFile(dir + "/" + name + ".out.err"); }
    std::string Address(const SimProcess& s) { return "127.0.0.1:" + std::to_string(s.Port()); }
    std::string StateTopic(int booth, int printer)
    {
        return "vumo/" + Site(booth) + "/" + Address(*sims[size_t(booth * kPrintersPerBooth + printer)]) + "/state";
    }
    // Every printer of every booth still running has a state, and every running booth says online.
    bool WholeFleet(const std::map<std::string, std::string>& m, const std::vector<int>& running)
    {
        for (int b : running) {
            auto status = m.find("vumo/" + Site(b) + "/status");
            if (status == m.end() || status->second != "online") return false;
            for (int p = 0; p < kPrintersPerBooth; ++p)
                if (!m.count(StateTopic(b, p))) return false;
        }
        return true;
    }
};

TEST_F(Fleet, TwentyBoothsJamOutageAndALostBooth)
{
    for (int i = 0; i < kBooths * kPrintersPerBooth; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        ASSERT_TRUE(sims.back()->Start(PRINTER_SIM_PATH, {"--model", "35", "--quiet"})) << i;
    }
    const std::string login = broker.CredentialsFile();
    for (int b = 0; b < kBooths; ++b) {
        std::vector<std::string> args = {
            "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-site", Site(b), "--mqtt-credentials",
            login};
        for (int p = 0; p < kPrintersPerBooth; ++p) {
            args.push_back("--ip");
            args.push_back(Address(*sims[size_t(b * kPrintersPerBooth + p)]) + "/35");
        }
        booths.push_back(StartWatch(Site(b), args));
    }
    std::vector<int> running;
    for (int b = 0; b < kBooths; ++b) running.push_back(b);

    Subscriber sub(broker.Port(), "vumo/#");
    ASSERT_TRUE(sub.WaitFor([&](const auto& m) { return WholeFleet(m, running); }, 60000))
        << sub.Latest().size() << " topics; " << Err(Site(0));
    EXPECT_TRUE(Has(sub.Get(StateTopic(3, 2)), "\"state\": \"ready\"")) << sub.Get(StateTopic(3, 2));
    EXPECT_TRUE(Has(sub.Get(StateTopic(3, 2)), "\"target\": \"" + Address(*sims[17]) + "\""));

    // A jam on booth 3's third printer reaches the subscriber within two polls of it.
    SimProcess& jammed = *sims[3 * kPrintersPerBooth + 2];
    ASSERT_EQ(jammed.Control("history-clear"), "ok");
    ASSERT_EQ(jammed.Control("set jam 0x030000"), "ok");
    ASSERT_TRUE(sub.WaitFor([&](const auto&) { return Has(sub.Get(StateTopic(3, 2)), "\"state\": \"error\""); }, 20000))
        << sub.Get(StateTopic(3, 2));
    // Each poll asks the status twice; one more poll may have started since.
    const std::string history = jammed.Control("history");
    long statusQueries = 0;
    for (size_t at = history.find("0x0400"); at != std::string::npos; at = history.find("0x0400", at + 1))
        ++statusQueries;
    EXPECT_LE(statusQueries, 3 * 2) << history;
    EXPECT_TRUE(Has(sub.Get(StateTopic(3, 2)), "\"code\": \"0x00030000\"")) << sub.Get(StateTopic(3, 2));
    // The booth's own output goes on as without the broker.
    EXPECT_TRUE(Has(Out(Site(3)), "\"state\": \"error\""));

    // Booth 7 loses its power: the broker says offline for it by its last will (its keep-alive
    // is 30 s, but the broker notices the closed connection at once).
    kill(booths[7]->Pid(), SIGKILL);
    booths[7]->Wait(5000);
    ASSERT_TRUE(sub.WaitFor(
        [&](const auto& m) { return m.count("vumo/booth07/status") && m.at("vumo/booth07/status") == "offline"; },
        20000));
    running.erase(std::find(running.begin(), running.end(), 7));

    // The broker goes away for 30 s and comes back empty; two printers change meanwhile.
    broker.Stop();
    ASSERT_EQ(jammed.Control("set jam 0"), "ok");
    SimProcess& laterJam = *sims[12 * kPrintersPerBooth + 4];
    ASSERT_EQ(laterJam.Control("set jam 0x030000"), "ok");
    std::this_thread::sleep_for(std::chrono::seconds(30));
    ASSERT_TRUE(broker.Resume());
    Subscriber after(broker.Port(), "vumo/#");
    ASSERT_TRUE(after.WaitFor(
        [&](const auto& m) {
            return WholeFleet(m, running) && Has(after.Get(StateTopic(3, 2)), "\"state\": \"ready\"") &&
                Has(after.Get(StateTopic(12, 4)), "\"state\": \"error\"");
        },
        45000))
        << after.Latest().size() << " topics; " << after.Get(StateTopic(3, 2)) << "; " << after.Get(StateTopic(12, 4));
    EXPECT_FALSE(after.Latest().count("vumo/booth07/status")); // the broker kept nothing of the lost booth
    // The outage was said on the booth's error output, and its end too.
    const std::string err = Err(Site(12));
    EXPECT_TRUE(Has(err, "vumoctl: lost the connection to the MQTT broker 127.0.0.1:" + std::to_string(broker.Port())))
        << err;
    EXPECT_TRUE(Has(err, "vumoctl: connected to the MQTT broker 127.0.0.1:" + std::to_string(broker.Port()))) << err;
}

TEST_F(Fleet, RefusedLoginWrongCaAndNoBrokerLeaveTheWatchPolling)
{
    sims.push_back(std::make_unique<SimProcess>());
    ASSERT_TRUE(sims[0]->Start(PRINTER_SIM_PATH, {"--model", "35", "--quiet"}));
    const std::string ip = Address(*sims[0]) + "/35";
    const std::string plain = "mqtt://127.0.0.1:" + std::to_string(broker.Port());
    const std::string tls = "mqtts://127.0.0.1:" + std::to_string(broker.TlsPort());
    const int closedPort = vumo::test::mqtt::FreePort();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"password",
         {"--mqtt", plain, "--mqtt-site", "b", "--mqtt-credentials", broker.CredentialsFile("wrong")},
         "vumoctl: the MQTT broker 127.0.0.1:" + std::to_string(broker.Port()) +
             " refused the login: not authorised; trying again"},
        {"ca",
         {"--mqtt", tls, "--mqtt-site", "b", "--mqtt-credentials", broker.CredentialsFile(), "--mqtt-ca",
          broker.OtherCaFile()},
         "vumoctl: TLS with the MQTT broker 127.0.0.1:" + std::to_string(broker.TlsPort()) + " failed"},
        {"unreachable",
         {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(closedPort), "--mqtt-site", "b"},
         "vumoctl: cannot reach the MQTT broker 127.0.0.1:" + std::to_string(closedPort) +
             ": Connection refused; trying again"},
    };
    for (auto& c : cases) {
        c.args.push_back("--ip");
        c.args.push_back(ip);
        booths.push_back(StartWatch(c.name, c.args));
    }
    ASSERT_EQ(sims[0]->Control("set jam 0x030000"), "ok");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        for (int i = 0; i < 500 && !ok; ++i) {
            ok = Has(Err(c.name), c.message) && Has(Out(c.name), "\"state\": \"error\"");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(ok) << Err(c.name) << "\n" << Out(c.name);
    }

    // What cannot work at all is refused before any poll.
    struct Usage {
        std::vector<std::string> args;
        const char* message;
    } usage[] = {
        {{"--mqtt", "mqtt://user:pw@127.0.0.1"},
         "vumoctl: watch: --mqtt: the broker's address must not hold a login: give it with --mqtt-credentials or "
         "the environment (see vumoctl --help)\n"},
        {{"--mqtt", plain}, "vumoctl: watch: --mqtt needs --mqtt-site NAME (see vumoctl --help)\n"},
        {{"--mqtt-site", "b"}, "vumoctl: watch: the --mqtt-* options need --mqtt URL (see vumoctl --help)\n"},
        {{"--mqtt", plain, "--mqtt-site", "b", "--mqtt-ca", broker.CaFile()},
         "vumoctl: watch: --mqtt-ca is for an mqtts:// broker (see vumoctl --help)\n"},
        {{"--mqtt", tls, "--mqtt-site", "b", "--mqtt-ca", dir + "/none.crt"}, "vumoctl: watch: cannot read "},
    };
    for (const auto& u : usage) {
        SCOPED_TRACE(u.message);
        std::vector<std::string> argv = {VUMOCTL_PATH, "watch", "--no-usb", "--once", "--ip", ip};
        argv.insert(argv.end(), u.args.begin(), u.args.end());
        const auto r = vumo::test::RunProgram(argv, 20000);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind(u.message, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A password in the environment without a name.
    const auto r = vumo::test::RunProgram(
        {VUMOCTL_PATH, "watch", "--no-usb", "--once", "--ip", ip, "--mqtt", plain, "--mqtt-site", "b"}, 20000,
        {{"VUMO_MQTT_PASSWORD", "x"}});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "vumoctl: watch: VUMO_MQTT_PASSWORD is set without VUMO_MQTT_USERNAME (see vumoctl --help)\n");
}

TEST_F(Fleet, OnceWithTheLoginFromTheEnvironmentPublishesAndSaysOffline)
{
    sims.push_back(std::make_unique<SimProcess>());
    ASSERT_TRUE(sims[0]->Start(PRINTER_SIM_PATH, {"--model", "35", "--quiet"}));
    const auto r = vumo::test::RunProgram(
        {VUMOCTL_PATH, "watch", "--no-usb", "--once", "--ip", Address(*sims[0]) + "/35", "--mqtt",
         "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-site", "desk", "--mqtt-prefix", "shop"},
        30000,
        {{"VUMO_MQTT_USERNAME", Broker::kUser}, {"VUMO_MQTT_PASSWORD", Broker::kPassword}, {"VUMO_LOCK_DIR", dir}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Subscriber sub(broker.Port(), "shop/#");
    ASSERT_TRUE(sub.WaitFor([](const auto& m) { return m.size() == 2; }, 10000));
    EXPECT_EQ(sub.Get("shop/desk/status"), "offline");
    EXPECT_TRUE(Has(sub.Get("shop/desk/" + Address(*sims[0]) + "/state"), "\"state\": \"ready\""));
}

TEST_F(Fleet, ServePublishesTheSameStatesBesideAWatchOfTheSameBooth)
{
    for (int i = 0; i < 2; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        ASSERT_TRUE(sims.back()->Start(PRINTER_SIM_PATH, {"--model", "35", "--quiet"}));
    }
    const std::vector<std::string> mqtt = {"--mqtt",
                                           "mqtt://127.0.0.1:" + std::to_string(broker.Port()),
                                           "--mqtt-site",
                                           "desk",
                                           "--mqtt-credentials",
                                           broker.CredentialsFile()};
    std::vector<std::string> argv = {"/bin/sh",     "-c",       "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$OUT.err\"",
                                     VUMOCTL_PATH,  "serve",    "--listen",
                                     "127.0.0.1:0", "--no-usb", "--interval",
                                     "0.5",         "--ip",     Address(*sims[0]) + "/35"};
    argv.insert(argv.end(), mqtt.begin(), mqtt.end());
    auto serve = std::make_unique<ChildProcess>();
    ASSERT_TRUE(serve->Start(argv, {{"OUT", dir + "/serve.out"}, {"VUMO_LOCK_DIR", dir}}));
    booths.push_back(std::move(serve));
    // A watch of the same booth with the other printer: its own client id, so neither throws
    // the other off the broker.
    std::vector<std::string> watchArgs = mqtt;
    watchArgs.push_back("--ip");
    watchArgs.push_back(Address(*sims[1]) + "/35");
    booths.push_back(StartWatch("watch", watchArgs));

    Subscriber sub(broker.Port(), "vumo/#");
    const std::string first = "vumo/desk/" + Address(*sims[0]) + "/state";
    const std::string second = "vumo/desk/" + Address(*sims[1]) + "/state";
    ASSERT_TRUE(sub.WaitFor([&](const auto& m) { return m.count(first) && m.count(second); }, 20000))
        << Err("serve") << Err("watch");
    EXPECT_TRUE(Has(sub.Get(first), "\"id\": \"" + Address(*sims[0]) + "\"")) << sub.Get(first);
    EXPECT_EQ(sub.Get("vumo/desk/status"), "online");
    ASSERT_EQ(sims[0]->Control("set jam 0x030000"), "ok");
    EXPECT_TRUE(sub.WaitFor([&](const auto&) { return Has(sub.Get(first), "\"state\": \"error\""); }, 20000))
        << sub.Get(first);
    // Both kept their connections all along.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(Has(Err("serve"), "MQTT")) << Err("serve");
    EXPECT_FALSE(Has(Err("watch"), "MQTT")) << Err("watch");
    EXPECT_TRUE(Has(sub.Get(second), "\"state\": \"ready\"")) << sub.Get(second);
}

} // namespace
