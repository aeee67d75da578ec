// Private-profile INI reading through GetPrivateProfileStringA.
#include "platform/ini_file.h"
#include <windows.h>
#include <vector>

namespace vumo::platform {

// The capacity counts a terminating NUL, so at most capacity - 1 characters come back, from the
// file or from the fallback: with capacity 4, "USB001" becomes "USB".
std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& fallback, size_t capacity)
{
    if (capacity == 0) return std::string();
    // A unique default tells "missing" apart from an empty value.
    static const char kMissing[] = "\x01vumo-missing\x01";
    // At least 32, so that the 14-character marker fits with its NUL. In a smaller buffer it would
    // be cut, and a missing key would look like a value.
    std::vector<char> buf(capacity < 32 ? 32 : capacity);
    DWORD n =
        GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, buf.data(), DWORD(buf.size()), path.c_str());
    std::string value(buf.data(), n);
    if (value == kMissing) return fallback.substr(0, capacity - 1);
    return value.substr(0, capacity - 1);
}

// Wide counterpart of ReadProfileString, with the same capacity rule and marker.
std::wstring ReadProfileStringW(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                                const std::wstring& fallback, size_t capacity)
{
    if (capacity == 0) return std::wstring();
    static const wchar_t kMissing[] = L"\x01vumo-missing\x01";
    std::vector<wchar_t> buf(capacity < 32 ? 32 : capacity);
    DWORD n =
        GetPrivateProfileStringW(section.c_str(), key.c_str(), kMissing, buf.data(), DWORD(buf.size()), path.c_str());
    std::wstring value(buf.data(), n);
    if (value == kMissing) value = fallback;
    if (value.size() > capacity - 1) value.resize(capacity - 1);
    return value;
}

namespace {

// Clears a read-only mark (the editors write files that were copied from a medium).
void MakeWritable(const std::wstring& path)
{
    const DWORD attrs = GetFileAttributesW(path.c_str());
    // Setting FILE_ATTRIBUTE_NORMAL replaces the whole set, so marks such as hidden go along with
    // read-only. A missing file or a directory is left alone.
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace

bool WriteProfileStringW(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                         const std::wstring& value)
{
    // Refused before the file or its attributes are touched.
    if (section.empty() || key.empty()) return false;
    MakeWritable(path);
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str()) != FALSE;
}

bool DeleteProfileKeyW(const std::wstring& path, const std::wstring& section, const std::wstring& key)
{
    if (section.empty() || key.empty()) return false;
    // With no file there is no key to delete, which counts as success.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    MakeWritable(path);
    // A null value tells the system to remove the key; an empty string would keep it with an empty
    // value.
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), nullptr, path.c_str()) != FALSE;
}

} // namespace vumo::platform
