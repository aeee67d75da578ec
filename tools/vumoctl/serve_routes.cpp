// What `vumoctl serve` answers to each request, and its event stream.
#include "tools/vumoctl/serve_routes.h"

#include <algorithm>
#include <cstring>

namespace vumoctl::serve {

// Decides the answer to each HTTP request for the printer pages and feeds the live event stream.
// Respond first applies the method, body, host and token checks; a request that passes them goes
// to Route, which picks the answer by path, and the common headers are added last. Route reads
// printer data through the callbacks of SiteState. For a live connection it hands back an
// EventStream, whose Read drains a text buffer and calls Fill when that is used up. Fill writes
// either a full snapshot or the changes after its cursor.
const char kCookieName[] = "vumo_token";

namespace {

constexpr char kApi[] = "/api/v1/printers";
// Bounds what one Fill takes from the event log. The rest waits for the next Fill, which goes on
// from cursor_.
constexpr size_t kEventsPerRead = 64;

// Bodies are shared pointers to constant text, so Route can hand out a prebuilt body of the
// documents without copying it.
std::shared_ptr<const std::string> Text(const std::string& s)
{
    return std::make_shared<const std::string>(s);
}

HttpResponse Plain(int status, const std::string& text)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = Text(text + "\n");
    return r;
}

// The message goes between the quotes unescaped, so it must hold no quotes, backslashes or control
// characters.
HttpResponse JsonError(int status, const std::string& message)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = Text("{\"error\":\"" + message + "\"}\n");
    return r;
}

// Empty text is refused, which is how IsLoopbackHost turns down "localhost:" and "127..0.1".
bool AllDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole origin must equal a listed one, scheme and port included. An empty origin is refused
// even if the list holds an empty entry.
bool IsAllowedOrigin(const SiteOptions& opt, const std::string& origin)
{
    return !origin.empty() &&
        std::find(opt.corsOrigins.begin(), opt.corsOrigins.end(), origin) != opt.corsOrigins.end();
}

// "Bearer <token>" (the scheme in any case, one or more blanks).
std::string BearerToken(const std::string& authorization)
{
    // Seven characters are the scheme and one blank, so authorization[6] below exists.
    if (authorization.size() < 7) return "";
    std::string scheme = authorization.substr(0, 6);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme != "bearer" || authorization[6] != ' ') return "";
    const size_t start = authorization.find_first_not_of(' ', 6);
    return start == std::string::npos ? "" : authorization.substr(start);
}

// Relies on Respond for the access checks and for turning exceptions into a 500.
HttpResponse Route(const HttpRequest& rq, const SiteOptions& opt, const SiteState& st)
{
    const std::string& path = rq.path;
    if (path == "/") {
        HttpResponse r;
        r.contentType = "text/html; charset=utf-8";
        r.body = Text(kStatusPage);
        r.headers = {{"Content-Security-Policy",
                      "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                      "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
                      "frame-ancestors 'none'"},
                     {"X-Frame-Options", "DENY"}};
        return r;
    }
    if (path == "/healthz") {
        const uint64_t stood = st.msSinceLoop ? st.msSinceLoop() : 0;
        // Without the callback the age counts as 0 and the answer is "ok"; an age equal to stallMs
        // still passes.
        return stood > opt.stallMs ? Plain(503, "polling stalled") : Plain(200, "ok");
    }
    // One set of documents serves the whole request, so a lookup and its body agree. The callback
    // must not return null, as docs is used unchecked.
    const auto docs = st.documents ? st.documents() : std::make_shared<const Documents>();
    if (path == "/metrics") {
        HttpResponse r;
        r.contentType = "text/plain; version=0.0.4; charset=utf-8";
        r.body = docs->metricsBody ? docs->metricsBody : Text(docs->metrics);
        return r;
    }
    if (path == kApi) {
        HttpResponse r;
        r.contentType = "application/json";
        r.body = docs->printersBody ? docs->printersBody : Text(docs->printersJson + "\n");
        return r;
    }
    if (path == "/api/v1/events") {
        uint64_t after = 0;
        // Without an event log, resume stays false and the stream opens with a snapshot.
        const bool resume = st.events && st.events->ResumePoint(rq.lastEventId, after);
        HttpResponse r;
        r.contentType = "text/event-stream; charset=utf-8";
        // Asks nginx not to buffer the response, which would hold events back.
        r.headers = {{"X-Accel-Buffering", "no"}};
        r.stream = std::make_unique<EventStream>(st, opt.keepAliveMs, resume, after);
        return r;
    }
    const std::string prefix = std::string(kApi) + "/";
    if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size()) {
        const std::string rest = path.substr(prefix.size());
        PrinterDoc p;
        // An id may itself hold a '/' (a device file): the whole rest names a printer first.
        if (docs->Find(rest, p)) {
            HttpResponse r;
            r.contentType = "application/json";
            r.body = Text(p.json + "\n");
            return r;
        }
        constexpr char kState[] = "/state";
        const size_t n = std::strlen(kState);
        // For "lp0/state" the last six characters match and "lp0" is looked up. Requiring more
        // than n characters keeps the subtraction from wrapping and the id from being empty.
        if (rest.size() > n && rest.compare(rest.size() - n, n, kState) == 0 &&
            docs->Find(rest.substr(0, rest.size() - n), p))
            return Plain(200, p.stateWord);
        return JsonError(404, "no such printer");
    }
    return Plain(404, "not found");
}

} // namespace

