// The options that list, watch and serve share: where the printers are, how they are polled
// and the MQTT broker their states go to.
#pragma once
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/mqtt_publish.h"
#include "tools/vumoctl/printer_watch.h"

#include <string>
#include <vector>

namespace vumoctl {

struct WatchArgs {
    watch::WatchOptions opt;
    bool json = false;
    bool once = false;
    bool exitOnError = false;
    std::string metricsFile; // rewritten after each change of the rows
    bool mqtt = false;       // --mqtt given: publish to the broker as well
    mqtt::Options mqttOpt;
};

// Options of list (bWatch false) and watch (and serve, named `name` in its messages); 0 or the
// usage error's exit status.
int ParseWatchArgs(const char* name, bool bWatch, const Session& s, const std::vector<std::string>& args, WatchArgs& a);

} // namespace vumoctl
