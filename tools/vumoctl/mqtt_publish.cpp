// vumoctl's MQTT publisher on the distribution's MQTT client library: address, login and topic
// rules, and the connection thread that keeps each printer's latest state on the broker.
#include "tools/vumoctl/mqtt_publish.h"

#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace vumoctl::mqtt {
namespace {

// The set leaves out \n because ParseCredentials has already split at it, and holds \r so that
// files with Windows line ends parse alike. Once a first kept character is found, the second
// search finds one too: " ab \r" gives b = 1, last = 2, length 2.
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool ParsePort(const std::string& text, int& port)
{
    // At most five digits reach stoi, so the largest value is 99999 and it can neither overflow
    // nor throw. Leading zeros pass: "00080" is port 80.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // The result is written before the range is checked, so after false the caller's port may hold
    // a value such as 65536. ParseBrokerUrl passes its local copy for this reason.
    port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

// The cast matters here as in ParsePort: isalnum is undefined for a negative char, which a byte
// above 0x7F can be.
bool HostCharsOk(const std::string& host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

} // namespace

bool ParseBrokerUrl(const std::string& text, BrokerUrl& out, std::string& error)
{
    // Filled locally and copied to out at the very end, so a refused address leaves the caller's
    // value as it was.
    BrokerUrl url;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
        url.port = 1883;
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        url.tls = true;
        url.port = 8883;
    } else {
        error = "the broker's address must start with mqtt:// or mqtts://";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // Tested before the path characters, so a login that contains a slash still gets the message
    // about logins.
    if (rest.find('@') != std::string::npos) {
        error = "the broker's address must not hold a login: give it with --mqtt-credentials or the environment";
        return false;
    }
    if (rest.find_first_of("/?#") != std::string::npos) {
        error = "the broker's address takes no path: mqtt://HOST[:PORT]";
        return false;
    }
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "unclosed [ in the broker's address";
            return false;
        }
        url.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && after[0] != ':') {
            error = "unexpected text after ] in the broker's address";
            return false;
        }
        if (!after.empty()) port = after.substr(1);
        if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            })) {
            error = "not an IPv6 address in the broker's address";
            return false;
        }
        // The test is on after, not on port: a bare colon as in "[::1]:" leaves port empty and is
        // an error, while no colon at all keeps the scheme's default.
        if (!after.empty() && !ParsePort(port, url.port)) {
            error = "the broker's port must be 1 to 65535";
            return false;
        }
    } else {
        // An IPv6 address without brackets ends up here and fails: "::1" has its first colon at 0
        // and so an empty host, "fe80::1" gives host "fe80" and the port text ":1".
        const size_t colon = rest.find(':');
        url.host = rest.substr(0, colon);
        if (!HostCharsOk(url.host)) {
            error = "no host name in the broker's address";
            return false;
        }
        if (colon != std::string::npos && !ParsePort(rest.substr(colon + 1), url.port)) {
            error = "the broker's port must be 1 to 65535";
            return false;
        }
    }
    out = url;
    return true;
}

bool ParseCredentials(const std::string& text, Credentials& out, std::string& error)
{
    Credentials c;
    bool haveUser = false, havePassword = false;
    size_t lineNo = 0;
    // The <= gives the text after the last newline a turn of its own, so a last line without a
    // newline is read too. It still ends: that turn sets end to size and at to size + 1. An empty
    // text is one blank line and yields an empty login.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        at = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        // Split at the first '=', so a value may contain more of them: "password = a=b" gives
        // "a=b".
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : Trim(line.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
        // A repeated key fails this test and the next and falls into the error branch. The flag
        // counts the line, not its value, so an empty "username =" followed by another username
        // line is also given twice.
        if (key == "username" && !haveUser) {
            c.username = value;
            haveUser = true;
        } else if (key == "password" && !havePassword) {
            c.password = value;
            havePassword = true;
        } else {
            // The line itself is not repeated: it may hold the secret.
            error = "line " + std::to_string(lineNo) +
                (key == "username" || key == "password" ? ": " + key + " given twice"
                                                        : ": expected username = NAME or password = SECRET");
            return false;
        }
    }
    // Tests the name rather than haveUser, so a username line with nothing after the '=' counts as
    // missing.
    if (havePassword && c.username.empty()) {
        error = "a password without a username";
        return false;
    }
    out = c;
    return true;
}

