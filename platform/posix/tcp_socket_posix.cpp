// TCP client socket on BSD sockets: non-blocking connect bounded by poll, send time-out,
// poll-guarded receive. errno values are reported in Winsock's numbering.
#include "platform/tcp_socket.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vumo::platform {
namespace {

// Runs one TCP client connection with bounded waits and reports errors as Winsock numbers. Connect
// resolves the host, connects in non-blocking mode under PollFor, then returns the socket to
// blocking mode and stores it only on success. The other calls depend on that stored descriptor
// and fail without it. Close reports how shutdown and close went, while the closing of a failed
// connection attempt is kept apart for FailedConnectClose.
uint32_t WinsockError(int e)
{
    switch (e) {
    case 0: return 0;
    case EWOULDBLOCK: return kSockWouldBlock;
    case EINPROGRESS: return 10036;
    case ECONNREFUSED: return kSockConnRefused;
    case ETIMEDOUT: return kSockTimedOut;
    case ECONNRESET: return 10054;
    case ECONNABORTED: return 10053;
    case EPIPE: return 10058; // WSAESHUTDOWN
    case ENOTCONN: return 10057;
    case EHOSTUNREACH: return 10065;
    case ENETUNREACH: return 10051;
    case ENETDOWN: return 10050;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case EMFILE: return 10024;
    case ENOBUFS: return 10055;
    case EINVAL: return 10022;
    case EBADF: return 10038; // WSAENOTSOCK
    // Other errno values are moved up by 10000, so 71 becomes 10071, and they stay nonzero.
    default: return 10000u + uint32_t(e);
    }
}

// Waits for `events` on `fd` for at most `timeoutMs`, restarting on signals with the time left.
int PollFor(int fd, short events, uint32_t timeoutMs)
{
    // The monotonic clock keeps changes of the system time from stretching or cutting the wait.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // With a limit of 1000 ms and a signal after 300 ms, the next poll waits for the remaining
        // 700 ms.
        const int64_t left = int64_t(timeoutMs) - elapsed;
        pollfd p{fd, events, 0};
        // Even with no time left the socket is polled once, so a limit of 0 still notices one that
        // is ready.
        const int r = poll(&p, 1, left > 0 ? int(left) : 0);
        if (r < 0 && errno == EINTR) continue;
        // The result is -1 for an error, 0 for a time-out, and otherwise the event flags, which
        // may hold POLLERR or POLLHUP unasked.
        return r < 0 ? -1 : (r == 0 ? 0 : p.revents);
    }
}

class PosixTcpSocket final : public ITcpSocket {
public:
    ~PosixTcpSocket() override { Close(); }

    uint32_t Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override
    {
        // An earlier connection is dropped and its failure report cleared, so afterwards both
        // describe this attempt only.
        Close();
        failedClose_ = {};
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return kSockHostNotFound;
        sockaddr_in addr{};
        // The hints ask for IPv4 only, so the address has the size of sockaddr_in. Only the first
        // address found is tried.
        std::memcpy(&addr, res->ai_addr, sizeof addr);
        freeaddrinfo(res);
        addr.sin_port = htons(port);

        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return WinsockError(errno);
        const int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

        uint32_t err = 0;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno == EINPROGRESS || errno == EWOULDBLOCK) {
                const int r = PollFor(fd, POLLOUT, timeoutMs);
                if (r == 0) {
                    // Running out of time is reported as would-block; kSockTimedOut here means
                    // that the system itself gave up with ETIMEDOUT.
                    err = kSockWouldBlock;
                } else if (r < 0) {
                    err = WinsockError(errno);
                } else {
                    int soerr = 0;
                    socklen_t len = sizeof soerr;
                    // poll wakes for a refused connection as well as for a completed one; SO_ERROR
                    // tells them apart, with 0 for success.
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
                    err = WinsockError(soerr);
                }
            } else {
                err = WinsockError(errno);
            }
        }
        // Blocking mode must be back before use: Send and Recv rely on it, and the send time-out
        // has no effect on a non-blocking socket.
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (err != 0) {
            // The descriptor has not reached fd_, so Close would have nothing to report; the
            // outcome is saved here instead.
            failedClose_.wasOpen = true;
            failedClose_.closeResult = ::close(fd);
            failedClose_.closeError = failedClose_.closeResult == 0 ? 0 : WinsockError(errno);
            return err;
        }
        fd_ = fd;
        return 0;
    }

    bool IsConnected() const override { return fd_ >= 0; }
    SocketCloseReport FailedConnectClose() const override { return failedClose_; }

    uint32_t SetSendTimeout(uint32_t timeoutMs) override
    {
        if (fd_ < 0) return 10038;
        // 2500 ms becomes 2 s and 500000 µs. The system takes a zero time as no limit.
        timeval tv{time_t(timeoutMs / 1000), suseconds_t((timeoutMs % 1000) * 1000)};
        return setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : WinsockError(errno);
    }

    uint32_t SetBufferSizes(uint32_t bytes) override
    {
        if (fd_ < 0) return 10038;
        const int n = int(bytes);
        if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &n, sizeof n) != 0) return WinsockError(errno);
        // If this second call fails, the send buffer size has already been changed.
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &n, sizeof n) != 0) return WinsockError(errno);
        return 0;
    }

    bool WaitReadable(uint32_t timeoutMs) override
    {
        if (fd_ < 0) return false;
        // Hang-up, error flags and a failed poll also give true, so true does not promise data; a
        // following Recv shows what happened.
        return PollFor(fd_, POLLIN, timeoutMs) != 0;
    }

    int32_t Send(const uint8_t* data, uint32_t len, uint32_t& nativeError) override
    {
        nativeError = 0;
        if (fd_ < 0) {
            nativeError = 10038;
            return -1;
        }
        ssize_t n;
        // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE; without it SIGPIPE
        // would by default end the process.
        do n = ::send(fd_, data, len, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            // On a blocking socket EAGAIN means that the time set by SetSendTimeout ran out, hence
            // the time-out code and not would-block.
            nativeError = (errno == EAGAIN || errno == EWOULDBLOCK) ? kSockTimedOut : WinsockError(errno);
            return -1;
        }
        // This may be less than len, in which case the caller still has the rest to send.
        return int32_t(n);
    }

    int32_t Recv(uint8_t* data, uint32_t len, uint32_t& nativeError) override
    {
        nativeError = 0;
        if (fd_ < 0) {
            nativeError = 10038;
            return -1;
        }
        ssize_t n;
        do n = ::recv(fd_, data, len, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            nativeError = WinsockError(errno);
            return -1;
        }
        // For a nonzero len, 0 means that the other side has ended its stream; it is not an error.
        return int32_t(n);
    }

    SocketCloseReport Close() override
    {
        SocketCloseReport r;
        if (fd_ < 0) return r;
        r.wasOpen = true;
        r.shutdownResult = ::shutdown(fd_, SHUT_RDWR);
        // The shutdown error is saved before close runs, as close may overwrite errno. The
        // descriptor is closed even when shutdown fails, for example because the peer has already
        // gone.
        r.shutdownError = r.shutdownResult == 0 ? 0 : WinsockError(errno);
        r.closeResult = ::close(fd_);
        r.closeError = r.closeResult == 0 ? 0 : WinsockError(errno);
        // A second Close, such as the destructor's, then returns a default report and touches no
        // descriptor.
        fd_ = -1;
        return r;
    }

private:
    int fd_ = -1;
    SocketCloseReport failedClose_;
};

} // namespace

std::unique_ptr<ITcpSocket> CreateTcpSocket()
{
    return std::make_unique<PosixTcpSocket>();
}

} // namespace vumo::platform
