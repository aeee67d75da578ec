// The compiled-in catalogue of printer models: one ModelInfo row per model, the row index
// being the model number (m_dwModelSN). Lookups by driver name and by USB VID/PID, reading
// VID/PID out of device paths, and the named model groups other code tests against.
#pragma once
#include "link/link_result.h"
#include <array>
#include <cstddef>
#include <string>

namespace vumo::link {

struct ModelInfo {
    DWORD dwModelSN;    // equals the row index; 0xFFFFFFFF in the end row
    DWORD dwTypeCode;   // printer platform code
    WORD wPID;          // USB product id (PID first: the pair read as one little-endian
    WORD wVID;          //   32-bit value is (VID << 16) | PID)
    DWORD dwDpi;        // 300, 301, 310 or 403 as stored
    DWORD dwMaxWidth;   // printable width in dots
    DWORD dwMaxHeight;  // printable height in dots
    DWORD dwValueA;     // carried, not interpreted
    DWORD dwValueB;     // carried, not interpreted
    DWORD dwCleanCount; // number shown by the cleaning reminder
    const char* szModelName;
    const char* szDriverName;
    const char* szModelCode; // names the model's error-text language file
    const char* szFamily;    // may be empty
};
static_assert(offsetof(ModelInfo, wVID) == offsetof(ModelInfo, wPID) + 2);

constexpr DWORD MODEL_UNKNOWN = 0;  // the "start" row: defaults of an unidentified model
constexpr DWORD MODEL_FIRST = 1;    // first real model
constexpr DWORD MODEL_LAST = 82;    // last real model
constexpr DWORD MODEL_END_ROW = 83; // the "end" sentinel row
constexpr DWORD MODEL_ROWS = 84;
constexpr WORD VUMO_VID = 0x0D16;

// The row `index` (0..83). An index outside the table gives the "start" row.
const ModelInfo& GetModelInfo(DWORD index);

// Compares `szDriverName` with the driver names of rows 1..82 in ascending order, ignoring
// letter case; the first equal row's index is stored in `dwModelSN` and true returned.
// No match (or no name) leaves `dwModelSN` unchanged and returns false.
bool FindModelByDriverName(const char* szDriverName, DWORD& dwModelSN);

// The dwModelSN of the first row 1..82 whose (wVID, wPID) equals (vid, pid); 0 when none.
DWORD FindModelByVidPid(WORD vid, WORD pid);

// Reads VID and PID out of a device path: lower-cased, the hexadecimal numbers 4 characters
// after the first "vid" and after the first "pid" (that is, after "vid_" and "pid_"), each
// stopping at the first non-hex character and truncated to 16 bits. false when the path has
// no "vid" or no "pid" (or none is given).
bool ReadVidPidFromPath(const char* szPath, WORD& vid, WORD& pid);

// Reads VID and PID out of a text in the "VID_%04X&PID_%04X" form (character 4 and 13).
// false when the text is missing or shorter than 14 characters.
bool ReadVidPidFromText(const char* szVidPid, WORD& vid, WORD& pid);

// "VID_%04X&PID_%04X".
std::string FormatVidPid(WORD vid, WORD pid);

// --- Named model groups -----------------------------------------------------------------
// Spc models: the alternative (little-endian) command set.
inline constexpr std::array<DWORD, 2> kSpcModels{39, 71};
// Card printers.
inline constexpr std::array<DWORD, 19> kCardModels{20, 21, 37, 38, 42, 43, 44, 45, 46, 50,
                                                   55, 59, 60, 61, 62, 66, 79, 80, 81};
// Network models whose standard TCP/IP port is replaced by 54321.
inline constexpr std::array<DWORD, 5> kAltPortModels{67, 68, 75, 77, 78};

// Network models that take the printer commands through the WiFi command channel.
inline constexpr std::array<DWORD, 4> kWifiChannelModels{68, 69, 77, 78};

template <size_t N> constexpr bool IsModelIn(const std::array<DWORD, N>& group, DWORD dwModelSN)
{
    for (DWORD m : group)
        if (m == dwModelSN) return true;
    return false;
}
constexpr bool IsSpcModel(DWORD dwModelSN)
{
    return IsModelIn(kSpcModels, dwModelSN);
}
constexpr bool IsCardModel(DWORD dwModelSN)
{
    return IsModelIn(kCardModels, dwModelSN);
}
// Roll (photo) printers: every real model that is not a card printer.
constexpr bool IsRollModel(DWORD dwModelSN)
{
    return dwModelSN >= MODEL_FIRST && dwModelSN <= MODEL_LAST && !IsCardModel(dwModelSN);
}
constexpr bool UsesAltTcpPort(DWORD dwModelSN)
{
    return IsModelIn(kAltPortModels, dwModelSN);
}
// The early models (below 19) take frames padded to a multiple of 64 bytes.
constexpr bool UsesAlign64Frames(DWORD dwModelSN)
{
    return dwModelSN < 19;
}

} // namespace vumo::link
