// Conversions between the wide-character text of the firmware updater (UTF-16 on Windows,
// UTF-32 elsewhere) and the UTF-8 the link hands to the system layer.
#pragma once
#include <string>

namespace vumo::link {

std::string Utf8FromWide(const std::wstring& wide);
std::wstring WideFromUtf8(const std::string& utf8);

} // namespace vumo::link
