// The simulated printer's transport side: poll loop over the printer port, the pseudo-terminal
// and the control channel; faults; the check that no two clients' exchanges interleave.
#include "tools/printer-sim/sim_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <dirent.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace vumo::sim {

// Serves the printer port, the pseudo-terminal and the control channel from one poll loop. Run
// hands readable descriptors to their handlers and then calls Tick; OnPrinterData cuts the bytes
// into frames, and HandleFrame takes each through the armed faults, the SimPrinter and SendReply.
// Late replies wait in pending_ until FlushDueReplies sends them. owner_ names the connection
// whose exchange is open, which is how interleaving is noticed. A frame or a command can close
// connections, so code that goes on afterwards looks its connection up again by id. Start has to
// succeed before Run.
struct SimServer::Conn {
    enum Kind { Printer, Pty, Control } kind = Printer;
    int id = 0;
    int fd = -1;
    // Bytes received but not yet consumed by the parser; a partial frame stays here until the rest
    // arrives.
    std::vector<uint8_t> in;
    // Control connections only: text received after the last complete line.
    std::string line;
    int awaiting = 0; // replies scheduled but not yet sent
};

namespace {

int Listen(int port, std::string& error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int one = 1;
    // Lets the port be bound again soon after a simulated outage, when connections just closed may
    // still linger in the kernel.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Bound to the loopback address, so only clients on the same machine reach the simulator.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        error = "bind/listen on port " + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel which port a listener really has, needed when port 0 was requested and the
// system chose one.
int BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the process. The pseudo-terminal is no socket, so send fails there with ENOTSOCK and
        // write takes over.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK) w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Waits up to a second for room instead of spinning, then tries again whatever poll
            // returned.
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, 1000);
            continue;
        }
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

std::vector<std::string> Split(const std::string& s)
{
    std::istringstream is(s);
    std::vector<std::string> v;
    std::string w;
    while (is >> w) v.push_back(w);
    return v;
}

// The command a frame counts as in the fault plan: the standard or Spc command, or the
// standard command a WiFi pass-through carries (else the channel command).
long FrameCommand(const Request& req)
{
    // The carried frame has its command in bytes 4 and 5, high byte first: A5 00 04 50 E0 34 00
    // counts as 0xE034. The size test above keeps both reads inside the data.
    if (req.framing == Framing::Wifi && req.command == 0 && req.data.size() >= 6 && req.data[0] == 0xA5)
        return long(req.data[4] << 8 | req.data[5]);
    return req.command;
}

// A frame as the offered list writes it: "0xCCCC[:PARAMS]" as the history does (a WiFi
// pass-through as the command it carries, other WiFi channel commands as "w0xCCCC"); the data
// of download blocks is left out, other parameters are cut after 16 bytes.
std::string OfferedText(const Request& req)
{
    uint16_t command = req.command;
    const uint8_t* params = req.params.data();
    size_t n = req.params.size();
    std::string prefix;
    if (req.framing == Framing::Wifi) {
        if (req.command == 0 && req.data.size() >= 6 && req.data[0] == 0xA5) {
            command = uint16_t(req.data[4] << 8 | req.data[5]);
            // What follows the six header bytes of the carried frame plays the part of the
            // parameters.
            params = req.data.data() + 6;
            n = req.data.size() - 6;
        } else {
            prefix = "w";
            n = 0;
        }
    }
    if (req.framing == Framing::Standard && (command == 0x8308 || command == 0x8301)) n = 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s0x%04X", prefix.c_str(), command);
    std::string e = buf;
    if (n > 0) e += ':';
    for (size_t i = 0; i < n && i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", params[i]);
        e += buf;
    }
    return e;
}

// A frame after which the host waits for a reply (and so holds the I/O right until it came).
bool ExpectsReply(const Request& req)
{
    // Only a standard frame can decline a reply, by the flag value 0x40; Spc and WiFi requests
    // count as waiting for one.
    return req.framing != Framing::Standard || req.flags != 0x40;
}