std::string TopicLevel(const std::string& id)
{
    std::string r;
    for (char c : id) {
        switch (c) {
        case '/': r += "%2F"; break;
        case '+': r += "%2B"; break;
        case '#': r += "%23"; break;
        // Escaping the escape sign keeps different ids on different topics: "a/b" becomes "a%2Fb",
        // while an id that already reads "a%2Fb" becomes "a%252Fb".
        case '%': r += "%25"; break;
        default:
            // A topic is UTF-8 without NUL; control bytes are kept out as well.
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789ABCDEF";
                r += '%';
                r += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                r += hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                // Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters stay whole.
                r += c;
            }
        }
    }
    return r;
}

std::string ClientId(const std::string& site, const std::string& host, const std::string& command)
{
    std::string id = "vumoctl-" + command + "-" + site + "-" + host;
    // Works on bytes: a space becomes one underscore, a two-byte UTF-8 character two. With command
    // "watch", site "Hall 1" and host "pc" the id is "vumoctl-watch-Hall_1-pc". The later cut
    // takes from the end, so the host's tail goes first.
    for (char& c : id)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) c = '_';
    return id.substr(0, 128);
}

bool LoginFromEnvironment(Options& opt, std::string& error)
{
    // A username that is already set wins outright: the environment is then not read, not even for
    // the password check below.
    if (!opt.login.username.empty()) return true;
    const char* user = std::getenv("VUMO_MQTT_USERNAME");
    const char* password = std::getenv("VUMO_MQTT_PASSWORD");
    // A variable that is set but empty counts as not set, for both names.
    if (password && *password && !(user && *user)) {
        error = "VUMO_MQTT_PASSWORD is set without VUMO_MQTT_USERNAME";
        return false;
    }
    if (user && *user) {
        opt.login.username = user;
        opt.login.password = password ? password : "";
    }
    return true;
}

// ---- The connection ---------------------------------------------------------------------------

struct Publisher::Impl {
    Options opt;
    Report report;
    std::string clientId, statusTopic;

    // Guards the state shared by the connection thread and the callers of Publisher. A payload
    // goes into latest and dirty through Put, moves to inFlight in FlushLocked and leaves it in
    // OnPublish. The callbacks take mu themselves, so mosquitto_loop must be called without it.
    // opt, report, clientId and statusTopic are set by Publisher's constructor before the thread
    // exists and are read without the lock.
    mutable std::mutex mu;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
    mosquitto* client = nullptr; // the current connection's, under mu
    bool connected = false;
    int connack = -1;                          // the broker's answer to the connection, -1 before it
    std::map<std::string, std::string> latest; // topic -> payload, retained on the broker
    std::set<std::string> dirty;               // topics whose latest payload the broker may lack
    std::set<int> inFlight;                    // message ids of this connection not yet acknowledged
    std::map<std::string, PrinterInfo> known;  // printers announced for discovery
    std::string lastReport, lastLibraryError;

    std::string Where() const { return opt.broker.host + ":" + std::to_string(opt.broker.port); }

    // Compares with the previous message alone, so the same problem is told again once another
    // message came between. Must be called without mu. The callback runs after the lock is
    // released, so it may itself call Connected() or Pending().
    void ReportOnce(const std::string& message)
    {
        std::string text;
        {
            std::lock_guard lock(mu);
            if (message == lastReport) return;
            lastReport = message;
            text = message;
        }
        if (report) report(text);
    }

