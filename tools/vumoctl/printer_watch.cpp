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
#include "platform/named_mutex.h"
#include "platform/osinfo.h"
#include "platform/tcp_socket.h"
#include "platform/wide_text.h"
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

// The port ParseAddress puts into an address that names none. kAltPort takes its place for the
// models UsesAltTcpPort picks out, so the model has to be known before the port is chosen.
constexpr int kDefaultPort = 9100;
constexpr int kAltPort = 54321;

// Reads a plain decimal number: digits only, with no sign, blank or empty text. The limit of nine
// digits keeps v at 999999999 or below, which fits a 32-bit long, so the sum cannot overflow
// before the range check. `out` is written only on success, so a caller's default survives a
// refusal.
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

// Walks the text from dot to dot and wants exactly four parts, each of one to three digits and
// from 0 to 255. An empty part, as two dots in a row or a dot at the end leave, is refused by
// ParseDecimal. Host names are refused as well, so nothing here needs a name lookup.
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

// The carriage return counts as a blank because std::getline leaves it at the end of each line of
// a file with CRLF line ends, where it would otherwise make the last number of an address
// unreadable.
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
    // The time itself stays real, so time-outs measured with this clock still run out; only the
    // sleeps are dropped. The class holds no state, which lets PollPrinter share one static object
    // between the watcher threads.
    uint64_t NowMs() override { return vumo::platform::SystemClock().NowMs(); }
    void SleepMs(uint32_t) override { }
    vumo::platform::WallTime LocalNow() override { return vumo::platform::SystemClock().LocalNow(); }
};

// The printer's I/O right, waited for at most `limitMs` (and not at all once `stop` is
// raised): a poll does not queue behind another program's long conversation. When the right
// was not had, `noRight` is set and the caller writes nothing, as if it had failed.
class BoundedRight final : public vumo::platform::INamedMutex {
public:
    BoundedRight(std::unique_ptr<vumo::platform::INamedMutex> inner, bool& noRight, uint32_t limitMs,
                 const std::atomic<bool>* stop)
        : inner_(std::move(inner)), noRight_(noRight), limitMs_(limitMs), stop_(stop)
    {
    }
    // Waits in slices of 50 ms so that a raised `stop` is noticed between two slices. With a limit
    // of 120 the slices are 50, 50 and 20, then one last try with no wait, and the loop ends. A
    // limit of 0 still makes one try.
    bool Wait(uint32_t timeoutMs) override
    {
        // One refusal holds for the rest of the poll: later waits fail at once, so a printer held
        // by another program costs the limit once and not once per command.
        if (noRight_) return false;
        constexpr uint32_t kSliceMs = 50;
        const uint32_t limit = std::min(timeoutMs, limitMs_);
        for (uint32_t waited = 0;; waited += kSliceMs) {
            if (stop_ && *stop_) break;
            if (inner_->Wait(std::min(kSliceMs, limit - std::min(limit, waited)))) {
                held_ = true;
                return true;
            }
            if (waited >= limit) break;
        }
        // Set for a raised `stop` as well as for a wait that ran out. PollPrinter's mayWrite reads
        // the same flag through the reference, and its failed() uses it to tell a printer in use
        // from a broken link.
        noRight_ = true;
        return false;
    }
    bool Release() override
    {
        // After a Wait that failed there is nothing to give back, so the inner mutex is left
        // alone: the right may belong to another program at that moment.
        if (!held_) return false;
        held_ = false;
        return inner_->Release();
    }

private:
    std::unique_ptr<vumo::platform::INamedMutex> inner_;
    bool& noRight_;
    uint32_t limitMs_;
    const std::atomic<bool>* stop_;
    bool held_ = false;
};

// The catalogue row of a code as the model's table holds it (the plain headline's lookup).
const vumo::errors::ErrorMessageRow* CatalogueRow(DWORD model, DWORD code)
{
    using namespace vumo::errors;
    // Code 0 gets no row. Other codes pass through AdjustPlainErrorCode for the model before the
    // lookup, so callers hand over the code as the poll read it. The result can be null, and each
    // caller has to check it.
    if (code == 0) return nullptr;
    const MessageTable table = SelectMessageTable(model, IsModelIn(vumo::errors::kCardModels, model));
    return FindErrorRow(table, AdjustPlainErrorCode(model, code, vumo::errors::kJamBit28Models), true);
}