// The status bit that makes the status check read each alert command.
void SetAlertBit(uint8_t status[3], uint16_t command)
{
    switch (command) {
    case 0x0403: status[1] |= 0x08; break;
    case 0x0405: status[1] |= 0x02; break;
    case 0x0406: status[2] |= 0x08; break;
    case 0x0407: status[2] |= 0x02; break;
    case 0x0408: status[2] |= 0x04; break;
    case 0x040A: status[1] |= 0x01; break;
    default: break;
    }
}

} // namespace

// Puts one fault state where each of the three protocols reports it. The standard record carries
// 24 bits, the Spc and WiFi fields the low 16: state 0x012345 becomes 01 01 23 45 00 in the record
// and 0x2345 in the other two.
void ApplyFaultAlert(PrinterState& s, const FaultAction& a)
{
    SetAlertBit(s.status, a.alertCommand);
    s.alerts[a.alertCommand] = {1, uint8_t(a.state >> 16), uint8_t(a.state >> 8), uint8_t(a.state), 0};
    s.spcState = uint16_t(a.state);
    s.wifiStatus = uint16_t(a.state);
}

void SimServer::ApplyAlert(const FaultAction& a)
{
    ApplyFaultAlert(printer_.state, a);
}

SimServer::SimServer(SimPrinter& printer, ServerOptions options) : printer_(printer), opt_(std::move(options))
{
    // A zero or negative scale would stop or reverse simulated time, so outages would not end as
    // planned; real time is used instead.
    if (opt_.timeScale <= 0) opt_.timeScale = 1.0;
    startReal_ = RealMs();
}

SimServer::~SimServer()
{
    // This also closes the pseudo-terminal's master, which is the descriptor of its Conn. ClosePty
    // therefore handles only the link and the slave.
    for (auto& c : conns_) close(c->fd);
    CloseListener();
    if (controlFd_ >= 0) close(controlFd_);
    ClosePty();
}

uint64_t SimServer::RealMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint64_t SimServer::SimMs() const
{
    // Simulated time starts at 0 on construction and runs timeScale times as fast as the monotonic
    // clock: at scale 10, 250 real milliseconds are 2500 simulated ones. Outages and the fault
    // plan use it, reply delays use real time.
    return uint64_t(double(RealMs() - startReal_) * opt_.timeScale);
}

bool SimServer::OpenListener(std::string& error)
{
    listenFd_ = Listen(tcpPort_, error);
    if (listenFd_ < 0) return false;
    // The port actually bound is stored, so a listener reopened after an outage gets the same
    // number even if port 0 was asked for at first. Clients can then reconnect to the address they
    // know.
    tcpPort_ = BoundPort(listenFd_);
    return true;
}

void SimServer::CloseListener()
{
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
}

bool SimServer::OpenPty(std::string& error)
{
    ptyMaster_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptyMaster_ < 0 || grantpt(ptyMaster_) != 0 || unlockpt(ptyMaster_) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(ptyMaster_);
    // Keep one slave descriptor open so the master never sees a hang-up between clients,
    // and put the line into raw mode: the device file carries binary frames.
    ptySlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ptySlave_ < 0) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        return false;
    }
    termios t{};
    tcgetattr(ptySlave_, &t);
    cfmakeraw(&t);
    tcsetattr(ptySlave_, TCSANOW, &t);
    // symlink fails if the path exists, so a link left from an earlier run or an earlier device is
    // removed first.
    unlink(opt_.ptyLink.c_str());
    if (symlink(name, opt_.ptyLink.c_str()) != 0) {
        error = "symlink " + opt_.ptyLink + ": " + std::strerror(errno);
        return false;
    }
    auto c = std::make_unique<Conn>();
    c->kind = Conn::Pty;
    // A device that comes back gets a new id, so replies still queued for the old one no longer
    // find a connection.
    c->id = nextId_++;
    c->fd = ptyMaster_;
    conns_.push_back(std::move(c));
    return true;
}

