// What `vumoctl serve` answers: one function decides the response to a request (access,
// method, route, cross-origin headers) from the published documents, and the event stream
// that sends a snapshot, the changes and keep-alives. Nothing here changes a printer.
#pragma once
#include "tools/vumoctl/http_server.h"
#include "tools/vumoctl/serve_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vumoctl::serve {

struct SiteOptions {
    std::string token;                    // "": no token (loopback only)
    std::vector<std::string> corsOrigins; // origins whose pages may read the answers
    uint64_t keepAliveMs = 15000;         // an idle event stream sends a comment this often
    uint64_t stallMs = 10000;             // healthz fails when the publishing loop stood this long
};

// What a response is made of besides the request.
struct SiteState {
    std::function<std::shared_ptr<const Documents>()> documents;
    const EventLog* events = nullptr;
    std::function<uint64_t()> msSinceLoop;
    std::function<uint64_t()> nowMs; // a steady clock for the streams' keep-alive
};

extern const char kCookieName[]; // "vumo_token"

// The response to one complete request.
HttpResponse Respond(const HttpRequest& rq, const SiteOptions& opt, const SiteState& st);

// True for a Host header that names this machine's loopback: localhost, 127.x.y.z, [::1],
// each with or without a port.
bool IsLoopbackHost(const std::string& host);

// The event stream of /api/v1/events. After a Last-Event-ID that can be resumed it sends the
// events after it; otherwise (none given, too old, another run's) first a snapshot event
// ("event: snapshot", the array of every printer) with the id of the last event, then the
// changes; a client that falls more than the kept events behind gets a snapshot again. A
// comment line keeps an idle stream open.
class EventStream final : public IEventStream {
public:
    EventStream(const SiteState& st, uint64_t keepAliveMs, bool resume, uint64_t afterSeq);
    size_t Read(char* buf, size_t max) override;

private:
    void Fill();
    SiteState st_;
    uint64_t keepAliveMs_;
    bool snapshot_;
    uint64_t cursor_;
    uint64_t lastWriteMs_;
    bool first_ = true;
    std::string pending_;
    size_t pos_ = 0;
};

// The status page (one self-contained HTML document).
extern const char kStatusPage[];

} // namespace vumoctl::serve