    // Sends what the broker may lack, the booth's status first, while the connection takes
    // more. Called with mu held.
    void FlushLocked()
    {
        if (!client || !connected) return;
        // Apart from the status, topics go out in the set's sorted order, not in the order of the
        // updates.
        auto next = [&]() -> std::string {
            if (dirty.count(statusTopic)) return statusTopic;
            return *dirty.begin();
        };
        while (!dirty.empty() && inFlight.size() < opt.maxInFlight) {
            // A copy, since erasing the topic from dirty below destroys the string held in the
            // set.
            const std::string topic = next();
            const std::string& payload = latest[topic];
            int mid = 0;
            const int rc = mosquitto_publish(client, &mid, topic.c_str(), int(payload.size()), payload.data(), 1, true);
            if (rc != MOSQ_ERR_SUCCESS) break; // sent again once the connection is back
            dirty.erase(topic);
            // Recorded while mu is still held. An acknowledgement that arrives at once on the
            // connection thread waits in OnPublish for the lock and so finds the id here.
            inFlight.insert(mid);
        }
    }

    // Stores without sending; the caller holds mu and calls FlushLocked afterwards. A newer
    // payload replaces one still waiting, so a topic takes one place in dirty however often it
    // changes during an outage.
    void Put(const std::string& topic, const std::string& payload)
    {
        auto& slot = latest[topic];
        if (slot == payload && !dirty.count(topic)) {
            // Unchanged: the broker has it or it is on its way.
            return;
        }
        slot = payload;
        dirty.insert(topic);
    }

    static void OnConnect(mosquitto*, void* obj, int rc)
    {
        auto* self = static_cast<Impl*>(obj);
        std::lock_guard lock(self->mu);
        self->connack = rc;
        if (rc != 0) return;
        self->connected = true;
        // Ids of the previous connection would never be acknowledged on this one and would use up
        // the maxInFlight allowance. Their payloads are not lost, because every topic in latest is
        // marked for sending again.
        self->inFlight.clear();
        // A new connection: the broker may have lost anything since the last one.
        for (const auto& [topic, payload] : self->latest) self->dirty.insert(topic);
        self->latest[self->statusTopic] = "online";
        self->dirty.insert(self->statusTopic);
    }
    // For QoS 1 the library calls this when the broker's acknowledgement is in, not when the
    // message is written. The place freed here is used by the next FlushLocked, from the session's
    // loop or from Update.
    static void OnPublish(mosquitto*, void* obj, int mid)
    {
        auto* self = static_cast<Impl*>(obj);
        std::lock_guard lock(self->mu);
        self->inFlight.erase(mid);
    }
    static void OnLog(mosquitto*, void* obj, int level, const char* text)
    {
        // Tested before the lock is taken: the library also logs debug lines from inside
        // mosquitto_publish, which FlushLocked calls with mu held, and taking mu again there would
        // hang the thread.
        if (!(level & MOSQ_LOG_ERR) || !text) return;
        auto* self = static_cast<Impl*>(obj);
        std::lock_guard lock(self->mu);
        self->lastLibraryError = text;
    }

    // The codes are the CONNACK return codes of MQTT 3.1.1, the version NewClient selects. Another
    // protocol version would need another table.
    std::string ConnackText(int rc) const
    {
        switch (rc) {
        case 1: return "the MQTT broker " + Where() + " does not speak this protocol version";
        case 2: return "the MQTT broker " + Where() + " refused the client id " + clientId;
        case 3: return "the MQTT broker " + Where() + " is unavailable";
        case 4: return "the MQTT broker " + Where() + " refused the login: bad username or password";
        case 5: return "the MQTT broker " + Where() + " refused the login: not authorised";
        default: return "the MQTT broker " + Where() + " refused the connection (code " + std::to_string(rc) + ")";
        }
    }

