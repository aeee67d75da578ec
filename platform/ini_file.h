// Private-profile INI reading, as GetPrivateProfileStringA does it: section and key names
// are matched without regard to case, the value is what follows the first '=', blanks
// around it are removed, and it is cut to the caller's buffer size. (Backends are filled
// in with the status monitor.)
#pragma once
#include <cstddef>
#include <string>

namespace vumo::platform {

// Reads `key` of `section` from the file at `path`. Returns the value, or `fallback` when
// the file, the section or the key is missing. `capacity` is the caller's buffer size in
// bytes, NUL included: the value is cut to capacity-1 bytes. Reads the file each call;
// never fails otherwise.
std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& fallback,
                              size_t capacity);

} // namespace vumo::platform
