// The simulated printer's protocol side: its state, the parsing of the three framings
// (standard frames, the Spc set, the WiFi envelope) and the replies it gives.
#pragma once
#include "tools/printer-sim/sim_recovery.h"
#include "tools/printer-sim/sim_maintenance.h"
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vumo::sim {

enum class Framing { Standard, Spc, Wifi };

struct WifiItem {
    uint8_t type = 0;
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

// One request as the printer understood it.
struct Request {
    Framing framing = Framing::Standard;
    uint8_t flags = 0;           // standard frames: 0x50 reply expected, 0x40 none
    uint16_t command = 0;        // standard or Spc command, or the WiFi channel command
    std::vector<uint8_t> params; // standard: bytes after the command; Spc: the data
    std::vector<WifiItem> items; // WiFi envelope items
    std::vector<uint8_t> data;   // WiFi: bytes after the end-of-items marker
    std::vector<uint8_t> raw;    // the whole frame as received
};

struct ParseResult {
    enum Kind { NeedMore, Complete, Padding, Garbage } kind = NeedMore;
    size_t consumed = 0; // Complete: frame length; Padding/Garbage: bytes to drop
    Request request;
};

struct PrinterState {
    int model = 1;
    bool wifi = false; // accept the WiFi envelope (models 68, 69, 77, 78 by default)

    // Standard set
    uint8_t status[3] = {0, 0, 0};
    int busyReplies = 0;                             // the next N status replies report busy (S0 | 0x81)
    std::map<uint16_t, std::vector<uint8_t>> alerts; // alert command -> alert record payload
    std::vector<std::pair<uint16_t, uint8_t>> jobs;  // (job id, state) of command 0x0503
    std::string info = "VUMO SIMULATED PRINTER";
    std::string version = "1.00";
    uint8_t region = 0;
    uint8_t maint040C = 0; // payload byte 2 of command 0x040C
    PaperPath paper;       // cover, jam, cutter (sim_recovery.h)
    bool echo = true;      // response header bytes 3 to 5 echo the flags and the command (else 0)

    // Spc set (models 39 and 71)
    uint16_t spcState = 0;
    uint8_t spcStatus1 = 0, spcStatus2 = 0, spcBank1 = 0, spcBank2 = 0;
    uint8_t spcVersion[2] = {0x01, 0x2A};
    uint32_t spcCounter = 0; // print counter in the Spc status (payload bytes 4 to 7)

    // WiFi channel
    uint8_t wifiState = 0;
    uint16_t wifiStatus = 0;
    std::string wifiVersion = "2.00";
    std::string authUser = "vumo";
    std::string authCode = "7261";
    std::string authSeen = "none"; // "ok", "bad" or "none"
};

bool IsSpcModel(int model);
bool IsWifiModel(int model);

// Spc reply length (header included) and the second block of 0x4005, per model.
uint32_t SpcReplyLength(int model, uint16_t command);
uint32_t SpcSecondBlock(int model, uint16_t command);

class SimPrinter {
public:
    PrinterState state;
    std::vector<std::string> history; // one entry per request: "0x0400", "0x0301:02", "w0x0302"
    std::vector<std::string> frames;  // each standard frame as received, in hex pairs
    SimMaintenance maint;             // maintenance commands and firmware downloads

    void SetModel(int model);

    // Takes one frame from the front of the bytes received on one connection.
    ParseResult Parse(const uint8_t* data, size_t len) const;

    // The reply to a request; empty when the request expects none.
    std::vector<uint8_t> Reply(const Request& req);

    // Sets one state value by name ("status", "region", ...). false with a reason on error.
    bool Set(const std::string& key, const std::string& value, std::string& error);

    // "alert CMD STATE [panel L | text TEXT | errnum HHHH]", "alert CMD raw HEX", "alert CMD none".
    bool SetAlert(const std::vector<std::string>& args, std::string& error);

private:
    std::vector<uint8_t> StandardPayload(uint16_t command, const std::vector<uint8_t>& params);
    std::vector<uint8_t> StandardReply(const Request& req);
    std::vector<uint8_t> SpcReply(const Request& req);
    std::vector<uint8_t> WifiReply(const Request& req);
    void Record(const char* prefix, uint16_t command, const std::vector<uint8_t>& params);
};

// Hex helpers shared by the simulator's control channel.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out);
bool ParseNumber(const std::string& text, long& out);

} // namespace vumo::sim
