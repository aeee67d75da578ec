// The simulated printer's fault plan: parsing of the rules, counting of frames, garbling.
#include "tools/printer-sim/sim_faults.h"

#include <algorithm>

#include <cstdlib>
#include <sstream>

namespace vumo::sim {
namespace {

// Base 0 lets strtol take decimal, 0x hex and leading-zero octal, so "0x10" gives 16 and "010"
// gives 8. The end pointer must reach the terminating zero, so "12x" is rejected; `out` may
// already have been written when the result is false.
bool Number(const std::string& text, long& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 0);
    return end && *end == 0;
}

bool Seconds(const std::string& text, double& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == 0 && out >= 0 && out <= 1e9; // a billion seconds stands for ever
}

// Adds `delta` to the big-endian 16-bit field at `at`, carrying between the two bytes: 00 FE plus
// 4 becomes 01 02. The sum wraps at 65536. The caller must make sure that at + 1 is inside the
// vector.
void AddBe16(std::vector<uint8_t>& r, size_t at, int delta)
{
    const int v = (r[at] << 8 | r[at + 1]) + delta;
    r[at] = uint8_t(v >> 8);
    r[at + 1] = uint8_t(v);
}

} // namespace

bool FaultPlan::Add(const std::string& spec, std::string& error)
{
    std::istringstream is(spec);
    std::vector<std::string> w;
    for (std::string s; is >> s;) w.push_back(s);
    error = "usage: fault silent|vanish|garbage|late|busy|alert|refuse at N [cmd 0xCCCC] [ARGS]";
    if (w.size() < 3 || w[1] != "at") return false;
    FaultRule r;
    const std::string& kind = w[0];
    if (!Number(w[2], r.at) || r.at < 1) return false;
    std::vector<std::string> args;
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "cmd" && i + 1 < w.size()) {
            if (!Number(w[++i], r.command) || r.command < 0 || r.command > 0xFFFF) return false;
        } else {
            args.push_back(w[i]);
        }
    }
    if (kind == "silent" && args.empty()) {
        r.kind = FaultKind::Silent;
    } else if (kind == "refuse" && args.empty()) {
        r.kind = FaultKind::Refuse;
    } else if (kind == "vanish") {
        r.kind = FaultKind::Vanish;
        if (args.size() == 2 && args[0] == "back") {
            if (!Seconds(args[1], r.seconds)) return false;
        } else if (!args.empty()) {
            return false;
        }
    } else if (kind == "garbage" && args.size() == 1) {
        r.kind = FaultKind::Garbage;
        if (args[0] == "short")
            r.garble = Garble::Short;
        else if (args[0] == "lead")
            r.garble = Garble::Lead;
        else if (args[0] == "length")
            r.garble = Garble::Length;
        else if (args[0] == "random")
            r.garble = Garble::Random;
        else if (args[0] == "payload")
            r.garble = Garble::Payload;
        else
            return false;
    } else if (kind == "late" && args.size() == 1) {
        r.kind = FaultKind::Late;
        if (!Number(args[0], r.delayMs) || r.delayMs < 0) return false;
    } else if (kind == "busy") {
        r.kind = FaultKind::Busy;
        if (args.size() == 2 && args[0] == "for") {
            if (!Seconds(args[1], r.seconds)) return false;
        } else if (!args.empty()) {
            return false;
        }
    } else if (kind == "alert" && args.size() == 2) {
        r.kind = FaultKind::Alert;
        long cmd = 0, state = 0;
        if (!Number(args[0], cmd) || cmd < 0x0403 || cmd > 0x040A || !Number(args[1], state) || state < 0 ||
            state > 0xFFFFFF)
            return false;
        r.alertCommand = uint16_t(cmd);
        r.state = uint32_t(state);
    } else {
        return false;
    }
    rules_.push_back(r);
    texts_.push_back(spec);
    error.clear();
    return true;
}

