// The printers of `vumoctl list` and `vumoctl watch`: where they are found (USB printer-class
// devices matched to the catalogue, network addresses given or read from a file), what one
// poll of a printer reads, the printing system's state keywords for our status and error
// codes, the JSON line and the terminal table, and the watcher that polls every printer on a
// thread of its own.
#pragma once
#include "link/link_result.h"
#include "tools/vumoctl/commands.h"
#include "platform/device_enum.h"
#include "platform/device_file.h"
#include "platform/named_mutex.h"
#include "platform/tcp_socket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vumoctl::watch {

using vumo::link::DWORD;

// ---- Where printers are ---------------------------------------------------------------------

enum class Kind { Usb, Network };

struct Target {
    Target() = default;
    Target(Kind k, std::string a, DWORD m, std::string s = {}, std::string port = {})
        : kind(k), address(std::move(a)), model(m), serial(std::move(s)), usbPort(std::move(port))
    {
    }
    Kind kind = Kind::Network;
    std::string address; // device file, or HOST[:PORT]
    DWORD model = 0;     // catalogue row; 0 when not known
    // USB: the device's serial number where it reports one, and its port path on the bus
    // ("1-1.2"); empty otherwise. They make the printer's stable identity (PrinterId).
    std::string serial;
    std::string usbPort;
    // What the table shows: the device file's name, or the address.
    std::string Label() const;
    bool operator==(const Target& o) const { return kind == o.kind && address == o.address && model == o.model; }
};

// Network printers: "HOST[:PORT][/MODEL]" (port 9100 unless given, or 54321 for the models
// that use it; model `defaultModel` unless given, 50 as every command takes a bare address).
// false with a one-line reason for anything else.
constexpr DWORD kBareAddressModel = 50;
bool ParseAddress(const std::string& text, Target& out, std::string& error, DWORD defaultModel = kBareAddressModel);

// A file of addresses: one address per line as ParseAddress takes it; blank lines and lines
// starting with '#' are skipped, surrounding blanks ignored. A bad line is reported in
// `errors` ("line N: reason") and skipped.
std::vector<Target> ParseAddressList(const std::string& text, std::vector<std::string>& errors,
                                     DWORD defaultModel = kBareAddressModel);

// The USB printer-class devices of the enumeration (indices the system failed to describe
// are skipped) whose VID/PID the catalogue knows, in the enumeration's order. Devices of an
// unknown VID/PID are appended to `unknown` (instance ids) when given.
std::vector<Target> ListUsbPrinters(vumo::platform::IDeviceEnum& devices, std::vector<std::string>* unknown = nullptr);

// ---- One poll -------------------------------------------------------------------------------

// Unknown: nothing was read (the poll has not ended, or was cut short). Every other state is
// what a poll found.
enum class State { Ready, Printing, Busy, Error, Gone, Unknown };
const char* StateName(State state); // "ready", "printing", "busy", "error", "gone", "unknown"

using vumoctl::FailureReason;
using vumoctl::FailureSource;
using vumoctl::FailureSourceName;

// What one poll of a printer read. A printer that could not be opened, or whose link failed
// during the poll, is Gone with the failure code (open error or link result byte).
struct Reading {
    State state = State::Gone;
    DWORD code = 0;                             // dwErrState of an error; the failure of a gone printer
    FailureSource source = FailureSource::None; // of a gone printer's code
    std::string firmware;
    std::string ribbon; // the ribbon panel letter of the ribbon information, "" when none
    bool hasCounter = false;
    bool counterFailed = false; // the counter question failed (the model may not answer it)
    DWORD counter = 0;
    bool hasJobs = false;
    unsigned jobs = 0;
    bool inUse = false; // busy because another program holds the device file (nothing was read)
};

struct PollOptions {
    DWORD timeoutMs = 2000; // each transfer and the TCP connect
    bool firmware = true;   // ask the firmware version
    bool counter = true;    // ask the print counter
    // The device files of USB printers and the sockets of network printers (tests give
    // their own); empty: the system's.
    std::function<std::unique_ptr<vumo::platform::IDeviceFile>()> deviceFiles;
    std::function<std::unique_ptr<vumo::platform::ITcpSocket>()> tcpSockets;
    std::function<std::unique_ptr<vumo::platform::INamedMutex>(const std::string& name, uint32_t& nativeError)>
        namedMutexes;
    // Raised when the watch ends: a poll waiting for the I/O right stops waiting.
    const std::atomic<bool>* stop = nullptr;
};

// Opens the printer, reads firmware version, status and alerts (LookAtStatus: reading
// commands only), ribbon, job queue and counter (each exchange under the printer's I/O right)
// and closes it again. No command with an effect leaves it. Never relinks or waits:
// the first failed exchange ends the poll (Gone), so a silent printer costs one time-out. A
// printer another program has is Busy (inUse) without an exchange: a USB device file held
// open elsewhere, or an I/O right not had within the time-out. A poll that `stop` cut short
// is Unknown.
Reading PollPrinter(const Target& target, const PollOptions& options);

// The printing system's printer-state-reasons keywords of a reading on a model: "none" for a
// printer without a reason; "offline-report" for a gone one (with "timed-out" when it did
// not answer in time); for an error, ErrorKeywords; nothing while unknown.
std::vector<std::string> StateReasons(DWORD model, const Reading& reading);

