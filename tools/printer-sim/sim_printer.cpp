// The simulated printer's protocol side: parsing of requests and building of replies.
#include "tools/printer-sim/sim_printer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace vumo::sim {
namespace {

// Turns the byte stream from a client into requests and builds the reply bytes, for three
// framings: standard frames, Spc frames and Wi-Fi envelopes. Parse looks at the front of the
// buffer and reports one unit and how much it consumed; Reply then passes a request to the
// maintenance module or to the builder for its framing. Replies are built from state, which Set
// and SetAlert fill, so a setting shows in the next reply that reads it. The busy counter is
// shared by the status replies of the three framings and falls by one with each that reports it.
uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
// Spc frames put the low byte first, unlike the standard and Wi-Fi frames: 05 40 is command
// 0x4005.
uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[1] << 8 | p[0]);
}

void PutBe16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

// A standard response: A5, length (payload + 3), the flag byte and the command as echo.
std::vector<uint8_t> WrapStandard(uint8_t flags, uint16_t command, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> r;
    r.reserve(payload.size() + 6);
    // The header is six bytes and the length leaves out the first three, so a payload of 33 bytes
    // is announced as 00 24.
    r.push_back(0xA5);
    PutBe16(r, uint16_t(payload.size() + 3));
    r.push_back(flags);
    PutBe16(r, command);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

void AppendItem(std::vector<uint8_t>& v, uint8_t type, uint16_t id, const std::vector<uint8_t>& data)
{
    // The caller has already written this item's type byte (as the previous item's last byte).
    (void)type;
    // The length is a single byte, so an item can describe at most 255 bytes of data.
    PutBe16(v, id);
    v.push_back(uint8_t(data.size()));
    v.insert(v.end(), data.begin(), data.end());
}

// Items reply: envelope, command, then the items chained by their "next type" bytes.
std::vector<uint8_t> ItemsReply(uint16_t command, const std::vector<WifiItem>& items)
{
    // Replies end the envelope with 0x01 where Parse expects 0x00 in a request; the rest of it is
    // the same.
    std::vector<uint8_t> r = {0x00, 0x09, 0x80, 0x01};
    PutBe16(r, command);
    for (const auto& it : items) {
        r.push_back(it.type);
        AppendItem(r, it.type, it.id, it.data);
    }
    // Closes the chain by standing where the next type byte would be, so a reply without items is
    // the envelope, the command and this byte.
    r.push_back(0xFF);
    return r;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

// Selects a wholly different framing in Parse and also keeps these models away from the
// maintenance claim.
bool IsSpcModel(int model)
{
    return model == 39 || model == 71;
}
// Gives the default for state.wifi when the model is set; Parse goes by state.wifi, which can be
// changed on its own.
bool IsWifiModel(int model)
{
    return model == 68 || model == 69 || model == 77 || model == 78;
}

// No length may be below 10, the size of the fixed part that SpcReply writes and subtracts.
// Command 1 and 0xC003 also need room for the fields placed at fixed offsets, the furthest being
// byte 53 for model 71.
uint32_t SpcReplyLength(int model, uint16_t command)
{
    const bool m71 = model == 71;
    switch (command) {
    case 1: return m71 ? 77 : 51;
    case 2: return m71 ? 113 : 111;
    case 3: return m71 ? 10 : 58;
    case 4: return m71 ? 72 : 71;
    case 5: return m71 ? 14 : 10;
    case 6: return m71 ? 18 : 10;
    case 7: return m71 ? 19 : 10;
    case 8: return m71 ? 54 : 10;
    case 0x4005: return 12;
    case 0x400E: return m71 ? 266 : 10;
    case 0x8003: return m71 ? 10 : 33;
    case 0xC003: return 48;
    default: return 10;
    }
}

// These bytes follow the reply proper and are not included in the length it announces.
uint32_t SpcSecondBlock(int model, uint16_t command)
{
    if (command != 0x4005) return 0;
    return model == 71 ? 1728 : 1550;
}

// Resets the Wi-Fi flag to the model's default, so a "wifi" setting has to come after "model" to
// last.
void SimPrinter::SetModel(int model)
{
    state.model = model;
    state.wifi = IsWifiModel(model);
}

// Holds no partial input between calls: the caller drops the consumed bytes and calls again, or
// keeps them and adds more when the unit is incomplete.
ParseResult SimPrinter::Parse(const uint8_t* p, size_t len) const
{
    ParseResult r;
    if (len == 0) return r;
    // Goes first because the data of a two-phase block could look like padding or a frame to the
    // code below.
    if (!IsSpcModel(state.model) && maint.Claim(state.model, state.wifi, p, len, r)) return r;

    if (IsSpcModel(state.model)) {
        if (len < 4) return r;
        // Counts the parameters only, without the four header bytes: 01 00 02 00 AA BB is command
        // 1 with two parameters, six bytes in all.
        const size_t n = Le16(p + 2);
        if (len < 4 + n) return r;
        r.kind = ParseResult::Complete;
        r.consumed = 4 + n;
        r.request.framing = Framing::Spc;
        r.request.command = Le16(p);
        r.request.params.assign(p + 4, p + 4 + n);
        r.request.raw.assign(p, p + r.consumed);
        return r;
    }

    // Padding of 64-byte aligned frames (and stray zeros) between standard frames.
    size_t skip = 0;
    // Not done for Wi-Fi, where a zero byte opens the envelope and skipping it would destroy the
    // frame.
    if (!state.wifi) {
        while (skip < len && p[skip] == 0x00) ++skip;
        if (skip > 0) {
            r.kind = ParseResult::Padding;
            r.consumed = skip;
            return r;
        }
    }

    // Accepted with the Wi-Fi flag set too, which the pass-through relies on: WifiReply runs Parse
    // on the carried frame.
    if (p[0] == 0xA5) {
        if (len < 3) return r;
        // Counts what follows the length field. A5 00 05 50 84 07 10 2A has length 5, so eight
        // bytes are consumed, leaving command 0x8407 with parameters 10 2A.
        const size_t n = Be16(p + 1);
        if (len < 3 + n) return r;
        r.kind = ParseResult::Complete;
        r.consumed = 3 + n;
        Request& q = r.request;
        q.framing = Framing::Standard;
        // A frame too short to hold the flags or the command is still complete; the absent fields
        // read as 0.
        q.flags = n >= 1 ? p[3] : 0;
        q.command = n >= 3 ? Be16(p + 4) : 0;
        if (n > 3) q.params.assign(p + 6, p + 3 + n);
        q.raw.assign(p, p + r.consumed);
        return r;
    }

    if (state.wifi && p[0] == 0x00) {
        static const uint8_t kEnv[4] = {0x00, 0x09, 0x80, 0x00};
        // Compares as many bytes as have arrived, so a wrong start is rejected without waiting for
        // the rest. One byte is dropped, and the search for an envelope resumes at the next.
        for (size_t i = 0; i < 4 && i < len; ++i)
            if (p[i] != kEnv[i]) {
                r.kind = ParseResult::Garbage;
                r.consumed = 1;
                return r;
            }
        // Four envelope bytes, two command bytes and at least one type byte or end mark.
        if (len < 7) return r;
        // Filled apart from r and moved over at the end, so an incomplete envelope does not hand
        // out half a request.
        Request q;
        q.framing = Framing::Wifi;
        q.command = Be16(p + 4);
        size_t pos = 6;
        // Each item is a type byte, a two-byte id, a length byte and the data, so the position
        // moves by 4 plus the length. Bounds are tested before each read, and a cut-off item means
        // waiting for more.
        for (;;) {
            if (pos >= len) return r;
            const uint8_t type = p[pos];
            if (type == 0xFF) {
                ++pos;
                break;
            }
            if (pos + 4 > len) return r;
            const size_t l = p[pos + 3];
            if (pos + 4 + l > len) return r;
            q.items.push_back({type, Be16(p + pos + 1), std::vector<uint8_t>(p + pos + 4, p + pos + 4 + l)});
            pos += 4 + l;
        }
        // What follows the items has no general length field, so its size depends on the command:
        // a standard frame for 0x0000, three bytes for 0x0101, nothing otherwise.
        size_t dataLen = 0;
        if (q.command == 0x0000) {
            if (pos + 3 > len) return r;
            if (p[pos] != 0xA5) {
                dataLen = 0; // a pass-through without a frame: nothing to carry
            } else {
                // Takes the size from the carried frame's own header, for example 3 + 5 = 8 bytes
                // when it announces 5.
                dataLen = 3 + Be16(p + pos + 1);
            }
        } else if (q.command == 0x0101) {
            dataLen = 3;
        }
        if (pos + dataLen > len) return r;
        q.data.assign(p + pos, p + pos + dataLen);
        pos += dataLen;
        q.raw.assign(p, p + pos);
        r.kind = ParseResult::Complete;
        r.consumed = pos;
        r.request = std::move(q);
        return r;
    }

    r.kind = ParseResult::Garbage;
    // Drops a single byte, so a frame that starts right after a stray one is still found.
    r.consumed = 1;
    return r;
}

// An entry looks like "0x0301:01", or "0x0400" without parameters; Wi-Fi commands get the prefix
// "w".
void SimPrinter::Record(const char* prefix, uint16_t command, const std::vector<uint8_t>& params)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s0x%04X", prefix, command);
    std::string e = buf;
    if (!params.empty()) {
        e += ':';
        for (uint8_t b : params) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            e += buf;
        }
    }
    history.push_back(e);
    // Removes the oldest 1024 entries in one go, so the costly shift of the vector happens once in
    // 1024 calls and not each time.
    if (history.size() > 4096) history.erase(history.begin(), history.begin() + 1024);
}

