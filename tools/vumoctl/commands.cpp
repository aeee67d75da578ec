// vumoctl's command table, output collector and small shared helpers.
#include "tools/vumoctl/commands.h"

#include "link/model_catalogue.h"
#include "link/usb_link.h"
#include "platform/device_file.h"
#include "platform/registry.h"
#include "platform/tcp_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vumoctl {
namespace {

// The table lives inside the function because RegisterCommand objects in other source files may be
// constructed before this file's globals; the first call builds it, whichever file makes that
// call.
std::vector<Command>& Table()
{
    static std::vector<Command> table; // filled by the static RegisterCommand objects
    return table;
}

// An empty variable counts as unset, so setting it to "" keeps the fallback instead of blanking
// it.
std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

} // namespace

vumo::link::DWORD OpenCommandLink(const std::string& target, bool bPlainDevice,
                                  const vumo::link::LinkServices& services, vumo::link::DWORD dwTimeoutMs,
                                  bool bBoundConnect, std::unique_ptr<vumo::link::CUsbLink>& link)
{
    using vumo::link::CUsbLink;
    if (bPlainDevice) {
        link = std::make_unique<CUsbLink>(nullptr, nullptr, target.c_str(), services);
        // The link folds a device path to lower case (Windows paths ignore case); a
        // device file here is opened by the path exactly as given.
        vumo::link::CopyLinkText(link->m_szSymbolicLink, target);
        // The printer behind a device file is identified by its USB ids where the system
        // gives them; one that is not stays unidentified (model 0).
        uint16_t vid = 0, pid = 0;
        if (link->m_dwModelSN == vumo::link::MODEL_UNKNOWN && vumo::platform::QueryUsbIds(target, vid, pid))
            link->m_dwModelSN = vumo::link::FindModelByVidPid(vid, pid);
        if (dwTimeoutMs > 0) link->SetTimeOuts(dwTimeoutMs, dwTimeoutMs);
        return link->OpenUsb();
    }
    link = std::make_unique<CUsbLink>(nullptr, nullptr, "", services);
    // A TCP connect waits for the read time-out.
    if (bBoundConnect && dwTimeoutMs > 0) link->SetTimeOuts(dwTimeoutMs, dwTimeoutMs);
    const vumo::link::DWORD dwErr = link->OpenPrinterLink(target.c_str());
    if (dwTimeoutMs > 0) link->SetTimeOuts(dwTimeoutMs, dwTimeoutMs);
    return dwErr;
}

void PrepareCommandObject(vumo::link::CUsbLink& link, vumo::link::CKalCmd& kal, const std::string& printer,
                          int nLogLevel, vumo::link::BYTE* pbCancel, vumo::link::BYTE* pbRelinked)
{
    using namespace vumo::link;
    // Frames are padded only for a printer known to take them so: an unidentified one
    // would read the padding as garbage.
    kal.m_bAlign64 = link.m_dwModelSN != MODEL_UNKNOWN && UsesAlign64Frames(link.m_dwModelSN);
    kal.SetRelinkParams(4, 5, pbCancel, pbRelinked);
    // Nobody is there to cancel a wait for a printer that stays busy: five minutes at most,
    // as the updater's waits.
    kal.m_dwBusyWaitLimitMs = 5 * 60 * 1000;
    if (!printer.empty()) kal.SetDeviceInfo(printer.c_str(), 0);
    if (nLogLevel > 0) kal.SetLogEnable(nLogLevel, "vumoctl", true);
    if (link.m_bUseTcpip && IsModelIn(kWifiChannelModels, link.m_dwModelSN)) {
        WifiAuthSettings auth;
        if (!printer.empty()) auth = ReadWifiAuthSettings(vumo::platform::SystemRegistry(), printer.c_str());
        auth.user = EnvOr("VUMO_WIFI_USER", auth.user);
        auth.accessCode = EnvOr("VUMO_WIFI_ACCESS_CODE", auth.accessCode);
        kal.SetWifiAuth(auth);
        kal.SwitchToWifi();
    }
}