// The keywords of an error code, from what the model's message table says of it: each part
// of the headline (else of the advice) that names a condition gives its keyword:
// door-open-error, cover-open-error, media-jam-error, output-area-full-error,
// output-tray-missing-error, media-needed-error, input-tray-missing,
// marker-supply-empty-error, media-empty-error, offline-report, paused. A link failure is
// offline-report; a code that names none of these, or that the table lacks, is "other".
std::vector<std::string> ErrorKeywords(DWORD model, DWORD code);

// The catalogue's plain headline and advice of an error code on a model, translated with the
// error-text file "vm<lang><model code>.ini" of `langDir` when `lang` is given ("" when there
// is none).
std::string ErrorHeadline(DWORD model, DWORD code, const std::string& lang, const std::string& langDir);
std::string ErrorAdvice(DWORD model, DWORD code, const std::string& lang, const std::string& langDir);

// ---- What is shown --------------------------------------------------------------------------

struct Row {
    int number = 0; // 1-based, stable while the watch runs
    Target target;
    bool polled = false; // a reading has arrived
    Reading reading;
    std::string headline;
    std::string advice; // the catalogue's advice beside the headline ("" when it has none)
    std::vector<std::string> reasons;
    std::string since;    // UTC time the current state began ("2026-12-15T19:40:02Z")
    int64_t lastRead = 0; // seconds since the epoch of the last poll that read the printer; 0: none
};

// The UTC time of `seconds` since the epoch as "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcText(int64_t seconds);

// The lines of the terminal table: a title, the column heads, one line per printer and, under
// a printer in error, its code, headline, advice and keywords. The printer column shows the
// whole address. Each line is cut to `width` columns; a narrow terminal loses the jobs,
// counter, ribbon, firmware and model columns in that order, never the state. With `height`
// (0: no bound) a table taller than that shows the printers in error first and ends with
// "and N more (M ready)". With `color` the state words carry ANSI colours (cutting counts
// visible columns only).
std::vector<std::string> RenderTable(const std::vector<Row>& rows, const std::string& now, double intervalSec,
                                     size_t width, size_t height, bool color);

// One plain line of a printer for a terminal that cannot redraw (TERM=dumb): time, printer,
// model, state, and what the state holds (failure, code, headline, advice, keywords).
std::string PlainLine(const Row& row, const std::string& now);

// Every keyword StateReasons can give.
const std::vector<std::string>& AllReasonKeywords();

// The rows in the text exposition format that monitoring systems scrape, every series
// labelled by the printer's stable identity (printer=PrinterId): vumo_printer_info (kind,
// target, model, model_name, firmware; 1), vumo_printer_up, vumo_printer_state (one series per
// state), vumo_printer_reason (one 0/1 series per keyword of AllReasonKeywords),
// vumo_printer_error_code, vumo_printer_jobs and vumo_printer_prints_total (where answered) and
// vumo_printer_last_success_timestamp_seconds.
std::string MetricsText(const std::vector<Row>& rows);

// ---- The watcher ----------------------------------------------------------------------------

struct WatchOptions {
    bool usb = true;                        // enumerate the USB printers at each refresh
    std::vector<Target> fixed;              // --ip addresses
    std::string addressFile;                // re-read at each refresh ("" for none)
    DWORD defaultModel = kBareAddressModel; // of the file's addresses without /MODEL
    uint32_t intervalMs = 2000;
    PollOptions poll;
    std::string lang, langDir;
    size_t maxPrinters = 64;                        // threads are bounded by this
    vumo::platform::IDeviceEnum* devices = nullptr; // nullptr: the system's
    // The poll itself (tests replace it); empty: PollPrinter.
    std::function<Reading(const Target&, const PollOptions&)> poller;
};

// Polls every printer on a thread of its own, so a printer that takes its whole time-out
// delays no other. Refresh() finds the printers (new ones get a row and a thread; a printer
// that returns on a new device file or address takes over the gone row of its model);
// readings are kept per row with the time their state began.
class Watcher {
public:
    explicit Watcher(WatchOptions options);
    ~Watcher(); // Stop()
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Looks for printers again; returns the warnings (bad address lines, an unreadable address
    // file, printers beyond the bound) once each while they persist.
    std::vector<std::string> Refresh();
    std::vector<Row> Snapshot();
    // Waits until a reading arrives or `ms` passes; true when one arrived.
    bool WaitForReading(uint32_t ms);
    // True when every row has been polled at least once since it was created.
    bool AllPolled();
    // Ends the polls and joins the threads, waiting at most `waitMs` (UINT32_MAX: as long as it
    // takes). false when a thread is still inside a poll then (waiting for an I/O right another
    // program holds): the watcher must then not be destroyed before the process ends.
    bool Stop(uint32_t waitMs = UINT32_MAX);
    size_t ThreadCount();

private:
    struct Slot;
    void PollLoop(Slot* slot);
    void Apply(Slot& slot, const Reading& reading, int64_t nowSec);

    WatchOptions opt_;
    std::mutex mu_;
    std::condition_variable pollCv_;    // wakes the poll threads (stop)
    std::condition_variable readingCv_; // wakes the caller (a reading arrived)
    uint64_t readings_ = 0;
    bool stop_ = false;
    std::atomic<bool> stopping_{false}; // stop_ for the polls, read without the lock
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::string> warned_;
    std::vector<std::string> fileWarned_; // the address file's complaints of the last refresh
};

} // namespace vumoctl::watch