std::vector<uint8_t> SimPrinter::Reply(const Request& req)
{
    // Comes before everything else, so a silenced printer neither carries out nor records a
    // request.
    if (maint.silent) return {};
    // Runs before the reply is built, so a restart that brings a new version already shows in what
    // is built next.
    maint.RestartCommand(state, req);
    if (req.framing == Framing::Standard && SimMaintenance::Handles(req.command)) {
        // Image blocks are recorded without their data, which would otherwise flood the history
        // with up to tens of kilobytes per entry.
        Record("", req.command, req.command == 0x8308 || req.command == 0x8301 ? std::vector<uint8_t>{} : req.params);
        return maint.Reply(state, req);
    }
    switch (req.framing) {
    case Framing::Standard: return StandardReply(req);
    case Framing::Spc: return SpcReply(req);
    case Framing::Wifi: return WifiReply(req);
    }
    return {};
}

std::vector<uint8_t> SimPrinter::StandardPayload(uint16_t command, const std::vector<uint8_t>& params)
{
    auto& s = state;
    std::vector<uint8_t> pl;
    switch (command) {
    case 0x0400:
        // The configured bytes come first, then the paper path's changes, and busy is added last
        // so its bits are present whatever came before.
        pl.assign(s.status, s.status + 3);
        ApplyPaperPathStatus(s, pl);
        if (s.busyReplies > 0) {
            pl[0] |= 0x81;
            // Counts replies, not time: a setting of 3 makes the next three status replies busy.
            --s.busyReplies;
        }
        break;
    case 0x0403:
    case 0x0405:
    case 0x0406:
    case 0x0407:
    case 0x0408:
    case 0x040A: {
        auto it = s.alerts.find(command);
        // When the paper path supplies the alert, the configured record is not looked at. With
        // neither, five zero bytes go out, the length of a record without detail.
        if (PaperPathAlert(s, command, pl)) break;
        if (it != s.alerts.end())
            pl = it->second;
        else
            pl = {0, 0, 0, 0, 0};
        break;
    }
    case 0x040C: pl = {0, 0, s.maint040C, 0}; break;
    case 0x0503:
        // One count byte, then four bytes per job: a zero, the id high byte first, and the state.
        // Two jobs make nine bytes.
        pl.push_back(uint8_t(s.jobs.size()));
        for (auto& [id, st] : s.jobs) {
            pl.push_back(0);
            PutBe16(pl, id);
            pl.push_back(st);
        }
        break;
    case 0x0100:
        pl.assign(33, 0);
        // The fixed part stays 33 bytes with the model first; the two texts follow it, each behind
        // its own length byte, so "1.00" is sent as 04 31 2E 30 30.
        pl[0] = uint8_t(s.model);
        pl.push_back(uint8_t(s.info.size()));
        pl.insert(pl.end(), s.info.begin(), s.info.end());
        pl.push_back(uint8_t(s.version.size()));
        pl.insert(pl.end(), s.version.begin(), s.version.end());
        break;
    case 0x8009: pl = {0, 0, s.region}; break;
    default: // 0x0301, 0xE0xx and anything else: accepted, nothing to report
        OnPaperPathCommand(s, command, params);
        break;
    }
    (void)params;
    return pl;
}

