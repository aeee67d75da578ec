// Backend-independent parts of the operating-system facts: the version-code table, the
// language-code table and path joining.
#include "platform/osinfo.h"

namespace vumo::platform {

// Turns what the backend reports through QueryOsVersion, SystemDirectory and PathSeparator into
// the codes and paths the programs use. LanguageCodeOf reduces a language id to a three-letter
// code, and LanguageCodePage takes such a code on to a code page; both have a default for unknown
// input. Nothing here keeps state between calls, so they may come in any order.
uint16_t OsVersionCode(const OsVersion& v)
{
    if (v.platformId == 1) {
        if (v.minor == 90) return 4;
        if (v.minor < 10) return 1;
        return 3;
    }
    if (v.platformId == 2) {
        if (v.major > 6) return 15;
        if (v.major == 6) {
            if (v.minor >= 2) return 15;
            if (v.minor == 1) return 13;
            return 11;
        }
        if (v.major == 5) return 9;
        if (v.major == 4) return 2;
        return 0;
    }
    return 0;
}

uint16_t CurrentOsVersionCode()
{
    // A result of 0 can mean a failed query or a version outside the table.
    OsVersion v;
    return QueryOsVersion(v) ? OsVersionCode(v) : 0;
}

std::string PrinterDriverDirectory()
{
    return JoinPath(SystemDirectory(), "spool/drivers/x64/3");
}

std::string LanguageCodeOf(uint16_t langId)
{
    // 0x0804 splits into primary 0x04 and sub 2, giving "chs"; the sub-language matters for
    // primary 0x04 alone.
    const unsigned primary = langId & 0x3FF;
    const unsigned sub = langId >> 10;
    switch (primary) {
    case 0x01: return "ara";
    case 0x04:
        if (sub == 0x01) return "cht";
        if (sub == 0x02) return "chs";
        return "eng";
    case 0x07: return "ger";
    case 0x0A: return "spn";
    case 0x0C: return "frn";
    case 0x10: return "ita";
    case 0x11: return "jpn";
    case 0x12: return "krn";
    case 0x15: return "pol";
    case 0x16: return "prt";
    case 0x19: return "rus";
    case 0x21: return "ido";
    case 0x29: return "prs";
    default: return "eng";
    }
}

unsigned LanguageCodePage(const std::string& languageCode)
{
    static const struct {
        const char* code;
        unsigned codePage;
    } kPages[] = {{"pol", 1250}, {"rus", 1251}, {"ara", 1256}, {"prs", 1256},
                  {"jpn", 932},  {"chs", 936},  {"cht", 950},  {"krn", 949}};
    // The comparison is exact, so "POL" falls through to 1252.
    for (const auto& p : kPages)
        if (languageCode == p.code) return p.codePage;
    return 1252;
}

std::string JoinPath(const std::string& dir, const std::string& relative)
{
    const char sep = PathSeparator();
    std::string rel = relative;
    // Converting first lets the trim below test for one separator only.
    for (char& c : rel)
        if (c == '/' || c == '\\') c = sep;
    while (!rel.empty() && rel.front() == sep) rel.erase(rel.begin());
    // Separators inside `dir` stay as given; only trailing ones go, so on posix "/" and "b" still
    // join to "/b".
    std::string out = dir;
    while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    if (rel.empty()) return out;
    return out + sep + rel;
}

} // namespace vumo::platform
