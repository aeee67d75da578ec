// Translation resource, system class, user's language and window translation on Windows.
#include "fwupdater/win32/lang_win32.h"
#include "resources/resource.h"
#include "ui/translate_walk.h"
#include <string>
#include <vector>

namespace vumo::fwupdater {

// Collects from Windows what the translation table needs: the system's version facts, the user's
// language and the text resource. PrepareLangTable runs the steps in order, since the system class
// decides how the language is detected and the resulting code is selected once the text is loaded.
static_assert(IDR_LANG_TEXT == LANG_TRANSLATION_RESOURCE);

bool LoadLangResource(CLangTable& table, HMODULE module, int id, const wchar_t* type)
{
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    // A missing resource still reaches the table, as a null text of length 0, and the answer is
    // false whatever that load returns.
    if (!bytes) {
        table.LoadLangText(nullptr, 0);
        return false;
    }
    return table.LoadLangText(bytes, SizeofResource(module, res));
}

OsFacts QueryOsFacts()
{
    OsFacts facts;
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    // The larger structure is tried first for its suite mask. If refused, the basic size is tried
    // and suiteMask keeps its default; if both fail, the default facts are returned.
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) {
        facts.suiteMask = ex.wSuiteMask;
    } else {
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) return facts;
    }
    facts.platformId = ex.dwPlatformId;
    facts.major = ex.dwMajorVersion;
    facts.minor = ex.dwMinorVersion;
    using NativeInfo = void(WINAPI*)(LPSYSTEM_INFO);
    // Looked up at run time, so a system without the function leaves is64 at its default.
    if (auto native = reinterpret_cast<NativeInfo>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo")))) {
        SYSTEM_INFO si{};
        native(&si);
        facts.is64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    }
    return facts;
}

int DetectUserLanguage(int nOsClass)
{
    auto uiLanguage = []() -> std::optional<uint16_t> {
        wchar_t path[MAX_PATH] = {};
        const UINT n = GetSystemDirectoryW(path, MAX_PATH);
        // Zero means failure. The 16 characters kept free hold the 13 of "\kernel32.dll" and the
        // terminator within MAX_PATH.
        if (n == 0 || n >= MAX_PATH - 16) return std::nullopt;
        HMODULE kernel = LoadLibraryW((std::wstring(path) + L"\\kernel32.dll").c_str());
        if (!kernel) return std::nullopt;
        using UiLang = LANGID(WINAPI*)();
        auto fn = reinterpret_cast<UiLang>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
        std::optional<uint16_t> id;
        if (fn) id = fn();
        FreeLibrary(kernel);
        return id;
    };
    return CLangTable::DetectLanguage(nOsClass, uiLanguage, [] { return uint16_t(GetUserDefaultLangID()); });
}

int PrepareLangTable(CLangTable& table)
{
    const int osClass = CLangTable::OsClassOf(QueryOsFacts());
    std::wstring code;
    CLangTable::LangCode(DetectUserLanguage(osClass), code);
    LoadLangResource(table, GetModuleHandleW(nullptr), LANG_TRANSLATION_RESOURCE, LANG_RESOURCE_TYPE);
    table.SelectLanguage(code);
    return osClass;
}

void TranslateWindow(CLangTable& table, HWND hWnd)
{
    ui::TranslateWindowTexts<wchar_t>(hWnd, [&table](const std::wstring& s) { return std::wstring(table.Text(s)); });
}

} // namespace vumo::fwupdater