// The words of a text, lower case ("off-line" stays one word).
std::vector<std::string> Words(const std::string& text)
{
    // The blank added to the text ends the last word, which would otherwise never be pushed. A
    // hyphen is kept only after a word has begun, so "end-mark" is one word and a dash standing
    // alone is dropped. The cast to unsigned char is needed because std::isalnum is undefined for
    // negative values.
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
    // Two kinds of test follow. `has` compares whole words, while `contains` searches the words
    // joined by single blanks, so it finds phrases across punctuation and also parts of words, as
    // "jam" in "jammed". The rules depend on their order; moving one changes which keyword a text
    // with several matching words gets.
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
    // "Jam door open." has already been taken by the door rule. The exclusions here keep a text
    // that merely mentions the jam door, or says that something was removed successfully, from
    // being reported as a jam.
    if (contains("jam") && !contains("jam door") && !contains("removed successfully")) return "media-jam-error";
    // A text about rejected media ends here even when neither word fits. Otherwise the paper and
    // card rules further down could take a full output side for missing input media.
    if (has({"rejected"})) {
        if (has({"full"})) return "output-area-full-error";
        if (has({"missing"})) return "output-tray-missing-error";
        return "";
    }
    // A cassette counts as a tray only when no ribbon is named, so "Ribbon cassette missing" goes
    // on to the ribbon rule and gives marker-supply-empty-error.
    const bool tray = has({"tray"}) || (has({"box"}) && has({"paper"})) || (has({"cassette"}) && !ribbon);
    // A tray text that matches neither test falls through to the later rules. "Paper box empty" is
    // a tray text with no mismatch and nothing missing, so the paper rule below makes it
    // media-empty-error.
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
    // Words for media that has run out are tested before those for media that does not fit. "Paper
    // out" gives media-empty-error, and "Paper size mismatch", which has none of the first words,
    // gives media-needed-error.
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
    // Null gives an empty list, and so does a text in which no part is recognised; ErrorKeywords
    // relies on that to try its next source. "Cover open/Ribbon missing." gives cover-open-error
    // and then marker-supply-empty-error. A keyword that two parts share is listed once, at its
    // first place.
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
    // Used for two things: PollPrinter ends a poll on such a result, and ErrorKeywords turns such
    // a code into offline-report. Results outside the range do not end a poll, even when they are
    // not KAL_OK.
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
    // A network printer shows its host and port. A USB printer shows only the last part of its
    // device path, so "/dev/usb/lp0" reads "lp0". The label is for display; rows are matched by
    // the full address.
    if (kind == Kind::Network) return address;
    const size_t slash = address.find_last_of('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

// Takes the text apart from its end: first the model after '/', then the port after ':', and what
// is left must be the IPv4 address. "HOST:9100/12" gives model 12, port 9100 and the host. `out`
// is filled only after each part has passed, so a failure leaves it as it was and sets `error`.
bool ParseAddress(const std::string& text, Target& out, std::string& error, DWORD defaultModel)
{
    std::string rest = text;
    long model = long(defaultModel), port = -1;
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
    // A port of -1 means that none was written. The choice has to wait until the model is read,
    // since the model decides it. The port is then always part of out.address, so an address with
    // the default port written out and one without it compare equal in Watcher::Refresh.
    if (port < 0) port = UsesAltTcpPort(DWORD(model)) ? kAltPort : kDefaultPort;
    out.kind = Kind::Network;
    out.address = rest + ":" + std::to_string(port);
    out.model = DWORD(model);
    return true;
}

// One address to a line, with blank lines and lines starting with '#' passed over. A bad line adds
// a message to `errors` and the rest is still read, so one typing error does not lose the other
// printers.
std::vector<Target> ParseAddressList(const std::string& text, std::vector<std::string>& errors, DWORD defaultModel)
{
    std::vector<Target> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the text.
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        Target t;
        std::string error;
        if (ParseAddress(line, t, error, defaultModel))
            out.push_back(t);
        else
            errors.push_back("line " + std::to_string(number) + ": " + error);
    }
    return out;
}

// Lists the present printer interfaces whose USB ids belong to a catalogue model. The others are
// left out, and their instance ids go to `unknown` when the caller passes it. A failed enumeration
// gives an empty list, which Watcher::Refresh cannot tell from no printers: the USB rows then turn
// gone until a later refresh lists them.
std::vector<Target> ListUsbPrinters(vumo::platform::IDeviceEnum& devices, std::vector<std::string>* unknown)
{
    std::vector<vumo::platform::DeviceInterfaceSlot> slots;
    std::vector<Target> out;
    if (devices.ListPrinterInterfaces(vumo::platform::ENUM_PRESENT, vumo::platform::ENUM_MAX_INTERFACES, slots) != 0)
        return out;
    for (const auto& s : slots) {
        if (!s.listed || s.path.empty()) continue;
        WORD vid = 0, pid = 0;
        // Model 0 stands both for ids that could not be read from the path and for ids the
        // catalogue does not hold.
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
    // The words appear in the table, in the plain line and as the `state` label of the metrics, so
    // changing one also changes what a metrics query has to ask for.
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

// Opens a link, asks the questions in a fixed order (firmware if wanted, status, ribbon and jobs,
// counter if wanted) and closes it by leaving scope. Nothing is kept between calls, so several
// threads may poll different printers at once. Failures are not thrown but described in the
// Reading by its state, source and code.
Reading PollPrinter(const Target& target, const PollOptions& options)
{
    static NoWaitClock clock;
    // Filled in by the device file and socket wrappers. They keep the system's own error for the
    // case that OpenCommandLink fails, because its result alone does not say, for instance, that
    // the device was busy.
    uint32_t dwOpenError = 0, dwConnectError = 0;
    // Set when the printer's I/O right was not had within the time-out (another program
    // holds it) or the watch is ending: from then on nothing is written.
    bool bNoRight = false;
    const std::function<bool()> mayWrite = [&bNoRight] { return !bNoRight; };
    LinkServices services;
    services.clock = &clock;
    // Every frame goes out through a device file or socket that lets no effect frame pass.
    services.deviceFiles = [&dwOpenError, &options, &mayWrite] {
        return LookOnlyDeviceFile(options.deviceFiles ? options.deviceFiles() : vumo::platform::CreateDeviceFile(),
                                  dwOpenError, mayWrite);
    };
    services.tcpSockets = [&dwConnectError, &options, &mayWrite] {
        return LookOnlySocket(options.tcpSockets ? options.tcpSockets() : vumo::platform::CreateTcpSocket(),
                              dwConnectError, mayWrite);
    };
    // Wraps each mutex the link asks for, so that the poll's own time-out and `stop` limit the
    // wait. When the mutex cannot be opened, null is passed on with nativeError as the opener left
    // it.
    services.namedMutexes = [&bNoRight, &options](const std::string& name, uint32_t& nativeError) {
        auto inner = options.namedMutexes ? options.namedMutexes(name, nativeError)
                                          : vumo::platform::OpenNamedMutex(name, nativeError);
        return inner ? std::unique_ptr<vumo::platform::INamedMutex>(
                           new BoundedRight(std::move(inner), bNoRight, options.timeoutMs, options.stop))
                     : nullptr;
    };
    Reading r;
    // Declared after the flags, the error words and the services so that it is destroyed before
    // them. The mutexes made for this link hold a reference to bNoRight, which has to outlive
    // them.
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
            // The system's error is preferred and the link's own result is used only when there is
            // none. `source` has to be set along with it, because FailureReason needs both to
            // explain the number.
            r.code = dwConnectError ? dwConnectError : dwOpen;
        } else {
            r.source = FailureSource::DeviceFile;
            r.code = dwOpenError ? dwOpenError : dwOpen;
        }
        return r;
    }
    // A model given by the target replaces what the link has found. With 0 the link's own value
    // stays. It is set before the command object is prepared and before the choice of questions
    // further down, which depends on it.
    if (target.model) link->m_dwModelSN = target.model;
    const DWORD model = link->m_dwModelSN;
    BYTE bCancel = 1, bRelinked = 0; // raised: a relink gives up at once
    CKalCmd kal(link.get());
    PrepareCommandObject(*link, kal, "", 0, &bCancel, &bRelinked);
    // The first failed exchange ends the poll: a printer that stopped answering costs one
    // time-out, not one per question.
    auto failed = [&](BYTE byRet) {
        // Called after each question whose failure should end the poll. It returns false for
        // successes and for results outside the link failures, and the poll then goes on. When it
        // returns true, `r` is complete and the caller returns it at once.
        if (!IsLinkFailure(byRet)) return false;
        const std::string firmware = r.firmware;
        // Throws away what earlier questions had filled in, so a reading never mixes old answers
        // with a failure. The firmware is put back only when the I/O right was missing, since the
        // printer itself may be fine then.
        r = Reading{};
        if (bNoRight) {
            // Another program has the printer (or the watch is ending): nothing was read.
            r.state = options.stop && *options.stop ? State::Unknown : State::Busy;
            r.inUse = r.state == State::Busy;
            r.firmware = firmware;
            return true;
        }
        r.code = byRet;
        r.source = FailureSource::Link;
        return true;
    };

    if (options.firmware) {
        char szVersion[64] = {};
        if (failed(kal.GetFirmwareVersion(szVersion, sizeof szVersion))) return r;
        r.firmware = szVersion;
    }

    // The status is read here but used only at the end, because telling printing from busy also
    // needs the job count asked for in between.
    const StatusLook look = LookAtStatus(kal);
    if (failed(look.result)) return r;

    if (!IsSpcModel(model)) {
        const BYTE byRet = kal.DoCommand0(CMD_ALERT_040A, true);
        if (failed(byRet)) return r;
        const BYTE* p = nullptr;
        DWORD n = 0;
        kal.GetResponseData(&p, &n);
        constexpr DWORD kPanelLetter = 5;
        // The reply must be longer than 5 bytes before byte 5 is read, and that byte must be a
        // letter. Otherwise the ribbon stays as it was and the table shows "-".
        if (byRet == KAL_OK && p && n > kPanelLetter && std::isalpha(p[kPanelLetter]))
            r.ribbon = std::string(1, char(std::toupper(p[kPanelLetter])));
        BYTE byCount = 0;
        const BYTE byQueue = kal.QueryJobQueuedActive(0, &byCount, true);
        if (failed(byQueue)) return r;
        // A result other than KAL_OK that is no link failure means the count is not known. hasJobs
        // keeps that apart from a queue that is really empty.
        r.hasJobs = byQueue == KAL_OK;
        r.jobs = r.hasJobs ? byCount : 0;
    }
    if (options.counter) {
        // Not every model answers the counter: a failure here leaves the printer's state alone.
        DWORD dwCounter = 0;
        // Its result does not go through failed(), which would wipe the reading. counterFailed is
        // recorded instead, and Watcher::PollLoop uses it to stop asking this printer for the
        // counter.
        const BYTE byRet = kal.GetPrintCounter(dwCounter);
        r.hasCounter = byRet == KAL_OK;
        r.counterFailed = !r.hasCounter;
        r.counter = r.hasCounter ? dwCounter : 0;
    }

    // An error wins over busy. A busy printer counts as printing only if its queue was read and
    // holds something: with two jobs it is Printing, with none or an unknown count it is Busy.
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

// Tries the row's message first and its advice only when the message names no condition. The
// result is never empty: a code without a row, or with texts that are not recognised, gives
// "other". Link failures are caught first, before the catalogue is asked.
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

// An unknown state gives an empty list, as nothing can be said, while ready, printing and busy
// give "none", which says that nothing is wrong. For a gone printer "timed-out" is added only when
// the failure's source and code say so.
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

// An empty text stays empty and an empty `lang` returns the English one without opening a file.
// Without a directory the language file is looked for in the current one. Its name also depends on
// the model, so the same text may read differently from model to model.
std::string Translated(DWORD model, const char* english, const std::string& lang, const std::string& langDir)
{
    if (!english || !*english) return "";
    if (lang.empty()) return english;
    vumo::errors::CFileTranslator translator(
        vumo::errors::PlainErrorLanguageFile(langDir.empty() ? "." : langDir, lang, GetModelInfo(model).szModelCode));
    // The file is the status monitor's own, in the language's ANSI code page.
    return vumo::platform::CodePageToUtf8(vumo::errors::TranslatedText(translator, english),
                                          vumo::platform::LanguageCodePage(lang));
}

} // namespace

// Empty when the catalogue has no row for the code. The table and the plain line then print "-" in
// its place, and the code itself is still shown.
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

namespace {

// A line of text pieces, some coloured; cut by visible columns (UTF-8 aware).
struct Piece {
    std::string text;
    // The parameter of a terminal colour sequence, such as "32", without its escape and final "m",
    // which Join adds. Null leaves the text uncoloured.
    const char* color = nullptr;
};

// Counts the bytes that do not continue a UTF-8 character, so a letter stored as C3 A9 counts
// once. Each character is taken as one column wide.
size_t Columns(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Stops at the first byte of the character after the last one that fits. The continuation bytes of
// the last character are still taken, so a cut never splits a character.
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

// Makes the text exactly `width` columns wide. It has to be cut before the fill is computed: with
// a longer text the unsigned subtraction would wrap round to a huge fill.
std::string Pad(const std::string& s, size_t width, bool right = false)
{
    const std::string cut = CutColumns(s, width);
    const std::string fill(width - Columns(cut), ' ');
    return right ? fill + cut : cut + fill;
}

// Cuts the pieces as plain text and adds the colour codes afterwards, so they never count as
// columns and are never cut in half. Each coloured piece ends with its own reset, so no colour
// runs on into the next one.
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

// Terminal colour parameters: green for ready, cyan for printing, yellow for busy, bold red for
// error and grey for gone or unknown.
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

namespace {

// The table's columns, in order, and what each shows of a row.
enum Column { kNumber, kPrinter, kModel, kFirmware, kState, kRibbon, kCounter, kJobs, kColumns };

struct Layout {
    // In the order of Column. The widths add up to 72 and the seven blanks between the columns
    // make 79, so the full table fits a terminal of 80. FitColumns replaces the printer and model
    // widths with ones taken from the rows.
    size_t width[kColumns] = {2, 16, 18, 10, 8, 6, 8, 4};
    bool shown[kColumns] = {true, true, true, true, true, true, true, true};
    size_t Total() const
    {
        size_t total = 0, n = 0;
        for (int c = 0; c < kColumns; ++c)
            if (shown[c]) total += width[c], ++n;
        // One blank between two shown columns. The test for n keeps a layout with nothing shown at
        // 0, where n - 1 would wrap round.
        return total + (n ? n - 1 : 0);
    }
};

// Fits the columns into `width`: the printer column takes the longest address; then the
// jobs, counter, ribbon and firmware columns go, the model column narrows and goes, and the
// printer column narrows last. The state column always stays.
Layout FitColumns(const std::vector<Row>& rows, size_t width)
{
    Layout l;
    size_t printer = 7, model = 5; // "PRINTER", "MODEL"
    for (const Row& r : rows) {
        printer = std::max(printer, Columns(r.target.Label()));
        model = std::max(model, Columns(GetModelInfo(r.target.model).szDriverName));
    }
    l.width[kPrinter] = std::min<size_t>(printer, 40);
    l.width[kModel] = std::min<size_t>(model, 18);
    // Columns go one at a time and only while the line is too wide. From 79 columns down to a
    // width of 60, jobs (4 and a blank) leaves 74, counter leaves 65 and ribbon leaves 58, so
    // firmware stays.
    for (int c : {kJobs, kCounter, kRibbon, kFirmware}) {
        if (l.Total() <= width) break;
        l.shown[c] = false;
    }
    while (l.Total() > width && l.width[kModel] > 8) --l.width[kModel];
    if (l.Total() > width) l.shown[kModel] = false;
    // The number column goes after the model column. If the narrowest printer column still does
    // not fit, Join cuts the line.
    if (l.Total() > width) l.shown[kNumber] = false;
    while (l.Total() > width && l.width[kPrinter] > 4) --l.width[kPrinter];
    return l;
}

std::string ReasonsText(const std::vector<std::string>& reasons)
{
    std::string out;
    for (const auto& k : reasons) out += (out.empty() ? "" : " ") + k;
    return out;
}

const char* ShownState(const Row& row)
{
    return row.polled ? StateName(row.reading.state) : "...";
}

} // namespace

// Returns the screen as finished lines, none wider than `width`, and does no output itself. With
// `height` 0, or when everything fits, the rows keep their order; otherwise the printers in error
// come first and a last line counts those left out. An error block is two lines long and is shown
// whole or not at all.
std::vector<std::string> RenderTable(const std::vector<Row>& rows, const std::string& now, double intervalSec,
                                     size_t width, size_t height, bool color)
{
    const Layout l = FitColumns(rows, width);
    // One line of cells; a `tail` takes the place of the columns after the state.
    const auto cells = [&](const std::string(&text)[kColumns], const char* stateColor, const std::string& tail) {
        std::vector<Piece> pieces;
        // Collects the uncoloured cells and blanks until the state column, which becomes a piece
        // of its own so that the colour covers that cell alone.
        std::string pending;
        bool first = true;
        for (int c = 0; c < kColumns; ++c) {
            if (!l.shown[c] || (c > kState && !tail.empty())) continue;
            if (!first) pending += " ";
            first = false;
            const bool right = c == kNumber || c == kCounter || c == kJobs;
            if (c == kState) {
                pieces.push_back({pending});
                pieces.push_back({Pad(text[c], l.width[c]), stateColor});
                pending.clear();
            } else {
                pending += Pad(text[c], l.width[c], right);
            }
        }
        if (!tail.empty()) pending += " " + tail;
        pieces.push_back({pending});
        return Join(pieces, width, color);
    };

    std::vector<std::string> lines;
    char every[32];
    std::snprintf(every, sizeof every, "%g s", intervalSec);
    // "2026-12-15T19:40:03Z" reads as "2026-12-15 19:40:03 UTC".
    const std::string when = now.size() == 20 ? now.substr(0, 10) + " " + now.substr(11, 8) + " UTC" : now;
    lines.push_back(Join({{"vumoctl watch  " + std::to_string(rows.size()) +
                           (rows.size() == 1 ? " printer" : " printers") + "  every " + every + "  " + when}},
                         width, false));
    const std::string heads[kColumns] = {"#", "PRINTER", "MODEL", "FIRMWARE", "STATE", "RIBBON", "COUNTER", "JOBS"};
    lines.push_back(cells(heads, nullptr, ""));

    // The lines of one printer: its row and, in error, its code, headline, advice, keywords.
    const auto printerLines = [&](const Row& row) {
        const Reading& r = row.reading;
        // For a printer that is gone, unknown or in use, the ribbon, counter and jobs were not
        // read, so they show "-" and not a default value that would look like an answer. The
        // firmware is shown regardless, as it outlasts a single poll.
        const bool answered = row.polled && r.state != State::Gone && r.state != State::Unknown && !r.inUse;
        std::string text[kColumns] = {std::to_string(row.number),
                                      row.target.Label(),
                                      GetModelInfo(row.target.model).szDriverName,
                                      r.firmware.empty() ? "-" : r.firmware,
                                      ShownState(row),
                                      answered && !r.ribbon.empty() ? r.ribbon : "-",
                                      answered && r.hasCounter ? std::to_string(r.counter) : "-",
                                      answered && r.hasJobs ? std::to_string(r.jobs) : "-"};
        std::vector<std::string> out;
        // A gone printer: the time it went, where the ribbon, counter and jobs would be.
        std::string tail;
        if (row.polled && r.state == State::Gone)
            tail = "since " + (row.since.size() == 20 ? row.since.substr(11, 8) : row.since);
        if (row.polled && r.inUse) tail = "in use by another program";
        if (!row.polled) tail = " "; // nothing read yet: nothing after the state
        out.push_back(cells(text, row.polled ? StateColor(r.state) : nullptr, tail));
        if (row.polled && r.state == State::Error) {
            std::string detail = "   " + Hex8(r.code) + " " + (row.headline.empty() ? "-" : row.headline);
            if (!row.advice.empty()) detail += "  " + row.advice;
            out.push_back(Join({{detail + "  [" + ReasonsText(row.reasons) + "]"}}, width, false));
        }
        return out;
    };

    std::vector<std::vector<std::string>> blocks;
    size_t needed = lines.size();
    for (const Row& row : rows) {
        blocks.push_back(printerLines(row));
        needed += blocks.back().size();
    }
    if (height == 0 || needed <= height) {
        for (const auto& b : blocks) lines.insert(lines.end(), b.begin(), b.end());
        return lines;
    }

    // Taller than the terminal: the printers in error first, then the others in their order,
    // as many as fit above the line that counts the rest.
    std::vector<size_t> order;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].polled && rows[i].reading.state == State::Error) order.push_back(i);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!(rows[i].polled && rows[i].reading.state == State::Error)) order.push_back(i);
    // Keeps one line free for the count of the rest. With a height of 10 and the two heading
    // lines, 7 are left for printers. A terminal too low for all three gives 0 and avoids an
    // unsigned wrap.
    const size_t room = height > lines.size() + 1 ? height - lines.size() - 1 : 0;
    size_t used = 0, shown = 0;
    for (size_t i : order) {
        // Stops at the first block that does not fit, even if a shorter one further on would. The
        // printers left out are therefore exactly the end of `order`, and the two counts below
        // rely on that.
        if (used + blocks[i].size() > room) break;
        lines.insert(lines.end(), blocks[i].begin(), blocks[i].end());
        used += blocks[i].size();
        ++shown;
    }
    size_t ready = 0;
    for (size_t k = shown; k < order.size(); ++k)
        ready += rows[order[k]].polled && rows[order[k]].reading.state == State::Ready;
    if (height > lines.size())
        lines.push_back(
            Join({{"   and " + std::to_string(order.size() - shown) + " more (" + std::to_string(ready) + " ready)"}},
                 width, false));
    // A terminal lower than the two heading lines still gets no more lines than it has.
    lines.resize(std::min(lines.size(), height));
    return lines;
}

