// The simulated printer: the three framings, its replies, the control channel, faults and
// the check that no two clients' exchanges interleave.
#include "tools/printer-sim/sim_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace vumo::sim;
using Bytes = std::vector<uint8_t>;

namespace {

// Turns one request frame into the simulator's reply bytes. The frame must be whole and stand
// alone: a partial one fails the kind check and trailing bytes fail the consumed check. An empty
// result means that the printer stays silent. EXPECT is used because ASSERT needs a function that
// returns void.
Bytes ReplyTo(SimPrinter& p, const Bytes& frame)
{
    ParseResult r = p.Parse(frame.data(), frame.size());
    EXPECT_EQ(r.kind, ParseResult::Complete);
    EXPECT_EQ(r.consumed, frame.size());
    return p.Reply(r.request);
}

} // namespace

TEST(SimPrinter, StandardRepliesFollowTheState)
{
    SimPrinter p;
    p.SetModel(35);
    std::string err;
    ASSERT_TRUE(p.Set("status", "01 02 04", err));
    // The length field counts what follows it: 3 for the flag and the two command bytes in the
    // request, 3 + 3 status bytes = 6 in the reply.
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x00}), (Bytes{0xA5, 0, 6, 0x50, 0x04, 0x00, 0x01, 0x02, 0x04}));
    // No reply for flag 0x40.
    EXPECT_TRUE(ReplyTo(p, {0xA5, 0, 3, 0x40, 0xE0, 0x29}).empty());
    ASSERT_TRUE(p.Set("region", "17", err));
    // The region, given in decimal, comes back as a three-byte number with the high byte first.
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x80, 0x09}), (Bytes{0xA5, 0, 6, 0x50, 0x80, 0x09, 0, 0, 17}));
    p.state.jobs = {{0x0102, 3}, {7, 1}};
    // Asking for job 7 still lists both jobs. After the leading 2, a job takes four bytes, a
    // three-byte number and its second value, so 0x0102 with 3 becomes 0 1 2 3. The length is 3 +
    // 1 + 2 × 4 = 12.
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 6, 0x50, 0x05, 0x03, 0, 0, 7}),
              (Bytes{0xA5, 0, 12, 0x50, 0x05, 0x03, 2, 0, 1, 2, 3, 0, 0, 7, 1}));
    Bytes info = ReplyTo(p, {0xA5, 0, 3, 0x50, 0x01, 0x00});
    // The size must be known before the last four bytes are taken through iterators.
    ASSERT_GT(info.size(), 6u + 34);
    EXPECT_EQ(std::string(info.end() - 4, info.end()), "1.00");
    // History keeps the order of arrival and includes 0xE029, which got no reply. A request's
    // payload is added in hex after a colon.
    EXPECT_EQ(p.history, (std::vector<std::string>{"0x0400", "0xE029", "0x8009", "0x0503:000007", "0x0100"}));
}

TEST(SimPrinter, AlertRecords)
{
    SimPrinter p;
    std::string err;
    // The words after the kind are joined with a space, giving the ten characters of "Print fail".
    // The length is 3 + 1 + 3 state bytes + 1 text length + 10 = 18.
    ASSERT_TRUE(p.SetAlert({"0x0405", "0x080103", "text", "Print", "fail"}, err)) << err;
    Bytes r = ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x05});
    Bytes expect = {0xA5, 0, 18, 0x50, 0x04, 0x05, 1, 0x08, 0x01, 0x03, 10};
    for (char c : std::string("Print fail")) expect.push_back(uint8_t(c));
    EXPECT_EQ(r, expect);
    ASSERT_TRUE(p.SetAlert({"0x040A", "0x080103", "panel", "M"}, err));
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x0A}), (Bytes{0xA5, 0, 9, 0x50, 0x04, 0x0A, 1, 8, 1, 3, 1, 'M'}));
    ASSERT_TRUE(p.SetAlert({"0x0403", "0x020000", "errnum", "0301"}, err));
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x03}),
              (Bytes{0xA5, 0, 12, 0x50, 0x04, 0x03, 1, 2, 0, 0, 4, '0', '3', '0', '1'}));
    // Clearing an alert leaves five zero bytes in the reply, not an empty payload: 3 + 5 = 8.
    ASSERT_TRUE(p.SetAlert({"0x0403", "none"}, err));
    EXPECT_EQ(ReplyTo(p, {0xA5, 0, 3, 0x50, 0x04, 0x03}), (Bytes{0xA5, 0, 8, 0x50, 0x04, 0x03, 0, 0, 0, 0, 0}));
    // Refused are a command that takes no alert, a status of two bytes instead of three, and an
    // unknown key.
    EXPECT_FALSE(p.SetAlert({"0x0500", "1"}, err));
    EXPECT_FALSE(p.Set("status", "01 02", err));
    EXPECT_FALSE(p.Set("nonsense", "1", err));
}

