// The printers of `vumoctl list` and `vumoctl watch`: finding them, polling one, mapping its
// state to the printing system's keywords, the JSON line, the table and the watcher threads.
#include "tools/vumoctl/printer_watch.h"

#include "errors/message_tables.h"
#include "errors/model_groups.h"
#include "errors/plain_error_text.h"
#include "errors/text_translator.h"
#include "link/cmd_codes.h"
#include "link/kal_cmd.h"
#include "link/model_catalogue.h"
#include "link/usb_link.h"
#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/status_look.h"
#include "tools/vumoctl/watch_json.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace vumoctl::watch {

using namespace vumo::link;

namespace {

constexpr int kDefaultPort = 9100;
constexpr int kAltPort = 54321;
constexpr DWORD kBareAddressModel = 50; // as every command takes a bare address

bool ParseDecimal(const std::string& text, long lo, long hi, long& out)
{
    if (text.empty() || text.size() > 9) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool IsIpv4(const std::string& host)
{
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find('.', start);
        const std::string part = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long v = 0;
        if (part.size() > 3 || !ParseDecimal(part, 0, 255, v)) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A clock whose waits return at once. The poll never relinks or waits for a busy printer:
// with the owner's cancel flag raised every relink gives up at its first look, and the
// link's own waits between a close and a reopen are not needed for a one-shot poll.
class NoWaitClock final : public vumo::platform::IClock {
public:
    uint64_t NowMs() override { return vumo::platform::SystemClock().NowMs(); }
    void SleepMs(uint32_t) override { }
    vumo::platform::WallTime LocalNow() override { return vumo::platform::SystemClock().LocalNow(); }
};

// The catalogue row of a code as the model's table holds it (the plain headline's lookup).
const vumo::errors::ErrorMessageRow* CatalogueRow(DWORD model, DWORD code)
{
    using namespace vumo::errors;
    if (code == 0) return nullptr;
    const MessageTable table = SelectMessageTable(model, IsModelIn(vumo::errors::kCardModels, model));
    return FindErrorRow(table, AdjustPlainErrorCode(model, code, vumo::errors::kJamBit28Models), true);
}

// The words of a text, lower case ("off-line" stays one word).
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    for (char c : text + " ") {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || (c == '-' && !w.empty())) {
            w += char(std::tolower(u));
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    return words;
}

// The keyword one part of a catalogue text names ("" when it names no condition we know).
// The first rule that applies decides, so a jam door that is open is a door, not a jam.
std::string ConditionKeyword(const std::string& part)
{
    const std::vector<std::string> w = Words(part);
    std::string lower;
    for (const auto& x : w) lower += x + " ";
    const auto has = [&](std::initializer_list<const char*> any) {
        for (const auto& x : w)
            for (const char* a : any)
                if (x == a) return true;
        return false;
    };
    const auto contains = [&](const char* text) { return lower.find(text) != std::string::npos; };
    const bool ribbon = has({"ribbon", "ribbons", "rbn"});
    const bool mismatch = has({"mismatch", "unmatch", "match", "correct", "type", "size", "support"});

    if (has({"door"}) && has({"open", "close"})) return "door-open-error";
    if (has({"cover"}) && has({"open", "close"})) return "cover-open-error";
    if (contains("jam") && !contains("jam door") && !contains("removed successfully")) return "media-jam-error";
    if (has({"rejected"})) {
        if (has({"full"})) return "output-area-full-error";
        if (has({"missing"})) return "output-tray-missing-error";
        return "";
    }
    const bool tray = has({"tray"}) || (has({"box"}) && has({"paper"})) || (has({"cassette"}) && !ribbon);
    if (tray && !contains("query")) {
        if (mismatch) return "media-needed-error";
        if (has({"missing"}) || contains("put in the")) return "input-tray-missing";
    }
    if (ribbon) {
        // A ribbon that is out, missing or does not fit; not its sensors, its chip or a
        // ribbon just put in.
        if (has({"sensor", "sensors", "calibrated", "calibration", "ic", "inserted", "authenticated", "correction"}))
            return "";
        return "marker-supply-empty-error";
    }
    if (has({"paper", "papers", "card", "media", "roll"}) && !contains("query")) {
        if (has({"out", "empty", "low", "end-mark", "no"})) return "media-empty-error";
        if (mismatch || has({"ready"})) return "media-needed-error";
    }
    if (has({"off-line", "offline"})) return "offline-report";
    if ((has({"mode"}) && has({"mobile", "standalone"})) || contains("printer is locked")) return "paused";
    return "";
}

// The keywords a catalogue text names: each part ("Cover open/Ribbon missing.") by itself.
std::vector<std::string> TextKeywords(const char* text)
{
    std::vector<std::string> out;
    if (!text) return out;
    std::string t = text;
    size_t start = 0;
    for (;;) {
        const size_t slash = t.find('/', start);
        const std::string k = ConditionKeyword(t.substr(start, slash == std::string::npos ? slash : slash - start));
        if (!k.empty() && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

// The failure bytes of the link and the command layer (0x10 and 0x20 are its successes).
bool IsLinkFailure(DWORD code)
{
    return code >= 0x13 && code <= 0x61 && code != KAL_OK;
}

std::string Hex8(DWORD v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(v));
    return buf;
}

} // namespace

// ---- Where printers are ---------------------------------------------------------------------

std::string Target::Label() const
{
    if (kind == Kind::Network) return address;
    const size_t slash = address.find_last_of('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

bool ParseAddress(const std::string& text, Target& out, std::string& error)
{
    std::string rest = text;
    long model = kBareAddressModel, port = -1;
    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        if (!ParseDecimal(rest.substr(slash + 1), MODEL_FIRST, MODEL_LAST, model)) {
            error = "the model after '/' must be a model number from 1 to 82: " + text;
            return false;
        }
        rest.resize(slash);
    }
    if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        if (!ParseDecimal(rest.substr(colon + 1), 1, 65535, port)) {
            error = "the port after ':' must be 1 to 65535: " + text;
            return false;
        }
        rest.resize(colon);
    }
    if (!IsIpv4(rest)) {
        error = "not an IPv4 address (HOST[:PORT][/MODEL]): " + text;
        return false;
    }
    if (port < 0) port = UsesAltTcpPort(DWORD(model)) ? kAltPort : kDefaultPort;
    out.kind = Kind::Network;
    out.address = rest + ":" + std::to_string(port);
    out.model = DWORD(model);
    return true;
}

std::vector<Target> ParseAddressList(const std::string& text, std::vector<std::string>& errors)
{
    std::vector<Target> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        Target t;
        std::string error;
        if (ParseAddress(line, t, error))
            out.push_back(t);
        else
            errors.push_back("line " + std::to_string(number) + ": " + error);
    }
    return out;
}

std::vector<Target> ListUsbPrinters(vumo::platform::IDeviceEnum& devices, std::vector<std::string>* unknown)
{
    std::vector<vumo::platform::DeviceInterfaceSlot> slots;
    std::vector<Target> out;
    if (devices.ListPrinterInterfaces(vumo::platform::ENUM_PRESENT, vumo::platform::ENUM_MAX_INTERFACES, slots) != 0)
        return out;
    for (const auto& s : slots) {
        if (!s.listed || s.path.empty()) continue;
        WORD vid = 0, pid = 0;
        const DWORD model = ReadVidPidFromPath(s.instanceId.c_str(), vid, pid) ? FindModelByVidPid(vid, pid) : 0;
        if (model == 0) {
            if (unknown) unknown->push_back(s.instanceId);
            continue;
        }
        out.emplace_back(Kind::Usb, s.path, model, s.serial, s.portPath);
    }
    return out;
}

// ---- One poll -------------------------------------------------------------------------------

const char* StateName(State state)
{
    switch (state) {
    case State::Ready: return "ready";
    case State::Printing: return "printing";
    case State::Busy: return "busy";
    case State::Error: return "error";
    case State::Gone: return "gone";
    case State::Unknown: return "unknown";
    }
    return "unknown";
}

const char* FailureSourceName(FailureSource source)
{
    switch (source) {
    case FailureSource::None: return "";
    case FailureSource::DeviceFile: return "errno";
    case FailureSource::Socket: return "socket";
    case FailureSource::Link: return "link";
    }
    return "";
}

const char* FailureReason(FailureSource source, DWORD code)
{
    switch (source) {
    case FailureSource::DeviceFile:
        switch (code) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return "no-such-device";
        case EBUSY: return "in-use";
        case EACCES:
        case EPERM: return "denied";
        default: return "failed";
        }
    case FailureSource::Socket:
        switch (code) {
        case vumo::platform::kSockConnRefused: return "refused";
        case vumo::platform::kSockWouldBlock:
        case vumo::platform::kSockTimedOut: return "timed-out";
        case vumo::platform::kSockHostNotFound:
        case 10065:                       // host unreachable
        case 10051:                       // network unreachable
        case 10050: return "unreachable"; // network down
        default: return "failed";
        }
    case FailureSource::Link:
        switch (code) {
        case LINK_W_INCOMPLETE:
        case LINK_W_NOTHING:
        case LINK_W_PARTIAL:
        case LINK_R_INCOMPLETE:
        case LINK_R_NOTHING:
        case LINK_R_SHORT: return "timed-out";
        case LINK_W_NOT_OPEN:
        case LINK_W_SOCKET:
        case LINK_R_NOT_OPEN:
        case LINK_R_SOCKET:
        case LINK_NO_HANDLE: return "closed";
        default: return "garbled"; // a reply that cannot be a reply: bad lead, short, CRC
        }
    case FailureSource::None: break;
    }
    return "failed";
}

Reading PollPrinter(const Target& target, const PollOptions& options)
{
    static NoWaitClock clock;
    uint32_t dwOpenError = 0, dwConnectError = 0;
    LinkServices services;
    services.clock = &clock;
    // Every frame goes out through a device file or socket that lets no effect frame pass.
    services.deviceFiles = [&dwOpenError, &options] {
        return LookOnlyDeviceFile(options.deviceFiles ? options.deviceFiles() : vumo::platform::CreateDeviceFile(),
                                  dwOpenError);
    };
    services.tcpSockets = [&dwConnectError, &options] {
        return LookOnlySocket(options.tcpSockets ? options.tcpSockets() : vumo::platform::CreateTcpSocket(),
                              dwConnectError);
    };
    Reading r;
    std::unique_ptr<CUsbLink> link;
    const DWORD dwOpen =
        OpenCommandLink(target.address, target.kind == Kind::Usb, services, options.timeoutMs, true, link);
    if (dwOpen != 0) {
        // The device file is there but another program has it open (the print system's
        // driver takes one opener at a time): the printer is in use.
        if (target.kind == Kind::Usb && dwOpenError == EBUSY) {
            r.state = State::Busy;
            r.inUse = true;
            return r;
        }
        if (target.kind == Kind::Network) {
            r.source = FailureSource::Socket;
            r.code = dwConnectError ? dwConnectError : dwOpen;
        } else {
            r.source = FailureSource::DeviceFile;
            r.code = dwOpenError ? dwOpenError : dwOpen;
        }
        return r;
    }
    if (target.model) link->m_dwModelSN = target.model;
    const DWORD model = link->m_dwModelSN;
    BYTE bCancel = 1, bRelinked = 0; // raised: a relink gives up at once
    CKalCmd kal(link.get());
    PrepareCommandObject(*link, kal, "", 0, &bCancel, &bRelinked);
    // The first failed exchange ends the poll: a printer that stopped answering costs one
    // time-out, not one per question.
    auto failed = [&](BYTE byRet) {
        if (!IsLinkFailure(byRet)) return false;
        r = Reading{};
        r.code = byRet;
        r.source = FailureSource::Link;
        return true;
    };

    if (options.firmware) {
        char szVersion[64] = {};
        if (failed(kal.GetFirmwareVersion(szVersion, sizeof szVersion))) return r;
        r.firmware = szVersion;
    }

    const StatusLook look = LookAtStatus(kal);
    if (failed(look.result)) return r;

    if (!IsSpcModel(model)) {
        const BYTE byRet = kal.DoCommand0(CMD_ALERT_040A, true);
        if (failed(byRet)) return r;
        const BYTE* p = nullptr;
        DWORD n = 0;
        kal.GetResponseData(&p, &n);
        constexpr DWORD kPanelLetter = 5;
        if (byRet == KAL_OK && p && n > kPanelLetter && std::isalpha(p[kPanelLetter]))
            r.ribbon = std::string(1, char(std::toupper(p[kPanelLetter])));
        BYTE byCount = 0;
        const BYTE byQueue = kal.QueryJobQueuedActive(0, &byCount, true);
        if (failed(byQueue)) return r;
        r.hasJobs = byQueue == KAL_OK;
        r.jobs = r.hasJobs ? byCount : 0;
    }
    if (options.counter) {
        // Not every model answers the counter: a failure here leaves the printer's state alone.
        DWORD dwCounter = 0;
        const BYTE byRet = kal.GetPrintCounter(dwCounter);
        r.hasCounter = byRet == KAL_OK;
        r.counterFailed = !r.hasCounter;
        r.counter = r.hasCounter ? dwCounter : 0;
    }

    if (look.error) {
        r.state = State::Error;
        r.code = look.errState;
    } else if (look.busy) {
        r.state = r.hasJobs && r.jobs > 0 ? State::Printing : State::Busy;
    } else {
        r.state = State::Ready;
    }
    return r;
}

std::vector<std::string> ErrorKeywords(DWORD model, DWORD code)
{
    if (IsLinkFailure(code)) return {"offline-report"};
    const vumo::errors::ErrorMessageRow* row = CatalogueRow(model, code);
    if (!row) return {"other"};
    std::vector<std::string> k = TextKeywords(row->message);
    if (k.empty()) k = TextKeywords(row->advice);
    if (k.empty()) k = {"other"};
    return k;
}

std::vector<std::string> StateReasons(DWORD model, const Reading& reading)
{
    switch (reading.state) {
    case State::Gone:
        if (std::string(FailureReason(reading.source, reading.code)) == "timed-out")
            return {"offline-report", "timed-out"};
        return {"offline-report"};
    case State::Error: return ErrorKeywords(model, reading.code);
    case State::Unknown: return {};
    default: return {"none"};
    }
}

namespace {

std::string Translated(DWORD model, const char* english, const std::string& lang, const std::string& langDir)
{
    if (!english || !*english) return "";
    if (lang.empty()) return english;
    vumo::errors::CFileTranslator translator(
        vumo::errors::PlainErrorLanguageFile(langDir.empty() ? "." : langDir, lang, GetModelInfo(model).szModelCode));
    return vumo::errors::TranslatedText(translator, english);
}

} // namespace

std::string ErrorHeadline(DWORD model, DWORD code, const std::string& lang, const std::string& langDir)
{
    const vumo::errors::ErrorMessageRow* row = CatalogueRow(model, code);
    return row ? Translated(model, row->message, lang, langDir) : "";
}

std::string ErrorAdvice(DWORD model, DWORD code, const std::string& lang, const std::string& langDir)
{
    const vumo::errors::ErrorMessageRow* row = CatalogueRow(model, code);
    return row ? Translated(model, row->advice, lang, langDir) : "";
}

// ---- What is shown --------------------------------------------------------------------------

std::string UtcText(int64_t seconds)
{
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string ChangeKey(const Row& r)
{
    return std::string(StateName(r.reading.state)) + "|" + std::to_string(r.reading.code) + "|" + r.target.address +
        "|" + r.reading.firmware;
}

namespace {

// A line of text pieces, some coloured; cut by visible columns (UTF-8 aware).
struct Piece {
    std::string text;
    const char* color = nullptr;
};

size_t Columns(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string CutColumns(const std::string& s, size_t width)
{
    size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == width) break;
            ++n;
        }
    }
    return s.substr(0, i);
}

std::string Pad(const std::string& s, size_t width, bool right = false)
{
    const std::string cut = CutColumns(s, width);
    const std::string fill(width - Columns(cut), ' ');
    return right ? fill + cut : cut + fill;
}

std::string Join(const std::vector<Piece>& pieces, size_t width, bool color)
{
    std::string out;
    size_t used = 0;
    for (const auto& p : pieces) {
        if (used >= width) break;
        const std::string cut = CutColumns(p.text, width - used);
        used += Columns(cut);
        if (color && p.color && !cut.empty())
            out += std::string("\x1b[") + p.color + "m" + cut + "\x1b[0m";
        else
            out += cut;
    }
    // No trailing blanks: the terminal's own clearing does that.
    if (!color || out.find('\x1b') == std::string::npos) {
        const size_t end = out.find_last_not_of(' ');
        out.resize(end == std::string::npos ? 0 : end + 1);
    }
    return out;
}

const char* StateColor(State s)
{
    switch (s) {
    case State::Ready: return "32";
    case State::Printing: return "36";
    case State::Busy: return "33";
    case State::Error: return "1;31";
    case State::Gone:
    case State::Unknown: return "90";
    }
    return nullptr;
}

} // namespace

std::vector<std::string> RenderTable(const std::vector<Row>& rows, const std::string& now, double intervalSec,
                                     size_t width, bool color)
{
    std::vector<std::string> lines;
    char every[32];
    std::snprintf(every, sizeof every, "%g s", intervalSec);
    // "2026-12-15T19:40:03Z" reads as "2026-12-15 19:40:03 UTC".
    const std::string when = now.size() == 20 ? now.substr(0, 10) + " " + now.substr(11, 8) + " UTC" : now;
    lines.push_back(Join({{"vumoctl watch  " + std::to_string(rows.size()) +
                           (rows.size() == 1 ? " printer" : " printers") + "  every " + every + "  " + when}},
                         width, false));
    lines.push_back(
        Join({{" # " + Pad("PRINTER", 16) + " " + Pad("MODEL", 18) + " " + Pad("FIRMWARE", 10) + " " + Pad("STATE", 8) +
               " " + Pad("RIBBON", 6) + " " + Pad("COUNTER", 8, true) + " " + Pad("JOBS", 4, true)}},
             width, false));
    for (const Row& row : rows) {
        const Reading& r = row.reading;
        const std::string head = Pad(std::to_string(row.number), 2, true) + " " + Pad(row.target.Label(), 16) + " " +
            Pad(GetModelInfo(row.target.model).szDriverName, 18) + " " +
            Pad(r.firmware.empty() ? "-" : r.firmware, 10) + " ";
        if (!row.polled) {
            lines.push_back(Join({{head + "..."}}, width, false));
            continue;
        }
        std::string tail;
        if (r.state == State::Gone) {
            tail = " since " + (row.since.size() == 20 ? row.since.substr(11, 8) : row.since);
        } else {
            tail = " " + Pad(r.ribbon.empty() ? "-" : r.ribbon, 6) + " " +
                Pad(r.hasCounter ? std::to_string(r.counter) : "-", 8, true) + " " +
                Pad(r.hasJobs ? std::to_string(r.jobs) : "-", 4, true);
        }
        lines.push_back(Join({{head}, {Pad(StateName(r.state), 8), StateColor(r.state)}, {tail}}, width, color));
        if (r.state == State::Error) {
            std::string reasons;
            for (const auto& k : row.reasons) reasons += (reasons.empty() ? "" : " ") + k;
            lines.push_back(Join(
                {{"   " + Hex8(r.code) + " " + (row.headline.empty() ? "-" : row.headline) + "  [" + reasons + "]"}},
                width, false));
        }
    }
    return lines;
}

namespace {

// A label value: backslash, double quote and line end escaped.
std::string LabelValue(const std::string& v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"')
            out += {'\\', c};
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

} // namespace

const std::vector<std::string>& AllReasonKeywords()
{
    static const std::vector<std::string> all = {
        "none",
        "offline-report",
        "timed-out",
        "paused",
        "media-jam-error",
        "media-empty-error",
        "media-needed-error",
        "input-tray-missing",
        "marker-supply-empty-error",
        "cover-open-error",
        "door-open-error",
        "output-area-full-error",
        "output-tray-missing-error",
        "other",
    };
    return all;
}

std::string MetricsText(const std::vector<Row>& rows)
{
    std::string out;
    const auto head = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    const auto id = [](const Row& r) { return "printer=\"" + LabelValue(PrinterId(r.target)) + "\""; };
    const auto read = [](const Row& r) { return r.polled && r.reading.state != State::Unknown; };
    const auto answered = [&](const Row& r) { return read(r) && r.reading.state != State::Gone && !r.reading.inUse; };

    head("vumo_printer_info", "gauge", "The printer's identity, where it is, its model and firmware; always 1.");
    for (const Row& r : rows) {
        const ModelInfo& m = GetModelInfo(r.target.model);
        out += "vumo_printer_info{" + id(r) + ",kind=\"" + (r.target.kind == Kind::Usb ? "usb" : "network") +
            "\",target=\"" + LabelValue(r.target.address) + "\",model=\"" + std::to_string(r.target.model) +
            "\",model_name=\"" + LabelValue(m.szModelName) + "\",firmware=\"" + LabelValue(r.reading.firmware) +
            "\"} 1\n";
    }
    head("vumo_printer_up", "gauge", "1 when the printer was reached at its last poll, 0 when it was not.");
    for (const Row& r : rows)
        if (read(r)) out += "vumo_printer_up{" + id(r) + "} " + (r.reading.state == State::Gone ? "0" : "1") + "\n";
    head("vumo_printer_state", "gauge", "1 on the printer's current state, 0 on the others.");
    for (const Row& r : rows) {
        const State now = read(r) ? r.reading.state : State::Unknown;
        for (State st : {State::Ready, State::Printing, State::Busy, State::Error, State::Gone, State::Unknown})
            out +=
                "vumo_printer_state{" + id(r) + ",state=\"" + StateName(st) + "\"} " + (st == now ? "1" : "0") + "\n";
    }
    head("vumo_printer_reason", "gauge", "1 for each printer-state-reasons keyword that applies now, else 0.");
    for (const Row& r : rows) {
        if (!read(r)) continue;
        for (const auto& k : AllReasonKeywords()) {
            const bool on = std::find(r.reasons.begin(), r.reasons.end(), k) != r.reasons.end();
            out += "vumo_printer_reason{" + id(r) + ",reason=\"" + k + "\"} " + (on ? "1" : "0") + "\n";
        }
    }
    head("vumo_printer_error_code", "gauge", "The error code of a printer in error, else 0.");
    for (const Row& r : rows)
        if (read(r))
            out += "vumo_printer_error_code{" + id(r) + "} " +
                std::to_string(r.reading.state == State::Error ? r.reading.code : 0) + "\n";
    head("vumo_printer_jobs", "gauge", "Jobs in the printer's queue.");
    for (const Row& r : rows)
        if (answered(r) && r.reading.hasJobs)
            out += "vumo_printer_jobs{" + id(r) + "} " + std::to_string(r.reading.jobs) + "\n";
    head("vumo_printer_prints_total", "counter", "The printer's own print counter.");
    for (const Row& r : rows)
        if (answered(r) && r.reading.hasCounter)
            out += "vumo_printer_prints_total{" + id(r) + "} " + std::to_string(r.reading.counter) + "\n";
    head("vumo_printer_last_success_timestamp_seconds", "gauge",
         "When a poll last read the printer, in seconds since the epoch.");
    for (const Row& r : rows)
        if (r.lastRead > 0)
            out += "vumo_printer_last_success_timestamp_seconds{" + id(r) + "} " + std::to_string(r.lastRead) + "\n";
    return out;
}

// ---- The watcher ----------------------------------------------------------------------------

struct Watcher::Slot {
    Row row;
    bool present = true;     // the printer is listed (USB) or given (address)
    bool noCounter = false;  // the printer did not answer the counter: not asked again until it returns
    bool seen = false;       // during Refresh
    uint64_t generation = 0; // changes with the target: the thread polls again at once
    bool finished = false;   // the thread has left its loop
    std::thread thread;
};

Watcher::Watcher(WatchOptions options) : opt_(std::move(options))
{
    if (!opt_.poller) opt_.poller = &PollPrinter;
    if (!opt_.devices) opt_.devices = &vumo::platform::SystemDeviceEnum();
}

Watcher::~Watcher()
{
    Stop(UINT32_MAX);
}

bool Watcher::Stop(uint32_t waitMs)
{
    std::unique_lock<std::mutex> lk(mu_);
    stop_ = true;
    pollCv_.notify_all();
    // A poll ends within its time-outs, but one waiting for the I/O right that another
    // program holds waits as long as that program holds it.
    const auto done = [&] {
        for (const auto& s : slots_)
            if (!s->finished) return false;
        return true;
    };
    bool all = true;
    if (waitMs == UINT32_MAX)
        readingCv_.wait(lk, done);
    else
        all = readingCv_.wait_for(lk, std::chrono::milliseconds(waitMs), done);
    for (auto& s : slots_) {
        if (!s->thread.joinable()) continue;
        if (s->finished) {
            lk.unlock();
            s->thread.join();
            lk.lock();
        }
    }
    return all;
}

size_t Watcher::ThreadCount()
{
    std::lock_guard<std::mutex> lk(mu_);
    return slots_.size();
}

namespace {
int64_t NowSeconds()
{
    return int64_t(std::time(nullptr));
}
} // namespace

void Watcher::Apply(Slot& slot, const Reading& reading, int64_t nowSec)
{
    Row& row = slot.row;
    if (reading.state == State::Gone) slot.noCounter = false;
    const bool changed = !row.polled || row.reading.state != reading.state || row.reading.code != reading.code;
    row.reading = reading;
    if (changed) row.since = UtcText(nowSec);
    row.polled = true;
    row.reasons = StateReasons(row.target.model, reading);
    if (reading.state != State::Gone && reading.state != State::Unknown && !reading.inUse) row.lastRead = nowSec;
    const bool error = reading.state == State::Error;
    row.headline = error ? ErrorHeadline(row.target.model, reading.code, opt_.lang, opt_.langDir) : std::string();
    row.advice = error ? ErrorAdvice(row.target.model, reading.code, opt_.lang, opt_.langDir) : std::string();
    ++readings_;
    readingCv_.notify_all();
}

void Watcher::PollLoop(Slot* slot)
{
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
        const uint64_t gen = slot->generation;
        if (slot->present) {
            const Target target = slot->row.target;
            PollOptions po = opt_.poll;
            // The version is read when the printer (re)appears, not at every poll.
            const bool haveFirmware =
                slot->row.polled && slot->row.reading.state != State::Gone && !slot->row.reading.firmware.empty();
            po.firmware = !haveFirmware;
            po.counter = po.counter && !slot->noCounter;
            const std::string firmware = slot->row.reading.firmware;
            lk.unlock();
            Reading r = opt_.poller(target, po);
            lk.lock();
            if (stop_) break;
            if (gen != slot->generation) continue; // the target changed meanwhile
            if (r.state != State::Gone && r.firmware.empty()) r.firmware = firmware;
            if (r.counterFailed) slot->noCounter = true;
            Apply(*slot, r, NowSeconds());
        }
        pollCv_.wait_for(lk, std::chrono::milliseconds(opt_.intervalMs),
                         [&] { return stop_ || slot->generation != gen; });
    }
    slot->finished = true;
    readingCv_.notify_all();
}

std::vector<std::string> Watcher::Refresh()
{
    std::vector<std::string> warnings;
    std::vector<Target> targets;
    if (opt_.usb) targets = ListUsbPrinters(*opt_.devices);
    targets.insert(targets.end(), opt_.fixed.begin(), opt_.fixed.end());
    if (!opt_.addressFile.empty()) {
        std::ifstream in(opt_.addressFile);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            std::vector<std::string> errors;
            const auto fromFile = ParseAddressList(text.str(), errors);
            targets.insert(targets.end(), fromFile.begin(), fromFile.end());
            for (const auto& e : errors) warnings.push_back(opt_.addressFile + ": " + e);
        } else {
            warnings.push_back("cannot read the address file " + opt_.addressFile);
        }
    }

