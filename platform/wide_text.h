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

} // namespace vumo::platform
