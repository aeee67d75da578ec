// vumoctl serve without sockets: the event log's resumption rule over its 1000 kept events,
// the event stream (snapshot, resumption, falling behind, the 15 s keep-alive on a fake
// clock), the access decisions, the listen address and the state word.
#include "tools/vumoctl/serve_routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace vumoctl::serve;
using vumoctl::watch::Row;
using vumoctl::watch::State;

// Reads until the stream returns 0, which here means nothing is pending now rather than that the
// stream has ended. The same stream can therefore be drained again after more events or a clock
// step.
std::string Drain(IEventStream& s)
{
    std::string out;
    char buf[7]; // small reads: a stream must hand out what is pending across calls
    for (size_t n; (n = s.Read(buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
}

// The callbacks in st capture the fixture, so a test changes what a stream or route sees by
// assigning now or docs, or by appending to log. Run "77" is the part before the dash in event
// ids.
struct Site : ::testing::Test {
    EventLog log{"77", 1000};
    std::shared_ptr<const Documents> docs = std::make_shared<Documents>();
    uint64_t now = 5000;
    SiteState st;
    void SetUp() override
    {
        Documents d;
        d.printersJson = "[{\"id\": \"a\"}]";
        d.metrics = "m 1\n";
        PrinterDoc p;
        p.id = "usb-file:/dev/usb/lp0";
        p.json = "{\"id\": \"usb-file:/dev/usb/lp0\"}";
        p.stateWord = "media-jam-error";
        d.printers.push_back(p);
        docs = std::make_shared<const Documents>(d);
        // Returns the pointer held at the time of the call, so documents replaced later are picked
        // up without touching st.
        st.documents = [this] { return docs; };
        st.events = &log;
        // A loop seen 100 ms ago counts as alive: /healthz answers 200 with this value and 503
        // once a test raises it to 10001.
        st.msSinceLoop = [] { return uint64_t(100); };
        st.nowMs = [this] { return now; };
    }
};

TEST_F(Site, ResumptionCoversTheLastThousandEventsOfThisRunOnly)
{
    // Sequence numbers start at 1, so after 1500 appends into room for 1000 the log holds 501 to
    // 1500.
    for (int i = 1; i <= 1500; ++i) log.Append("a", "{\"n\": " + std::to_string(i) + "}");
    struct Case {
        const char* id;
        bool resumes;
        uint64_t after;
    };
    // An id resumes when its run matches in full and no event after its number has been dropped.
    // 77-500 still works because the next event needed is 501, although 500 itself is gone. Run 7
    // or 771, a number not yet issued, a sign, trailing text and a number too large for 64 bits
    // are refused.
    const Case cases[] = {
        {"77-1500", true, 1500}, {"77-500", true, 500},
        {"77-499", false, 0}, // 500..1500 kept after 500
        {"77-1501", false, 0},   {"78-1000", false, 0},
        {"7-1000", false, 0},    {"771-1000", false, 0},
        {"77-", false, 0},       {"77-1e3", false, 0},
        {"", false, 0},          {"1000", false, 0},
        {"77--1", false, 0},     {"77-99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // A preset no case expects, so a successful call that leaves the output unwritten shows
        // up. After a refusal the value is not looked at.
        uint64_t after = 12345;
        EXPECT_EQ(log.ResumePoint(c.id, after), c.resumes) << c.id;
        if (c.resumes) EXPECT_EQ(after, c.after) << c.id;
    }
    std::vector<ChangeEvent> out;
    // The start number is exclusive: after 1498 come 1499 and 1500.
    ASSERT_TRUE(log.After(1498, 64, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].seq, 1499u);
    EXPECT_EQ(out[1].json, "{\"n\": 1500}");
    out.clear();
    EXPECT_FALSE(log.After(499, 64, out)); // event 500 is gone
}

TEST_F(Site, StreamSendsSnapshotThenChangesAndKeepsAlive)
{
    EventStream fresh(st, 15000, false, 0);
    // The snapshot carries the id of the last event logged before it, here 0 because the log is
    // empty. The retry field is the reconnect delay in milliseconds that the event stream format
    // defines.
    EXPECT_EQ(Drain(fresh), "retry: 2000\n\nevent: snapshot\nid: 77-0\ndata: [{\"id\": \"a\"}]\n\n");
    EXPECT_EQ(Drain(fresh), ""); // nothing new: the stream waits
    log.Append("a", "{\"x\": 1}");
    log.Append("b", "{\"x\": 2}");
    EXPECT_EQ(Drain(fresh), "id: 77-1\ndata: {\"x\": 1}\n\nid: 77-2\ndata: {\"x\": 2}\n\n");
    // The fake clock has stood at 5000 since the last output, so this makes 14999 ms of silence,
    // one short of the limit.
    now += 14999;
    EXPECT_EQ(Drain(fresh), "");
    now += 1;
    EXPECT_EQ(Drain(fresh), ": keep-alive\n\n");
    // The keep-alive counts as output and restarts the 15 s; otherwise this second read at the
    // same time would send another.
    EXPECT_EQ(Drain(fresh), "");

    // Resumed after event 1: event 2 and nothing else.
    EventStream resumed(st, 15000, true, 1);
    // The retry line opens a resumed stream too; what resuming leaves out is the snapshot.
    EXPECT_EQ(Drain(resumed), "retry: 2000\n\nid: 77-2\ndata: {\"x\": 2}\n\n");

    // A client that fell more than the kept events behind gets a snapshot again.
    for (int i = 0; i < 1001; ++i) log.Append("a", "{}");
    // This stream last sent event 2. The 1001 appends bring the log to 1003 and leave 4 to 1003,
    // so event 3 is lost and the gap cannot be filled. One append fewer would have kept 3. The
    // retry line is not repeated in the middle of a stream.
    EXPECT_EQ(Drain(fresh), "event: snapshot\nid: 77-1003\ndata: [{\"id\": \"a\"}]\n\n");
}

HttpRequest Rq(const std::string& method, const std::string& path)
{
    HttpRequest r;
    r.method = method;
    r.path = path;
    // The name matters when no token is set; the access test can use a foreign one because it sets
    // a token.
    r.host = "localhost:8631";
    return r;
}

// The name is matched with exact case and the first match wins. An absent header and an empty one
// both give "", which the tests use to check that a header was not sent.
std::string HeaderOf(const HttpResponse& r, const std::string& name)
{
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "";
}

TEST_F(Site, RoutesAndTheirAnswers)
{
    SiteOptions opt;
    struct Case {
        const char* path;
        int status;
        const char* type;
        const char* body;
    };
    // JSON documents and state words gain a final newline on the way out, while the metrics text,
    // which already ends in one, is sent as it is. A bare "state" after the prefix has no id
    // before it, so it is looked up as a printer id and fails with the JSON answer.
    const Case cases[] = {
        {"/api/v1/printers", 200, "application/json", "[{\"id\": \"a\"}]\n"},
        // An id with slashes (a device file) is whole; "/state" after it is the state word.
        {"/api/v1/printers/usb-file:/dev/usb/lp0", 200, "application/json", "{\"id\": \"usb-file:/dev/usb/lp0\"}\n"},
        {"/api/v1/printers/usb-file:/dev/usb/lp0/state", 200, "text/plain; charset=utf-8", "media-jam-error\n"},
        {"/api/v1/printers/usb-file:/dev/usb/lp1/state", 404, "application/json", "{\"error\":\"no such printer\"}\n"},
        {"/api/v1/printers/", 404, "text/plain; charset=utf-8", "not found\n"},
        {"/api/v1/printers/state", 404, "application/json", "{\"error\":\"no such printer\"}\n"},
        {"/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "m 1\n"},
        {"/healthz", 200, "text/plain; charset=utf-8", "ok\n"},
        {"/index.html", 404, "text/plain; charset=utf-8", "not found\n"},
        {"/../etc/passwd", 404, "text/plain; charset=utf-8", "not found\n"},
    };
    for (const Case& c : cases) {
        const HttpResponse r = Respond(Rq("GET", c.path), opt, st);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.contentType, c.type) << c.path;
        // Stops the test before the dereference below when an answer has no body.
        ASSERT_TRUE(r.body) << c.path;
        EXPECT_EQ(*r.body, c.body) << c.path;
        EXPECT_EQ(HeaderOf(r, "Cache-Control"), "no-store") << c.path;
    }
    // The publishing loop standing still fails the health check.
    st.msSinceLoop = [] { return uint64_t(10001); };
    EXPECT_EQ(Respond(Rq("GET", "/healthz"), opt, st).status, 503);
}

TEST_F(Site, AccessDecisions)
{
    SiteOptions opt;
    opt.token = "0123456789abcdefXYZ";
    opt.corsOrigins = {"http://localhost:3000"};
    struct Case {
        const char* method;
        const char* path;
        const char* authorization;
        const char* cookie;
        const char* query; // nullptr: no ?token=
        int status;
    };
    // The scheme word is matched without regard to case and may be followed by several spaces, but
    // needs at least one. A token one character short or long fails like a missing one. The 405
    // rows for POST and OPTIONS carry no credentials, so a wrong method is reported as such rather
    // than as 401.
    const Case cases[] = {
        {"GET", "/api/v1/printers", "", "", nullptr, 401},
        {"GET", "/api/v1/printers", "Bearer 0123456789abcdefXYZ", "", nullptr, 200},
        {"GET", "/api/v1/printers", "BEARER   0123456789abcdefXYZ", "", nullptr, 200},
        {"GET", "/api/v1/printers", "Bearer0123456789abcdefXYZ", "", nullptr, 401},
        {"GET", "/api/v1/printers", "Bearer 0123456789abcdefXY", "", nullptr, 401},
        {"GET", "/api/v1/printers", "Bearer 0123456789abcdefXYZZ", "", nullptr, 401},
        {"GET", "/api/v1/printers", "Bearer ", "", nullptr, 401},
        {"GET", "/api/v1/printers", "", "0123456789abcdefXYZ", nullptr, 200},
        {"GET", "/api/v1/printers", "", "", "0123456789abcdefXYZ", 401}, // ?token= only logs the page in
        {"HEAD", "/metrics", "", "0123456789abcdefXYZ", nullptr, 200},
        {"GET", "/", "", "", "0123456789abcdefXYZ", 303},
        {"GET", "/", "", "", "", 401},
        {"GET", "/healthz", "", "", nullptr, 200},
        {"POST", "/healthz", "", "", nullptr, 405},
        {"PUT", "/api/v1/printers", "Bearer 0123456789abcdefXYZ", "", nullptr, 405},
        {"OPTIONS", "/api/v1/printers", "", "", nullptr, 405}, // no allowed origin
    };
    for (const Case& c : cases) {
        HttpRequest rq = Rq(c.method, c.path);
        rq.authorization = c.authorization;
        rq.cookieToken = c.cookie;
        // Keeps an absent parameter apart from an empty one: "/" with an empty token counts as a
        // login attempt and gets 401.
        rq.hasQueryToken = c.query != nullptr;
        rq.queryToken = c.query ? c.query : "";
        rq.host = "printers.example:8631"; // with a token every name is served
        EXPECT_EQ(Respond(rq, opt, st).status, c.status)
            << c.method << " " << c.path << " [" << c.authorization << "] [" << c.cookie << "]";
    }
    HttpRequest login = Rq("GET", "/");
    login.hasQueryToken = true;
    login.queryToken = opt.token;
    const HttpResponse r = Respond(login, opt, st);
    // The cookie holds the token itself, which later requests present as cookieToken. The redirect
    // goes to a bare "/", so the address the browser ends on no longer contains the token.
    EXPECT_EQ(HeaderOf(r, "Set-Cookie"), "vumo_token=0123456789abcdefXYZ; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(HeaderOf(r, "Location"), "/");

    // Browsers send a preflight without credentials, so it has to be answered 204 although a token
    // is set and none is given.
    HttpRequest pre = Rq("OPTIONS", "/api/v1/events");
    pre.origin = "http://localhost:3000";
    const HttpResponse p = Respond(pre, opt, st);
    EXPECT_EQ(p.status, 204);
    EXPECT_EQ(HeaderOf(p, "Access-Control-Allow-Origin"), "http://localhost:3000");
    // The allowed origin is a prefix of this one, so the comparison must cover the whole string.
    pre.origin = "http://localhost:3000.evil.example";
    EXPECT_EQ(HeaderOf(Respond(pre, opt, st), "Access-Control-Allow-Origin"), "");
}

TEST(ServeParts, LoopbackHostsSecretsAndListenAddresses)
{
    for (const char* h : {"localhost", "LOCALHOST:1", "127.0.0.1", "127.255.0.9:65535", "[::1]", "[::1]:80"})
        EXPECT_TRUE(IsLoopbackHost(h)) << h;
    // Names that merely begin like a loopback address, octets with a leading zero, and an IPv6
    // address without its brackets are refused.
    for (const char* h : {"", "localhost.", "localhost:x", "127.0.0.1.nip.example", "127.0.0", "127.0.0.256",
                          "0177.0.0.1:1", "[::1", "[::2]", "[::1]x", "::1", "10.0.0.1", "evil.example"})
        EXPECT_FALSE(IsLoopbackHost(h)) << h;

    EXPECT_TRUE(SameSecret("abc", "abc"));
    EXPECT_FALSE(SameSecret("abd", "abc"));
    EXPECT_FALSE(SameSecret("ab", "abc"));
    EXPECT_FALSE(SameSecret("abcd", "abc"));
    // The explicit length keeps the NUL inside the string, giving four characters against three. A
    // comparison that stopped at the NUL would call them equal.
    EXPECT_FALSE(SameSecret(std::string("abc\0", 4), "abc"));
    EXPECT_FALSE(SameSecret("", "abc"));

    struct Case {
        const char* text;
        bool ok;
        uint32_t ip;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:8631", true, 0x7F000001, 8631},
        {"0.0.0.0:0", true, 0, 0},
        {"192.168.1.20:80", true, 0xC0A80114, 80},
        {"127.0.0.1", false, 0, 0},
        {"127.0.0.1:65536", false, 0, 0},
        {"127.0.0.1:", false, 0, 0},
        {"127.0.0:80", false, 0, 0},
        {"127.0.0.1.1:80", false, 0, 0},
        {"256.0.0.1:80", false, 0, 0},
        {"localhost:80", false, 0, 0},
        {"[::1]:80", false, 0, 0},
        {"127.0.0.1:8x", false, 0, 0},
        {"1.002.0.1:8", false, 0, 0},
        {"127.0.0.1:08631", false, 0, 0},
    };
    for (const Case& c : cases) {
        ListenAddress a;
        std::string error;
        EXPECT_EQ(ParseListenAddress(c.text, a, error), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(a.ip, c.ip) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        // The text comes back unchanged because forms with leading zeros, such as port 08631, are
        // refused at parsing.
        EXPECT_EQ(a.Text(), c.text);
    }
    // A default-constructed address is already loopback; listening on every interface takes an
    // explicit 0.
    ListenAddress lo, any;
    any.ip = 0;
    EXPECT_TRUE(lo.IsLoopback());
    EXPECT_FALSE(any.IsLoopback());
}

TEST(ServeParts, StateWordOfAnErrorIsItsKeyword)
{
    Row r;
    // A row that has not been polled is unknown whatever its reading holds.
    EXPECT_EQ(ServedStateWord(r), "unknown");
    r.polled = true;
    r.reading.state = State::Error;
    r.reasons = {"marker-supply-empty-error"};
    EXPECT_EQ(ServedStateWord(r), "marker-supply-empty-error");
    r.reading.state = State::Printing;
    r.reasons = {"none"};
    EXPECT_EQ(ServedStateWord(r), "printing");
    r.reading.state = State::Gone;
    // A reason replaces the state word for an error only: a gone printer has one too, yet is still
    // served as "gone".
    r.reasons = {"offline-report"};
    EXPECT_EQ(ServedStateWord(r), "gone");
}

} // namespace

namespace {

// The publishing loop over two printers of a fake poll: one event per printer when it is first
// read, none while polls read the same, one when a printer's state changes; every sink is told.
TEST(ServeHub, OneEventPerChangeNotPerPoll)
{
    // Atomic because the hub calls the poller on its own threads while the test reads polls and
    // sets jammed.
    std::atomic<int> jammed{0}, polls{0};
    HubOptions ho;
    ho.run = "5";
    ho.watch.usb = false;
    ho.watch.intervalMs = 10;
    for (const char* a : {"10.0.0.1:9100/35", "10.0.0.2:9100/35"}) {
        vumoctl::watch::Target t;
        std::string error;
        ASSERT_TRUE(vumoctl::watch::ParseAddress(a, t, error));
        ho.watch.fixed.push_back(t);
    }
    ho.watch.poller = [&](const vumoctl::watch::Target& t, const vumoctl::watch::PollOptions&) {
        ++polls;
        vumoctl::watch::Reading r;
        r.state = jammed && t.address == "10.0.0.2:9100" ? State::Error : State::Ready;
        r.code = r.state == State::Error ? 0x00030000 : 0;
        r.firmware = "2.05";
        return r;
    };
    std::mutex mu;
    std::vector<ChangeEvent> seen;
    // Declared after the counters, the mutex and the vector its callbacks refer to, so it is
    // destroyed before them, also when an assertion leaves the test early.
    StateHub hub(ho);
    // Added before Start, so the events of the first readings are not missed.
    hub.AddSink([&](const std::shared_ptr<const Documents>& docs, const std::vector<ChangeEvent>& changes) {
        ASSERT_TRUE(docs);
        std::lock_guard<std::mutex> lk(mu);
        seen.insert(seen.end(), changes.begin(), changes.end());
    });
    hub.Start(nullptr);
    // Takes mu itself, so it must not be called while mu is held: the mutex is not recursive.
    const auto count = [&] {
        std::lock_guard<std::mutex> lk(mu);
        return seen.size();
    };
    // Waits at most 500 times 10 ms, about 5 s, and goes on as soon as both first readings have
    // arrived.
    for (int i = 0; i < 500 && count() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(count(), 2u);
    // Waiting for 20 further polls, not for a time, ensures that readings really were repeated
    // before the count is checked.
    const int pollsBefore = polls;
    while (polls < pollsBefore + 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(count(), 2u); // the same reading again and again is no change
    EXPECT_EQ(hub.Events().LastSeq(), 2u);

    jammed = 1;
    for (int i = 0; i < 500 && count() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Must stop the test on failure, since seen[2] is read next.
    ASSERT_EQ(count(), 3u);
    {
        std::lock_guard<std::mutex> lk(mu);
        EXPECT_EQ(seen[2].printerId, "10.0.0.2:9100");
        EXPECT_EQ(seen[2].seq, 3u);
        EXPECT_NE(seen[2].json.find("\"state\": \"error\""), std::string::npos) << seen[2].json;
    }
    PrinterDoc p;
    // Read straight after the third event, so this relies on the new documents being published by
    // the time the sinks are told.
    ASSERT_TRUE(hub.Current()->Find("10.0.0.2:9100", p));
    EXPECT_EQ(p.stateWord, "media-jam-error");
    ASSERT_TRUE(hub.Current()->Find("10.0.0.1:9100", p));
    EXPECT_EQ(p.stateWord, "ready");
    EXPECT_TRUE(hub.Stop(2000));
}

} // namespace
