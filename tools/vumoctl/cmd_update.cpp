// vumoctl update: the updater's silent sequence from Linux. Reads the firmware package in DIR,
// finds the printer of the package's model (the USB printers of the system, or the device
// file given with --device), compares versions, downloads what is older, waits for the
// restart and checks the printer, showing the blocks sent and the countdown. Exit status 0
// only when the printer came back and reports the package's version.
#include "tools/vumoctl/commands.h"

#include "fwupdater/model/update_device.h"
#include "fwupdater/model/updater_app.h"
#include "fwupdater/model/updater_messages.h"
#include "link/updater_catalogue.h"
#include "platform/wide_text.h"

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

// Blocks sent and the countdown, one line each (a terminal gets the countdown in place).
class Display final : public IUpdateProgress {
public:
    explicit Display(bool json) : json_(json), tty_(isatty(STDOUT_FILENO) != 0) { }
    void SendProgress(uintptr_t, uint32_t type, uint32_t value) override
    {
        if (json_) return;
        if (type == UP_COUNTDOWN && value == UP_COUNTDOWN_END) {
            std::printf(tty_ ? "\rrestart wait: done   \n" : "restart wait: done\n");
        } else if (type == UP_COUNTDOWN) {
            std::printf(tty_ ? "\rrestart wait: %u s   " : "restart wait: %u s\n", value);
        } else if (type == UP_DEVICE_ERROR) {
            std::printf("%sdevice error 0x%06X after the restart\n", tty_ ? "\n" : "", value);
        }
        std::fflush(stdout);
    }
    void TransferStarted(uint8_t target, uint32_t bytes, uint32_t blocks) override
    {
        if (json_) return;
        if (target == 0xFF)
            std::printf("download: %u bytes in %u blocks ... ", bytes, blocks);
        else
            std::printf("target %u: %u bytes in %u blocks ... ", target, bytes, blocks);
        std::fflush(stdout);
        ++transfers;
    }
    void TransferEnded(uint8_t, uint8_t result) override
    {
        if (!json_) std::printf("%s (0x%02X)\n", result == 0x20 || result == 0x10 ? "sent" : "refused", result);
        std::fflush(stdout);
    }
    int transfers = 0;

private:
    bool json_;
    bool tty_;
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
    Run(CUpdateJob& job, CUpdateDevice& ops, Host& host, Output& out, bool json)
        : job_(job), ops_(ops), host_(host), out_(out), json_(json)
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
        if (!json_)
            std::printf("%s image %s, restart wait %u s\n", kind == IMAGE_KIND_SECONDARY ? "secondary" : "main",
                        vumo::platform::WideToUtf8(image).c_str(), unsigned(wait));
        // Updated means every printer took the whole image, whatever the count of printers.
        const bool ok = ops_.DownloadImage(model, reopen, image, L"", variant, wait, kind) &&
            !PrinterMissedImage(job_.m_dwLastError);
        if (!ok) {
            out_.Number(kind == IMAGE_KIND_SECONDARY ? "secondaryError" : "mainError", job_.m_dwLastError);
            if (!json_)
                std::printf("download failed: error 0x%X%s%s\n", unsigned(job_.m_dwLastError),
                            job_.m_szError.empty() ? "" : ", ", job_.m_szError.c_str());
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
    Output& out_;
    bool json_;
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

int RunUpdate(Session& s, const std::vector<std::string>& args, Output& out)
{
    std::string dir, device;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device" && i + 1 < args.size())
            device = args[++i];
        else if (dir.empty() && args[i].rfind("--", 0) != 0)
            dir = args[i];
        else
            return UsageError("update takes DIR [--device PATH]");
    }
    if (dir.empty()) return UsageError("update takes DIR [--device PATH]");

    CUpdateJob job;
    Display display(s.json);
    GivenDevice given(device, job);
    UpdateDeviceServices services;
    if (!device.empty()) services.link.deviceEnum = &given;
    services.progress = &display;
    CUpdateDevice ops(job, services);
    Host host(vumo::platform::Utf8ToWide(dir));
    Run run(job, ops, host, out, s.json);
    CUpdaterCmdLine cmdLine;
    cmdLine.m_bSilent = 1;
    RunSilentUpdate(cmdLine, job, run);

    // Afterwards the printer must answer with the package's version.
    bool current = false;
    if (run.found && (run.outcome == UO_UPDATED || run.outcome == UO_UP_TO_DATE)) {
        job.m_szPrinterVersion.clear();
        current = ops.ReadPrinterInfo() && !IsOlderVersion(job.m_szPrinterVersion, job.m_szFileVersion) &&
            !IsOlderVersion(job.m_szFileVersion, job.m_szPrinterVersion);
    }
    const std::string fileVersion = vumo::platform::WideToUtf8(job.m_szFileVersion);
    const std::string printerVersion = vumo::platform::WideToUtf8(job.m_szPrinterVersion);
    out.String("outcome", OutcomeName(run.outcome));
    out.Number("model", job.m_dwModelSN);
    out.String("packageVersion", fileVersion);
    out.String("printerVersion", printerVersion);
    out.Number("lastError", job.m_dwLastError);
    out.Line("outcome: " + std::string(OutcomeName(run.outcome)) + ", model " + std::to_string(job.m_dwModelSN) +
             ", package " + fileVersion + ", printer " + (printerVersion.empty() ? "(no answer)" : printerVersion));
    return current ? kExitOk : kExitFailure;
}

const RegisterCommand reg{{"update", "DIR [--device PATH]",
                           "update the printer's firmware from the package in DIR (the silent sequence)", kNoPrinter,
                           &RunUpdate}};

} // namespace
} // namespace vumoctl
