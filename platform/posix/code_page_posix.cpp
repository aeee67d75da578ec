// Code-page text to UTF-8 with iconv, a byte at a time past anything it cannot convert.
#include "platform/wide_text.h"
#include <cerrno>
#include <iconv.h>
#include <string>

namespace vumo::platform {

std::string CodePageToUtf8(const std::string& text, unsigned codePage)
{
    if (text.empty()) return std::string();
    const std::string from = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-8", "CP1252");
    if (cd == iconv_t(-1)) return WideToUtf8(Utf8OrLatin1ToWide(text));
    std::string out;
    std::string in = text;
    char* src = in.data();
    size_t left = in.size();
    char buf[256];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, size_t(dst - buf));
        if (r == size_t(-1) && errno != E2BIG) {
            // A byte (or an incomplete double-byte character at the end) with no character.
            out += "\xEF\xBF\xBD";
            ++src;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::wstring CodePageToWide(const std::string& text, unsigned codePage)
{
    return Utf8ToWide(CodePageToUtf8(text, codePage));
}

} // namespace vumo::platform
