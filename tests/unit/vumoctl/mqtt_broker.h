// A real MQTT broker for tests (the distribution's mosquitto) on free loopback ports: one plain
// listener and one TLS listener, both with a password file, the TLS one with a server
// certificate of a test CA made here; and a subscriber on the MQTT client library that keeps
// the last message of every topic. Everything is stopped by its process id.
#pragma once
#include "tests/support/sim_process.h"

#include <mosquitto.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vumo::test::mqtt {

inline int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// True when a TCP connection to 127.0.0.1:port is accepted.
inline bool Listening(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

inline bool Shell(const std::string& command)
{
    return vumo::test::RunProgram({"/bin/sh", "-c", command + " >/dev/null 2>&1"}, 60000).exitCode == 0;
}

class Broker {
public:
    static constexpr const char* kUser = "booth";
    static constexpr const char* kPassword = "s3cret pass";

    Broker() = default;
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;
    ~Broker()
    {
        Stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Makes the test CA, the server certificate, a CA the server does not use, the password
    // file and the configuration; then starts the broker.
    bool Start()
    {
        dir_ = vumo::test::MakeTempDir("mqtt_broker_");
        port_ = FreePort();
        tlsPort_ = FreePort();
        const std::string d = "'" + dir_ + "'";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ofstream(dir_ + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";
        if (!Shell(
                "cd " + d + " && openssl req -x509" + ec +
                " -keyout ca.key -out ca.crt -days 2 -subj /CN=vumo-test-ca && openssl req" + ec +
                " -keyout server.key -out server.csr -subj /CN=127.0.0.1 && openssl x509 -req -in server.csr -CA "
                "ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile san.ext && openssl req -x509" +
                ec + " -keyout other.key -out other-ca.crt -days 2 -subj /CN=vumo-other-ca"))
            return false;
        if (!Shell("mosquitto_passwd -c -b " + d + "/passwd " + kUser + " '" + kPassword + "'")) return false;
        const passwd* pw = getpwuid(getuid());
        std::ofstream conf(dir_ + "/mosquitto.conf");
        conf << "user " << (pw ? pw->pw_name : "root") << "\n"
             << "persistence false\nper_listener_settings true\n"
             << "listener " << port_ << " 127.0.0.1\nallow_anonymous false\npassword_file " << dir_ << "/passwd\n"
             << "listener " << tlsPort_ << " 127.0.0.1\nallow_anonymous false\npassword_file " << dir_ << "/passwd\n"
             << "cafile " << dir_ << "/ca.crt\ncertfile " << dir_ << "/server.crt\nkeyfile " << dir_ << "/server.key\n";
        conf.close();
        return Resume();
    }
    // Starts the broker again on the same ports (it kept nothing: no persistence).
    bool Resume()
    {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec mosquitto -c \"$0\" >>\"$0.log\" 2>&1",
                                         dir_ + "/mosquitto.conf"};
        if (!child_.Start(argv)) return false;
        for (int i = 0; i < 500; ++i) {
            if (Listening(port_) && Listening(tlsPort_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop()
    {
        if (child_.Pid() <= 0) return;
        kill(child_.Pid(), SIGTERM);
        child_.Wait(5000);
    }
    pid_t Pid() const { return child_.Pid(); }
    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }
    std::string Dir() const { return dir_; }
    std::string CaFile() const { return dir_ + "/ca.crt"; }
    std::string OtherCaFile() const { return dir_ + "/other-ca.crt"; }
    // A credentials file as vumoctl reads it, readable by its owner only.
    std::string CredentialsFile(const std::string& password = kPassword) const
    {
        const std::string path = dir_ + "/login-" + std::to_string(std::hash<std::string>{}(password));
        std::ofstream(path) << "# the booth's login\nusername = " << kUser << "\npassword = " << password << "\n";
        chmod(path.c_str(), 0600);
        return path;
    }

private:
    vumo::test::ChildProcess child_;
    std::string dir_;
    int port_ = 0, tlsPort_ = 0;
};

// Subscribes to `filter` on the broker's plain listener and keeps the latest message of each
// topic (a retained message counts as well); reconnects by itself.
class Subscriber {
public:
    Subscriber(int port, std::string filter) : filter_(std::move(filter))
    {
        mosquitto_lib_init();
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_username_pw_set(m_, Broker::kUser, Broker::kPassword);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* obj, int rc) {
            if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(obj)->filter_.c_str(), 1);
        });
        mosquitto_message_callback_set(m_, [](mosquitto*, void* obj, const mosquitto_message* msg) {
            auto* self = static_cast<Subscriber*>(obj);
            std::lock_guard lock(self->mu_);
            std::string payload(static_cast<const char*>(msg->payload), size_t(msg->payloadlen));
            if (payload.empty())
                self->latest_.erase(msg->topic);
            else
                self->latest_[msg->topic] = payload;
            ++self->count_;
        });
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, true);
        mosquitto_destroy(m_);
    }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::map<std::string, std::string> Latest()
    {
        std::lock_guard lock(mu_);
        return latest_;
    }
    std::string Get(const std::string& topic)
    {
        std::lock_guard lock(mu_);
        auto it = latest_.find(topic);
        return it == latest_.end() ? "" : it->second;
    }
    // Waits until `done(latest)` holds, at most `ms`.
    bool WaitFor(const std::function<bool(const std::map<std::string, std::string>&)>& done, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (done(Latest())) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::string filter_;
    mosquitto* m_ = nullptr;
    std::mutex mu_;
    std::map<std::string, std::string> latest_;
    long count_ = 0;
};

} // namespace vumo::test::mqtt
