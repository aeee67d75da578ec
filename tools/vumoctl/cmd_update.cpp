// vumoctl update DIR [--device PATH]: the updater's silent sequence from Linux on the system's
// printers, clock and terminal (the run itself is update_run.cpp). Exit status 0 only when the
// printer came back and reports the package's version.
#include "tools/vumoctl/commands.h"
#include "tools/vumoctl/update_run.h"

namespace vumoctl {
namespace {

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
    return RunUpdateWith(dir, device, s.json, UpdateRunServices{}, out);
}

const RegisterCommand reg{{"update", "DIR [--device PATH]",
                           "update the printer's firmware from the package in DIR (the silent sequence)", kNoPrinter,
                           &RunUpdate}};

} // namespace
} // namespace vumoctl
