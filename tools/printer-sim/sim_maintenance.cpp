// The simulated printer's maintenance commands and firmware downloads.
#include "tools/printer-sim/sim_maintenance.h"
#include "tools/printer-sim/sim_printer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vumo::sim {
namespace {

// Keeps the maintenance half of the simulated printer: its settings, its answers to service
// commands and two download sequences. Claim sees raw bytes before the general parser does, and
// Reply then answers what was claimed or parsed, handling 0x8308 itself and leaving other commands
// to Payload. Received blocks gather in images by target and are copied to taken_ when the end
// command arrives; Restart reads versions from taken_ alone. A frame that breaks the expected
// order or size is noted in errors and processing goes on, so a whole download can be judged
// afterwards from Summary.
constexpr uint8_t kDataPhase = 0xFF; // Request.flags of the data of a two-phase block
// Also serves inside this module as a signal: Payload returns this single byte with reply switched
// off to ask Reply for a refusal frame.
constexpr uint8_t kRefusal = 0x15;   // lead byte of a refusal instead of 0xA5
// The block limits only decide whether an error is recorded; an oversized block is still stored in
// full.
constexpr size_t kImageBlockMax = 0xFC00;
constexpr size_t kCpu2BlockMax = 64;
constexpr int kPrepareFrames = 5;
constexpr size_t kHeaderAt[] = {0x1040, 0x40};
// The first offset counts from the header magic, so with the magic at 0x40 the text lies at 0x4B
// to 0x4E. The last one counts from the start of the target 6 image.
constexpr size_t kVersionAt = 11, kVersionLen = 4, kCpu2VersionAt = 70;

// Claim and Reply both ask this and must agree: Claim cuts the header off the block, and Reply
// recognises that lone header only for these models.
bool TwoPhaseModel(int m)
{
    return m == 35 || m == 36 || (m >= 47 && m <= 56) || m == 63 || m == 64 || m >= 66;
}
bool TwoPhaseCommand(uint16_t c)
{
    return c == 0x8308 || c == 0x830B || c == 0x830C || c == 0xE001 || c == 0xE002;
}
// Models of the newer protocol generation over USB: frames reach them unpadded.
bool NewerProtocolModel(int m)
{
    // Goes by the model number alone; Claim tests the network channel separately because the
    // "wifi" setting can differ from the model's default.
    return m >= 19 && !IsWifiModel(m) && !IsSpcModel(m);
}
// Decides only where the built 0x8000 record carries its bits: bytes 3 and 5 for these models,
// bytes 19 and 20 for the others.
bool CardModel(int m)
{
    return m == 20 || m == 21 || m == 37 || m == 38 || (m >= 42 && m <= 46) || m == 50 || m == 55 ||
        (m >= 59 && m <= 62) || m == 66 || (m >= 79 && m <= 81) || m == 83 || m == 85;
}

std::vector<uint8_t> Frame(uint8_t lead, uint16_t command, const std::vector<uint8_t>& payload)
{
    // The length field counts the flag byte, the two command bytes and the payload, so four
    // payload bytes give 00 07 and an empty payload gives 00 03.
    std::vector<uint8_t> r = {lead,
                              uint8_t((payload.size() + 3) >> 8),
                              uint8_t(payload.size() + 3),
                              0x50,
                              uint8_t(command >> 8),
                              uint8_t(command)};
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

std::string Hex16(uint16_t v)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

// The version text of an image: 4 characters after the header magic at 0x1040 or 0x40.
bool ImageVersion(const std::vector<uint8_t>& img, std::string& version)
{
    for (size_t at : kHeaderAt) {
        // The size is tested first, so a short image is never read past its end: the magic at 0x40
        // needs at least 64 + 11 + 4 = 79 bytes.
        if (img.size() >= at + kVersionAt + kVersionLen && img[at] == 'V' && img[at + 1] == 'M' && img[at + 2] == ' ') {
            version.assign(reinterpret_cast<const char*>(img.data() + at + kVersionAt), kVersionLen);
            return true;
        }
    }
    return false;
}

} // namespace

// SimPrinter::Set asks this first, so a name listed here goes to the maintenance settings. A new
// key needs an entry here and a branch in Set, which returns true for a name it has no branch for.
bool SimMaintenance::IsKey(const std::string& k)
{
    static const char* const kKeys[] = {"param",
                                        "counter",
                                        "state-record",
                                        "printer-id",
                                        "card-extra",
                                        "cpu2-version",
                                        "version2",
                                        "device-data",
                                        "device-data-kind",
                                        "restart-seconds",
                                        "restart-command",
                                        "firmware-on-command",
                                        "fault-reject",
                                        "fault-error-after-restart",
                                        "fault-silent-after-restart",
                                        "fault-vanish"};
    for (const char* key : kKeys)
        if (k == key) return true;
    return false;
}

bool SimMaintenance::Set(PrinterState&, const std::string& key, const std::string& value, std::string& error)
{
    long n = 0;
    std::vector<uint8_t> bytes;
    // Both bounds are inclusive and the parsed number is left in n for the caller. Nothing is
    // stored on failure, so the old setting survives a bad value.
    auto number = [&](long lo, long hi) {
        if (!ParseNumber(value, n) || n < lo || n > hi) {
            error = "bad value for " + key;
            return false;
        }
        return true;
    };
    // The text must be consumed to its end, so "3s" is refused, and so is a negative time; an
    // empty text reads as 0.
    auto seconds = [&](double& out) {
        char* end = nullptr;
        const double d = std::strtod(value.c_str(), &end);
        if (!end || *end || d < 0) {
            error = "bad value for " + key;
            return false;
        }
        out = d;
        return true;
    };
    if (key == "param") { // "ADDR VALUE"
        // Splits at the first space: "0x0120 200" stores 200 at address 0x0120. The address must
        // fit 16 bits and the value one byte, as the memory map holds them.
        const size_t sp = value.find(' ');
        long addr = 0, v = 0;
        if (sp == std::string::npos || !ParseNumber(value.substr(0, sp), addr) ||
            !ParseNumber(value.substr(sp + 1), v) || addr < 0 || addr > 0xFFFF || v < 0 || v > 255) {
            error = "param takes ADDR VALUE";
            return false;
        }
        params[uint16_t(addr)] = uint8_t(v);
    } else if (key == "counter" || key == "state-record" || key == "device-data") {
        if (!ParseHexBytes(value, bytes)) {
            error = key + " takes hex bytes";
            return false;
        }
        (key == "counter" ? counterBytes : key == "state-record" ? stateRecord : deviceData) = bytes;
        // Rewinds the 0xE028 reader, so a newly set data block is served from its first byte
        // instead of from where the last one stopped.
        pieceAt_ = 0;
    } else if (key == "printer-id") {
        printerId = value;
    } else if (key == "card-extra") {
        if (!number(0, 1)) return false;
        cardExtra = n != 0;
    } else if (key == "cpu2-version") {
        cpu2Version = value;
    } else if (key == "version2") {
        version2 = value;
    } else if (key == "device-data-kind") {
        // Only the first character counts; an empty value or "0" means no device data.
        deviceDataKind = value.empty() || value == "0" ? 0 : value[0];
    } else if (key == "restart-seconds") {
        return seconds(restartSeconds);
    } else if (key == "restart-command") {
        if (!number(0, 1)) return false;
        restartCommand = n != 0;
    } else if (key == "firmware-on-command") {
        if (!number(0, 1)) return false;
        firmwareOnCommand = n != 0;
    } else if (key == "fault-reject") {
        if (!number(0, 1000000)) return false;
        // Compared with the running block count, which a restart does not reset: after 10 blocks,
        // a value of 12 refuses the second block from then.
        rejectBlock = n;
    } else if (key == "fault-error-after-restart") {
        if (!number(0, 0xFFFFFF)) return false;
        // Limited to 24 bits because the alert record has three bytes for the state.
        errorAfterRestart = uint32_t(n);
    } else if (key == "fault-silent-after-restart") {
        if (!number(0, 1)) return false;
        silentAfterRestart = n != 0;
    } else if (key == "fault-vanish") {
        return seconds(vanishSeconds);
    }
    return true;
}

// Needs at least one byte. False leaves r untouched and hands the bytes to the general parser;
// true means r is final, even when it only asks for more.
bool SimMaintenance::Claim(int model, bool bWifi, const uint8_t* p, size_t len, ParseResult& r) const
{
    // Must be tested before anything else: block data has no framing of its own and may well begin
    // with 0x00 or 0xA5, which the tests below would take for padding or a new frame.
    if (pendingData_ >= 0) {
        if (len < size_t(pendingData_)) {
            r.kind = ParseResult::NeedMore;
            return true;
        }
        r.kind = ParseResult::Complete;
        r.consumed = size_t(pendingData_);
        r.request.framing = Framing::Standard;
        r.request.flags = kDataPhase;
        // The data phase can be given this command outright, since Reply sets pendingData_ for
        // 0x8308 headers and no others.
        r.request.command = 0x8308;
        r.request.params.assign(p, p + pendingData_);
        return true;
    }
    if (NewerProtocolModel(model) && !bWifi && p[0] == 0x00) {
        size_t n = 0;
        while (n < len && p[n] == 0x00) ++n;
        // The whole run of zeros is consumed at once, so one stretch of padding in the buffer
        // makes one error and not one per byte.
        Error("zero padding of " + std::to_string(n) + " bytes to a newer-protocol printer");
        r.kind = ParseResult::Garbage;
        r.consumed = n;
        return true;
    }
    // With fewer than six bytes of a longer frame this declines, and the general parser finds the
    // frame incomplete as well, so the header is tried again when more has come.
    if (!TwoPhaseModel(model) || len < 6 || p[0] != 0xA5 || p[3] != 0x50) return false;
    const uint16_t command = uint16_t(p[4] << 8 | p[5]);
    const size_t declared = size_t(p[1] << 8 | p[2]);
    // A length of 3 covers just the flag byte and the command, so there is no data to wait for and
    // the frame is parsed the ordinary way.
    if (!TwoPhaseCommand(command) || declared <= 3) return false;
    // The header alone: the printer answers it before the data comes.
    r.kind = ParseResult::Complete;
    // The data stays in the stream. Reply must run on this header before the next Claim, because
    // it sets pendingData_; without that the data would be parsed as frames.
    r.consumed = 6;
    r.request.framing = Framing::Standard;
    r.request.flags = 0x50;
    r.request.command = command;
    // Reply reads the announced length from these bytes, as the request itself carries no
    // parameters yet.
    r.request.raw.assign(p, p + 6);
    return true;
}

// SimPrinter::Reply sends standard frames here only for these commands, so a command added to
// Payload must be listed too or it is never reached.
bool SimMaintenance::Handles(uint16_t c)
{
    switch (c) {
    case 0x8000:
    case 0x8001:
    case 0x8005:
    case 0x8008:
    case 0x800B:
    case 0x800E:
    case 0x8301:
    case 0x8305:
    case 0x8306:
    case 0x8307:
    case 0x8308:
    case 0x8400:
    case 0x8401:
    case 0x8405:
    case 0x8407:
    case 0x8408:
    case 0x8409:
    case 0x8702:
    case 0xE028:
    case 0xE032: return true;
    default: return false;
    }
}

// Covers 0x0301, which Payload never sees; 0xE032 has its own case there. A staged image makes the
// command work even with restartCommand off, and the request still gets its ordinary reply
// afterwards.
void SimMaintenance::RestartCommand(PrinterState& s, const Request& req)
{
    if ((restartCommand || staged_) && req.framing == Framing::Standard && req.command == 0x0301 &&
        req.params.size() == 1 && req.params[0] == 1)
        Restart(s);
}

void SimMaintenance::Error(const std::string& text) const
{
    errors.push_back(text);
    // Keeps the latest 64 entries by dropping the oldest, so the frame-errors figure in Summary
    // stops rising at 64.
    if (errors.size() > 64) errors.erase(errors.begin());
}

// Hands a restart over once and forgets it. Below zero means none is pending, so a restart of 0
// seconds is still reported.
bool SimMaintenance::TakeRestart(double& seconds)
{
    if (restartPending_ < 0) return false;
    seconds = restartPending_;
    restartPending_ = -1;
    return true;
}

// Ends the download as Restart does but leaves the version and taken_ alone, so the later restart
// still finds the image.
void SimMaintenance::Stage()
{
    staged_ = true;
    announced_ = false;
    prepared_ = 0;
    target_ = lastTarget_ = -1;
    pendingData_ = -1;
}

void SimMaintenance::Restart(PrinterState& s)
{
    ++restarts;
    staged_ = false;
    std::string v;
    // Only an image whose end the printer took is run after the restart.
    auto it = taken_.find(2);
    // An image without the header magic leaves the version as it was, although the printer
    // restarts all the same.
    if (it != taken_.end() && ImageVersion(it->second, v)) s.version = v;
    auto c2 = taken_.find(6);
    // This image has no magic to check, so its length is the one condition: at least 74 bytes.
    if (c2 != taken_.end() && c2->second.size() >= kCpu2VersionAt + kVersionLen)
        cpu2Version.assign(reinterpret_cast<const char*>(c2->second.data() + kCpu2VersionAt), kVersionLen);
    if (errorAfterRestart) {
        s.status[1] |= 0x02; // alert 0x0405 pending
        // A state of 0x012345 gives the record 01 01 23 45 00. Clearing the setting below makes
        // the fault fire on one restart only.
        s.alerts[0x0405] = {1, uint8_t(errorAfterRestart >> 16), uint8_t(errorAfterRestart >> 8),
                            uint8_t(errorAfterRestart), 0};
        errorAfterRestart = 0;
    }
    if (silentAfterRestart) {
        // Takes effect from the next request: the one that caused the restart has already passed
        // the silence test and is still answered.
        silent = true;
        silentAfterRestart = false;
    }
    // A vanish time replaces the normal duration for this restart alone. TakeRestart passes the
    // result on to the caller.
    restartPending_ = vanishSeconds > 0 ? vanishSeconds : restartSeconds;
    vanishSeconds = 0;
    announced_ = false;
    prepared_ = 0;
    // Forgetting the highest target lets the next download begin again at a low one without an
    // order error.
    target_ = lastTarget_ = -1;
    pendingData_ = -1;
}

// An empty result with reply left on still produces a bare frame as acknowledgement; a case that
// must stay unanswered clears reply.
std::vector<uint8_t> SimMaintenance::Payload(PrinterState& s, const Request& q, bool& reply)
{
    const auto& a = q.params;
    // Missing parameter bytes read as 0, so a short request cannot index past the end.
    auto at = [&](size_t i) -> uint8_t { return i < a.size() ? a[i] : 0; };
    std::vector<uint8_t> pl;
    switch (q.command) {
    case 0x8000:
        if (!stateRecord.empty()) return stateRecord;
        pl.assign(29, 0);
        // The counter is readable; device data and boot images as configured.
        if (CardModel(s.model)) {
            pl[3] = uint8_t(0x02 | (deviceDataKind ? 0x10 : 0));
            pl[5] = 0x08;
        } else {
            pl[19] = uint8_t(0x02 | (deviceDataKind ? 0x10 : 0));
            pl[20] = 0x08;
        }
        return pl;
    case 0x8001: return {0x01, 0x02};
    case 0x8005: return counterBytes;
    case 0x8008:
        pl.assign(printerId.begin(), printerId.end());
        // An empty id still needs one byte, as the next line writes bit 0 of the first. That bit
        // replaces the character's own: "V" (0x56) goes out as 0x57 when cardExtra is set.
        if (pl.empty()) pl.push_back(0);
        pl[0] = uint8_t(cardExtra ? (pl[0] | 1) : (pl[0] & ~1));
        return pl;
    case 0x800B: return std::vector<uint8_t>(cpu2Version.begin(), cpu2Version.end());
    case 0x800E: {
        // A length-prefixed first text, then the marker and the second version.
        const std::string first = "BANK1 " + s.version;
        // Only the first text has a length byte; the second runs to the end of the payload.
        // Version "1.00" makes the first text "BANK1 1.00" and the length 10.
        pl.push_back(uint8_t(first.size()));
        pl.insert(pl.end(), first.begin(), first.end());
        const std::string second = "VER2=" + version2;
        pl.insert(pl.end(), second.begin(), second.end());
        return pl;
    }
    // Takes a one-byte address where 0x8408 takes two, but both read the same map, so this form
    // reaches the first 256 addresses.
    case 0x8405: return {params.count(at(0)) ? params[at(0)] : uint8_t(0)};
    case 0x8407: params[at(0)] = at(1); return {};
    case 0x8408: {
        const uint16_t addr = uint16_t(at(0) << 8 | at(1));
        return {params.count(addr) ? params[addr] : uint8_t(0)};
    }
    case 0x8409: params[uint16_t(at(0) << 8 | at(1))] = at(2); return {};
    case 0x8702: return {0, 0, 0, uint8_t(deviceDataKind)};
    case 0xE028: {
        // With 1300 bytes and pieces of 512 the replies carry 512, 512 and 276 bytes, then
        // nothing. The position stays at the end until Set rewinds it.
        if (pieceAt_ >= deviceData.size()) return {};
        const size_t n = std::min(pieceSize, deviceData.size() - pieceAt_);
        pl.assign(deviceData.begin() + long(pieceAt_), deviceData.begin() + long(pieceAt_ + n));
        pieceAt_ += n;
        return pl;
    }
    case 0xE032:
        if (restartCommand || staged_) Restart(s);
        return {};

    // ---- older download ----
    case 0x8400:
        // The older announcement counts as refusable block 1. A refusal leaves announced_ and the
        // image collected so far unchanged.
        if (rejectBlock == 1) {
            rejectBlock = 0;
            reply = false;
            return {kRefusal};
        }
        announced_ = true;
        images[2].clear();
        return {};
    case 0x8301:
        // These blocks are never answered, whatever their flags, so errors in them show up only in
        // the recorded list.
        reply = false;
        if (q.flags != 0x40) Error("0x8301 with flags " + Hex16(q.flags) + ", not 0x40");
        if (!announced_) Error("0x8301 without 0x8400");
        if (a.size() > kImageBlockMax) Error("0x8301 block of " + std::to_string(a.size()) + " bytes");
        images[2].insert(images[2].end(), a.begin(), a.end());
        ++blocks;
        return {};
    case 0x8401:
        if (!announced_) Error("0x8401 without 0x8400");
        taken_[2] = images[2];
        if (firmwareOnCommand)
            Stage();
        else
            Restart(s);
        return {};

    // ---- newer download ----
    case 0x8305: {
        // The five preparations of a download, in this order.
        static const uint8_t kPrepare[kPrepareFrames][3] = {
            {0xFC, 26, 4}, {0xFC, 24, 160}, {0xFC, 25, 80}, {0xFC, 26, 2}, {0xFC, 26, 1}};
        // The index wraps after five, so a sixth preparation is compared with the first again. A
        // frame with wrong parameters is recorded and still counts as one step.
        const uint8_t* want = kPrepare[prepared_ % kPrepareFrames];
        if (a.size() != 3 || !std::equal(a.begin(), a.end(), want))
            Error("0x8305 preparation " + std::to_string(prepared_ % kPrepareFrames + 1) +
                  " with unexpected parameters");
        ++prepared_;
        return {};
    }
    case 0x8306: {
        const int t = at(0);
        // Targets may repeat or rise but not fall: 2 then 6 is fine, 3 then 2 is recorded.
        if (t < lastTarget_) Error("target " + std::to_string(t) + " after target " + std::to_string(lastTarget_));
        if (t <= 2 && prepared_ < kPrepareFrames) Error("target " + std::to_string(t) + " without preparation");
        if (t > 6 || t == 4 || t == 5) Error("unknown target " + std::to_string(t));
        target_ = t;
        lastTarget_ = std::max(lastTarget_, t);
        // Selecting a target again discards what it had received, so a repeated transfer does not
        // append to the old bytes.
        images[t].clear();
        return {};
    }
    case 0x8307: {
        if (target_ < 0) Error("0x8307 without a target");
        const int ended = target_;
        // Deselects the target, so further blocks need a new 0x8306. An end without a target
        // stores nothing and causes no restart.
        target_ = -1;
        if (ended >= 0) taken_[ended] = images[ended];
        // The printer restarts once its firmware image (or boot or second-processor image) is in.
        if (ended == 6 || (ended == 2 && !cardExtra) || ended == 3) {
            // Target 6 restarts at once even with firmwareOnCommand. With cardExtra set, target 2
            // does not get here and the restart waits for target 3 or 6.
            if (firmwareOnCommand && ended != 6)
                Stage();
            else
                Restart(s);
        }
        return {};
    }
    default: return {};
    }
}

std::vector<uint8_t> SimMaintenance::Reply(PrinterState& s, const Request& q)
{
    if (silent) return {};
    // Flag 0x40 asks for no reply; the command is carried out regardless.
    bool reply = q.flags != 0x40;
    if (q.command == 0x8308) {
        const bool dataPhase = q.flags == kDataPhase;
        // A 0x8308 request arrives in one of three shapes: a lone header cut off by Claim, the
        // bare data that follows it, or a whole frame holding both.
        const bool header = !dataPhase && q.raw.size() == 6 && TwoPhaseModel(s.model) && q.params.empty();
        if (q.flags != 0x50 && !dataPhase) Error("0x8308 with flags " + Hex16(q.flags) + ", not 0x50");
        if (target_ < 0 && !dataPhase) Error("0x8308 without a target");
        if (header) {
            // Counted at the header, so the data phase does not count the same block again.
            ++blocks;
            if (rejectBlock == blocks) {
                rejectBlock = 0;
                // pendingData_ stays at -1 after a refusal, so the next bytes are read as a new
                // frame and not as block data.
                return Frame(kRefusal, q.command, {});
            }
            // The announced length includes three bytes of flag and command: 01 03 is 259, so 256
            // bytes of data are expected.
            pendingData_ = long(size_t(q.raw[1] << 8 | q.raw[2]) - 3);
            dataTarget_ = target_;
            return Frame(0xA5, q.command, {});
        }
        const size_t maxBlock = target_ == 6 ? kCpu2BlockMax : kImageBlockMax;
        if (q.params.size() > maxBlock)
            Error("block of " + std::to_string(q.params.size()) + " bytes to target " + std::to_string(target_));
        if (dataPhase) {
            // Ends the data phase; while this is set, Claim would take the next frame for block
            // data.
            pendingData_ = -1;
            if (dataTarget_ >= 0)
                images[dataTarget_].insert(images[dataTarget_].end(), q.params.begin(), q.params.end());
            // Only the second processor's 64-byte blocks are answered after their data.
            return dataTarget_ == 6 ? Frame(0xA5, q.command, {}) : std::vector<uint8_t>{};
        }
        ++blocks;
        // Tested before the bytes are stored, so a refused block leaves no trace in the image and
        // can be sent again.
        if (rejectBlock == blocks) {
            rejectBlock = 0;
            return Frame(kRefusal, q.command, {});
        }
        if (target_ >= 0) images[target_].insert(images[target_].end(), q.params.begin(), q.params.end());
        return Frame(0xA5, q.command, {});
    }
    std::vector<uint8_t> pl = Payload(s, q, reply);
    if (!reply) {
        // The refusal from 0x8400 goes out although reply is off; here that only means the usual
        // 0xA5 frame is not wanted.
        if (pl.size() == 1 && pl[0] == kRefusal) return Frame(kRefusal, q.command, {});
        return {};
    }
    return Frame(0xA5, q.command, pl);
}

std::string SimMaintenance::Summary(const PrinterState& s) const
{
    std::string r = "ok version=" + s.version + " restarts=" + std::to_string(restarts) +
        " blocks=" + std::to_string(blocks) + " frame-errors=" + std::to_string(errors.size());
    // Lists what was received per target, ended or not, in ascending target order, for example "
    // image2=4096".
    for (const auto& [t, img] : images) r += " image" + std::to_string(t) + "=" + std::to_string(img.size());
    for (const auto& e : errors) r += " [" + e + "]";
    return r;
}

} // namespace vumo::sim