    // A printer given twice (on the command line and in the file) is watched once.
    std::vector<Target> unique;
    for (const Target& t : targets) {
        bool dup = false;
        for (const Target& u : unique) dup = dup || (u.kind == t.kind && u.address == t.address);
        if (!dup) unique.push_back(t);
    }
    targets.swap(unique);

    std::lock_guard<std::mutex> lk(mu_);
    if (stop_) return {};
    const int64_t now = NowSeconds();
    for (auto& s : slots_) s->seen = false;
    std::vector<Target> fresh;
    for (const Target& t : targets) {
        bool found = false;
        for (auto& s : slots_) {
            if (s->row.target.kind == t.kind && s->row.target.address == t.address && !s->seen) {
                s->seen = found = true;
                if (!s->present || s->row.target.model != t.model) {
                    s->row.target.model = t.model;
                    s->present = true;
                    ++s->generation;
                }
                break;
            }
        }
        if (!found) fresh.push_back(t);
    }
    for (auto& s : slots_) {
        if (!s->seen && s->present) {
            s->present = false;
            ++s->generation;
            Reading gone;
            Apply(*s, gone, now);
        }
    }
    for (const Target& t : fresh) {
        // A printer back on a new device file or address takes over the gone row of its model.
        Slot* reuse = nullptr;
        for (auto& s : slots_)
            if (!s->seen && !s->present && s->row.target.kind == t.kind && s->row.target.model == t.model) {
                reuse = s.get();
                break;
            }
        if (reuse) {
            reuse->seen = reuse->present = true;
            reuse->row.target = t;
            reuse->row.reading.firmware.clear();
            ++reuse->generation;
            continue;
        }
        if (slots_.size() >= opt_.maxPrinters) {
            const std::string w =
                "more than " + std::to_string(opt_.maxPrinters) + " printers: " + t.address + " is not watched";
            bool known = false;
            for (const auto& x : warned_) known = known || x == w;
            if (!known) {
                warned_.push_back(w);
                warnings.push_back(w);
            }
            continue;
        }
        auto slot = std::make_unique<Slot>();
        slot->row.number = int(slots_.size()) + 1;
        slot->row.target = t;
        slot->seen = true;
        Slot* raw = slot.get();
        slots_.push_back(std::move(slot));
        raw->thread = std::thread([this, raw] { PollLoop(raw); });
    }
    pollCv_.notify_all();
    return warnings;
}

std::vector<Row> Watcher::Snapshot()
{
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<Row> rows;
    for (const auto& s : slots_) rows.push_back(s->row);
    return rows;
}

bool Watcher::WaitForReading(uint32_t ms)
{
    std::unique_lock<std::mutex> lk(mu_);
    const uint64_t before = readings_;
    return readingCv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return readings_ != before || stop_; }) &&
        readings_ != before;
}

bool Watcher::AllPolled()
{
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& s : slots_)
        if (!s->row.polled) return false;
    return true;
}

} // namespace vumoctl::watch