    // Takes mu to fetch the library's last error text, so the caller must have released it. The
    // text is cleared on reading, so that it does not colour the report of a later failure.
    std::string LoopError(int rc, int savedErrno)
    {
        std::string detail;
        {
            std::lock_guard lock(mu);
            detail = lastLibraryError;
            lastLibraryError.clear();
        }
        // TLS is looked for first, in the logged text as well as in the code, because a failed
        // handshake can also come back as a general connection error that would hide the cause.
        if (rc == MOSQ_ERR_TLS || detail.find("OpenSSL") != std::string::npos ||
            detail.find("TLS") != std::string::npos)
            return "TLS with the MQTT broker " + Where() + " failed" + (detail.empty() ? "" : ": " + detail);
        if (rc == MOSQ_ERR_ERRNO && savedErrno)
            return "cannot reach the MQTT broker " + Where() + ": " + std::strerror(savedErrno);
        if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN)
            return "lost the connection to the MQTT broker " + Where();
        return "MQTT broker " + Where() + ": " + mosquitto_strerror(rc) + (detail.empty() ? "" : " (" + detail + ")");
    }

    // Builds a client ready to connect, used for each session and for the trial in Start. On
    // success the caller owns it and must call mosquitto_destroy; on failure it is already
    // destroyed and error is set.
    mosquitto* NewClient(std::string& error)
    {
        // The true asks for a clean session: the broker keeps no session for this client between
        // connections, which is why OnConnect sends everything again. The last argument comes back
        // to the callbacks as obj.
        mosquitto* m = mosquitto_new(clientId.c_str(), true, this);
        if (!m) {
            error = "cannot set up the MQTT client";
            return nullptr;
        }
        // Tells the library that threads are in use: Update may publish from the caller's thread
        // while the connection thread is inside mosquitto_loop.
        mosquitto_threaded_set(m, true);
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(m, &OnConnect);
        mosquitto_publish_callback_set(m, &OnPublish);
        mosquitto_log_callback_set(m, &OnLog);
        int rc = MOSQ_ERR_SUCCESS;
        if (!opt.login.username.empty())
            rc = mosquitto_username_pw_set(m, opt.login.username.c_str(),
                                           opt.login.password.empty() ? nullptr : opt.login.password.c_str());
        // The will travels in the connect packet, so it has to be set before connecting. 7 is the
        // length of "offline".
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_will_set(m, statusTopic.c_str(), 7, "offline", 1, true);
        if (rc == MOSQ_ERR_SUCCESS && opt.broker.tls) {
            // The library wants a CA file or a CA directory, so exactly one of the two is passed.
            rc = mosquitto_tls_set(m, opt.caFile.empty() ? nullptr : opt.caFile.c_str(),
                                   opt.caFile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                error = "cannot use the CA file " + (opt.caFile.empty() ? std::string("/etc/ssl/certs") : opt.caFile);
                mosquitto_destroy(m);
                return nullptr;
            }
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc);
            mosquitto_destroy(m);
            return nullptr;
        }
        return m;
    }

    // One connection from its attempt to its end; true when the broker accepted it.
    bool Session(std::string& error)
    {
        mosquitto* m = NewClient(error);
        if (!m) return false;
        errno = 0;
        int rc = mosquitto_connect_async(m, opt.broker.host.c_str(), opt.broker.port, opt.keepAliveSec);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = rc == MOSQ_ERR_EAI ? "cannot find the MQTT broker's host " + opt.broker.host : LoopError(rc, errno);
            mosquitto_destroy(m);
            return false;
        }
        {
            std::lock_guard lock(mu);
            client = m;
            // Clears the answer of the previous connection; an old refusal would otherwise end
            // this session on its first turn. OnConnect cannot have run yet, as it is called from
            // mosquitto_loop.
            connack = -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool accepted = false;
        for (;;) {
            // Zeroed before and saved right after the call, so that LoopError does not explain
            // this failure with an errno left by something else or changed by the locking.
            errno = 0;
            // Waits at most 100 ms, which also bounds how long a stop request goes unnoticed here.
            rc = mosquitto_loop(m, 100, 1);
            const int savedErrno = errno;
            std::unique_lock lock(mu);
            if (stopping) {
                if (connected) Farewell(lock, m);
                break;
            }
            // Looked at before rc: a broker that refuses also closes the connection, and the
            // loop's error would then hide the reason given in the answer.
            if (connack > 0) {
                error = ConnackText(connack);
                break;
            }
            if (rc != MOSQ_ERR_SUCCESS) {
                // LoopError and ReportOnce lock mu themselves, so it is released before either is
                // called.
                lock.unlock();
                error = LoopError(rc, savedErrno);
                break;
            }
            if (connected && !accepted) {
                accepted = true;
                // Said only after a problem was reported: the person then knows it is over.
                const bool hadProblem = !lastReport.empty();
                lock.unlock();
                if (hadProblem) ReportOnce("connected to the MQTT broker " + Where());
                lock.lock();
            }
            if (!connected && std::chrono::steady_clock::now() > deadline) {
                error = "the MQTT broker " + Where() + " did not answer within 10 s";
                break;
            }
            // Sends what Update could not: topics marked by OnConnect and those held back by
            // maxInFlight, as acknowledgements make room.
            FlushLocked();
        }
        {
            // The pointer is cleared under mu before the client is destroyed, so an Update on
            // another thread finds null in FlushLocked instead of a freed client.
            std::lock_guard lock(mu);
            client = nullptr;
            connected = false;
            inFlight.clear();
        }
        mosquitto_destroy(m);
        return accepted;
    }

    // A clean end: the status says offline (a clean disconnect does not fire the last will),
    // then the connection is closed. Bounded by about half a second. Called with mu held.
    void Farewell(std::unique_lock<std::mutex>& lock, mosquitto* m)
    {
        int mid = 0;
        latest[statusTopic] = "offline";
        if (mosquitto_publish(m, &mid, statusTopic.c_str(), 7, "offline", 1, true) == MOSQ_ERR_SUCCESS) {
            inFlight.insert(mid);
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            // The lock is dropped for each turn because OnPublish needs it to remove mid. Other
            // topics still waiting are not sent here, so a caller who wants them delivered calls
            // Drain before Stop.
            while (inFlight.count(mid) && std::chrono::steady_clock::now() < until) {
                lock.unlock();
                const int rc = mosquitto_loop(m, 50, 1);
                lock.lock();
                if (rc != MOSQ_ERR_SUCCESS) break;
            }
        }
        mosquitto_disconnect(m);
        lock.unlock();
        // One more turn lets the library write out the disconnect.
        mosquitto_loop(m, 50, 1);
        lock.lock();
    }

    // Body of the connection thread. With the defaults 1 and 16 the pauses after failed attempts
    // are 1, 2, 4, 8, 16, 16 seconds; a session that was accepted sets the next pause back to 1.
    void Run()
    {
        int delay = opt.reconnectMinSec;
        for (;;) {
            std::string error;
            const bool wasUp = Session(error);
            {
                std::lock_guard lock(mu);
                if (stopping) return;
            }
            if (!error.empty()) ReportOnce(error + "; trying again");
            if (wasUp) delay = opt.reconnectMinSec;
            std::unique_lock lock(mu);
            // The predicate is checked before waiting, so a stop set just before this point is not
            // missed, and one set during the pause ends it early.
            wake.wait_for(lock, std::chrono::seconds(delay), [&] { return stopping; });
            if (stopping) return;
            delay = std::min(delay * 2, opt.reconnectMaxSec);
        }
    }

    // With prefix "vumo", site "hall/1" and id "a+b" this gives "vumo/hall%2F1/a%2Bb/state". Reads
    // only opt, so it needs no lock.
    std::string StateTopic(const std::string& id) const
    {
        return TopicLevel(opt.prefix) + "/" + TopicLevel(opt.site) + "/" + TopicLevel(id) + "/state";
    }

    // The discovery messages of a printer: a state sensor and an error sensor of one device.
    void Announce(const std::string& id, const PrinterInfo& info)
    {
        std::string node = "vumo_" + opt.site + "_" + id;
        for (char& c : node)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') c = '_';
        nlohmann::json device = {{"identifiers", nlohmann::json::array({node})},
                                 {"name", info.name.empty() ? id : info.name},
                                 {"manufacturer", "Vumo"},
                                 {"model", info.model}};
        if (!info.firmware.empty()) device["sw_version"] = info.firmware;
        // Both sensors read the one state topic and pick their field by template. Their
        // availability is the status topic, so the last will marks them unavailable. Put needs mu,
        // which Update holds.
        const auto sensor = [&](const char* object, const char* name, const char* value) {
            nlohmann::json config = {{"name", name},
                                     {"unique_id", node + "_" + object},
                                     {"state_topic", StateTopic(id)},
                                     {"value_template", value},
                                     {"availability_topic", statusTopic},
                                     {"payload_available", "online"},
                                     {"payload_not_available", "offline"},
                                     {"device", device}};
            Put(TopicLevel(opt.discoveryPrefix) + "/sensor/" + node + "/" + object + "/config", config.dump());
        };
        sensor("state", "State", "{{ value_json.state }}");
        sensor("error", "Error", "{{ value_json.reasons | join(', ') }}");
    }
};