// Judges the header's text alone and resolves no name. A port is optional but must be digits.
bool IsLoopbackHost(const std::string& hostHeader)
{
    std::string host = hostHeader;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        const std::string port = host.substr(close + 1);
        if (!port.empty() && (port[0] != ':' || !AllDigits(port.substr(1)))) return false;
        // For "[::1]:80" close is 4, so three characters from index 1 give "::1". Other spellings
        // of that address are refused.
        return host.substr(1, close - 1) == "::1";
    }
    if (const size_t colon = host.find(':'); colon != std::string::npos) {
        // An IPv6 address without brackets fails here: "::1" splits at its first colon and leaves
        // ":1".
        if (!AllDigits(host.substr(colon + 1))) return false;
        host.resize(colon);
    }
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (host == "localhost") return true;
    // 127.a.b.c
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find('.', start);
        const std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The digit and length tests must come before std::stoi, which would throw on empty or
        // oversized text.
        if (!AllDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Short forms such as "127.1" are refused.
    return parts == 4;
}

HttpResponse Respond(const HttpRequest& rq, const SiteOptions& opt, const SiteState& st)
{
    HttpResponse r;
    const bool corsOk = IsAllowedOrigin(opt, rq.origin);
    // Answered before the token check because browsers send a preflight without credentials.
    // OPTIONS from another origin gets the 405 below.
    if (rq.method == "OPTIONS" && corsOk) {
        // The preflight of a page of an allowed origin that sends the token as a header.
        r.status = 204;
        r.headers = {{"Access-Control-Allow-Methods", "GET, HEAD"},
                     {"Access-Control-Allow-Headers", "Authorization, Last-Event-ID"},
                     {"Access-Control-Max-Age", "600"}};
    } else if (rq.method != "GET" && rq.method != "HEAD") {
        r = Plain(405, "only GET and HEAD");
        r.headers.push_back({"Allow", "GET, HEAD"});
    } else if (rq.hasBody) {
        r = Plain(413, "a request body is not taken");
    } else if (opt.token.empty() && !rq.host.empty() && !IsLoopbackHost(rq.host)) {
        // Without a token only this machine is served: a page of another site that renamed
        // itself to 127.0.0.1 still sends its own name.
        r = Plain(403, "this server answers to localhost only");
    } else if (!opt.token.empty() && rq.path == "/" && rq.hasQueryToken) {
        if (SameSecret(rq.queryToken, opt.token)) {
            // The page's event stream cannot send a header: the token becomes a cookie, and
            // the address without it is loaded so it stays out of the history.
            r.status = 303;
            r.headers = {
                {"Location", "/"},
                {"Set-Cookie", std::string(kCookieName) + "=" + opt.token + "; Path=/; HttpOnly; SameSite=Strict"}};
        } else {
            r = Plain(401, "wrong token");
        }
    } else if (!opt.token.empty() && rq.path != "/healthz" && !SameSecret(BearerToken(rq.authorization), opt.token) &&
               !SameSecret(rq.cookieToken, opt.token)) {
        r = Plain(401, rq.path == "/" ? "a token is needed: open /?token=YOUR-TOKEN once" : "a token is needed");
        r.headers.push_back({"WWW-Authenticate", "Bearer realm=\"vumoctl serve\""});
    } else {
        try {
            // r is assigned only if Route returns, so a failure leaves no half-built answer.
            r = Route(rq, opt, st);
        } catch (const std::exception&) {
            r = Plain(500, "internal error");
        }
    }
    // Appended after the branches because several of them replace r or its whole header list.
    r.headers.push_back({"Cache-Control", "no-store"});
    r.headers.push_back({"X-Content-Type-Options", "nosniff"});
    r.headers.push_back({"Referrer-Policy", "no-referrer"});
    // The allow-origin header depends on the request's origin, so a cache must keep answers for
    // different origins apart.
    r.headers.push_back({"Vary", "Origin"});
    if (corsOk) r.headers.push_back({"Access-Control-Allow-Origin", rq.origin});
    return r;
}

