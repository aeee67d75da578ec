// The firmware updater's catalogue: rows 0 to 82 are the shared model catalogue, rows 83
// to 89 exist only here, row 90 ends it. Rows 83 to 89 are placeholders until their
// printers' values are known: they can be looked up by name and opened by number, but
// their VID/PID (0xFFFF/0xFFFF) never matches a printer or an image header.
#pragma once
#include "link/model_catalogue.h"
#include <string>

namespace vumo::link {

constexpr DWORD UPDATER_MODEL_LAST = 89;    // highest model number of the updater
constexpr DWORD UPDATER_MODEL_END_ROW = 90; // its "end" row
constexpr DWORD UPDATER_MODEL_ROWS = 91;
constexpr DWORD VIDPID_NEVER = 0xFFFFFFFF; // VID/PID of the placeholder rows

// One lookup's answer: model number, display text and (VID << 16) | PID.
struct UpdaterModel {
    DWORD dwModelSN = MODEL_UNKNOWN;
    std::wstring szText;
    DWORD dwVidPid = 0;
};

// The row `index` (0..90); an index outside gives the "start" row.
const ModelInfo& GetUpdaterModelInfo(DWORD index);

// (VID << 16) | PID of row `index`.
DWORD UpdaterVidPid(DWORD index);

// The answer for row `index` (1..89); false for any other index.
bool GetUpdaterModel(DWORD index, UpdaterModel& out);

// Row 1..89 whose model name equals `name` exactly (`ignoreCase`: ASCII letters without
// regard to case); the first in ascending order. false, `out` untouched, when none does.
bool FindUpdaterModelByName(const std::wstring& name, bool ignoreCase, UpdaterModel& out);

// Row 1..89 whose VID/PID equals `dwVidPid`; placeholder rows never match. false, `out`
// untouched, when none does.
bool FindUpdaterModelByVidPid(DWORD dwVidPid, UpdaterModel& out);

} // namespace vumo::link