Publisher::Publisher(Options options, Report report) : impl_(std::make_unique<Impl>())
{
    impl_->opt = std::move(options);
    impl_->report = std::move(report);
    // Zero-filled and passed with one byte less, so the name ends in NUL even if gethostname cuts
    // it.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !*host) std::strcpy(host, "localhost");
    impl_->clientId = ClientId(impl_->opt.site, host, impl_->opt.command);
    impl_->statusTopic = TopicLevel(impl_->opt.prefix) + "/" + TopicLevel(impl_->opt.site) + "/status";
}

Publisher::~Publisher()
{
    // The thread works on *impl_, so it must be joined before the member is freed.
    Stop();
}

bool Publisher::Start(std::string& error)
{
    // The library's setup is global to the process, so several publishers share this one call.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    if (impl_->thread.joinable()) return true;
    // A client that cannot be set up at all (a CA file that does not load) is an error now.
    std::string setupError;
    mosquitto* probe = impl_->NewClient(setupError);
    if (!probe) {
        error = setupError;
        return false;
    }
    mosquitto_destroy(probe);
    impl_->thread = std::thread([this] { impl_->Run(); });
    return true;
}

void Publisher::Update(const std::string& id, const std::string& stateJson, const PrinterInfo& info)
{
    std::lock_guard lock(impl_->mu);
    if (impl_->opt.discovery) {
        // Discovery messages are built again only when the printer is new or its details changed.
        // An update before the connection is up is just stored; OnConnect marks it for sending.
        auto it = impl_->known.find(id);
        if (it == impl_->known.end() || it->second.name != info.name || it->second.model != info.model ||
            it->second.firmware != info.firmware) {
            impl_->known[id] = info;
            impl_->Announce(id, info);
        }
    }
    impl_->Put(impl_->StateTopic(id), stateJson);
    impl_->FlushLocked();
}

void Publisher::Stop()
{
    {
        std::lock_guard lock(impl_->mu);
        // Set under mu, so Run cannot miss it between testing the flag and starting to wait.
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (!impl_->thread.joinable()) return;
    // The connection thread ends within its loop's pause plus the farewell's half second.
    impl_->thread.join();
}

bool Publisher::Drain(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::lock_guard lock(impl_->mu);
            // The connected test is essential: after a lost connection inFlight is cleared and
            // dirty is filled again only by OnConnect, so both can be empty while the broker lacks
            // a state.
            if (impl_->connected && impl_->dirty.empty() && impl_->inFlight.empty()) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Publisher::Connected() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->connected;
}

Publisher::Backlog Publisher::Pending() const
{
    std::lock_guard lock(impl_->mu);
    // A topic can count in both numbers: its older payload is unacknowledged while a newer one
    // waits.
    return {impl_->inFlight.size(), impl_->dirty.size()};
}

std::string Publisher::StatusTopic() const
{
    return impl_->statusTopic;
}

std::string Publisher::StateTopic(const std::string& id) const
{
    return impl_->StateTopic(id);
}

} // namespace vumoctl::mqtt
