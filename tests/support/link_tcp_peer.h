// A real TCP peer on 127.0.0.1 for native link tests and the link benchmark (posix only,
// header-only so that the Windows builds never compile it). The peer runs one behaviour on
// its own thread for each connection it accepts.
#pragma once
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vumo::test {

class TcpPeer {
public:
    // What the peer does with an accepted connection (fd); it closes the fd afterwards.
    using Behaviour = std::function<void(int fd, TcpPeer& peer)>;

    // backlog 0 and accept = false make a listener that never takes connections.
    explicit TcpPeer(Behaviour behaviour, bool accept = true, int backlog = 8) : behaviour_(std::move(behaviour))
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, backlog);
        if (accept) thread_ = std::thread([this] { Run(); });
    }
    ~TcpPeer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& t : workers_) t.join();
        close(fd_);
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    uint16_t Port() const { return port_; }
    bool Stopping() const { return stop_; }

    // A port on which nothing listens (bound, then released).
    static uint16_t ClosedPort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return ntohs(a.sin_port);
    }

    // Reads and throws away everything until the other side closes; returns the byte count.
    static uint64_t Drain(int fd, TcpPeer& peer)
    {
        std::vector<uint8_t> buf(1 << 16);
        uint64_t total = 0;
        while (!peer.Stopping()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            total += uint64_t(n);
        }
        return total;
    }

    // Waits up to `ms` for `n` bytes (fewer when the peer closes); returns what arrived.
    static std::vector<uint8_t> Receive(int fd, size_t n, int ms = 2000)
    {
        std::vector<uint8_t> out;
        uint8_t buf[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    static void Send(int fd, const std::vector<uint8_t>& bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += size_t(n);
        }
    }

    // Sleeps in small steps so that a stopping peer does not hold its test up.
    void Pause(int ms)
    {
        for (int i = 0; i < ms && !stop_; i += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            workers_.emplace_back([this, c] {
                behaviour_(c, *this);
                close(c);
            });
        }
    }

    Behaviour behaviour_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> workers_;
};

} // namespace vumo::test
