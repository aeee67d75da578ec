// Operating-system facts from the Windows API.
#include "platform/osinfo.h"
#include <windows.h>

namespace vumo::platform {

// Reads system facts from the Win32 API on demand, with no shared state and no needed order, and
// reports failure in the result itself: false for the version, an empty string for the directory.
bool QueryOsVersion(OsVersion& out)
{
    out = OsVersion{};
    OSVERSIONINFOEXA ex{};
    static_assert(sizeof(OSVERSIONINFOEXA) == 156 && sizeof(OSVERSIONINFOA) == 148);
    ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex));
    if (!ok) {
        // Systems that know only the shorter record refuse 156 bytes; the fields copied below lie
        // within its 148.
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex));
    }
#pragma GCC diagnostic pop
    if (!ok) return false;
    out.platformId = ex.dwPlatformId;
    out.major = ex.dwMajorVersion;
    out.minor = ex.dwMinorVersion;
    out.build = ex.dwBuildNumber;
    return true;
}

uint16_t UserUiLanguageId()
{
    using GetUiLang = LANGID(WINAPI*)();
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll")) {
        auto fn =
            reinterpret_cast<GetUiLang>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
        if (fn) return fn();
    }
    return GetUserDefaultLangID();
}

std::string SystemDirectory()
{
    char buf[MAX_PATH];
    UINT n = GetSystemDirectoryA(buf, MAX_PATH);
    // On success n excludes the NUL; a buffer too small gives the size needed instead.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::string(buf, n);
}

char PathSeparator()
{
    return '\\';
}

} // namespace vumo::platform