std::vector<uint8_t> SimPrinter::StandardReply(const Request& req)
{
    Record("", req.command, req.params);
    RecordFrame(frames, req.raw);
    auto pl = StandardPayload(req.command, req.params);
    // Tested after the payload is built, so a command without a reply still has its effects, the
    // busy countdown included.
    if (req.flags == 0x40) return {};
    // With echo off the flag and command bytes are zero, while the length and payload stay
    // correct.
    return state.echo ? WrapStandard(req.flags, req.command, pl) : WrapStandard(0, 0, pl);
}

std::vector<uint8_t> SimPrinter::SpcReply(const Request& req)
{
    Record("", req.command, req.params);
    auto& s = state;
    const uint32_t total = SpcReplyLength(s.model, req.command);
    // Starts zero-filled, so positions not written below read as 0.
    std::vector<uint8_t> r(total, 0);
    r[1] = s.spcStatus1;
    r[2] = uint8_t(s.spcState >> 8);
    r[3] = uint8_t(s.spcState);
    r[7] = s.spcStatus2;
    // Leaves out the ten-byte fixed part: a total of 77 announces 67, sent low byte first as 43
    // 00, while the state word above goes high byte first.
    const uint16_t pl = uint16_t(total - 10);
    r[8] = uint8_t(pl);
    r[9] = uint8_t(pl >> 8);
    if (req.command == 1) {
        const bool m71 = s.model == 71;
        r[10 + (m71 ? 35 : 32)] = s.spcBank1;
        r[10 + (m71 ? 43 : 39)] = s.spcBank2;
        // The counter occupies bytes 14 to 17, lowest byte first: 0x0102 is sent as 02 01 00 00.
        for (int i = 0; i < 4; ++i) r[10 + 4 + i] = uint8_t(s.spcCounter >> (8 * i));
        // A busy reply: the first busy indicator says the printer is working.
        if (s.busyReplies > 0) {
            // Replaces the configured first status byte for this reply only; the setting returns
            // once the counter reaches zero.
            r[1] = 0x21;
            --s.busyReplies;
        }
    } else if (req.command == 0xC003) {
        r[10 + 34] = s.spcVersion[0];
        r[10 + 35] = s.spcVersion[1];
    }
    const uint32_t second = SpcSecondBlock(s.model, req.command);
    // A counting pattern that wraps after 255, so the block is the same on each request and a
    // shifted or missing byte is easy to spot.
    for (uint32_t i = 0; i < second; ++i) r.push_back(uint8_t(i));
    return r;
}

