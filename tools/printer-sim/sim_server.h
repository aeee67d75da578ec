// The simulated printer's transport side: TCP clients on 127.0.0.1, a pseudo-terminal that
// stands in for a device file, the control channel, fault injection and the interleave check.
#pragma once
#include "tools/printer-sim/sim_faults.h"
#include "tools/printer-sim/sim_printer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vumo::sim {

// Puts the printer into the error state of an alert fault: the status bit of its alert
// command, the alert record, and the Spc and WiFi state words.
void ApplyFaultAlert(PrinterState& s, const FaultAction& a);

struct ServerOptions {
    int tcpPort = 0;        // 0 = a free port, -1 = no TCP printer port
    int controlPort = 0;    // 0 = a free port, -1 = no control port
    std::string ptyLink;    // path of a symbolic link to the pseudo-terminal, empty = none
    double timeScale = 1.0; // simulated seconds per real second (fault durations)
    int replyDelayMs = 0;   // real milliseconds between a request and its reply
    bool quiet = false;
    // Directory of the hosts' I/O-right lock files (flock); empty = not watched. Each frame
    // that expects a reply is then checked for a lock held on one of its files.
    std::string ioRightDir;
};

struct Stats {
    uint64_t exchanges = 0;   // requests handled
    uint64_t replies = 0;     // replies sent
    uint64_t interleaved = 0; // bytes of one client arrived inside another client's exchange
    uint64_t garbage = 0;     // bytes dropped because no frame starts with them
    uint64_t connections = 0; // printer connections accepted
    uint64_t dropped = 0;     // connections closed by a drop fault
    uint64_t unheld = 0;      // frames expecting a reply that came while no I/O right was held
};

// Every frame offered to the printer since the last history-clear, also those it did not
// read (silent, refused) and those that came while it was away. `command` is written as in
// the history (the command a WiFi pass-through carries stands for it); `fate` is one of
//   taken    carried out, and answered when the frame asks for a reply
//   garbled  carried out, the reply garbled by the fault plan
//   late     carried out, the reply delayed by the fault plan
//   unread   not carried out, not answered (silent, refuse)
//   vanish   the frame at which the device went away (not carried out)
//   gone     came while the device was away (pseudo-terminal only: a TCP port is closed then)
//   drop     the frame that a "drop" closed the connections on
//   stall    carried out, never answered ("stall")
// `free` is set when the I/O right was watched and no host held it while the frame came.
struct OfferedFrame {
    std::string command;
    std::string fate;
    bool free = false;
};

class SimServer {
public:
    SimServer(SimPrinter& printer, ServerOptions options);
    ~SimServer();

    bool Start(std::string& error);
    int TcpPort() const { return tcpPort_; }
    int ControlPort() const { return controlPort_; }

    // Serves until a "quit" on the control channel or Stop() (safe from a signal handler).
    void Run();
    void Stop() { stop_ = true; }

    // Executes one control command line and returns the reply line (without line end).
    std::string Control(const std::string& line);
    std::string StatsLine() const;

private:
    struct Conn;
    struct PendingReply {
        int connId;
        uint64_t dueRealMs;
        std::vector<uint8_t> bytes;
    };

    uint64_t RealMs() const;
    uint64_t SimMs() const;
    bool OpenListener(std::string& error);
    void CloseListener();
    bool OpenPty(std::string& error);
    void ClosePty();
    void AcceptPrinter();
    void AcceptControl();
    void OnPrinterData(Conn& c);
    void OnControlData(Conn& c);
    void HandleFrame(Conn& c, const Request& req);
    void SendReply(Conn& c, std::vector<uint8_t> bytes, long extraDelayMs = 0);
    void FlushDueReplies();
    void CloseConn(int id);
    void DropAll(double seconds, bool hangUp = false);
    void ApplyAlert(const FaultAction& a);
    void MaybeEndExchange(Conn& c);
    void Tick();
    Conn* Find(int id);

    SimPrinter& printer_;
    ServerOptions opt_;
    std::atomic<bool> stop_{false};
    int listenFd_ = -1, controlFd_ = -1;
    int tcpPort_ = 0, controlPort_ = 0;
    int ptyMaster_ = -1, ptySlave_ = -1;
    std::vector<std::unique_ptr<Conn>> conns_;
    int nextId_ = 1;
    int owner_ = 0; // connection whose exchange is open, 0 = none
    std::deque<PendingReply> pending_;
    Stats stats_;

    // Faults
    uint64_t refuseUntilSim_ = 0; // printer port closed until then (simulated ms)
    bool refusing_ = false;
    double dropOnNext_ = -1; // seconds of the drop triggered by the next request
    long stall_ = 0;         // requests left unanswered (-1 = all)
    long shortBy_ = 0, shortTimes_ = 0;
    long leadTimes_ = 0;
    uint64_t startReal_ = 0;
    FaultPlan faults_;
    std::vector<OfferedFrame> offered_;
    void Offer(const Request& req, const char* fate);
    bool IoRightHeld() const;
    bool ptyGone_ = false; // the pseudo-terminal was hung up by a vanish; a new one comes back
};

} // namespace vumo::sim