TEST(SimPrinter, ParsingPaddingPartialAndGarbage)
{
    SimPrinter p;
    p.SetModel(5);
    Bytes aligned = {0xA5, 0, 3, 0x50, 0x04, 0x00};
    aligned.resize(64, 0);
    ParseResult r = p.Parse(aligned.data(), aligned.size());
    ASSERT_EQ(r.kind, ParseResult::Complete);
    EXPECT_EQ(r.consumed, 6u);
    // The zeros behind the frame are reported as a separate step, so the caller has to go on
    // parsing after the six consumed bytes. The 58 zeros are then taken in one go.
    r = p.Parse(aligned.data() + 6, 58);
    EXPECT_EQ(r.kind, ParseResult::Padding);
    EXPECT_EQ(r.consumed, 58u);
    EXPECT_EQ(p.Parse(aligned.data(), 5).kind, ParseResult::NeedMore);
    const Bytes junk = {0x5A, 0xA5};
    r = p.Parse(junk.data(), junk.size());
    // Garbage is consumed one byte at a time, so that a valid lead byte right behind it, here
    // 0xA5, can still start a frame.
    EXPECT_EQ(r.kind, ParseResult::Garbage);
    EXPECT_EQ(r.consumed, 1u);
}

TEST(SimPrinter, SpcRepliesHaveTheFixedLengths)
{
    SimPrinter p;
    p.SetModel(71);
    std::string err;
    ASSERT_TRUE(p.Set("spc-state", "0x1234", err));
    ASSERT_TRUE(p.Set("spc-bank1", "7", err));
    Bytes r = ReplyTo(p, {0x01, 0x00, 0x00, 0x00});
    // 77 is a ten-byte head plus 67 bytes of payload. The payload length at offsets 8 and 9 has
    // its low byte first, while the state at 2 and 3 has its high byte first.
    ASSERT_EQ(r.size(), 77u);
    EXPECT_EQ(r[2], 0x12);
    EXPECT_EQ(r[3], 0x34);
    EXPECT_EQ(r[8] | r[9] << 8, 67);
    EXPECT_EQ(r[10 + 35], 7);
    EXPECT_EQ(ReplyTo(p, {0x05, 0x40, 0x00, 0x00}).size(), 12u + 1728);
    r = ReplyTo(p, {0x03, 0xC0, 0x02, 0x00, 0x02, 0x00});
    ASSERT_EQ(r.size(), 48u);
    EXPECT_EQ(r[44], 0x01);
    EXPECT_EQ(r[45], 0x2A);
    // The same request gets a shorter reply on this model, so the length depends on the model as
    // well as on the command.
    p.SetModel(39);
    EXPECT_EQ(ReplyTo(p, {0x01, 0x00, 0x00, 0x00}).size(), 51u);
    // The command of this framing is logged with its low byte first: 01 00 becomes 0x0001.
    EXPECT_EQ(p.history.back(), "0x0001");
}