// Each rule does its own counting, even when an earlier rule already drops the frame. `seen` stops
// at N once the rule fires, so a rule fires once. Effects of several rules merge into one action;
// where two set the same value on one frame, the later rule wins.
FaultAction FaultPlan::OnFrame(long command, uint64_t simMs)
{
    FaultAction a;
    for (auto& r : rules_) {
        const bool counted = r.command < 0 || r.command == command;
        if (counted && !r.fired) ++r.seen;
        // True only on the frame that makes the count reach N. One-shot kinds test `now`; lasting
        // kinds test `fired`, which stays set.
        const bool now = counted && !r.fired && r.seen == r.at;
        if (now) {
            r.fired = true;
            r.firedSimMs = simMs;
        }
        switch (r.kind) {
        // Tests `fired`, so frames of other command codes are dropped too once the rule has fired.
        case FaultKind::Silent: a.drop = a.drop || r.fired; break;
        case FaultKind::Refuse: a.drop = a.drop || now; break;
        case FaultKind::Vanish:
            if (now) a.vanishSeconds = r.seconds;
            break;
        case FaultKind::Garbage:
            if (now) {
                a.garble = true;
                a.garbleKind = r.garble;
            }
            break;
        case FaultKind::Late:
            if (now) a.delayMs = r.delayMs;
            break;
        case FaultKind::Busy:
            // Fired at 5000 ms with 2 seconds, the rule reports busy while simMs is below 7000. A
            // negative duration never ends. Frames of any command are affected, not just the
            // counted ones.
            if (r.fired && (r.seconds < 0 || simMs < r.firedSimMs + uint64_t(r.seconds * 1000.0))) a.busy = true;
            break;
        case FaultKind::Alert:
            if (now) {
                a.setAlert = true;
                a.alertCommand = r.alertCommand;
                a.state = r.state;
            }
            break;
        }
    }
    return a;
}

std::string FaultPlan::Describe() const
{
    std::string out = "ok";
    for (size_t i = 0; i < rules_.size(); ++i)
        out += " [" + texts_[i] + ": seen " + std::to_string(rules_[i].seen) +
            (rules_[i].fired ? ", fired]" : ", waiting]");
    return out;
}

long FaultPlan::Fired() const
{
    long n = 0;
    for (const auto& r : rules_) n += r.fired ? 1 : 0;
    return n;
}

void GarbleReply(Garble kind, std::vector<uint8_t>& r)
{
    if (r.empty()) return;
    switch (kind) {
    case Garble::Short: r.resize(r.size() / 2); break;
    case Garble::Lead: r[0] = uint8_t(r[0] ^ 0xFF); break;
    case Garble::Length:
        // The length field announces 4 bytes more than follow: the standard header, the
        // standard header inside a WiFi pass-through, a WiFi item, or the Spc header.
        if (r[0] == 0xA5 && r.size() >= 3)
            AddBe16(r, 1, 4);
        else if (r.size() >= 10 && r[0] == 0x00 && r[7] == 0xA5)
            AddBe16(r, 8, 4);
        else if (r.size() >= 10 && r[0] == 0x00 && r[6] != 0xFF)
            r[9] = uint8_t(r[9] + 4);
        else if (r.size() >= 10)
            r[8] = uint8_t(r[8] + 4);
        break;
    case Garble::Random: {
        uint32_t x = 0x2545F491u;
        for (auto& b : r) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
        if (r[0] == 0xA5 || r[0] == 0x00) r[0] = 0x5A;
        break;
    }
    case Garble::Payload:
        // Half the payload goes, and the header says so: a frame whole in itself, too short for
        // its command.
        const bool wifi = r.size() >= 10 && r[0] == 0x00 && r[1] == 0x09 && r[2] == 0x80;
        if (r[0] == 0xA5 && r.size() >= 6) {
            const size_t keep = (r.size() - 6) / 2;
            r.resize(6 + keep);
            r[1] = uint8_t((keep + 3) >> 8);
            r[2] = uint8_t(keep + 3);
        } else if (wifi && r.size() >= 13 && r[7] == 0xA5) {
            const size_t keep = (r.size() - 13) / 2;
            r.resize(13 + keep);
            r[8] = uint8_t((keep + 3) >> 8);
            r[9] = uint8_t(keep + 3);
        } else if (wifi && r[6] != 0xFF) {
            const size_t len = std::min<size_t>(r[9], r.size() - 10);
            r.erase(r.begin() + long(10 + len / 2), r.begin() + long(10 + len));
            r[9] = uint8_t(len / 2);
        } else if (!wifi && r.size() >= 10) { // Spc: the payload's length at 8 (low byte first)
            const size_t pl = size_t(r[8] | r[9] << 8);
            const size_t keep = std::min(pl, r.size() - 10) / 2;
            r.resize(10 + keep);
            r[8] = uint8_t(keep);
            r[9] = uint8_t(keep >> 8);
        }
        break;
    }
}

} // namespace vumo::sim
