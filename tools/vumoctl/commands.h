// vumoctl's command table. Each command lives in a source file of its own (cmd_<name>.cpp)
// and registers itself with a static RegisterCommand object; the build takes every
// cmd_*.cpp of this folder, so adding a command is adding one file.
//
//   static const vumoctl::RegisterCommand reg{{"name", "ARGS", "one-line summary",
//                                              vumoctl::kNeedsPrinter, &RunName}};
//
// A command gets the session (the opened link and command object, or none when it needs no
// printer), its own arguments and the output, and returns the exit status: 0 when the
// exchange succeeded, 1 when the printer or the link reported a failure, 2 for a usage
// error (use UsageError for the one-line message).
#pragma once
#include "link/kal_cmd.h"
#include "tools/vumoctl/json_text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vumoctl {

// Where the failure code of a link that could not be opened or used comes from: the open of
// a device file (errno / GetLastError), the TCP connect (socket error, Winsock numbering on
// every system) or an exchange (the link result byte).
enum class FailureSource { None, DeviceFile, Socket, Link };
const char* FailureSourceName(FailureSource source); // "", "errno", "socket", "link"
// The reason word of a failure: "refused", "timed-out", "unreachable", "no-such-device",
// "in-use", "denied", "closed", "garbled" or "failed".
const char* FailureReason(FailureSource source, vumo::link::DWORD code);
// The same as a phrase for people: "refused", "timed out", "in use by another program", ...
std::string FailureText(FailureSource source, vumo::link::DWORD code);

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Collects what a command reports: printed as one JSON object with --json, else as text lines.
// Field names are camelCase. Setting a key again replaces its value in its first place.
class Output {
public:
    void Number(const std::string& key, long long value);
    void String(const std::string& key, const std::string& value);
    void Bool(const std::string& key, bool value);
    void Value(const std::string& key, vumoctl::Json value); // any JSON value (lists, objects, null)
    void Line(const std::string& text);                      // text mode only
    void Clear();
    std::string Json() const; // the fields as one line of JSON text
    const vumoctl::Json& Fields() const { return fields_; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    vumoctl::Json fields_ = vumoctl::Json::object();
    std::vector<std::string> lines_;
};

struct Session {
    vumo::link::CUsbLink* link = nullptr; // null for commands that need no printer
    vumo::link::CKalCmd* kal = nullptr;
    vumo::link::DWORD model = 0; // the link's model, or --model when there is no link
    bool json = false;
    bool streamed = false; // the command printed its output as it went: nothing is left to print
    // The global --ip and --device of a command that finds its printers itself (kFindsPrinters).
    std::string ip, device;
    vumo::link::DWORD timeoutMs = 0; // the global --timeout (0: none given)
    // Bounds the waits of the rest of the command: once `ms` of the link's clock have passed,
    // the owner's cancel flag is raised, so relinks and busy waits give up. Set by vumoctl for
    // commands with a link.
    std::function<void(uint32_t ms)> limitWaits;
};

// What a command needs of the global printer options.
enum class PrinterUse {
    None,    // no printer: --ip, --device and --printer are refused
    Link,    // exactly one printer, opened before the command runs
    Targets, // finds printers itself; --ip and --device add to them
};
constexpr PrinterUse kNeedsPrinter = PrinterUse::Link;
constexpr PrinterUse kNoPrinter = PrinterUse::None;
constexpr PrinterUse kFindsPrinters = PrinterUse::Targets;

struct Command {
    const char* name;
    const char* args; // usage of the command's arguments ("" for none)
    const char* summary;
    PrinterUse needsPrinter;
    int (*run)(Session& session, const std::vector<std::string>& args, Output& out);
};

struct RegisterCommand {
    explicit RegisterCommand(const Command& command);
};

// A longer help text of a command (`vumoctl NAME --help`): lines "  --option  what it does"
// and plain sentences.
struct RegisterCommandHelp {
    RegisterCommandHelp(const char* name, const char* text);
};
// The longer help of `name`, nullptr when it has none.
const char* CommandHelp(const std::string& name);

// All registered commands, sorted by name.
std::vector<Command> AllCommands();
const Command* FindCommand(const std::string& name);

// Opens the link to `target` as every command does: a plain device file (`bPlainDevice`) by
// its path exactly as given, anything else (address, printer name, \\?\USB# path) through
// the port resolution. `dwTimeoutMs` (0: the link's default) bounds each transfer, and with
// `bBoundConnect` also the TCP connect. Returns 0 or the open error; `link` holds the link
// either way.
vumo::link::DWORD OpenCommandLink(const std::string& target, bool bPlainDevice,
                                  const vumo::link::LinkServices& services, vumo::link::DWORD dwTimeoutMs,
                                  bool bBoundConnect, std::unique_ptr<vumo::link::CUsbLink>& link);
// Prepares the command object as the error flows prepare theirs: frame alignment of the
// model, relink parameters with the owner's flags, the printer's name for the log, the log
// at `nLogLevel` (0: none) and, for the models that need it, the WiFi command channel with
// the printer's authentication (its driver data, overridden by $VUMO_WIFI_USER and
// $VUMO_WIFI_ACCESS_CODE).
void PrepareCommandObject(vumo::link::CUsbLink& link, vumo::link::CKalCmd& kal, const std::string& printer,
                          int nLogLevel, vumo::link::BYTE* pbCancel, vumo::link::BYTE* pbRelinked);

// Prints "vumoctl: <message>" on one line to stderr and returns kExitUsage.
int UsageError(const std::string& message);

// Parses a number in decimal or 0x-hexadecimal within [lo, hi].
bool ParseNumber(const std::string& text, long long lo, long long hi, long long& out);

// Helpers shared by the command files.
std::string JsonQuote(const std::string& s); // the JSON text of the string `s`
std::string HexBytes(const vumo::link::BYTE* p, size_t n);
std::string HexText(unsigned value, int digits); // "0x" + upper-case digits
// The payload of the last response as "payload" (hex text) in the output.
void ReportPayload(const vumo::link::CKalCmd& kal, Output& out);
// Commands of the standard set are not sent to a printer of the Spc set (it would read the
// frame as an Spc command and wait for data): true after reporting it as "error".
bool RefuseOnSpc(const Session& s, const char* what, Output& out);

} // namespace vumoctl
