// UTF-8 to and from wide-character text, without the system's locale.
#include "link/wide_text.h"

#include <cstdint>

namespace vumo::link {
namespace {

// Converts text one code point at a time: each direction decodes its input to a char32_t and hands
// that to PutUtf8 or PutWide for encoding. Input that cannot be decoded becomes U+FFFD and
// conversion goes on, so callers get no error result. The size of wchar_t decides whether code
// points above 0xFFFF take a surrogate pair or one unit.
constexpr char32_t kReplacement = 0xFFFD;

void PutUtf8(std::string& out, char32_t c)
{
    // Surrogates have no UTF-8 form of their own; an unpaired one that Utf8FromWide passes on ends
    // up here.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void PutWide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            // For example U+1F600 leaves 0xF600, which gives the pair 0xD83D 0xDE00.
            c -= 0x10000;
            out += wchar_t(0xD800 + (c >> 10));
            out += wchar_t(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += wchar_t(c);
}

} // namespace

std::string Utf8FromWide(const std::wstring& w)
{
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        // wchar_t may be signed, so the mask keeps a 16-bit unit from being sign-extended.
        char32_t c = char32_t(uint32_t(w[i]) & (sizeof(wchar_t) == 2 ? 0xFFFFu : 0xFFFFFFFFu));
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
            const char32_t lo = char32_t(uint32_t(w[i + 1]) & 0xFFFFu);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        PutUtf8(out, c);
    }
    return out;
}

std::wstring WideFromUtf8(const std::string& s)
{
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes; -1 marks a byte that cannot start a sequence.
        const int n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0) {
            PutWide(out, kReplacement);
            ++i;
            continue;
        }
        // The shift keeps the lead byte's payload bits: E2 82 AC starts as 2 and ends as 0x20AC.
        char32_t c = n == 0 ? b : char32_t(b & (0x3F >> n));
        bool ok = true;
        for (int k = 1; k <= n; ++k) {
            if (i + size_t(k) >= s.size()) { ok = false; break; }
            const unsigned char cb = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            PutWide(out, kReplacement);
            // Only the lead byte is skipped, so E2 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        PutWide(out, c);
        i += size_t(n) + 1;
    }
    return out;
}

} // namespace vumo::link
