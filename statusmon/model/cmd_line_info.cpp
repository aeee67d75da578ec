// Parsing of the status monitor's command line.
#include "statusmon/model/cmd_line_info.h"
#include <cctype>
#include <cstdio>
#include <cstring>

namespace vumo::statusmon {
namespace {
void CopyCut(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src);
}
} // namespace

void CCmdLineInfo::ParseParam(const char* param, bool bFlag, bool bLast)
{
    if (!param) param = "";
    if (m_pPendingValue) {
        // A lone text switch takes the whole next argument as its value; that argument
        // then has no effect of its own.
        CopyCut(m_pPendingValue, m_nPendingSize, param);
        m_pPendingValue = nullptr;
        return;
    }
    if (!bFlag || !*param) return;

    char* field = nullptr;
    size_t size = 0;
    switch (std::toupper(static_cast<unsigned char>(param[0]))) {
    case 'N':
        field = szPrinterName;
        size = sizeof szPrinterName;
        break;
    case 'P':
        field = szPortName;
        size = sizeof szPortName;
        break;
    case 'E':
        field = szModelExt;
        size = sizeof szModelExt;
        break;
    case 'H': bHideDlg = true; return;
    case 'R': {
        unsigned int value = 0;
        if (std::sscanf(param + 1, "0x%08X", &value) == 1) dwHexParam = value;
        return;
    }
    default: return;
    }
    if (param[1] != '\0') {
        CopyCut(field, size, param + 1);
    } else if (bLast) {
        field[0] = '\0';
    } else {
        m_pPendingValue = field;
        m_nPendingSize = size;
    }
}

void CCmdLineInfo::ParseArguments(const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool last = i + 1 == args.size();
        // The value of a lone text switch is the complete next argument, prefix and all.
        const bool flag = !m_pPendingValue && !a.empty() && (a[0] == '-' || a[0] == '/');
        ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, last);
    }
}

} // namespace vumo::statusmon
