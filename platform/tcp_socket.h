// TCP client socket with a bounded connect, select-guarded receive and a send time-out.
// win32: Winsock 2.2; posix: BSD sockets.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vumo::platform {

// Socket error numbers are reported in Winsock's numbering on every backend, so that the
// link's results are the same everywhere.
constexpr uint32_t kSockWouldBlock = 10035; // connect did not finish within its time-out
constexpr uint32_t kSockConnRefused = 10061;
constexpr uint32_t kSockHostNotFound = 11001;
constexpr uint32_t kSockTimedOut = 10060;

// What closing a connected socket reported, for the log: the return values of shutdown and
// closesocket/close and the socket error after each (0 when they succeeded).
struct SocketCloseReport {
    bool wasOpen = false;
    int shutdownResult = 0;
    uint32_t shutdownError = 0;
    int closeResult = 0;
    uint32_t closeError = 0;
};

class ITcpSocket {
public:
    virtual ~ITcpSocket() = default;

    // Resolves `host` and connects to `port` without blocking longer than `timeoutMs`.
    // Returns 0 when connected, kSockWouldBlock on time-out, or the socket error.
    virtual uint32_t Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) = 0;
    virtual bool IsConnected() const = 0;

    // Sets the send time-out (SO_SNDTIMEO) and the buffer sizes. Return the socket error or 0.
    virtual uint32_t SetSendTimeout(uint32_t timeoutMs) = 0;
    virtual uint32_t SetBufferSizes(uint32_t bytes) = 0;

    // Waits at most `timeoutMs` for data (select). true = readable (or closed by the peer, or
    // failed: the following Recv reports it). false when nothing arrived or not connected.
    virtual bool WaitReadable(uint32_t timeoutMs) = 0;
    // The same wait, asked only to find bytes the peer sent that nobody asked for (the link's
    // discard of stray input). Backends need not override it; scripted peers, whose replies
    // answer requests, have none.
    virtual bool WaitStray(uint32_t timeoutMs) { return WaitReadable(timeoutMs); }

    // One send/recv. Returns the count (recv: 0 = closed by the peer) or -1 with the socket
    // error in `nativeError`.
    virtual int32_t Send(const uint8_t* data, uint32_t len, uint32_t& nativeError) = 0;
    virtual int32_t Recv(uint8_t* data, uint32_t len, uint32_t& nativeError) = 0;

    // Shuts both directions down and closes; safe when closed (wasOpen false then).
    virtual SocketCloseReport Close() = 0;

    // After a Connect that failed: what closing its unconnected socket reported (closesocket
    // / close only; wasOpen false when no socket had been made, for example when the name
    // did not resolve).
    virtual SocketCloseReport FailedConnectClose() const { return {}; }
};

std::unique_ptr<ITcpSocket> CreateTcpSocket();

} // namespace vumo::platform