std::vector<uint8_t> SimPrinter::WifiReply(const Request& req)
{
    auto& s = state;
    // The item data is left out of the history, so the code sent with 0x0601 does not appear
    // there.
    Record("w", req.command, {});
    switch (req.command) {
    case 0x0000: {
        // Pass-through: the carried standard frame is answered as on a direct link.
        std::vector<uint8_t> r = {0x00, 0x09, 0x80, 0x01, 0x00, 0x00, 0xFF};
        auto inner = Parse(req.data.data(), req.data.size());
        // Anything but one complete standard frame gets the bare envelope. Refusing other framings
        // also keeps an envelope inside an envelope from being answered.
        if (inner.kind != ParseResult::Complete || inner.request.framing != Framing::Standard) return r;
        auto std = StandardReply(inner.request);
        // A carried frame that wants no reply still gets the envelope, as the Wi-Fi request itself
        // is answered.
        if (std.empty()) return r;
        r.insert(r.end(), std.begin(), std.end());
        return r;
    }
    case 0x0101: {
        std::vector<WifiItem> items;
        // The wanted id is in the second and third of the three trailing bytes. An id not known
        // here gives a reply without items.
        const uint16_t id = req.data.size() >= 3 ? Be16(&req.data[1]) : 0;
        if (id == 0x0105)
            items.push_back({7, 0x0105, Bytes(s.wifiVersion)});
        else if (id == 0x0101)
            items.push_back({7, 0x0101, Bytes(s.info)});
        return ItemsReply(req.command, items);
    }
    case 0x0302: {
        char hex[8];
        // Sent as text, four upper-case digits: 0x1A becomes "001A".
        std::snprintf(hex, sizeof hex, "%04X", unsigned(s.wifiStatus));
        std::vector<uint8_t> st(s.status, s.status + 3);
        // Same steps in the same order as command 0x0400, so both ways of asking show one printer
        // status; a fourth zero byte is added for the item.
        ApplyPaperPathStatus(s, st);
        if (s.busyReplies > 0) {
            st[0] |= 0x81;
            --s.busyReplies;
        }
        st.push_back(0);
        std::vector<WifiItem> items = {
            {3, 0x0303, st},
            {1, 0x0304, {s.wifiState}},
            {7, 0x0306, Bytes(hex)},
        };
        return ItemsReply(req.command, items);
    }
    case 0x0601: {
        std::string user, code;
        for (auto& it : req.items) {
            // An absent item counts as an empty text, and of repeated items the last one wins.
            if (it.id == 0x0110) user.assign(it.data.begin(), it.data.end());
            if (it.id == 0x0111) code.assign(it.data.begin(), it.data.end());
        }
        // The outcome is visible only here: the reply is the same for a right and a wrong login.
        s.authSeen = (user == s.authUser && code == s.authCode) ? "ok" : "bad";
        return ItemsReply(req.command, {});
    }
    default: return ItemsReply(req.command, {});
    }
}

