// The options that list, watch and serve share: where the printers are and how they are
// polled.
#pragma once
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/printer_watch.h"

#include <csignal>
#include <string>
#include <vector>

namespace vumoctl {

struct WatchArgs {
    watch::WatchOptions opt;
    bool json = false;
    bool once = false;
    bool exitOnError = false;
    std::string metricsFile; // rewritten after each change of the rows
};

// Options of list (bWatch false) and watch (and serve, named `name` in its messages); 0 or the
// usage error's exit status.
int ParseWatchArgs(const char* name, bool bWatch, const Session& s, const std::vector<std::string>& args, WatchArgs& a);

// While it lives, SIGINT and SIGTERM only raise a flag (the loops of watch and serve look at it
// and end) and SIGPIPE is ignored (a closed output shows as a failed write); the earlier
// handlers come back when it goes.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The signal that asked to stop, 0 while none did.
    int Raised() const;

private:
    struct sigaction* saved_; // SIGINT, SIGTERM, SIGPIPE
};

} // namespace vumoctl