// ---- The event stream -----------------------------------------------------------------------

EventStream::EventStream(const SiteState& st, uint64_t keepAliveMs, bool resume, uint64_t afterSeq)
    : st_(st), keepAliveMs_(keepAliveMs), snapshot_(!resume), cursor_(afterSeq), lastWriteMs_(st.nowMs ? st.nowMs() : 0)
{
}

// Runs only once the buffer is drained, and leaves it empty when nothing is due.
void EventStream::Fill()
{
    const uint64_t now = st_.nowMs ? st_.nowMs() : 0;
    if (first_) {
        pending_ += "retry: 2000\n\n"; // reconnect soon after the server comes back
        first_ = false;
    }
    if (!snapshot_ && st_.events) {
        std::vector<ChangeEvent> events;
        if (!st_.events->After(cursor_, kEventsPerRead, events)) {
            snapshot_ = true; // fell behind the kept events
        } else {
            for (const auto& e : events) {
                pending_ += "id: " + st_.events->IdOf(e.seq) + "\ndata: " + e.json + "\n\n";
                // Moves only past events already written, so After must deliver them in ascending
                // order.
                cursor_ = e.seq;
            }
        }
    }
    if (snapshot_) {
        // The last seq before the documents: a change published in between is sent again
        // after the snapshot rather than lost.
        const uint64_t seq = st_.events ? st_.events->LastSeq() : 0;
        const auto docs = st_.documents ? st_.documents() : std::make_shared<const Documents>();
        pending_ += "event: snapshot\nid: " + (st_.events ? st_.events->IdOf(seq) : std::string("0")) +
            "\ndata: " + docs->printersJson + "\n\n";
        // If seq is 7 and change 8 lands before the documents are fetched, the snapshot may
        // already show it, and the next Fill still sends 8.
        cursor_ = seq;
        snapshot_ = false;
    }
    // A line starting with a colon is a comment that event-stream clients ignore. The difference
    // is unsigned, so nowMs must not run backwards.
    if (pending_.empty() && now - lastWriteMs_ >= keepAliveMs_) pending_ = ": keep-alive\n\n";
    if (!pending_.empty()) lastWriteMs_ = now;
}

size_t EventStream::Read(char* buf, size_t max)
{
    // Refilling only after the last byte is out keeps events whole across small reads: 250 pending
    // bytes with max 100 leave as 100, 100 and 50.
    if (pos_ >= pending_.size()) {
        pending_.clear();
        pos_ = 0;
        Fill();
    }
    const size_t n = std::min(max, pending_.size() - pos_);
    std::memcpy(buf, pending_.data() + pos_, n);
    pos_ += n;
    return n;
}

} // namespace vumoctl::serve
