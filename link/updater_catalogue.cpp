// The updater's catalogue rows beyond the shared ones and its lookups.
#include "link/updater_catalogue.h"

namespace vumo::link {
namespace {

// dwModelSN, dwTypeCode, wPID, wVID, dwDpi, dwMaxWidth, dwMaxHeight, dwValueA, dwValueB,
// dwCleanCount, szModelName, szDriverName, szModelCode, szFamily. Placeholders: the
// values of the "start" row, a VID/PID that no printer carries.
constexpr ModelInfo kUpdaterRows[UPDATER_MODEL_ROWS - MODEL_END_ROW] = {
    {83, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 30, 100, "M83", "M83", "xxx", ""},
    {84, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 30, 100, "M84", "M84", "xxx", ""},
    {85, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 30, 100, "M85", "M85", "xxx", ""},
    {86, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 30, 100, "M86", "M86", "xxx", ""},
    {87, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 30, 100, "M87", "M87", "xxx", ""},
    {88, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 30, 100, "M88", "M88", "xxx", ""},
    {89, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 30, 100, "M89", "M89", "xxx", ""},
    {0xFFFFFFFF, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 20, 0, "end", "end", "qbt", ""},
};

// Folds ASCII letters only; other characters have to match exactly even when case is ignored.
wchar_t LowerAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? wchar_t(c + (L'a' - L'A')) : c;
}

bool SameName(const std::wstring& a, const char* b, bool ignoreCase)
{
    size_t i = 0;
    for (; i < a.size(); ++i) {
        // The cast keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9 and is not sign-extended.
        const wchar_t cb = static_cast<unsigned char>(b[i]);
        // Stops at the end of b, so a longer a never leads to a read past its terminator.
        if (cb == 0) return false;
        if (ignoreCase ? LowerAscii(a[i]) != LowerAscii(cb) : a[i] != cb) return false;
    }
    // Both texts must end together: "M8" is not accepted for "M83".
    return b[i] == '\0';
}

// Reports the row number as the model number, not the row's own dwModelSN field. Each character of
// the name is widened singly.
void Answer(DWORD index, UpdaterModel& out)
{
    const ModelInfo& row = GetUpdaterModelInfo(index);
    out.dwModelSN = index;
    out.szText.assign(row.szModelName, row.szModelName + std::char_traits<char>::length(row.szModelName));
    out.dwVidPid = UpdaterVidPid(index);
}

} // namespace

// Joins two tables under one index. The local table starts at MODEL_END_ROW and so takes the place
// of the shared "end" row: its 8 rows cover 83 to 90, and index 84 gives kUpdaterRows[1], "M84".
const ModelInfo& GetUpdaterModelInfo(DWORD index)
{
    if (index < MODEL_END_ROW) return GetModelInfo(index);
    if (index < UPDATER_MODEL_ROWS) return kUpdaterRows[index - MODEL_END_ROW];
    return GetModelInfo(MODEL_UNKNOWN);
}

DWORD UpdaterVidPid(DWORD index)
{
    const ModelInfo& row = GetUpdaterModelInfo(index);
    // wVID is widened before the shift, since 0xFFFF shifted by 16 does not fit a signed int. The
    // placeholder IDs give 0xFFFFFFFF, which is VIDPID_NEVER.
    return (DWORD(row.wVID) << 16) | row.wPID;
}

bool GetUpdaterModel(DWORD index, UpdaterModel& out)
{
    // Refuses row 0 and the end row, although GetUpdaterModelInfo returns both.
    if (index < MODEL_FIRST || index > UPDATER_MODEL_LAST) return false;
    Answer(index, out);
    return true;
}

// Goes through the rows in ascending order, so a name that occurs twice gives the lower number.
bool FindUpdaterModelByName(const std::wstring& name, bool ignoreCase, UpdaterModel& out)
{
    for (DWORD i = MODEL_FIRST; i <= UPDATER_MODEL_LAST; ++i) {
        if (SameName(name, GetUpdaterModelInfo(i).szModelName, ignoreCase)) {
            Answer(i, out);
            return true;
        }
    }
    return false;
}

bool FindUpdaterModelByVidPid(DWORD dwVidPid, UpdaterModel& out)
{
    // Without this test the value would match a placeholder row, as those rows produce exactly
    // this number.
    if (dwVidPid == VIDPID_NEVER) return false;
    for (DWORD i = MODEL_FIRST; i <= UPDATER_MODEL_LAST; ++i) {
        if (UpdaterVidPid(i) == dwVidPid) {
            Answer(i, out);
            return true;
        }
    }
    return false;
}

} // namespace vumo::link
