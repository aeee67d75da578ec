// The HTTP listener of `vumoctl serve` on libmicrohttpd, driven from a thread of our own: the
// library's epoll set and a wake-up eventfd are polled together, so event streams are resumed
// and overdue requests cut on the same thread that runs the library (nothing of a connection
// is touched from another thread).
#include "tools/vumoctl/http_server.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace vumoctl::serve {

namespace {

uint64_t NowMs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A decimal number without leading zeros ("010" would read as octal elsewhere).
bool ParsePart(const std::string& s, unsigned long hi, unsigned long& out)
{
    if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
    unsigned long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > hi) return false;
    out = v;
    return true;
}

std::string Header(MHD_Connection* c, const char* name, MHD_ValueKind kind = MHD_HEADER_KIND)
{
    const char* v = MHD_lookup_connection_value(c, kind, name);
    return v ? v : "";
}

unsigned CountHeader(MHD_Connection* c, const char* name)
{
    struct Count {
        const char* name;
        unsigned n;
    } count{name, 0};
    MHD_get_connection_values(
        c, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char*) {
            auto* k = static_cast<Count*>(cls);
            if (key && strcasecmp(key, k->name) == 0) ++k->n;
            return MHD_YES;
        },
        &count);
    return count.n;
}

} // namespace

std::string ListenAddress::Text() const
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
        "." + std::to_string(ip & 0xFF) + ":" + std::to_string(port);
}

bool ParseListenAddress(const std::string& text, ListenAddress& out, std::string& error)
{
    const size_t colon = text.rfind(':');
    error = "--listen takes ADDR:PORT with an IPv4 address (such as 127.0.0.1:8631): " + text;
    if (colon == std::string::npos) return false;
    unsigned long port = 0;
    if (!ParsePart(text.substr(colon + 1), 65535, port)) return false;
    uint32_t ip = 0;
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t dot = i < 3 ? text.find('.', start) : colon;
        if (dot == std::string::npos || dot > colon) return false;
        unsigned long part = 0;
        const std::string piece = text.substr(start, dot - start);
        if (piece.size() > 3 || !ParsePart(piece, 255, part)) return false;
        ip = (ip << 8) | uint32_t(part);
        start = dot + 1;
    }
    out.ip = ip;
    out.port = uint16_t(port);
    error.clear();
    return true;
}

bool SameSecret(const std::string& a, const std::string& b)
{
    volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < b.size(); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        diff = diff | (x ^ static_cast<unsigned char>(b[i]));
    }
    return diff == 0;
}

struct HttpServer::Impl {
    MHD_Daemon* daemon = nullptr;
    HttpLimits limits;
    HttpHandler handler;
    int wakeFd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;

    // Only the server's thread (the library's callbacks run there) touches these.
    struct Conn {
        int fd = -1;
        uint64_t deadlineMs = 0; // 0: none (the request is answered)
        bool cut = false;
    };
    std::unordered_map<MHD_Connection*, Conn> conns;
    struct Stream {
        Impl* owner = nullptr;
        MHD_Connection* conn = nullptr;
        std::unique_ptr<IEventStream> source;
        bool suspended = false;
    };
    std::unordered_set<Stream*> streams;

    void ResumeStreams()
    {
        for (Stream* s : streams)
            if (s->suspended) {
                s->suspended = false;
                MHD_resume_connection(s->conn);
            }
    }

    // A request whose line and headers have not all arrived in time is cut: its socket is shut
    // down, the library sees the end and closes the connection itself.
    void CutOverdue(uint64_t now)
    {
        for (auto& [conn, c] : conns)
            if (c.deadlineMs && !c.cut && now > c.deadlineMs && c.fd >= 0) {
                shutdown(c.fd, SHUT_RDWR);
                c.cut = true;
            }
    }

