// CLangTable: the updater's interface translation. All languages live in one built-in
// UTF-16 text (sections "[code]" of "key=value" lines ending in CR LF); one language's
// section is selected and texts are looked up by their English text or a text key. Without
// a built-in text, lookups go to an INI file. Also the classification of the system and
// of the user's language that choose the section.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vumo::fwupdater {

constexpr size_t LANG_TEXT_MAX = 1024; // m_szFile, m_szLang, m_szResult, NUL included
constexpr int LANG_TRANSLATION_RESOURCE = 139;
inline constexpr wchar_t LANG_RESOURCE_TYPE[] = L"LANGTEXT";
constexpr int LANG_INDEX_ENGLISH = 1;

// The facts of the system the classification needs (GetVersionExW's extended structure
// and the native processor architecture).
struct OsFacts {
    uint32_t platformId = 0; // 1 = Windows 95 family, 2 = NT family
    uint32_t major = 0, minor = 0;
    uint16_t suiteMask = 0;
    bool is64 = false; // native processor architecture x64
};

class CLangTable {
public:
    // `loadString` gives the default of Text(key, id): the program's string resource `id`.
    // Empty: the compiled-in English string table.
    explicit CLangTable(std::function<std::wstring(unsigned)> loadString = {});

    // Takes a copy of the built-in translation text (UTF-16, little-endian, an optional
    // byte-order mark; the text ends at the first NUL). Drops any earlier copy and section.
    // false, with nothing loaded, when `bytes` is empty.
    bool LoadLangText(const void* bytes, size_t size);
    bool HasLangText() const { return m_bHaveRes; }

    // Stores the language code; with a text loaded, extracts its section (false when the
    // text has none).
    bool SelectLanguage(const std::wstring& code);
    // Stores the INI file used without a loaded text; answers whether it opens for reading.
    bool SetFile(const std::wstring& path);

    // The translation of `key`, or `key` itself when there is none or it is empty. The
    // answer lives until the next lookup.
    const std::wstring& Text(const std::wstring& key);
    // The translation of the text key `key`; without one, the string resource `id`.
    const std::wstring& Text(const std::wstring& key, unsigned id);

    // Index 1..15 of a language id (English and unlisted languages 1).
    static int LangIndexOf(uint16_t langId);
    // Appends the three-letter code of `index` to `text` ("eng" for any unknown index).
    static void LangCode(int index, std::wstring& text);
    // Operating-system class 0..15 of the system's facts.
    static int OsClassOf(const OsFacts& os);
    // The language index: the interface language from `uiLanguage` when the class is above
    // 3 and it answers, else `defaultLangId`.
    static int DetectLanguage(int nOsClass, const std::function<std::optional<uint16_t>()>& uiLanguage,
                              const std::function<uint16_t()>& defaultLangId);

    std::wstring m_szFile;
    std::wstring m_szLang;
    std::wstring m_szResult;
    uint32_t m_nResSize = 0; // bytes of the loaded text

private:
    const std::wstring& Answer(const std::wstring& value, const std::wstring& fallback);
    std::optional<std::wstring> Lookup(const std::wstring& key) const;

    std::function<std::wstring(unsigned)> m_loadString;
    bool m_bHaveRes = false;
    bool m_bHaveSection = false;
    std::wstring m_pRes;     // the loaded text
    std::wstring m_pSection; // the selected language's section
};

} // namespace vumo::fwupdater