TEST(SimPrinter, WifiEnvelope)
{
    SimPrinter p;
    p.SetModel(77);
    std::string err;
    ASSERT_TRUE(p.Set("status", "00 00 08", err));
    ASSERT_TRUE(p.Set("wifi-state", "5", err));
    ASSERT_TRUE(p.Set("wifi-status", "0x0302", err));
    // Seven envelope bytes ending in 0xFF come before an ordinary frame. The reply has 1 instead
    // of 0 in the fourth byte and wraps the same status answer that a direct link would give.
    EXPECT_EQ(ReplyTo(p, {0, 9, 0x80, 0, 0, 0, 0xFF, 0xA5, 0, 3, 0x50, 0x04, 0x00}),
              (Bytes{0, 9, 0x80, 1, 0, 0, 0xFF, 0xA5, 0, 6, 0x50, 0x04, 0x00, 0, 0, 8}));
    // Three items follow the six head bytes: the status bytes plus a zero, the state 5, and the
    // status word as the four characters "0302". A data length stands before the data of an item,
    // and 0xFF ends the list.
    EXPECT_EQ(ReplyTo(p, {0, 9, 0x80, 0, 3, 2, 0xFF}), (Bytes{0, 9, 0x80, 1, 3, 2, 3, 3, 3, 4,   0,   0,   8,   0,
                                                              1, 3, 4,    1, 5, 7, 3, 6, 4, '0', '3', '0', '2', 0xFF}));
    Bytes ver = ReplyTo(p, {0, 9, 0x80, 0, 1, 1, 0xFF, 1, 1, 5});
    EXPECT_EQ(ver, (Bytes{0, 9, 0x80, 1, 1, 1, 7, 1, 5, 4, '2', '.', '0', '0', 0xFF}));
    ReplyTo(p, {0, 9, 0x80, 0, 6, 1, 7, 1, 0x10, 4, 'v', 'u', 'm', 'o', 7, 1, 0x11, 4, '7', '2', '6', '1', 0xFF});
    EXPECT_EQ(p.state.authSeen, "ok");
    // The user name is unchanged and the code alone differs, which is enough to turn the verdict
    // to bad.
    ReplyTo(p, {0, 9, 0x80, 0, 6, 1, 7, 1, 0x10, 4, 'v', 'u', 'm', 'o', 7, 1, 0x11, 4, '0', '0', '0', '0', 0xFF});
    EXPECT_EQ(p.state.authSeen, "bad");
}

// ---- The server, over real loopback sockets ------------------------------------------------

namespace {

// Returns -1 when the connection is refused, which the fault test relies on. Otherwise the caller
// owns the socket and must close it.
int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Stops at the wanted size, on a timeout, or when the peer closes, so a short result is how tests
// see a cut or missing reply. The timeout applies to one wait and not to the whole call, and a
// read may return more than was asked for.
Bytes Receive(int fd, size_t want, int timeoutMs = 2000)
{
    Bytes got;
    while (got.size() < want) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, timeoutMs) <= 0) break;
        uint8_t buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

// Runs a server on its own thread for the length of a test and holds one control connection to it.
// Ports are asked for after Start.
struct RunningServer {
    SimPrinter printer;
    std::unique_ptr<SimServer> server;
    std::thread thread;
    int control = -1;

    explicit RunningServer(ServerOptions opt = {})
    {
        opt.quiet = true;
        server = std::make_unique<SimServer>(printer, opt);
        std::string err;
        EXPECT_TRUE(server->Start(err)) << err;
        thread = std::thread([this] { server->Run(); });
        control = Connect(server->ControlPort());
    }
    // Stop has to come before join, or join would wait for a Run that goes on. The join must
    // happen here, because destroying a thread that is still joinable ends the program.
    ~RunningServer()
    {
        server->Stop();
        thread.join();
        close(control);
    }
    // Sends one command and waits for its line, returned without the newline, so control commands
    // and answers alternate.
    std::string Control(const std::string& line)
    {
        std::string l = line + "\n";
        send(control, l.data(), l.size(), 0);
        std::string r;
        for (;;) {
            Bytes b = Receive(control, 1);
            if (b.empty()) break;
            r.append(b.begin(), b.end());
            if (r.back() == '\n') break;
        }
        if (!r.empty()) r.pop_back();
        return r;
    }
};