void SimServer::ClosePty()
{
    if (opt_.ptyLink.empty()) return;
    unlink(opt_.ptyLink.c_str());
    if (ptySlave_ >= 0) close(ptySlave_);
    ptySlave_ = -1;
}

// A negative port or an empty link path leaves that channel out. Port 0 is valid and lets the
// system choose.
bool SimServer::Start(std::string& error)
{
    if (opt_.tcpPort >= 0) {
        tcpPort_ = opt_.tcpPort;
        if (!OpenListener(error)) return false;
    }
    if (opt_.controlPort >= 0) {
        controlFd_ = Listen(opt_.controlPort, error);
        if (controlFd_ < 0) return false;
        controlPort_ = BoundPort(controlFd_);
    }
    if (!opt_.ptyLink.empty() && !OpenPty(error)) return false;
    return true;
}

// Returns null once the connection is gone. The Conn objects are held by pointer, so a result
// stays valid while others are added or removed, but not after its own removal.
SimServer::Conn* SimServer::Find(int id)
{
    for (auto& c : conns_)
        if (c->id == id) return c.get();
    return nullptr;
}

// Ends a connection together with its claim on the exchange and its queued replies. The
// pseudo-terminal only loses its unparsed input, because its descriptor must outlive the single
// client. For other kinds, references to the Conn are invalid afterwards.
void SimServer::CloseConn(int id)
{
    for (size_t i = 0; i < conns_.size(); ++i) {
        if (conns_[i]->id != id) continue;
        if (conns_[i]->kind == Conn::Pty) {
            conns_[i]->in.clear();
        } else {
            close(conns_[i]->fd);
            conns_.erase(conns_.begin() + long(i));
        }
        break;
    }
    if (owner_ == id) owner_ = 0;
    for (auto it = pending_.begin(); it != pending_.end();) it = it->connId == id ? pending_.erase(it) : it + 1;
}

void SimServer::AcceptPrinter()
{
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    // Replies are small, so they are sent at once instead of waiting to be joined with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->kind = Conn::Printer;
    c->id = nextId_++;
    c->fd = fd;
    conns_.push_back(std::move(c));
    ++stats_.connections;
}

