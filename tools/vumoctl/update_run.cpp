// vumoctl update's run: reads the firmware package in DIR, finds the printer of the package's
// model (the USB printers of the system, or the device file given with --device), compares
// versions, downloads what is older, waits for the restart and checks the printer (after the
// restart command until it reports the new version), showing the bytes sent, the countdown and
// that wait; then renders what each printer's record says. The device is opened by one
// operation at a time (a Linux USB printer refuses a second open). Every wait reads the clock
// it is given.
#include "tools/vumoctl/update_run.h"

#include "fwupdater/model/update_device.h"
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/updater_messages.h"
#include "link/updater_catalogue.h"
#include "platform/wide_text.h"

#include <nlohmann/json.hpp>

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace vumoctl {
namespace {

using namespace vumo::fwupdater;
using vumo::link::DWORD;

// The printer named by --device, listed as the one printer of the model being looked for.
class GivenDevice final : public vumo::platform::IDeviceEnum {
public:
    GivenDevice(std::string path, const CUpdateJob& job) : path_(std::move(path)), job_(job) { }
    uint32_t ListPrinterInterfaces(uint32_t, uint32_t maxCount,
                                   std::vector<vumo::platform::DeviceInterfaceSlot>& slots) override
    {
        slots.clear();
        if (maxCount == 0) return 0;
        const DWORD ids = vumo::link::UpdaterVidPid(job_.m_dwOpenModelSN ? job_.m_dwOpenModelSN : job_.m_dwModelSN);
        char id[64];
        std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X\\VUMOCTL", unsigned(ids >> 16), unsigned(ids & 0xFFFF));
        vumo::platform::DeviceInterfaceSlot s;
        s.listed = true;
        s.instanceId = id;
        s.path = path_;
        s.active = true;
        slots.push_back(s);
        return 0;
    }

private:
    std::string path_;
    const CUpdateJob& job_;
};

// What the run shows: a terminal gets the bytes sent with a bar and the countdowns in place,
// a pipe plain lines, --json one JSON object per event (each on its own line, before the
// command's result object).
class Display final : public IUpdateProgress {
public:
    Display(std::FILE* stream, bool json)
        : stream_(stream), json_(json), tty_(!json && stream && isatty(fileno(stream)) != 0)
    {
    }
    void SendProgress(uintptr_t, uint32_t type, uint32_t value) override
    {
        if (type == UP_COUNTDOWN && value == UP_COUNTDOWN_END) {
            if (json_)
                Event("\"event\": \"restart-wait-done\"");
            else
                Print(tty_ ? "\rrestart wait: done   \n" : "restart wait: done\n");
        } else if (type == UP_COUNTDOWN) {
            if (json_)
                Event("\"event\": \"restart-wait\", \"seconds\": " + std::to_string(value));
            else
                Print(tty_ ? "\rrestart wait: %u s   " : "restart wait: %u s\n", value);
        } else if (type == UP_DEVICE_ERROR) {
            if (json_)
                Event("\"event\": \"device-error\", \"code\": " + std::to_string(value));
            else
                Print("%sdevice error 0x%06X after the restart\n", tty_ ? "\n" : "", value);
        }
        Flush();
    }
    void TransferStarted(uint8_t target, uint32_t bytes, uint32_t blocks) override
    {
        bytes_ = bytes;
        label_ = target == 0xFF ? std::string("download") : "target " + std::to_string(target);
        if (json_) {
            Event("\"event\": \"transfer\", \"target\": " + std::to_string(target) +
                  ", \"bytes\": " + std::to_string(bytes) + ", \"blocks\": " + std::to_string(blocks));
        } else if (tty_) {
            Bar(0);
        } else {
            Print("%s: %u bytes in %u blocks ... ", label_.c_str(), bytes, blocks);
        }
        Flush();
    }
    void BlockSent(uint8_t target, uint32_t sent) override
    {
        if (json_)
            Event("\"event\": \"sent\", \"target\": " + std::to_string(target) +
                  ", \"bytes\": " + std::to_string(sent) + ", \"of\": " + std::to_string(bytes_));
        else if (tty_)
            Bar(sent);
        Flush();
    }
    void TransferEnded(uint8_t target, uint8_t result) override
    {
        const bool ok = result == 0x20 || result == 0x10;
        if (json_)
            Event("\"event\": \"transfer-end\", \"target\": " + std::to_string(target) +
                  ", \"result\": " + std::to_string(result) + ", \"sent\": " + (ok ? "true" : "false"));
        else
            Print("%s%s (0x%02X)\n", tty_ ? " " : "", ok ? "sent" : "refused", result);
        Flush();
    }
    // The wait for the printer after the restart command: every `elapsed` second, then the end.
    void WaitingForPrinter(uint32_t elapsed, uint32_t limit) override
    {
        if (json_)
            Event("\"event\": \"waiting-for-printer\", \"seconds\": " + std::to_string(elapsed));
        else if (tty_)
            Print("\rwaiting for the printer to come back: %u s of %u   ", elapsed, limit);
        else if (elapsed == 0)
            Print("waiting for the printer to come back (at most %u s)\n", limit);
        Flush();
    }
    void WaitEnded(bool back, uint32_t elapsed) override
    {
        if (json_)
            Event(std::string("\"event\": \"printer-back\", \"back\": ") + (back ? "true" : "false") +
                  ", \"seconds\": " + std::to_string(elapsed));
        else
            Print("%s%s after %u s\n", tty_ ? "\n" : "", back ? "printer answered" : "printer did not answer", elapsed);
        Flush();
    }
    void Note(const std::string& text)
    {
        if (json_)
            Event("\"event\": \"note\", \"text\": " + JsonQuote(text));
        else
            Print("%s\n", text.c_str());
        Flush();
    }

private:
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void
    Print(const char* format, ...)
    {
        if (!stream_) return;
        va_list args;
        va_start(args, format);
        std::vfprintf(stream_, format, args);
        va_end(args);
    }
    void Flush()
    {
        if (stream_) std::fflush(stream_);
    }
    void Event(const std::string& fields)
    {
        Print("{%s}\n", fields.c_str());
    }
    void Bar(uint32_t sent)
    {
        constexpr unsigned kWidth = 30;
        const unsigned filled = bytes_ ? unsigned(uint64_t(sent) * kWidth / bytes_) : kWidth;
        Print("\r%s: [%s%s] %u of %u bytes", label_.c_str(), std::string(filled, '#').c_str(),
              std::string(kWidth - filled, '.').c_str(), sent, bytes_);
    }
    std::FILE* stream_;
    bool json_;
    bool tty_;
    uint32_t bytes_ = 0;
    std::string label_;
};

class Host final : public IJobHost {
public:
    explicit Host(std::wstring dir) : dir_(std::move(dir)) { }
    std::wstring ProgramDirectory() override { return dir_; }
    uintptr_t ProgressWindow() override { return 1; } // the display stands in for a window
    void PrepareTranslation(bool) override { }

private:
    std::wstring dir_;
};

class Run final : public IUpdaterRun {
public:
    Run(CUpdateJob& job, CUpdateDevice& ops, Host& host, Display& display)
        : job_(job), ops_(ops), host_(host), display_(display)
    {
    }
    bool Prepare(bool bTranslate) override { return job_.Prepare(host_, bTranslate); }
    bool LoadSettings(int n) override { return job_.LoadSettings(n); }
    bool ReadPackage() override { return job_.ReadPackage(); }
    bool OpenPrinter(DWORD model) override
    {
        link_ = ops_.NewLink();
        return ops_.OpenUpdatePrinter(*link_, model);
    }
    bool ReadPrinterInfo() override { return ops_.ReadPrinterInfo(); }
    bool DownloadImage(DWORD model, DWORD reopen, const std::wstring& image, BYTE variant, WORD wait, int kind) override
    {
        // The display shows the countdown the silent run keeps to itself.
        job_.m_bQuiet = false;
        job_.m_bShowCountdown = true;
        char line[600];
        std::snprintf(line, sizeof line, "%s image %s, restart wait %u s",
                      kind == IMAGE_KIND_SECONDARY ? "secondary" : "main", vumo::platform::WideToUtf8(image).c_str(),
                      unsigned(wait));
        display_.Note(line);
        const bool ok = ops_.DownloadImage(model, reopen, image, L"", variant, wait, kind);
        if (!ok) {
            char text[700];
            std::snprintf(text, sizeof text, "download failed: error 0x%X%s%s", unsigned(job_.m_dwLastError),
                          job_.m_szError.empty() ? "" : ", ", job_.m_szError.c_str());
            display_.Note(text);
        }
        return ok;
    }
    void SendResult(uint32_t code, uint32_t value) override
    {
        if (code == UR_OUTCOME) outcome = value;
        if (code == UR_DONE) found = value;
    }
    uint32_t outcome = UO_NOT_RUN, found = 0;

private:
    CUpdateJob& job_;
    CUpdateDevice& ops_;
    Host& host_;
    Display& display_;
    std::unique_ptr<vumo::link::CUsbLink> link_;
};

const char* OutcomeName(uint32_t o)
{
    switch (o) {
    case UO_UP_TO_DATE: return "up to date";
    case UO_UPDATED: return "updated";
    case UO_FAILED: return "failed";
    default: return "not run";
    }
}


const char* KindName(int kind)
{
    switch (kind) {
    case IMAGE_KIND_SECONDARY: return "secondary";
    case IMAGE_KIND_MAIN: return "main";
    case IMAGE_KIND_CPU2: return "cpu2";
    case IMAGE_KIND_GENERIC: return "generic";
    case IMAGE_KIND_BOOT: return "boot";
    case IMAGE_KIND_MAIN5: return "early";
    case IMAGE_KIND_ALT: return "alternative";
    default: return "other";
    }
}

std::string Utf8(const std::wstring& w)
{
    return vumo::platform::WideToUtf8(w);
}

// One printer of the run as --json gives it.
nlohmann::ordered_json PrinterJson(const PrinterRecord& r)
{
    const Outcome o = DecideOutcome(r);
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    for (const ImageEvidence& e : r.images) {
        images.push_back(
            {{"kind", KindName(e.nKind)},
             {"error", ImageError(e)},
             {"opened", e.bOpened},
             {"blocksTaken", e.bBlocksTaken},
             {"endsConfirmed", e.bEndsConfirmed},
             {"restartChecked", e.bRestartChecked},
             {"deviceError", e.dwDeviceError},
             {"wantVersion", Utf8(e.szWantVersion)},
             {"versionAfter",
              e.bVersionRead ? nlohmann::ordered_json(Utf8(e.szVersionAfter)) : nlohmann::ordered_json(nullptr)}});
    }
    return {{"device", Utf8(r.szDevice)},
            {"model", r.dwModelSN},
            {"identity", Utf8(r.szIdentity)},
            {"versionBefore", Utf8(r.szVersionBefore)},
            {"versionAfter", Utf8(r.szVersionAfter)},
            {"outcome", OutcomeWords(o)},
            {"error", o.dwError},
            {"images", images}};
}

} // namespace

int RunUpdateWith(const std::string& dir, const std::string& device, bool json, UpdateRunServices services, Output& out)
{
    CUpdateJob job;
    Display display(services.display, json);
    GivenDevice given(device, job);
    UpdateDeviceServices deviceServices = services.device;
    if (!device.empty()) deviceServices.link.deviceEnum = &given;
    if (services.clock && !deviceServices.link.clock) deviceServices.link.clock = services.clock;
    deviceServices.progress = &display;
    // A USB printer device on Linux takes one open at a time: each operation opens it alone.
    deviceServices.bSingleOpen = true;
    CUpdateDevice ops(job, deviceServices);
    Host host(vumo::platform::Utf8ToWide(dir));
    Run run(job, ops, host, display);
    CUpdaterCmdLine cmdLine;
    cmdLine.m_bSilent = 1;
    RunSilentUpdate(cmdLine, job, run);

    // Everything below renders the printers' records: the run decided nothing else.
    const uint32_t outcome = run.found ? RunOutcome(job.m_printers) : UO_NOT_RUN;
    const PrinterRecord* first = job.m_printers.empty() ? nullptr : &job.m_printers.front();
    const std::string fileVersion = Utf8(job.m_szFileVersion);
    std::string printerVersion;
    if (first) printerVersion = Utf8(first->szVersionAfter.empty() ? first->szVersionBefore : first->szVersionAfter);
    DWORD error = 0;
    nlohmann::ordered_json printers = nlohmann::ordered_json::array();
    for (const PrinterRecord& r : job.m_printers) {
        const Outcome o = DecideOutcome(r);
        if (!error) error = o.dwError;
        printers.push_back(PrinterJson(r));
    }
    out.String("outcome", OutcomeName(outcome));
    out.Number("model", job.m_dwModelSN);
    out.String("packageVersion", fileVersion);
    out.String("printerVersion", printerVersion);
    out.Number("lastError", error);
    out.Value("printers", printers);
    out.Line("outcome: " + std::string(OutcomeName(outcome)) + ", model " + std::to_string(job.m_dwModelSN) +
             ", package " + fileVersion + ", printer " + (printerVersion.empty() ? "(no answer)" : printerVersion));
    for (size_t i = 0; i < job.m_printers.size(); ++i) {
        const PrinterRecord& r = job.m_printers[i];
        const Outcome o = DecideOutcome(r);
        char code[32] = "";
        if (o.kind == OutcomeKind::Failed) std::snprintf(code, sizeof code, " (error 0x%X)", unsigned(o.dwError));
        out.Line("printer " + std::to_string(i + 1) + ": " + OutcomeWords(o) + code +
                 (r.szDevice.empty() ? "" : ", " + Utf8(r.szDevice)) + ", before " +
                 (r.szVersionBefore.empty() ? "-" : Utf8(r.szVersionBefore)) + ", after " +
                 (r.szVersionAfter.empty() ? "-" : Utf8(r.szVersionAfter)));
    }
    return outcome == UO_UPDATED || outcome == UO_UP_TO_DATE ? kExitOk : kExitFailure;
}

} // namespace vumoctl