    void Loop()
    {
        const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
        const int epfd = info ? info->epoll_fd : -1;
        uint64_t lastResume = NowMs();
        while (!stop) {
            int waitMs = 200;
            MHD_UNSIGNED_LONG_LONG to = 0;
            if (MHD_get_timeout(daemon, &to) == MHD_YES && to < static_cast<MHD_UNSIGNED_LONG_LONG>(waitMs))
                waitMs = int(to);
            pollfd fds[2] = {{epfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            poll(fds, 2, waitMs);
            const uint64_t now = NowMs();
            bool resume = false;
            if (fds[1].revents & POLLIN) {
                uint64_t n = 0;
                if (read(wakeFd, &n, sizeof n) == sizeof n) resume = true;
            }
            // Once a second every waiting stream is read again, for its keep-alive.
            if (now - lastResume >= 1000) resume = true;
            if (resume) {
                lastResume = now;
                ResumeStreams();
            }
            CutOverdue(now);
            MHD_run(daemon);
        }
        // Suspended connections must be resumed before the library is stopped.
        ResumeStreams();
        MHD_run(daemon);
    }

    static ssize_t ReadStream(void* cls, uint64_t, char* buf, size_t max)
    {
        auto* s = static_cast<Stream*>(cls);
        if (s->owner->stop) return MHD_CONTENT_READER_END_OF_STREAM;
        const size_t n = s->source->Read(buf, max);
        if (n == 0) {
            s->suspended = true;
            MHD_suspend_connection(s->conn);
        }
        return ssize_t(n);
    }
    static void FreeStream(void* cls)
    {
        auto* s = static_cast<Stream*>(cls);
        s->owner->streams.erase(s);
        delete s;
    }
    static void FreeBody(void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }

    static void OnConnection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code)
    {
        auto* im = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            Conn conn;
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn.fd = info ? info->connect_fd : -1;
            conn.deadlineMs = NowMs() + uint64_t(im->limits.requestSec) * 1000;
            im->conns[c] = conn;
        } else {
            im->conns.erase(c);
        }
    }

    // After a response the next request on the connection has the idle time to arrive.
    static void OnCompleted(void* cls, MHD_Connection* c, void**, MHD_RequestTerminationCode)
    {
        auto* im = static_cast<Impl*>(cls);
        const auto it = im->conns.find(c);
        if (it != im->conns.end())
            it->second.deadlineMs = NowMs() + uint64_t(std::max(im->limits.idleSec, im->limits.requestSec)) * 1000;
    }