void SimServer::AcceptControl()
{
    int fd = accept4(controlFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto c = std::make_unique<Conn>();
    c->kind = Conn::Control;
    c->id = nextId_++;
    c->fd = fd;
    conns_.push_back(std::move(c));
}

// Takes the printer away for the given simulated seconds; Tick brings it back. Control connections
// stay open, so a test can still steer the simulator. Without hangUp the pseudo-terminal keeps its
// descriptors and only its link vanishes.
void SimServer::DropAll(double seconds, bool hangUp)
{
    if (seconds < 0) seconds = 1e9; // for ever
    // The port closes first, so a client that sees its connection end cannot get back in.
    CloseListener();
    // The ids are gathered first because CloseConn erases from conns_, which must not happen while
    // iterating over it.
    std::vector<int> ids;
    for (auto& c : conns_)
        if (c->kind == Conn::Printer) ids.push_back(c->id);
    for (int id : ids) {
        CloseConn(id);
        ++stats_.dropped;
    }
    if (!opt_.ptyLink.empty()) unlink(opt_.ptyLink.c_str()); // the device disappears meanwhile
    if (hangUp && ptyMaster_ >= 0) {
        // As a device unplugged: the client's open file sees a hang-up, and the device that
        // comes back is a new one behind the same path.
        for (size_t i = 0; i < conns_.size(); ++i)
            if (conns_[i]->kind == Conn::Pty) {
                if (owner_ == conns_[i]->id) owner_ = 0;
                // Removed directly, since CloseConn would keep a pseudo-terminal entry. Its
                // descriptor is closed once, just below.
                conns_.erase(conns_.begin() + long(i));
                break;
            }
        close(ptyMaster_);
        ptyMaster_ = -1;
        if (ptySlave_ >= 0) close(ptySlave_);
        ptySlave_ = -1;
        ptyGone_ = true;
    }
    refusing_ = true;
    // The end is in simulated time: 5 seconds at scale 10 last half a real second.
    refuseUntilSim_ = SimMs() + uint64_t(seconds * 1000.0);
    if (!opt_.quiet) std::fprintf(stderr, "printer-sim: dropped off for %.1f s\n", seconds);
}

// An exchange is over when no partial frame is left and no reply is scheduled. Until then, bytes
// from another client count as interleaved.
void SimServer::MaybeEndExchange(Conn& c)
{
    if (owner_ == c.id && c.in.empty() && c.awaiting == 0) owner_ = 0;
}

void SimServer::SendReply(Conn& c, std::vector<uint8_t> bytes, long extraDelayMs)
{
    if (bytes.empty()) return;
    if (leadTimes_ > 0) {
        // Inverts the first byte so the reply no longer starts as expected: A5 becomes 5A. The
        // length stays the same.
        bytes[0] = uint8_t(bytes[0] ^ 0xFF);
        --leadTimes_;
    }
    if (shortTimes_ > 0) {
        // The cut is limited to the reply's length, so asking for more than there is leaves an
        // empty reply, not a wrapped size.
        const size_t cut = std::min<size_t>(size_t(shortBy_), bytes.size());
        bytes.resize(bytes.size() - cut);
        --shortTimes_;
    }
    // Even a reply without any delay is queued while an earlier one waits, otherwise it would
    // overtake it.
    if (opt_.replyDelayMs > 0 || extraDelayMs > 0 || c.awaiting > 0) {
        // Replies leave in the order of their requests: one behind a late reply waits for it.
        uint64_t due = RealMs() + uint64_t(opt_.replyDelayMs) + uint64_t(extraDelayMs);
        for (const auto& p : pending_)
            if (p.connId == c.id) due = std::max(due, p.dueRealMs);
        ++c.awaiting;
        pending_.push_back({c.id, due, std::move(bytes)});
        return;
    }
    if (WriteAll(c.fd, bytes.data(), bytes.size())) ++stats_.replies;
}

void SimServer::FlushDueReplies()
{
    const uint64_t now = RealMs();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->dueRealMs > now) {
            ++it;
            continue;
        }
        // Taken out of the list before sending, so the iterator already points at the next entry.
        // A reply whose connection has gone is discarded.
        PendingReply r = std::move(*it);
        it = pending_.erase(it);
        Conn* c = Find(r.connId);
        if (!c) continue;
        --c->awaiting;
        if (WriteAll(c->fd, r.bytes.data(), r.bytes.size())) ++stats_.replies;
        // The last late reply may be what kept the exchange open, so the check is repeated here.
        MaybeEndExchange(*c);
    }
}

