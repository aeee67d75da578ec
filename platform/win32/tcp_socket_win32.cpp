// TCP client socket on Winsock 2.2: non-blocking connect bounded by select, send time-out,
// select-guarded receive.
#include "platform/tcp_socket.h"
#include <winsock2.h>
#include <ws2tcpip.h>

namespace vumo::platform {
namespace {

// Runs a TCP client over IPv4 whose connect is bounded by select. Connect resolves the host, makes
// the socket non-blocking for the attempt only, and stores it in sock_ on success; the other
// methods work on that socket until Close resets it. A failed attempt closes its socket at once
// and keeps the outcome in failedClose_. Recv itself blocks, so WaitReadable comes first when the
// wait must be bounded. Winsock is started once per object, and after a failed start Connect
// returns an error.
timeval Timeval(uint32_t ms)
{
    return timeval{long(ms / 1000), long((ms % 1000) * 1000)};
}

class Win32TcpSocket final : public ITcpSocket {
public:
    Win32TcpSocket()
    {
        WSADATA wsa;
        started_ = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }
    ~Win32TcpSocket() override
    {
        Close();
        // Winsock counts starts, so each successful one needs its own cleanup, after the socket is
        // closed.
        if (started_) WSACleanup();
    }

    uint32_t Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override
    {
        // A reconnect drops the old socket; the report of that close is not kept.
        Close();
        failedClose_ = {};
        if (!started_) return uint32_t(WSANOTINITIALISED);
        const hostent* he = gethostbyname(host.c_str());
        if (!he || he->h_addrtype != AF_INET || !he->h_addr_list[0]) {
            const int e = WSAGetLastError();
            // The last error can be 0 when the name resolved to an unusable entry.
            return e ? uint32_t(e) : kSockHostNotFound;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        memcpy(&addr.sin_addr, he->h_addr_list[0], sizeof addr.sin_addr);

        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        if (s == INVALID_SOCKET) return uint32_t(WSAGetLastError());
        u_long on = 1;
        // Lets connect return at once so that select can bound the wait.
        ioctlsocket(s, FIONBIO, &on);
        BOOL reuse = TRUE;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);

        uint32_t err = 0;
        if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
            err = uint32_t(WSAGetLastError());
            if (err == kSockWouldBlock) {
                fd_set wr, ex;
                FD_ZERO(&wr);
                FD_ZERO(&ex);
                FD_SET(s, &wr);
                FD_SET(s, &ex);
                timeval tv = Timeval(timeoutMs);
                // Winsock ignores the first argument; success marks wr, failure marks ex. A
                // timeoutMs of 2500 waits 2 s and 500000 microseconds.
                const int r = select(0, nullptr, &wr, &ex, &tv);
                if (r == 0) {
                    // A time-out is told to the caller as would-block.
                    err = kSockWouldBlock;
                } else if (r == SOCKET_ERROR) {
                    err = uint32_t(WSAGetLastError());
                } else if (FD_ISSET(s, &wr)) {
                    err = 0;
                } else {
                    // A refused or failed connect is reported as an exception with its error.
                    int soerr = 0;
                    int len = sizeof soerr;
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
                    err = soerr ? uint32_t(soerr) : uint32_t(kSockConnRefused);
                }
            }
        }
        // Back to blocking, which the send time-out and Recv rely on.
        u_long off = 0;
        ioctlsocket(s, FIONBIO, &off);
        if (err != 0) {
            // sock_ is still INVALID_SOCKET, so a later Close reports nothing and this close is
            // seen only through FailedConnectClose.
            failedClose_.wasOpen = true;
            failedClose_.closeResult = closesocket(s);
            failedClose_.closeError = failedClose_.closeResult == 0 ? 0 : uint32_t(WSAGetLastError());
            return err;
        }
        sock_ = s;
        return 0;
    }

    bool IsConnected() const override { return sock_ != INVALID_SOCKET; }
    SocketCloseReport FailedConnectClose() const override { return failedClose_; }

    uint32_t SetSendTimeout(uint32_t timeoutMs) override
    {
        if (sock_ == INVALID_SOCKET) return WSAENOTSOCK;
        // Windows takes this option as a DWORD of milliseconds, not a timeval.
        DWORD ms = timeoutMs;
        return setsockopt(sock_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0
            ? 0
            : uint32_t(WSAGetLastError());
    }

    uint32_t SetBufferSizes(uint32_t bytes) override
    {
        if (sock_ == INVALID_SOCKET) return WSAENOTSOCK;
        const int n = int(bytes);
        if (setsockopt(sock_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&n), sizeof n) != 0 ||
            setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&n), sizeof n) != 0)
            return uint32_t(WSAGetLastError());
        return 0;
    }

    bool WaitReadable(uint32_t timeoutMs) override
    {
        if (sock_ == INVALID_SOCKET) return false;
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(sock_, &rd);
        timeval tv = Timeval(timeoutMs);
        // Time-out and select failure both give false; a peer's close counts as readable, and Recv
        // then returns 0.
        return select(0, &rd, nullptr, nullptr, &tv) > 0;
    }

    int32_t Send(const uint8_t* data, uint32_t len, uint32_t& nativeError) override
    {
        nativeError = 0;
        const int n = send(sock_, reinterpret_cast<const char*>(data), int(len), 0);
        if (n == SOCKET_ERROR) {
            nativeError = uint32_t(WSAGetLastError());
            return -1;
        }
        return n;
    }

    int32_t Recv(uint8_t* data, uint32_t len, uint32_t& nativeError) override
    {
        nativeError = 0;
        const int n = recv(sock_, reinterpret_cast<char*>(data), int(len), 0);
        if (n == SOCKET_ERROR) {
            nativeError = uint32_t(WSAGetLastError());
            return -1;
        }
        return n;
    }

    SocketCloseReport Close() override
    {
        SocketCloseReport r;
        if (sock_ == INVALID_SOCKET) return r;
        r.wasOpen = true;
        // Each error is read right after its call, before the next can replace it; closesocket
        // runs even when shutdown failed.
        r.shutdownResult = shutdown(sock_, SD_BOTH);
        r.shutdownError = r.shutdownResult == 0 ? 0 : uint32_t(WSAGetLastError());
        r.closeResult = closesocket(sock_);
        r.closeError = r.closeResult == 0 ? 0 : uint32_t(WSAGetLastError());
        // A second Close finds no socket and returns an untouched report.
        sock_ = INVALID_SOCKET;
        return r;
    }

private:
    bool started_ = false;
    SOCKET sock_ = INVALID_SOCKET;
    SocketCloseReport failedClose_;
};

} // namespace

std::unique_ptr<ITcpSocket> CreateTcpSocket()
{
    return std::make_unique<Win32TcpSocket>();
}

} // namespace vumo::platform
