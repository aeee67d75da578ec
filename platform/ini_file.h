// Private-profile INI reading, as GetPrivateProfileStringA does it: a line "[name]" opens
// a section, a line "key=value" gives an entry; section and key names are matched without
// regard to case (blanks around them ignored); the first section of a name and the first
// entry of a key count; the value is what follows the first '=', blanks around it removed,
// one pair of matching quotes around it removed; it is cut to the caller's buffer size.
#pragma once
#include <cstddef>
#include <string>

namespace vumo::platform {

// Reads `key` of `section` from the file at `path` (a full path). Returns the value, or
// `fallback` when the file, the section or the key is missing (an entry with an empty
// value gives an empty string). `capacity` is the caller's buffer size in bytes, NUL
// included: the value is cut to capacity-1 bytes (capacity 0 gives an empty string).
// Reads the file on each call; never fails otherwise; never blocks beyond the file read.
std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& fallback, size_t capacity);

// The same for wide paths and names (win32: GetPrivateProfileStringW, which reads an 8-bit
// file in the system code page; posix: the UTF-8 forms through ReadProfileString, the value
// taken as UTF-8, else byte for byte). `capacity` counts characters, NUL included.
std::wstring ReadProfileStringW(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                                const std::wstring& fallback, size_t capacity);

// Writing, for the editors of the settings files. Before writing, a read-only mark on the
// file is cleared (win32: its attributes set to normal; posix: the owner's write permission
// added). The file is created when missing; a missing section is appended at the end; an
// existing entry of the key (matched as the readers match it) is replaced in place, the rest
// of the file kept byte for byte (win32: WritePrivateProfileStringW, which writes an 8-bit
// file in the system code page; posix: UTF-8, the file's line ending kept).
// false when the file cannot be created or written (it is then left as it was).
bool WriteProfileStringW(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                         const std::wstring& value);

// Removes the entry of `key` from `section` (win32: WritePrivateProfileStringW with no
// value). A missing file, section or key is not a failure. false when the file cannot be
// written.
bool DeleteProfileKeyW(const std::wstring& path, const std::wstring& section, const std::wstring& key);

} // namespace vumo::platform