// Compares the kernel's table of flock locks with the regular files in the directory, by device
// and inode. It shows that someone holds a lock there, not which client does.
bool SimServer::IoRightHeld() const
{
    // A lock the kernel lists as held (waiters are marked "->") on a file of the directory.
    std::vector<std::pair<uint64_t, uint64_t>> locked; // device, inode
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos || line.find("FLOCK") == std::string::npos) continue;
        std::istringstream is(line);
        std::string w, id;
        for (int i = 0; i < 6 && is >> w; ++i) id = w; // "N:", FLOCK, ADVISORY, WRITE, PID, MAJ:MIN:INODE
        unsigned maj = 0, min = 0;
        unsigned long ino = 0;
        // Device numbers in this table are hexadecimal and the inode is decimal: 08:01:131 is
        // device 8:1, inode 131.
        if (std::sscanf(id.c_str(), "%x:%x:%lu", &maj, &min, &ino) == 3) locked.push_back({makedev(maj, min), ino});
    }
    if (locked.empty()) return false;
    bool held = false;
    if (DIR* d = opendir(opt_.ioRightDir.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st { };
            if (stat((opt_.ioRightDir + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            for (const auto& [dev, ino] : locked)
                if (dev == st.st_dev && ino == st.st_ino) held = true;
        }
        closedir(d);
    }
    return held;
}

// Lists a frame with what became of it. With a lock directory set, a frame that expects a reply
// but arrives while no lock is held is marked free and counted as unheld. Beyond 4096 entries the
// oldest 1024 go.
void SimServer::Offer(const Request& req, const char* fate)
{
    OfferedFrame f{OfferedText(req), fate, false};
    if (!opt_.ioRightDir.empty() && ExpectsReply(req) && !IoRightHeld()) {
        f.free = true;
        ++stats_.unheld;
    }
    offered_.push_back(std::move(f));
    if (offered_.size() > 4096) offered_.erase(offered_.begin(), offered_.begin() + 1024);
}

// Decides the fate of one complete frame. The order matters: an armed drop comes before the fault
// plan, so the plan does not see that frame, and faults that lose the frame return before Reply,
// so the printer's state does not change. The connection may be gone on return.
void SimServer::HandleFrame(Conn& c, const Request& req)
{
    ++stats_.exchanges;
    if (dropOnNext_ >= 0) {
        const double s = dropOnNext_;
        // Disarmed before dropping, so it hits one frame only. Zero seconds is a valid drop, hence
        // -1 for none.
        dropOnNext_ = -1;
        Offer(req, "drop");
        printer_.history.push_back("drop");
        // Frames behind this one are lost too. A pseudo-terminal survives DropAll here, and
        // without this its remaining input would still be parsed.
        c.in.clear();
        DropAll(s);
        return;
    }
    const FaultAction fault = faults_.OnFrame(FrameCommand(req), SimMs());
    // -1 is included because it stands for vanishing for good; DropAll turns a negative time into
    // a very long one.
    if (fault.vanishSeconds >= -1) {
        Offer(req, "vanish");
        printer_.history.push_back("vanish");
        c.in.clear();
        DropAll(fault.vanishSeconds, true);
        return;
    }
    if (fault.drop) {
        Offer(req, "unread");
        printer_.history.push_back("unread");
        return; // not carried out, not answered
    }
    // Set before the reply is built, so this very frame can already report the alert.
    if (fault.setAlert) ApplyAlert(fault);

    // Busy from the plan: this frame's status reports busy; the printer's own count is kept.
    auto& st = printer_.state;
    const int busyBefore = st.busyReplies;
    const uint8_t spcStatus1Before = st.spcStatus1;
    if (fault.busy) {
        st.busyReplies = 1;
        st.spcStatus1 = 0x21;
    }
    std::vector<uint8_t> reply = printer_.Reply(req);
    if (fault.busy) {
        st.busyReplies = busyBefore;
        st.spcStatus1 = spcStatus1Before;
    }
    // Tested after Reply, so the command has taken effect although the client hears nothing. A
    // negative count stalls until it is switched off.
    if (stall_ != 0) {
        if (stall_ > 0) --stall_;
        Offer(req, "stall");
        return; // request taken, never answered
    }
    // A garble that leaves the reply as it was (half of an empty payload) garbles nothing.
    const std::vector<uint8_t> whole = fault.garble ? reply : std::vector<uint8_t>{};
    if (fault.garble) GarbleReply(fault.garbleKind, reply);
    // One fate per frame: a reply both garbled and delayed is listed as garbled.
    Offer(req, fault.garble && reply != whole ? "garbled" : fault.delayMs > 0 ? "late" : "taken");
    SendReply(c, std::move(reply), fault.delayMs);
    double restart = 0;
    // Asked after sending, so an undelayed reply to the restart command leaves before the
    // connections close.
    if (printer_.maint.TakeRestart(restart)) {
        printer_.history.push_back("restart");
        c.in.clear();
        DropAll(restart);
    }
}

void SimServer::OnPrinterData(Conn& c)
{
    uint8_t buf[65536];
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n <= 0) {
        // Only a network client is closed on end of input or error; the pseudo-terminal stays for
        // the next client.
        if (c.kind == Conn::Printer) CloseConn(c.id);
        return;
    }
    if (c.kind == Conn::Pty && refusing_) {
        // The device is away: the bytes are lost, the frames among them are listed as offered.
        c.in.insert(c.in.end(), buf, buf + n);
        for (;;) {
            ParseResult r = printer_.Parse(c.in.data(), c.in.size());
            if (r.kind == ParseResult::NeedMore) break;
            if (r.kind == ParseResult::Complete) Offer(r.request, "gone");
            // The loop ends only because each result other than NeedMore consumes at least one
            // byte.
            c.in.erase(c.in.begin(), c.in.begin() + long(r.consumed));
        }
        return;
    }

    // Counted once per read, not per frame. The bytes are still processed, and the exchange stays
    // with its first owner.
    if (owner_ != 0 && owner_ != c.id) {
        ++stats_.interleaved;
        if (!opt_.quiet)
            std::fprintf(stderr,
                         "printer-sim: INTERLEAVED: client %d sent %zd bytes inside the exchange of client %d\n", c.id,
                         n, owner_);
    }
    // The first bytes open the exchange, even if they are only part of a frame.
    if (owner_ == 0) owner_ = c.id;
    c.in.insert(c.in.end(), buf, buf + n);

    const int id = c.id;
    for (;;) {
        // Looked up on each pass, because the previous frame may have dropped this connection.
        Conn* cur = Find(id);
        if (!cur || cur->in.empty()) break;
        ParseResult r = printer_.Parse(cur->in.data(), cur->in.size());
        if (r.kind == ParseResult::NeedMore) break;
        if (r.kind == ParseResult::Garbage) stats_.garbage += r.consumed;
        Request req = std::move(r.request);
        // Removed before the frame is handled, since handling may clear this buffer or destroy the
        // connection.
        cur->in.erase(cur->in.begin(), cur->in.begin() + long(r.consumed));
        if (r.kind == ParseResult::Complete) HandleFrame(*cur, req);
    }
    if (Conn* cur = Find(id)) MaybeEndExchange(*cur);
}

void SimServer::OnControlData(Conn& c)
{
    char buf[4096];
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n <= 0) {
        CloseConn(c.id);
        return;
    }
    c.line.append(buf, size_t(n));
    size_t pos;
    const int id = c.id;
    // One read may bring several commands or part of one. Each complete line gets one reply line,
    // in order, and the remainder waits for more input.
    while (true) {
        Conn* cur = Find(id);
        if (!cur || (pos = cur->line.find('\n')) == std::string::npos) break;
        std::string l = cur->line.substr(0, pos);
        cur->line.erase(0, pos + 1);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::string reply = Control(l) + "\n";
        if (Conn* again = Find(id)) WriteAll(again->fd, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    }
}

std::string SimServer::StatsLine() const
{
    std::ostringstream os;
    os << "exchanges=" << stats_.exchanges << " replies=" << stats_.replies << " interleaved=" << stats_.interleaved
       << " garbage=" << stats_.garbage << " connections=" << stats_.connections << " dropped=" << stats_.dropped
       << " refusing=" << (refusing_ ? 1 : 0) << " auth=" << printer_.state.authSeen
       << " faults-fired=" << faults_.Fired() << " unheld=" << stats_.unheld;
    return os.str();
}

// Carries out one control line and returns its reply without the line end. A known command with
// missing or malformed arguments often fails its condition and ends at the unknown command error.
std::string SimServer::Control(const std::string& line)
{
    auto a = Split(line);
    if (a.empty()) return "error empty command";
    const std::string& cmd = a[0];
    std::string error;
    long n = 0;
    // The whole word must be a number of at least 0: 2.5 is accepted, 2s and -1 are not.
    auto seconds = [&](size_t i, double& s) {
        if (a.size() <= i) return false;
        char* end = nullptr;
        s = std::strtod(a[i].c_str(), &end);
        return end && *end == 0 && s >= 0;
    };
    if (cmd == "maint") return printer_.maint.Summary(printer_.state);
    if (cmd == "set" && a.size() >= 3) {
        std::string value = a[2];
        // The words are joined by single spaces, so a value may contain spaces, but runs of them
        // shrink to one.
        for (size_t i = 3; i < a.size(); ++i) value += " " + a[i];
        return printer_.Set(a[1], value, error) ? "ok" : "error " + error;
    }
    if (cmd == "alert") {
        std::vector<std::string> rest(a.begin() + 1, a.end());
        return printer_.SetAlert(rest, error) ? "ok" : "error " + error;
    }
    if (cmd == "job" && a.size() == 3) {
        long id = 0, st = 0;
        if (!ParseNumber(a[1], id) || !ParseNumber(a[2], st) || id < 0 || id > 0xFFFF || st < 0 || st > 255)
            return "error usage: job ID STATE";
        printer_.state.jobs.push_back({uint16_t(id), uint8_t(st)});
        return "ok";
    }
    if (cmd == "jobs-clear") {
        printer_.state.jobs.clear();
        return "ok";
    }
    double s = 0;
    if (cmd == "refuse" && seconds(1, s)) {
        // Unlike drop-now, this leaves open connections and the device link alone. New connections
        // are refused, and bytes arriving on the pseudo-terminal are lost meanwhile.
        CloseListener();
        refusing_ = true;
        refuseUntilSim_ = SimMs() + uint64_t(s * 1000.0);
        return "ok";
    }
    if (cmd == "drop" && seconds(1, s)) {
        dropOnNext_ = s;
        return "ok";
    }
    if (cmd == "drop-now" && seconds(1, s)) {
        DropAll(s);
        return "ok";
    }
    if (cmd == "stall" && a.size() == 2) {
        if (a[1] == "on")
            stall_ = -1;
        else if (a[1] == "off")
            stall_ = 0;
        else if (ParseNumber(a[1], n) && n >= 0)
            stall_ = n;
        else
            return "error usage: stall N|on|off";
        return "ok";
    }
    if (cmd == "short" && a.size() >= 2 && ParseNumber(a[1], n) && n > 0) {
        shortBy_ = n;
        shortTimes_ = 1;
        if (a.size() >= 3 && (!ParseNumber(a[2], shortTimes_) || shortTimes_ < 0))
            return "error usage: short BYTES [TIMES]";
        return "ok";
    }
    if (cmd == "lead") {
        leadTimes_ = 1;
        if (a.size() >= 2 && (!ParseNumber(a[1], leadTimes_) || leadTimes_ < 0)) return "error usage: lead [TIMES]";
        return "ok";
    }
    if (cmd == "fault") {
        // Taken from the raw line, not the split words, so the fault plan gets its text with the
        // spacing intact.
        const std::string spec = line.substr(line.find("fault") + 5);
        return faults_.Add(spec, error) ? "ok" : "error " + error;
    }
    if (cmd == "faults") return faults_.Describe();
    if (cmd == "fault-clear") {
        faults_.Clear();
        return "ok";
    }
    if (cmd == "stats") return "ok " + StatsLine();
    if (cmd == "effects") return "ok " + EffectsLine(printer_.state.paper, printer_.maint.restarts);
    if (cmd == "history") {
        std::string r = "ok";
        for (auto& h : printer_.history) r += " " + h;
        return r;
    }
    if (cmd == "history-clear") {
        // Empties the three records of frames; the counters in the stats and effects lines go on.
        printer_.history.clear();
        printer_.frames.clear();
        offered_.clear();
        return "ok";
    }
    if (cmd == "offered") { // "COMMAND/FATE[/free]" per frame
        std::string r = "ok";
        for (const auto& f : offered_) r += " " + f.command + "/" + f.fate + (f.free ? "/free" : "");
        return r;
    }
    if (cmd == "io-right") {
        // Without a directory the lock check is switched off.
        opt_.ioRightDir = a.size() >= 2 ? a[1] : "";
        return "ok";
    }
    if (cmd == "frames") { // one frame a field, bytes joined by '.'
        std::string r = "ok";
        for (auto f : printer_.frames) {
            // Spaces separate the frames in the reply, so those inside a frame become dots: A5 00
            // 04 is sent as A5.00.04.
            for (char& ch : f) ch = ch == ' ' ? '.' : ch;
            r += " " + f;
        }
        return r;
    }
    if (cmd == "quit") {
        // Only sets the flag; the reply is still written before Run sees it and leaves its loop.
        stop_ = true;
        return "ok";
    }
    return "error unknown command: " + line;
}

void SimServer::Tick()
{
    if (refusing_ && SimMs() >= refuseUntilSim_) {
        std::string error;
        refusing_ = false;
        // Reopened only if the port was in use and is closed now.
        if (opt_.tcpPort >= 0 && listenFd_ < 0 && !OpenListener(error))
            std::fprintf(stderr, "printer-sim: cannot listen again: %s\n", error.c_str());
        // After a hang-up both ends are closed, so a new pseudo-terminal is needed. Otherwise the
        // old one still works and only its link is put back.
        if (ptyGone_) {
            ptyGone_ = false;
            if (!OpenPty(error)) std::fprintf(stderr, "printer-sim: cannot bring the device back: %s\n", error.c_str());
        } else if (!opt_.ptyLink.empty() && ptyMaster_ >= 0) {
            unlink(opt_.ptyLink.c_str());
            if (symlink(ptsname(ptyMaster_), opt_.ptyLink.c_str()) != 0)
                std::fprintf(stderr, "printer-sim: cannot restore %s\n", opt_.ptyLink.c_str());
        }
        if (!opt_.quiet) std::fprintf(stderr, "printer-sim: back online\n");
    }
    FlushDueReplies();
}

void SimServer::Run()
{
    while (!stop_) {
        // Built anew on each pass, as listeners and connections come and go. ids runs parallel to
        // fds, and connection ids must stay above 0 to differ from the two listener marks.
        std::vector<pollfd> fds;
        std::vector<int> ids; // 0 = printer listener, -1 = control listener
        if (listenFd_ >= 0) {
            fds.push_back({listenFd_, POLLIN, 0});
            ids.push_back(0);
        }
        if (controlFd_ >= 0) {
            fds.push_back({controlFd_, POLLIN, 0});
            ids.push_back(-1);
        }
        for (auto& c : conns_) {
            fds.push_back({c->fd, POLLIN, 0});
            ids.push_back(c->id);
        }
        int timeout = 50;
        if (!pending_.empty()) {
            const uint64_t now = RealMs();
            uint64_t next = pending_.front().dueRealMs;
            for (const auto& p : pending_) next = std::min(next, p.dueRealMs);
            // Sleeps until the earliest reply is due, but at most 50 ms so that Tick also notices
            // the end of an outage: due in 20 ms gives 20, overdue gives 0.
            timeout = next > now ? int(std::min<uint64_t>(next - now, 50)) : 0;
        }
        int r = poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            for (size_t i = 0; i < fds.size(); ++i) {
                // Hang-ups and errors go to the handlers as well, whose read then reports the end
                // of the connection.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (ids[i] == 0) {
                    if (listenFd_ >= 0) AcceptPrinter();
                } else if (ids[i] == -1) {
                    // An earlier descriptor in this pass may have closed the listener or a later
                    // connection, so both are checked again before use.
                    AcceptControl();
                } else if (Conn* c = Find(ids[i])) {
                    if (c->kind == Conn::Control)
                        OnControlData(*c);
                    else
                        OnPrinterData(*c);
                }
            }
        }
        Tick();
    }
}

} // namespace vumo::sim
