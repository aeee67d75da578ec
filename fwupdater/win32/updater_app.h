// CUpdaterApp: the updater's start-up. One copy at a time; the command line picks the
// interactive dialog, the silent update or the version query, whose results go to the
// caller's window as WM_UPDATER_RESULT; then the program ends.
#pragma once
#include <string>
#include <vector>

namespace vumo::fwupdater {

// The instance guard's name (a mutex that exists while any copy runs).
inline constexpr char UPDATER_INSTANCE_MUTEX[] = "VumoFirmwareUpdaterInstance";

class CUpdaterApp {
public:
    // Runs the chosen mode to its end. `args` are the arguments after the program name.
    // Answers false, as a start-up that declines to run the message loop.
    bool InitInstance(const std::vector<std::wstring>& args);
};

} // namespace vumo::fwupdater