std::string JsonQuote(const std::string& s)
{
    return JsonText(vumoctl::Json(s));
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

const char* FailureReason(FailureSource source, vumo::link::DWORD code)
{
    using namespace vumo::link;
    switch (source) {
    case FailureSource::DeviceFile:
        switch (code) {
#if defined(_WIN32)
        case 2:                             // ERROR_FILE_NOT_FOUND
        case 3:                             // ERROR_PATH_NOT_FOUND
        case 21:                            // ERROR_NOT_READY
        case 1167: return "no-such-device"; // ERROR_DEVICE_NOT_CONNECTED
        case 32:                            // ERROR_SHARING_VIOLATION
        case 170: return "in-use";          // ERROR_BUSY
        case 5: return "denied";            // ERROR_ACCESS_DENIED
#else
        case ENOENT:
        case ENODEV:
        case ENXIO: return "no-such-device";
        case EBUSY: return "in-use";
        case EACCES:
        case EPERM: return "denied";
#endif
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

std::string FailureText(FailureSource source, vumo::link::DWORD code)
{
    const std::string word = FailureReason(source, code);
    if (word == "in-use") return "in use by another program";
    if (word == "no-such-device") return "no such device";
    if (word == "denied") return "permission denied";
    if (word == "garbled") return "the reply is not a printer's";
    if (word == "timed-out") return "timed out";
    return word;
}

namespace {
std::vector<std::pair<std::string, const char*>>& HelpTable()
{
    static std::vector<std::pair<std::string, const char*>> table;
    return table;
}
} // namespace

RegisterCommandHelp::RegisterCommandHelp(const char* name, const char* text)
{
    HelpTable().push_back({name, text});
}

const char* CommandHelp(const std::string& name)
{
    for (const auto& [n, text] : HelpTable())
        if (n == name) return text;
    return nullptr;
}

RegisterCommand::RegisterCommand(const Command& command)
{
    Table().push_back(command);
}

// Sorts a copy, so pointers handed out by FindCommand stay good. Names are compared as strings,
// since comparing two const char* would compare addresses.
std::vector<Command> AllCommands()
{
    std::vector<Command> all = Table();
    std::sort(all.begin(), all.end(), [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    return all;
}

// The pointer refers into the table itself, which a later registration can move; main asks only
// after the static objects have registered.
const Command* FindCommand(const std::string& name)
{
    for (const auto& c : Table())
        if (name == c.name) return &c;
    return nullptr;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "vumoctl: %s (see vumoctl --help)\n", message.c_str());
    return kExitUsage;
}

bool ParseNumber(const std::string& text, long long lo, long long hi, long long& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose: 10 is ten, 0x10 is sixteen. A value too big for long long
    // comes back as the type's limit and fails the range test unless the bound is that limit.
    // `out` is written even when the result is false.
    out = std::strtoll(text.c_str(), &end, 0);
    return end && *end == 0 && out >= lo && out <= hi;
}

std::string HexBytes(const vumo::link::BYTE* p, size_t n)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

std::string HexText(unsigned value, int digits)
{
    char buf[16];
    // `digits` is a minimum width: the value 5 with 4 digits gives 0x0005, and a larger value is
    // not cut to fit.
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

void ReportPayload(const vumo::link::CKalCmd& kal, Output& out)
{
    const vumo::link::BYTE* p = nullptr;
    vumo::link::DWORD n = 0;
    kal.GetResponseData(&p, &n);
    out.String("payload", HexBytes(p, p ? n : 0));
    out.Line("payload: " + (n ? HexBytes(p, n) : std::string("(none)")));
}

bool RefuseOnSpc(const Session& s, const char* what, Output& out)
{
    if (!s.link || !vumo::link::IsSpcModel(s.link->m_dwModelSN)) return false;
    const std::string text =
        std::string("the Spc command set of model ") + std::to_string(s.link->m_dwModelSN) + " has no " + what;
    out.String("error", text);
    out.Line(text);
    return true;
}

void Output::Number(const std::string& key, long long value)
{
    fields_[key] = value;
}
void Output::String(const std::string& key, const std::string& value)
{
    fields_[key] = value;
}
void Output::Bool(const std::string& key, bool value)
{
    fields_[key] = value;
}
void Output::Value(const std::string& key, vumoctl::Json value)
{
    fields_[key] = std::move(value);
}
void Output::Line(const std::string& text)
{
    lines_.push_back(text);
}

void Output::Clear()
{
    fields_ = vumoctl::Json::object();
    lines_.clear();
}

std::string Output::Json() const
{
    return JsonText(fields_);
}

} // namespace vumoctl
