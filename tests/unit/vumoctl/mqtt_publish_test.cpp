// The MQTT publisher: the broker address, credentials and topic rules, and the publisher
// itself against a real broker: retained states and the booth's status, a broker that stops
// taking messages (the backlog stays bounded and the latest states arrive afterwards), a
// broker that goes away and comes back empty, and the messages for a refused login, a wrong
// CA and an unreachable broker.
#include "tests/unit/vumoctl/mqtt_broker.h"
#include "tools/vumoctl/mqtt_publish.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace vumoctl::mqtt;
using vumo::test::mqtt::Broker;
using vumo::test::mqtt::Subscriber;

namespace {

TEST(MqttBrokerUrl, Table)
{
    // The tls, host and port columns are compared on rows with ok set, and error on the others, so
    // the unused columns are fillers.
    struct Case {
        const char* text;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* error;
    } cases[] = {
        {"mqtt://broker.example", true, false, "broker.example", 1883, ""},
        {"mqtt://10.0.0.5:1884", true, false, "10.0.0.5", 1884, ""},
        {"mqtts://broker.example/", true, true, "broker.example", 8883, ""},
        {"mqtts://[fd00::1]:9883", true, true, "fd00::1", 9883, ""},
        {"mqtts://[fd00::1]", true, true, "fd00::1", 8883, ""},
        {"mqtt://user:pw@broker", false, false, "", 0,
         "the broker's address must not hold a login: give it with --mqtt-credentials or the environment"},
        {"http://broker", false, false, "", 0, "the broker's address must start with mqtt:// or mqtts://"},
        {"broker:1883", false, false, "", 0, "the broker's address must start with mqtt:// or mqtts://"},
        {"mqtt://", false, false, "", 0, "no host name in the broker's address"},
        {"mqtt://:1883", false, false, "", 0, "no host name in the broker's address"},
        {"mqtt://broker:0", false, false, "", 0, "the broker's port must be 1 to 65535"},
        {"mqtt://broker:65536", false, false, "", 0, "the broker's port must be 1 to 65535"},
        {"mqtt://broker:18x3", false, false, "", 0, "the broker's port must be 1 to 65535"},
        {"mqtt://broker:", false, false, "", 0, "the broker's port must be 1 to 65535"},
        {"mqtt://broker/topic", false, false, "", 0, "the broker's address takes no path: mqtt://HOST[:PORT]"},
        {"mqtt://bro ker", false, false, "", 0, "no host name in the broker's address"},
        {"mqtt://[fd00::1", false, false, "", 0, "unclosed [ in the broker's address"},
        {"mqtt://[fd00::1]x", false, false, "", 0, "unexpected text after ] in the broker's address"},
        {"mqtt://[host]", false, false, "", 0, "not an IPv6 address in the broker's address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BrokerUrl url;
        // A marker the parser must overwrite on success and leave alone on failure. With a
        // default-constructed url, a parser that cleared the host before failing could not be told
        // from one that never touched it.
        url.host = "poison";
        std::string error;
        ASSERT_EQ(ParseBrokerUrl(c.text, url, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(url.tls, c.tls);
            EXPECT_EQ(url.host, c.host);
            EXPECT_EQ(url.port, c.port);
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(url.host, "poison"); // left as it was
        }
    }
}

// Parsing is line by line, but a password without a username is judged once the whole text is
// read: "password = x=y" before "username = a" is accepted, and the error for a lone password
// carries no line number. That same row shows that the first = splits the line and later ones
// belong to the value. Spaces and a carriage return around a value go, spaces inside it stay, and
// empty text yields an empty login rather than an error.
TEST(MqttCredentials, Table)
{
    struct Case {
        const char* text;
        bool ok;
        const char* user;
        const char* password;
        const char* error;
    } cases[] = {
        {"username = booth7\npassword = s3cret\n", true, "booth7", "s3cret", ""},
        {"# login\n\n  username=booth7  \r\npassword=two words \n", true, "booth7", "two words", ""},
        {"username = booth7", true, "booth7", "", ""},
        {"password = x=y\nusername = a", true, "a", "x=y", ""},
        {"", true, "", "", ""},
        {"password = alone\n", false, "", "", "a password without a username"},
        {"username = a\nusername = b\n", false, "", "", "line 2: username given twice"},
        {"username = a\nhunter2\n", false, "", "", "line 2: expected username = NAME or password = SECRET"},
        {"user = a\n", false, "", "", "line 1: expected username = NAME or password = SECRET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Credentials got;
        std::string error;
        ASSERT_EQ(ParseCredentials(c.text, got, error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(got.username, c.user);
            EXPECT_EQ(got.password, c.password);
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(error.find("hunter2"), std::string::npos); // a bad line is not echoed
        }
    }
}

TEST(MqttTopics, LevelsAndClientIds)
{
    EXPECT_EQ(TopicLevel("192.168.100.200:9100"), "192.168.100.200:9100");
    EXPECT_EQ(TopicLevel("/dev/usb/lp0"), "%2Fdev%2Fusb%2Flp0");
    // The escape character is escaped too, which keeps the mapping one to one: a/b becomes a%2Fb,
    // while a literal a%2Fb becomes a%252Fb. Without that, two printers could share one topic and
    // overwrite each other's retained state.
    EXPECT_EQ(TopicLevel("a+b#c%d"), "a%2Bb%23c%25d");
    // The explicit length of 5 carries the embedded NUL into the string; building it from the
    // literal alone would stop at "a\nb".
    EXPECT_EQ(TopicLevel(std::string("a\nb\0c", 5)), "a%0Ab%00c");
    EXPECT_EQ(TopicLevel("Café"), "Café");
    // Distinct ids stay distinct.
    EXPECT_NE(TopicLevel("a/b"), TopicLevel("a%2Fb"));

    // The parts go in as site, host and command but come out as command, site and host. The
    // command has to be part of the id because an MQTT broker drops an existing client when
    // another connects with the same id, so watch and serve for one booth would keep disconnecting
    // each other.
    EXPECT_EQ(ClientId("hall-3", "booth7", "watch"), "vumoctl-watch-hall-3-booth7");
    EXPECT_NE(ClientId("hall-3", "booth7", "watch"), ClientId("hall-3", "booth7", "serve"));
    EXPECT_EQ(ClientId("a b", "h", "serve"), "vumoctl-serve-a_b-h");
    // Uncut, the id would be 14 characters of "vumoctl-watch-", 300 of site and 2 of "-h", 316 in
    // all; the result is held to 128.
    EXPECT_EQ(ClientId(std::string(300, 's'), "h", "watch").size(), 128u);
}

// ---- Against the broker ---------------------------------------------------------------------

struct MqttPublisher : ::testing::Test {
    Broker broker;
    // Guards reports, which the publisher's callback fills while the test body reads it.
    std::mutex mu;
    std::vector<std::string> reports;

    // A fatal failure here makes GoogleTest skip the test body, so the tests can take a running
    // broker for granted.
    void SetUp() override { ASSERT_TRUE(broker.Start()); }
    // Baseline options that should connect: plain TCP and the right login. Tests change single
    // fields of the returned copy, and the port is fixed at the time of the call, so a publisher
    // can find a resumed broker only on that same port.
    Options Plain(const std::string& site)
    {
        Options o;
        o.broker = {false, "127.0.0.1", broker.Port()};
        o.site = site;
        o.command = "watch";
        o.login = {Broker::kUser, Broker::kPassword};
        return o;
    }
    // The callback holds a pointer to the fixture, so a Publisher must not outlive it. The tests
    // keep theirs as locals, which are destroyed before the fixture.
    Publisher::Report Collect()
    {
        return [this](const std::string& m) {
            std::lock_guard lock(mu);
            reports.push_back(m);
        };
    }
    // Returns a copy made under the lock, so callers can loop over it while new reports arrive.
    // Two calls in a row may therefore give different lists.
    std::vector<std::string> Reports()
    {
        std::lock_guard lock(mu);
        return reports;
    }
    // Looks for an exact match in everything collected so far, so a report that came before the
    // call counts as well. 5000 ms gives 250 checks 20 ms apart; a value below 20 gives none and
    // returns false.
    bool WaitForReport(const std::string& text, int ms)
    {
        for (int i = 0; i < ms / 20; ++i) {
            for (const auto& r : Reports())
                if (r == text) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

TEST_F(MqttPublisher, RetainedStatesStatusAndACleanEnd)
{
    // Subscribed before the publisher exists, so it follows the status live from online to
    // offline, whereas the later subscriber sees what the broker retained.
    Subscriber sub(broker.Port(), "vumo/#");
    {
        Publisher p(Plain("hall/3"), Collect());
        std::string error;
        ASSERT_TRUE(p.Start(error)) << error;
        EXPECT_EQ(p.StatusTopic(), "vumo/hall%2F3/status");
        EXPECT_EQ(p.StateTopic("/dev/usb/lp0"), "vumo/hall%2F3/%2Fdev%2Fusb%2Flp0/state");
        p.Update("/dev/usb/lp0", R"({"state": "ready"})");
        p.Update("10.0.0.7:9100", R"({"state": "printing"})");
        p.Update("/dev/usb/lp0", R"({"state": "error"})");
        // Waits until nothing is left to deliver. The three topics expected next are the status
        // and two printers, since the second update of /dev/usb/lp0 reuses its topic.
        ASSERT_TRUE(p.Drain(10000));
        ASSERT_TRUE(sub.WaitFor([](const auto& m) { return m.size() == 3; }, 10000));
        EXPECT_EQ(sub.Get("vumo/hall%2F3/status"), "online");
        EXPECT_EQ(sub.Get("vumo/hall%2F3/%2Fdev%2Fusb%2Flp0/state"), R"({"state": "error"})");
        EXPECT_EQ(sub.Get("vumo/hall%2F3/10.0.0.7:9100/state"), R"({"state": "printing"})");
    }
    // A clean end says offline itself (no last will fires on a clean disconnect).
    EXPECT_TRUE(sub.WaitFor(
        [](const auto& m) { return m.count("vumo/hall%2F3/status") && m.at("vumo/hall%2F3/status") == "offline"; },
        5000));
    // Retained: a subscriber that comes later gets them all.
    Subscriber late(broker.Port(), "vumo/#");
    ASSERT_TRUE(late.WaitFor([](const auto& m) { return m.size() == 3; }, 10000));
    EXPECT_EQ(late.Get("vumo/hall%2F3/%2Fdev%2Fusb%2Flp0/state"), R"({"state": "error"})");
    // A first connection that succeeds and a clean end are both silent; the report of being
    // connected belongs to recovery after a loss.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(MqttPublisher, ABrokerThatStopsTakingMessagesKeepsTheBacklogBoundedAndGetsTheLatestStates)
{
    Subscriber sub(broker.Port(), "vumo/#");
    Options o = Plain("booth");
    // A small limit makes the in-flight window fill at once, so the backlog counts below are
    // exact.
    o.maxInFlight = 4;
    Publisher p(o, Collect());
    std::string error;
    ASSERT_TRUE(p.Start(error)) << error;
    // The online status has to be acknowledged before the broker is frozen, or it would take one
    // of the four in-flight places.
    ASSERT_TRUE(p.Drain(10000));

    // The broker hangs (the connection stays up, nothing is acknowledged).
    ASSERT_EQ(kill(broker.Pid(), SIGSTOP), 0);
    // 4000 updates for 20 printers. Queuing each one would leave 3996 waiting behind the 4 in
    // flight; keeping the newest per printer leaves 20.
    for (int round = 0; round < 200; ++round)
        for (int printer = 0; printer < 20; ++printer)
            p.Update("p" + std::to_string(printer), "{\"round\": " + std::to_string(round) + "}");
    const auto backlog = p.Pending();
    // A non-fatal check, as is the next, so a wrong count still lets the test go on to wake the
    // stopped broker.
    EXPECT_EQ(backlog.inFlight, 4u);
    EXPECT_EQ(backlog.waiting, 20u); // one latest state per printer, whatever came before
    ASSERT_EQ(kill(broker.Pid(), SIGCONT), 0);

    ASSERT_TRUE(p.Drain(20000));
    // States from earlier rounds may reach the subscriber first, so the condition holds out until
    // each printer shows round 199, the last of rounds 0 to 199.
    ASSERT_TRUE(sub.WaitFor(
        [](const auto& m) {
            for (int printer = 0; printer < 20; ++printer) {
                auto it = m.find("vumo/booth/p" + std::to_string(printer) + "/state");
                if (it == m.end() || it->second != "{\"round\": 199}") return false;
            }
            return true;
        },
        20000));
}

TEST_F(MqttPublisher, ABrokerThatComesBackEmptyGetsEveryLatestStateAgain)
{
    Options o = Plain("booth");
    // Caps the wait between attempts at one second, so that reconnecting fits well within the 15 s
    // allowed below.
    o.reconnectMaxSec = 1;
    Publisher p(o, Collect());
    std::string error;
    ASSERT_TRUE(p.Start(error)) << error;
    p.Update("a", "{\"state\": \"ready\"}");
    p.Update("b", "{\"state\": \"ready\"}");
    ASSERT_TRUE(p.Drain(10000));

    broker.Stop();
    const std::string lost =
        "lost the connection to the MQTT broker 127.0.0.1:" + std::to_string(broker.Port()) + "; trying again";
    // Waiting for the loss to be noticed makes the updates that follow fall within the outage, not
    // into a connection still thought to be up.
    EXPECT_TRUE(WaitForReport(lost, 5000)) << (Reports().empty() ? "" : Reports()[0]);
    // Changed during the outage.
    p.Update("b", "{\"state\": \"error\"}");
    p.Update("c", "{\"state\": \"printing\"}");
    ASSERT_TRUE(broker.Resume());

    // Created after the restart, so it holds nothing from the broker's first run. The four topics
    // are the status and printers a, b and c; a did not change during the outage, so its state
    // must come from what the publisher remembers.
    Subscriber sub(broker.Port(), "vumo/#");
    ASSERT_TRUE(sub.WaitFor([](const auto& m) { return m.size() == 4; }, 15000));
    EXPECT_EQ(sub.Get("vumo/booth/status"), "online");
    EXPECT_EQ(sub.Get("vumo/booth/a/state"), "{\"state\": \"ready\"}");
    EXPECT_EQ(sub.Get("vumo/booth/b/state"), "{\"state\": \"error\"}");
    EXPECT_EQ(sub.Get("vumo/booth/c/state"), "{\"state\": \"printing\"}");
    EXPECT_TRUE(WaitForReport("connected to the MQTT broker 127.0.0.1:" + std::to_string(broker.Port()), 5000));
}

TEST_F(MqttPublisher, RefusedLoginWrongCaAndNoBrokerAreSaidPlainly)
{
    const std::string plain = "127.0.0.1:" + std::to_string(broker.Port());
    const std::string tls = "127.0.0.1:" + std::to_string(broker.TlsPort());
    const int closedPort = vumo::test::mqtt::FreePort();
    struct Case {
        const char* what;
        // Applied to a fresh set of baseline options in each round, so one case's change does not
        // leak into the next.
        std::function<void(Options&)> change;
        std::string report;
    } cases[] = {
        {"wrong password", [](Options& o) { o.login.password = "wrong"; },
         "the MQTT broker " + plain + " refused the login: not authorised; trying again"},
        {"no login", [](Options& o) { o.login = {}; },
         "the MQTT broker " + plain + " refused the login: not authorised; trying again"},
        {"CA of another authority",
         [&](Options& o) {
             o.broker = {true, "127.0.0.1", broker.TlsPort()};
             o.caFile = broker.OtherCaFile();
         },
         "TLS with the MQTT broker " + tls + " failed"},
        {"nothing listening", [&](Options& o) { o.broker.port = closedPort; },
         "cannot reach the MQTT broker 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused; trying again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mu);
            // Emptied while no publisher of this test exists, because the count at the end of the
            // round must cover this case alone.
            reports.clear();
        }
        Options o = Plain("booth");
        o.reconnectMaxSec = 1;
        c.change(o);
        Publisher p(o, Collect());
        std::string error;
        // Start succeeds even though the connection cannot: login, TLS and network failures come
        // through the report callback while retries go on. An unusable CA file, tried at the end,
        // does make Start fail.
        ASSERT_TRUE(p.Start(error)) << error;
        p.Update("a", "{}");
        bool seen = false;
        for (int i = 0; i < 250 && !seen; ++i) {
            // Compares the beginning only, since the TLS message goes on after "failed" with text
            // the table does not fix.
            for (const auto& r : Reports()) seen = seen || r.rfind(c.report, 0) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(seen) << (Reports().empty() ? "(nothing reported)" : Reports()[0]);
        // Another attempt or two a second apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_FALSE(p.Connected());
        // Said once, not at every attempt.
        EXPECT_EQ(Reports().size(), 1u);
    }

    // The right CA and login over TLS.
    Options o = Plain("booth");
    o.broker = {true, "127.0.0.1", broker.TlsPort()};
    o.caFile = broker.CaFile();
    Publisher p(o, Collect());
    std::string error;
    ASSERT_TRUE(p.Start(error)) << error;
    p.Update("a", "{\"tls\": true}");
    EXPECT_TRUE(p.Drain(10000)) << (Reports().empty() ? "" : Reports()[0]);
    // Reads through the plain port what was published through the TLS port; both lead to the same
    // broker and the same retained messages.
    Subscriber sub(broker.Port(), "vumo/booth/a/state");
    EXPECT_TRUE(sub.WaitFor([](const auto& m) { return m.size() == 1; }, 10000));
    EXPECT_EQ(sub.Get("vumo/booth/a/state"), "{\"tls\": true}");

    // A CA file that is not one is refused at the start.
    Options bad = Plain("booth");
    bad.broker = {true, "127.0.0.1", broker.TlsPort()};
    bad.caFile = broker.Dir() + "/no-such-ca.crt";
    Publisher q(bad, Collect());
    EXPECT_FALSE(q.Start(error));
    EXPECT_EQ(error, "cannot use the CA file " + broker.Dir() + "/no-such-ca.crt");
}

TEST_F(MqttPublisher, DiscoveryAnnouncesEachPrinterOnce)
{
    // The filter leaves out the states under vumo/, so the count below covers announcements alone.
    Subscriber sub(broker.Port(), "homeassistant/#");
    Options o = Plain("hall 3");
    o.discovery = true;
    Publisher p(o, Collect());
    std::string error;
    ASSERT_TRUE(p.Start(error)) << error;
    // In the announcement these three values become the device's name, model and sw_version.
    const PrinterInfo info{"Vumo M35 (10.0.0.7:9100)", "Vumo Series FAP", "2.05"};
    p.Update("10.0.0.7:9100", "{\"state\": \"ready\"}", info);
    p.Update("10.0.0.7:9100", "{\"state\": \"error\"}", info);
    ASSERT_TRUE(p.Drain(10000));
    // One printer yields two config topics, one for its state and one for its error.
    ASSERT_TRUE(sub.WaitFor([](const auto& m) { return m.size() == 2; }, 10000));
    const std::string state = sub.Get("homeassistant/sensor/vumo_hall_3_10_0_0_7_9100/state/config");
    // Compared as text, so key order and spacing count as well. The j delimiter is needed because
    // the printer's name ends in a parenthesis followed by a quote, which would close a plain raw
    // string. The site keeps its space in the topics, but in the identifiers spaces, dots and
    // colons turn into underscores: hall 3 becomes hall_3.
    EXPECT_EQ(
        state,
        R"j({"availability_topic":"vumo/hall 3/status","device":{"identifiers":["vumo_hall_3_10_0_0_7_9100"],)j"
        R"j("manufacturer":"Vumo","model":"Vumo Series FAP","name":"Vumo M35 (10.0.0.7:9100)","sw_version":"2.05"},)j"
        R"j("name":"State","payload_available":"online","payload_not_available":"offline",)j"
        R"j("state_topic":"vumo/hall 3/10.0.0.7:9100/state","unique_id":"vumo_hall_3_10_0_0_7_9100_state",)j"
        R"j("value_template":"{{ value_json.state }}"})j");
    EXPECT_NE(sub.Get("homeassistant/sensor/vumo_hall_3_10_0_0_7_9100/error/config").find("value_json.reasons"),
              std::string::npos);
}

} // namespace