bool ParseNumber(const std::string& text, long& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8. Text left over after the number
    // makes it fail, and a number too large is clamped, which the callers' range tests then
    // reject.
    out = std::strtol(text.c_str(), &end, 0);
    return end && *end == 0;
}

// Separators are dropped before pairing, so "1 2" is the single byte 0x12 and "A 1B" fails for its
// odd digit count. Empty text succeeds with no bytes.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

bool SimPrinter::Set(const std::string& key, const std::string& value, std::string& error)
{
    if (SimMaintenance::IsKey(key)) return maint.Set(state, key, value, error);
    auto& s = state;
    long n = 0;
    std::vector<uint8_t> bytes;
    // Leaves the value in n, with both bounds allowed. Branches store it only after this succeeds,
    // so a bad value changes nothing.
    auto number = [&](long lo, long hi) {
        if (!ParseNumber(value, n) || n < lo || n > hi) {
            error = "bad value for " + key;
            return false;
        }
        return true;
    };
    if (key == "status") {
        if (!ParseHexBytes(value, bytes) || bytes.size() != 3) {
            error = "status takes three hex bytes";
            return false;
        }
        for (int i = 0; i < 3; ++i) s.status[i] = bytes[i];
    } else if (key == "model") {
        if (!number(1, 255)) return false;
        // Also resets the Wi-Fi flag, see SetModel.
        SetModel(int(n));
    } else if (key == "wifi") {
        if (!number(0, 1)) return false;
        s.wifi = n != 0;
    } else if (key == "echo") {
        if (!number(0, 1)) return false;
        s.echo = n != 0;
    } else if (key == "busy") {
        if (!number(0, 1000000)) return false;
        s.busyReplies = int(n);
    } else if (key == "region") {
        if (!number(0, 255)) return false;
        s.region = uint8_t(n);
    } else if (key == "maint") {
        if (!number(0, 255)) return false;
        s.maint040C = uint8_t(n);
    } else if (key == "version") {
        s.version = value;
    } else if (key == "info") {
        s.info = value;
    } else if (key == "spc-state") {
        if (!number(0, 0xFFFF)) return false;
        s.spcState = uint16_t(n);
    } else if (key == "spc-status1" || key == "spc-status2" || key == "spc-bank1" || key == "spc-bank2") {
        if (!number(0, 255)) return false;
        uint8_t* f = key == "spc-status1" ? &s.spcStatus1
            : key == "spc-status2"        ? &s.spcStatus2
            : key == "spc-bank1"          ? &s.spcBank1
                                          : &s.spcBank2;
        *f = uint8_t(n);
    } else if (key == "spc-counter") {
        // The upper bound fits a long of 32 bits, so the test works the same where long is that
        // small.
        if (!number(0, 0x7FFFFFFF)) return false;
        s.spcCounter = uint32_t(n);
    } else if (key == "spc-version") {
        if (!ParseHexBytes(value, bytes) || bytes.size() != 2) {
            error = "spc-version takes two hex bytes";
            return false;
        }
        s.spcVersion[0] = bytes[0];
        s.spcVersion[1] = bytes[1];
    } else if (key == "wifi-state") {
        if (!number(0, 255)) return false;
        s.wifiState = uint8_t(n);
    } else if (key == "wifi-status") {
        if (!number(0, 0xFFFF)) return false;
        s.wifiStatus = uint16_t(n);
    } else if (key == "wifi-version") {
        s.wifiVersion = value;
    } else if (key == "auth-user") {
        s.authUser = value;
    } else if (key == "auth-code") {
        s.authCode = value;
    } else if (IsPaperPathKey(key)) {
        return SetPaperPath(s, key, value, error);
    } else {
        error = "unknown key " + key;
        return false;
    }
    return true;
}

