// The simulated printer's paper path and the recovery commands acting on it.
#include "tools/printer-sim/sim_recovery.h"
#include "tools/printer-sim/sim_printer.h"

#include <cstdio>
#include <string>

namespace vumo::sim {
namespace {

// Keeps a small model of cover, jam and cutter that control settings and printer commands both
// change. SetPaperPath puts it into a condition, OnPaperPathCommand carries out or refuses a
// command according to that condition and counts the outcome, and ApplyPaperPathStatus and
// PaperPathAlert turn the same condition into reply bytes. Busy time is not kept here as a clock:
// a cut or eject adds to the shared busyReplies count of PrinterState.
constexpr uint16_t CMD_ALERT_JAM = 0x0405;
constexpr uint16_t CMD_ALERT_COVER = 0x0406;
constexpr uint16_t CMD_STOP_RESUME = 0x0301;
constexpr uint16_t CMD_CUT = 0xE029;
constexpr uint16_t CMD_EJECT = 0xE034;
constexpr uint16_t CMD_RECOVER_E006 = 0xE006;
constexpr uint16_t CMD_RECOVER_E007 = 0xE007;
constexpr uint16_t CMD_RECOVER_E013 = 0xE013;
constexpr uint8_t S1_JAM = 0x02;
constexpr uint8_t S2_COVER = 0x08;
constexpr uint8_t JOB_QUEUED_ACTIVE = 3;
constexpr size_t kFramesKept = 4096;

// The state goes out as 24 bits, high byte first, between a fixed 1 and 0: 0x000100 gives 01 00 01
// 00 00. Bits above the 24th are lost.
std::vector<uint8_t> AlertRecord(uint32_t state)
{
    return {1, uint8_t(state >> 16), uint8_t(state >> 8), uint8_t(state), 0};
}

} // namespace

void ApplyPaperPathStatus(const PrinterState& s, std::vector<uint8_t>& status)
{
    // A status shorter than three bytes stays untouched, since both bits are set by fixed index.
    if (status.size() < 3) return;
    if (s.paper.jam) status[1] |= S1_JAM;
    if (s.paper.coverOpen) status[2] |= S2_COVER;
}

bool PaperPathAlert(const PrinterState& s, uint16_t command, std::vector<uint8_t>& payload)
{
    // An alert set explicitly wins, even when the paper path has one of its own.
    if (s.alerts.count(command)) return false;
    if (command == CMD_ALERT_JAM && s.paper.jam) {
        payload = AlertRecord(s.paper.jam);
        return true;
    }
    if (command == CMD_ALERT_COVER && s.paper.coverOpen) {
        payload = AlertRecord(kCoverOpenAlert);
        return true;
    }
    return false;
}

void OnPaperPathCommand(PrinterState& s, uint16_t command, const std::vector<uint8_t>& params)
{
    PaperPath& p = s.paper;
    switch (command) {
    case CMD_EJECT:
        // Clearing a jam needs the cover open, while a cut needs it closed and no jam, so no
        // condition allows both.
        if (p.coverOpen && p.jam) {
            p.jam = 0;
            ++p.ejects;
            // Added rather than assigned, so busy replies still owed from an earlier command are
            // kept.
            s.busyReplies += p.ejectBusy;
        } else {
            ++p.ejectsRefused;
        }
        break;
    case CMD_CUT:
        if (!p.coverOpen && !p.jam) {
            ++p.cuts;
            s.busyReplies += p.cutBusy;
        } else {
            ++p.cutsRefused;
        }
        break;
    case CMD_STOP_RESUME:
        if (!params.empty() && params[0] == 1) {
            bool bDropped = false;
            // Jobs are appended as they arrive, so the first match is the oldest. The loop must
            // stop right after the erase, which invalidates the iterator.
            for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it)
                if (it->second == JOB_QUEUED_ACTIVE) {
                    s.jobs.erase(it);
                    bDropped = true;
                    break;
                }
            ++(bDropped ? p.cancelled : p.cancelsIdle);
        } else if (!params.empty() && params[0] == 2) {
            ++p.resumes;
        }
        break;
    case CMD_RECOVER_E006:
    case CMD_RECOVER_E007:
    case CMD_RECOVER_E013: ++p.recoveries; break;
    default: break;
    }
}

bool IsPaperPathKey(const std::string& key)
{
    return key == "cover" || key == "jam" || key == "cut-busy" || key == "eject-busy";
}

bool SetPaperPath(PrinterState& s, const std::string& key, const std::string& value, std::string& error)
{
    long n = 0;
    // A jam state is limited to 0xFFFFFF because the alert record has three bytes for it.
    if (!ParseNumber(value, n) || n < 0 || (key == "jam" ? n > 0xFFFFFF : key == "cover" ? n > 1 : n > 1000000)) {
        error = "bad value for " + key;
        return false;
    }
    if (key == "cover")
        s.paper.coverOpen = n != 0;
    else if (key == "jam")
        s.paper.jam = uint32_t(n);
    else if (key == "cut-busy")
        s.paper.cutBusy = int(n);
    else if (key == "eject-busy")
        s.paper.ejectBusy = int(n);
    else {
        error = "unknown key " + key;
        return false;
    }
    return true;
}

std::string EffectsLine(const PaperPath& p, int restarts)
{
    return "cuts=" + std::to_string(p.cuts) + " cut-refused=" + std::to_string(p.cutsRefused) +
        " ejects=" + std::to_string(p.ejects) + " eject-refused=" + std::to_string(p.ejectsRefused) +
        " cancelled=" + std::to_string(p.cancelled) + " cancel-idle=" + std::to_string(p.cancelsIdle) +
        " resumes=" + std::to_string(p.resumes) + " recoveries=" + std::to_string(p.recoveries) +
        " restarts=" + std::to_string(restarts);
}

void RecordFrame(std::vector<std::string>& frames, const std::vector<uint8_t>& raw)
{
    std::string e;
    char buf[4];
    for (size_t i = 0; i < raw.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", raw[i]);
        e += buf;
    }
    frames.push_back(e);
    // Trimming a quarter at once avoids shifting the list for each new frame: entry 4097 removes
    // 1024 and leaves 3073.
    if (frames.size() > kFramesKept) frames.erase(frames.begin(), frames.begin() + kFramesKept / 4);
}

} // namespace vumo::sim
