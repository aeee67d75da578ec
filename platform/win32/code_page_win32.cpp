// Code-page text to wide text with the system's converter.
#include "platform/wide_text.h"
#include <windows.h>

namespace vumo::platform {

std::wstring CodePageToWide(const std::string& text, unsigned codePage)
{
    if (text.empty()) return std::wstring();
    if (!IsValidCodePage(codePage)) codePage = 1252;
    const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return Utf8OrLatin1ToWide(text);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string CodePageToUtf8(const std::string& text, unsigned codePage)
{
    return WideToUtf8(CodePageToWide(text, codePage));
}

} // namespace vumo::platform