// Writes only the alert record; the status bit that announces an alert is not touched and has to
// be set with "status".
bool SimPrinter::SetAlert(const std::vector<std::string>& a, std::string& error)
{
    long cmd = 0, st = 0;
    if (a.size() < 2 || !ParseNumber(a[0], cmd) || cmd < 0x0403 || cmd > 0x040A) {
        error = "usage: alert CMD STATE [panel L | text TEXT | errnum HHHH] | alert CMD raw HEX | alert CMD none";
        return false;
    }
    auto& rec = state.alerts[uint16_t(cmd)];
    if (a[1] == "none") {
        state.alerts.erase(uint16_t(cmd));
        return true;
    }
    if (a[1] == "raw") {
        std::string hex;
        // Joins the remaining words, so the bytes may be given with or without spaces between
        // them.
        for (size_t i = 2; i < a.size(); ++i) hex += a[i];
        if (!ParseHexBytes(hex, rec)) {
            error = "bad hex";
            return false;
        }
        return true;
    }
    if (!ParseNumber(a[1], st) || st < 0 || st > 0xFFFFFF) {
        error = "bad alert state";
        return false;
    }
    // State 0x010203 is stored as 01 01 02 03 00; the last byte is the length of the detail, 0
    // until one is added below.
    rec = {1, uint8_t(st >> 16), uint8_t(st >> 8), uint8_t(st), 0};
    if (a.size() >= 4) {
        std::string arg;
        // Puts the words back together with single spaces, so a text may contain several words.
        for (size_t i = 3; i < a.size(); ++i) arg += (i > 3 ? " " : "") + a[i];
        if (a[2] == "panel") {
            rec[4] = 1;
            rec.push_back(uint8_t(arg[0]));
        } else if (a[2] == "text") {
            // The text is always ten characters, padded with spaces or cut, so the length byte
            // below can be a constant.
            arg.resize(10, ' ');
            rec[4] = 10;
            rec.insert(rec.end(), arg.begin(), arg.end());
        } else if (a[2] == "errnum") {
            // The characters are kept as typed, so "1234" gives the length 4 and then 31 32 33 34.
            rec[4] = uint8_t(arg.size());
            rec.insert(rec.end(), arg.begin(), arg.end());
        } else {
            error = "unknown alert detail " + a[2];
            return false;
        }
    }
    return true;
}

} // namespace vumo::sim
