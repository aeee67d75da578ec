// The simulated printer's fault plan: faults that fire at a counted frame (every frame, or only
// the frames of one command code) — silence, vanishing, garbled or late replies, busy, an alert
// state, a refused command. The server asks the plan what to do with each frame it takes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vumo::sim {

enum class FaultKind { Silent, Vanish, Garbage, Late, Busy, Alert, Refuse };
enum class Garble { Short, Lead, Length, Random, Payload };

// One fault of the plan. "fault KIND at N [cmd 0xCCCC] [ARGS]":
//   silent                  from frame N on, nothing is read (no effect, no reply); the link stays
//   vanish [back S]         at frame N the device goes away (connections closed, device file
//                           gone), back after S simulated seconds (never without "back")
//   garbage short|lead|length|random   the reply to frame N is cut in half, has its lead byte
//                           inverted, announces 4 bytes more than it carries, or is noise
//   garbage payload         the reply to frame N is well framed but short: its header announces
//                           and it carries half its payload (the standard frame, also inside a
//                           WiFi pass-through; the first item of a WiFi reply; the Spc payload)
//   late MS                 the reply to frame N comes MS real milliseconds late
//   busy [for S]            from frame N on the status reports busy (for S simulated seconds)
//   alert CMD STATE         from frame N on the printer is in error STATE, reported by alert
//                           command CMD (0x0403 to 0x040A) with its status bit; the Spc and
//                           WiFi models report STATE's low 16 bits as their state word
//   refuse                  frame N is not carried out and not answered
struct FaultRule {
    FaultKind kind = FaultKind::Silent;
    long at = 1;         // the Nth counted frame (1-based)
    long command = -1;   // count only frames of this command code; -1: every frame
    double seconds = -1; // vanish: back after (simulated s); busy: how long; -1: for ever
    long delayMs = 0;
    Garble garble = Garble::Short;
    uint16_t alertCommand = 0;
    uint32_t state = 0;

    long seen = 0;           // frames counted so far
    bool fired = false;      // reached frame N
    uint64_t firedSimMs = 0; // simulated time of the firing (busy for S)
};

// What the server does with one frame.
struct FaultAction {
    bool drop = false;         // not carried out, not answered (silent, refuse)
    double vanishSeconds = -2; // >= -1: vanish now (-1: for ever)
    bool garble = false;
    Garble garbleKind = Garble::Short;
    long delayMs = 0;
    bool busy = false;
    bool setAlert = false;
    uint16_t alertCommand = 0;
    uint32_t state = 0;
};

class FaultPlan {
public:
    // Parses "KIND at N ..." (the words after "fault"); false with a reason.
    bool Add(const std::string& spec, std::string& error);
    void Clear() { rules_.clear(); }
    // Counts one frame of `command` at simulated time `simMs` and says what to do with it.
    FaultAction OnFrame(long command, uint64_t simMs);
    // One line per rule: its text, frames seen, fired or not.
    std::string Describe() const;
    long Fired() const;

private:
    std::vector<FaultRule> rules_;
    std::vector<std::string> texts_;
};

// Applies a garble to a reply (deterministic noise for Random).
void GarbleReply(Garble kind, std::vector<uint8_t>& reply);

} // namespace vumo::sim
