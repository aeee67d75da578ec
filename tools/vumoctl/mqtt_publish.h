// vumoctl's MQTT publisher: the watched printers' states pushed to a broker, one retained topic
// per printer and the booth's own online/offline status held by the connection's last will.
// The broker's address, the login and the TLS trust come from the command line, a file or the
// environment (never a password on the command line). Publishing never blocks the caller: the
// latest state of each printer is kept, and whatever the broker has not acknowledged is sent
// again after a reconnect.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vumoctl::mqtt {

// "mqtt://HOST[:PORT]" (port 1883) or "mqtts://HOST[:PORT]" (port 8883); HOST may be a name,
// an IPv4 address or a bracketed IPv6 address. A login in the address is refused (it would
// show in the process list): it comes from a file or the environment.
struct BrokerUrl {
    bool tls = false;
    std::string host;
    int port = 0;
};
bool ParseBrokerUrl(const std::string& text, BrokerUrl& out, std::string& error);

// A credentials file: "username = NAME" and "password = SECRET" lines; blank lines and lines
// starting with '#' are skipped, blanks around the '=' and at the line ends ignored (the
// password keeps its inner blanks). false with a reason for any other line, a key given twice
// or a password without a username.
struct Credentials {
    std::string username, password;
};
bool ParseCredentials(const std::string& text, Credentials& out, std::string& error);

// One level of a topic: '/', '+' and '#' (and '%' itself) written as %2F, %2B, %23 and %25,
// so that a printer's id never splits a level or turns into a wildcard.
std::string TopicLevel(const std::string& id);

// The client id of one process: the site, this host and the command ("watch" or "serve"), so
// that two processes of one booth never throw each other off the broker or take each other's
// last will. Cut to 128 bytes.
std::string ClientId(const std::string& site, const std::string& host, const std::string& command);

struct Options {
    BrokerUrl broker;
    std::string site;            // required
    std::string prefix = "vumo"; // first level of every topic
    std::string command;         // "watch" or "serve": part of the client id
    Credentials login;           // empty username: no login
    std::string caFile;          // mqtts: the broker's CA; "" for the system's trust store
    bool discovery = false;      // home-automation discovery messages for each printer
    std::string discoveryPrefix = "homeassistant";
    int keepAliveSec = 30;
    int reconnectMinSec = 1, reconnectMaxSec = 16; // backoff between connection attempts
    size_t maxInFlight = 200;                      // unacknowledged publishes; the rest wait
};

// What a printer looks like for the discovery messages.
struct PrinterInfo {
    std::string name;  // "Vumo <model name> (<address>)"
    std::string model; // the catalogue's model text
    std::string firmware;
};

// Reads the options of the environment into `opt`: VUMO_MQTT_USERNAME and VUMO_MQTT_PASSWORD
// when no credentials file was given. false with a reason when a password has no username.
bool LoginFromEnvironment(Options& opt, std::string& error);

// The publisher. Start() starts the connection on a thread of the MQTT library and returns at
// once; it reconnects with a doubling pause between min and max while it runs. Problems
// (refused login, TLS failures, an unreachable broker) go to `report` once per distinct
// message, and again after the connection was up in between.
class Publisher {
public:
    using Report = std::function<void(const std::string&)>;
    Publisher(Options options, Report report);
    ~Publisher(); // Stop()
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // false with a reason when the library cannot be set up (a bad CA file, say); a broker
    // that cannot be reached is not an error here: it is reported and tried again.
    bool Start(std::string& error);
    // The latest state of printer `id` (a JSON object). Retained, QoS 1; sent now when the
    // connection is up and fewer than maxInFlight publishes are unacknowledged, else when it
    // can be. Only the latest state of each printer is kept.
    void Update(const std::string& id, const std::string& stateJson, const PrinterInfo& info = {});
    // Waits until the broker has acknowledged every latest state, at most `ms`; true when it has.
    bool Drain(int ms);
    // Publishes "offline" as the booth's status (a clean end does not fire the last will),
    // disconnects and joins the connection thread (within about half a second).
    void Stop();

    bool Connected() const;
    // What waits for the broker: publishes not yet acknowledged, and topics whose latest
    // payload is still to be sent.
    struct Backlog {
        size_t inFlight = 0, waiting = 0;
    };
    Backlog Pending() const;
    std::string StatusTopic() const;
    std::string StateTopic(const std::string& id) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vumoctl::mqtt
