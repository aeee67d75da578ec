// The simulated printer's maintenance side: parameter memory, print counter, device records,
// identification and version texts, the device data block, boot states, and firmware
// downloads in both protocol generations with their frame checks. A completed download
// restarts the printer (the link drops for a while) and it comes back running the version in
// the received image's header; a printer set to run new firmware only after the restart command
// keeps its old version until that command. Faults: a refused block, a device error after the restart,
// silence after the restart, a restart that lasts (the printer vanishes for a long time).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vumo::sim {

struct PrinterState;
struct Request;
struct ParseResult;

class SimMaintenance {
public:
    // ---- configuration (keys of "set", see IsKey) ----
    std::map<uint16_t, uint8_t> params;               // parameter memory
    std::vector<uint8_t> counterBytes = {0, 0, 0, 5}; // payload of 0x8005
    std::vector<uint8_t> stateRecord;                 // payload of 0x8000; empty: built for the model
    std::string printerId = "VUMO SIM";               // 0x8008; first byte's bit 0 asks for the card extra file
    bool cardExtra = false;                           // first byte of 0x8008 with bit 0
    std::string cpu2Version = "C100";                 // 0x800B
    std::string version2 = "";                        // second version carried by 0x800E
    std::vector<uint8_t> deviceData;                  // served by 0xE028 in pieces
    char deviceDataKind = 0;                          // byte 3 of 0x8702 ('P', 'Q', 'R'; 0 = none)
    size_t pieceSize = 512;
    double restartSeconds = 3; // how long a restart takes (simulated seconds)
    // The updater's restart commands (0x0301 with 1, 0xE032) restart the printer as a
    // completed download does; off, they are taken without effect.
    bool restartCommand = false;
    // The printer takes a downloaded image in at the end of its transfer but keeps running its
    // old firmware until the updater's restart command: only that restart brings the new one.
    bool firmwareOnCommand = false;

    // ---- faults ----
    long rejectBlock = 0;            // refuse the Nth data block (or the announcement); 0 = none
    uint32_t errorAfterRestart = 0;  // alert state reported after the next restart
    bool silentAfterRestart = false; // after the next restart the printer never answers
    double vanishSeconds = 0;        // the next restart lasts this long instead

    // ---- what the printer saw ----
    std::map<int, std::vector<uint8_t>> images; // received images by target (older protocol: 2)
    mutable std::vector<std::string> errors;    // frame checks that failed (Claim records too)
    int restarts = 0;
    long blocks = 0;     // data blocks accepted
    bool silent = false; // silenced by the fault after a restart

    // Whether `key` is a maintenance setting, and sets it.
    static bool IsKey(const std::string& key);
    bool Set(PrinterState& s, const std::string& key, const std::string& value, std::string& error);

    // Takes the data of a two-phase block or a two-phase header (true when claimed). Zero
    // padding sent to a printer of the newer protocol generation is claimed as garbage and
    // recorded as a frame error: such a printer reads frames as they come, unpadded.
    // `bWifi`: the printer is reached through the network channel, whose envelope starts
    // with a zero byte.
    bool Claim(int model, bool bWifi, const uint8_t* p, size_t len, ParseResult& r) const;
    // Whether this module answers the command; then its reply (empty: none).
    static bool Handles(uint16_t command);
    std::vector<uint8_t> Reply(PrinterState& s, const Request& req);

    // Sees every request before its reply: a restart command restarts when configured.
    void RestartCommand(PrinterState& s, const Request& req);
    // A restart that was triggered by the last request: its duration (simulated seconds).
    bool TakeRestart(double& seconds);
    // "ok ..." summary for the control channel.
    std::string Summary(const PrinterState& s) const;

private:
    void Error(const std::string& text) const;
    void Restart(PrinterState& s);
    void Stage(); // firmwareOnCommand: the image is in, the old firmware keeps running
    std::vector<uint8_t> Payload(PrinterState& s, const Request& req, bool& reply);

    // Download state.
    bool announced_ = false; // older protocol: 0x8400 taken
    int prepared_ = 0;       // 0x8305 frames since the last restart
    int target_ = -1;        // selected target, -1 none
    int lastTarget_ = -1;    // highest target selected so far
    long pendingData_ = -1;  // two-phase: bytes of data expected after an accepted header
    int dataTarget_ = -1;
    double restartPending_ = -1;
    std::map<int, std::vector<uint8_t>> taken_; // images whose end (0x8307, 0x8401) was taken
    bool staged_ = false;                       // firmwareOnCommand: an image is in, waiting for the restart command
    size_t pieceAt_ = 0;
};

} // namespace vumo::sim
