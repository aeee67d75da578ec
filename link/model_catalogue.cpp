// The catalogue rows and its lookups.
#include "link/model_catalogue.h"
#include <cstdio>
#include <cstring>
#include <cctype>

namespace vumo::link {
namespace {

// dwModelSN, dwTypeCode, wPID, wVID, dwDpi, dwMaxWidth, dwMaxHeight, dwValueA, dwValueB,
// dwCleanCount, szModelName, szDriverName, szModelCode, szFamily
constexpr ModelInfo kModels[MODEL_ROWS] = {
    {0, 0, 0x0000, 0x0000, 300, 1248, 1824, 50, 30, 100, "start", "start", "xxx", ""},
    {1, 15, 0x0000, 0x0D16, 300, 1248, 1824, 50, 30, 100, "M01", "Vumo Series FAA", "qaa", "FAA"},
    {2, 15, 0x0100, 0x0D16, 300, 1248, 1824, 50, 30, 100, "M02", "Vumo Series FAA", "qaa", "FAA"},
    {3, 3, 0x0200, 0x0D16, 403, 1664, 2448, 39, 20, 100, "M03", "Vumo Model M03", "qab", "M03"},
    {4, 4, 0x0001, 0x0D16, 310, 1280, 1896, 50, 12, 100, "M04", "Vumo Model M04", "qac", "FAC"},
    {5, 5, 0x0101, 0x0D16, 300, 1248, 1824, 50, 30, 100, "M05", "Vumo Model M05", "qad", "FAD"},
    {6, 6, 0x0102, 0x0D16, 403, 1664, 2448, 39, 12, 100, "M06", "Vumo Series FAE", "qae", "FAE"},
    {7, 9, 0x0002, 0x0D16, 301, 1844, 2432, 35, 20, 100, "M07", "Vumo Series FAF", "qaf", "FAF"},
    {8, 27, 0x010C, 0x0D16, 403, 1664, 2448, 39, 20, 100, "M08", "Vumo Model M08", "qag", "M08"},
    {9, 9, 0x0103, 0x0D16, 301, 1844, 2432, 35, 20, 100, "M09", "Vumo Series FAF", "qaf", "FAF"},
    {10, 10, 0x0201, 0x0D16, 403, 1664, 2448, 39, 20, 100, "M10", "Vumo Model M10", "qah", "FAH"},
    {11, 11, 0x0003, 0x0D16, 310, 1280, 1896, 50, 15, 100, "M11", "Vumo Model M11", "qai", ""},
    {12, 13, 0x020B, 0x0D16, 403, 1664, 2448, 39, 20, 100, "M12", "Vumo Model M12", "qaj", "FAJ"},
    {13, 15, 0x0104, 0x0D16, 300, 1248, 1824, 50, 30, 100, "M13", "Vumo Series FAA", "qaa", "FAA"},
    {14, 6, 0x0105, 0x0D16, 403, 1664, 2448, 39, 12, 100, "M14", "Vumo Series FAE", "qae", "FAE"},
    {15, 15, 0x0004, 0x0D16, 300, 1248, 1824, 50, 30, 100, "M15", "Vumo Series FAA", "qaa", "FAA"},
    {16, 17, 0x0005, 0x0D16, 310, 1280, 1896, 50, 30, 100, "M16", "Vumo Model M16", "qak", ""},
    {17, 18, 0x0106, 0x0D16, 403, 1664, 2448, 39, 30, 100, "M17", "Vumo Model M17", "qal", ""},
    {18, 7, 0x010D, 0x0D16, 403, 1664, 2448, 39, 30, 100, "M18", "Vumo Model M18", "qae", "FAE"},
    {19, 24, 0x0496, 0x0D16, 403, 1664, 2448, 1000, 20, 100, "M19", "Vumo Series FAK", "qam", "FAK"},
    {20, 16, 0x0300, 0x0D16, 300, 672, 1014, 1030, 10, 400, "M20", "Vumo Model M20", "qan", "FAL"},
    {21, 16, 0x0301, 0x0D16, 300, 672, 1014, 1030, 10, 400, "M21", "Vumo Model M21", "qan", "FAL"},
    {22, 9, 0x010A, 0x0D16, 301, 1844, 2432, 400, 20, 100, "M22", "Vumo Series FAF", "qaf", "FAF"},
    {23, 22, 0x0006, 0x0D16, 300, 1248, 1824, 400, 20, 100, "M23", "Vumo Series FAM", "qao", "FAM"},
    {24, 22, 0x0107, 0x0D16, 300, 1248, 1824, 400, 20, 100, "M24", "Vumo Series FAM", "qao", "FAM"},
    {25, 24, 0x0108, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M25", "Vumo Series FAK", "qam", "FAK"},
    {26, 24, 0x0109, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M26", "M26", "qam", "FAK"},
    {27, 26, 0x0204, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M27", "Vumo Model M27", "qap", "FAN"},
    {28, 26, 0x0205, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M28", "Vumo Model M28", "qap", "FAN"},
    {29, 26, 0x0207, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M29", "Vumo Model M29", "qap", "FAN"},
    {30, 26, 0x0206, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M30", "Vumo Model M30", "qap", "FAN"},
    {31, 26, 0x0208, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M31", "Vumo Model M31", "qap", "FAN"},
    {32, 26, 0x0209, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M32", "Vumo Model M32", "qaq", "FAN"},
    {33, 26, 0x020A, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M33", "Vumo Model M33", "qar", "FAN"},
    {34, 27, 0x010B, 0x0D16, 300, 1248, 1824, 400, 20, 100, "M34", "Vumo Model M34", "qas", ""},
    {35, 100, 0x010E, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M35", "Vumo Series FAP", "qat", "FAP"},
    {36, 100, 0x0007, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M36", "Vumo Series FAP", "qat", "FAP"},
    {37, 28, 0x0302, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M37", "M37", "qau", "FAL"},
    {38, 29, 0x0303, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M38", "M38", "qav", "FAL"},
    {39, 101, 0x0008, 0x0D16, 300, 1844, 2740, 2740, 5, 100, "M39", "Vumo Model M39", "qaw", "FAQ"},
    {40, 30, 0x010F, 0x0D16, 403, 1664, 2448, 400, 20, 100, "M40", "M40", "qas", "FAR"},
    {41, 31, 0x0110, 0x0D16, 300, 1280, 1836, 400, 20, 120, "M41", "M41", "qax", "FAS"},
    {42, 29, 0x0304, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M42", "M42", "qav", "FAL"},
    {43, 29, 0x0305, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M43", "M43", "qav", "FAL"},
    {44, 28, 0x0306, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M44", "M44", "qau", "FAL"},
    {45, 29, 0x0307, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M45", "M45", "qav", "FAL"},
    {46, 28, 0x0308, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M46", "M46", "qau", "FAL"},
    {47, 102, 0x7000, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M47", "M47", "qay", ""},
    {48, 100, 0x0111, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M48", "Vumo Series FAP", "qat", "FAP"},
    {49, 103, 0x0009, 0x0D16, 300, 1844, 2740, 3000, 5, 1000, "M49", "M49", "qaz", "FAT"},
    {50, 32, 0x0309, 0x0D16, 300, 672, 1014, 2000, 20, 2000, "M50", "M50", "qba", "FAU"},
    {51, 100, 0x0112, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M51", "M51", "qat", "FAP"},
    {52, 104, 0x8000, 0x0D16, 300, 1844, 2740, 4000, 5, 1000, "M52", "M52", "qbb", "FAV"},
    {53, 103, 0x000A, 0x0D16, 300, 1844, 2740, 3000, 5, 1000, "M53", "M53", "qaz", "FAT"},
    {54, 100, 0x000B, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M54", "M54", "qat", "FAP"},
    {55, 35, 0x8300, 0x0D16, 300, 672, 1014, 2000, 20, 2000, "M55", "M55", "qbc", "FAW"},
    {56, 100, 0x000D, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M56", "M56", "qat", "FAP"},
    {57, 37, 0x9100, 0x0D16, 300, 1280, 1836, 1000, 20, 120, "M57", "M57", "qbd", "FAX"},
    {58, 103, 0x000C, 0x0D16, 300, 1844, 2740, 3000, 5, 1000, "M58", "M58", "qaz", ""},
    {59, 38, 0xA300, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M59", "M59", "qbe", ""},
    {60, 38, 0xA301, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M60", "M60", "qbe", ""},
    {61, 39, 0xB300, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M61", "M61", "qbf", ""},
    {62, 39, 0xB301, 0x0D16, 300, 672, 1014, 2000, 20, 400, "M62", "M62", "qbf", ""},
    {63, 105, 0xC000, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M63", "M63", "qbg", "FAY"},
    {64, 106, 0xD000, 0x0D16, 301, 1844, 2740, 3000, 5, 330, "M64", "M64", "qbh", ""},
    {65, 36, 0x0500, 0x0D16, 300, 1280, 1836, 2000, 20, 120, "M65", "M65", "qbi", "FAZ"},
    {66, 32, 0x030A, 0x0D16, 300, 672, 1014, 2000, 20, 2000, "M66", "M66", "qba", "FAU"},
    {67, 107, 0x0501, 0x0D16, 300, 1844, 2740, 3000, 5, 1000, "M67", "M67", "qbj", "FBA"},
    {68, 108, 0x0502, 0x0D16, 300, 1844, 2740, 3000, 5, 1000, "M68", "M68", "qbk", "FBB"},
    {69, 40, 0x0503, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M69", "M69", "qbl", "FBC"},
    {70, 36, 0x0504, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M70", "M70", "qbm", "FBD"},
    {71, 109, 0x000E, 0x0D16, 300, 2464, 3636, 4000, 20, 120, "M71", "M71", "qbn", "FBE"},
    {72, 41, 0x0505, 0x0D16, 300, 1280, 1836, 2000, 20, 120, "M72", "M72", "qbo", "FBF"},
    {73, 41, 0x0506, 0x0D16, 300, 1280, 1836, 2000, 20, 120, "M73", "M73", "qbo", "FBF"},
    {74, 36, 0x0507, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M74", "M74", "qbm", "FBG"},
    {75, 110, 0x000F, 0x0D16, 300, 1844, 2740, 3000, 5, 1000, "M75", "M75", "qbp", "FBH"},
    {76, 36, 0x0508, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M76", "M76", "qbm", "FBJ"},
    {77, 44, 0x0509, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M77", "M77", "qbq", "FBK"},
    {78, 40, 0x050A, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M78", "M78", "qbl", "FBC"},
    {79, 42, 0xB302, 0x0D16, 300, 672, 1014, 2000, 20, 2000, "M79", "M79", "qbr", ""},
    {80, 43, 0xA302, 0x0D16, 300, 672, 1014, 2000, 20, 2000, "M80", "M80", "qbs", ""},
    {81, 32, 0x030B, 0x0D16, 300, 672, 1014, 2000, 20, 2000, "M81", "M81", "qba", "FAU"},
    {82, 36, 0x050B, 0x0D16, 300, 1280, 1836, 2000, 15, 120, "M82", "M82", "qbm", "FBL"},
    {0xFFFFFFFF, 0, 0xFFFF, 0xFFFF, 300, 1248, 1824, 50, 20, 0, "end", "end", "qbt", ""},
};

// Works on ASCII alone and so does not depend on the locale, unlike std::tolower. Taking an
// unsigned char keeps bytes above 0x7F positive, and they come back unchanged.
int LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Case-insensitive equality; letters beyond ASCII compare as they are.
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // When one text ends first, its NUL differs from the other's character, so the loop stops
        // here and never reads past the shorter text: "M2" against "M20" fails at the third
        // position.
        if (LowerAscii(static_cast<unsigned char>(*a)) != LowerAscii(static_cast<unsigned char>(*b))) return false;
        // Both characters are known to be equal at this point, so testing one for NUL is enough to
        // know that both texts ended together.
        if (*a == '\0') return true;
    }
}

// Reads an unsigned hexadecimal number (as strtoul with base 16 would, without sign or
// prefix handling) and truncates it to 16 bits.
WORD ReadHex16(const char* p)
{
    unsigned long v = 0;
    // Stops at the first character that is not a hex digit, the closing NUL included, so the text
    // must be NUL-terminated. Text without a leading digit gives 0. The cast is needed because
    // std::isxdigit is undefined for negative char values.
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const int c = LowerAscii(static_cast<unsigned char>(*p));
        // Digits sort before letters in ASCII, so one comparison separates the two cases. For
        // "0d16" the value grows as 0, 0xD, 0xD1, 0xD16.
        v = (v << 4) | unsigned(c <= '9' ? c - '0' : c - 'a' + 10);
        // Keeps the running value to 32 bits where unsigned long is wider, so a long row of digits
        // behaves the same on every platform.
        v &= 0xFFFFFFFFul;
    }
    // Only the last four digits survive: "10d16" also gives 0x0D16.
    return static_cast<WORD>(v & 0xFFFF);
}

} // namespace

// The reference points into the constant table, so it stays valid for the whole run and needs no
// null check. Index 83 still gives the end row, while 84 and above give row 0. A caller that must
// tell an unidentified model from a real one can compare the returned dwModelSN with
// MODEL_UNKNOWN.
const ModelInfo& GetModelInfo(DWORD index)
{
    return index < MODEL_ROWS ? kModels[index] : kModels[MODEL_UNKNOWN];
}

// Driver names are not unique, so the result is the lowest model number that carries the name
// rather than a certain identification. "Vumo Series FAA" stands in rows 1, 2, 13 and 15 and gives
// 1. Reordering rows would change such results.
bool FindModelByDriverName(const char* szDriverName, DWORD& dwModelSN)
{
    if (!szDriverName) return false;
    // The bounds leave out both sentinel rows, so the names "start" and "end" are never matched.
    for (DWORD i = MODEL_FIRST; i <= MODEL_LAST; ++i) {
        if (EqualNoCase(szDriverName, kModels[i].szDriverName)) {
            dwModelSN = i;
            return true;
        }
    }
    return false;
}

// Searches the real models only. The pair 0xFFFF/0xFFFF therefore gives 0 and not the end row's
// 0xFFFFFFFF, and a pair of zeros also gives 0. VID 0x0D16 with PID 0x0509 gives model 77.
DWORD FindModelByVidPid(WORD vid, WORD pid)
{
    // The cast to DWORD has to come before the shift: a WORD is promoted to int, and shifting a
    // VID of 0x8000 or more left by 16 would not fit a signed int. For the pair 0x0D16 and 0x0509
    // the value is 0x0D160509.
    const DWORD wanted = (DWORD(vid) << 16) | pid;
    for (DWORD i = MODEL_FIRST; i <= MODEL_LAST; ++i) {
        const DWORD pair = (DWORD(kModels[i].wVID) << 16) | kModels[i].wPID;
        if (pair == wanted) return kModels[i].dwModelSN;
    }
    return MODEL_UNKNOWN;
}

// Finds the ids by searching, so they may stand anywhere in the path, and does not check them
// against the catalogue. FindDevice uses it to learn which printer a chosen path belongs to.
bool ReadVidPidFromPath(const char* szPath, WORD& vid, WORD& pid)
{
    if (!szPath) return false;
    // Works on a copy, so the caller's text stays as it is. Lower-casing keeps the length, which
    // means that offsets found in the copy are those of the original path.
    std::string lower(szPath);
    for (char& c : lower) c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    const size_t v = lower.find("vid");
    const size_t p = lower.find("pid");
    // Leaves before either output is written: on false, vid and pid keep what the caller had in
    // them.
    if (v == std::string::npos || p == std::string::npos) return false;
    // Past the end of the text the number is simply empty (0).
    vid = v + 4 <= lower.size() ? ReadHex16(lower.c_str() + v + 4) : 0;
    // When the path ends right after "pid", p + 4 lies beyond the terminator, and the size test
    // avoids forming that pointer. When p + 4 equals the size, it points at the NUL and ReadHex16
    // gives 0.
    pid = p + 4 <= lower.size() ? ReadHex16(lower.c_str() + p + 4) : 0;
    return true;
}

// Reads by fixed position and does not verify the "VID_" and "PID_" labels, so it suits only text
// in the form that FormatVidPid writes. On false both outputs stay unchanged.
bool ReadVidPidFromText(const char* szVidPid, WORD& vid, WORD& pid)
{
    // Fourteen characters guarantee that index 13 exists, so the PID read starts inside the text.
    // A PID with fewer than four digits is accepted.
    if (!szVidPid || std::strlen(szVidPid) < 14) return false;
    // In "VID_0D16&PID_0509" the VID digits fill positions 4 to 7 and the "&" at 8 ends the
    // number. The PID digits begin at 13.
    vid = ReadHex16(szVidPid + 4);
    pid = ReadHex16(szVidPid + 13);
    return true;
}

// Besides being stored as the link's VID/PID text, the result is the tail of the instance id
// prefix by which CUsbLink selects printers. A change to the form would break that match as well
// as the fixed positions in ReadVidPidFromText.
std::string FormatVidPid(WORD vid, WORD pid)
{
    char buf[32];
    // A WORD has at most four hex digits, so the text is always 17 characters and fits the buffer
    // with its NUL. Zero padding keeps the positions fixed: PID 1 is written as 0001. The casts
    // supply the unsigned int that %X expects.
    std::snprintf(buf, sizeof buf, "VID_%04X&PID_%04X", unsigned(vid), unsigned(pid));
    return buf;
}

} // namespace vumo::link
