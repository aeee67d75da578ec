// Parsing of integer, hexadecimal and address values of the settings file.
#include "fwupdater/model/settings_values.h"
#include <climits>
#include <cstdint>
#include <vector>

namespace vumo::fwupdater {
namespace {

// Turns setting texts into numbers without reporting errors: each parser reads from the left,
// stops at the first character that does not fit and returns what it has so far, so unusable text
// gives 0. HexDigit's -1 is the stop signal for both hexadecimal parsers.
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

} // namespace

int ParseProfileInt(const std::wstring& value)
{
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i])) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == L'-' || value[i] == L'+')) negative = value[i++] == L'-';
    int64_t n = 0;
    for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i) {
        n = n * 10 + (value[i] - L'0');
        // The cap after each digit keeps n far from the 64-bit limit however long the text is; it
        // lies one above INT_MAX because -2147483648 is still a valid int.
        if (n > int64_t(INT_MAX) + 1) n = int64_t(INT_MAX) + 1;
    }
    if (negative) return int(-n);
    return n > INT_MAX ? INT_MAX : int(n);
}

link::DWORD ParseHexNumber(const std::wstring& value)
{
    size_t i = 0;
    while (i < value.size() && IsBlank(value[i])) ++i;
    // The prefix is skipped only when a hex digit follows: 0x1F gives 31, while 0xg reads just its
    // leading 0.
    if (i + 1 < value.size() && value[i] == L'0' && (value[i + 1] == L'x' || value[i + 1] == L'X') &&
        i + 2 < value.size() && HexDigit(value[i + 2]) >= 0)
        i += 2;
    uint64_t n = 0;
    for (; i < value.size() && HexDigit(value[i]) >= 0; ++i) {
        n = (n << 4) | unsigned(HexDigit(value[i]));
        if (n > 0xFFFFFFFFull) return 0xFFFFFFFF;
    }
    return link::DWORD(n);
}

link::WORD ParseEepromAddress(const std::wstring& value)
{
    std::vector<int> bytes;
    for (size_t i = 0; i < value.size() && bytes.size() < 2;) {
        const wchar_t c = value[i];
        if (c == L' ' || c == L'-' || c == L':') {
            ++i;
            continue;
        }
        const int hi = HexDigit(c);
        if (hi < 0) break;
        const int lo = i + 1 < value.size() ? HexDigit(value[i + 1]) : -1;
        // Digits pair up from the left: A 1F gives the bytes 0A and 1F, so 0x0A1F, but A1F gives
        // A1 and 0F, so 0xA10F.
        if (lo >= 0) {
            bytes.push_back(hi * 16 + lo);
            i += 2;
        } else {
            bytes.push_back(hi);
            ++i;
        }
    }
    const int first = bytes.size() > 0 ? bytes[0] : 0;
    const int second = bytes.size() > 1 ? bytes[1] : 0;
    return link::WORD(first * 256 + second);
}

} // namespace vumo::fwupdater