// One printer as one line of text, with no colours and no cutting. A printer not polled yet shows
// as unknown with nothing after it, since the other fields of its row hold no reading.
std::string PlainLine(const Row& row, const std::string& now)
{
    const Reading& r = row.reading;
    std::string line = now + "  " + row.target.Label() + "  " + GetModelInfo(row.target.model).szDriverName + "  " +
        (row.polled ? StateName(r.state) : StateName(State::Unknown));
    if (!row.polled) return line;
    if (!r.firmware.empty()) line += "  firmware " + r.firmware;
    if (r.inUse) line += "  in use by another program";
    if (r.state == State::Gone && r.source != FailureSource::None)
        line += std::string("  ") + FailureReason(r.source, r.code) + " (" + FailureSourceName(r.source) + " " +
            std::to_string(r.code) + ")";
    if (r.state == State::Error) {
        line += "  " + Hex8(r.code) + " " + (row.headline.empty() ? "-" : row.headline);
        if (!row.advice.empty()) line += "  " + row.advice;
    }
    if (!row.reasons.empty()) line += "  [" + ReasonsText(row.reasons) + "]";
    return line;
}

namespace {

// A label value: backslash, double quote and line end escaped.
std::string LabelValue(const std::string& v)
{
    // The backslash has to be escaped along with the quote: a value that ends in one would
    // otherwise escape its own closing quote and spoil the line for the reader of the metrics.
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

// Must hold each keyword that ConditionKeyword, ErrorKeywords and StateReasons can return.
// MetricsText walks this list and not the row's reasons, so a keyword added there and forgotten
// here would never show in the metrics.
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

// Writes the rows in the Prometheus text format, one metric after the other, because the samples
// of a metric belong together under its HELP and TYPE lines. A value that was not read is left out
// and not written as 0, so a gap cannot be taken for an answer.
std::string MetricsText(const std::vector<Row>& rows)
{
    std::string out;
    const auto head = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    const auto id = [](const Row& r) { return "printer=\"" + LabelValue(PrinterId(r.target)) + "\""; };
    // `read` means that a poll had an outcome, which includes finding the printer gone. `answered`
    // is narrower: the printer itself was reached and was not held by another program.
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
        // A printer not polled yet counts as unknown, so each printer has exactly one state at 1
        // from the start.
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
    // The codes of gone printers are link or system errors from another range of numbers, so they
    // are written as 0 here.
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
    // Stays in the output after the printer is gone, so its age shows how long ago the last good
    // poll was. Printers never read are left out.
    for (const Row& r : rows)
        if (r.lastRead > 0)
            out += "vumo_printer_last_success_timestamp_seconds{" + id(r) + "} " + std::to_string(r.lastRead) + "\n";
    return out;
}

// ---- The watcher ----------------------------------------------------------------------------

struct Watcher::Slot {
    // Apart from the join of its thread, the fields of a slot are used under Watcher::mu_. Refresh
    // and the slot's own thread both write to it.
    Row row;
    bool present = true;     // the printer is listed (USB) or given (address)
    bool noCounter = false;  // the printer did not answer the counter: not asked again until it returns
    bool seen = false;       // during Refresh
    uint64_t generation = 0; // changes with the target: the thread polls again at once
    bool finished = false;   // the thread has left its loop
    std::thread thread;
};

// Fills in the real poller and device list only where the options bring none, so a caller can put
// its own in their place. No thread starts here; the first Refresh does that.
Watcher::Watcher(WatchOptions options) : opt_(std::move(options))
{
    if (!opt_.poller) opt_.poller = &PollPrinter;
    if (!opt_.devices) opt_.devices = &vumo::platform::SystemDeviceEnum();
}

// Waits without a limit. The threads use this object and its slots, so neither may go away before
// each thread has ended.
Watcher::~Watcher()
{
    Stop(UINT32_MAX);
}

// Asks all the threads to end, waits at most `waitMs` for them (UINT32_MAX means without limit)
// and joins those that finished. False means that some still run; it may be called again, as
// joined threads are skipped.
bool Watcher::Stop(uint32_t waitMs)
{
    // Raised before the mutex is taken. A running poll does not hold the mutex and sees only this
    // flag, through PollOptions::stop, while stop_ is the one the loops and waits test under the
    // mutex.
    stopping_ = true;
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
            // Joins without the mutex, so that other callers are not held up. The slots stay in
            // place meanwhile, since Refresh adds none once stop_ is set.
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

// Stores one reading and what is derived from it: the reasons, the texts and the times. The caller
// must hold mu_. It is called by a slot's own thread and by Refresh, which uses it for a printer
// no longer listed.
void Watcher::Apply(Slot& slot, const Reading& reading, int64_t nowSec)
{
    Row& row = slot.row;
    if (reading.state == State::Gone) slot.noCounter = false;
    // `since` moves only when the state or the code changes. A printer that stays in the same
    // error keeps its first time, and a change from one error code to another starts a new one.
    const bool changed = !row.polled || row.reading.state != reading.state || row.reading.code != reading.code;
    row.reading = reading;
    if (changed) row.since = UtcText(nowSec);
    row.polled = true;
    row.reasons = StateReasons(row.target.model, reading);
    // A poll that found the printer held by another program read nothing from it, so it does not
    // count as a success here.
    if (reading.state != State::Gone && reading.state != State::Unknown && !reading.inUse) row.lastRead = nowSec;
    const bool error = reading.state == State::Error;
    row.headline = error ? ErrorHeadline(row.target.model, reading.code, opt_.lang, opt_.langDir) : std::string();
    row.advice = error ? ErrorAdvice(row.target.model, reading.code, opt_.lang, opt_.langDir) : std::string();
    ++readings_;
    readingCv_.notify_all();
}

// The thread of one slot. It holds mu_ except during the poll itself and while it waits. A slot
// whose printer is not present is not polled but keeps its thread, which waits until Refresh gives
// it a target again.
void Watcher::PollLoop(Slot* slot)
{
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
        // Remembered before the mutex is released. A different number after the poll means that
        // Refresh changed the target meanwhile; the reading is then dropped and the loop starts
        // again without waiting.
        const uint64_t gen = slot->generation;
        if (slot->present) {
            const Target target = slot->row.target;
            PollOptions po = opt_.poll;
            po.stop = &stopping_;
            // The version is read when the printer (re)appears, not at every poll.
            const bool haveFirmware =
                slot->row.polled && slot->row.reading.state != State::Gone && !slot->row.reading.firmware.empty();
            po.firmware = !haveFirmware;
            po.counter = po.counter && !slot->noCounter;
            const std::string firmware = slot->row.reading.firmware;
            // A poll can last for its whole time-out, so Snapshot and Refresh must not wait for
            // it. The target, the options and the firmware were copied above because the row may
            // change while the mutex is free.
            lk.unlock();
            Reading r = opt_.poller(target, po);
            lk.lock();
            if (stop_) break;
            if (gen != slot->generation) continue; // the target changed meanwhile
            // Polls that did not ask for the version bring none back, so the known one is carried
            // over. A gone printer gets none, which makes the next poll ask again.
            if (r.state != State::Gone && r.firmware.empty()) r.firmware = firmware;
            if (r.counterFailed) slot->noCounter = true;
            Apply(*slot, r, NowSeconds());
        }
        // Sleeps for the interval, but ends early on Stop or on a new generation. The predicate
        // also covers a change made before the wait began, so that notification cannot be lost.
        pollCv_.wait_for(lk, std::chrono::milliseconds(opt_.intervalMs),
                         [&] { return stop_ || slot->generation != gen; });
    }
    slot->finished = true;
    readingCv_.notify_all();
}

// Compares the printers listed now with the slots: known ones go on, missing ones turn gone, and
// new ones take over a gone row or get a slot with its own thread. It returns only the warnings
// that are new. fileWarned_ is used without the mutex, so calls must come from one thread at a
// time.
std::vector<std::string> Watcher::Refresh()
{
    std::vector<std::string> warnings;
    std::vector<Target> targets;
    if (opt_.usb) targets = ListUsbPrinters(*opt_.devices);
    targets.insert(targets.end(), opt_.fixed.begin(), opt_.fixed.end());
    // The file's complaints are said once each, not at every refresh, and again only after
    // they went away and came back.
    std::vector<std::string> fileWarnings;
    if (!opt_.addressFile.empty()) {
        std::ifstream in(opt_.addressFile);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            std::vector<std::string> errors;
            const auto fromFile = ParseAddressList(text.str(), errors, opt_.defaultModel);
            targets.insert(targets.end(), fromFile.begin(), fromFile.end());
            for (const auto& e : errors) fileWarnings.push_back(opt_.addressFile + ": " + e);
        } else {
            fileWarnings.push_back("cannot read the address file " + opt_.addressFile);
        }
    }
    for (const auto& w : fileWarnings)
        if (std::find(fileWarned_.begin(), fileWarned_.end(), w) == fileWarned_.end()) warnings.push_back(w);
    fileWarned_ = fileWarnings;

    // A printer given twice (on the command line and in the file) is watched once.
    std::vector<Target> unique;
    for (const Target& t : targets) {
        bool dup = false;
        // The model is not compared, so the first mention wins: USB printers, then the fixed
        // targets, then the file. An address given with one model on the command line and another
        // in the file keeps the command line's.
        for (const Target& u : unique) dup = dup || (u.kind == t.kind && u.address == t.address);
        if (!dup) unique.push_back(t);
    }
    targets.swap(unique);

    std::lock_guard<std::mutex> lk(mu_);
    // Checked under the mutex, so no thread can be started after Stop has set the flag and begun
    // to wait for the others.
    if (stop_) return {};
    const int64_t now = NowSeconds();
    for (auto& s : slots_) s->seen = false;
    std::vector<Target> fresh;
    for (const Target& t : targets) {
        bool found = false;
        for (auto& s : slots_) {
            if (s->row.target.kind == t.kind && s->row.target.address == t.address && !s->seen) {
                s->seen = found = true;
                // Only a printer that came back or was given another model gets a new generation
                // and so a poll at once. The others keep their rhythm, however often Refresh runs.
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
            // Makes the thread drop a poll still under way for this printer, whose late answer
            // would otherwise overwrite the reading stored here.
            ++s->generation;
            Reading gone;
            Apply(*s, gone, now);
        }
    }
    // Runs after the loop above, so a printer that moved is first marked gone at its old place and
    // can then take its own row back within the same refresh.
    for (const Target& t : fresh) {
        // A printer back on a new device file or address takes over the gone row of its model.
        Slot* reuse = nullptr;
        for (auto& s : slots_)
            if (!s->seen && !s->present && s->row.target.kind == t.kind && s->row.target.model == t.model) {
                reuse = s.get();
                break;
            }
        if (reuse) {
            // Marking the slot as seen keeps a second new printer of the same model from taking
            // the same row.
            reuse->seen = reuse->present = true;
            reuse->row.target = t;
            // The printer in this row may be another one of the same model, so the old version
            // must not be carried over to it.
            reuse->row.reading.firmware.clear();
            ++reuse->generation;
            continue;
        }
        // Slots are never removed, so gone printers count towards the limit too. The warning names
        // the address and is given once for each.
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
        // Follows from the number of slots and never changes, so a printer keeps its number in the
        // table while others come and go.
        slot->row.number = int(slots_.size()) + 1;
        slot->row.target = t;
        slot->seen = true;
        Slot* raw = slot.get();
        slots_.push_back(std::move(slot));
        // The slot is owned through a pointer, so `raw` stays valid when slots_ grows. The new
        // thread first waits for mu_, which is held until this method returns, and so finds its
        // slot complete.
        raw->thread = std::thread([this, raw] { PollLoop(raw); });
    }
    pollCv_.notify_all();
    return warnings;
}

// Returns copies, so the caller can draw the table or write the metrics without holding the mutex
// while the threads go on.
std::vector<Row> Watcher::Snapshot()
{
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<Row> rows;
    for (const auto& s : slots_) rows.push_back(s->row);
    return rows;
}

// True only for a reading stored after the call began. Earlier ones do not count, and neither does
// being woken by Stop, which ends the wait early with false.
bool Watcher::WaitForReading(uint32_t ms)
{
    std::unique_lock<std::mutex> lk(mu_);
    const uint64_t before = readings_;
    return readingCv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return readings_ != before || stop_; }) &&
        readings_ != before;
}

// A printer found gone counts as polled, so one that is switched off does not keep this false.
// With no slots at all the answer is true.
bool Watcher::AllPolled()
{
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& s : slots_)
        if (!s->row.polled) return false;
    return true;
}

} // namespace vumoctl::watch
