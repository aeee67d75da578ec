// Conversions between wide text (UTF-16 on Windows, UTF-32 on Linux) and UTF-8, for the
// updater, which keeps its texts wide and meets narrow interfaces at the system's edge.
#pragma once
#include <string>

namespace vumo::platform {

// Invalid sequences become U+FFFD; never fails.
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
// Bytes of an 8-bit code page text, each byte taken as the character of the same value
// when it is not valid UTF-8 (Latin-1), so that no byte is ever lost.
std::wstring Utf8OrLatin1ToWide(const std::string& text);

// Text of an 8-bit Windows code page (1250-1256, or the double-byte 932, 936, 949, 950), as
// the translation files of the status monitor hold it, converted to wide text / UTF-8.
// win32: MultiByteToWideChar; posix: iconv. A byte that has no character in the code page
// becomes U+FFFD; an unknown code page is taken as 1252. Never fails.
std::wstring CodePageToWide(const std::string& text, unsigned codePage);
std::string CodePageToUtf8(const std::string& text, unsigned codePage);

} // namespace vumo::platform
