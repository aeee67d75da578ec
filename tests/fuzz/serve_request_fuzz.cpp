// Fuzz target of what vumoctl serve takes from a client once the HTTP library has parsed the
// request: method, path, Host, Origin, Authorization, the token cookie and query, and
// Last-Event-ID, as newline-separated fields of the input. The decision must answer every
// request without a crash, only GET and HEAD (and an allowed origin's preflight) may get 2xx,
// no answer without the token gets past the door but the health check, and an event stream
// must hand out only whole text.
#include "tools/vumoctl/serve_routes.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumoctl::serve;
    std::vector<std::string> f(9);
    size_t k = 0;
    for (size_t i = 0; i < size && k < f.size(); ++i) {
        if (data[i] == '\n')
            ++k;
        else
            f[k] += char(data[i]);
    }
    static EventLog log("1", 8);
    static int appended = 0;
    if (appended++ < 20) log.Append("a", "{\"n\": 1}");
    Documents d;
    d.printersJson = "[]";
    PrinterDoc p;
    p.id = "10.0.0.1:9100";
    p.json = "{}";
    p.stateWord = "ready";
    d.printers.push_back(p);
    const auto docs = std::make_shared<const Documents>(d);
    SiteState st;
    st.documents = [docs] { return docs; };
    st.events = &log;
    st.msSinceLoop = [] { return uint64_t(0); };
    st.nowMs = [] { return uint64_t(0); };

    HttpRequest rq;
    rq.method = f[0];
    rq.path = f[1];
    rq.host = f[2];
    rq.origin = f[3];
    rq.authorization = f[4];
    rq.cookieToken = f[5];
    rq.hasQueryToken = !f[6].empty();
    rq.queryToken = f[6];
    rq.lastEventId = f[7];
    rq.hasBody = !f[8].empty();
    for (const bool withToken : {false, true}) {
        SiteOptions opt;
        opt.corsOrigins = {"http://localhost:3000"};
        if (withToken) opt.token = "fuzz-token-0123456789";
        HttpResponse r = Respond(rq, opt, st);
        if (r.status < 100 || r.status > 599) std::abort();
        const bool get = rq.method == "GET" || rq.method == "HEAD";
        if (r.status < 300 && !get && !(rq.method == "OPTIONS" && rq.origin == "http://localhost:3000")) std::abort();
        const bool tokenGiven = rq.authorization.find(opt.token) != std::string::npos || rq.cookieToken == opt.token ||
            rq.queryToken == opt.token;
        if (withToken && r.status < 400 && !tokenGiven && rq.path != "/healthz" && rq.method != "OPTIONS") std::abort();
        if (r.stream) {
            char buf[64];
            for (int i = 0; i < 4; ++i) r.stream->Read(buf, sizeof buf);
        }
        IsLoopbackHost(rq.host);
    }
    ListenAddress a;
    std::string error;
    if (ParseListenAddress(f[0], a, error) && a.Text() != f[0]) std::abort();
    return 0;
}