const Bytes kStatus = {0xA5, 0, 3, 0x50, 0x04, 0x00};

} // namespace

TEST(SimServer, DetectsInterleavedFrames)
{
    RunningServer s;
    int a = Connect(s.server->TcpPort()), b = Connect(s.server->TcpPort());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // One exchange after the other: clean.
    send(a, kStatus.data(), kStatus.size(), 0);
    EXPECT_EQ(Receive(a, 9).size(), 9u);
    send(b, kStatus.data(), kStatus.size(), 0);
    EXPECT_EQ(Receive(b, 9).size(), 9u);
    EXPECT_NE(s.Control("stats").find("interleaved=0"), std::string::npos);
    // Half a frame from a, then a whole frame from b: reported.
    send(a, kStatus.data(), 3, 0);
    // Half a frame does not count as an exchange, so the total stays at the two above. The
    // question also puts a round trip between the bytes of a and the frame of b.
    EXPECT_NE(s.Control("stats").find("exchanges=2"), std::string::npos);
    send(b, kStatus.data(), kStatus.size(), 0);
    EXPECT_EQ(Receive(b, 9).size(), 9u);
    // The interrupted frame can still be completed and is answered in full; the overlap is just
    // counted.
    send(a, kStatus.data() + 3, 3, 0);
    EXPECT_EQ(Receive(a, 9).size(), 9u);
    EXPECT_NE(s.Control("stats").find("interleaved=1"), std::string::npos) << s.Control("stats");
    close(a);
    close(b);
}

TEST(SimServer, FaultsLeadShortStallRefuseDrop)
{
    RunningServer s;
    const int port = s.server->TcpPort();
    int a = Connect(port);
    ASSERT_EQ(s.Control("lead"), "ok");
    send(a, kStatus.data(), kStatus.size(), 0);
    Bytes r = Receive(a, 9);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_NE(r[0], 0xA5);
    // Nine bytes less two leaves seven. Receive still asks for nine, so it waits out the 300 ms
    // and proves that nothing more comes.
    ASSERT_EQ(s.Control("short 2"), "ok");
    send(a, kStatus.data(), kStatus.size(), 0);
    EXPECT_EQ(Receive(a, 9, 300).size(), 7u);
    // One request goes unanswered and the connection stays open: the same socket gets a full reply
    // to the next request.
    ASSERT_EQ(s.Control("stall 1"), "ok");
    send(a, kStatus.data(), kStatus.size(), 0);
    EXPECT_TRUE(Receive(a, 1, 300).empty());
    send(a, kStatus.data(), kStatus.size(), 0);
    EXPECT_EQ(Receive(a, 9).size(), 9u);

    ASSERT_EQ(s.Control("refuse 0.4"), "ok");
    EXPECT_LT(Connect(port), 0);
    // Sleeps past the 0.4 s of refusal, with a margin, before trying again.
    usleep(600 * 1000);
    int b = Connect(port);
    EXPECT_GE(b, 0);
    close(b);

    // Dropping acts on the connection at its next request and also turns away new ones for the
    // given time.
    ASSERT_EQ(s.Control("drop 0.4"), "ok");
    send(a, kStatus.data(), kStatus.size(), 0);
    EXPECT_TRUE(Receive(a, 1, 500).empty()); // closed without a reply
    EXPECT_LT(Connect(port), 0);
    EXPECT_NE(s.Control("history").find("drop"), std::string::npos);
    close(a);
    EXPECT_EQ(s.Control("bogus"), "error unknown command: bogus");
}
