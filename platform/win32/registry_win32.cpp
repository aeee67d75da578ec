// Registry reading on Windows: keys below HKEY_LOCAL_MACHINE opened for reading.
#include "platform/registry.h"
#include <windows.h>
#include <algorithm>
#include <vector>

namespace vumo::platform {
namespace {

// Opens keys under HKEY_LOCAL_MACHINE through one shared registry object and hands each back as an
// object that owns the handle. Values and subkey names are then read through that key, which
// closes the handle when it is destroyed. Windows error codes are passed through as numbers, and a
// value of the wrong type gives ERROR_INVALID_DATA.
class Win32Key final : public IRegistryKey {
public:
    explicit Win32Key(HKEY h) : h_(h) { }
    ~Win32Key() override { RegCloseKey(h_); }

    uint32_t ReadString(const std::string& name, size_t maxBytes, std::string& out) override
    {
        // One byte more than the API is told of, so the NUL below fits even when the value fills
        // all maxBytes: the 4 bytes "ABCD" put it at buf[4].
        std::vector<char> buf(maxBytes + 1, '\0');
        DWORD type = 0;
        DWORD size = DWORD(maxBytes);
        const LONG r = RegQueryValueExA(h_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
        if (r != ERROR_SUCCESS) return uint32_t(r);
        if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
        buf[std::min<size_t>(size, maxBytes)] = '\0'; // a value stored without its NUL
        out = buf.data();
        return kRegOk;
    }

    uint32_t ReadDword(const std::string& name, uint32_t& out) override
    {
        DWORD type = 0, value = 0, size = sizeof value;
        const LONG r = RegQueryValueExA(h_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        if (r != ERROR_SUCCESS) return uint32_t(r);
        // out changes only once both type and size are right.
        if (type != REG_DWORD || size != sizeof value) return ERROR_INVALID_DATA;
        out = value;
        return kRegOk;
    }

    uint32_t SubKeys(std::vector<std::string>& out) override
    {
        out.clear();
        for (DWORD i = 0;; ++i) {
            char name[256];
            // In: room including the NUL; out: length without it, which emplace_back uses.
            DWORD len = sizeof name;
            const LONG r = RegEnumKeyExA(h_, i, name, &len, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) return kRegOk;
            if (r == ERROR_MORE_DATA) continue; // longer than any name the link looks for
            // Names gathered before a failure stay in out.
            if (r != ERROR_SUCCESS) return uint32_t(r);
            out.emplace_back(name, len);
        }
    }

private:
    HKEY h_;
};

class Win32Registry final : public IRegistry {
public:
    std::unique_ptr<IRegistryKey> Open(const std::string& path, uint32_t& error) override
    {
        HKEY h = nullptr;
        const LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &h);
        error = uint32_t(r);
        if (r != ERROR_SUCCESS) return nullptr;
        return std::make_unique<Win32Key>(h);
    }
};

} // namespace

IRegistry& SystemRegistry()
{
    static Win32Registry registry;
    return registry;
}

} // namespace vumo::platform
