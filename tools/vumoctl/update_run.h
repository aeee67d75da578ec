// The whole run of vumoctl update with the services it uses handed in: the package read, the
// updater's silent sequence, the wait for the printer after its final restart and the check
// of its version, the result fields and the exit status. The command passes the system's
// services; the fault matrix passes simulated printers and a fake clock.
#pragma once
#include "fwupdater/model/update_device.h"
#include "platform/clock.h"
#include "tools/vumoctl/commands.h"

#include <cstdio>
#include <string>

namespace vumoctl {

// After its final restart the printer is given this long to answer again, asked this often.
constexpr unsigned kUpdateBackWaitS = 120;
constexpr uint32_t kUpdateBackPollMs = 1000;

struct UpdateRunServices {
    // Device files, enumeration, I/O right, registry and clock of the device operations.
    // Their progress goes to the run's display; with a device path given the enumeration
    // lists that path as the one printer of the model.
    vumo::fwupdater::UpdateDeviceServices device;
    // The wait for the printer after its final restart (nullptr: the system's clock).
    vumo::platform::IClock* clock = nullptr;
    // Where the run shows its progress: a terminal gets bars and countdowns in place, any
    // other stream plain lines (or one JSON object per event). nullptr: nothing is shown.
    std::FILE* display = stdout;
};

// Updates the printer from the firmware package in `dir` (the printer at `device`, or the
// one the enumeration finds when empty), fills `out` (outcome, model, packageVersion,
// printerVersion, lastError and, after a failed download, mainError or secondaryError) and
// answers kExitOk only when the printer answered afterwards with the package's version, else
// kExitFailure.
int RunUpdateWith(const std::string& dir, const std::string& device, bool json, UpdateRunServices services,
                  Output& out);

} // namespace vumoctl
