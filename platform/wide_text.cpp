// UTF-8 <-> wide text, written out so that both backends convert alike.
#include "platform/wide_text.h"
#include <cstdint>

namespace vumo::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The caller must pass a valid code point, since nothing is checked here; Decode and WideToUtf8
// filter first. U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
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

void AppendWide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        // UTF-16 holds a code point above U+FFFF as a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, which gives D83D then DE00. With a 32-bit wchar_t this block is compiled out and
        // one unit is enough.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += wchar_t(0xD800 + (c >> 10));
            out += wchar_t(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += wchar_t(c);
}

// Decodes one UTF-8 sequence at `i`; false (and `i` unchanged) when it is not valid.
bool DecodeUtf8(const std::string& s, size_t& i, char32_t& c)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    size_t len = 0;
    // Smallest code point that needs a sequence of this length. The check at the end uses it to
    // refuse overlong forms, such as C0 80, which would decode to 0.
    char32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        ++i;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        len = 2;
        c = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3;
        c = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4;
        c = lead & 0x07;
        min = 0x10000;
    } else
        return false;
    // A sequence cut off by the end of the text is invalid; this also keeps the loop below inside
    // the string.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
    return true;
}

// A bad sequence costs just its first byte, so decoding picks up again at the very next one. With
// the fallback, the bytes E9 74 become U+00E9 and "t": E9 announces three bytes, but two are left.
std::wstring Decode(const std::string& text, bool latin1Fallback)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c;
        if (DecodeUtf8(text, i, c)) {
            AppendWide(out, c);
        } else {
            AppendWide(out, latin1Fallback ? char32_t(static_cast<unsigned char>(text[i])) : kReplacement);
            ++i;
        }
    }
    return out;
}

} // namespace

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t lo = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Reverses the split made in AppendWide: D83D DE00 gives 0x10000 + 0xF400 +
                    // 0x200 = U+1F600. The extra ++i skips the low half.
                    AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00));
                    ++i;
                    continue;
                }
            }
        }
        // Surrogates that reach this point have no partner and cannot be written in UTF-8. With a
        // 32-bit wchar_t pairs are not joined, so each half is replaced.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    return Decode(text, false);
}

std::wstring Utf8OrLatin1ToWide(const std::string& text)
{
    return Decode(text, true);
}

} // namespace vumo::platform
