// Read access to the registry keys the link resolves printers from (all under
// HKEY_LOCAL_MACHINE). win32: the real registry. posix: a small file-backed tree with the
// same key paths and value types.
//
// The posix file ($VUMO_REGISTRY_FILE), one item a line, read again at every Open:
//   ; comment (also #)
//   [System\CurrentControlSet\Control\Print\Printers\My printer]   a key (an optional
//                                     "HKEY_LOCAL_MACHINE\" or "HKLM\" head is dropped)
//   "Port"="USB001"                   a string value (\\ and \" are escapes)
//   "WriteLog"=dword:00000002         a DWORD value, hexadecimal
//   @="text"                          the default value
// Key and value names compare without regard to letter case; the keys above a named key
// exist too; sub-keys are listed in name order ignoring case, as the Windows registry does.
// No file (or no variable) behaves as an empty registry.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vumo::platform {

// Results are Win32 error numbers on every backend.
constexpr uint32_t kRegOk = 0;
constexpr uint32_t kRegNotFound = 2;   // ERROR_FILE_NOT_FOUND
constexpr uint32_t kRegMoreData = 234; // ERROR_MORE_DATA

class IRegistryKey {
public:
    virtual ~IRegistryKey() = default;
    // Reads a string value of at most `maxBytes` bytes (NUL included). Returns kRegOk,
    // kRegNotFound or another error; a longer value gives kRegMoreData. Never blocks long.
    virtual uint32_t ReadString(const std::string& name, size_t maxBytes, std::string& out) = 0;
    virtual uint32_t ReadDword(const std::string& name, uint32_t& out) = 0;
    // Names of the sub-keys in the backend's order. Returns kRegOk or the error.
    virtual uint32_t SubKeys(std::vector<std::string>& out) = 0;
};

class IRegistry {
public:
    virtual ~IRegistry() = default;
    // Opens `path` (backslash-separated, below HKEY_LOCAL_MACHINE) for reading. On failure
    // returns nullptr and the error (kRegNotFound when the key does not exist) in `error`.
    virtual std::unique_ptr<IRegistryKey> Open(const std::string& path, uint32_t& error) = 0;
};

// The backend's registry. posix: the tree in $VUMO_REGISTRY_FILE.
IRegistry& SystemRegistry();

} // namespace vumo::platform
