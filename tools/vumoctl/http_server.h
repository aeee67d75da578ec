// The HTTP/1.1 listener of `vumoctl serve`, on libmicrohttpd: one thread runs every
// connection (epoll, no thread per client), answers each complete request through a handler,
// and keeps event streams open without a thread of their own. Its bounds hold against a
// hostile network: connections, header bytes and count, the time a request may take to
// arrive, the time a connection may stay silent or stop reading.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace vumoctl::serve {

// An IPv4 address and port to listen on; port 0 takes a free one.
struct ListenAddress {
    uint32_t ip = 0x7F000001; // host order
    uint16_t port = 8631;
    bool IsLoopback() const { return (ip >> 24) == 127; }
    std::string Text() const; // "127.0.0.1:8631"
};

// "ADDR:PORT" with a dotted IPv4 address; false with a one-line reason.
bool ParseListenAddress(const std::string& text, ListenAddress& out, std::string& error);

struct HttpLimits {
    unsigned maxConnections = 2048; // beyond it a new connection is closed at once
    unsigned idleSec = 30;          // a connection that sends or reads nothing for this long is closed
    unsigned requestSec = 10;       // a request's line and headers must arrive within this
    size_t maxHeaderBytes = 16384;  // request line and headers together
    unsigned maxHeaders = 64;
};

// What the handler sees of a complete request (the path without its query, percent-decoded).
struct HttpRequest {
    std::string method, path, version;
    std::string host, origin, authorization, lastEventId;
    std::string cookieToken; // the value of the vumo_token cookie
    std::string queryToken;  // ?token=
    bool hasQueryToken = false;
    unsigned headerCount = 0;
    bool hasBody = false; // Content-Length above 0 or a chunked body
};

// An event stream's source. Read() is called on the server's thread whenever the client can
// take more: it copies at most `max` bytes and returns how many; 0 means nothing to send now
// (the stream waits until Wake()). It must not block.
class IEventStream {
public:
    virtual ~IEventStream() = default;
    virtual size_t Read(char* buf, size_t max) = 0;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::shared_ptr<const std::string> body; // nullptr: empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::unique_ptr<IEventStream> stream; // set: an open-ended stream instead of a body
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
public:
    HttpServer();
    ~HttpServer(); // Stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts the server's thread; false with the reason (address in use, ...).
    bool Start(const ListenAddress& address, const HttpLimits& limits, HttpHandler handler, std::string& error);
    uint16_t Port() const { return port_; }
    // Any thread: the streams have something new; each waiting one is read again.
    void Wake();
    // Ends every connection and the thread. Safe to call twice.
    void Stop();

    struct Impl;

private:
    std::mutex mu_; // Wake() against Stop()
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

// True when `a` equals `b`, in a time that depends on the length of `b` only (a secret).
bool SameSecret(const std::string& a, const std::string& b);

} // namespace vumoctl::serve
