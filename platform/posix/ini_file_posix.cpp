// Private-profile INI reading with the rules of GetPrivateProfileStringA, for Linux.
#include "platform/ini_file.h"
#include "platform/wide_text.h"
#include <cctype>
#include <fstream>
#include <strings.h>

namespace vumo::platform {
namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string StripQuotes(const std::string& v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& fallback, size_t capacity)
{
    if (capacity == 0) return std::string();
    auto cut = [capacity](const std::string& v) { return v.substr(0, capacity - 1); };
    std::ifstream in(path, std::ios::binary);
    if (!in) return cut(fallback);

    const std::string wantSection = Trim(section), wantKey = Trim(key);
    enum { Before, Inside, After } state = Before;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);   // UTF-8 mark
        first = false;
        std::string t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            if (state == Inside) { state = After; break; }
            size_t close = t.find(']');
            std::string name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (state == Before && SameName(name, wantSection)) state = Inside;
            continue;
        }
        if (state != Inside || t.empty()) continue;
        size_t eq = t.find('=');
        std::string name = Trim(eq == std::string::npos ? t : t.substr(0, eq));
        if (!SameName(name, wantKey)) continue;
        return cut(eq == std::string::npos ? std::string() : StripQuotes(Trim(t.substr(eq + 1))));
    }
    return cut(fallback);
}

std::wstring ReadProfileStringW(const std::wstring& path, const std::wstring& section,
                                const std::wstring& key, const std::wstring& fallback, size_t capacity)
{
    if (capacity == 0) return std::wstring();
    // A value that no file holds tells "missing" apart from an empty value.
    static const std::string kMissing = "\x01vumo-missing\x01";
    const std::string value = ReadProfileString(WideToUtf8(path), WideToUtf8(section),
                                                WideToUtf8(key), kMissing, size_t(-1));
    std::wstring wide = value == kMissing ? fallback : Utf8OrLatin1ToWide(value);
    if (wide.size() > capacity - 1) wide.resize(capacity - 1);
    return wide;
}

} // namespace vumo::platform
