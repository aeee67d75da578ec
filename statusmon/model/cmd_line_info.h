// The status monitor's command line: printer name, port, model extension and the
// switches the driver side passes when it starts a monitor for a print job.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vumo::statusmon {

class CCmdLineInfo {
public:
    CCmdLineInfo() = default;

    // Examines one argument. `param` is the argument without its '-' or '/' prefix when
    // `bFlag` is true, the whole argument otherwise; `bLast` marks the last argument.
    void ParseParam(const char* param, bool bFlag, bool bLast);

    // Feeds every argument after the program name to ParseParam in order.
    void ParseArguments(const std::vector<std::string>& args);

    char szPrinterName[128] = {};
    char szPortName[32] = {};
    char szModelExt[12] = {};
    bool bHideDlg = false;
    uint32_t dwHexParam = 0;

private:
    char* m_pPendingValue = nullptr; // field waiting for the next argument
    size_t m_nPendingSize = 0;
};

} // namespace vumo::statusmon
