// The whole run of vumoctl update with the services it uses handed in: the package read, the
// updater's silent sequence (with its wait for the printer after the restart command and the
// check of its version), and the rendering of the printers' records: the result fields, a line
// per printer and the exit status. The command passes the system's services; the fault matrix
// passes simulated printers and a fake clock.
#pragma once
#include "fwupdater/model/update_device.h"
#include "platform/clock.h"
#include "tools/vumoctl/commands.h"

#include <cstdio>
#include <string>

namespace vumoctl {

struct UpdateRunServices {
    // Device files, enumeration, I/O right, registry and clock of the device operations.
    // Their progress goes to the run's display; with a device path given the enumeration
    // lists that path as the one printer of the model.
    vumo::fwupdater::UpdateDeviceServices device;
    // The clock of the device operations when they have none of their own (nullptr: the system's).
    vumo::platform::IClock* clock = nullptr;
    // Where the run shows its progress: a terminal gets bars and countdowns in place, any
    // other stream plain lines (or one JSON object per event). nullptr: nothing is shown.
    std::FILE* display = stdout;
};

// Updates the printer from the firmware package in `dir` (the printer at `device`, or the
// one the enumeration finds when empty), fills `out` from the printers' records (outcome,
// model, packageVersion, printerVersion, lastError, printers) and answers kExitOk only when
// every printer attempted is updated or up to date, else kExitFailure.
int RunUpdateWith(const std::string& dir, const std::string& device, bool json, UpdateRunServices services,
                  Output& out);

} // namespace vumoctl