    static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char* version,
                                const char*, size_t* uploadSize, void** reqCls)
    {
        auto* im = static_cast<Impl*>(cls);
        static int headersSeen = 0, answered = 0;
        const std::string length = Header(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
        const bool hasBody =
            (!length.empty() && length != "0") || !Header(c, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty();
        if (*reqCls == &answered) {
            *uploadSize = 0; // a body after the answer is read and dropped
            return MHD_YES;
        }
        // A request without a body is answered at its second call (answering at the first one
        // would cost the connection its keep-alive); one with a body at once, and closed.
        if (*reqCls == nullptr) {
            if (!hasBody) {
                *reqCls = &headersSeen;
                return MHD_YES;
            }
        }
        *reqCls = &answered;
        // Answered: the request's time bound ends here (until the request is answered it
        // holds, whatever state the connection is left in).
        if (const auto it = im->conns.find(c); it != im->conns.end()) it->second.deadlineMs = 0;

        HttpRequest rq;
        rq.method = method ? method : "";
        rq.path = url ? url : "";
        rq.version = version ? version : "";
        rq.host = Header(c, MHD_HTTP_HEADER_HOST);
        rq.origin = Header(c, "Origin");
        rq.authorization = Header(c, MHD_HTTP_HEADER_AUTHORIZATION);
        rq.lastEventId = Header(c, "Last-Event-ID");
        rq.cookieToken = Header(c, "vumo_token", MHD_COOKIE_KIND);
        if (const char* t = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "token")) {
            rq.queryToken = t;
            rq.hasQueryToken = true;
        }
        const int n = MHD_get_connection_values(c, MHD_HEADER_KIND, nullptr, nullptr);
        rq.headerCount = n > 0 ? unsigned(n) : 0;
        rq.hasBody = hasBody;

        HttpResponse rs;
        if (rq.headerCount > im->limits.maxHeaders) {
            rs.status = 431;
            rs.contentType = "text/plain; charset=utf-8";
            rs.body = std::make_shared<const std::string>("too many header fields\n");
        } else if (CountHeader(c, MHD_HTTP_HEADER_HOST) > 1) {
            // Two Host fields leave it open which site is meant.
            rs.status = 400;
            rs.contentType = "text/plain; charset=utf-8";
            rs.body = std::make_shared<const std::string>("more than one Host field\n");
        } else {
            // Nothing may leave a callback of the library as an exception.
            try {
                rs = im->handler(rq);
            } catch (...) {
                rs = HttpResponse{};
                rs.status = 500;
            }
        }

        MHD_Response* r = nullptr;
        if (rs.stream) {
            auto* s = new Stream;
            s->owner = im;
            s->conn = c;
            s->source = std::move(rs.stream);
            r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &ReadStream, s, &FreeStream);
            if (!r) {
                delete s;
                return MHD_NO;
            }
            im->streams.insert(s);
        } else {
            auto* body = new std::shared_ptr<const std::string>(rs.body);
            const std::string* b = body->get();
            r = MHD_create_response_from_buffer_with_free_callback_cls(
                b ? b->size() : 0, b ? const_cast<char*>(b->data()) : nullptr, &FreeBody, body);
            if (!r) {
                delete body;
                return MHD_NO;
            }
        }
        if (!rs.contentType.empty()) MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, rs.contentType.c_str());
        for (const auto& [k, v] : rs.headers) MHD_add_response_header(r, k.c_str(), v.c_str());
        // A request that came with a body is answered and the connection closed.
        if (rq.hasBody) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result ok = MHD_queue_response(c, unsigned(rs.status), r);
        MHD_destroy_response(r);
        return ok;
    }
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer()
{
    Stop();
}

bool HttpServer::Start(const ListenAddress& address, const HttpLimits& limits, HttpHandler handler, std::string& error)
{
    Stop();
    impl_ = std::make_unique<Impl>();
    impl_->limits = limits;
    impl_->handler = std::move(handler);
    impl_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl_->wakeFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        impl_.reset();
        return false;
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(address.port);
    sin.sin_addr.s_addr = htonl(address.ip);
    // Binding first gives the reason of a failure (the library only says it failed).
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        error = "cannot listen on " + address.Text() + ": " + std::strerror(errno);
        if (probe >= 0) close(probe);
        close(impl_->wakeFd);
        impl_.reset();
        return false;
    }
    close(probe);
    Impl* im = impl_.get();
    im->daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, address.port, nullptr, nullptr, &Impl::OnRequest, im,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&sin), MHD_OPTION_CONNECTION_LIMIT,
        unsigned(limits.maxConnections), MHD_OPTION_CONNECTION_TIMEOUT, unsigned(limits.idleSec),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(limits.maxHeaderBytes), MHD_OPTION_LISTEN_BACKLOG_SIZE,
        unsigned(1024), MHD_OPTION_STRICT_FOR_CLIENT, int(1), MHD_OPTION_NOTIFY_CONNECTION, &Impl::OnConnection, im,
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::OnCompleted, im, MHD_OPTION_END);
    if (!im->daemon) {
        error = "cannot start the HTTP server on " + address.Text();
        close(im->wakeFd);
        impl_.reset();
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(im->daemon, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : address.port;
    im->thread = std::thread([im] { im->Loop(); });
    return true;
}

void HttpServer::Wake()
{
    std::lock_guard<std::mutex> lk(mu_);
    if (!impl_) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(impl_->wakeFd, &one, sizeof one);
}

void HttpServer::Stop()
{
    if (!impl_) return;
    impl_->stop = true;
    Wake();
    if (impl_->thread.joinable()) impl_->thread.join();
    MHD_stop_daemon(impl_->daemon);
    std::lock_guard<std::mutex> lk(mu_);
    close(impl_->wakeFd);
    impl_.reset();
}

} // namespace vumoctl::serve
